// engine/api.cpp: the embedding interface: index translation, stack manipulation, access,
// push, get and set functions, load and call, collector control and the registered string
// hooks of full userdata. State creation and closing are in engine/state.cpp, coroutines in
// engine/call.cpp, the debug functions in runtime/debug.cpp.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "compiler/chunk.h"
#include "compiler/stream.h"
#include "engine/arguments.h"
#include "engine/call.h"
#include "engine/state.h"
#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/function.h"
#include "runtime/metamethods.h"
#include "runtime/string.h"
#include "runtime/table.h"
#include "runtime/vm.h"

namespace {

// The nil sentinel as a slot pointer. Only read through: every writing function needs an index
// that resolves to a real slot (a contract of the caller).
inline Value *noValue() { return const_cast<Value *>(nilValue()); }
inline bool isNoValue(const Value *v) { return v == nilValue(); }

// The function running in the current frame, or null in frame 0.
inline Closure *runningFunction(lua_State *L) {
    return L->frame == L->frames ? nullptr : frameFunction(L->frame);
}

// The environment of the running function, or the thread's globals in frame 0.
inline TableObject *currentEnvironment(lua_State *L) {
    Closure *f = runningFunction(L);
    return f != nullptr ? f->c.env : asTable(&L->globals);
}

// Resolves a pseudo-index (registry, environment, globals, upvalues) to its slot.
Value *pseudoIndexToSlot(lua_State *L, int idx) {
    switch (idx) {
        case LUA_REGISTRYINDEX:
            return &L->shared->registry;
        case LUA_ENVIRONINDEX:
            setTable(&L->env_scratch, currentEnvironment(L));
            return &L->env_scratch;
        case LUA_GLOBALSINDEX:
            return &L->globals;
        default: {
            // Upvalues exist only for a running native closure.
            Closure *f = runningFunction(L);
            int n = LUA_GLOBALSINDEX - idx;
            if (f == nullptr || !f->c.is_native || n > f->c.upvalue_count) return noValue();
            return &f->native.upvalue_values[n - 1];
        }
    }
}

// Resolves an index to a slot (see the index table of the interface). Inline: nearly every
// entry point starts here, and stack indices need only a comparison.
inline Value *indexToSlot(lua_State *L, int idx) {
    if (idx > 0) {
        Value *o = L->base + (idx - 1);
        return o >= L->top ? noValue() : o;
    }
    if (idx > LUA_REGISTRYINDEX) return L->top + idx;
    return pseudoIndexToSlot(L, idx);
}

// Moves the slots from `from` up to end one slot down (down = true) or up: the few values above
// an inserted or removed one. Copied one by one (the register laundering keeps the compiler
// from turning the loop into a library call, which costs more than the copies of a short run).
inline void shiftSlots(Value *from, Value *end, bool down) {
    if (down) {
        for (Value *p = from; p < end; p++) {
            p[-1] = p[0];
            __asm__("" : "+r"(p));
        }
    } else {
        for (Value *p = end; p > from; p--) {
            p[0] = p[-1];
            __asm__("" : "+r"(p));
        }
    }
}

inline void pushSlot(lua_State *L, const Value *v) {
    *L->top = *v;
    L->top++;
}

// The type of the value at idx, LUA_TNONE for an index without a value. The entry points share
// this inline form: a call from one exported function to another cannot be inlined. A stack
// index has a value when it lies below top, a negative one always; only a pseudo-index is
// compared with the nil sentinel.
inline int slotType(lua_State *L, int idx) {
    if (idx > 0) {
        const Value *o = L->base + (idx - 1);
        return o < L->top ? o->tag : LUA_TNONE;
    }
    if (idx > LUA_REGISTRYINDEX) return L->top[idx].tag;
    Value *o = pseudoIndexToSlot(L, idx);
    return isNoValue(o) ? LUA_TNONE : o->tag;
}

// The number a string converts to, into *n; false when it does not convert or o is no string.
// Out of line, so that the entry points reading a number in place need no stack frame.
[[gnu::noinline]] bool stringNumber(const Value *o, lua_Number *n) {
    if (!isString(o)) return false;
    Value scratch;
    const Value *converted = vmToNumber(o, &scratch);
    if (converted == nullptr) return false;
    *n = converted->payload.n;
    return true;
}

// The number of a number value, or of the string it converts to (see stringNumber): 0 otherwise.
[[gnu::noinline]] lua_Number convertedNumber(const Value *o) {
    lua_Number n;
    return stringNumber(o, &n) ? n : 0;
}
[[gnu::noinline]] lua_Integer convertedInteger(const Value *o) {
    lua_Number n;
    return stringNumber(o, &n) ? roundToInteger(n) : 0;
}

// ---- Registered string hooks ----
// A light userdata under "__strhook" is called only when the embedding program registered it
// with lua_registerstrhook: any other pointer (a script can store any light userdata in a
// metatable) is never called. The set lives outside the interpreter's objects so that no
// script can add to it, not even through the registry; it is process-wide, which is sound
// because every member is a hook function of the right signature.
constexpr int kMaxStrHooks = 64;
std::atomic<lua_StrHook> g_str_hooks[kMaxStrHooks];

bool strHookRegistered(const void *p) {
    for (const auto &slot : g_str_hooks) {
        lua_StrHook h = slot.load(std::memory_order_acquire);
        if (h == nullptr) return false;
        if (reinterpret_cast<const void *>(h) == p) return true;
    }
    return false;
}

// ---- Protected bodies ----

struct CallContext {
    Value *func;
    int wanted;
};

void callBody(lua_State *L, void *ud) {
    CallContext *c = static_cast<CallContext *>(ud);
    callValue(L, c->func, c->wanted);
}

struct NativeCallContext {
    lua_CFunction func;
    void *ud;
};

void nativeCallBody(lua_State *L, void *ud) {
    NativeCallContext *c = static_cast<NativeCallContext *>(ud);
    NativeClosure *cl = closureNewNative(L, 0, currentEnvironment(L));
    cl->function_ptr = c->func;
    setClosure(L->top, reinterpret_cast<Closure *>(cl));
    incrementTop(L);
    setLightUserdata(L->top, c->ud);
    incrementTop(L);
    callValue(L, L->top - 2, 0);
}

// With all results wanted, the frame's top must cover them.
inline void adjustFrameTop(lua_State *L, int nresults) {
    if (nresults == LUA_MULTRET && L->top >= L->frame->top) L->frame->top = L->top;
}

// The Value that upvalue n of the function at fi denotes, its owner for the barrier and its
// name; null when fi is not a function or n is out of range.
const char *upvalueSelect(Value *fi, int n, Value **value, ObjectHeader **owner) {
    if (!isFunction(fi)) return nullptr;
    Closure *f = asClosure(fi);
    if (f->c.is_native) {
        if (n < 1 || n > f->c.upvalue_count) return nullptr;
        *value = &f->native.upvalue_values[n - 1];
        *owner = &f->c.header;
        return "";
    }
    Prototype *p = f->script.proto;
    if (n < 1 || n > p->upvalue_names_size) return nullptr;
    Upvalue *u = f->script.upvalue_refs[n - 1];
    *value = u->value_ptr;
    *owner = &u->header;
    return stringText(p->upvalue_names[n - 1]);
}

}  // namespace

