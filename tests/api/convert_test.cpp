// tests/api/convert_test.cpp: the object utilities: size bytes, integer logarithms, string to
// number and number to string, the internal formatter and chunk-name shortening.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/string.h"
#include "runtime_fixture.h"

namespace {

using ConvertTest = RuntimeTest;

TEST(SizeByte, EncodingNeverShrinksAndStaysClose) {
    // Sizes below 8 are stored exactly. Larger ones keep 3 mantissa bits and round up, so 17 falls
    // between the representable 16 and 18 and decodes as 18. Decoding therefore yields at least
    // the size that was encoded.
    for (unsigned x = 0; x < 8; x++) EXPECT_EQ(sizeByteEncode(x), static_cast<int>(x));
    EXPECT_EQ(sizeByteEncode(8), 8);
    EXPECT_EQ(sizeByteDecode(8), 8);
    EXPECT_EQ(sizeByteDecode(sizeByteEncode(17)), 18);
    // The stride of 7 is odd, so the samples cover every remainder modulo the powers of two where
    // rounding happens.
    for (unsigned x = 0; x < 100000; x += 7) {
        int decoded = sizeByteDecode(sizeByteEncode(x));
        ASSERT_GE(decoded, static_cast<int>(x)) << x;
        ASSERT_LE(decoded, static_cast<int>(x + x / 7 + 1)) << x;  // 3 bits of mantissa: within 2/15
    }
    // The top of the range does not wrap around to a small size.
    EXPECT_EQ(sizeByteDecode(sizeByteEncode(1u << 30)), 1 << 30);
    // Rounding this input up would give 2^32, which does not fit in an int, so the decoder has to
    // clamp.
    EXPECT_EQ(sizeByteDecode(sizeByteEncode(0xFFFFFFFFu)), INT_MAX);
    EXPECT_EQ(sizeByteDecode(255), INT_MAX);  // bytes from a file: saturated, never negative
}

TEST(IntegerLog, Cases) {
    // Zero maps to -1, which lets integerLog2(x - 1) + 1 give the ceiling even for x = 1.
    const struct { unsigned x; int log; } cases[] = {
        {0, -1}, {1, 0}, {2, 1}, {3, 1}, {255, 7}, {256, 8}, {257, 8}, {65535, 15}, {65536, 16}, {0xFFFFFFFFu, 31},
    };
    for (const auto &c : cases) EXPECT_EQ(integerLog2(c.x), c.log) << c.x;
    EXPECT_EQ(ceilLog2(1), 0);
    // 5 lies between 4 and 8, so the ceiling is 3. An exact power such as 8 must not be bumped to
    // the next exponent, while 9 must.
    EXPECT_EQ(ceilLog2(5), 3);
    EXPECT_EQ(ceilLog2(8), 3);
    EXPECT_EQ(ceilLog2(9), 4);
}

TEST(StringToNumber, Cases) {
    const double inf = HUGE_VAL;
    // Surrounding whitespace is accepted, but trailing junk, a bare prefix and a sign split from
    // its digits are rejected. Overflow is not a failure: "1e400" succeeds with infinity.
    const struct { const char *text; bool ok; double value; } cases[] = {
        {"10", true, 10},     {" 10 ", true, 10},      {"\t10\n", true, 10},  {"10x", false, 0},
        {"0x10", true, 16},   {"0X1g", false, 0},      {"1e2", true, 100},    {"0x1p4", true, 16},
        {"inf", true, inf},   {"-Infinity", true, -inf}, {"", false, 0},      {"   ", false, 0},
        {"-0x10", true, -16}, {"0x", false, 0},        {"0xg", false, 0},     {"1 2", false, 0},
        {".5", true, 0.5},    {"5.", true, 5},         {"0x1F", true, 31},    {"1e", false, 0},
        {"abc", false, 0},    {"- 1", false, 0},       {"0x.8", true, 0.5},   {"1e400", true, inf},
    };
    for (const auto &c : cases) {
        // A sentinel that no row expects, so a failed conversion that still stores something is
        // caught below.
        lua_Number n = -12345;
        bool ok = stringToNumber(c.text, &n);
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        if (ok && c.ok) {
            EXPECT_EQ(n, c.value) << "'" << c.text << "'";
        }
        if (!ok) {
            EXPECT_EQ(n, -12345) << "'" << c.text << "' wrote the result";
        }
    }
    // NaN compares unequal even to itself, so it cannot be a row in the table above.
    lua_Number n;
    ASSERT_TRUE(stringToNumber("nan", &n));
    EXPECT_TRUE(std::isnan(n));
}

TEST_F(ConvertTest, NumberToString) {
    // Numbers print with 14 significant digits and trailing zeros dropped: 2^53 is
    // 9007199254740992, which rounds to 9.0071992547410e+15 and loses its last 0. Negative zero
    // keeps its sign.
    const struct { double n; const char *text; } cases[] = {
        {100, "100"},  {0.1, "0.1"},  {1.0 / 3, "0.33333333333333"}, {std::ldexp(1.0, 53), "9.007199254741e+15"},
        {-0.0, "-0"},  {-2.5, "-2.5"}, {1e100, "1e+100"},            {HUGE_VAL, "inf"},      {12345678901234567.0, "1.2345678901235e+16"},
    };
    for (const auto &c : cases) {
        char buf[kNumberBufferSize];
        int len = formatNumber(buf, c.n);
        // Building the string from the returned length checks that length as well as the
        // characters.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.text);
        Value v;
        setNumber(&v, c.n);
        // The conversion happens in place: the same Value changes from a number to a string.
        ASSERT_TRUE(numberToString(L, &v));
        ASSERT_EQ(v.tag, LUA_TSTRING);
        EXPECT_TRUE(stringsEqual(asString(&v), stringInternC(L, c.text)));
    }
    Value t;
    setBoolean(&t, 1);
    // A value that is not a number is refused and keeps its tag.
    EXPECT_FALSE(numberToString(L, &t));
    EXPECT_EQ(t.tag, LUA_TBOOLEAN);
}

TEST_F(ConvertTest, Formatter) {
    // Each pushFormat call leaves one string on the stack. The saved pointer is used for the count
    // and the final reset, so the stack must not be reallocated during this test.
    Value *top = L->top;
    const char *s = pushFormat(L, "%d%%", 5);
    EXPECT_STREQ(s, "5%");
    EXPECT_EQ(L->top, top + 1);  // only the result stays
    ASSERT_EQ(top->tag, LUA_TSTRING);
    EXPECT_TRUE(stringsEqual(asString(top), stringInternC(L, "5%")));
    // This compares pointers, not text: the result points into the string object on the stack, so
    // it is only good while that string is alive.
    EXPECT_EQ(stringText(asString(top)), s);

    const char *null_text = nullptr;
    EXPECT_STREQ(pushFormat(L, "%q"), "%q");  // no argument consumed
    EXPECT_STREQ(pushFormat(L, "<%s>", null_text), "<(null)>");
    EXPECT_STREQ(pushFormat(L, "a%cb", 'X'), "aXb");
    // A zero character is dropped. Had it been embedded, the C string would end after "a" and the
    // comparison would fail.
    EXPECT_STREQ(pushFormat(L, "a%cb", 0), "ab");
    EXPECT_STREQ(pushFormat(L, "%f|%d", 1.5, -3), "1.5|-3");
    EXPECT_STREQ(pushFormat(L, "%f", 0.1), "0.1");
    EXPECT_STREQ(pushFormat(L, "50%"), "50%");
    EXPECT_STREQ(pushFormat(L, "%s:%d: %s", "[string \"x\"]", 3, "boom"), "[string \"x\"]:3: boom");
    EXPECT_STREQ(pushFormat(L, ""), "");
    // The address differs from run to run, so only a non-empty result can be checked.
    EXPECT_STRNE(pushFormat(L, "%p", static_cast<void *>(L)), "");
    std::string big(300, 'z');
    // The result is 604 characters long, which exercises output well beyond a short message.
    EXPECT_EQ(std::string(pushFormat(L, "[%s][%s]", big.c_str(), big.c_str())), "[" + big + "][" + big + "]");
    // Twelve pushes since top was saved, counting the first one; adding or removing a pushFormat
    // call above changes this number.
    EXPECT_EQ(L->top, top + 12);
    L->top = top;
}

TEST(ChunkName, Shortening) {
    char out[60];
    shortenChunkName(out, "=stdin", sizeof out);
    EXPECT_STREQ(out, "stdin");
    std::string long_name(100, 'n');
    shortenChunkName(out, ("=" + long_name).c_str(), sizeof out);
    // The 60-byte buffer includes the terminator, so at most 59 characters of an "=" name survive,
    // taken from its start.
    EXPECT_EQ(std::string(out), long_name.substr(0, 59));

    std::string file;
    for (int i = 0; i < 100; i++) file += static_cast<char>('a' + i % 26);
    shortenChunkName(out, ("@" + file).c_str(), sizeof out);
    // File names keep their end, the most telling part of a path: the last 52 of 100 characters,
    // after three dots, make 55.
    EXPECT_EQ(std::string(out), "..." + file.substr(48));
    EXPECT_EQ(strlen(out), 55u);
    shortenChunkName(out, "@scripts/game.lua", sizeof out);
    EXPECT_STREQ(out, "scripts/game.lua");
    // 52 characters is the longest file name that is kept whole.
    std::string exact(52, 'e');
    shortenChunkName(out, ("@" + exact).c_str(), sizeof out);
    EXPECT_EQ(std::string(out), exact);

    shortenChunkName(out, "x = 1\ny = 2", sizeof out);
    EXPECT_STREQ(out, "[string \"x = 1...\"]");
    // A line break alone triggers the dots, even with nothing after it.
    shortenChunkName(out, "print(1)\r", sizeof out);
    EXPECT_STREQ(out, "[string \"print(1)...\"]");
    shortenChunkName(out, "print(1)", sizeof out);
    EXPECT_STREQ(out, "[string \"print(1)\"]");
    std::string line(50, 'L');
    shortenChunkName(out, line.c_str(), sizeof out);
    // Source text is cut to 43 characters, leaving room for the [string "..."] wrapper.
    EXPECT_EQ(std::string(out), "[string \"" + line.substr(0, 43) + "...\"]");
    std::string fits(43, 'F');
    shortenChunkName(out, fits.c_str(), sizeof out);
    EXPECT_EQ(std::string(out), "[string \"" + fits + "\"]");
}

TEST(TypeNames, Table) {
    // Order matters because entries are matched by index. "userdata" appears twice, at 2 and 7,
    // since light and full userdata are separate types sharing one name.
    const char *expected[] = {"nil", "boolean", "userdata", "number", "string", "table",
                              "function", "userdata", "thread", "proto", "upval"};
    for (int i = 0; i < 11; i++) EXPECT_STREQ(kTypeNames[i], expected[i]) << i;
    EXPECT_TRUE(isNil(nilValue()));
}

}  // namespace
