// runtime/debug.cpp: run-time errors with their position prefix and the naming of the variable
// involved, current pc and line of a frame, the symbolic executor behind both the naming and
// the verifier of loaded code, and the debug interface (lua_getstack, lua_getinfo, locals,
// hooks). The hooks are called by engine/call.cpp and the interpreter loop, not from here.
#include "runtime/debug.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "compiler/opcodes.h"
#include "engine/call.h"
#include "runtime/function.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime/vm.h"

namespace {

constexpr int kNoRegister = 255;       // symbolic execution that traces no register
constexpr int kMaxVerifiedStack = 250; // registers a loaded function may declare

Prototype *frameProto(const CallFrame *f) { return frameFunction(f)->script.proto; }

const char *protoSource(const Prototype *p) { return p->source != nullptr ? stringText(p->source) : "=?"; }

// True when v is one of the slots base .. top - 1 of frame f (v may point anywhere).
bool isFrameSlot(const CallFrame *f, const Value *v) {
    const auto p = reinterpret_cast<uintptr_t>(v);
    return p >= reinterpret_cast<uintptr_t>(f->base) && p < reinterpret_cast<uintptr_t>(f->top);
}

// ---- Symbolic executor ----

bool isOpenSetList(Instruction i) { return opcodeOf(i) == OP_SETLIST && argC(i) == 0; }

// An operand of an ABC instruction against its declared use.
bool checkOperand(const Prototype *p, int x, OpArgUse use) {
    switch (use) {
        case kArgUnused: return x == 0;
        case kArgNumber: return true;
        case kArgRegOrJump: return x < p->max_stack;
        case kArgRegOrConst:
            return isConstantOperand(x) ? constantIndexOf(x) < p->constants_size : x < p->max_stack;
    }
    return false;
}

// The instruction after pc takes all values up to the stack top (an open call result or vararg).
bool nextIsOpenConsumer(const Prototype *p, int pc) {
    const Instruction i = p->code[pc + 1];  // exists: the last instruction is a RETURN
    switch (opcodeOf(i)) {
        case OP_CALL:
        case OP_TAILCALL:
        case OP_RETURN:
        case OP_SETLIST: return argB(i) == 0;
        default: return false;
    }
}

// Compiled code never has more than two words in a row that look like a SETLIST with C = 0
// (such a SETLIST and a block number that happens to look like one): a SETLIST follows the
// instructions that load its items. Longer runs only come from crafted chunks, and refusing
// jumps behind them keeps each check constant-time.
constexpr int kMaxOpenSetListRun = 3;

// A jump target must be an instruction, never the extra word after a SETLIST with C = 0.
// Such words come after an odd run of words that look like that SETLIST.
bool isValidJumpTarget(const Prototype *p, int dest) {
    if (dest < 0 || dest >= p->code_size) return false;
    int run = 0;
    for (int j = dest - 1; j >= 0 && isOpenSetList(p->code[j]); j--) {
        if (++run > kMaxOpenSetListRun) return false;
    }
    return (run & 1) == 0;
}

bool checkPrototypeShape(const Prototype *p) {
    if (p->code_size <= 0 || p->code == nullptr) return false;
    if (p->constants_size < 0 || p->children_size < 0 || p->upvalue_names_size < 0) return false;
    if (p->max_stack > kMaxVerifiedStack) return false;
    if (p->num_params + (p->vararg_flags & kVarargHasArg) > p->max_stack) return false;
    if ((p->vararg_flags & kVarargNeedsArg) && !(p->vararg_flags & kVarargHasArg)) return false;
    if (p->upvalue_names_size > p->nups) return false;
    if (p->line_info_size != 0 && p->line_info_size != p->code_size) return false;
    if (p->line_info_size != 0 && p->line_info == nullptr) return false;
    return opcodeOf(p->code[p->code_size - 1]) == OP_RETURN;
}

// Runs the instructions 0 .. last_pc - 1 of p, checking every operand, and returns the last
// instruction before last_pc that set register reg (the final RETURN when none did), or 0 when
// a check fails. With reg = kNoRegister only the checks matter and every word is visited.
Instruction symbolicExecute(const Prototype *p, int last_pc, int reg) {
    if (!checkPrototypeShape(p)) return 0;
    const int size = p->code_size;
    const int max_stack = p->max_stack;
    int last = size - 1;
    if (last_pc > size) last_pc = size;
    for (int pc = 0; pc < last_pc; pc++) {
        const Instruction i = p->code[pc];
        const unsigned raw_op = i & ((1u << kSizeOp) - 1);
        if (raw_op >= static_cast<unsigned>(kOpcodeCount)) return 0;
        const OpCode op = static_cast<OpCode>(raw_op);
        const int a = argA(i);
        int b = 0;
        int c = 0;
        if (a >= max_stack) return 0;
        switch (opFormat(op)) {
            case kFormatABC:
                b = argB(i);
                c = argC(i);
                if (!checkOperand(p, b, opArgB(op)) || !checkOperand(p, c, opArgC(op))) return 0;
                break;
            case kFormatABx:
                b = argBx(i);
                if (opArgB(op) == kArgRegOrConst && b >= p->constants_size) return 0;
                break;
            case kFormatAsBx:
                b = argSBx(i);
                if (opArgB(op) == kArgRegOrJump && !isValidJumpTarget(p, pc + 1 + b)) return 0;
                break;
        }
        if (opSetsA(op) && a == reg) last = pc;
        if (opIsTest(op)) {
            if (pc + 2 >= size || opcodeOf(p->code[pc + 1]) != OP_JMP) return 0;
        }
        switch (op) {
            case OP_LOADBOOL:
                // Any C other than 0 skips the next word, so the skip must land on an instruction.
                if (c != 0) {
                    if (pc + 2 >= size || isOpenSetList(p->code[pc + 1])) return 0;
                }
                break;
            case OP_LOADNIL:
                if (a <= reg && reg <= b) last = pc;
                break;
            case OP_GETUPVAL:
            case OP_SETUPVAL:
                if (b >= p->nups) return 0;
                break;
            case OP_GETGLOBAL:
            case OP_SETGLOBAL:
                if (!isString(&p->constants[b])) return 0;
                break;
            case OP_SELF:
                if (a + 1 >= max_stack) return 0;
                if (reg == a + 1) last = pc;
                break;
            case OP_CONCAT:
                if (b >= c) return 0;
                break;
            case OP_TFORLOOP:
                // The iterator call is set up in R(A+3) .. R(A+5), its results go to
                // R(A+3) .. R(A+2+C): all of them must be registers of the frame.
                if (c < 1 || a + 2 + c >= max_stack || a + 5 >= max_stack) return 0;
                if (reg >= a + 2) last = pc;
                break;
            case OP_FORLOOP:
            case OP_FORPREP:
                if (a + 3 >= max_stack) return 0;
                [[fallthrough]];
            case OP_JMP: {
                const int dest = pc + 1 + b;
                // Follow forward jumps that do not pass last_pc when tracing a register.
                if (reg != kNoRegister && pc < dest && dest <= last_pc) pc += b;
                break;
            }
            case OP_CALL:
            case OP_TAILCALL:
                if (b != 0 && a + b - 1 >= max_stack) return 0;
                c--;
                if (c == -1) {
                    if (!nextIsOpenConsumer(p, pc)) return 0;
                } else if (c != 0 && a + c - 1 >= max_stack) {
                    return 0;
                }
                if (reg >= a) last = pc;
                break;
            case OP_RETURN:
                b--;
                if (b > 0 && a + b - 1 >= max_stack) return 0;
                break;
            case OP_SETLIST:
                if (b > 0 && a + b >= max_stack) return 0;
                if (c == 0) {
                    pc++;  // the block number word is data, not an instruction
                    if (pc >= size - 1) return 0;
                }
                break;
            case OP_CLOSURE: {
                if (b >= p->children_size || p->children == nullptr || p->children[b] == nullptr) return 0;
                const int nup = p->children[b]->nups;
                if (pc + nup >= size) return 0;
                for (int j = 1; j <= nup; j++) {
                    const OpCode pseudo = opcodeOf(p->code[pc + j]);
                    if (pseudo != OP_GETUPVAL && pseudo != OP_MOVE) return 0;
                }
                // Verification checks the pseudo-instructions as instructions too (their B is a
                // register or an upvalue index of this function); tracing skips them.
                if (reg != kNoRegister) pc += nup;
                break;
            }
            case OP_VARARG:
                if (!(p->vararg_flags & kVarargIsVararg) || (p->vararg_flags & kVarargNeedsArg)) return 0;
                b--;
                if (b == -1 && !nextIsOpenConsumer(p, pc)) return 0;
                if (a + b - 1 >= max_stack) return 0;
                break;
            default:
                break;
        }
    }
    return p->code[last];
}

// ---- Naming ----

const char *constantName(const Prototype *p, int operand) {
    if (isConstantOperand(operand)) {
        const int k = constantIndexOf(operand);
        if (k < p->constants_size && isString(&p->constants[k])) return stringText(asString(&p->constants[k]));
    }
    return "?";
}

// Describes register reg of script frame f at its current pc: returns the kind ("local",
// "global", "field", "upvalue", "method") and sets *name, or returns null.
const char *describeRegister(lua_State *L, CallFrame *f, int reg, const char **name) {
    if (!isScriptFrame(f)) return nullptr;
    const Prototype *p = frameProto(f);
    const int pc = currentPc(L, f);
    *name = localName(p, reg + 1, pc);
    if (*name != nullptr) return "local";
    const Instruction i = symbolicExecute(p, pc, reg);
    if (i == 0) return nullptr;
    switch (opcodeOf(i)) {
        case OP_GETGLOBAL: {
            const int g = argBx(i);
            if (g >= p->constants_size || !isString(&p->constants[g])) return nullptr;
            *name = stringText(asString(&p->constants[g]));
            return "global";
        }
        case OP_MOVE: {
            const int a = argA(i);
            const int b = argB(i);
            if (b < a) return describeRegister(L, f, b, name);
            return nullptr;
        }
        case OP_GETTABLE:
            *name = constantName(p, argC(i));
            return "field";
        case OP_GETUPVAL: {
            const int u = argB(i);
            *name = (p->upvalue_names != nullptr && u < p->upvalue_names_size && p->upvalue_names[u] != nullptr)
                        ? stringText(p->upvalue_names[u])
                        : "?";
            return "upvalue";
        }
        case OP_SELF:
            *name = constantName(p, argC(i));
            return "method";
        default:
            return nullptr;
    }
}

// Name of the function running in frame f, from the instruction of its caller that called it.
const char *calledFunctionName(lua_State *L, CallFrame *f, const char **name) {
    if (isScriptFrame(f) && f->lost_tail_calls > 0) return nullptr;
    if (f == L->frames) return nullptr;
    CallFrame *caller = f - 1;
    if (!isScriptFrame(caller)) return nullptr;
    const Prototype *p = frameProto(caller);
    const int pc = currentPc(L, caller);
    if (pc < 0 || pc >= p->code_size) return nullptr;
    const Instruction i = p->code[pc];
    switch (opcodeOf(i)) {
        case OP_CALL:
        case OP_TAILCALL:
        case OP_TFORLOOP: return describeRegister(L, caller, argA(i), name);
        default: return nullptr;
    }
}

// The frame of a debug record, or null for a lost tail call or a record that no longer
// matches the thread's frames (it was filled when the stack was deeper).
CallFrame *recordFrame(lua_State *L, const lua_Debug *ar) {
    if (ar->i_ci < 0 || ar->i_ci > frameIndex(L, L->frame)) return nullptr;
    return L->frames + ar->i_ci;
}

// Name of local n of frame f, "(*temporary)" for another slot in use, or null.
const char *findLocal(lua_State *L, CallFrame *f, int n) {
    if (isScriptFrame(f)) {
        const char *name = localName(frameProto(f), n, currentPc(L, f));
        if (name != nullptr) return name;
    }
    const Value *limit = (f == L->frame) ? L->top : (f + 1)->func;
    if (n > 0 && limit - f->base >= n) return "(*temporary)";
    return nullptr;
}

void fillTailCallInfo(lua_Debug *ar) {
    ar->name = "";
    ar->namewhat = "";
    ar->what = "tail";
    ar->source = "=(tail call)";
    shortenChunkName(ar->short_src, ar->source, LUA_IDSIZE);
    ar->currentline = -1;
    ar->linedefined = -1;
    ar->lastlinedefined = -1;
    ar->nups = 0;
}

void fillSourceInfo(lua_Debug *ar, const Closure *fn) {
    if (fn->c.is_native) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        const Prototype *p = fn->script.proto;
        ar->source = protoSource(p);
        ar->linedefined = p->linedefined;
        ar->lastlinedefined = p->lastlinedefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    shortenChunkName(ar->short_src, ar->source, LUA_IDSIZE);
}

// Pushes a table with true at every line that has code, or nil for a native function or none.
void pushActiveLines(lua_State *L, const Closure *fn) {
    if (fn == nullptr || fn->c.is_native) {
        setNil(L->top);
        incrementTop(L);
        return;
    }
    const Prototype *p = fn->script.proto;
    TableObject *t = tableNew(L, 0, 0);
    setTable(L->top, t);
    incrementTop(L);
    for (int k = 0; k < p->line_info_size; k++) setBoolean(tableSetInt(L, t, p->line_info[k]), 1);
}

}  // namespace

