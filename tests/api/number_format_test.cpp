// tests/api/number_format_test.cpp: number to text must be byte for byte the C library's "%.14g"
// for every number, whichever internal path formats it (integral numbers take a short one).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/object.h"

namespace {

std::string viaFormatNumber(double n) {
    char buf[kNumberBufferSize];
    int len = formatNumber(buf, n);
    EXPECT_EQ(buf[len], '\0') << n;
    return std::string(buf, static_cast<size_t>(len));
}

std::string viaLibrary(double n) {
    char buf[kNumberBufferSize];
    int len = std::snprintf(buf, sizeof buf, "%.14g", n);
    return std::string(buf, static_cast<size_t>(len));
}

void expectSameAsLibrary(double n) {
    ASSERT_EQ(viaFormatNumber(n), viaLibrary(n)) << "bits of n: " << std::hexfloat << n;
}

TEST(NumberFormat, EdgeCasesMatchTheLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {
        0.0, -0.0, 1, -1, 9, 10, -10, 99, 100, 123456789, -123456789, 2147483647.0, -2147483648.0,
        4294967296.0, 99999999999999.0, -99999999999999.0, 1e14, -1e14, 100000000000001.0,
        999999999999999.0, 1e15, 9007199254740992.0 /* 2^53 */, -9007199254740992.0, 9007199254740993.0,
        1e300, -1e300, 1e308, 5e-324, 0.5, -0.5, 1.5, 0.1, 1e-5, 123.456, 99999999999999.5,
        3.14159265358979, 1e13 + 0.5, inf, -inf, std::nan(""), -std::nan(""),
        static_cast<double>(INT64_MAX), static_cast<double>(INT64_MIN),
    };
    for (double n : cases) expectSameAsLibrary(n);
    EXPECT_EQ(viaFormatNumber(-0.0), "-0");
    EXPECT_EQ(viaFormatNumber(1e14), "1e+14");
}

TEST(NumberFormat, WideSweepMatchesTheLibrary) {
    // Every small integer, then integers and near-integers across all magnitudes around the
    // 14-digit boundary, with both signs.
    for (int i = -100000; i <= 100000; i++) expectSameAsLibrary(i);
    uint64_t x = 88172645463325252ull;  // xorshift: a fixed, reproducible spread of values
    for (int i = 0; i < 200000; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        int digits = static_cast<int>(x % 18);
        double scale = std::pow(10.0, digits);
        double n = std::floor(static_cast<double>(x >> 11) / 9007199254740992.0 * scale);
        if (x & 1) n = -n;
        expectSameAsLibrary(n);
        expectSameAsLibrary(n + 0.25);
        expectSameAsLibrary(std::nextafter(n, 1e300));
        double bits_value;
        std::memcpy(&bits_value, &x, sizeof bits_value);  // arbitrary doubles, NaNs included
        expectSameAsLibrary(bits_value);
    }
}

}  // namespace
