// tests/api/string_equal_hash_test.cpp: texts of equal length and equal hash but different
// bytes, so that interning one compares its bytes with the other, over the lengths of the short
// hash with the difference at the start, in the middle or at the end.
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/string.h"
#include "runtime_fixture.h"

namespace {

using StringEqualHashTest = RuntimeTest;

constexpr int kMaxTries = 2000000;

// Two different texts of len bytes with the same hash that differ only in the bytes [from, to),
// found among texts with random bytes there (a birthday search: a few hundred thousand give a
// collision of 32-bit hashes). Empty texts when the search found none.
std::pair<std::string, std::string> equalHashPair(size_t len, size_t from, size_t to, std::mt19937 &random) {
    std::unordered_map<uint32_t, std::string> seen;
    for (int tries = 0; tries < kMaxTries; tries++) {
        std::string t(len, 'x');
        for (size_t i = from; i < to; i++) t[i] = static_cast<char>(random());  // zero bytes included
        auto [it, added] = seen.emplace(stringHash(t.data(), t.size()), t);
        if (!added && it->second != t) return {it->second, t};
    }
    return {};
}

StringObject *intern(lua_State *L, const std::string &t) { return stringIntern(L, t.data(), t.size()); }

struct Differing {
    size_t len, from, to;  // the texts differ only in bytes [from, to)
};

// Lengths from 3 to 31, with the differing bytes at the start, in the middle and at the end, so
// that a comparison that skips any part of the texts (or compares words of them) is caught.
constexpr Differing kCases[] = {
    {3, 0, 3},  {3, 1, 3},  {5, 0, 4},  {5, 1, 5},   {8, 0, 4},   {8, 4, 8},   {12, 0, 4},  {12, 4, 8},
    {12, 8, 12}, {16, 6, 10}, {16, 12, 16}, {17, 0, 4}, {17, 13, 17}, {31, 14, 18}, {31, 27, 31},
};

TEST_F(StringEqualHashTest, TextsWithOneHashStayApart) {
    std::mt19937 random(20261221);
    ASSERT_TRUE(lua_checkstack(L, 2 * static_cast<int>(std::size(kCases))));
    for (const Differing &c : kCases) {
        const auto [a, b] = equalHashPair(c.len, c.from, c.to, random);
        ASSERT_FALSE(a.empty()) << "no pair found for length " << c.len << " from " << c.from;
        StringObject *sa = intern(L, a);
        anchor(&sa->header);
        StringObject *sb = intern(L, b);
        anchor(&sb->header);
        EXPECT_NE(sa, sb) << "length " << c.len << " from " << c.from;
        EXPECT_EQ(std::string(stringText(sb), sb->len), b) << "length " << c.len << " from " << c.from;
        // Each text finds its own string, whichever of the two its bucket's chain holds first.
        EXPECT_EQ(intern(L, a), sa) << "length " << c.len << " from " << c.from;
        EXPECT_EQ(intern(L, b), sb) << "length " << c.len << " from " << c.from;
    }
}

}  // namespace
