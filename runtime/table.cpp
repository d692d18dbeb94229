// runtime/table.cpp: tables with an array part and a hash part: raw get and set, insertion with
// the free pointer, rehashing with its array sizing rule, traversal for next and the length
// border. Metamethods live in runtime/metamethods.cpp and the interpreter loop.
#include "runtime/table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/collector.h"
#include "runtime/debug.h"
#include "runtime/memory.h"
#include "runtime/string.h"

alignas(sizeof(TableNode)) TableNode kEmptyNode = {{{0.0}, LUA_TNIL}, {0.0}, 0, LUA_TNIL};

namespace {

constexpr int kMaxArrayBits = 26;                // integer keys up to 2^26 count for the array part
constexpr int kMaxArrayKey = 1 << kMaxArrayBits;
static_assert((sizeof(TableNode) << kMaxLogNodes) <= kMaxAllocSize, "a hash part is never too big to allocate");
constexpr unsigned kMaxUnboundIndex = 2147483645u;  // the doubling search falls back to a scan here
constexpr int kMinRecordCells = 2;  // the smallest array part kept in the record's cells

inline TableNode *hashModulo(const TableObject *t, uint32_t h) {
    return &t->nodes[h % (t->node_mask | 1u)];
}

// Records a hash part of 2^log nodes.
inline void setNodeSize(TableObject *t, int log) { t->node_mask = (1u << log) - 1u; }

inline TableNode *hashNumber(const TableObject *t, lua_Number n) {
    if (n == 0) return &t->nodes[0];  // 0 and -0 are one key
    uint32_t words[2];
    static_assert(sizeof(words) == sizeof(n), "a number is two words");
    memcpy(words, &n, sizeof n);
    return hashModulo(t, words[0] + words[1]);
}

inline TableNode *hashPointer(const TableObject *t, const void *p) {
    return hashModulo(t, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

// A collectable key (or the dead key it became). Addresses change from run to run, so the
// traversal order of such keys is no promise to keep, and a multiplication mixes the address
// bits without the division of hashModulo.
inline TableNode *hashObject(const TableObject *t, const ObjectHeader *o) {
    const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)) * 0x9e3779b97f4a7c15ull;
    return &t->nodes[static_cast<uint32_t>(mixed >> 32) & t->node_mask];
}

// The node where a key lives when it does not collide.
TableNode *mainPosition(const TableObject *t, const Value *key) {
    switch (key->tag) {
        case LUA_TNUMBER: return hashNumber(t, key->payload.n);
        case LUA_TSTRING: return stringMainPosition(t, asString(key));
        case LUA_TBOOLEAN:
            return &t->nodes[static_cast<uint32_t>(key->payload.b) & t->node_mask];
        case LUA_TLIGHTUSERDATA: return hashPointer(t, key->payload.p);
        default: return hashObject(t, key->payload.obj);
    }
}

// The main position of the key a node holds: a string's from the hash kept in the node.
inline TableNode *nodeMainPosition(const TableObject *t, const TableNode *n) {
    if (nodeKeyTag(n) == LUA_TSTRING) return &t->nodes[n->key_hash & t->node_mask];
    Value key = nodeKey(n);
    return mainPosition(t, &key);
}

// Whether node n holds key with the same tag and payload bits, which implies raw equality (cells
// are written whole): a key compared by identity, or the key a traversal step returned from n.
inline bool nodeHoldsKeyBits(const TableNode *n, const Value *key) {
    return nodeKeyTag(n) == key->tag && std::bit_cast<uint64_t>(n->key) == std::bit_cast<uint64_t>(key->payload);
}

// Chain walk from the main position mp of a key that raw equality compares by identity (a
// boolean, a light userdata, an object): the key's value slot or the nil sentinel.
const Value *identityChainFind(TableNode *mp, const Value *key) {
    TableNode *n = mp;
    do {
        if (nodeHoldsKeyBits(n, key)) return &n->value;
        n = nodeNext(n);
    } while (n != nullptr);
    return nilValue();
}

// The chain walk for a number key n from its main position mp.
inline const Value *numberChainFind(TableNode *mp, lua_Number n) {
    TableNode *node = mp;
    do {
        if (nodeKeyTag(node) == LUA_TNUMBER && node->key.n == n) return &node->value;
        node = nodeNext(node);
    } while (node != nullptr);
    return nilValue();
}

TableNode *freePosition(TableObject *t) {
    while (t->free_pos > t->nodes) {
        t->free_pos--;
        if (nodeKeyTag(t->free_pos) == LUA_TNIL) return t->free_pos;
    }
    return nullptr;  // every node has been handed out once
}

// Slot of integer key k in the rehash counts: key 1 in 0, keys in (2^(i-1), 2^i] in i, that is
// the bit width of k - 1.
inline void countIntKey(int k, int *nums) { nums[std::bit_width(static_cast<unsigned>(k) - 1u)]++; }

// Non-nil slots among the array slots [from, to).
int countUsedSlots(const Value *array, int from, int to) {
    int used = 0;
    for (int i = from; i < to; i++) used += !isNil(&array[i]);
    return used;
}

// Counts the non-nil slots of the array part per slice; returns the count of integer keys in
// range, adding everything counted to *total.
int countArrayKeys(const TableObject *t, int *nums, int *total) {
    int in_range = 0;
    int limit = t->array_size < kMaxArrayKey ? t->array_size : kMaxArrayKey;
    // Slice i holds the keys (2^(i-1), 2^i], slots 2^(i-1) .. 2^i - 1; slice 0 only key 1.
    for (int i = 0, first = 0; first < limit; i++) {
        int end = (1 << i) < limit ? (1 << i) : limit;
        int used = countUsedSlots(t->array, first, end);
        nums[i] += used;
        in_range += used;
        first = end;
    }
    // Slots above 2^26 are not candidates for the array part but still need a node.
    int beyond = countUsedSlots(t->array, limit, t->array_size);
    *total += in_range + beyond;
    return in_range;
}

int countHashKeys(const TableObject *t, int *nums, int *total) {
    int in_range = 0;
    int used = 0;
    for (int i = tableNodeCount(t) - 1; i >= 0; i--) {
        const TableNode *n = &t->nodes[i];
        if (isNil(&n->value)) continue;
        used++;
        int k;
        if (nodeKeyTag(n) == LUA_TNUMBER && numberToIntKey(n->key.n, &k) && k >= 1 && k <= kMaxArrayKey) {
            countIntKey(k, nums);
            in_range++;
        }
    }
    *total += used;
    return in_range;
}

// The array size: the largest power of two n such that more than half of 1..n is in use.
// *count_ints enters as the number of integer keys counted and leaves as the array size;
// returns how many keys go to the array part.
int computeArraySize(const int *nums, int *count_ints) {
    int a = 0;
    int na = 0;
    int n = 0;
    for (int i = 0, two_to_i = 1; i <= kMaxArrayBits && two_to_i / 2 < *count_ints; i++, two_to_i *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > two_to_i / 2) {
                n = two_to_i;
                na = a;
            }
        }
        if (a == *count_ints) break;
    }
    *count_ints = n;
    return na;
}

