// runtime/collector.cpp: the incremental mark-and-sweep collector: roots, gray lists, one
// traversal per kind of object, weak tables, the atomic phase, sweeping, the finalizers of full
// userdata, the pacing of steps and the shrinking of buffers after a cycle. The barriers' fast
// paths are inline in runtime/collector.h; each kind's memory is released by its own subsystem.
#include "runtime/collector.h"

#include <cstring>

#include "engine/call.h"
#include "runtime/function.h"
#include "runtime/metamethods.h"
#include "runtime/string.h"
#include "runtime/table.h"

namespace {

// Costs are in bytes-equivalent units; a step may spend kStepSize / 100 * gc_stepmul of them.
constexpr int64_t kStepSize = 1024;
constexpr int64_t kNoLimit = 2147483646;      // a step multiplier of 0: no limit
constexpr size_t kSweepMax = 40;              // objects swept per single step
constexpr int64_t kSweepCost = 10;            // per string bucket, and per swept object
constexpr int64_t kFinalizeCost = 100;        // per finalizer run
constexpr size_t kWholeList = SIZE_MAX;

// Shrinking limits: vectors are halved only above these sizes.
constexpr int kMinFramesToShrink = 2 * kInitialFrames;                       // 16
constexpr int kMinStackToShrink = 2 * (kInitialStackSize + kStackSpare);     // 90
constexpr int kMinStringTableToShrink = 64;
constexpr size_t kMinConcatBufferToShrink = 64;

constexpr uint8_t kBlackMask = 1 << kBlackBit;
constexpr uint8_t kWeakKeysMask = 1 << kWeakKeysBit;
constexpr uint8_t kWeakValuesMask = 1 << kWeakValuesBit;
constexpr uint8_t kFinalizedMask = 1 << kFinalizedBit;
// current_white at state close: both whites and the super-fixed bit, so that everything but
// the main thread is dead.
constexpr uint8_t kCloseWhite = kWhiteBits | (1 << kSuperFixedBit);

#if defined(PLAYPEN_GC_STRESS) || defined(PLAYPEN_GC_STRESS_STEP)
// Finalizers running on this machine thread: stress collections wait until they are done, so a
// collection never starts inside the one that called the finalizer.
thread_local int finalizers_running = 0;
#endif

// ---- colours ----

inline void whiteToGray(ObjectHeader *o) { o->marked &= static_cast<uint8_t>(~kWhiteBits); }
inline void grayToBlack(ObjectHeader *o) { o->marked |= kBlackMask; }
inline void blackToGray(ObjectHeader *o) { o->marked &= static_cast<uint8_t>(~kBlackMask); }
// Clears black and both whites and sets the given white; other bits stay.
inline void setWhite(ObjectHeader *o, uint8_t white) {
    o->marked = static_cast<uint8_t>((o->marked & ~(kBlackMask | kWhiteBits)) | white);
}
inline void makeWhite(const SharedState *g, ObjectHeader *o) { setWhite(o, currentWhite(g)); }

inline TableObject *toTable(ObjectHeader *o) { return reinterpret_cast<TableObject *>(o); }
inline Closure *toClosure(ObjectHeader *o) { return reinterpret_cast<Closure *>(o); }
inline lua_State *toThread(ObjectHeader *o) { return reinterpret_cast<lua_State *>(o); }
inline Prototype *toProto(ObjectHeader *o) { return reinterpret_cast<Prototype *>(o); }
inline UserdataObject *toUserdata(ObjectHeader *o) { return reinterpret_cast<UserdataObject *>(o); }
inline StringObject *toString(ObjectHeader *o) { return reinterpret_cast<StringObject *>(o); }
inline Upvalue *toUpvalue(ObjectHeader *o) { return reinterpret_cast<Upvalue *>(o); }

// The gray-list link of the four kinds that are traversed.
ObjectHeader **grayLink(ObjectHeader *o) {
    switch (o->tag) {
        case LUA_TTABLE: return &toTable(o)->gray_next;
        case LUA_TFUNCTION: return &toClosure(o)->c.gray_next;
        case LUA_TTHREAD: return &toThread(o)->gray_next;
        case kTagProto: return &toProto(o)->gray_next;
        default: assert(false && "object kind without a gray link"); return nullptr;
    }
}

// ---- marking ----

void markObject(SharedState *g, ObjectHeader *o);

// A gray object of a traversed kind goes onto gray_list through its link.
inline void pushGray(SharedState *g, ObjectHeader *o, ObjectHeader **link) {
    *link = g->gray_list;
    g->gray_list = o;
}

inline void markIfWhite(SharedState *g, ObjectHeader *o) {
    if (o != nullptr && isWhite(o)) markObject(g, o);
}
inline void markValue(SharedState *g, const Value *v) {
    assert(v->tag != kTagDeadKey);
    if (!isCollectable(v) || !isWhite(v->payload.obj)) return;
    ObjectHeader *o = v->payload.obj;
    // The commonest kinds without the call, told by the Value's tag: the branch need not wait
    // for the header, which is usually a cache miss.
    switch (v->tag) {
        case LUA_TSTRING:
            whiteToGray(o);
            return;
        case LUA_TTABLE:
            whiteToGray(o);
            pushGray(g, o, &toTable(o)->gray_next);
            return;
        default:
            markObject(g, o);
    }
}

// Marking and sweeping read object headers in an order the caches cannot predict (a table's
// values, a bucket's chain). Loops that know the objects a few iterations ahead ask for their
// headers early, so the misses overlap instead of coming one after the other.
constexpr int kPrefetchAhead = 8;
inline void prefetchObject(const Value *v) {
    if (isCollectable(v)) __builtin_prefetch(v->payload.obj, 1);
}

// Marks n Values, asking for the headers kPrefetchAhead Values ahead.
void markValues(SharedState *g, const Value *v, int n) {
    for (int i = 0; i < n; i++) {
        if (i + kPrefetchAhead < n) prefetchObject(&v[i + kPrefetchAhead]);
        markValue(g, &v[i]);
    }
}

// White to gray (or black for the kinds that are never traversed).
void markObject(SharedState *g, ObjectHeader *o) {
    whiteToGray(o);
    switch (o->tag) {
        case LUA_TSTRING:
            return;  // nothing to traverse
        case LUA_TUSERDATA: {
            UserdataObject *u = toUserdata(o);
            grayToBlack(o);
            if (u->metatable != nullptr) markIfWhite(g, &u->metatable->header);
            if (u->env != nullptr) markIfWhite(g, &u->env->header);
            return;
        }
        case kTagUpvalue: {
            Upvalue *uv = toUpvalue(o);
            markValue(g, uv->value_ptr);
            // An open upvalue stays gray: its slot can change without a barrier, so the atomic
            // phase marks it again.
            if (upvalueIsClosed(uv)) grayToBlack(o);
            return;
        }
        case LUA_TFUNCTION:
        case LUA_TTABLE:
        case LUA_TTHREAD:
        case kTagProto:
            pushGray(g, o, grayLink(o));
            return;
        default:
            assert(false && "mark of an unknown kind");
    }
}

void markTypeMetatables(SharedState *g) {
    for (TableObject *mt : g->type_metatables)
        if (mt != nullptr) markIfWhite(g, &mt->header);
}

// Starts a cycle: the main thread, its globals, the registry and the per-type metatables.
void markRoots(SharedState *g) {
    g->gray_list = nullptr;
    g->gray_again = nullptr;
    g->weak_tables = nullptr;
    markIfWhite(g, &g->main_thread->header);
    markValue(g, &g->main_thread->globals);
    markValue(g, &g->registry);
    markTypeMetatables(g);
    g->gc_phase = kPhasePropagate;
}

// ---- traversal ----

// The objects of a node that its traversal will mark.
inline void prefetchNode(const TableNode *n, bool weak_keys, bool weak_values) {
    if (!weak_values) prefetchObject(&n->value);
    if (!weak_keys && nodeKeyTag(n) >= LUA_TSTRING) __builtin_prefetch(n->key.obj, 1);
}

// Marks what a table refers to; true when the table is weak (it must stay gray and be
// revisited in the atomic phase).
bool traverseTable(lua_State *L, SharedState *g, TableObject *t) {
    if (t->metatable != nullptr) markIfWhite(g, &t->metatable->header);
    bool weak_keys = false;
    bool weak_values = false;
    const Value *mode = eventLookupCached(L, t->metatable, kEventMode);
    if (mode != nullptr && isString(mode)) {
        // strchr: only the part before an embedded NUL counts.
        const char *text = stringText(asString(mode));
        weak_keys = std::strchr(text, 'k') != nullptr;
        weak_values = std::strchr(text, 'v') != nullptr;
        if (weak_keys || weak_values) {
            t->header.marked &= static_cast<uint8_t>(~(kWeakKeysMask | kWeakValuesMask));
            if (weak_keys) t->header.marked |= kWeakKeysMask;
            if (weak_values) t->header.marked |= kWeakValuesMask;
            t->gray_next = g->weak_tables;
            g->weak_tables = &t->header;
        }
    }
    if (weak_keys && weak_values) return true;
    if (!weak_values) markValues(g, t->array, t->array_size);
    // The shared empty node of tables without a hash part holds nothing.
    for (int i = tableHasEmptyHash(t) ? 0 : tableNodeCount(t); i-- > 0;) {
        TableNode *n = &t->nodes[i];
        if (i >= kPrefetchAhead) prefetchNode(&t->nodes[i - kPrefetchAhead], weak_keys, weak_values);
        if (isNil(&n->value)) {
            // A removed entry. Its string stays: a traversal may continue from any string with
            // its bytes, loose ones included, and finds the node through the interned string
            // (until a rehash drops the entry). Any other key object may die, but the node keeps
            // its pointer so that a traversal can still continue from it.
            if (nodeKeyTag(n) == LUA_TSTRING) {
                Value key = nodeKey(n);
                markValue(g, &key);
            } else if (nodeKeyTag(n) > LUA_TSTRING) {
                setNodeKeyTag(n, kTagDeadKey);
            }
        } else {
            if (!weak_keys) {
                Value key = nodeKey(n);
                markValue(g, &key);
            }
            if (!weak_values) markValue(g, &n->value);
        }
    }
    return weak_keys || weak_values;
}

void traverseClosure(SharedState *g, Closure *c) {
    if (c->c.env != nullptr) markIfWhite(g, &c->c.env->header);
    if (c->c.is_native) {
        for (int i = 0; i < c->c.upvalue_count; i++) markValue(g, &c->native.upvalue_values[i]);
    } else {
        // A closure is filled right after its creation; until then proto and refs are null.
        if (c->script.proto != nullptr) markIfWhite(g, &c->script.proto->header);
        for (int i = 0; i < c->c.upvalue_count; i++) {
            Upvalue *uv = c->script.upvalue_refs[i];
            if (uv != nullptr) markIfWhite(g, &uv->header);
        }
    }
}

// Shrinking a thread's vectors runs under a recovery point of that thread, so a failing
// reallocation leaves the old (larger) vector in place instead of raising on a thread that may
// not be running.
struct ShrinkRequest {
    int new_frames;  // 0 when the frame vector keeps its size
    int new_stack;   // 0 when the stack keeps its size
};

void shrinkThreadBody(lua_State *th, void *ud) {
    const ShrinkRequest *req = static_cast<const ShrinkRequest *>(ud);
    if (req->new_frames > 0) resizeFrames(th, req->new_frames);
    if (req->new_stack > 0) resizeStack(th, req->new_stack);
}

void traverseThread(SharedState *g, lua_State *th) {
    markValue(g, &th->globals);
    if (th->stack == nullptr || th->frames == nullptr) return;  // not set up yet
    Value *lim = th->top;
    for (CallFrame *f = th->frames; f <= th->frame; f++)
        if (f->top != nullptr && lim < f->top) lim = f->top;
    Value *stack_end = th->stack + th->stack_size - 1;
    if (lim > stack_end) lim = stack_end;
    Value *v = th->stack;
    for (; v < th->top; v++) markValue(g, v);
    // Slots above top keep nothing alive.
    for (; v <= lim; v++) setNil(v);

    if (th->frames_size > kMaxFrames) return;  // a stack overflow is being handled
    ShrinkRequest req{0, 0};
    int frames_used = frameIndex(th, th->frame) + 1;
    if (4 * frames_used < th->frames_size && th->frames_size > kMinFramesToShrink) req.new_frames = th->frames_size / 2;
    int slots_used = static_cast<int>(lim - th->stack);
    if (4 * slots_used < th->stack_size && th->stack_size > kMinStackToShrink) req.new_stack = th->stack_size / 2;
    if (req.new_frames > 0 || req.new_stack > 0) runProtected(th, shrinkThreadBody, &req);
}

void traverseProto(SharedState *g, Prototype *p) {
    if (p->source != nullptr) markIfWhite(g, &p->source->header);
    for (int i = 0; i < p->constants_size; i++) markValue(g, &p->constants[i]);
    if (p->upvalue_names != nullptr)
        for (int i = 0; i < p->upvalue_names_size; i++)
            if (p->upvalue_names[i] != nullptr) markIfWhite(g, &p->upvalue_names[i]->header);
    for (int i = 0; i < p->children_size; i++)
        if (p->children[i] != nullptr) markIfWhite(g, &p->children[i]->header);
    for (int i = 0; i < p->local_vars_size; i++)
        if (p->local_vars[i].var_name != nullptr) markIfWhite(g, &p->local_vars[i].var_name->header);
}

size_t threadAllocBytes(const lua_State *th) {
    return sizeof(lua_State) + sizeof(Value) * static_cast<size_t>(th->stack_size) +
           sizeof(CallFrame) * static_cast<size_t>(th->frames_size);
}

// Takes the head of gray_list, makes it black and traverses it; returns its cost in bytes.
size_t propagateOne(lua_State *L, SharedState *g) {
    ObjectHeader *o = g->gray_list;
    assert(isGray(o));
    grayToBlack(o);
    switch (o->tag) {
        case LUA_TTABLE: {
            TableObject *t = toTable(o);
            g->gray_list = t->gray_next;
            if (traverseTable(L, g, t)) blackToGray(o);
            return tableAllocBytes(t);
        }
        case LUA_TFUNCTION: {
            Closure *c = toClosure(o);
            g->gray_list = c->c.gray_next;
            traverseClosure(g, c);
            return closureAllocSize(c);
        }
        case LUA_TTHREAD: {
            // Threads stay gray: their stacks change without barriers, so the atomic phase
            // traverses them again.
            lua_State *th = toThread(o);
            g->gray_list = th->gray_next;
            th->gray_next = g->gray_again;
            g->gray_again = o;
            blackToGray(o);
            traverseThread(g, th);
            return threadAllocBytes(th);
        }
        case kTagProto: {
            Prototype *p = toProto(o);
            g->gray_list = p->gray_next;
            traverseProto(g, p);
            return protoAllocBytes(p);
        }
        default:
            assert(false && "gray object of an untraversed kind");
            return 0;
    }
}

size_t propagateAll(lua_State *L, SharedState *g) {
    size_t bytes = 0;
    while (g->gray_list != nullptr) bytes += propagateOne(L, g);
    return bytes;
}

// ---- weak tables ----

// True when a weak entry's key or value must go. Strings are values, never weak: one met here
// is marked and stays. A finalized userdata goes as a value even though it is kept alive for
// its finalizer.
bool isCleared(const Value *v, bool is_key) {
    if (!isCollectable(v)) return false;
    ObjectHeader *o = v->payload.obj;
    if (v->tag == LUA_TSTRING) {
        whiteToGray(o);
        return false;
    }
    return isWhite(o) || (v->tag == LUA_TUSERDATA && !is_key && (o->marked & kFinalizedMask) != 0);
}

void clearWeakTables(SharedState *g) {
    for (ObjectHeader *o = g->weak_tables; o != nullptr; o = toTable(o)->gray_next) {
        TableObject *t = toTable(o);
        if (t->header.marked & kWeakValuesMask) {
            for (int i = 0; i < t->array_size; i++)
                if (isCleared(&t->array[i], false)) setNil(&t->array[i]);
        }
        for (int i = tableNodeCount(t); i-- > 0;) {
            TableNode *n = &t->nodes[i];
            if (isNil(&n->value)) continue;
            Value key = nodeKey(n);
            if (isCleared(&key, true) || isCleared(&n->value, false)) {
                setNil(&n->value);
                if (nodeKeyTag(n) >= LUA_TSTRING) setNodeKeyTag(n, kTagDeadKey);
            }
        }
    }
}

// ---- sweeping and freeing ----

void freeObject(lua_State *L, ObjectHeader *o) {
    switch (o->tag) {
        case kTagProto: protoFree(L, toProto(o)); break;
        case LUA_TFUNCTION: closureFree(L, toClosure(o)); break;
        case kTagUpvalue: upvalueFree(L, toUpvalue(o)); break;
        case LUA_TTABLE: tableFree(L, toTable(o)); break;
        case LUA_TTHREAD:
            assert(toThread(o) != L->shared->main_thread && toThread(o) != L);
            threadFree(L, toThread(o));
            break;
        case LUA_TSTRING: {  // a loose one: interned strings are swept in the string table
            StringObject *s = toString(o);
            memFree(L, s, stringAllocSize(s->len));
            break;
        }
        case LUA_TUSERDATA: {
            UserdataObject *u = toUserdata(o);
            memFree(L, u, userdataAllocSize(u->len));
            break;
        }
        default:
            assert(false && "free of an unknown kind");
    }
}

// Sweeps up to count objects from the link p: the living become current white, the dead are
// unlinked and freed. Returns the link where the sweep stopped.
ObjectHeader **sweepList(lua_State *L, ObjectHeader **p, size_t count) {
    SharedState *g = L->shared;
    const int dead_mask = g->current_white ^ kWhiteBits;  // the other white and the fixed bit
    const uint8_t white = currentWhite(g);
    ObjectHeader *curr;
    while ((curr = *p) != nullptr && count-- > 0) {
        // The next header is asked for now, so its miss overlaps with freeing this object.
        __builtin_prefetch(curr->next, 1);
        if (curr->tag == LUA_TTHREAD) sweepList(L, &toThread(curr)->open_upvalues, kWholeList);
        if ((curr->marked ^ kWhiteBits) & dead_mask) {
            setWhite(curr, white);  // a loop-invariant white: the store to marked may alias g
            p = &curr->next;
        } else {
            *p = curr->next;
            freeObject(L, curr);
        }
    }
    return p;
}

// A dead string leaves the table.
inline void freeString(lua_State *L, StringObject *s) {
    L->shared->strings.count--;
    memFree(L, s, stringAllocSize(s->len));
}

inline bool isAlive(int dead_mask, const ObjectHeader *o) { return ((o->marked ^ kWhiteBits) & dead_mask) != 0; }

// One bucket of the string table, which is not empty: one word with the first string and the
// filter (runtime/string.h), the chain runs through the headers. The filter is only cleared when
// the bucket empties: a filter that still has the bits of freed strings stays correct (the next
// lookup that walks the whole chain makes it exact again).
void sweepStringChain(lua_State *L, uint64_t *bucket, int dead_mask, uint8_t white) {
    StringObject *first = bucketHead(*bucket);
    StringObject *head = first;
    while (head != nullptr && !isAlive(dead_mask, &head->header)) {
        StringObject *dead = head;
        head = toString(dead->header.next);
        freeString(L, dead);
    }
    if (head == nullptr) {
        *bucket = 0;
        return;
    }
    if (head != first) *bucket = bucketWithHead(*bucket, head);
    setWhite(&head->header, white);
    ObjectHeader **link = &head->header.next;
    while (StringObject *s = toString(*link)) {
        if (isAlive(dead_mask, &s->header)) {
            setWhite(&s->header, white);
            link = &s->header.next;
        } else {
            *link = s->header.next;
            freeString(L, s);
        }
    }
}

// How far ahead the sweep asks for the first and the second string of a bucket. The buckets are
// swept in index order and their strings lie anywhere, so nearly every string is a cache miss;
// asked for early, the misses of many buckets overlap. The second string's address is in the
// first one, which has arrived by then.
constexpr int kHeadPrefetchAhead = 64;
constexpr int kChainPrefetchAhead = 16;

// The length of a bucket's first string, which freeing it reads: for one string in four it lies
// in the cache line after the header. `none` is the header of a StringObject.
inline void prefetchStringLength(uint64_t bucket, const ObjectHeader *none) {
    const StringObject *s = reinterpret_cast<const StringObject *>(headerOrNone(bucketHead(bucket), none));
    __builtin_prefetch(&s->len, 1);
}

// Sweeps buckets [from, to) of the string table.
void sweepStringBuckets(lua_State *L, int from, int to) {
    SharedState *g = L->shared;
    const uint64_t *buckets = g->strings.buckets;
    const int size = g->strings.size;
    const int dead_mask = g->current_white ^ kWhiteBits;  // the other white and the fixed bit
    const uint8_t white = currentWhite(g);
    const StringObject none_string{};
    const ObjectHeader *none = &none_string.header;
    for (int i = from; i < to; i++) {
        // Further buckets lie in the steps to come as well, so the prefetches look past `to`.
        if (i + kHeadPrefetchAhead < size) {
            prefetchBucketHead(buckets[i + kHeadPrefetchAhead], none);
            prefetchStringLength(buckets[i + kHeadPrefetchAhead], none);
        }
        if (i + kChainPrefetchAhead < size) prefetchBucketSecond(buckets[i + kChainPrefetchAhead], none);
        if (buckets[i] != 0) sweepStringChain(L, &g->strings.buckets[i], dead_mask, white);
    }
}

inline void lowerEstimate(SharedState *g, size_t old_total) {
    // Resizes at the end of the sweep may free blocks allocated after the estimate was taken.
    size_t freed = old_total > g->total_bytes ? old_total - g->total_bytes : 0;
    g->estimate = g->estimate > freed ? g->estimate - freed : 0;
}

// End of the sweep: halve the string table and the concatenation buffer when mostly unused.
void checkSizes(lua_State *L, SharedState *g) {
    if (g->strings.count < static_cast<uint32_t>(g->strings.size / 4) && g->strings.size > kMinStringTableToShrink)
        stringTableResize(L, g->strings.size / 2);
    if (g->concat_buffer.capacity > kMinConcatBufferToShrink)
        bufferResize(L, &g->concat_buffer, g->concat_buffer.capacity / 2);
}

// ---- finalizers ----

void markToFinalize(SharedState *g) {
    if (g->to_finalize == nullptr) return;
    ObjectHeader *o = g->to_finalize;
    do {
        o = o->next;
        makeWhite(g, o);  // may still be black when left over from an earlier cycle
        markObject(g, o);
    } while (o != g->to_finalize);
}

// While a finalizer runs: no hooks and no collector steps (unless it allocates as much again
// as is in use). Both are restored however the finalizer ends.
class FinalizerSection {
public:
    explicit FinalizerSection(lua_State *L)
        : L_(L), hooks_allowed_(L->hooks_allowed), threshold_(L->shared->gc_threshold) {
        L->hooks_allowed = 0;
        L->shared->gc_threshold = 2 * L->shared->total_bytes;
#if defined(PLAYPEN_GC_STRESS) || defined(PLAYPEN_GC_STRESS_STEP)
        finalizers_running++;
#endif
    }
    ~FinalizerSection() {
        L_->hooks_allowed = hooks_allowed_;
        L_->shared->gc_threshold = threshold_;
#if defined(PLAYPEN_GC_STRESS) || defined(PLAYPEN_GC_STRESS_STEP)
        finalizers_running--;
#endif
    }
    FinalizerSection(const FinalizerSection &) = delete;
    FinalizerSection &operator=(const FinalizerSection &) = delete;

private:
    lua_State *L_;
    uint8_t hooks_allowed_;
    size_t threshold_;
};

// Takes the first entry of to_finalize (list order: the most recently created userdata first)
// back into all_objects, unmarked but finalized, and calls its "__gc" handler. The handler's
// errors propagate; the userdata is freed by a later cycle unless the handler stored it.
void runOneFinalizer(lua_State *L) {
    SharedState *g = L->shared;
    checkStack(L, 2);  // before the userdata leaves the list, so a memory error loses nothing
    ObjectHeader *o = g->to_finalize->next;
    if (o == g->to_finalize)
        g->to_finalize = nullptr;
    else
        g->to_finalize->next = o->next;
    ObjectHeader *main_header = &g->main_thread->header;
    o->next = main_header->next;
    main_header->next = o;
    makeWhite(g, o);
    UserdataObject *u = toUserdata(o);
    const Value *handler = eventLookupCached(L, u->metatable, kEventGc);
    if (handler == nullptr) return;
    FinalizerSection section(L);
    L->top[0] = *handler;
    setUserdata(L->top + 1, u);
    L->top += 2;
    callValue(L, L->top - 2, 0);
}

// ---- the phases ----

void atomicPhase(lua_State *L, SharedState *g) {
    // Open upvalues may belong to threads that are not marked; their slots are marked here.
    for (Upvalue *uv = g->open_upvalue_head.open.open_next; uv != &g->open_upvalue_head; uv = uv->open.open_next)
        if (isGray(&uv->header)) markValue(g, uv->value_ptr);
    propagateAll(L, g);
    // Weak tables are traversed again, with the running thread and the per-type metatables.
    g->gray_list = g->weak_tables;
    g->weak_tables = nullptr;
    markIfWhite(g, &L->header);
    markTypeMetatables(g);
    propagateAll(L, g);
    // Objects written through the backward barrier, and every thread.
    g->gray_list = g->gray_again;
    g->gray_again = nullptr;
    propagateAll(L, g);
    // Unreachable userdata with finalizers, and all they reach, live for one more cycle.
    size_t preserved = gcSeparateUserdata(L, false);
    markToFinalize(g);
    preserved += propagateAll(L, g);
    clearWeakTables(g);
    g->current_white ^= kWhiteBits;
    g->sweep_string_pos = 0;
    g->sweep_pos = &g->all_objects;
    g->gc_phase = kPhaseSweepString;
    g->estimate = g->total_bytes > preserved ? g->total_bytes - preserved : 0;
}

// Runs up to n single steps of the string sweep at once, each sweeping one bucket, and returns
// their cost. One call instead of one per bucket: most buckets are empty or hold one string,
// and the call and the phase dispatch would cost more than the bucket.
int64_t sweepStringSteps(lua_State *L, int64_t n) {
    SharedState *g = L->shared;
    size_t old_total = g->total_bytes;
    int from = g->sweep_string_pos;
    int to = g->strings.size - from <= n ? g->strings.size : from + static_cast<int>(n);
    sweepStringBuckets(L, from, to);
    g->sweep_string_pos = to;
    if (to >= g->strings.size) g->gc_phase = kPhaseSweep;
    lowerEstimate(g, old_total);
    return (to - from) * kSweepCost;
}

// One increment of work in the current phase; returns its cost.
int64_t singleStep(lua_State *L) {
    SharedState *g = L->shared;
    switch (g->gc_phase) {
        case kPhasePause:
            markRoots(g);
            return 0;
        case kPhasePropagate:
            if (g->gray_list != nullptr) return static_cast<int64_t>(propagateOne(L, g));
            atomicPhase(L, g);
            return 0;
        case kPhaseSweepString:
            return sweepStringSteps(L, 1);
        case kPhaseSweep: {
            size_t old_total = g->total_bytes;
            g->sweep_pos = sweepList(L, g->sweep_pos, kSweepMax);
            if (*g->sweep_pos == nullptr) {
                checkSizes(L, g);
                g->gc_phase = kPhaseFinalize;
            }
            lowerEstimate(g, old_total);
            return static_cast<int64_t>(kSweepMax) * kSweepCost;
        }
        case kPhaseFinalize:
            if (g->to_finalize != nullptr) {
                runOneFinalizer(L);
                if (g->estimate > static_cast<size_t>(kFinalizeCost)) g->estimate -= kFinalizeCost;
                return kFinalizeCost;
            }
            g->gc_phase = kPhasePause;
            g->gc_debt = 0;
            return 0;
        default:
            assert(false && "unknown collector phase");
            return 0;
    }
}

// The single steps of the string sweep that a step with this limit runs: as many as it takes
// to bring the limit to 0 or below, at least one.
int64_t stringStepsWithin(int64_t limit) {
    return limit <= 0 ? 1 : (limit + kSweepCost - 1) / kSweepCost;
}

// The propagating single steps that a step with this limit runs while gray objects are left: at
// least one, until the limit is used up or the gray list is empty. Returns their cost.
int64_t propagateWithin(lua_State *L, SharedState *g, int64_t limit) {
    int64_t spent = 0;
    do {
        spent += static_cast<int64_t>(propagateOne(L, g));
    } while (g->gray_list != nullptr && spent < limit);
    return spent;
}

// The single steps that a step with this limit runs before the phase must be looked at again:
// in the string sweep and while gray objects are left as many as the limit allows, otherwise
// one. Returns their cost. A batch needs one dispatch, not one per object.
int64_t runSteps(lua_State *L, int64_t limit) {
    SharedState *g = L->shared;
    if (g->gc_phase == kPhaseSweepString) return sweepStringSteps(L, stringStepsWithin(limit));
    if (g->gc_phase == kPhasePropagate && g->gray_list != nullptr) return propagateWithin(L, g, limit);
    return singleStep(L);
}

// After a cycle: wait until the heap has grown by gc_pause percent of what survived.
void setThreshold(SharedState *g) {
    g->gc_threshold = (g->estimate / 100) * static_cast<size_t>(g->gc_pause);
}

}  // namespace

