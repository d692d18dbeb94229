// runtime/string.cpp: interned strings (the sampled hash, lookup and creation, growth of the
// string table) and the creation of full userdata. Shrinking the table after a sweep and freeing
// dead strings are the collector's (runtime/collector.cpp).
#include "runtime/string.h"

#include <cstring>

#include "runtime/collector.h"
#include "runtime/memory.h"

namespace {

// Limits kept from the 32-bit layout so that the "block too big" boundaries are the same on
// every build: the largest allocation less the 32-bit string and userdata header records.
constexpr size_t kMaxStringBytes = 4294967277u;     // len + 1 may not exceed this
constexpr size_t kMaxUserdataBytes = 4294967269u;   // payload bytes
constexpr size_t kMaxStringBuckets = 1073741823u;   // buckets + 1 may not exceed this
constexpr int kLargestGrowableSize = 1073741822;    // the table doubles only up to here

}  // namespace

uint32_t stringHash(const char *s, size_t len) {
    uint32_t h = static_cast<uint32_t>(len);
    size_t step = (len >> 5) + 1;  // long strings are sampled: at most 32 bytes are read
    for (size_t i = len; i >= step; i -= step)
        h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(s[i - 1]);
    return h;
}

StringObject *stringIntern(lua_State *L, const char *s, size_t len) {
    SharedState *g = L->shared;
    uint32_t h = stringHash(s, len);
    ObjectHeader *first = reinterpret_cast<ObjectHeader *>(g->strings.buckets[h & static_cast<uint32_t>(g->strings.size - 1)]);
    for (ObjectHeader *o = first; o != nullptr; o = o->next) {
        StringObject *ts = reinterpret_cast<StringObject *>(o);
        if (ts->len == len && ts->hash == h && (len == 0 || memcmp(s, stringText(ts), len) == 0)) {
            // Unreachable but not yet swept: hand it out again instead of a copy.
            if (isDead(g, o)) reviveObject(o);
            return ts;
        }
    }
    if (len + 1 > kMaxStringBytes) memTooBig(L);
    // Allocated before it is linked, so a failed allocation leaves the table as it was.
    StringObject *ts = static_cast<StringObject *>(memAlloc(L, stringAllocSize(len)));
    ts->header.tag = LUA_TSTRING;
    ts->header.marked = currentWhite(g);
    ts->reserved = 0;
    ts->hash = h;
    ts->len = static_cast<uint32_t>(len);
    char *text = stringText(ts);
    if (len > 0) memcpy(text, s, len);  // s may be null for the empty string
    text[len] = '\0';
    StringObject **bucket = &g->strings.buckets[h & static_cast<uint32_t>(g->strings.size - 1)];
    ts->header.next = reinterpret_cast<ObjectHeader *>(*bucket);
    *bucket = ts;
    g->strings.count++;
    if (g->strings.count > static_cast<uint32_t>(g->strings.size) && g->strings.size <= kLargestGrowableSize)
        stringTableResize(L, g->strings.size * 2);
    return ts;
}

StringObject *stringInternC(lua_State *L, const char *s) {
    return stringIntern(L, s, strlen(s));
}

void stringTableResize(lua_State *L, int n) {
    SharedState *g = L->shared;
    // The string sweep walks the buckets by index; rehashing under it would skip or revisit.
    if (g->gc_phase == kPhaseSweepString) return;
    size_t count = static_cast<size_t>(n);
    if (count + 1 > kMaxStringBuckets) memTooBig(L);
    ObjectHeader **buckets = static_cast<ObjectHeader **>(memAlloc(L, count * sizeof(ObjectHeader *)));
    for (size_t i = 0; i < count; i++) buckets[i] = nullptr;
    StringTable *st = &g->strings;
    uint32_t mask = static_cast<uint32_t>(n - 1);
    for (int i = 0; i < st->size; i++) {
        ObjectHeader *o = reinterpret_cast<ObjectHeader *>(st->buckets[i]);
        while (o != nullptr) {
            ObjectHeader *next = o->next;
            uint32_t b = reinterpret_cast<StringObject *>(o)->hash & mask;
            o->next = buckets[b];
            buckets[b] = o;
            o = next;
        }
    }
    if (st->buckets != nullptr) memFreeVector(L, st->buckets, static_cast<size_t>(st->size));
    st->buckets = reinterpret_cast<StringObject **>(buckets);
    st->size = n;
}

UserdataObject *userdataNew(lua_State *L, size_t size, TableObject *env) {
    SharedState *g = L->shared;
    if (size > kMaxUserdataBytes) memTooBig(L);
    UserdataObject *u = static_cast<UserdataObject *>(memAlloc(L, userdataAllocSize(size)));
    u->header.tag = LUA_TUSERDATA;
    u->header.marked = currentWhite(g);
    u->metatable = nullptr;
    u->env = env;
    u->len = static_cast<uint32_t>(size);
    // Userdata form the tail of all_objects after the main thread, where the collector looks
    // for objects to finalize.
    lua_State *main = g->main_thread;
    u->header.next = main->header.next;
    main->header.next = &u->header;
    return u;
}
