// runtime/table.h: raw table access (no metamethods), insertion, rehashing, traversal and the
// length border. Implemented in runtime/table.cpp; metamethods are the interpreter's business.
// The setters return a slot and do not store: the caller writes the value and applies the
// collector's backward barrier (runtime/collector.h).
#pragma once

#include <climits>

#include "engine/state.h"

constexpr int kMaxLogNodes = 26;  // the hash part has at most 2^26 slots

// True with *k set when n is a number that a 32-bit int holds exactly. SSE2's truncating
// conversion gives INT_MIN for NaN and for numbers out of range (a defined result, unlike the
// language's conversion), and INT_MIN converts back to a different number unless n was INT_MIN:
// one conversion each way, no range test. Without SSE2 a range test gives the same. *k is set in
// every case.
inline bool numberToIntKey(lua_Number n, int *k) {
#if defined(__SSE2__)
    *k = _mm_cvttsd_si32(_mm_set_sd(n));
#else
    *k = n >= -2147483648.0 && n < 2147483648.0 ? static_cast<int>(n) : INT_MIN;  // also NaN
#endif
    return static_cast<lua_Number>(*k) == n;
}

// The one shared, never written node of every table without a hash part.
extern TableNode kEmptyNode;
inline bool tableHasEmptyHash(const TableObject *t) { return t->nodes == &kEmptyNode; }

// A table with narray array slots and room for nhash other keys. An array part of 2 to
// kMaxRecordCells slots lives in cells of the record's own block; record_cells asks for that
// many cells even when the array starts smaller (a list whose length is known once it is filled).
TableObject *tableNew(lua_State *L, int narray, int nhash, int record_cells = 0);
void tableFree(lua_State *L, TableObject *t);
size_t tableAllocBytes(const TableObject *t);  // record, array and nodes (for the collector)

// Lookups return the value slot or the nil sentinel.
const Value *tableGet(TableObject *t, const Value *key);
const Value *tableGetIntHash(TableObject *t, int key);
inline const Value *tableGetInt(TableObject *t, int key) {
    // key - 1 < array_size as unsigned: 1 <= key <= array_size
    if (static_cast<unsigned>(key) - 1u < static_cast<unsigned>(t->array_size)) return &t->array[key - 1];
    return tableGetIntHash(t, key);
}
// The node where a string key lives when it does not collide.
inline TableNode *stringMainPosition(const TableObject *t, const StringObject *key) {
    return &t->nodes[stringHashOf(key) & t->node_mask];
}
// The lookup of a loose string key, which no node holds itself: by hash and bytes.
const Value *tableGetLooseStr(TableObject *t, StringObject *key);
inline const Value *tableGetStr(TableObject *t, StringObject *key) {
    TableNode *n = stringMainPosition(t, key);
    do {
        if (n->key.obj == &key->header && nodeKeyTag(n) == LUA_TSTRING) return &n->value;
        n = nodeNext(n);
    } while (n);
    // No node holds the key itself: a loose key may still be there by its bytes.
    if (isLooseString(key)) return tableGetLooseStr(t, key);
    return nilValue();
}

// Generic raw set: clears the absence cache; raises "table index is nil" / "table index is NaN".
Value *tableSet(lua_State *L, TableObject *t, const Value *key);
// Integer and string setters: keep the absence cache, never raise the key messages.
Value *tableSetIntHash(lua_State *L, TableObject *t, int key);  // for a key outside the array part
// The slot of a number key (not NaN) outside the array part, found or inserted from one main
// position; the key is stored as given (-0 stays -0).
Value *tableSetNumberInHash(lua_State *L, TableObject *t, const Value *key);
inline Value *tableSetInt(lua_State *L, TableObject *t, int key) {
    if (static_cast<unsigned>(key) - 1u < static_cast<unsigned>(t->array_size)) return &t->array[key - 1];
    return tableSetIntHash(L, t, key);
}
Value *tableSetStr(lua_State *L, TableObject *t, StringObject *key);
// The slot of a string key that tableGetStr has just found absent (no node holds it). A loose
// key is interned first: the node holds the interned string.
Value *tableInsertStr(lua_State *L, TableObject *t, StringObject *key);

// Traversal: key_slot holds the current key and is followed by a slot for the value. Returns
// true with the next pair written there, false at the end; raises "invalid key to 'next'".
bool tableNext(lua_State *L, TableObject *t, Value *key_slot);
// tableNext without the error: 1 with the pair written, 0 at the end, -1 when the table does not
// hold the key (nothing written but, for a loose string key, its interned twin in its place).
int tableNextIfKey(lua_State *L, TableObject *t, Value *key_slot);
int tableLength(TableObject *t);  // a border
void tableResizeArray(lua_State *L, TableObject *t, int narray);