// Whether the array part is a vector of its own: one too big for the record's cells.
inline bool arrayHasVector(const TableObject *t) { return t->array_size > tableRecordCells(t); }

inline size_t recordBytes(const TableObject *t) {
    return sizeof(TableObject) + sizeof(Value) * static_cast<size_t>(tableRecordCells(t));
}

// Grows the array part to size slots, the new ones nil: in the record's cells while it fits
// there, else in a vector of its own.
void setArrayVector(lua_State *L, TableObject *t, int size) {
    if (size <= tableRecordCells(t)) {
        t->array = tableRecordArray(t);
    } else if (!arrayHasVector(t)) {
        // A first vector: the allocator's short path for new blocks; an array in the record's
        // cells moves over.
        if (!memCountFits(static_cast<size_t>(size), sizeof(Value))) memTooBig(L);
        Value *vector = static_cast<Value *>(memAlloc(L, sizeof(Value) * static_cast<size_t>(size)));
        if (t->array_size > 0) memcpy(static_cast<void *>(vector), t->array, sizeof(Value) * static_cast<size_t>(t->array_size));
        t->array = vector;
    } else {
        t->array = memResizeVector<Value>(L, t->array, static_cast<size_t>(t->array_size), static_cast<size_t>(size));
    }
    for (int i = t->array_size; i < size; i++) setNil(&t->array[i]);
    t->array_size = size;
}