// ---- Basic stack manipulation ----

LUA_API int lua_gettop(lua_State *L) { return static_cast<int>(L->top - L->base); }

LUA_API void lua_settop(lua_State *L, int idx) {
    if (idx >= 0) {
        Value *new_top = L->base + idx;
        while (L->top < new_top) setNil(L->top++);
        L->top = new_top;
    } else {
        L->top += idx + 1;
    }
}

LUA_API void lua_pushvalue(lua_State *L, int idx) { pushSlot(L, indexToSlot(L, idx)); }

LUA_API void lua_remove(lua_State *L, int idx) {
    shiftSlots(indexToSlot(L, idx) + 1, L->top, true);
    L->top--;
}

LUA_API void lua_insert(lua_State *L, int idx) {
    Value *p = indexToSlot(L, idx);
    Value moved = L->top[-1];
    shiftSlots(p, L->top - 1, false);
    *p = moved;
}

LUA_API void lua_replace(lua_State *L, int idx) {
    if (idx == LUA_ENVIRONINDEX && L->frame == L->frames) runError(L, "no calling environment");
    Value *o = indexToSlot(L, idx);
    Value *v = L->top - 1;
    if (idx == LUA_ENVIRONINDEX) {
        Closure *f = frameFunction(L->frame);
        f->c.env = asTable(v);
        barrierForward(L, &f->c.header, v);
    } else {
        *o = *v;
        if (idx < LUA_GLOBALSINDEX) barrierForward(L, &frameFunction(L->frame)->c.header, v);
    }
    L->top--;
}