// ---- Positions ----

int currentPc(lua_State *L, CallFrame *f) {
    if (!isScriptFrame(f)) return -1;
    if (f == L->frame) f->saved_pc = L->saved_pc;
    return static_cast<int>(f->saved_pc - frameProto(f)->code) - 1;
}

int currentLine(lua_State *L, CallFrame *f) {
    const int pc = currentPc(L, f);
    if (pc < 0) return -1;
    const Prototype *p = frameProto(f);
    if (p->line_info_size == 0) return 0;
    return pc < p->line_info_size ? p->line_info[pc] : -1;
}

// ---- Raising ----

void raiseWithMessage(lua_State *L) {
    if (L->error_handler != 0) {
        if (!isFunction(stackAt(L, L->error_handler))) throwError(L, LUA_ERRERR);
        checkStack(L, 1);  // may move the stack: the handler is found again below
        const Value *handler = stackAt(L, L->error_handler);
        L->top[0] = L->top[-1];
        L->top[-1] = *handler;
        L->top++;
        callValue(L, L->top - 2, 1);
    }
    throwError(L, LUA_ERRRUN);
}

void runError(lua_State *L, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const char *msg = pushVFormat(L, fmt, args);
    va_end(args);
    CallFrame *f = L->frame;
    if (isScriptFrame(f)) {
        char where[LUA_IDSIZE];
        shortenChunkName(where, protoSource(frameProto(f)), LUA_IDSIZE);
        pushFormat(L, "%s:%d: %s", where, currentLine(L, f), msg);
        L->top[-2] = L->top[-1];  // the prefixed message replaces the plain one
        L->top--;
    }
    raiseWithMessage(L);
}

