// lib/decimal.h: writing unsigned integers as decimal digits, two digits per division,
// for the number-to-text conversions (runtime/convert.cpp) and the string formatter
// (lib/string.cpp). Pure byte work: no engine state is involved.
#pragma once

#include <cstdint>
#include <cstring>

// "00" "01" .. "99": the two digits of every value below 100.
struct DecimalPairs {
    char text[200];
    constexpr DecimalPairs() : text() {
        for (int i = 0; i < 100; i++) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
inline constexpr DecimalPairs kDecimalPairs;

// Writes the decimal digits of v so that they end just before end; returns the first digit.
// Instantiated for 32-bit values, whose divisions are cheaper, and for 64-bit ones.
template <typename Unsigned>
inline char *writeDecimalBackward(char *end, Unsigned v) {
    char *p = end;
    while (v >= 100) {
        const unsigned pair = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        memcpy(p, kDecimalPairs.text + 2 * pair, 2);
    }
    if (v >= 10) {
        p -= 2;
        memcpy(p, kDecimalPairs.text + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}