// Gives t a fresh hash part for at least size keys; the old nodes are the caller's to free.
void setNodeVector(lua_State *L, TableObject *t, int size) {
    if (size == 0) {
        t->nodes = &kEmptyNode;
        setNodeSize(t, 0);
        t->free_pos = &kEmptyNode;  // no free node: the first insertion rehashes
        return;
    }
    int log = ceilLog2(static_cast<unsigned>(size));
    if (log > kMaxLogNodes) runError(L, "table overflow");
    size_t count = static_cast<size_t>(1) << log;
    // At most 2^26 nodes: the size needs no overflow test, and the small blocks of most
    // tables take the allocator's short path.
    TableNode *nodes = static_cast<TableNode *>(memAlloc(L, sizeof(TableNode) * count));
    for (size_t i = 0; i < count; i++) {
        setNil(&nodes[i].value);
        nodes[i].key.n = 0;
        nodes[i].key_hash = 0;
        nodes[i].key_tag_link = LUA_TNIL;  // nil key, end of chain
    }
    t->nodes = nodes;
    setNodeSize(t, log);
    t->free_pos = nodes + count;
}

// Frees a block when an error unwinds past it, unless it was handed over.
struct PendingBlock {
    lua_State *L;
    void *block;  // null once handed over (or when there is nothing to free)
    size_t size;  // bytes of the block
    ~PendingBlock() {
        if (block != nullptr) memFree(L, block, size);
    }
};

// Inserts a key known to be absent, whose main position is mp and whose hash, for a string key,
// is key_hash (0 for other keys); returns its (nil) value slot.
Value *insertKeyAt(lua_State *L, TableObject *t, const Value *key, uint32_t key_hash, TableNode *mp);

void resize(lua_State *L, TableObject *t, int array_size, int hash_size) {
    int old_array_size = t->array_size;
    TableNode *old_nodes = t->nodes;
    int old_node_count = tableHasEmptyHash(t) ? 0 : tableNodeCount(t);
    // Every allocation is made before the table changes, so a failure leaves it as it was. A
    // smaller array is a fresh block rather than a shrinking reallocation, which an allocator
    // may refuse after the keys above the new size had already moved to the hash part. One
    // that fits the record's cells goes back there.
    const bool smaller_in_record = array_size <= tableRecordCells(t);
    Value *smaller = nullptr;
    if (array_size > old_array_size) setArrayVector(L, t, array_size);
    else if (array_size < old_array_size && !smaller_in_record) smaller = memNewVector<Value>(L, static_cast<size_t>(array_size));
    PendingBlock pending{L, smaller, sizeof(Value) * static_cast<size_t>(array_size)};
    setNodeVector(L, t, hash_size);
    pending.block = nullptr;
    if (array_size < old_array_size) {
        const bool had_vector = arrayHasVector(t);
        Value *old_array = t->array;
        if (smaller_in_record) smaller = tableRecordArray(t);
        t->array_size = array_size;  // the slots above now go to the hash part
        for (int i = array_size; i < old_array_size; i++)
            if (!isNil(&old_array[i])) *tableSetInt(L, t, i + 1) = old_array[i];
        if (array_size > 0 && smaller != old_array)
            memcpy(static_cast<void *>(smaller), old_array, sizeof(Value) * static_cast<size_t>(array_size));
        if (had_vector) memFreeVector(L, old_array, static_cast<size_t>(old_array_size));
        t->array = smaller;
    }
    for (int i = old_node_count - 1; i >= 0; i--) {
        TableNode *old = &old_nodes[i];
        if (isNil(&old->value)) continue;
        Value key = nodeKey(old);
        // The keys are distinct and a string never goes to the array part, so a string key is
        // inserted at its main position directly: no lookup, and its string is not read.
        if (nodeKeyTag(old) == LUA_TSTRING)
            *insertKeyAt(L, t, &key, old->key_hash, nodeMainPosition(t, old)) = old->value;
        else
            *tableSet(L, t, &key) = old->value;
    }
    if (old_node_count > 0) memFreeVector(L, old_nodes, static_cast<size_t>(old_node_count));
}

// Grows t when no free node is left; extra is the key about to be inserted.
void rehash(lua_State *L, TableObject *t, const Value *extra) {
    int nums[kMaxArrayBits + 1] = {};
    int total = 0;
    int count_ints = countArrayKeys(t, nums, &total);
    count_ints += countHashKeys(t, nums, &total);
    int k;
    if (extra->tag == LUA_TNUMBER && numberToIntKey(extra->payload.n, &k) && k >= 1 && k <= kMaxArrayKey) {
        countIntKey(k, nums);
        count_ints++;
    }
    total++;
    int in_array = computeArraySize(nums, &count_ints);
    resize(L, t, count_ints, total - in_array);
}

