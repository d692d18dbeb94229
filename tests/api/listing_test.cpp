// tests/api/listing_test.cpp: the listing's optional column of instruction meanings, taken from
// the rows of the opcode list: present on every instruction when asked for, absent on the data
// words after CLOSURE, and absent from the default listing.
#include <gtest/gtest.h>

#include <string>

#include "compiler/listing.h"
#include "compiler/opcodes.h"
#include "engine_fixture.h"

namespace {

using engine_test::EngineTest;

class ListingTest : public EngineTest {
protected:
    std::string list(const std::string &source, bool meanings) {
        EXPECT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "=test"), 0);
        ListingOptions options;
        options.header = false;
        options.nested = false;
        options.meanings = meanings;
        std::string out = listPrototype(asClosure(L->top - 1)->script.proto, options);
        lua_pop(L, 1);
        return out;
    }
};

TEST_F(ListingTest, MeaningsFollowEachInstruction) {
    const std::string out = list("local a, b = ...; local f = function() return a end; return a + b", true);
    EXPECT_NE(out.find("ADD r3 r0 r1"), std::string::npos) << out;
    EXPECT_NE(out.find("; R(A) := RK(B) + RK(C)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("; R(A) := closure of function Bx\n"), std::string::npos) << out;
    EXPECT_NE(out.find("; return R(A) .. R(A+B-2)\n"), std::string::npos) << out;
    // The word after CLOSURE describes an upvalue and is not executed: no meaning.
    const size_t upvalue = out.find(". upvalue a <- r0");
    ASSERT_NE(upvalue, std::string::npos) << out;
    const std::string line = out.substr(upvalue, out.find('\n', upvalue) - upvalue);
    EXPECT_EQ(line, ". upvalue a <- r0") << out;
}

TEST_F(ListingTest, DefaultListingHasNoMeanings) {
    const std::string out = list("local a, b = ...; return a + b", false);
    EXPECT_NE(out.find("ADD r2 r0 r1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(';'), std::string::npos) << out;
}

TEST(OpcodeTable, EveryOpcodeHasNameAndMeaning) {
    for (int o = 0; o < kOpcodeCount; o++) {
        EXPECT_NE(kOpcodeNames[o], nullptr) << o;
        EXPECT_GT(std::string(kOpcodeMeanings[o]).size(), 0u) << kOpcodeNames[o];
    }
    EXPECT_EQ(kOpcodeNames[kOpcodeCount], nullptr);
}

}  // namespace