// ---- entry points ----

void gcStep(lua_State *L) {
    SharedState *g = L->shared;
    int64_t limit = (kStepSize / 100) * g->gc_stepmul;
    if (limit == 0) limit = kNoLimit;
    // The debt grows by what was allocated beyond the threshold (nothing when below it, as when
    // a step is requested early).
    if (g->total_bytes > g->gc_threshold) g->gc_debt += g->total_bytes - g->gc_threshold;
    do {
        limit -= runSteps(L, limit);
        if (g->gc_phase == kPhasePause) break;
    } while (limit > 0);
    if (g->gc_phase != kPhasePause) {
        if (g->gc_debt < static_cast<size_t>(kStepSize)) {
            g->gc_threshold = g->total_bytes + kStepSize;
        } else {
            g->gc_debt -= kStepSize;
            g->gc_threshold = g->total_bytes;  // behind: the next check steps again
        }
    } else {
        setThreshold(g);
    }
}

void gcFullCollection(lua_State *L) {
    SharedState *g = L->shared;
    if (g->gc_phase <= kPhasePropagate) {
        // Abandon the marking: sweeping with the white unchanged returns every object to white.
        g->sweep_string_pos = 0;
        g->sweep_pos = &g->all_objects;
        g->gray_list = nullptr;
        g->gray_again = nullptr;
        g->weak_tables = nullptr;
        g->gc_phase = kPhaseSweepString;
    }
    while (g->gc_phase != kPhaseFinalize) runSteps(L, kNoLimit);
    markRoots(g);
    while (g->gc_phase != kPhasePause) runSteps(L, kNoLimit);
    setThreshold(g);
}

