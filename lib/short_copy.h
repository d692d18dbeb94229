// lib/short_copy.h: copying and comparing the short byte runs typical of concatenation pieces,
// formatted items, keys and patterns without a library call: up to 16 bytes move or compare as
// two overlapping words, longer runs go to memcpy and memcmp. Shared by the runtime (strings,
// concatenation), the string library and table.concat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies len bytes, sizeof(Word) <= len <= 2 * sizeof(Word), as a first and a last word.
template <typename Word>
inline void copyHeadAndTail(char *out, const char *s, size_t len) {
    Word head, tail;
    memcpy(&head, s, sizeof head);
    memcpy(&tail, s + len - sizeof tail, sizeof tail);
    memcpy(out, &head, sizeof head);
    memcpy(out + len - sizeof tail, &tail, sizeof tail);
}

// memcpy of len bytes, the short lengths by hand.
inline void copyShortBytes(char *out, const char *s, size_t len) {
    if (len > 16) {
        memcpy(out, s, len);
    } else if (len >= 8) {
        copyHeadAndTail<uint64_t>(out, s, len);
    } else if (len >= 4) {
        copyHeadAndTail<uint32_t>(out, s, len);
    } else {
        for (size_t k = 0; k < len; k++) out[k] = s[k];
    }
}

// Whether the len bytes at a and b are equal. Up to 16 bytes are compared with two loads from
// each, one from either end (they overlap when shorter), instead of a call: most keys and names
// are that short. Nothing outside the len bytes is read.
template <typename Word>
inline bool sameEnds(const char *a, const char *b, size_t len) {
    Word a0, b0, a1, b1;
    memcpy(&a0, a, sizeof a0);
    memcpy(&b0, b, sizeof b0);
    memcpy(&a1, a + len - sizeof a1, sizeof a1);
    memcpy(&b1, b + len - sizeof b1, sizeof b1);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}
inline bool sameBytes(const char *a, const char *b, size_t len) {
    if (len > 16) return memcmp(a, b, len) == 0;
    if (len >= 8) return sameEnds<uint64_t>(a, b, len);
    if (len >= 4) return sameEnds<uint32_t>(a, b, len);
    if (len == 0) return true;
    return a[0] == b[0] && a[len / 2] == b[len / 2] && a[len - 1] == b[len - 1];
}