// Gives node n the key; returns its (nil) value slot.
inline Value *claimNode(lua_State *L, TableObject *t, TableNode *n, const Value *key, uint32_t key_hash) {
    n->key = key->payload;
    setNodeKeyTag(n, key->tag);
    n->key_hash = key_hash;
    barrierBackward(L, t, key);
    return &n->value;
}

// insertKeyAt when the main position is taken (or is the shared empty node): the key takes a
// free node, or the table grows first. Out of line, so that an insertion at a free main position
// saves no registers.
[[gnu::noinline]] Value *insertColliding(lua_State *L, TableObject *t, const Value *key, uint32_t key_hash,
                                         TableNode *mp) {
    TableNode *f = freePosition(t);
    if (f == nullptr) {
        rehash(L, t, key);
        // Start again on the grown table: an integer key may now have an array slot.
        const Value *p = tableGet(t, key);
        if (p != nilValue()) return const_cast<Value *>(p);
        return insertKeyAt(L, t, key, key_hash, mainPosition(t, key));
    }
    TableNode *other = nodeMainPosition(t, mp);
    if (other != mp) {
        // The resident is a guest from another chain: move it to the free node.
        while (nodeNext(other) != mp) other = nodeNext(other);
        setNodeNext(other, f);
        // The link holds a distance, so the moved node is linked again from its new place.
        const TableNode *mp_next = nodeNext(mp);
        *f = *mp;
        setNodeNext(f, mp_next);
        setNodeNext(mp, nullptr);
        setNil(&mp->value);
        return claimNode(L, t, mp, key, key_hash);
    }
    // The resident is at home: the new key goes to the free node, chained after it.
    setNodeNext(f, nodeNext(mp));
    setNodeNext(mp, f);
    return claimNode(L, t, f, key, key_hash);
}

Value *insertKeyAt(lua_State *L, TableObject *t, const Value *key, uint32_t key_hash, TableNode *mp) {
    if (!isNil(&mp->value) || mp == &kEmptyNode) return insertColliding(L, t, key, key_hash, mp);
    return claimNode(L, t, mp, key, key_hash);
}

// What traversalIndex gives for a key the table does not hold.
constexpr int kNotATraversalKey = -2;

// The node a traversal of the hash part returned last, kept in the word of the border hint: a
// table is rarely measured while it is walked, and each use checks its guess before relying on
// it, so sharing the word costs at most a slower first step or search after a switch.
inline uint32_t &traversalHint(TableObject *t) { return tableBorderHint(t); }

// Position of a traversal key: -1 before the first, then array slots, then nodes, or
// kNotATraversalKey.
int traversalIndex(TableObject *t, const Value *key) {
    if (isNil(key)) return -1;
    int k;
    if (key->tag == LUA_TNUMBER && numberToIntKey(key->payload.n, &k) &&
        static_cast<unsigned>(k) - 1u < static_cast<unsigned>(t->array_size))
        return k - 1;
    // The usual key: the one the last step returned, found without hashing it (a string key's
    // hash is in its record, which is usually cold) or walking its chain.
    const uint32_t hint = traversalHint(t);
    if (hint <= t->node_mask && nodeHoldsKeyBits(&t->nodes[hint], key)) return t->array_size + static_cast<int>(hint);
    if (key->tag == LUA_TSTRING) {
        // The usual traversal key, found by identity; a dead key keeps its string's identity.
        for (const TableNode *n = stringMainPosition(t, asString(key)); n != nullptr; n = nodeNext(n))
            if ((nodeKeyTag(n) == LUA_TSTRING || nodeKeyTag(n) == kTagDeadKey) && n->key.obj == key->payload.obj)
                return t->array_size + static_cast<int>(n - t->nodes);
        return kNotATraversalKey;
    }
    TableNode *n = mainPosition(t, key);
    do {
        Value nk = nodeKey(n);
        // A key whose value the collector cleared may still continue a traversal.
        if (rawEqual(&nk, key) || (nodeKeyTag(n) == kTagDeadKey && isCollectable(key) && n->key.obj == key->payload.obj))
            return t->array_size + static_cast<int>(n - t->nodes);
        n = nodeNext(n);
    } while (n != nullptr);
    return kNotATraversalKey;
}