#if defined(PLAYPEN_GC_STRESS) || defined(PLAYPEN_GC_STRESS_STEP)
void gcStressCheck(lua_State *L) {
    SharedState *g = L->shared;
    if (finalizers_running > 0 || g->gc_threshold >= kGcStoppedThreshold) {
        if (g->total_bytes >= g->gc_threshold) gcStep(L);
        return;
    }
#if defined(PLAYPEN_GC_STRESS)
    gcFullCollection(L);
#else
    singleStep(L);
    if (g->gc_phase == kPhasePause) setThreshold(g);
#endif
}
bool gcStressEnabled() { return true; }
#else
bool gcStressEnabled() { return false; }
#endif

size_t gcSeparateUserdata(lua_State *L, bool all) {
    SharedState *g = L->shared;
    size_t bytes = 0;
    // Every userdata follows the main thread in all_objects.
    ObjectHeader **p = &g->main_thread->header.next;
    ObjectHeader *curr;
    while ((curr = *p) != nullptr) {
        assert(curr->tag == LUA_TUSERDATA);
        UserdataObject *u = toUserdata(curr);
        if (!(isWhite(curr) || all) || (curr->marked & kFinalizedMask)) {
            p = &curr->next;
        } else if (eventLookupCached(L, u->metatable, kEventGc) == nullptr) {
            curr->marked |= kFinalizedMask;  // nothing to call
            p = &curr->next;
        } else {
            curr->marked |= kFinalizedMask;
            bytes += userdataAllocSize(u->len);
            *p = curr->next;
            // A sweep in progress (state close during a cycle) must not follow the moved link.
            if (g->sweep_pos == &curr->next) g->sweep_pos = p;
            // Append at the end of the circular list: finalizers run in list order.
            if (g->to_finalize == nullptr) {
                curr->next = curr;
            } else {
                curr->next = g->to_finalize->next;
                g->to_finalize->next = curr;
            }
            g->to_finalize = curr;
        }
    }
    return bytes;
}