LUA_API int lua_checkstack(lua_State *L, int sz) {
    if (sz > kMaxApiStack || (L->top - L->base) + sz > kMaxApiStack) return 0;
    if (sz > 0) {
        checkStack(L, sz);
        if (L->frame->top < L->top + sz) L->frame->top = L->top + sz;
    }
    return 1;
}

LUA_API void lua_xmove(lua_State *from, lua_State *to, int n) {
    if (from == to) return;
    from->top -= n;
    for (int i = 0; i < n; i++) pushSlot(to, from->top + i);
}

// ---- Access functions ----

LUA_API int lua_type(lua_State *L, int idx) { return slotType(L, idx); }

LUA_API const char *lua_typename(lua_State *, int tp) { return tp == LUA_TNONE ? "no value" : kTypeNames[tp]; }

LUA_API int lua_iscfunction(lua_State *L, int idx) { return isNativeFunction(indexToSlot(L, idx)); }

LUA_API int lua_isnumber(lua_State *L, int idx) {
    const Value *o = indexToSlot(L, idx);
    if (isNumber(o)) return 1;
    lua_Number n;
    return stringNumber(o, &n);
}

LUA_API int lua_isstring(lua_State *L, int idx) {
    int t = slotType(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

LUA_API int lua_isuserdata(lua_State *L, int idx) {
    int t = indexToSlot(L, idx)->tag;
    return t == LUA_TUSERDATA || t == LUA_TLIGHTUSERDATA;
}

LUA_API int lua_rawequal(lua_State *L, int idx1, int idx2) {
    Value *a = indexToSlot(L, idx1);
    Value *b = indexToSlot(L, idx2);
    return isNoValue(a) || isNoValue(b) ? 0 : rawEqual(a, b);
}

LUA_API int lua_equal(lua_State *L, int idx1, int idx2) {
    Value *a = indexToSlot(L, idx1);
    Value *b = indexToSlot(L, idx2);
    return isNoValue(a) || isNoValue(b) ? 0 : vmEqual(L, a, b);
}

LUA_API int lua_lessthan(lua_State *L, int idx1, int idx2) {
    Value *a = indexToSlot(L, idx1);
    Value *b = indexToSlot(L, idx2);
    // Two numbers first (what vmLessThan does first; the nil sentinel is no number).
    if (isNumber(a) && isNumber(b)) return a->payload.n < b->payload.n;
    if (isNoValue(a) || isNoValue(b)) return 0;
    return vmLessThan(L, a, b);
}

LUA_API lua_Number lua_tonumber(lua_State *L, int idx) {
    const Value *o = indexToSlot(L, idx);
    return isNumber(o) ? o->payload.n : convertedNumber(o);
}

LUA_API lua_Integer lua_tointeger(lua_State *L, int idx) {
    const Value *o = indexToSlot(L, idx);
    return isNumber(o) ? roundToInteger(o->payload.n) : convertedInteger(o);
}

LUA_API int lua_toboolean(lua_State *L, int idx) { return !isFalse(indexToSlot(L, idx)); }

LUA_API void lua_registerstrhook(lua_State *, lua_StrHook hook) {
    if (hook == nullptr) return;
    for (auto &slot : g_str_hooks) {
        lua_StrHook expected = nullptr;
        if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel)) return;
        if (expected == hook) return;
    }
    // The table is full: the hook stays unregistered and behaves as if none were set.
}