// Whether bisecting an array of 2^log slots ends at border b < 2^log. On its way to b the
// bisection probes, at level k (a step of 2^k), the slot after b's bits above k plus 2^k - 1,
// which must be nil exactly when b has bit k clear: the probes found nil, read as bits with the
// first probe highest, give the complement of b. The probes follow from b alone, so their loads
// are independent of each other and nothing branches on what they find; the levels are unrolled
// (entered at the array's top level) so that each costs a mask, a load and an add.
bool bisectionEndsAt(const Value *array, unsigned log, unsigned b) {
    // The slot's address as the array plus b's high bits in bytes plus a constant, which the
    // load takes as its displacement.
    const char *bytes = reinterpret_cast<const char *>(array);
    const size_t b_bytes = sizeof(Value) * b;
    unsigned nils = 0;
    switch (log) {
#define PROBE_LEVEL(k)                                                                           \
    case (k) + 1:                                                                                \
        nils = 2 * nils + isNil(reinterpret_cast<const Value *>(                                \
                              bytes + (b_bytes & (~size_t{0} << ((k) + 1)) * sizeof(Value)) +   \
                              ((size_t{1} << (k)) - 1u) * sizeof(Value)));                       \
        [[fallthrough]];
        PROBE_LEVEL(29) PROBE_LEVEL(28) PROBE_LEVEL(27) PROBE_LEVEL(26) PROBE_LEVEL(25) PROBE_LEVEL(24)
        PROBE_LEVEL(23) PROBE_LEVEL(22) PROBE_LEVEL(21) PROBE_LEVEL(20) PROBE_LEVEL(19) PROBE_LEVEL(18)
        PROBE_LEVEL(17) PROBE_LEVEL(16) PROBE_LEVEL(15) PROBE_LEVEL(14) PROBE_LEVEL(13) PROBE_LEVEL(12)
        PROBE_LEVEL(11) PROBE_LEVEL(10) PROBE_LEVEL(9) PROBE_LEVEL(8) PROBE_LEVEL(7) PROBE_LEVEL(6)
        PROBE_LEVEL(5) PROBE_LEVEL(4) PROBE_LEVEL(3) PROBE_LEVEL(2) PROBE_LEVEL(1) PROBE_LEVEL(0)
#undef PROBE_LEVEL
        default: break;
    }
    return nils == (~b & ((1u << log) - 1u));
}

// The border to try first, from the one found last (hint < j, slot j nil): a list that grew or
// shrank at its end since then has its border one further or one back.
unsigned borderCandidate(const Value *array, unsigned hint) {
    if (!isNil(&array[hint])) return hint + 1;
    if (hint > 0 && isNil(&array[hint - 1])) return hint - 1;
    return hint;
}

// A border of an array of j slots whose last slot is nil: binary search between an occupied (or
// the virtual slot 0) and a nil slot. Compiled with branches, not conditional moves: on the
// usual growing list the outcomes repeat from one call to the next, so predicted branches let
// the probes' loads overlap, where conditional moves make each load wait for the one before.
// The probes are those of bisecting i and j, m = (i + j) / 2, kept as i and the width j - i
// (m is i + width / 2), so each probe computes one slot; for a power-of-two j (the sizes that
// rehashing gives) the width halves at every probe and the loop needs only the step.
[[gnu::optimize("no-if-conversion", "no-if-conversion2")]] int arrayBorder(const Value *array, unsigned j) {
    unsigned i = 0;
    if ((j & (j - 1)) == 0) {
        for (unsigned half = j / 2; half > 0; half /= 2)
            if (!isNil(&array[i + half - 1])) i += half;
        return static_cast<int>(i);
    }
    unsigned width = j;
    while (width > 1) {
        const unsigned half = width / 2;
        if (isNil(&array[i + half - 1])) {
            width = half;
        } else {
            i += half;
            width -= half;
        }
    }
    return static_cast<int>(i);
}

// The same border, found first from the hint (the border found last) when j is a power of two:
// the candidate next to it is the border when the bisection is shown to end there. A hint of j
// or more (the array was full, or its list went on in the hash part) is taken as j - 1, the
// border after the last slot was emptied.
inline int arrayBorderFromHint(const Value *array, unsigned j, unsigned hint) {
    if ((j & (j - 1)) == 0) {
        const unsigned b = borderCandidate(array, hint < j ? hint : j - 1);
        if (bisectionEndsAt(array, static_cast<unsigned>(std::countr_zero(j)), b)) return static_cast<int>(b);
    }
    return arrayBorder(array, j);
}

