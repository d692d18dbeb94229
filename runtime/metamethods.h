// runtime/metamethods.h: the names of the 25 metamethod events (listed in runtime/events.def)
// and handler lookup with the absence cache of the first six. Implemented in runtime/metamethods.cpp.
#pragma once

#include "engine/state.h"
#include "runtime/table.h"

static_assert(kEventCount == 25 && kEventNot == 24, "25 events, the bitwise ones last");

extern const char *const kEventNames[kEventCount];

void eventsInit(lua_State *L);  // interns and fixes the names
// Only events up to this one have an absence bit in a table's flags byte.
constexpr int kLastCachedEvent = kEventEq;

// Raw lookup of the event's name in mt; sets the absence bit when missing (events 0..5). Null
// when none. Inline: it runs on every method call through a class table's "__index".
inline const Value *eventLookup(TableObject *mt, int event, StringObject *name) {
    const Value *handler = tableGetStr(mt, name);
    if (isNil(handler)) {
        // Remember the absence; any generic raw set into mt clears every absence bit again.
        if (event <= kLastCachedEvent) tableSetEventAbsent(mt, event);
        return nullptr;
    }
    return handler;
}
// Cached lookup for events 0..5: null when mt is null, the absence bit is set or there is no handler.
inline const Value *eventLookupCached(lua_State *L, TableObject *mt, int event) {
    if (mt == nullptr || tableEventKnownAbsent(mt, event)) return nullptr;
    return eventLookup(mt, event, L->shared->event_names[event]);
}
// The metatable of any value (own for tables and full userdata, per type otherwise), or null.
TableObject *metatableOf(lua_State *L, const Value *v);
// Handler by object, no cache: the nil sentinel when none.
const Value *eventByObject(lua_State *L, const Value *v, int event);