namespace {

inline const char *stringResult(StringObject *s, size_t *len) {
    if (len != nullptr) *len = s->len;
    return stringText(s);
}

// lua_tolstring of anything but a string: the registered hook of a full userdata, or a number
// converted in place. Out of line, so that the string case needs no stack frame.
[[gnu::noinline]] const char *toStringSlow(lua_State *L, int idx, Value *o, size_t *len) {
    if (o->tag == LUA_TUSERDATA) {
        const Value *h = eventByObject(L, o, kEventStrHook);
        if (h->tag == LUA_TLIGHTUSERDATA && strHookRegistered(h->payload.p))
            return reinterpret_cast<lua_StrHook>(h->payload.p)(L, idx, len);
    }
    if (isNoValue(o) || !vmToString(L, o)) {
        if (len != nullptr) *len = 0;
        return nullptr;
    }
    gcCheck(L);
    o = indexToSlot(L, idx);  // the collector step may have moved the stack
    return stringResult(asString(o), len);
}

}  // namespace

LUA_API const char *lua_tolstring(lua_State *L, int idx, size_t *len) {
    Value *o = indexToSlot(L, idx);
    if (!isString(o)) return toStringSlow(L, idx, o, len);
    return stringResult(asString(o), len);
}

LUA_API size_t lua_objlen(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    switch (o->tag) {
        case LUA_TSTRING:
            return asString(o)->len;
        case LUA_TUSERDATA:
            return asUserdata(o)->len;
        case LUA_TTABLE:
            return static_cast<size_t>(tableLength(asTable(o)));
        case LUA_TNUMBER:
            return vmToString(L, o) ? asString(o)->len : 0;
        default:
            return 0;
    }
}

LUA_API lua_CFunction lua_tocfunction(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    return isNativeFunction(o) ? asClosure(o)->native.function_ptr : nullptr;
}

LUA_API void *lua_touserdata(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    switch (o->tag) {
        case LUA_TUSERDATA:
            return userdataPayload(asUserdata(o));
        case LUA_TLIGHTUSERDATA:
            return o->payload.p;
        default:
            return nullptr;
    }
}

LUA_API lua_State *lua_tothread(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    return o->tag == LUA_TTHREAD ? asThread(o) : nullptr;
}

LUA_API const void *lua_topointer(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    switch (o->tag) {
        case LUA_TTABLE:
        case LUA_TFUNCTION:
        case LUA_TTHREAD:
            return objectOf(o);
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
            return lua_touserdata(L, idx);
        default:
            return nullptr;
    }
}

// ---- Push functions ----

LUA_API void lua_pushnil(lua_State *L) { setNil(L->top++); }

LUA_API void lua_pushnumber(lua_State *L, lua_Number n) { setNumber(L->top++, n); }

LUA_API void lua_pushinteger(lua_State *L, lua_Integer n) { setNumber(L->top++, static_cast<lua_Number>(n)); }

LUA_API void lua_pushlstring(lua_State *L, const char *s, size_t l) {
    gcCheck(L);
    setString(L->top, stringMake(L, s, l));
    L->top++;
}

LUA_API void lua_pushstring(lua_State *L, const char *s) {
    if (s == nullptr)
        lua_pushnil(L);
    else
        lua_pushlstring(L, s, std::strlen(s));
}

LUA_API const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
    gcCheck(L);
    return pushVFormat(L, fmt, argp);
}

LUA_API const char *lua_pushfstring(lua_State *L, const char *fmt, ...) {
    gcCheck(L);
    va_list argp;
    va_start(argp, fmt);
    const char *s = pushVFormat(L, fmt, argp);
    va_end(argp);
    return s;
}

LUA_API void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n) {
    gcCheck(L);
    NativeClosure *cl = closureNewNative(L, n, currentEnvironment(L));
    cl->function_ptr = fn;
    L->top -= n;
    for (int i = 0; i < n; i++) cl->upvalue_values[i] = L->top[i];
    setClosure(L->top, reinterpret_cast<Closure *>(cl));
    L->top++;
}

