// runtime/string.cpp: interned strings (the hash, lookup and creation, growth of the string
// table with its per-bucket filters) and the creation of full userdata. Shrinking the table after a sweep and freeing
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

namespace {

constexpr size_t kShortStringBytes = 31;  // up to here every byte goes into the classic hash

uint32_t shortStringHash(const char *s, size_t len) {
    uint32_t h = static_cast<uint32_t>(len);
    for (size_t i = len; i > 0; i--) h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(s[i - 1]);
    return h;
}

inline uint64_t load64(const char *p) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

// Multiplies to 128 bits and folds the halves: every input bit reaches every output bit.
inline uint64_t foldMultiply(uint64_t a, uint64_t b) {
    unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t kMix0 = 0xa0761d6478bd642fULL;
constexpr uint64_t kMix1 = 0xe7037ed1a0b428dbULL;
constexpr uint64_t kMix2 = 0x8ebc6af09c88c6e3ULL;
constexpr uint64_t kMix3 = 0x589965cc75374cc3ULL;

// Strings of 32 bytes or more: 16 bytes per round, the last 16 read again from the end (the
// string is long enough for that), so every byte counts and the cost stays linear. Long texts
// run four independent rounds side by side over 64-byte blocks, so the multiplications overlap.
uint32_t longStringHash(const char *s, size_t len) {
    uint64_t h = static_cast<uint64_t>(len) * kMix0;
    const char *p = s;
    const char *last = s + len - 16;
    if (len > 64) {
        uint64_t a = h, b = h ^ kMix1, c = h ^ kMix2, d = h ^ kMix3;
        for (; last - p >= 64; p += 64) {
            a = foldMultiply(load64(p) ^ kMix1, load64(p + 8) ^ a);
            b = foldMultiply(load64(p + 16) ^ kMix2, load64(p + 24) ^ b);
            c = foldMultiply(load64(p + 32) ^ kMix3, load64(p + 40) ^ c);
            d = foldMultiply(load64(p + 48) ^ kMix0, load64(p + 56) ^ d);
        }
        h = foldMultiply(a ^ kMix2, b) ^ foldMultiply(c ^ kMix3, d);
    }
    for (; p < last; p += 16) h = foldMultiply(load64(p) ^ kMix1, load64(p + 8) ^ h);
    h = foldMultiply(load64(last) ^ kMix2, load64(last + 8) ^ h);
    h = foldMultiply(h ^ kMix1, static_cast<uint64_t>(len) ^ kMix0);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

StringObject **bucketOf(StringTable *st, uint32_t h) {
    return &st->buckets[h & static_cast<uint32_t>(st->size - 1)];
}

uint8_t *filterOf(StringTable *st, uint32_t h) {
    return &st->filters[h & static_cast<uint32_t>(st->size - 1)];
}

// One block holds the chain heads and, after them, the filter bytes.
size_t tableBlockBytes(size_t n) { return n * (sizeof(StringObject *) + 1); }

}  // namespace

uint32_t stringHash(const char *s, size_t len) {
    return len <= kShortStringBytes ? shortStringHash(s, len) : longStringHash(s, len);
}

StringObject *stringIntern(lua_State *L, const char *s, size_t len) {
    SharedState *g = L->shared;
    StringTable *st = &g->strings;
    uint32_t h = stringHash(s, len);
    // The filter settles most misses without reading a chain node, which is usually cold. It
    // may still carry bits of strings the collector freed; a walk of the whole chain that finds
    // nothing knows every hash in it and makes the filter exact again.
    uint8_t *filter = filterOf(st, h);
    if (*filter & stringFilterBit(h)) {
        uint8_t present = 0;
        for (StringObject *ts = *bucketOf(st, h); ts != nullptr; ts = reinterpret_cast<StringObject *>(ts->header.next)) {
            ObjectHeader *o = &ts->header;
            if (ts->hash == h && ts->len == len && (len == 0 || memcmp(s, stringText(ts), len) == 0)) {
                // Unreachable but not yet swept: hand it out again instead of a copy.
                if (isDead(g, o)) reviveObject(o);
                return ts;
            }
            present |= stringFilterBit(ts->hash);
        }
        *filter = present;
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
    StringObject **bucket = bucketOf(st, h);
    ts->header.next = reinterpret_cast<ObjectHeader *>(*bucket);
    *bucket = ts;
    *filterOf(st, h) |= stringFilterBit(h);
    st->count++;
    if (st->count > static_cast<uint32_t>(st->size) && st->size <= kLargestGrowableSize)
        stringTableResize(L, st->size * 2);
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
    StringTable grown;
    grown.buckets = static_cast<StringObject **>(memAlloc(L, tableBlockBytes(count)));
    grown.filters = reinterpret_cast<uint8_t *>(grown.buckets + count);
    grown.size = n;
    for (size_t i = 0; i < count; i++) grown.buckets[i] = nullptr;
    memset(grown.filters, 0, count);
    StringTable *st = &g->strings;
    for (int i = 0; i < st->size; i++) {
        StringObject *o = st->buckets[i];
        while (o != nullptr) {
            StringObject *next = reinterpret_cast<StringObject *>(o->header.next);
            StringObject **bucket = bucketOf(&grown, o->hash);
            o->header.next = reinterpret_cast<ObjectHeader *>(*bucket);
            *bucket = o;
            *filterOf(&grown, o->hash) |= stringFilterBit(o->hash);
            o = next;
        }
    }
    stringTableFree(L);
    st->buckets = grown.buckets;
    st->filters = grown.filters;
    st->size = n;
}

void stringTableFree(lua_State *L) {
    StringTable *st = &L->shared->strings;
    if (st->buckets != nullptr) memFree(L, st->buckets, tableBlockBytes(static_cast<size_t>(st->size)));
    st->buckets = nullptr;
    st->filters = nullptr;
    st->size = 0;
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