// A border beyond a full array part, searched in the hash part.
[[gnu::noinline]] int unboundSearch(TableObject *t, unsigned j) {
    unsigned i = j;
    j++;
    while (!isNil(tableGetInt(t, static_cast<int>(j)))) {
        i = j;
        j *= 2;
        if (j > kMaxUnboundIndex) {
            // Pathological table: find the first nil by a linear scan.
            int m = 1;
            while (!isNil(tableGetInt(t, m))) m++;
            return m - 1;
        }
    }
    while (j - i > 1) {
        unsigned m = (i + j) / 2;
        if (isNil(tableGetInt(t, static_cast<int>(m)))) j = m;
        else i = m;
    }
    return static_cast<int>(i);
}

}  // namespace

Value *tableSetNumberInHash(lua_State *L, TableObject *t, const Value *key) {
    TableNode *mp = hashNumber(t, key->payload.n);
    const Value *p = numberChainFind(mp, key->payload.n);
    if (p != nilValue()) return const_cast<Value *>(p);
    return insertKeyAt(L, t, key, 0, mp);
}

TableObject *tableNew(lua_State *L, int narray, int nhash, int record_cells) {
    // A small array part shares the record's block: one allocation, and one block to free and
    // for the collector to read. Not a single slot: a one-item list is typically the seed of a
    // list that grows (a work stack), whose cell would stay unused (a higher peak in bench/loops).
    const int cells = std::max(narray, record_cells);
    const int own_cells = cells >= kMinRecordCells && cells <= kMaxRecordCells ? cells : 0;
    TableObject *t = static_cast<TableObject *>(memAlloc(L, sizeof(TableObject) + sizeof(Value) * static_cast<size_t>(own_cells)));
    linkObject(L, &t->header, LUA_TTABLE);
    t->header.type_byte = static_cast<uint8_t>(kAbsentEventBits | own_cells << kRecordCellsShift);
    setNodeSize(t, 0);
    tableBorderHint(t) = 0;
    t->metatable = nullptr;
    t->array = tableRecordArray(t);
    t->nodes = &kEmptyNode;
    t->free_pos = &kEmptyNode;
    t->gray_next = nullptr;
    t->array_size = 0;
    // A consistent empty table is linked before the parts are allocated, so a failure here
    // leaves nothing the collector cannot free.
    if (narray > 0) setArrayVector(L, t, narray);
    if (nhash > 0) setNodeVector(L, t, nhash);
    return t;
}

void tableFree(lua_State *L, TableObject *t) {
    if (!tableHasEmptyHash(t)) memFreeVector(L, t->nodes, static_cast<size_t>(tableNodeCount(t)));
    if (arrayHasVector(t)) memFreeVector(L, t->array, static_cast<size_t>(t->array_size));
    memFree(L, t, recordBytes(t));
}

size_t tableAllocBytes(const TableObject *t) {
    size_t bytes = recordBytes(t);
    if (arrayHasVector(t)) bytes += sizeof(Value) * static_cast<size_t>(t->array_size);
    if (!tableHasEmptyHash(t)) bytes += sizeof(TableNode) * static_cast<size_t>(tableNodeCount(t));
    return bytes;
}

const Value *tableGetIntHash(TableObject *t, int key) {
    // A list's end or an empty table, which has no hash part: no division for the hash.
    if (tableHasEmptyHash(t)) return nilValue();
    lua_Number nk = static_cast<lua_Number>(key);
    return numberChainFind(hashNumber(t, nk), nk);
}

const Value *tableGet(TableObject *t, const Value *key) {
    switch (key->tag) {
        case LUA_TNIL: return nilValue();
        case LUA_TSTRING: return tableGetStr(t, asString(key));
        case LUA_TNUMBER: {
            int k;
            if (numberToIntKey(key->payload.n, &k)) return tableGetInt(t, k);
            return numberChainFind(hashNumber(t, key->payload.n), key->payload.n);
        }
        default: return identityChainFind(mainPosition(t, key), key);
    }
}

