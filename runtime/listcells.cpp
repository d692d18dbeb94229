// runtime/listcells.cpp: the table library's list operations on the table's cells (declared in
// lib/listcells.h): appending at the border, shifting elements inside the array part, and
// measuring and copying the string elements of a concatenation. Nothing here allocates except
// the append's insertion and the string of a long concatenation.
#include "lib/listcells.h"

#include <algorithm>
#include <cstring>

#include "lib/short_copy.h"
#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime/table.h"

namespace {

TableObject *listTable(lua_State *L) { return asTable(L->base); }

}  // namespace

void listAppend(lua_State *L) {
    TableObject *t = listTable(L);
    // The position as lua_rawseti receives it from a 64-bit length + 1.
    const int pos = static_cast<int>(static_cast<long long>(tableLength(t)) + 1);
    Value *cell = tableSetInt(L, t, pos);
    Value *v = --L->top;
    *cell = *v;
    barrierBackward(L, t, v);
}

bool listMoveInArray(lua_State *L, long long from, long long to, long long count) {
    TableObject *t = listTable(L);
    if (count <= 0) return true;
    if (std::min(from, to) < 1 || std::max(from, to) + count - 1 > t->array_size) return false;
    Value *moved = t->array + (to - 1);
    memmove(static_cast<void *>(moved), t->array + (from - 1), sizeof(Value) * static_cast<size_t>(count));
    // The barrier each write would apply; it can only act on a black table.
    if (isBlack(&t->header))
        for (long long i = 0; i < count; i++) barrierBackward(L, t, &moved[i]);
    return true;
}

bool listStringsLength(lua_State *L, size_t sep_len, long long first, long long last, size_t *total) {
    TableObject *t = listTable(L);
    size_t sum = 0;
    for (long long i = first; i <= last; i++) {
        const Value *v = tableGetInt(t, static_cast<int>(i));
        if (!isString(v)) return false;
        sum += asString(v)->len + (i != last ? sep_len : 0);
    }
    *total = sum;
    return true;
}

bool listCopyStrings(lua_State *L, char *out, size_t total, const char *sep, size_t sep_len, long long first,
                     long long last) {
    TableObject *t = listTable(L);
    size_t pos = 0;
    for (long long i = first; i <= last; i++) {
        const Value *v = tableGetInt(t, static_cast<int>(i));
        if (!isString(v)) return false;
        const StringObject *s = asString(v);
        if (s->len > total - pos) return false;
        copyShortBytes(out + pos, stringText(s), s->len);
        pos += s->len;
        if (i != last) {
            if (sep_len > total - pos) return false;
            copyShortBytes(out + pos, sep, sep_len);
            pos += sep_len;
        }
    }
    return pos == total;
}

bool listJoinsInPlace(size_t total) { return total >= kDirectStringBytes; }

bool listPushJoinedStrings(lua_State *L, size_t total, const char *sep, size_t sep_len, long long first,
                           long long last) {
    // The collector's step before the allocation, as for any pushed string; its finalizers may
    // change the list, which the copy then notices.
    gcCheck(L);
    StringObject *s = stringNewUnfilled(L, total);
    // Nothing runs between the allocation and the copy, so no one sees the unwritten text; when
    // the copy fails the string is garbage, unreachable.
    if (!listCopyStrings(L, stringText(s), total, sep, sep_len, first, last)) return false;
    setString(L->top, s);
    L->top++;
    return true;
}