void typeError(lua_State *L, const Value *v, const char *operation) {
    const char *type_name = kTypeNames[v->tag];
    const char *name = nullptr;
    const char *kind = nullptr;
    CallFrame *f = L->frame;
    if (isScriptFrame(f) && isFrameSlot(f, v)) kind = describeRegister(L, f, static_cast<int>(v - f->base), &name);
    if (kind != nullptr) runError(L, "attempt to %s %s '%s' (a %s value)", operation, kind, name, type_name);
    runError(L, "attempt to %s a %s value", operation, type_name);
}

void concatError(lua_State *L, const Value *a, const Value *b) {
    if (isString(a) || isNumber(a)) a = b;
    typeError(L, a, "concatenate");
}

void arithError(lua_State *L, const Value *a, const Value *b) {
    Value scratch;
    if (vmToNumber(a, &scratch) == nullptr) b = a;  // a is the culprit
    typeError(L, b, "perform arithmetic on");
}

void compareError(lua_State *L, const Value *a, const Value *b) {
    const char *t1 = kTypeNames[a->tag];
    const char *t2 = kTypeNames[b->tag];
    if (std::strcmp(t1, t2) == 0) runError(L, "attempt to compare two %s values", t1);
    runError(L, "attempt to compare %s with %s", t1, t2);
}