Value *tableSet(lua_State *L, TableObject *t, const Value *key) {
    tableClearAbsentEvents(t);
    switch (key->tag) {
        case LUA_TNIL: runError(L, "table index is nil");
        case LUA_TSTRING: return tableSetStr(L, t, asString(key));
        case LUA_TNUMBER: {
            int k;
            if (numberToIntKey(key->payload.n, &k) && static_cast<unsigned>(k) - 1u < static_cast<unsigned>(t->array_size))
                return &t->array[k - 1];
            if (key->payload.n != key->payload.n) runError(L, "table index is NaN");
            return tableSetNumberInHash(L, t, key);
        }
        default: break;
    }
    // Found or inserted from one main position.
    TableNode *mp = mainPosition(t, key);
    const Value *p = identityChainFind(mp, key);
    if (p != nilValue()) return const_cast<Value *>(p);
    return insertKeyAt(L, t, key, 0, mp);
}

Value *tableSetIntHash(lua_State *L, TableObject *t, int key) {
    Value k;
    setNumber(&k, static_cast<lua_Number>(key));
    return tableSetNumberInHash(L, t, &k);
}

Value *tableSetStr(lua_State *L, TableObject *t, StringObject *key) {
    const Value *p = tableGetStr(t, key);
    if (p != nilValue()) return const_cast<Value *>(p);
    return tableInsertStr(L, t, key);
}

const Value *tableGetLooseStr(TableObject *t, StringObject *key) {
    const uint32_t h = stringKnownHash(key);
    for (TableNode *n = &t->nodes[h & t->node_mask]; n != nullptr; n = nodeNext(n))
        if (nodeKeyTag(n) == LUA_TSTRING && n->key_hash == h && sameStringBytes(reinterpret_cast<const StringObject *>(n->key.obj), key))
            return &n->value;
    return nilValue();
}

Value *tableInsertStr(lua_State *L, TableObject *t, StringObject *key) {
    key = stringInterned(L, key);
    Value k;
    setString(&k, key);
    return insertKeyAt(L, t, &k, stringHashOf(key), stringMainPosition(t, key));
}

bool tableNext(lua_State *L, TableObject *t, Value *key_slot) {
    const int found = tableNextIfKey(L, t, key_slot);
    if (found < 0) runError(L, "invalid key to 'next'");
    return found != 0;
}

int tableNextIfKey(lua_State *L, TableObject *t, Value *key_slot) {
    // Every key a table holds, and every string a removed key keeps, is interned: a loose key
    // stands for its interned twin, and the table cannot hold it when there is none.
    if (isString(key_slot) && isLooseString(asString(key_slot))) {
        StringObject *interned = stringFindInterned(L, asString(key_slot));
        if (interned == nullptr) return -1;
        setString(key_slot, interned);
    }
    const int at = traversalIndex(t, key_slot);
    if (at == kNotATraversalKey) return -1;
    int i = at + 1;
    for (; i < t->array_size; i++) {
        if (!isNil(&t->array[i])) {
            setNumber(key_slot, static_cast<lua_Number>(i + 1));
            key_slot[1] = t->array[i];
            return 1;
        }
    }
    int node_count = tableNodeCount(t);
    for (i -= t->array_size; i < node_count; i++) {
        TableNode *n = &t->nodes[i];
        if (!isNil(&n->value)) {
            key_slot[0] = nodeKey(n);
            key_slot[1] = n->value;
            traversalHint(t) = static_cast<uint32_t>(i);
            return 1;
        }
    }
    return 0;
}

int tableLength(TableObject *t) {
    unsigned j = static_cast<unsigned>(t->array_size);
    int border;
    if (j > 0 && isNil(&t->array[j - 1])) border = arrayBorderFromHint(t->array, j, tableBorderHint(t));
    else if (tableHasEmptyHash(t)) border = static_cast<int>(j);
    else border = unboundSearch(t, j);
    // Kept for every search: a full array part's border is where the list continues after
    // the next rehash doubles the array.
    tableBorderHint(t) = static_cast<unsigned>(border);
    return border;
}

void tableResizeArray(lua_State *L, TableObject *t, int narray) {
    if (tableHasEmptyHash(t) && narray >= t->array_size) {
        // Growing the array of a table without a hash part (a constructor's list, typically)
        // moves no key: only the array is reallocated, as the general resize would do.
        if (narray > t->array_size) setArrayVector(L, t, narray);
        return;
    }
    int hash_size = tableHasEmptyHash(t) ? 0 : tableNodeCount(t);
    resize(L, t, narray, hash_size);
}
