// runtime/string.cpp: interned strings (the hash, lookup and creation, growth of the string
// table whose buckets carry filters) and the creation of full userdata. Shrinking the table
// after a sweep and freeing dead strings are the collector's (runtime/collector.cpp).
#include "runtime/string.h"

#include <cstring>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "engine/call.h"
#include "lib/short_copy.h"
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

uint64_t *bucketOf(StringTable *st, uint32_t h) {
    return &st->buckets[h & static_cast<uint32_t>(st->size - 1)];
}

// The chain link to s, which may be null (the header begins the record).
inline ObjectHeader *linkTo(StringObject *s) { return reinterpret_cast<ObjectHeader *>(s); }
inline StringObject *nextInChain(const StringObject *s) { return reinterpret_cast<StringObject *>(s->header.next); }

// Puts s, which fits in a bucket word, first in the chain of the bucket.
inline void pushOnBucket(uint64_t *bucket, StringObject *s) {
    s->header.next = linkTo(bucketHead(*bucket));
    *bucket = bucketWithHead(*bucket, s) | stringFilterBit(stringHashOf(s));
}

// Walks the chain of a bucket whose filter has the bit of h. The filter may still carry bits of
// strings the collector freed; a walk of the whole chain that finds nothing knows every hash in
// it and makes the filter exact again.
StringObject *findInChain(uint64_t *bucket, uint32_t h, const char *s, size_t len) {
    uint64_t present = 0;
    for (StringObject *ts = bucketHead(*bucket); ts != nullptr; ts = nextInChain(ts)) {
        if (stringHashOf(ts) == h && ts->len == len && sameBytes(s, stringText(ts), len)) return ts;
        present |= stringFilterBit(stringHashOf(ts));
    }
    *bucket = present | (*bucket & kBucketHeadMask);
    return nullptr;
}

// Leak checkers do not read a tagged bucket word as a pointer, so a program that exits without
// closing its state would have its strings listed as lost. They are reachable through the table;
// the close frees every one of them (and asserts that the byte count returns to the main block).
inline void excuseFromLeakCheck(const StringObject *s) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(s);
#else
    (void)s;
#endif
}

// How far ahead the rehash asks for the first and the second string of a bucket: they come from
// memory that is usually cold, and the walk itself does next to nothing per string.
constexpr int kRehashPrefetchAhead = 32;
constexpr int kRehashChainPrefetchAhead = 8;

size_t tableBlockBytes(size_t n) { return n * sizeof(uint64_t); }

}  // namespace

uint32_t stringHash(const char *s, size_t len) {
    return len <= kShortStringBytes ? shortStringHash(s, len) : longStringHash(s, len);
}

namespace {

// The interned string with these bytes and hash in its bucket, or null. One that is unreachable
// but not yet swept is handed out again instead of a copy.
StringObject *findInterned(SharedState *g, uint64_t *bucket, uint32_t h, const char *s, size_t len) {
    // The bucket's filter settles most misses without reading a chain node, which is usually cold.
    if (!(*bucket & stringFilterBit(h))) return nullptr;
    StringObject *found = findInChain(bucket, h, s, len);
    if (found != nullptr && isDead(g, &found->header)) reviveObject(&found->header);
    return found;
}

// A new string record of len bytes with this hash, current white, linked nowhere yet; its text
// is the caller's to write (the trailing NUL is in place).
StringObject *newUnfilledRecord(lua_State *L, size_t len, uint32_t h) {
    if (len + 1 > kMaxStringBytes) memTooBig(L);
    StringObject *ts = static_cast<StringObject *>(memAlloc(L, stringAllocSize(len)));
    ts->header.tag = LUA_TSTRING;
    ts->header.marked = currentWhite(L->shared);
    setReservedWord(ts, 0);
    ts->header.type_word = h;
    ts->len = static_cast<uint32_t>(len);
    stringText(ts)[len] = '\0';
    return ts;
}

// A new string record with these bytes and hash, current white, linked nowhere yet.
StringObject *newStringRecord(lua_State *L, const char *s, size_t len, uint32_t h) {
    StringObject *ts = newUnfilledRecord(L, len, h);
    copyShortBytes(stringText(ts), s, len);  // s may be null for the empty string
    return ts;
}

// Puts ts, which fits in a bucket word, into the table, which grows when it holds more strings
// than buckets.
void linkInterned(lua_State *L, uint64_t *bucket, StringObject *ts) {
    StringTable *st = &L->shared->strings;
    excuseFromLeakCheck(ts);
    pushOnBucket(bucket, ts);
    st->count++;
    if (st->count > static_cast<uint32_t>(st->size) && st->size <= kLargestGrowableSize)
        stringTableResize(L, st->size * 2);
}

// Whether the loose string ts can join the table itself: it is the newest object (unlinked from
// all_objects in one step) and the sweep is not positioned on its link.
bool canAdopt(const SharedState *g, const StringObject *ts) {
    return g->all_objects == &ts->header && g->sweep_pos != &ts->header.next && fitsInBucket(ts);
}

// A new interned string for bytes the table does not hold; bucket is the one of hash h. It is
// allocated before it is linked, so a failed allocation leaves the table as it was.
StringObject *internNew(lua_State *L, uint64_t *bucket, const char *s, size_t len, uint32_t h) {
    StringObject *ts = newStringRecord(L, s, len, h);
    if (!fitsInBucket(ts)) [[unlikely]] {
        memFree(L, ts, stringAllocSize(len));
        throwError(L, LUA_ERRMEM);
    }
    linkInterned(L, bucket, ts);
    return ts;
}

}  // namespace

