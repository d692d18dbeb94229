// runtime/convert.cpp: the small object utilities every subsystem shares: the nil sentinel, the
// type names, the one-byte size encoding, integer logarithms, string/number conversions, the
// internal message formatter and the chunk-name shortener. Interning itself is runtime/string.cpp.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/call.h"
#include "engine/state.h"
#include "lib/decimal.h"
#include "runtime/memory.h"
#include "runtime/object.h"
#include "runtime/string.h"

const Value kNilValue = {{0.0}, LUA_TNIL};

const char *const kTypeNames[11] = {
    "nil", "boolean", "userdata", "number", "string", "table",
    "function", "userdata", "thread", "proto", "upval",
};

namespace {

// Bit length of each byte value: entry x is floor(log2 x) + 1, entry 0 is 0.
struct BitLengths {
    uint8_t entry[256];
    constexpr BitLengths() : entry() {
        for (int x = 1; x < 256; x++) {
            int bits = 0;
            for (int v = x; v != 0; v >>= 1) bits++;
            entry[x] = static_cast<uint8_t>(bits);
        }
    }
};
constexpr BitLengths kBitLengths;

// Appends n bytes to the formatter's result in the shared scratch buffer.
void appendBytes(lua_State *L, ByteBuffer *b, const char *s, size_t n) {
    if (n == 0) return;
    size_t needed = b->length + n;
    if (needed > b->capacity) {
        size_t grown = b->capacity * 2;
        bufferOpenSpace(L, b, grown > needed ? grown : needed);
    }
    memcpy(b->data + b->length, s, n);
    b->length += n;
}

// Appends at most room bytes of s to out (which holds *used bytes), keeping a NUL after them.
void appendBounded(char *out, size_t *used, size_t bufsize, const char *s, size_t n) {
    if (bufsize == 0) return;
    size_t room = bufsize - 1 - *used;
    if (n > room) n = room;
    memcpy(out + *used, s, n);
    *used += n;
    out[*used] = '\0';
}

// "%.14g" of an integral n with |n| < 1e14 is its plain decimal digits: at most 14 digits need
// no rounding, and the exponent form starts only at 1e14. Such numbers are most of what
// scripts convert (counters, indices, sizes), and the C library's general float formatting
// costs many times this loop. Returns the length written, or -1 when n needs the general path.
int formatIntegral(char *buf, lua_Number n) {
    if (!(n > -1e14 && n < 1e14)) return -1;  // also rejects NaN
    const int64_t i = static_cast<int64_t>(n);
    if (static_cast<lua_Number>(i) != n) return -1;
    const uint64_t magnitude = static_cast<uint64_t>(i < 0 ? -i : i);
    // The digits end in the middle of the scratch so that one fixed 16-byte copy moves them and
    // the sign (at most 15 bytes) to buf, whatever their count.
    char scratch[32];
    char *end = scratch + 16;
    char *first = magnitude <= UINT32_MAX ? writeDecimalBackward(end, static_cast<uint32_t>(magnitude))
                                          : writeDecimalBackward(end, magnitude);
    if (i < 0 || (i == 0 && std::signbit(n))) *--first = '-';  // -0 prints as "-0"
    memcpy(buf, first, 16);
    const int len = static_cast<int>(end - first);
    buf[len] = '\0';
    return len;
}

}  // namespace

int sizeByteEncode(unsigned int x) {
    int e = 0;
    while (x >= 16) {
        x = (x >> 1) + (x & 1);  // (x + 1) >> 1 without wrapping at the top of the range
        e++;
    }
    if (x < 8) return static_cast<int>(x);
    return ((e + 1) << 3) | static_cast<int>(x - 8);
}