// ---- Verification ----

bool verifyFunction(const Prototype *p) { return symbolicExecute(p, p->code_size, kNoRegister) != 0; }

bool verifyPrototype(const Prototype *p) {
    if (!verifyFunction(p)) return false;
    for (int k = 0; k < p->children_size; k++)
        if (p->children[k] == nullptr || !verifyPrototype(p->children[k])) return false;
    return true;
}

// ---- Debug interface ----

LUA_API int lua_sethook(lua_State *L, lua_Hook func, int mask, int count) {
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    L->hook = func;
    L->hook_mask = static_cast<uint8_t>(mask);
    L->hook_count_reset = count;
    L->hook_countdown = count;
    return 1;
}

LUA_API lua_Hook lua_gethook(lua_State *L) { return L->hook; }

LUA_API int lua_gethookmask(lua_State *L) { return L->hook_mask; }

LUA_API int lua_gethookcount(lua_State *L) { return L->hook_count_reset; }

LUA_API int lua_getstack(lua_State *L, int level, lua_Debug *ar) {
    CallFrame *f = L->frame;
    // Counted in 64 bits like the lost tail calls, which may exceed any int level.
    int64_t remaining = level;
    for (; remaining > 0 && f > L->frames; f--) {
        remaining--;
        if (isScriptFrame(f)) remaining -= f->lost_tail_calls;
    }
    if (remaining == 0 && f > L->frames) {
        ar->i_ci = frameIndex(L, f);
        return 1;
    }
    if (remaining < 0) {
        ar->i_ci = 0;  // a lost tail call
        return 1;
    }
    return 0;
}