StringObject *stringIntern(lua_State *L, const char *s, size_t len) {
    SharedState *g = L->shared;
    uint32_t h = stringHash(s, len);
    uint64_t *bucket = bucketOf(&g->strings, h);
    if (StringObject *found = findInterned(g, bucket, h, s, len)) return found;
    return internNew(L, bucket, s, len, h);
}

namespace {

// Strings made while a program runs are interned while most of them exist already (a parser
// meeting the same names, keys rebuilt for lookups): a hit costs no allocation and no garbage.
// They are made loose while most are new: each would cost a lookup that misses in a table which
// may be far larger than the caches. The choice is made again after every run of kMakingRun
// strings, from the share of lookups that found the string: every string is looked up while
// interning, one in kLooseSampling while loose (one found is handed out instead of a copy).
constexpr uint32_t kMakingRun = 1024;
constexpr uint32_t kLooseSampling = 16;
// Interning goes on while at least a quarter of the lookups find the string and starts again
// when more than half do: between the two the kind stays, so it does not flip at every run.
inline bool keepsInterning(uint32_t found, uint32_t looked) { return found * 4 >= looked; }
inline bool startsInterning(uint32_t found, uint32_t looked) { return found * 2 > looked; }

#if defined(PLAYPEN_GC_STRESS) || defined(PLAYPEN_GC_STRESS_STEP)
// The collector-stress builds make every other string loose, so that every test meets both kinds.
constexpr bool kMixKinds = true;
#else
constexpr bool kMixKinds = false;
#endif

void countMade(StringMaking *m) {
    if (++m->made < kMakingRun) return;
    m->loose = m->loose ? !startsInterning(m->found, m->looked) : !keepsInterning(m->found, m->looked);
    m->made = m->looked = m->found = 0;
}

// Links the new record ts as a loose string. Its hash waits until something asks for it
// (stringKnownHash): most loose strings are never looked up anywhere.
StringObject *linkLoose(lua_State *L, StringObject *ts) {
    ts->header.type_byte = kHashPending;
    ts->header.marked |= 1u << kLooseBit;
    SharedState *g = L->shared;
    ts->header.next = g->all_objects;
    g->all_objects = &ts->header;
    return ts;
}

StringObject *newLooseString(lua_State *L, const char *s, size_t len) {
    return linkLoose(L, newStringRecord(L, s, len, 0));
}

}  // namespace

StringObject *stringMake(lua_State *L, const char *s, size_t len) {
    SharedState *g = L->shared;
    StringMaking *m = &g->string_making;
    countMade(m);
    if (kMixKinds && (m->made & 1) != 0) return newLooseString(L, s, len);
    if (m->loose && m->made % kLooseSampling != 0) return newLooseString(L, s, len);
    m->looked++;
    const uint32_t h = stringHash(s, len);
    uint64_t *bucket = bucketOf(&g->strings, h);
    if (StringObject *found = findInterned(g, bucket, h, s, len)) {
        m->found++;
        return found;
    }
    if (m->loose) return newLooseString(L, s, len);
    return internNew(L, bucket, s, len, h);
}