int sizeByteDecode(int byte) {
    int e = (byte >> 3) & 31;
    if (e == 0) return byte;
    // Bytes read from a precompiled chunk can ask for more than an int holds: saturate.
    unsigned long long v = static_cast<unsigned long long>((byte & 7) + 8) << (e - 1);
    return v > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

int integerLog2(unsigned int x) {
    int log = -1;
    while (x >= 256) {
        log += 8;
        x >>= 8;
    }
    return log + kBitLengths.entry[x];
}

namespace {

// Digits of a numeral that reading digit by digit keeps exact: any value of up to 15 digits is
// below 2^53, so the integer read is the double strtod gives.
constexpr int kMaxExactDigits = 15;

// The text of s when it is nothing but 1 to 15 decimal digits; false for anything else (signs,
// spaces, points, exponents, hexadecimal), which strtod reads.
bool readPlainDigits(const char *s, lua_Number *result) {
    uint64_t value = 0;
    int count = 0;
    for (; static_cast<unsigned>(s[count] - '0') < 10u; count++) {
        if (count == kMaxExactDigits) return false;
        value = value * 10 + static_cast<uint64_t>(s[count] - '0');
    }
    if (count == 0 || s[count] != '\0') return false;
    *result = static_cast<lua_Number>(value);
    return true;
}

}  // namespace

bool stringToNumber(const char *s, lua_Number *result) {
    if (readPlainDigits(s, result)) return true;
    char *end;
    lua_Number n = strtod(s, &end);
    if (end == s) return false;
    // glibc's strtod reads hexadecimal itself ("0x10" and "0x1p4" give 16, "-0x10" gives -16)
    // and then never stops at the 'x'. A C library that does stop there gets the text read
    // again as an unsigned hexadecimal integer, the low 32 bits of strtoul's result.
    if (*end == 'x' || *end == 'X') n = static_cast<lua_Number>(static_cast<uint32_t>(strtoul(s, &end, 16)));
    if (*end != '\0') {
        while (isspace(static_cast<unsigned char>(*end))) end++;
        if (*end != '\0') return false;
    }
    *result = n;
    return true;
}

int formatNumber(char *buf, lua_Number n) {
    int len = formatIntegral(buf, n);
    if (len >= 0) return len;
    return snprintf(buf, kNumberBufferSize, "%.14g", n);
}

bool numberToString(lua_State *L, Value *v) {
    if (!isNumber(v)) return false;
    char buf[kNumberBufferSize];
    int len = formatNumber(buf, v->payload.n);
    setString(v, stringMake(L, buf, static_cast<size_t>(len)));
    return true;
}

const char *pushVFormat(lua_State *L, const char *fmt, va_list args) {
    // The pieces are joined in the shared scratch buffer and interned once; nothing between
    // here and the interning can run another user of the buffer.
    ByteBuffer *b = &L->shared->concat_buffer;
    bufferReset(b);
    const char *p = fmt;
    for (;;) {
        const char *e = strchr(p, '%');
        if (e == nullptr) break;
        appendBytes(L, b, p, static_cast<size_t>(e - p));
        switch (e[1]) {
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) s = "(null)";
                appendBytes(L, b, s, strlen(s));
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                if (c != '\0') appendBytes(L, b, &c, 1);
                break;
            }
            case 'd': {
                char buf[kNumberBufferSize];
                int len = formatNumber(buf, static_cast<lua_Number>(va_arg(args, int)));
                appendBytes(L, b, buf, static_cast<size_t>(len));
                break;
            }
            case 'f': {
                char buf[kNumberBufferSize];
                int len = formatNumber(buf, static_cast<lua_Number>(va_arg(args, lua_Number)));
                appendBytes(L, b, buf, static_cast<size_t>(len));
                break;
            }
            case 'p': {
                char buf[4 * sizeof(void *) + 8];
                int len = snprintf(buf, sizeof buf, "%p", va_arg(args, void *));
                appendBytes(L, b, buf, static_cast<size_t>(len));
                break;
            }
            case '%':
                appendBytes(L, b, "%", 1);
                break;
            case '\0':
                // A '%' that ends the format stands for itself.
                appendBytes(L, b, "%", 1);
                p = e + 1;
                goto done;
            default:
                appendBytes(L, b, e, 2);
                break;
        }
        p = e + 2;
    }
    appendBytes(L, b, p, strlen(p));
done:
    checkStack(L, 1);
    StringObject *s = stringMake(L, b->data != nullptr ? b->data : "", b->length);
    setString(L->top, s);
    L->top++;
    return stringText(s);
}

const char *pushFormat(lua_State *L, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const char *s = pushVFormat(L, fmt, args);
    va_end(args);
    return s;
}

void shortenChunkName(char *out, const char *source, size_t bufsize) {
    if (bufsize == 0) return;
    size_t used = 0;
    out[0] = '\0';
    if (*source == '=') {
        appendBounded(out, &used, bufsize, source + 1, strlen(source + 1));
    } else if (*source == '@') {
        const char *name = source + 1;
        size_t len = strlen(name);
        size_t keep = bufsize > 8 ? bufsize - 8 : 0;  // room for the "..." and the message around it
        if (len > keep) {
            appendBounded(out, &used, bufsize, "...", 3);
            name += len - keep;
            len = keep;
        }
        appendBounded(out, &used, bufsize, name, len);
    } else {
        size_t len = strcspn(source, "\n\r");
        size_t keep = bufsize > 17 ? bufsize - 17 : 0;
        bool cut = source[len] != '\0';
        if (len > keep) {
            len = keep;
            cut = true;
        }
        appendBounded(out, &used, bufsize, "[string \"", 9);
        appendBounded(out, &used, bufsize, source, len);
        if (cut) appendBounded(out, &used, bufsize, "...", 3);
        appendBounded(out, &used, bufsize, "\"]", 2);
    }
}