LUA_API void lua_pushboolean(lua_State *L, int b) { setBoolean(L->top++, b); }

LUA_API void lua_pushlightuserdata(lua_State *L, void *p) { setLightUserdata(L->top++, p); }

LUA_API int lua_pushthread(lua_State *L) {
    setThread(L->top, L);
    L->top++;
    return L->shared->main_thread == L;
}

LUA_API void lua_pushfulluserdata(lua_State *L, void *p) {
    gcCheck(L);
    setUserdata(L->top, userdataFromPayload(p));
    L->top++;
}

// ---- Get functions ----

LUA_API void lua_gettable(lua_State *L, int idx) {
    Value *t = indexToSlot(L, idx);
    vmGetTable(L, t, L->top - 1, L->top - 1);
}

LUA_API void lua_getfield(lua_State *L, int idx, const char *k) {
    Value *t = indexToSlot(L, idx);
    // The key sits on the stack, where the collector sees it, until the value replaces it.
    StringObject *key = stringInternC(L, k);
    setString(L->top, key);
    L->top++;
    // A field of a table, or its absence where no "__index" handler applies, as vmGetTable's
    // first step finds it; everything else is left to vmGetTable.
    if (isTable(t)) {
        TableObject *h = asTable(t);
        const Value *v = tableGetStr(h, key);
        if (!isNil(v) || eventLookupCached(L, h->metatable, kEventIndex) == nullptr) {
            L->top[-1] = *v;
            return;
        }
    }
    vmGetTable(L, t, L->top - 1, L->top - 1);
}

LUA_API void lua_rawget(lua_State *L, int idx) {
    TableObject *t = asTable(indexToSlot(L, idx));
    const Value *key = L->top - 1;
    // A string key (field and metafield names) needs no classification.
    L->top[-1] = *(isString(key) ? tableGetStr(t, asString(key)) : tableGet(t, key));
}

namespace {

// lua_rawgeti of a key outside the array part; out of line, so that the array case needs no
// stack frame.
[[gnu::noinline]] void pushIntFromHash(lua_State *L, TableObject *t, int n) { pushSlot(L, tableGetIntHash(t, n)); }

}  // namespace

LUA_API void lua_rawgeti(lua_State *L, int idx, int n) {
    TableObject *t = asTable(indexToSlot(L, idx));
    if (static_cast<unsigned>(n) - 1u >= static_cast<unsigned>(t->array_size)) return pushIntFromHash(L, t, n);
    pushSlot(L, &t->array[n - 1]);
}

LUA_API void lua_createtable(lua_State *L, int narr, int nrec) {
    gcCheck(L);
    setTable(L->top, tableNew(L, narr, nrec));
    L->top++;
}

LUA_API void *lua_newuserdata(lua_State *L, size_t size) {
    gcCheck(L);
    UserdataObject *u = userdataNew(L, size, currentEnvironment(L));
    setUserdata(L->top, u);
    L->top++;
    return userdataPayload(u);
}

LUA_API int lua_getmetatable(lua_State *L, int objindex) {
    Value *o = indexToSlot(L, objindex);
    TableObject *mt;
    switch (o->tag) {
        case LUA_TTABLE:
            mt = asTable(o)->metatable;
            break;
        case LUA_TUSERDATA:
            mt = asUserdata(o)->metatable;
            break;
        default:
            mt = L->shared->type_metatables[o->tag];
            break;
    }
    if (mt == nullptr) return 0;
    setTable(L->top, mt);
    L->top++;
    return 1;
}

LUA_API void lua_getfenv(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    switch (o->tag) {
        case LUA_TFUNCTION:
            setTable(L->top, asClosure(o)->c.env);
            break;
        case LUA_TUSERDATA:
            setTable(L->top, asUserdata(o)->env);
            break;
        case LUA_TTHREAD:
            *L->top = asThread(o)->globals;
            break;
        default:
            setNil(L->top);
            break;
    }
    L->top++;
}

// ---- Set functions ----

LUA_API void lua_settable(lua_State *L, int idx) {
    Value *t = indexToSlot(L, idx);
    vmSetTable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
}

