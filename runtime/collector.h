// runtime/collector.h: the incremental collector's entry points and the barriers that every
// store of a collectable value into an object applies. Implemented in runtime/collector.cpp.
#pragma once

#include "engine/state.h"

enum GcPhase : uint8_t { kPhasePause = 0, kPhasePropagate = 1, kPhaseSweepString = 2, kPhaseSweep = 3, kPhaseFinalize = 4 };

// A threshold at or above this means the collector is stopped (lua_gc(LUA_GCSTOP) sets SIZE_MAX,
// which no byte count reaches); the stress builds then run no extra steps either.
constexpr size_t kGcStoppedThreshold = 4294967293u;

inline bool isWhite(const ObjectHeader *o) { return (o->marked & kWhiteBits) != 0; }
inline bool isBlack(const ObjectHeader *o) { return (o->marked & (1 << kBlackBit)) != 0; }
inline bool isGray(const ObjectHeader *o) { return !isWhite(o) && !isBlack(o); }
// Carries the white that is not the current one: dead, waiting for the sweep.
inline bool isDead(const SharedState *g, const ObjectHeader *o) {
    return (o->marked & (g->current_white ^ kWhiteBits) & kWhiteBits) != 0;
}
// Flips both white bits so a dead object survives the running sweep.
inline void reviveObject(ObjectHeader *o) { o->marked ^= kWhiteBits; }

void gcStep(lua_State *L);            // one paced increment of work (may run a finalizer and raise its error)
void gcFullCollection(lua_State *L);  // completes a whole cycle and sets the threshold from the estimate

#if defined(PLAYPEN_GC_STRESS) || defined(PLAYPEN_GC_STRESS_STEP)
// Stress builds: every check collects (a full collection, or one single step), except while a
// finalizer runs or the collector is stopped.
void gcStressCheck(lua_State *L);
// static: the stress macros are defined for the engine's own files only, so the two versions
// must not meet as one inline symbol at link time.
static inline void gcCheck(lua_State *L) { gcStressCheck(L); }
#else
static inline void gcCheck(lua_State *L) {
    if (L->shared->total_bytes >= L->shared->gc_threshold) gcStep(L);
}
#endif
// True when the engine was built with a collector stress mode (tests adjust their expectations).
bool gcStressEnabled();

size_t gcSeparateUserdata(lua_State *L, bool all);  // userdata to finalize go to to_finalize; returns their bytes
void gcCallAllFinalizers(lua_State *L);  // runs every pending finalizer (state close)
void gcFreeAll(lua_State *L);         // every object but the main thread (state close)
void gcLinkUpvalue(lua_State *L, Upvalue *u);  // a just-closed upvalue joins all_objects, colour fixed

// Forward barrier: black object o now refers to white object v.
void gcBarrierForwardSlow(lua_State *L, ObjectHeader *o, ObjectHeader *v);
// Backward barrier: black table t was written; it becomes gray again.
void gcBarrierBackwardSlow(lua_State *L, TableObject *t);

inline void barrierForward(lua_State *L, ObjectHeader *o, const Value *v) {
    if (isCollectable(v) && isWhite(v->payload.obj) && isBlack(o)) gcBarrierForwardSlow(L, o, v->payload.obj);
}
inline void barrierForwardObject(lua_State *L, ObjectHeader *o, ObjectHeader *v) {
    if (isWhite(v) && isBlack(o)) gcBarrierForwardSlow(L, o, v);
}
// The table, which is being written, is tested first: the stored object may be cold (a key
// that a rehash moves) and is read only when the table is black.
inline void barrierBackward(lua_State *L, TableObject *t, const Value *v) {
    if (isBlack(&t->header) && isCollectable(v) && isWhite(v->payload.obj)) gcBarrierBackwardSlow(L, t);
}