LUA_API int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) {
    const Closure *fn = nullptr;
    CallFrame *f = nullptr;
    bool from_top = false;
    if (*what == '>') {
        // The function to inspect is the value on the stack top. Anything else there (or an
        // empty frame) is refused without touching the stack.
        if (L->top <= L->base || !isFunction(L->top - 1)) return 0;
        fn = asClosure(L->top - 1);
        from_top = true;
        what++;
    } else if (ar->i_ci != 0) {
        f = recordFrame(L, ar);
        if (f == nullptr || !isFunction(f->func)) return 0;
        fn = frameFunction(f);
    }
    int status = 1;
    if (fn == nullptr) {
        fillTailCallInfo(ar);
    } else {
        for (const char *c = what; *c; c++) {
            switch (*c) {
                case 'S': fillSourceInfo(ar, fn); break;
                case 'l': ar->currentline = (f != nullptr) ? currentLine(L, f) : -1; break;
                case 'u': ar->nups = fn->c.upvalue_count; break;
                case 'n':
                    ar->namewhat = (f != nullptr) ? calledFunctionName(L, f, &ar->name) : nullptr;
                    if (ar->namewhat == nullptr) {
                        ar->namewhat = "";
                        ar->name = nullptr;
                    }
                    break;
                case 'L':
                case 'f': break;
                default: status = 0; break;
            }
        }
    }
    // The inspected function stays on the stack until the results are pushed, so that the
    // collector still sees it while the line table is built.
    const ptrdiff_t fn_slot = from_top ? stackOffset(L, L->top - 1) : 0;
    int pushed = 0;
    if (std::strchr(what, 'f') != nullptr) {
        if (fn == nullptr) setNil(L->top);
        else setClosure(L->top, const_cast<Closure *>(fn));
        incrementTop(L);
        pushed++;
    }
    if (std::strchr(what, 'L') != nullptr) {
        pushActiveLines(L, fn);
        pushed++;
    }
    if (from_top) {
        Value *slot = stackAt(L, fn_slot);
        for (int k = 0; k < pushed; k++) slot[k] = slot[k + 1];
        L->top--;
    }
    return status;
}

LUA_API const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n) {
    CallFrame *f = recordFrame(L, ar);
    if (f == nullptr) return nullptr;
    const char *name = findLocal(L, f, n);
    if (name != nullptr) {
        checkStack(L, 1);  // frames are fixed up when the stack moves
        L->top[0] = f->base[n - 1];
        L->top++;
    }
    return name;
}

LUA_API const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n) {
    CallFrame *f = recordFrame(L, ar);
    const char *name = (f != nullptr) ? findLocal(L, f, n) : nullptr;
    if (name != nullptr) f->base[n - 1] = L->top[-1];
    L->top--;  // the value is popped in every case
    return name;
}