LUA_API void lua_setfield(lua_State *L, int idx, const char *k) {
    Value *t = indexToSlot(L, idx);
    // The key goes above the value so that the collector sees it during the assignment; the
    // stack always has spare slots beyond the frame's top.
    setString(L->top, stringInternC(L, k));
    L->top++;
    vmSetTable(L, t, L->top - 1, L->top - 2);
    L->top -= 2;
}

LUA_API void lua_rawset(lua_State *L, int idx) {
    TableObject *t = asTable(indexToSlot(L, idx));
    *tableSet(L, t, L->top - 2) = L->top[-1];
    barrierBackward(L, t, L->top - 1);
    barrierBackward(L, t, L->top - 2);
    L->top -= 2;
}

namespace {

// Pops the top value into a slot of t. The barrier comes last (it reads the popped cell, which
// stays intact), so that its rare call is a tail call.
inline void popIntoSlot(lua_State *L, TableObject *t, Value *slot) {
    Value *v = --L->top;
    *slot = *v;
    barrierBackward(L, t, v);
}

// lua_rawseti of a key outside the array part, out of line like pushIntFromHash.
[[gnu::noinline]] void popIntoHash(lua_State *L, TableObject *t, int n) { popIntoSlot(L, t, tableSetIntHash(L, t, n)); }

}  // namespace

LUA_API void lua_rawseti(lua_State *L, int idx, int n) {
    TableObject *t = asTable(indexToSlot(L, idx));
    if (static_cast<unsigned>(n) - 1u >= static_cast<unsigned>(t->array_size)) return popIntoHash(L, t, n);
    popIntoSlot(L, t, &t->array[n - 1]);
}

LUA_API int lua_setmetatable(lua_State *L, int objindex) {
    Value *o = indexToSlot(L, objindex);
    Value *mv = L->top - 1;
    TableObject *mt = isNil(mv) ? nullptr : asTable(mv);
    switch (o->tag) {
        case LUA_TTABLE:
            asTable(o)->metatable = mt;
            if (mt != nullptr) barrierBackward(L, asTable(o), mv);
            break;
        case LUA_TUSERDATA:
            asUserdata(o)->metatable = mt;
            if (mt != nullptr) barrierForward(L, objectOf(o), mv);
            break;
        default:
            L->shared->type_metatables[o->tag] = mt;
            break;
    }
    L->top--;
    return 1;
}

LUA_API int lua_setfenv(lua_State *L, int idx) {
    Value *o = indexToSlot(L, idx);
    Value *ev = L->top - 1;
    int result = 1;
    switch (o->tag) {
        case LUA_TFUNCTION:
            asClosure(o)->c.env = asTable(ev);
            break;
        case LUA_TUSERDATA:
            asUserdata(o)->env = asTable(ev);
            break;
        case LUA_TTHREAD:
            setTable(&asThread(o)->globals, asTable(ev));
            break;
        default:
            result = 0;
            break;
    }
    if (result) barrierForward(L, objectOf(o), ev);
    L->top--;
    return result;
}

// ---- Load and call ----

LUA_API void lua_call(lua_State *L, int nargs, int nresults) {
    callValue(L, L->top - (nargs + 1), nresults);
    adjustFrameTop(L, nresults);
}

LUA_API int lua_pcall(lua_State *L, int nargs, int nresults, int errfunc) {
    ptrdiff_t handler = errfunc == 0 ? 0 : stackOffset(L, indexToSlot(L, errfunc));
    CallContext c;
    c.func = L->top - (nargs + 1);
    c.wanted = nresults;
    int status = protectedCall(L, callBody, &c, stackOffset(L, c.func), handler);
    adjustFrameTop(L, nresults);
    return status;
}

LUA_API int lua_cpcall(lua_State *L, lua_CFunction func, void *ud) {
    NativeCallContext c;
    c.func = func;
    c.ud = ud;
    return protectedCall(L, nativeCallBody, &c, stackOffset(L, L->top), 0);
}

LUA_API int lua_load(lua_State *L, lua_Reader reader, void *dt, const char *chunkname) {
    if (chunkname == nullptr) chunkname = "?";
    ChunkStream z;
    streamInit(L, &z, reader, dt);
    return protectedParse(L, &z, chunkname);
}