StringObject *stringNewUnfilled(lua_State *L, size_t len) { return linkLoose(L, newUnfilledRecord(L, len, 0)); }

StringObject *stringFindInterned(lua_State *L, StringObject *s) {
    if (!isLooseString(s)) return s;
    const uint32_t h = stringKnownHash(s);
    return findInterned(L->shared, bucketOf(&L->shared->strings, h), h, stringText(s), s->len);
}

StringObject *stringInternLoose(lua_State *L, StringObject *s) {
    if (StringObject *found = stringFindInterned(L, s)) return found;
    SharedState *g = L->shared;
    const uint32_t h = stringHashOf(s);  // known since the lookup
    uint64_t *bucket = bucketOf(&g->strings, h);
    if (!canAdopt(g, s)) return internNew(L, bucket, stringText(s), s->len, h);
    // The usual case of a key made just before it is stored (t["k" .. i] = v): the string moves
    // from all_objects into the table, keeping its colour, instead of being copied.
    g->all_objects = s->header.next;
    s->header.marked &= static_cast<uint8_t>(~(1u << kLooseBit));
    linkInterned(L, bucket, s);
    return s;
}

StringObject *stringInternC(lua_State *L, const char *s) {
    return stringIntern(L, s, strlen(s));
}

namespace {

// Rehashes every string into the new buckets. The new index of a string equals its old one
// modulo the smaller size, so the writes into the new buckets run in order; only the strings
// themselves are scattered.
void rehashInto(StringTable *st, StringTable *to) {
    const ObjectHeader none{};
    for (int i = 0; i < st->size; i++) {
        if (i + kRehashPrefetchAhead < st->size) prefetchBucketHead(st->buckets[i + kRehashPrefetchAhead], &none);
        if (i + kRehashChainPrefetchAhead < st->size) prefetchBucketSecond(st->buckets[i + kRehashChainPrefetchAhead], &none);
        StringObject *o = bucketHead(st->buckets[i]);
        while (o != nullptr) {
            StringObject *next = nextInChain(o);
            pushOnBucket(bucketOf(to, stringHashOf(o)), o);
            o = next;
        }
    }
}

// Halving: new bucket i receives the chains of old buckets i and i + half, so the second is
// hung after the last string of the first and the filters are joined. Only the first chain is
// walked, and only when both are non-empty: the table is halved when it is less than a quarter
// full, so most strings are not touched at all.
void mergeHalvesInto(StringTable *st, StringTable *to) {
    for (int i = 0; i < to->size; i++) {
        uint64_t low = st->buckets[i];
        uint64_t high = st->buckets[i + to->size];
        StringObject *last = bucketHead(low);
        if (last == nullptr || high == 0) {
            to->buckets[i] = low | high;
            continue;
        }
        while (last->header.next != nullptr) last = nextInChain(last);
        last->header.next = linkTo(bucketHead(high));
        to->buckets[i] = low | (high & ~kBucketHeadMask);
    }
}

}  // namespace

void stringTableResize(lua_State *L, int n) {
    SharedState *g = L->shared;
    // The string sweep walks the buckets by index; rehashing under it would skip or revisit.
    if (g->gc_phase == kPhaseSweepString) return;
    size_t count = static_cast<size_t>(n);
    if (count + 1 > kMaxStringBuckets) memTooBig(L);
    StringTable resized;
    // Small pages: huge pages for a big vector made lookups no faster measurably (bench/intern),
    // while faulting in fresh huge pages took tens of milliseconds on a virtual machine.
    resized.buckets = static_cast<uint64_t *>(memAllocZeroed(L, tableBlockBytes(count)));
    resized.size = n;
    StringTable *st = &g->strings;
    if (n * 2 == st->size)
        mergeHalvesInto(st, &resized);  // writes every bucket; the zeroing of small ones is cheap
    else
        rehashInto(st, &resized);
    stringTableFree(L);
    st->buckets = resized.buckets;
    st->size = n;
}

void stringTableFree(lua_State *L) {
    StringTable *st = &L->shared->strings;
    if (st->buckets != nullptr) memFree(L, st->buckets, tableBlockBytes(static_cast<size_t>(st->size)));
    st->buckets = nullptr;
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