void gcCallAllFinalizers(lua_State *L) {
    while (L->shared->to_finalize != nullptr) runOneFinalizer(L);
}

void gcFreeAll(lua_State *L) {
    SharedState *g = L->shared;
    // Userdata still waiting for a finalizer are freed with the rest.
    while (g->to_finalize != nullptr) {
        ObjectHeader *o = g->to_finalize->next;
        if (o == g->to_finalize)
            g->to_finalize = nullptr;
        else
            g->to_finalize->next = o->next;
        o->next = g->main_thread->header.next;
        g->main_thread->header.next = o;
    }
    g->current_white = kCloseWhite;
    sweepList(L, &g->all_objects, kWholeList);
    sweepStringBuckets(L, 0, g->strings.size);
}

void gcLinkUpvalue(lua_State *L, Upvalue *u) {
    SharedState *g = L->shared;
    ObjectHeader *o = &u->header;
    o->next = g->all_objects;
    g->all_objects = o;
    if (!isGray(o)) return;
    if (g->gc_phase == kPhasePropagate) {
        // Closed upvalues are black and need the barrier for the value they now hold.
        grayToBlack(o);
        barrierForward(L, o, u->value_ptr);
    } else {
        makeWhite(g, o);  // sweeping: as if the sweep had already passed it
    }
}

void gcBarrierForwardSlow(lua_State *L, ObjectHeader *o, ObjectHeader *v) {
    SharedState *g = L->shared;
    assert(isBlack(o) && isWhite(v) && o->tag != LUA_TTABLE);
    if (g->gc_phase == kPhasePropagate)
        markObject(g, v);  // keep the invariant: black never points at white
    else
        makeWhite(g, o);   // sweeping: o is done for this cycle and must not fire again
}

void gcBarrierBackwardSlow(lua_State *L, TableObject *t) {
    SharedState *g = L->shared;
    assert(isBlack(&t->header));
    blackToGray(&t->header);
    t->gray_next = g->gray_again;
    g->gray_again = &t->header;
}
