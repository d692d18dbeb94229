// runtime/operations.cpp: the value operations with coercions and metamethods that the
// interpreter loop falls back to and the embedding interface shares: conversions, indexing and
// assignment chains, equality and ordering, concatenation, arithmetic and length. The loop's
// inline fast paths are in runtime/vm.cpp; handler lookup is in runtime/metamethods.cpp.
#include <cstring>

#include "engine/call.h"
#include "lib/short_copy.h"
#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/metamethods.h"
#include "runtime/numbers.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime/vm.h"

// The operands are copied before the stack may grow, since they may point into it; nothing can
// collect between the copy and the push.
Value *pushHandlerCall(lua_State *L, const Value *handler, const Value *a, const Value *b) {
    const Value f = *handler, x = *a, y = *b;
    checkStack(L, 3);
    Value *func = L->top;
    func[0] = f;
    func[1] = x;
    func[2] = y;
    L->top = func + 3;
    return func;
}

namespace {

// Steps of an "__index" or "__newindex" chain before the loop is declared endless.
constexpr int kMaxHandlerChain = 100;

// A destination that must survive a call: stack slots are held as offsets because a call may
// reallocate the stack; any other location is held as is.
class SlotRef {
public:
    SlotRef(lua_State *L, Value *p) : L_(L), ptr_(p), offset_(0), on_stack_(false) {
        if (p >= L->stack && p < L->stack + L->stack_size) {
            on_stack_ = true;
            offset_ = stackOffset(L, p);
        }
    }
    Value *get() const { return on_stack_ ? stackAt(L_, offset_) : ptr_; }

private:
    lua_State *L_;
    Value *ptr_;
    ptrdiff_t offset_;
    bool on_stack_;
};

// Calls handler(a, b) with one result and returns it.
Value callHandlerForResult(lua_State *L, const Value *handler, const Value *a, const Value *b) {
    Value *func = pushHandlerCall(L, handler, a, b);
    callValue(L, func, 1);
    L->top--;  // the result sat in the function's slot
    return *L->top;
}

void callHandlerInto(lua_State *L, Value *dest, const Value *handler, const Value *a, const Value *b) {
    SlotRef d(L, dest);
    const Value result = callHandlerForResult(L, handler, a, b);
    *d.get() = result;
}

// Calls handler(t, k, v) with no results (assignment events).
void callHandlerNoResult(lua_State *L, const Value *handler, const Value *t, const Value *k, const Value *v) {
    const Value f = *handler, x = *t, y = *k, z = *v;
    checkStack(L, 4);
    Value *func = L->top;
    func[0] = f;
    func[1] = x;
    func[2] = y;
    func[3] = z;
    L->top = func + 4;
    callValue(L, func, 0);
}

// The "__eq" handler shared by two metatables, or null when there is no usable pair.
const Value *equalityHandler(lua_State *L, TableObject *mt1, TableObject *mt2) {
    const Value *tm1 = eventLookupCached(L, mt1, kEventEq);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const Value *tm2 = eventLookupCached(L, mt2, kEventEq);
    if (tm2 == nullptr || !rawEqual(tm1, tm2)) return nullptr;
    return tm1;
}

// Outcome of an ordering handler pair: 1 or 0, or -1 when the operands have no usable pair.
int callOrderHandler(lua_State *L, const Value *a, const Value *b, int event) {
    const Value *tm1 = eventByObject(L, a, event);
    if (isNil(tm1)) return -1;
    const Value *tm2 = eventByObject(L, b, event);
    if (!rawEqual(tm1, tm2)) return -1;
    const Value result = callHandlerForResult(L, tm1, a, b);
    return isFalse(&result) ? 0 : 1;
}

// Locale order of two strings that may hold NUL bytes: strcoll decides piece by piece, each
// piece ending at a NUL.
int stringOrder(const StringObject *ls, const StringObject *rs) {
    const char *l = stringText(ls);
    size_t ll = ls->len;
    const char *r = stringText(rs);
    size_t lr = rs->len;
    for (;;) {
        const int order = strcoll(l, r);
        if (order != 0) return order;
        size_t len = strlen(l);
        // The pieces collate equal. Also stop when the piece of a reaches past b's text, which
        // a collation that equates different texts could make happen; the reads stay in bounds.
        if (len >= lr) return len == ll ? 0 : 1;
        if (len >= ll) return -1;
        len++;  // skip the NUL as well
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

// Ordering of two values of the same tag that are not both numbers.
bool lessThanSlow(lua_State *L, const Value *a, const Value *b) {
    if (isString(a)) return stringOrder(asString(a), asString(b)) < 0;
    const int outcome = callOrderHandler(L, a, b, kEventLt);
    if (outcome < 0) compareError(L, a, b);
    return outcome != 0;
}

}  // namespace

lua_Number vmArithNumbers(int event, lua_Number a, lua_Number b) {
    // Both runs of events follow the order of the number operators.
    static_assert(kEventUnm - kEventAdd == static_cast<int>(NumberOp::kUnm));
    static_assert(kEventNot - kEventAnd == static_cast<int>(NumberOp::kNot) - static_cast<int>(NumberOp::kAnd));
    const int op = event <= kEventUnm ? event - kEventAdd : event - kEventAnd + static_cast<int>(NumberOp::kAnd);
    return numberArith(static_cast<NumberOp>(op), a, b);
}

const Value *vmToNumber(const Value *v, Value *scratch) {
    if (isNumber(v)) return v;
    lua_Number n;
    if (isString(v) && stringToNumber(stringText(asString(v)), &n)) {
        setNumber(scratch, n);
        return scratch;
    }
    return nullptr;
}

bool vmToString(lua_State *L, Value *v) {
    if (isString(v)) return true;
    if (!isNumber(v)) return false;
    numberToString(L, v);
    return true;
}

void vmGetTable(lua_State *L, const Value *t, const Value *key, Value *dest) {
    Value next;  // the handler indexed in the following step, copied out of its metatable
    for (int step = 0; step < kMaxHandlerChain; step++) {
        const Value *tm;
        if (isTable(t)) {
            TableObject *h = asTable(t);
            const Value *raw = tableGet(h, key);
            if (!isNil(raw) || (tm = eventLookupCached(L, h->metatable, kEventIndex)) == nullptr) {
                *dest = *raw;
                return;
            }
        } else {
            tm = eventByObject(L, t, kEventIndex);
            if (isNil(tm)) typeError(L, t, "index");
        }
        if (isFunction(tm)) {
            callHandlerInto(L, dest, tm, t, key);
            return;
        }
        next = *tm;  // repeat the indexing on the handler
        t = &next;
    }
    runError(L, "loop in gettable");
}

void vmSetTable(lua_State *L, const Value *t, const Value *key, const Value *val) {
    // The handler assigned into in the following step, copied out of its metatable: the raw set
    // of that step may rehash the very table that held it (a metatable that is its own handler).
    Value next;
    for (int step = 0; step < kMaxHandlerChain; step++) {
        const Value *tm;
        if (isTable(t)) {
            TableObject *h = asTable(t);
            // The generic raw set locates (or creates) the slot first; whether it already holds
            // a value picks the event.
            Value *slot = tableSet(L, h, key);
            tm = eventLookupCached(L, h->metatable, isNil(slot) ? kEventNewIndex : kEventUsedIndex);
            if (tm == nullptr) {
                *slot = *val;
                barrierBackward(L, h, val);
                return;
            }
        } else {
            tm = eventByObject(L, t, kEventNewIndex);
            if (isNil(tm)) typeError(L, t, "index");
        }
        if (isFunction(tm)) {
            callHandlerNoResult(L, tm, t, key, val);
            return;
        }
        next = *tm;  // repeat the assignment on the handler
        t = &next;
    }
    runError(L, "loop in settable");
}

bool vmEqualSameTag(lua_State *L, const Value *a, const Value *b) {
    const Value *tm;
    switch (a->tag) {
        case LUA_TNIL: return true;
        case LUA_TNUMBER: return a->payload.n == b->payload.n;
        case LUA_TBOOLEAN: return a->payload.b == b->payload.b;
        case LUA_TLIGHTUSERDATA: return a->payload.p == b->payload.p;
        case LUA_TSTRING: return stringsEqual(asString(a), asString(b));
        case LUA_TUSERDATA:
            if (a->payload.obj == b->payload.obj) return true;
            tm = equalityHandler(L, asUserdata(a)->metatable, asUserdata(b)->metatable);
            break;
        case LUA_TTABLE:
            if (a->payload.obj == b->payload.obj) return true;
            tm = equalityHandler(L, asTable(a)->metatable, asTable(b)->metatable);
            break;
        default: return a->payload.obj == b->payload.obj;
    }
    if (tm == nullptr) return false;
    const Value result = callHandlerForResult(L, tm, a, b);
    return !isFalse(&result);
}

bool vmLessThan(lua_State *L, const Value *a, const Value *b) {
    if (a->tag != b->tag) compareError(L, a, b);
    if (isNumber(a)) return a->payload.n < b->payload.n;
    return lessThanSlow(L, a, b);
}

bool vmLessEqual(lua_State *L, const Value *a, const Value *b) {
    if (a->tag != b->tag) compareError(L, a, b);
    if (isNumber(a)) return a->payload.n <= b->payload.n;
    if (isString(a)) return stringOrder(asString(a), asString(b)) <= 0;
    int outcome = callOrderHandler(L, a, b, kEventLe);
    if (outcome >= 0) return outcome != 0;
    // No "__le" pair: a <= b is not (b < a).
    outcome = callOrderHandler(L, b, a, kEventLt);
    if (outcome >= 0) return outcome == 0;
    compareError(L, a, b);
}

namespace {

// The bytes of one string or number operand of a concatenation. A number is formatted
// ("%.14g") into the piece's own digits: no string is made of it.
struct ConcatPiece {
    const char *text;
    size_t len;
    char digits[kNumberBufferSize];
};

// Pieces of a run kept from gathering to copying; the digits of numbers further down a longer
// run are formatted a second time when copied.
constexpr int kKeptConcatPieces = 16;

// Fills piece from a string or number operand; false for any other value.
bool concatPieceOf(const Value *v, ConcatPiece *piece) {
    if (isString(v)) {
        piece->text = stringText(asString(v));
        piece->len = asString(v)->len;
        return true;
    }
    if (!isNumber(v)) return false;
    piece->len = static_cast<size_t>(formatNumber(piece->digits, v->payload.n));
    piece->text = piece->digits;
    return true;
}

// Where a concatenation of length bytes is written: straight into the text of a new loose string
// when it is long (*direct is that string), otherwise into the concatenation buffer, from which
// concatResult makes the string.
char *concatTarget(lua_State *L, size_t length, StringObject **direct) {
    if (length >= kDirectStringBytes) {
        *direct = stringNewUnfilled(L, length);
        return stringText(*direct);
    }
    *direct = nullptr;
    return bufferOpenSpace(L, &L->shared->concat_buffer, length);
}

inline StringObject *concatResult(lua_State *L, StringObject *direct, const char *text, size_t length) {
    return direct != nullptr ? direct : stringMake(L, text, length);
}

// x .. y of two strings or numbers, y not empty: the common case, joined without the gathering
// of longer runs. False leaves it to them.
bool concatPair(lua_State *L, Value *x, const Value *y) {
    ConcatPiece a, b;
    if (!concatPieceOf(y, &b) || b.len == 0 || !concatPieceOf(x, &a)) return false;
    if (a.len >= kMaxAllocSize - b.len) runError(L, "string length overflow");
    StringObject *direct;
    char *out = concatTarget(L, a.len + b.len, &direct);
    copyShortBytes(out, a.text, a.len);
    copyShortBytes(out + a.len, b.text, b.len);
    setString(x, concatResult(L, direct, out, a.len + b.len));
    return true;
}

// The operands a run of strings and numbers ending just below top takes, going down from it,
// when their result is surely shorter than a direct string and the last of them is not empty;
// 0 otherwise (a run that needs the gathering below, or no run). Numbers count the most bytes
// their text can take.
int shortRunLength(const Value *top, int total, size_t *bound) {
    const Value *y = top - 1;
    if (!(isString(y) ? asString(y)->len > 0 : isNumber(y))) return 0;
    size_t bytes = 0;
    int count = 0;
    for (const Value *v = y; count < total; count++, v--) {
        if (isString(v))
            bytes += asString(v)->len;
        else if (isNumber(v))
            bytes += kNumberBufferSize;
        else
            break;
        if (bytes >= kDirectStringBytes) return 0;
    }
    *bound = bytes;
    return count >= 2 ? count : 0;
}

// Joins the count operands below top, a run that shortRunLength accepted, in one pass from the
// first: strings are copied and numbers formatted straight into the concatenation buffer.
void joinShortRun(lua_State *L, Value *top, int count, size_t bound) {
    char *out = bufferOpenSpace(L, &L->shared->concat_buffer, bound);
    size_t filled = 0;
    for (const Value *v = top - count; v < top; v++) {
        if (isString(v)) {
            copyShortBytes(out + filled, stringText(asString(v)), asString(v)->len);
            filled += asString(v)->len;
        } else {
            filled += static_cast<size_t>(formatNumber(out + filled, v->payload.n));
        }
    }
    setString(top - count, stringMake(L, out, filled));
}

}  // namespace

void vmConcat(lua_State *L, int total, int last) {
    if (total == 2 && concatPair(L, L->base + last - 1, L->base + last)) return;
    // pieces[k] is the operand k places below the top of the run: y first, then downwards.
    ConcatPiece pieces[kKeptConcatPieces];
    ConcatPiece spare;  // the operands below the kept ones
    do {
        Value *top = L->base + last + 1;  // reloaded each round: a handler may move the stack
        size_t bound;
        int consumed = shortRunLength(top, total, &bound);
        if (consumed > 0) {
            joinShortRun(L, top, consumed, bound);
            total -= consumed - 1;
            last -= consumed - 1;
            continue;
        }
        consumed = 2;
        Value *x = top - 2, *y = top - 1;
        const bool x_has_text = isString(x) || isNumber(x);
        if (!x_has_text || !concatPieceOf(y, &pieces[0])) {
            const Value *tm = eventByObject(L, x, kEventConcat);
            if (isNil(tm)) tm = eventByObject(L, y, kEventConcat);
            if (isNil(tm)) concatError(L, x, y);
            callHandlerInto(L, x, tm, x, y);
        } else if (pieces[0].len == 0) {
            vmToString(L, x);  // x .. "" is x as a string
        } else {
            // Gather as many string and number operands as possible, going down from y. Numbers
            // are formatted into their pieces: no temporary string is interned for them.
            size_t length = pieces[0].len;
            for (consumed = 1; consumed < total; consumed++) {
                ConcatPiece *piece = consumed < kKeptConcatPieces ? &pieces[consumed] : &spare;
                if (!concatPieceOf(top - consumed - 1, piece)) break;
                if (piece->len >= kMaxAllocSize - length) runError(L, "string length overflow");
                length += piece->len;
            }
            StringObject *direct;
            char *out = concatTarget(L, length, &direct);
            size_t filled = 0;
            for (int j = consumed; j > 0; j--) {
                const ConcatPiece *piece = &spare;
                if (j <= kKeptConcatPieces)
                    piece = &pieces[j - 1];
                else
                    concatPieceOf(top - j, &spare);
                copyShortBytes(out + filled, piece->text, piece->len);
                filled += piece->len;
            }
            assert(filled == length);
            setString(top - consumed, concatResult(L, direct, out, filled));
        }
        total -= consumed - 1;
        last -= consumed - 1;
    } while (total > 1);
}

void vmArith(lua_State *L, Value *dest, const Value *b, const Value *c, int event) {
    Value scratch_b, scratch_c;
    const Value *nb = vmToNumber(b, &scratch_b);
    const Value *nc = nb ? vmToNumber(c, &scratch_c) : nullptr;
    if (nb != nullptr && nc != nullptr) {
        setNumber(dest, vmArithNumbers(event, nb->payload.n, nc->payload.n));
        return;
    }
    const Value *tm = eventByObject(L, b, event);
    if (isNil(tm)) tm = eventByObject(L, c, event);
    if (isNil(tm)) arithError(L, b, c);
    callHandlerInto(L, dest, tm, b, c);
}

void vmLength(lua_State *L, Value *dest, const Value *v) {
    switch (v->tag) {
        case LUA_TSTRING: setNumber(dest, static_cast<lua_Number>(asString(v)->len)); return;
        case LUA_TTABLE: setNumber(dest, static_cast<lua_Number>(tableLength(asTable(v)))); return;
        default: {
            const Value *tm = eventByObject(L, v, kEventLen);
            if (isNil(tm)) tm = eventByObject(L, nilValue(), kEventLen);
            if (isNil(tm)) typeError(L, v, "get length of");
            callHandlerInto(L, dest, tm, v, nilValue());
        }
    }
}
