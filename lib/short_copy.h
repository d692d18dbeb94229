// lib/short_copy.h: copying the short byte runs typical of concatenation pieces and formatted
// items without a library call: up to 16 bytes move as two overlapping words, longer runs go
// to memcpy. Shared by concatenation (runtime/operations.cpp), the string library and
// table.concat.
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
