// runtime/vm.cpp: the interpreter loop (execute): decoding and dispatch, the inline fast paths
// for numbers and plain tables, script-to-script calls, returns and tail calls without machine
// recursion, and the count and line hooks. Coercions and metamethods are the out-of-line slow
// paths of runtime/operations.cpp; frames and native calls are engine/call.cpp's.
#include <climits>
#include <type_traits>

#include "compiler/opcodes.h"
#include "engine/call.h"
#include "lib/traversal.h"
#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/function.h"
#include "runtime/memory.h"
#include "runtime/metamethods.h"
#include "runtime/numbers.h"
#include "runtime/table.h"
#include "runtime/vm.h"

namespace {

constexpr int kTraceMask = LUA_MASKLINE | LUA_MASKCOUNT;
// hooks_allowed while a thread is suspended by a hook: the hooks of the interrupted instruction
// have run. Hooks are not called in a suspended thread, so the value means nothing else there.
constexpr uint8_t kHooksDoneBeforeYield = 2;

Prototype *runningProto(lua_State *L) { return asClosure(L->frame->func)->script.proto; }

// Line of instruction n, 0 without line information, -1 for a position outside the code.
int lineOf(const Prototype *p, ptrdiff_t n) {
    if (n < 0 || n >= p->code_size) return -1;
    return p->line_info_size > 0 ? p->line_info[n] : 0;
}

// The trace step before the instruction that ends at pc: the count hook when the countdown ran
// out, the line hook on a new line or a backward jump. Returns true when a hook yielded; the
// instruction is then left to run again on resume, marked so that its hooks do not run again
// (a hook that yields at every event would otherwise repeat forever without progress).
[[gnu::noinline]] bool traceStep(lua_State *L, const Instruction *pc) {
    const uint8_t mask = L->hook_mask;
    // Unsigned so that a countdown left running with only the line hook cannot overflow.
    L->hook_countdown = static_cast<int>(static_cast<unsigned>(L->hook_countdown) - 1u);
    if (L->hook_countdown != 0 && !(mask & LUA_MASKLINE)) return false;
    const Instruction *old_pc = L->saved_pc;
    L->saved_pc = pc;
    if ((mask & LUA_MASKCOUNT) && L->hook_countdown == 0) {
        L->hook_countdown = L->hook_count_reset;
        callHook(L, LUA_HOOKCOUNT, -1);
    }
    if (mask & LUA_MASKLINE) {
        const Prototype *p = runningProto(L);
        const ptrdiff_t n = pc - p->code - 1;
        const int line = lineOf(p, n);
        if (n == 0 || pc <= old_pc || line != lineOf(p, old_pc - p->code - 1)) callHook(L, LUA_HOOKLINE, line);
    }
    if (L->status == LUA_YIELD) {
        L->saved_pc = pc - 1;
        L->hooks_allowed = kHooksDoneBeforeYield;
        return true;
    }
    return false;
}

// The three numeric for registers made numbers in place (numeric strings are accepted), or the
// loop's error. Used by FORPREP, and by FORLOOP when loaded code or the debug library left
// something else there.
void forCoerce(lua_State *L, Value *ra) {
    // Converts slot in place; false when it holds no number and no numeric string.
    auto coerce = [](Value *slot) {
        Value scratch;
        const Value *n = vmToNumber(slot, &scratch);
        if (n == nullptr) return false;
        setNumber(slot, n->payload.n);
        return true;
    };
    if (!coerce(ra)) runError(L, "'for' initial value must be a number");
    if (!coerce(ra + 1)) runError(L, "'for' limit must be a number");
    if (!coerce(ra + 2)) runError(L, "'for' step must be a number");
}

// A NEWTABLE size operand in the one-byte float encoding (eeeeexxx); loaded code may carry any
// 9-bit value, so the result saturates instead of overflowing and the allocation then fails cleanly.
int tableSizeOperand(int byte) {
    const int e = (byte >> 3) & 31;
    if (e == 0) return byte & 7;
    const uint64_t size = static_cast<uint64_t>((byte & 7) + 8) << (e - 1);
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// How far NEWTABLE looks ahead for the SETLIST that ends its constructor.
constexpr int kConstructorScan = 16;

// Whether the list of the constructor whose NEWTABLE (register a, b array items announced, no
// record fields) comes just before next ends in an open call or "...": its first SETLIST has a
// variable count and follows the call or VARARG that leaves its results right above the b fixed
// items. That SETLIST sizes the array to at least b items itself, so the array can wait for it
// instead of being allocated for b items and reallocated at once. (at[-1] is at worst the
// NEWTABLE itself.)
bool listEndsOpen(const Prototype *p, const Instruction *next, int a, int b) {
    const Instruction *end = p->code + p->code_size;
    if (end - next > kConstructorScan) end = next + kConstructorScan;
    for (const Instruction *at = next; at < end; at++) {
        if (opcodeOf(*at) != OP_SETLIST || argA(*at) != a) continue;
        if (argB(*at) != 0 || argC(*at) != 1) return false;
        const Instruction open = at[-1];
        // b may be as large as an int (a loaded size operand saturates): no sum with it.
        return argA(open) - a - 1 == b && ((opcodeOf(open) == OP_CALL && argC(open) == 0) ||
                                           (opcodeOf(open) == OP_VARARG && argB(open) == 0));
    }
    return false;
}

// Operand fields read as byte offsets into the frame or the constants: a field shifted so that
// its lowest bit lands on bit 4 and masked is its index times the 16 bytes of a cell, which
// saves the shift that scaling an index takes on every operand of every instruction.
constexpr int kCellBits = 4;
static_assert(sizeof(Value) == 1u << kCellBits, "a cell is 16 bytes");
constexpr uint32_t kConstantOffset = static_cast<uint32_t>(kBitRK) << kCellBits;

constexpr uint32_t cellOffsetOf(Instruction i, int pos, int size) {
    return (i >> (pos - kCellBits)) & (((1u << size) - 1) << kCellBits);
}
template <typename V>
inline V *cellAt(V *cells, uint32_t offset) {
    using Byte = std::conditional_t<std::is_const_v<V>, const char, char>;
    return reinterpret_cast<V *>(reinterpret_cast<Byte *>(cells) + offset);
}
inline Value *registerA(Value *base, Instruction i) { return cellAt(base, cellOffsetOf(i, kPosA, kSizeA)); }
inline Value *registerB(Value *base, Instruction i) { return cellAt(base, cellOffsetOf(i, kPosB, kSizeB)); }
// The register or constant that a B or C field names (kBitRK marks a constant).
inline const Value *operandRK(const Value *base, const Value *k, uint32_t offset) {
    if (offset & kConstantOffset) return cellAt(k, offset & (kConstantOffset - 1));
    return cellAt(base, offset);
}

// Equality without metamethods where it decides: 1 or 0, or -1 when two distinct tables or full
// userdata leave it to "__eq".
inline int equalInline(const Value *a, const Value *b) {
    if (a->tag != b->tag) return 0;
    switch (a->tag) {
        case LUA_TNIL: return 1;
        case LUA_TNUMBER: return a->payload.n == b->payload.n;
        case LUA_TBOOLEAN: return a->payload.b == b->payload.b;
        case LUA_TLIGHTUSERDATA: return a->payload.p == b->payload.p;
        case LUA_TSTRING: return stringsEqual(asString(a), asString(b));
        case LUA_TTABLE:
        case LUA_TUSERDATA: return a->payload.obj == b->payload.obj ? 1 : -1;
        default: return a->payload.obj == b->payload.obj;
    }
}

// The end of the arguments of a CALL or TAILCALL of the function at ra with operand b: b - 1
// arguments, or (b = 0) those up to the thread's top, which loaded code can leave below the
// function (no arguments then).
inline Value *callArgumentsEnd(const lua_State *L, Value *ra, int b) {
    if (b != 0) return ra + b;
    return L->top <= ra ? ra + 1 : L->top;
}

// Whether the thread has an open upvalue at or above level; the list is ordered by slot, highest
// first, so only its head needs a look.
inline bool hasOpenUpvaluesFrom(const lua_State *L, const Value *level) {
    return L->open_upvalues != nullptr && reinterpret_cast<const Upvalue *>(L->open_upvalues)->value_ptr >= level;
}

// Whether key is a number with an int value, stored in *ik.
inline bool intKeyOf(const Value *key, int *ik) { return isNumber(key) && numberToIntKey(key->payload.n, ik); }

// Raw lookup with the string and integer keys of the hot paths inline.
inline const Value *tableGetFast(TableObject *t, const Value *key) {
    if (isString(key)) return tableGetStr(t, asString(key));
    int ik;
    if (intKeyOf(key, &ik)) return tableGetInt(t, ik);
    return tableGet(t, key);
}

// Table "__index" handlers followed by the fast path before the chain is left to vmGetTable;
// deeper chains (and the "loop in gettable" error) take the generic path from the start.
constexpr int kInlineIndexChain = 16;

// Raw lookups for the chain walk below: a string key (method and field names) needs no
// classification and nothing out of line.
inline const Value *rawLookup(TableObject *t, StringObject *key) { return tableGetStr(t, key); }
inline const Value *rawLookup(TableObject *t, const Value *key) { return tableGetFast(t, key); }

// Follows the chain of table "__index" handlers on from h, a table of the chain that does not
// hold the key, as getTableFast below. Out of line, so that the common cases of a key found in
// the indexed table or in its class keep their few registers in the interpreter loop.
template <typename Key>
[[gnu::noinline]] bool getTableChain(lua_State *L, TableObject *h, Key key, Value *dest, TableObject **from) {
    for (int step = 2; step < kInlineIndexChain; step++) {
        const Value *tm = eventLookupCached(L, h->metatable, kEventIndex);
        if (tm == nullptr) {
            setNil(dest);
            return true;
        }
        if (!isTable(tm)) {
            *from = isFunction(tm) ? h : nullptr;
            return false;
        }
        h = asTable(tm);
        const Value *v = rawLookup(h, key);
        if (!isNil(v)) {
            *dest = *v;
            return true;
        }
    }
    *from = nullptr;
    return false;
}

// t[key] into dest when t is a table and the key is found in it or along a chain of table
// "__index" handlers (class hierarchies), or is absent where no handler is left. Returns false
// when vmGetTable must finish: t is no table, or the chain is deep or ends in another kind of
// handler. *from is then set: to the table further down the chain whose function handler the
// call starts from without walking the chain again, otherwise to null.
inline bool getTableFast(lua_State *L, const Value *t, const Value *key, Value *dest, TableObject **from) {
    if (!isTable(t)) {
        *from = nullptr;
        return false;
    }
    TableObject *h = asTable(t);
    const Value *v = tableGetFast(h, key);
    const Value *tm;
    if (!isNil(v) || (tm = eventLookupCached(L, h->metatable, kEventIndex)) == nullptr) {
        *dest = *v;
        return true;
    }
    if (!isTable(tm)) {
        *from = nullptr;
        return false;
    }
    // The handler table is usually the class that holds the method or default asked for.
    h = asTable(tm);
    if (isString(key)) {
        v = tableGetStr(h, asString(key));
        if (!isNil(v)) {
            *dest = *v;
            return true;
        }
        return getTableChain(L, h, asString(key), dest, from);
    }
    return getTableChain(L, h, key, dest, from);
}

// A method of a string or a full userdata, v:name(...): the value's metatable (the strings'
// one, or the userdata's own) names a table as "__index" (the string library, a class of host
// objects), and the method is looked up there as getTableFast would look it up in a table.
// False leaves the whole indexing to getTableSlow from the value: another kind of value, no
// metatable or handler, a handler of another kind (its call or error), or a chain that
// getTableFast declines; *from is then set as there.
inline bool getMethodFast(lua_State *L, const Value *v, const Value *key, Value *dest, TableObject **from) {
    TableObject *mt = isString(v) ? L->shared->type_metatables[LUA_TSTRING]
                      : v->tag == LUA_TUSERDATA ? asUserdata(v)->metatable
                                                : nullptr;
    const Value *tm;
    if (mt == nullptr || (tm = eventLookupCached(L, mt, kEventIndex)) == nullptr) {
        *from = nullptr;
        return false;
    }
    return getTableFast(L, tm, key, dest, from);
}

// The generic indexing after getTableFast declined: from the table whose function handler it
// found, or from t itself.
[[gnu::noinline]] void getTableSlow(lua_State *L, const Value *t, const Value *key, Value *dest, TableObject *from) {
    if (from == nullptr) {
        vmGetTable(L, t, key, dest);
        return;
    }
    Value start;
    setTable(&start, from);
    vmGetTable(L, &start, key, dest);
}

// Raw assignment into a table when no "__newindex" / "__usedindex" handler applies; false
// leaves the assignment to vmSetTable. The generic raw set may raise on a nil or NaN key.
inline bool setTableFast(lua_State *L, TableObject *t, const Value *key, const Value *val) {
    Value *slot;
    int ik;
    if (isString(key)) {
        // A field that already holds a value is overwritten in place, as the generic raw set
        // would find it: the same slot, and the absence cache cleared.
        const Value *found = tableGetStr(t, asString(key));
        if (!isNil(found)) {
            if (eventLookupCached(L, t->metatable, kEventUsedIndex) != nullptr) return false;
            tableClearAbsentEvents(t);
            *const_cast<Value *>(found) = *val;
            barrierBackward(L, t, val);
            return true;
        }
        // An absent or removed field: the slot the generic raw set would give, without its
        // classification of the key.
        slot = found != nilValue() ? const_cast<Value *>(found) : tableInsertStr(L, t, asString(key));
        tableClearAbsentEvents(t);
    } else if (intKeyOf(key, &ik)) {
        // An integer key, in the array part or the hash part; like any key that cannot name an
        // event, it has no need to clear the absence cache as the generic raw set does.
        slot = static_cast<unsigned>(ik) - 1u < static_cast<unsigned>(t->array_size) ? &t->array[ik - 1]
                                                                                    : tableSetNumberInHash(L, t, key);
    } else {
        slot = tableSet(L, t, key);
    }
    if (eventLookupCached(L, t->metatable, isNil(slot) ? kEventNewIndex : kEventUsedIndex) != nullptr) return false;
    *slot = *val;
    barrierBackward(L, t, val);
    return true;
}

// Starts handler(a, b) for one result in a frame that the interpreter loop runs next, on the
// stack slots and with the nesting count a handler called from the slow paths has: a yield
// inside it is refused, and deep recursion through handlers ends in "C stack overflow" as there.
// The frame's function slot is the top of the caller's registers (where top always is in an
// arithmetic instruction of verified code), so its result returns just above them, which tells
// RETURN to call finishHandlerFrame.
void startHandlerFrame(lua_State *L, const Value *handler, const Value *a, const Value *b) {
    if (L->top < L->frame->top) L->top = L->frame->top;
    Value *func = pushHandlerCall(L, handler, a, b);
    enterNativeLevel(L);
    [[maybe_unused]] const PrepareResult started = prepareCall(L, func, 1);
    assert(started == kPreparedScript);
}

// An arithmetic or bitwise operation on operands that are not two numbers, for the instruction
// before pc. When the handler vmArith would call is a script function (the operands are not
// both numbers or numeric strings), its frame is started for the interpreter loop to run and
// the result is true; otherwise vmArith does the whole operation.
[[gnu::noinline]] bool arithSlow(lua_State *L, const Instruction *pc, Value *dest, const Value *b, const Value *c, int event) {
    L->saved_pc = pc;
    Value scratch;
    if (vmToNumber(b, &scratch) == nullptr || vmToNumber(c, &scratch) == nullptr) {
        const Value *tm = eventByObject(L, b, event);
        if (isNil(tm)) tm = eventByObject(L, c, event);
        if (isScriptFunction(tm)) {
            startHandlerFrame(L, tm, b, c);
            return true;
        }
    }
    vmArith(L, dest, b, c, event);
    return false;
}

// A handler frame started by startHandlerFrame has returned its result into its function slot,
// just below top: the result goes to register A of the instruction that started it, and top
// back to the caller's registers.
void finishHandlerFrame(lua_State *L) {
    L->native_depth--;
    gcCheck(L);
    L->top--;
    L->base[argA(L->saved_pc[-1])] = *L->top;
}

// The step of a generic for whose iterator is next (as pairs returns it) or the step function of
// ipairs, taken without a call where the call could not be seen or fail: no call or return hook,
// room for its native level, frame and stack, and arguments it takes without converting or
// raising (a table; a key the table holds; an integral control for ipairs). The function and
// its arguments are already copied above the loop's three slots; the registers are left as the
// call leaves them: what the function pushes, then its results moved down and adjusted to the
// loop's variables. False leaves the step to the call.
bool traversalStepInline(lua_State *L, Value *ra, int wanted) {
    Value *cb = ra + 3;  // the call's function slot, its arguments above
    if (!isNativeFunction(ra) || !isTable(ra + 1) || (L->hook_mask & (LUA_MASKCALL | LUA_MASKRET)) ||
        L->native_depth + 1 >= kMaxNativeDepth || L->frame == L->frames_end ||
        L->stack_limit - (cb + 3) <= LUA_MINSTACK)
        return false;
    const lua_CFunction f = asClosure(ra)->native.function_ptr;
    TableObject *t = asTable(ra + 1);
    const Value *first;  // the results the function returns, up to end
    const Value *end;
    if (f == traversalNext) {
        Value pair[2] = {ra[2], kNilValue};
        const int found = tableNextIfKey(L, t, pair);
        if (found < 0) return false;  // the call raises "invalid key to 'next'" with its position
        // lua_next leaves the pair where the key was; at the end a nil is pushed there.
        first = cb + 2;
        if (found) {
            cb[2] = pair[0];
            cb[3] = pair[1];
            end = cb + 4;
        } else {
            setNil(cb + 2);
            end = cb + 3;
        }
    } else if (f == traversalIpairsStep) {
        int i;
        if (!intKeyOf(ra + 2, &i)) return false;
        const int next = static_cast<int>(static_cast<unsigned>(i) + 1u);
        setNumber(cb + 3, static_cast<lua_Number>(next));
        cb[4] = *tableGetInt(t, next);
        // Two results, or none at a nil.
        end = cb + 5;
        first = isNil(cb + 4) ? end : cb + 3;
    } else {
        return false;
    }
    // Top where the call leaves it for the collector step after it.
    L->top = moveResults(cb, first, end - first, wanted);
    gcCheck(L);
    return true;
}

// What follows a return whose results end at results_end and whose frame is popped: execute
// returns when the frame it started with has returned (top at the results' end); otherwise a
// CALL's fixed results leave top at the caller's registers, a handler frame's result (just
// above them, see startHandlerFrame) is finished, and the caller continues.
enum ReturnStep { kReturnLeaves, kReturnFinishedHandler, kReturnToCaller };
inline ReturnStep returnToCaller(lua_State *L, int *nested_calls, Value *results_end, bool fixed) {
    if (--*nested_calls == 0) {
        L->top = results_end;
        return kReturnLeaves;
    }
    if (!fixed) {
        L->top = results_end;
        return kReturnToCaller;
    }
    if (results_end > L->frame->top) [[unlikely]] {
        L->top = results_end;
        finishHandlerFrame(L);
        return kReturnFinishedHandler;
    }
    L->top = L->frame->top;
    return kReturnToCaller;
}

}  // namespace

void execute(lua_State *L, int nested_calls) {
#ifndef PLAYPEN_SWITCH_DISPATCH
    // The opcodes' labels in number order, then one op_invalid (does nothing) for every 6-bit
    // number: whatever the opcode count, each number the opcode field can hold has an entry.
    static const void *const kLabels[] = {
#define OPCODE(name, ...) &&op_##name,
#include "compiler/opcodes.def"
#undef OPCODE
#define VM_INVALID8 &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, \
                    &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid
        VM_INVALID8, VM_INVALID8, VM_INVALID8, VM_INVALID8, VM_INVALID8, VM_INVALID8, VM_INVALID8, VM_INVALID8,
#undef VM_INVALID8
    };
    static_assert(sizeof kLabels / sizeof *kLabels == kOpcodeCount + (1 << kSizeOp), "an entry for every 6-bit opcode");
    // While a line or count hook is set, every instruction goes through op_trace first.
    static const void *const kTracedLabels[] = {
#define VM_TRACE8 &&op_trace, &&op_trace, &&op_trace, &&op_trace, &&op_trace, &&op_trace, &&op_trace, &&op_trace
        VM_TRACE8, VM_TRACE8, VM_TRACE8, VM_TRACE8, VM_TRACE8, VM_TRACE8, VM_TRACE8, VM_TRACE8,
#undef VM_TRACE8
    };
    static_assert(sizeof kTracedLabels / sizeof *kTracedLabels == 1 << kSizeOp, "an entry for every 6-bit opcode");
    // The table the next instruction is dispatched through: kTracedLabels whenever the thread
    // has a line or count hook. The hook mask is looked at again wherever the thread may have run
    // other code (where base is reloaded, and on entering a frame), so a hook set by a call is
    // seen from the next instruction on, and on every jump, so a hook set from outside (a signal
    // handler, another machine thread) is seen within a bounded run of instructions. op_trace
    // goes back to kLabels once the hooks are gone.
    const void *const *dispatch_table = kLabels;
#endif
    ScriptClosure *cl;
    const Value *k;
    Value *base;
    const Instruction *pc;
    Instruction i;
    Value *ra;

// The one pair around anything that can raise, call, allocate or yield: pc goes to the thread
// (error positions, hooks, the debug library) and base is reloaded (the stack may have moved),
// with a look at the hook mask (code that ran may have set a hook).
#define VM_SAVE_PC() (L->saved_pc = pc)
#ifdef PLAYPEN_SWITCH_DISPATCH
#define VM_WATCH_HOOKS() ((void)0)
#else
#define VM_WATCH_HOOKS()                                                         \
    do {                                                                         \
        if (L->hook_mask & kTraceMask) [[unlikely]] dispatch_table = kTracedLabels; \
    } while (0)
#endif
#define VM_RELOAD_BASE()          \
    do {                          \
        base = L->base;           \
        VM_WATCH_HOOKS();         \
        ra = registerA(base, i);  \
    } while (0)
#define VM_PROTECT(x) do { VM_SAVE_PC(); x; VM_RELOAD_BASE(); } while (0)
#define VM_RKB() operandRK(base, k, cellOffsetOf(i, kPosB, kSizeB))
#define VM_RKC() operandRK(base, k, cellOffsetOf(i, kPosC, kSizeC))
#define VM_JUMP_NEXT()        \
    do {                      \
        pc += argSBx(*pc);    \
        VM_WATCH_HOOKS();     \
    } while (0)
// Each case decodes its own A; the dispatch sequence itself is only fetch and jump (the switch
// build tests the hook mask there).
#ifdef PLAYPEN_SWITCH_DISPATCH
#define VM_CASE(name) case OP_##name: ra = registerA(base, i);
#define VM_NEXT() continue
#else
#define VM_CASE(name) op_##name: ra = registerA(base, i);
#define VM_NEXT()                         \
    do {                                  \
        i = *pc++;                        \
        goto *dispatch_table[opcodeOf(i)]; \
    } while (0)
#endif

// The locals of a frame just entered: its closure and constants, registers and next instruction.
// A script-to-script call or return runs no other code, so it leaves the hook mask unwatched:
// the dispatch table is this invocation's, kept across its frames.
#define VM_ENTER_QUIETLY(closure, constants, frame_base, start_pc) \
    do {                                                           \
        cl = (closure);                                            \
        k = (constants);                                           \
        base = (frame_base);                                       \
        pc = (start_pc);                                           \
    } while (0)
#define VM_ENTER(closure, proto, frame_base, start_pc)                        \
    do {                                                                      \
        VM_ENTER_QUIETLY(closure, (proto)->constants, frame_base, start_pc); \
        VM_WATCH_HOOKS();                                                     \
    } while (0)
#define VM_ENTER_CURRENT()                                           \
    do {                                                             \
        ScriptClosure *current = &asClosure(L->frame->func)->script; \
        VM_ENTER(current, current->proto, L->base, L->saved_pc);     \
    } while (0)

enter_frame:
    // (Re)load the locals of the frame that is now current.
    VM_ENTER_CURRENT();
    // Resumed after a hook yielded: that instruction runs without its hooks (see traceStep). Only
    // a resume finds the mark: a thread running this loop never has it.
    if (L->hooks_allowed == kHooksDoneBeforeYield) [[unlikely]] {
        L->hooks_allowed = 1;
        i = *pc++;
        L->saved_pc = pc;  // where the trace step would have left it
        goto dispatch;
    }

    for (;;) {
        i = *pc++;
#ifdef PLAYPEN_SWITCH_DISPATCH
        if (L->hook_mask & kTraceMask) [[unlikely]] {
            if (traceStep(L, pc)) return;
            base = L->base;
        }
    dispatch:
        switch (opcodeOf(i)) {
#else
        goto *dispatch_table[opcodeOf(i)];
    op_trace:
        if (L->hook_mask & kTraceMask) {
            if (traceStep(L, pc)) return;
            base = L->base;
        }
        if (!(L->hook_mask & kTraceMask)) dispatch_table = kLabels;
    dispatch:
        goto *kLabels[opcodeOf(i)];
        {
#endif
        VM_CASE(MOVE) {
            *ra = *registerB(base, i);
            VM_NEXT();
        }
        VM_CASE(LOADK) {
            *ra = k[argBx(i)];
            VM_NEXT();
        }
        VM_CASE(LOADBOOL) {
            setBoolean(ra, argB(i) != 0);
            if (argC(i) != 0) pc++;
            VM_NEXT();
        }
        VM_CASE(LOADNIL) {
            Value *rb = registerB(base, i);
            do {
                setNil(rb--);
            } while (rb >= ra);
            VM_NEXT();
        }
        VM_CASE(GETUPVAL) {
            *ra = *cl->upvalue_refs[argB(i)]->value_ptr;
            VM_NEXT();
        }
        VM_CASE(GETGLOBAL) {
            TableObject *env = cl->c.env;
            const Value *key = k + argBx(i);
            if (isString(key)) {
                const Value *v = tableGetStr(env, asString(key));
                if (!isNil(v) || eventLookupCached(L, env->metatable, kEventIndex) == nullptr) {
                    *ra = *v;
                    VM_NEXT();
                }
            }
            Value env_value;
            setTable(&env_value, env);
            VM_PROTECT(vmGetTable(L, &env_value, key, ra));
            VM_NEXT();
        }
        VM_CASE(GETTABLE) {
            const Value *rb = registerB(base, i);
            const Value *rc = VM_RKC();
            TableObject *from;  // set when getTableFast declines
            if (!getTableFast(L, rb, rc, ra, &from)) VM_PROTECT(getTableSlow(L, rb, rc, ra, from));
            VM_NEXT();
        }
        VM_CASE(SETGLOBAL) {
            TableObject *env = cl->c.env;
            VM_SAVE_PC();
            if (!setTableFast(L, env, k + argBx(i), ra)) {
                Value env_value;
                setTable(&env_value, env);
                vmSetTable(L, &env_value, k + argBx(i), ra);
                VM_RELOAD_BASE();
            }
            VM_NEXT();
        }
        VM_CASE(SETUPVAL) {
            Upvalue *uv = cl->upvalue_refs[argB(i)];
            *uv->value_ptr = *ra;
            barrierForward(L, &uv->header, ra);
            VM_NEXT();
        }
        VM_CASE(SETTABLE) {
            const Value *rb = VM_RKB();
            const Value *rc = VM_RKC();
            VM_SAVE_PC();
            if (!isTable(ra) || !setTableFast(L, asTable(ra), rb, rc)) {
                vmSetTable(L, ra, rb, rc);
                VM_RELOAD_BASE();
            }
            VM_NEXT();
        }
        VM_CASE(NEWTABLE) {
            VM_SAVE_PC();
            int narray = tableSizeOperand(argB(i));
            const int nhash = tableSizeOperand(argC(i));
            // A list ending in an open call is sized by its SETLIST; a short one usually gets
            // one result from the call, so the record keeps a cell for it.
            int record_cells = 0;
            if (narray > 0 && nhash == 0 && listEndsOpen(cl->proto, pc, argA(i), narray)) {
                record_cells = narray + 1;
                narray = 0;
            }
            TableObject *t = tableNew(L, narray, nhash, record_cells);
            setTable(ra, t);
            gcCheck(L);
            VM_RELOAD_BASE();
            VM_NEXT();
        }
        VM_CASE(SELF) {
            const Value *rb = registerB(base, i);
            const Value *rc = VM_RKC();
            ra[1] = *rb;
            TableObject *from;  // set when the fast lookup declines
            // A table first: the other tests stay off the path of method calls on tables.
            const bool found = isTable(rb) ? getTableFast(L, rb, rc, ra, &from) : getMethodFast(L, rb, rc, ra, &from);
            if (!found) VM_PROTECT(getTableSlow(L, rb, rc, ra, from));
            VM_NEXT();
        }

// Operands that are not two numbers: a script handler runs in a frame of this loop (RETURN
// completes the operation), everything else in the one arithmetic slow path.
#define VM_ARITH_SLOW(rb, rc, event)                     \
    do {                                                 \
        if (arithSlow(L, pc, ra, (rb), (rc), (event))) { \
            nested_calls++;                              \
            goto enter_frame;                            \
        }                                                \
        VM_RELOAD_BASE();                                \
    } while (0)

// Two numbers inline; anything else goes to the arithmetic slow path.
#define VM_ARITH(name, event, expr)                                          \
    VM_CASE(name) {                                                          \
        const Value *rb = VM_RKB();                                          \
        const Value *rc = VM_RKC();                                          \
        if (isNumber(rb) && isNumber(rc)) {                                  \
            const lua_Number nb = rb->payload.n, nc = rc->payload.n;         \
            setNumber(ra, (expr));                                           \
        } else {                                                             \
            VM_ARITH_SLOW(rb, rc, (event));                                  \
        }                                                                    \
        VM_NEXT();                                                           \
    }
        VM_ARITH(ADD, kEventAdd, nb + nc)
        VM_ARITH(SUB, kEventSub, nb - nc)
        VM_ARITH(MUL, kEventMul, nb * nc)
        VM_ARITH(DIV, kEventDiv, nb / nc)
        VM_ARITH(MOD, kEventMod, numberMod(nb, nc))
        VM_ARITH(POW, kEventPow, numberPow(nb, nc))
#undef VM_ARITH

        VM_CASE(UNM) {
            const Value *rb = registerB(base, i);
            if (isNumber(rb)) {
                setNumber(ra, -rb->payload.n);
            } else {
                VM_ARITH_SLOW(rb, rb, kEventUnm);
            }
            VM_NEXT();
        }
        VM_CASE(NOT) {
            setBoolean(ra, isFalse(registerB(base, i)));
            VM_NEXT();
        }
        VM_CASE(LEN) {
            const Value *rb = registerB(base, i);
            if (isString(rb)) {
                setNumber(ra, static_cast<lua_Number>(asString(rb)->len));
            } else if (isTable(rb)) {
                setNumber(ra, static_cast<lua_Number>(tableLength(asTable(rb))));
            } else {
                VM_PROTECT(vmLength(L, ra, rb));
            }
            VM_NEXT();
        }
        VM_CASE(CONCAT) {
            const int b = argB(i), c = argC(i);
            VM_SAVE_PC();
            vmConcat(L, c - b + 1, c);
            gcCheck(L);
            VM_RELOAD_BASE();
            *ra = base[b];
            VM_NEXT();
        }
        VM_CASE(JMP) {
            pc += argSBx(i);
            VM_WATCH_HOOKS();
            VM_NEXT();
        }
        VM_CASE(EQ) {
            const Value *rb = VM_RKB();
            const Value *rc = VM_RKC();
            int equal = equalInline(rb, rc);
            if (equal < 0) VM_PROTECT(equal = vmEqualSameTag(L, rb, rc));
            if (equal == (argA(i) != 0)) VM_JUMP_NEXT();
            pc++;
            VM_NEXT();
        }
        VM_CASE(LT) {
            const Value *rb = VM_RKB();
            const Value *rc = VM_RKC();
            bool less;
            if (isNumber(rb) && isNumber(rc)) {
                less = rb->payload.n < rc->payload.n;
            } else {
                VM_PROTECT(less = vmLessThan(L, rb, rc));
            }
            if (less == (argA(i) != 0)) VM_JUMP_NEXT();
            pc++;
            VM_NEXT();
        }
        VM_CASE(LE) {
            const Value *rb = VM_RKB();
            const Value *rc = VM_RKC();
            bool less_equal;
            if (isNumber(rb) && isNumber(rc)) {
                less_equal = rb->payload.n <= rc->payload.n;
            } else {
                VM_PROTECT(less_equal = vmLessEqual(L, rb, rc));
            }
            if (less_equal == (argA(i) != 0)) VM_JUMP_NEXT();
            pc++;
            VM_NEXT();
        }
        VM_CASE(TEST) {
            if (isFalse(ra) != (argC(i) != 0)) VM_JUMP_NEXT();
            pc++;
            VM_NEXT();
        }
        VM_CASE(TESTSET) {
            const Value *rb = registerB(base, i);
            if (isFalse(rb) != (argC(i) != 0)) {
                *ra = *rb;
                VM_JUMP_NEXT();
            }
            pc++;
            VM_NEXT();
        }
        VM_CASE(CALL) {
            const int wanted = argC(i) - 1;
            Value *args_end = callArgumentsEnd(L, ra, argB(i));
            if (const Prototype *p = plainScriptCallee(L, ra, args_end)) {
                // A script function that needs nothing but its frame: the locals are known here
                // (read before the frame's stores, which the compiler cannot tell apart from
                // them).
                ScriptClosure *callee = &asClosure(ra)->script;
                const Value *callee_k = p->constants;
                const Instruction *callee_code = p->code;
                pushPlainScriptFrame(L, ra, args_end, p, wanted, pc);
                nested_calls++;
                VM_ENTER_QUIETLY(callee, callee_k, ra + 1, callee_code);
                VM_NEXT();
            }
            L->top = args_end;
            VM_SAVE_PC();
            switch (isNativeFunction(ra) ? callNativeInline(L, ra, wanted) : prepareCallGeneric(L, ra, wanted)) {
                case kPreparedScript:
                    nested_calls++;
                    goto enter_frame;
                case kNativeCompleted:
                    if (wanted >= 0) L->top = L->frame->top;
                    VM_RELOAD_BASE();
                    VM_NEXT();
                default:
                    return;  // the native function yielded
            }
        }
        VM_CASE(TAILCALL) {
            Value *args_end = callArgumentsEnd(L, ra, argB(i));
            if (const Prototype *p = plainScriptCallee(L, ra, args_end)) {
                // The callee takes over this frame: the function and the arguments it keeps
                // move down onto this frame's function slot and only the rest of its registers
                // are cleared, so tail calls never grow the frame vector.
                CallFrame *f = L->frame;
                if (hasOpenUpvaluesFrom(L, base)) upvaluesClose(L, base);
                Value *func = f->func;
                const ptrdiff_t count = keptArgumentsEnd(ra + 1, args_end, p) - ra;
                for (ptrdiff_t j = 0; j < count; j++) func[j] = ra[j];
                f->lost_tail_calls++;
                enterScriptFrame(L, f, func + 1, func + count, p);
                VM_ENTER(&asClosure(func)->script, p, func + 1, p->code);
                VM_NEXT();
            }
            L->top = args_end;
            VM_SAVE_PC();
            switch (prepareCallGeneric(L, ra, LUA_MULTRET)) {
                case kPreparedScript: {
                    // Slide the callee's frame down onto this one, so tail calls never grow
                    // the frame vector.
                    CallFrame *callee = L->frame;
                    CallFrame *caller = callee - 1;
                    if (hasOpenUpvaluesFrom(L, caller->base)) upvaluesClose(L, caller->base);
                    Value *func = caller->func;
                    const Value *from = callee->func;
                    const ptrdiff_t count = L->top - from;
                    for (ptrdiff_t j = 0; j < count; j++) func[j] = from[j];
                    caller->base = func + (callee->base - callee->func);
                    caller->top = L->top = func + count;
                    caller->saved_pc = L->saved_pc;
                    caller->lost_tail_calls++;
                    L->frame = caller;
                    L->base = caller->base;
                    goto enter_frame;
                }
                case kNativeCompleted:
                    VM_RELOAD_BASE();
                    VM_NEXT();
                default:
                    return;
            }
        }
        VM_CASE(RETURN) {
            const int b = argB(i);
            if (hasOpenUpvaluesFrom(L, base)) upvaluesClose(L, base);
            if (b != 0 && !(L->hook_mask & LUA_MASKRET)) {
                // A fixed count of results and no return hook: nothing runs but the move of
                // the results, and the caller's locals are taken from its frame directly.
                CallFrame *f = L->frame;
                const int wanted = f->wanted_results;
                Value *results_end = moveResults(f->func, ra, b - 1, wanted);
                const CallFrame *caller = L->frame = f - 1;
                L->base = caller->base;
                L->saved_pc = caller->saved_pc;
                switch (returnToCaller(L, &nested_calls, results_end, wanted >= 0)) {
                    case kReturnLeaves: return;
                    case kReturnFinishedHandler: goto enter_frame;
                    case kReturnToCaller: break;
                }
                ScriptClosure *caller_cl = &asClosure(caller->func)->script;
                VM_ENTER_QUIETLY(caller_cl, caller_cl->proto->constants, caller->base, caller->saved_pc);
                VM_NEXT();
            }
            if (b != 0) {
                L->top = ra + b - 1;
            } else if (L->top < ra) {
                L->top = ra;  // loaded code can leave top below the results: none
            }
            VM_SAVE_PC();
            const bool fixed = finishReturn(L, ra) != 0;
            // The return hooks may have run any code: the caller's locals come from the thread.
            if (returnToCaller(L, &nested_calls, L->top, fixed) == kReturnLeaves) return;
            goto enter_frame;
        }
        VM_CASE(FORLOOP) {
            // Loaded code or debug.setlocal may have put anything in these. Three compares with
            // memory and never-taken branches cost fewer instructions than combining the tags.
            if (!isNumber(&ra[0]) || !isNumber(&ra[1]) || !isNumber(&ra[2])) [[unlikely]] {
                VM_SAVE_PC();
                forCoerce(L, ra);
            }
            const lua_Number step = ra[2].payload.n;
            const lua_Number index = ra[0].payload.n + step;
            const lua_Number limit = ra[1].payload.n;
            if (step > 0 ? index <= limit : limit <= index) {
                pc += argSBx(i);
                VM_WATCH_HOOKS();
                setNumber(ra, index);
                setNumber(ra + 3, index);
            }
            VM_NEXT();
        }
        VM_CASE(FORPREP) {
            VM_SAVE_PC();
            forCoerce(L, ra);
            ra[0].payload.n -= ra[2].payload.n;
            pc += argSBx(i);
            VM_NEXT();
        }
        VM_CASE(TFORLOOP) {
            Value *cb = ra + 3;  // call base: iterator, state, control
            cb[2] = ra[2];
            cb[1] = ra[1];
            cb[0] = ra[0];
            VM_SAVE_PC();
            if (!traversalStepInline(L, ra, argC(i))) {
                L->top = cb + 3;
                callValueInline(L, cb, argC(i));
            }
            VM_RELOAD_BASE();
            L->top = L->frame->top;
            cb = ra + 3;
            if (!isNil(cb)) {
                ra[2] = *cb;
                VM_JUMP_NEXT();
            }
            pc++;
            VM_NEXT();
        }
        VM_CASE(SETLIST) {
            int n = argB(i);
            int64_t block = argC(i);
            if (n == 0) {
                n = static_cast<int>(L->top - ra) - 1;
                if (n < 0) n = 0;
                L->top = L->frame->top;
            }
            if (block == 0) block = *pc++;  // the block number is the whole next word
            if (!isTable(ra)) VM_NEXT();
            TableObject *t = asTable(ra);
            const int64_t last64 = (block - 1) * kFieldsPerFlush + n;
            VM_SAVE_PC();
            if (last64 > INT_MAX) memTooBig(L);  // only loaded code can name such a block
            int last = static_cast<int>(last64);
            if (last > t->array_size) tableResizeArray(L, t, last);
            for (; n > 0; n--, last--) {
                const Value *val = ra + n;
                // Keys from 1 to last lie in the array part now; keys below 1 come only from
                // the block number 0 of a crafted chunk.
                *(last >= 1 ? &t->array[last - 1] : tableSetInt(L, t, last)) = *val;
                barrierBackward(L, t, val);
            }
            VM_NEXT();
        }
        VM_CASE(CLOSE) {
            upvaluesClose(L, ra);
            VM_NEXT();
        }
        VM_CASE(CLOSURE) {
            Prototype *p = cl->proto->children[argBx(i)];
            const int nups = p->nups;
            VM_SAVE_PC();
            ScriptClosure *ncl = closureNewScript(L, nups, cl->c.env);
            ncl->proto = p;
            setClosure(ra, reinterpret_cast<Closure *>(ncl));  // rooted before the next allocation
            // The pseudo-instructions that follow describe the upvalues; the verifier admits
            // only GETUPVAL and MOVE with bounded operands here.
            for (int j = 0; j < nups; j++, pc++) {
                if (opcodeOf(*pc) == OP_GETUPVAL)
                    ncl->upvalue_refs[j] = cl->upvalue_refs[argB(*pc)];
                else
                    ncl->upvalue_refs[j] = upvalueFind(L, base + argB(*pc));
            }
            gcCheck(L);
            VM_RELOAD_BASE();
            VM_NEXT();
        }

// Two numbers inline with the 32-bit rules; anything else goes to the arithmetic slow path.
#define VM_BITWISE(name, event, expr)                                        \
    VM_CASE(name) {                                                          \
        const Value *rb = VM_RKB();                                          \
        const Value *rc = VM_RKC();                                          \
        if (isNumber(rb) && isNumber(rc)) {                                  \
            const uint32_t x = numberToBits(rb->payload.n);                  \
            const uint32_t y = numberToBits(rc->payload.n);                  \
            setNumber(ra, static_cast<lua_Number>(expr));                    \
        } else {                                                             \
            VM_ARITH_SLOW(rb, rc, (event));                                  \
        }                                                                    \
        VM_NEXT();                                                           \
    }
        VM_BITWISE(BITAND, kEventAnd, x & y)
        VM_BITWISE(BITOR, kEventOr, x | y)
        VM_BITWISE(BITXOR, kEventXor, x ^ y)
        VM_BITWISE(BITSHL, kEventShl, bitsShiftLeft(x, y))
        VM_BITWISE(BITSHR, kEventShr, bitsShiftRight(x, y))
#undef VM_BITWISE

        VM_CASE(BITNOT) {
            const Value *rb = registerB(base, i);
            if (isNumber(rb)) {
                setNumber(ra, static_cast<lua_Number>(~numberToBits(rb->payload.n)));
            } else {
                VM_ARITH_SLOW(rb, rb, kEventNot);
            }
            VM_NEXT();
        }
        VM_CASE(VARARG) {
            int b = argB(i) - 1;
            const CallFrame *f = L->frame;
            int extra = static_cast<int>(f->base - f->func) - cl->proto->num_params - 1;
            if (extra < 0) extra = 0;
            if (b < 0) {
                VM_SAVE_PC();
                checkStack(L, extra);
                VM_RELOAD_BASE();
                b = extra;
                L->top = ra + extra;
            }
            const Value *args = base - extra;  // the extra arguments lie just below the base
            for (int j = 0; j < b; j++) {
                if (j < extra)
                    ra[j] = args[j];
                else
                    setNil(ra + j);
            }
            VM_NEXT();
        }
#ifdef PLAYPEN_SWITCH_DISPATCH
        default:
            VM_NEXT();
#else
        op_invalid:
            VM_NEXT();
#endif
        }
    }
#undef VM_ENTER_CURRENT
#undef VM_ENTER
#undef VM_ENTER_QUIETLY
#undef VM_SAVE_PC
#undef VM_RELOAD_BASE
#undef VM_PROTECT
#undef VM_RKB
#undef VM_RKC
#undef VM_JUMP_NEXT
#undef VM_ARITH_SLOW
#undef VM_WATCH_HOOKS
#undef VM_CASE
#undef VM_NEXT
}
