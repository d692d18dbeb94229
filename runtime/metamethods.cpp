// runtime/metamethods.cpp: the 25 metamethod events, their interned names and the lookup of a
// handler in a metatable (with the absence cache of events 0..5) or by object. What each event
// does is the business of the interpreter's operations (runtime/operations.cpp).
#include "runtime/metamethods.h"

#include "runtime/string.h"
#include "runtime/table.h"

const char *const kEventNames[kEventCount] = {
#define EVENT(name, key) key,
#include "runtime/events.def"
#undef EVENT
};

void eventsInit(lua_State *L) {
    SharedState *g = L->shared;
    for (int e = 0; e < kEventCount; e++) {
        StringObject *name = stringInternC(L, kEventNames[e]);
        stringFix(name);  // never collected, so handlers can be compared by pointer
        g->event_names[e] = name;
    }
}

TableObject *metatableOf(lua_State *L, const Value *v) {
    switch (v->tag) {
        case LUA_TTABLE: return asTable(v)->metatable;
        case LUA_TUSERDATA: return asUserdata(v)->metatable;
        default:
            // Only the basic types have a per-type metatable; internal tags never reach here
            // from scripts, but an out-of-range index must not be read if one did.
            return v->tag < kBasicTypeCount ? L->shared->type_metatables[v->tag] : nullptr;
    }
}

const Value *eventByObject(lua_State *L, const Value *v, int event) {
    TableObject *mt = metatableOf(L, v);
    if (mt == nullptr) return nilValue();
    return tableGetStr(mt, L->shared->event_names[event]);
}