LUA_API int lua_dump(lua_State *L, lua_Writer writer, void *data) {
    Value *o = L->top - 1;
    if (!isScriptFunction(o)) return 1;
    return chunkDump(L, asClosure(o)->script.proto, writer, data, false);
}

// ---- Garbage collection ----

LUA_API int lua_gc(lua_State *L, int what, int data) {
    SharedState *g = L->shared;
    switch (what) {
        case LUA_GCSTOP:
            // No byte count reaches it, so no step is ever due.
            g->gc_threshold = SIZE_MAX;
            return 0;
        case LUA_GCRESTART:
            g->gc_threshold = g->total_bytes;
            return 0;
        case LUA_GCCOLLECT:
            gcFullCollection(L);
            return 0;
        case LUA_GCCOUNT:
            return static_cast<int>(g->total_bytes >> 10);
        case LUA_GCCOUNTB:
            return static_cast<int>(g->total_bytes & 0x3ff);
        case LUA_GCSTEP: {
            size_t a = static_cast<size_t>(static_cast<unsigned>(data)) << 10;
            g->gc_threshold = a <= g->total_bytes ? g->total_bytes - a : 0;
            while (g->total_bytes >= g->gc_threshold) {
                gcStep(L);
                if (g->gc_phase == kPhasePause) return 1;
            }
            return 0;
        }
        case LUA_GCSETPAUSE: {
            int old = g->gc_pause;
            g->gc_pause = data;
            return old;
        }
        case LUA_GCSETSTEPMUL: {
            int old = g->gc_stepmul;
            g->gc_stepmul = data;
            return old;
        }
        default:
            return -1;
    }
}

// ---- Miscellaneous ----

LUA_API int lua_error(lua_State *L) { raiseWithMessage(L); }

LUA_API int lua_next(lua_State *L, int idx) {
    TableObject *t = asTable(indexToSlot(L, idx));
    if (tableNext(L, t, L->top - 1)) {
        L->top++;
        return 1;
    }
    L->top--;
    return 0;
}

LUA_API void lua_concat(lua_State *L, int n) {
    if (n >= 2) {
        gcCheck(L);
        vmConcat(L, n, static_cast<int>(L->top - L->base) - 1);
        L->top -= n - 1;
    } else if (n == 0) {
        setString(L->top, stringMake(L, "", 0));
        L->top++;
    }
}

LUA_API lua_Alloc lua_getallocf(lua_State *L, void **ud) {
    if (ud != nullptr) *ud = L->shared->alloc_ud;
    return L->shared->alloc;
}

LUA_API void lua_setallocf(lua_State *L, lua_Alloc f, void *ud) {
    L->shared->alloc = f;
    L->shared->alloc_ud = ud;
}

LUA_API const char *lua_getupvalue(lua_State *L, int funcindex, int n) {
    Value *value;
    ObjectHeader *owner;
    const char *name = upvalueSelect(indexToSlot(L, funcindex), n, &value, &owner);
    if (name != nullptr) pushSlot(L, value);
    return name;
}

LUA_API const char *lua_setupvalue(lua_State *L, int funcindex, int n) {
    Value *value;
    ObjectHeader *owner;
    const char *name = upvalueSelect(indexToSlot(L, funcindex), n, &value, &owner);
    if (name != nullptr) {
        L->top--;
        *value = *L->top;
        barrierForward(L, owner, value);
    }
    return name;
}

LUA_API void lua_countsteps(lua_State *L, int steps) {
    if (!(L->hook_mask & LUA_MASKCOUNT) || !L->hooks_allowed) return;
    if (L->hook_countdown > steps) {
        L->hook_countdown -= steps;
        return;
    }
    L->hook_countdown = L->hook_count_reset;
    // One more native level for the hook's duration: the interpreter loop could not continue a
    // yield made here, so lua_yield refuses it.
    L->native_depth++;
    callHook(L, LUA_HOOKCOUNT, -1);
    L->native_depth--;
}
