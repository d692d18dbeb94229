// lib/string.cpp: the string library: byte-string functions, the pattern matcher behind find,
// match, gmatch and gsub, and the formatter behind format. The library table is also the
// __index of the metatable shared by all strings. Every result is built in a luaL_Buffer;
// strings are handled as counted bytes throughout, embedded zero bytes included.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/playpen.h"
#include "lib/decimal.h"
#include "lib/short_copy.h"

namespace {

// Appends l bytes to the buffer: short runs that fit in the current block are copied by hand,
// anything else goes through luaL_addlstring (the buffer's pieces come out the same).
inline void addBytes(luaL_Buffer *b, const char *s, size_t l) {
    if (l <= static_cast<size_t>(b->chunk + LUAL_BUFFERSIZE - b->pos)) {
        copyShortBytes(b->pos, s, l);
        b->pos += l;
    } else {
        luaL_addlstring(b, s, l);
    }
}

// Pattern matching.

constexpr int kMaxCaptures = 32;
constexpr ptrdiff_t kCaptureUnfinished = -1;  // capture opened, not yet closed
constexpr ptrdiff_t kCapturePosition = -2;    // position capture "()"
// Nesting of recursive matcher calls (captures and repetition items); bounds the native stack.
constexpr int kMaxMatchDepth = 1000;
// The bytes that make a pattern more than plain text, as a table for one lookup per byte.
struct PatternSpecials {
    bool special[256];
    constexpr PatternSpecials() : special() {
        for (const char *c = "^$*+?.([%-"; *c != '\0'; c++)
            special[static_cast<unsigned char>(*c)] = true;
    }
};
inline constexpr PatternSpecials kPatternSpecials;
// Matcher steps (calls of doMatch) between two reports to the count hook, so that a count hook
// or an interrupt reaches a pathological pattern that backtracks for a long time. Each step
// counts as one instruction; a match shorter than this reports nothing.
constexpr int kStepsPerCount = 1024;

struct CaptureSlot {
    const char *init;  // start in the subject
    ptrdiff_t len;     // length, or kCaptureUnfinished / kCapturePosition
};

struct PatternMatcher {
    const char *src_init;  // start of the subject
    const char *src_end;   // one past its last byte
    const char *p_end;     // one past the last byte of the pattern
    lua_State *L;          // raises the matcher's errors
    int level;             // captures opened so far
    int depth;             // current nesting of doMatch
    int steps_to_count;    // steps left before the next report to the count hook
    const unsigned short *const *locale_classes;  // see localeClassTable; null until a scan needs it
    CaptureSlot capture[kMaxCaptures];
};

// luaL_optinteger for an argument that calls often leave out, given the number of arguments
// top: an absent one costs no call.
lua_Integer optionalInteger(lua_State *L, int top, int narg, lua_Integer def) {
    return top < narg ? def : luaL_optinteger(L, narg, def);
}

// Relative-position rule: a negative position counts from the end; below 0 becomes 0.
long long positionRelative(long long pos, size_t len) {
    if (pos < 0)
        pos += static_cast<long long>(len) + 1;
    return pos >= 0 ? pos : 0;
}

const char *doMatch(PatternMatcher *ms, const char *s, const char *p);

int captureToClose(PatternMatcher *ms) {
    for (int level = ms->level - 1; level >= 0; level--)
        if (ms->capture[level].len == kCaptureUnfinished)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// The capture named by the digit c of a back-reference; it must be opened and closed.
int checkCapture(PatternMatcher *ms, int c) {
    c -= '1';
    if (c < 0 || c >= ms->level || ms->capture[c].len == kCaptureUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return c;
}

// The end of the single-character class starting at p (one past its last pattern byte).
const char *classEnd(PatternMatcher *ms, const char *p) {
    char c = *p++;
    if (c == '%') {
        if (p >= ms->p_end)
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms->p_end && *p == '^')
            p++;
        // The first byte of the set is never its end, so "[]]" is a set holding ']'.
        do {
            if (p >= ms->p_end)
                luaL_error(ms->L, "malformed pattern (missing ']')");
            c = *p++;
            if (c == '%') {
                if (p >= ms->p_end)
                    luaL_error(ms->L, "malformed pattern (missing ']')");
                p++;
            }
        } while (p >= ms->p_end || *p != ']');
        return p + 1;
    }
    return p;
}

using ByteTest = int (*)(int);

constexpr int isZeroByte(int c) { return c == 0; }
// The decimal and hexadecimal digits are the same in every locale: tested without a library call.
constexpr int isDecimalDigit(int c) { return static_cast<unsigned>(c - '0') < 10u; }
constexpr int isHexDigit(int c) { return isDecimalDigit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u; }

// The test of a class letter (in lower case), or null for a letter that names no class.
ByteTest classTest(int letter) {
    switch (letter) {
    case 'a': return isalpha;
    case 'c': return iscntrl;
    case 'd': return isDecimalDigit;
    case 'l': return islower;
    case 'p': return ispunct;
    case 's': return isspace;
    case 'u': return isupper;
    case 'w': return isalnum;
    case 'x': return isHexDigit;
    case 'z': return isZeroByte;
    default: return nullptr;
    }
}

// A class letter resolved once: its test, and whether the upper-case letter complements it.
// Class letters are ASCII letters, whose case the C runtime classifies the same way in every
// locale, so the letter is folded without a library call.
struct ClassLetter {
    ByteTest test;  // null: not a class letter, the byte stands for itself
    bool complement;
    ClassLetter() = default;  // unset, for arrays filled in later
    explicit ClassLetter(int cl) : complement(cl >= 'A' && cl <= 'Z') {
        test = classTest(complement ? cl + ('a' - 'A') : cl);
    }
    bool matches(int c) const { return (test(c) != 0) != complement; }
};

// A class letter's test as a bit of a 256-entry table, for the scans over many bytes, where a
// table read is much cheaper than a call per byte. The classes that are the same in every
// locale have a table of their own. The others follow the current locale: with the GNU C
// library they are the bits of the locale's table that its own tests read, fetched once per
// scan; elsewhere they have no table and the scan calls the test.
enum : unsigned short { kDigitBit = 1, kHexBit = 2, kZeroBit = 4 };
struct FixedClasses {
    unsigned short bits[256];
    constexpr FixedClasses() : bits() {
        for (int c = 0; c < 256; c++)
            bits[c] = static_cast<unsigned short>((isDecimalDigit(c) ? kDigitBit : 0) | (isHexDigit(c) ? kHexBit : 0) |
                                                  (isZeroByte(c) ? kZeroBit : 0));
    }
};
inline constexpr FixedClasses kFixedClasses;

struct TableTest {
    const unsigned short *table;  // null: no table for the class
    unsigned short bit;
    bool complement;
    bool matches(int c) const { return ((table[c] & bit) != 0) != complement; }
};

// The bits of the locale's classes a, c, l, p, s, u and w, in that order, and the current
// locale's table of them for the matcher's scans (null without one). The thread's pointer to the
// table lives at a place fixed for the thread, which a matcher asks for at its first scan of a
// locale class; the table is read from there at each scan, so that a locale set by a
// replacement function that gsub calls applies to the scans after the call.
#if defined(__GLIBC__)
constexpr unsigned short kLocaleBits[] = {_ISalpha, _IScntrl, _ISlower, _ISpunct, _ISspace, _ISupper, _ISalnum};
inline const unsigned short *localeClassTable(PatternMatcher *ms) {
    if (ms->locale_classes == nullptr) [[unlikely]]
        ms->locale_classes = __ctype_b_loc();
    return *ms->locale_classes;
}
#else
constexpr unsigned short kLocaleBits[] = {0, 0, 0, 0, 0, 0, 0};
inline const unsigned short *localeClassTable(PatternMatcher *) { return nullptr; }
#endif

// The table test of the class letter cl; no table for a letter that names no class, nor
// without the GNU C library for the classes of the locale.
inline TableTest tableTestFor(PatternMatcher *ms, int cl) {
    const bool complement = cl >= 'A' && cl <= 'Z';
    const unsigned short *fixed = kFixedClasses.bits;
    switch (complement ? cl + ('a' - 'A') : cl) {
    case 'a': return TableTest{localeClassTable(ms), kLocaleBits[0], complement};
    case 'c': return TableTest{localeClassTable(ms), kLocaleBits[1], complement};
    case 'd': return TableTest{fixed, kDigitBit, complement};
    case 'l': return TableTest{localeClassTable(ms), kLocaleBits[2], complement};
    case 'p': return TableTest{localeClassTable(ms), kLocaleBits[3], complement};
    case 's': return TableTest{localeClassTable(ms), kLocaleBits[4], complement};
    case 'u': return TableTest{localeClassTable(ms), kLocaleBits[5], complement};
    case 'w': return TableTest{localeClassTable(ms), kLocaleBits[6], complement};
    case 'x': return TableTest{fixed, kHexBit, complement};
    case 'z': return TableTest{fixed, kZeroBit, complement};
    default: return TableTest{nullptr, 0, complement};
    }
}

bool matchClass(int c, int cl) {
    const ClassLetter letter(cl);
    return letter.test != nullptr ? letter.matches(c) : cl == c;
}

// p points at the '[' of a set, ec at its closing ']'.
bool matchClassSet(int c, const char *p, const char *ec) {
    bool found = true;
    if (p[1] == '^') {
        found = false;
        p++;
    }
    while (++p < ec) {
        if (*p == '%') {
            p++;
            if (matchClass(c, static_cast<unsigned char>(*p)))
                return found;
        } else if (p[1] == '-' && p + 2 < ec) {
            if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2]))
                return found;
            p += 2;
        } else if (static_cast<unsigned char>(*p) == c) {
            return found;
        }
    }
    return !found;
}

// A set compiled for a scan over many bytes: its single bytes, its ranges and its classes
// that mean the same in every locale (%d, %x, %z and their complements) as a 256-bit map; the
// other classes, which follow the current locale, stay letters tested per byte. Matches
// exactly the bytes matchClassSet matches.
struct CompiledSet {
    static constexpr int kMaxLocaleClasses = 3;
    // Left unset until compileSet fills them in: a filter that holds no set costs nothing.
    uint64_t bits[4];
    ClassLetter classes[kMaxLocaleClasses];
    int class_count;
    bool negated;

    void add(int c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
    bool inMap(int c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
    bool contains(int c) const {
        bool found = inMap(c);
        for (int i = 0; i < class_count && !found; i++)
            found = classes[i].matches(c);
        return found != negated;
    }
};

// Whether the class letter's test is one of ours, the same in every locale.
bool isLocaleFree(const ClassLetter &letter) {
    return letter.test == isDecimalDigit || letter.test == isHexDigit || letter.test == isZeroByte;
}

// Compiles the set from its '[' at p to its closing ']' at ec, walking the items as
// matchClassSet does; false when the set holds more locale classes than a compiled set keeps.
bool compileSet(const char *p, const char *ec, CompiledSet *set) {
    memset(set->bits, 0, sizeof set->bits);
    set->class_count = 0;
    set->negated = false;
    if (p[1] == '^') {
        set->negated = true;
        p++;
    }
    while (++p < ec) {
        if (*p == '%') {
            p++;
            const ClassLetter letter(static_cast<unsigned char>(*p));
            if (letter.test == nullptr) {
                set->add(static_cast<unsigned char>(*p));
            } else if (isLocaleFree(letter)) {
                for (int c = 0; c < 256; c++)
                    if (letter.matches(c))
                        set->add(c);
            } else if (set->class_count < CompiledSet::kMaxLocaleClasses) {
                set->classes[set->class_count++] = letter;
            } else {
                return false;
            }
        } else if (p[1] == '-' && p + 2 < ec) {
            for (int c = static_cast<unsigned char>(p[0]); c <= static_cast<unsigned char>(p[2]); c++)
                set->add(c);
            p += 2;
        } else {
            set->add(static_cast<unsigned char>(*p));
        }
    }
    return true;
}

// Whether the subject byte at s matches the class [p, ep); no byte matches at the end.
bool singleMatch(PatternMatcher *ms, const char *s, const char *p, const char *ep) {
    if (s >= ms->src_end)
        return false;
    int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.': return true;
    case '%': return matchClass(c, static_cast<unsigned char>(p[1]));
    case '[': return matchClassSet(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char *matchBalance(PatternMatcher *ms, const char *s, const char *p) {
    if (ms->p_end - p < 2)
        luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->src_end || *s != *p)
        return nullptr;
    char open = p[0];
    char close = p[1];
    int count = 1;
    while (++s < ms->src_end) {
        if (*s == close) {
            if (--count == 0)
                return s + 1;
        } else if (*s == open) {
            count++;
        }
    }
    return nullptr;
}

// The byte the rest of the pattern from p must start with, or -1 when there is none to tell.
// Repetitions try the rest at many positions; when the rest begins (after closing captures
// that are open) with a literal byte that must match once, doMatch fails at once wherever the
// subject holds another byte, leaving every capture as it was. Such positions can be passed
// over, provided that reaching the literal could not have raised an error: each ')' needs an
// open capture, and the nested calls must stay within the depth limit.
int requiredNextByte(PatternMatcher *ms, const char *p) {
    int closes = 0;
    while (p < ms->p_end && *p == ')') {
        closes++;
        p++;
    }
    if (p >= ms->p_end)
        return -1;
    char c = *p;
    if (c == '(' || c == '%' || c == '[' || c == '.' || (c == '$' && p + 1 == ms->p_end))
        return -1;  // not a plain byte
    if (p + 1 < ms->p_end && (p[1] == '?' || p[1] == '*' || p[1] == '-'))
        return -1;  // may match no byte
    if (ms->depth + 1 + closes > kMaxMatchDepth)
        return -1;
    int open = 0;
    for (int level = 0; level < ms->level; level++)
        if (ms->capture[level].len == kCaptureUnfinished)
            open++;
    if (open < closes)
        return -1;
    return static_cast<unsigned char>(c);
}

// Whether the rest of the pattern can match at s, judged by its required first byte (-1: yes).
inline bool mayContinueAt(PatternMatcher *ms, int next, const char *s) {
    return next < 0 || (s < ms->src_end && static_cast<unsigned char>(*s) == next);
}

// scanClass for every class but a class letter with a table test: a set is compiled, a letter
// without a table resolved, once for the whole run. Out of line, so that the common scans need
// no room for a compiled set.
[[gnu::noinline]] const char *scanClassSlow(PatternMatcher *ms, const char *s, const char *p, const char *ep,
                                            bool until_match) {
    if (*p == '%') {
        const ClassLetter letter(static_cast<unsigned char>(p[1]));
        if (letter.test != nullptr) {
            while (s < ms->src_end && letter.matches(static_cast<unsigned char>(*s)) != until_match)
                s++;
            return s;
        }
    } else if (*p == '[') {
        CompiledSet set;
        if (compileSet(p, ep - 1, &set)) {
            while (s < ms->src_end && set.contains(static_cast<unsigned char>(*s)) != until_match)
                s++;
            return s;
        }
    }
    while (s < ms->src_end && singleMatch(ms, s, p, ep) != until_match)
        s++;
    return s;
}

// The first byte from s on that does not match the class [p, ep) (at most the subject's end),
// or with until_match, the first that does. A class letter is resolved, or a set compiled,
// once for the whole run.
const char *scanClass(PatternMatcher *ms, const char *s, const char *p, const char *ep, bool until_match) {
    if (*p == '%') {
        const TableTest t = tableTestFor(ms, static_cast<unsigned char>(p[1]));
        if (t.table != nullptr) {
            while (s < ms->src_end && t.matches(static_cast<unsigned char>(*s)) != until_match)
                s++;
            return s;
        }
    }
    return scanClassSlow(ms, s, p, ep, until_match);
}

// Greedy repetition: the longest run first, then one byte less at a time.
const char *maxExpand(PatternMatcher *ms, const char *s, const char *p, const char *ep) {
    ptrdiff_t i = scanClass(ms, s, p, ep, false) - s;
    int next = requiredNextByte(ms, ep + 1);
    for (; i >= 0; i--) {
        if (!mayContinueAt(ms, next, s + i))
            continue;
        const char *res = doMatch(ms, s + i, ep + 1);
        if (res)
            return res;
    }
    return nullptr;
}

// Lazy repetition: the shortest run first.
const char *minExpand(PatternMatcher *ms, const char *s, const char *p, const char *ep) {
    int next = requiredNextByte(ms, ep + 1);
    for (;;) {
        if (mayContinueAt(ms, next, s)) {
            const char *res = doMatch(ms, s, ep + 1);
            if (res)
                return res;
        }
        if (!singleMatch(ms, s, p, ep))
            return nullptr;
        s++;
    }
}

const char *startCapture(PatternMatcher *ms, const char *s, const char *p, ptrdiff_t what) {
    if (ms->level >= kMaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    const char *res = doMatch(ms, s, p);
    if (!res)
        ms->level--;  // the rest failed: remove the capture again
    return res;
}

const char *endCapture(PatternMatcher *ms, const char *s, const char *p) {
    int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char *res = doMatch(ms, s, p);
    if (!res)
        ms->capture[l].len = kCaptureUnfinished;  // the rest failed: reopen it
    return res;
}

const char *matchBackReference(PatternMatcher *ms, const char *s, int c) {
    int l = checkCapture(ms, c);
    ptrdiff_t len = ms->capture[l].len;
    if (len < 0)
        return nullptr;  // a position capture has no text to repeat
    if (ms->src_end - s >= len && memcmp(ms->capture[l].init, s, static_cast<size_t>(len)) == 0)
        return s + len;
    return nullptr;
}

// Matches the pattern from p against the subject from s; returns the end of the match or null.
// Items without a suffix advance in the loop; captures and repetitions recurse.
const char *matchItems(PatternMatcher *ms, const char *s, const char *p) {
    for (;;) {
        if (p >= ms->p_end)
            return s;
        switch (*p) {
        case '(':
            if (p + 1 < ms->p_end && p[1] == ')')
                return startCapture(ms, s, p + 2, kCapturePosition);
            return startCapture(ms, s, p + 1, kCaptureUnfinished);
        case ')':
            return endCapture(ms, s, p + 1);
        case '$':
            if (p + 1 == ms->p_end)
                return s == ms->src_end ? s : nullptr;
            break;  // an ordinary character elsewhere
        case '%':
            if (p + 1 >= ms->p_end)
                break;  // classEnd reports the malformed pattern
            if (p[1] == 'b') {
                s = matchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= ms->p_end || *p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char *ep = classEnd(ms, p);
                int previous = (s == ms->src_init) ? 0 : static_cast<unsigned char>(s[-1]);
                int current = (s < ms->src_end) ? static_cast<unsigned char>(*s) : 0;
                if (matchClassSet(previous, p, ep - 1) || !matchClassSet(current, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (isdigit(static_cast<unsigned char>(p[1]))) {
                s = matchBackReference(ms, s, static_cast<unsigned char>(p[1]));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single-character class with an optional repetition suffix.
        const char *ep = classEnd(ms, p);
        bool m = singleMatch(ms, s, p, ep);
        if (ep < ms->p_end) {
            switch (*ep) {
            case '?':
                if (m) {
                    const char *res = doMatch(ms, s + 1, ep + 1);
                    if (res)
                        return res;
                }
                p = ep + 1;
                continue;
            case '*':
                return maxExpand(ms, s, p, ep);
            case '+':
                return m ? maxExpand(ms, s + 1, p, ep) : nullptr;
            case '-':
                return minExpand(ms, s, p, ep);
            default:
                break;
            }
        }
        if (!m)
            return nullptr;
        s++;
        p = ep;
    }
}

// Reports a batch of steps; the count hook may raise here (an interrupt does), which abandons
// the match: the matcher holds nothing that needs releasing.
[[gnu::noinline]] void countMatcherSteps(PatternMatcher *ms) {
    ms->steps_to_count = kStepsPerCount;
    lua_countsteps(ms->L, kStepsPerCount);
}

const char *doMatch(PatternMatcher *ms, const char *s, const char *p) {
    if (++ms->depth > kMaxMatchDepth)
        luaL_error(ms->L, "pattern too complex");
    if (--ms->steps_to_count == 0) [[unlikely]]
        countMatcherSteps(ms);
    const char *res = matchItems(ms, s, p);
    ms->depth--;
    return res;
}

// A quick test for the positions where no match can start, so that scanning loops run the full
// matcher only where it may succeed. It applies when the pattern's first item (after at most a
// few opening captures) is a single-character class that must match one byte: no suffix, or
// '+'. A position whose byte is outside that class makes the matcher fail at that item with no
// other effect. Built just before the first attempt, which would read the first class itself:
// reading it here raises the errors that attempt would raise (nothing before the class can
// raise one, with at most a few opening captures).
// A set is compiled once for all the scans of the call. When the pattern is nothing but that
// class (with '+' or without a suffix), a position the filter lets through starts a match
// whose end is known without the matcher: one byte later, or the end of the run of the class.
struct StartFilter {
    enum Whole { kPart, kOneByte, kRun };  // what the class is of the pattern
    const char *p = nullptr;   // the first class of the pattern; null when no filter applies
    const char *ep = nullptr;  // one past it
    Whole whole = kPart;
    bool compiled = false;  // set holds the class, a set
    CompiledSet set;
};

constexpr int kMaxFilterCaptures = 4;  // far below the capture and nesting limits

// Fills in the filter for the pattern at p; f->p stays null when none applies.
void makeStartFilter(PatternMatcher *ms, const char *p, StartFilter *f) {
    const char *first = p;
    for (int opens = 0; p < ms->p_end && *p == '('; opens++) {
        if (opens == kMaxFilterCaptures)
            return;
        p += (p + 1 < ms->p_end && p[1] == ')') ? 2 : 1;
    }
    if (p >= ms->p_end || *p == '(' || *p == ')')
        return;
    if (*p == '$' && p + 1 == ms->p_end)
        return;
    if (*p == '%') {
        if (p + 1 >= ms->p_end)
            return;
        unsigned char c = static_cast<unsigned char>(p[1]);
        if (c == 'b' || c == 'f' || isdigit(c))
            return;
    }
    const char *ep = classEnd(ms, p);
    if (ep < ms->p_end && (*ep == '?' || *ep == '*' || *ep == '-'))
        return;  // the item may match no byte at all
    f->p = p;
    f->ep = ep;
    if (p == first && ep == ms->p_end)
        f->whole = StartFilter::kOneByte;
    else if (p == first && ep + 1 == ms->p_end && *ep == '+')
        f->whole = StartFilter::kRun;
    f->compiled = *p == '[' && compileSet(p, ep - 1, &f->set);
}

// The filters of the last few short patterns that were read, kept per thread: scripts search
// with the same few patterns over and over (a scanner alternates between two or three), and a
// filter depends on nothing but the pattern's bytes (a compiled set keeps its locale classes as
// letters, tested under the locale of each call). The class's position is kept as offsets into
// the pattern. A new pattern replaces the entries in turn.
struct FilterCacheEntry {
    static constexpr size_t kMaxPattern = 32;
    size_t length = SIZE_MAX;  // of the pattern; none yet
    char pattern[kMaxPattern];
    ptrdiff_t p_offset;  // -1: no filter applies
    ptrdiff_t ep_offset;
    StartFilter::Whole whole;
    bool compiled;
    CompiledSet set;  // when compiled
};
struct FilterCache {
    static constexpr int kEntries = 4;
    FilterCacheEntry entries[kEntries];
    int next_replaced = 0;
};
thread_local FilterCache filter_cache;

// makeStartFilter, or the filter the same pattern had last. A pattern that raised an error is
// never kept, so it raises it again.
void buildStartFilter(PatternMatcher *ms, const char *p, StartFilter *f) {
    FilterCache &cache = filter_cache;
    const size_t lp = static_cast<size_t>(ms->p_end - p);
    for (const FilterCacheEntry &entry : cache.entries) {
        if (lp != entry.length || !sameBytes(p, entry.pattern, lp))
            continue;
        if (entry.p_offset >= 0) {
            f->p = p + entry.p_offset;
            f->ep = p + entry.ep_offset;
            f->whole = entry.whole;
            f->compiled = entry.compiled;
            if (entry.compiled)
                f->set = entry.set;
        }
        return;
    }
    makeStartFilter(ms, p, f);
    if (lp > FilterCacheEntry::kMaxPattern)
        return;
    FilterCacheEntry &entry = cache.entries[cache.next_replaced];
    cache.next_replaced = (cache.next_replaced + 1) % FilterCache::kEntries;
    entry.length = lp;
    memcpy(entry.pattern, p, lp);
    entry.p_offset = f->p != nullptr ? f->p - p : -1;
    entry.ep_offset = f->p != nullptr ? f->ep - p : -1;
    entry.whole = f->whole;
    entry.compiled = f->compiled;
    if (f->compiled)
        entry.set = f->set;
}

// scanClass for the filter's class, with its compiled set when it has one.
[[gnu::always_inline]] inline const char *scanFilterClass(PatternMatcher *ms, const StartFilter &f, const char *s,
                                                          bool until_match) {
    if (f.compiled) {
        while (s < ms->src_end && f.set.contains(static_cast<unsigned char>(*s)) != until_match)
            s++;
        return s;
    }
    return scanClass(ms, s, f.p, f.ep, until_match);
}

// The first position from s on (at most the subject's end) where a match may start.
[[gnu::always_inline]] inline const char *skipImpossibleStarts(PatternMatcher *ms, const StartFilter &f,
                                                               const char *s) {
    if (f.p == nullptr || s >= ms->src_end)
        return s;
    char c = *f.p;
    if (c != '.' && c != '%' && c != '[') {
        // A literal byte: memchr finds the candidates.
        const void *hit = memchr(s, static_cast<unsigned char>(c), static_cast<size_t>(ms->src_end - s));
        return hit ? static_cast<const char *>(hit) : ms->src_end;
    }
    return scanFilterClass(ms, f, s, true);
}

void matcherInit(PatternMatcher *ms, lua_State *L, const char *s, size_t ls, const char *p, size_t lp) {
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->L = L;
    ms->level = 0;
    ms->depth = 0;
    ms->steps_to_count = kStepsPerCount;
    ms->locale_classes = nullptr;
}

void matcherReset(PatternMatcher *ms) {
    ms->level = 0;
    ms->depth = 0;
}

// One attempt of a scanning loop; returns the end of the match or null. With skip, *s first
// moves past the positions where no match can start. When the pattern is one class, a
// position holding a member of the class starts a match, which the scan finishes without the
// matcher: one byte, or for a greedy '+' the run of the class, which the rest of the pattern,
// being empty, takes whole. No class matches at the subject's end.
[[gnu::always_inline]] inline const char *attemptAt(PatternMatcher *ms, const StartFilter &f, const char **s,
                                                    const char *p, bool skip) {
    if (skip)
        *s = skipImpossibleStarts(ms, f, *s);
    if (f.whole != StartFilter::kPart) {
        if (*s >= ms->src_end)
            return nullptr;
        // A skip stops only at members; the first attempt tests the byte.
        bool member = skip || (f.compiled ? f.set.contains(static_cast<unsigned char>(**s))
                                          : singleMatch(ms, *s, f.p, f.ep));
        if (!member)
            return nullptr;
        if (f.whole == StartFilter::kOneByte)
            return *s + 1;
        return scanFilterClass(ms, f, *s + 1, false);
    }
    matcherReset(ms);
    return doMatch(ms, *s, p);
}

// Pushes capture i, or the whole match [s, e) when the pattern defines no capture and i is 0.
void pushOneCapture(PatternMatcher *ms, int i, const char *s, const char *e) {
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == kCaptureUnfinished)
        luaL_error(ms->L, "unfinished capture");
    if (l == kCapturePosition)
        lua_pushinteger(ms->L, static_cast<lua_Integer>(ms->capture[i].init - ms->src_init + 1));
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

// Pushes the count captures (see pushCaptures).
[[gnu::noinline]] int pushCaptureList(PatternMatcher *ms, int count, const char *s, const char *e) {
    luaL_checkstack(ms->L, count, "too many captures");
    for (int i = 0; i < count; i++)
        pushOneCapture(ms, i, s, e);
    return count;
}

// Pushes every capture (or the whole match when there is none and s is given); returns the count.
// Most finds have no capture: they return at once.
inline int pushCaptures(PatternMatcher *ms, const char *s, const char *e) {
    int count = (ms->level == 0 && s) ? 1 : ms->level;
    return count > 0 ? pushCaptureList(ms, count, s, e) : 0;
}

bool hasNoSpecials(const char *p, size_t lp) {
    for (size_t i = 0; i < lp; i++)
        if (kPatternSpecials.special[static_cast<unsigned char>(p[i])])
            return false;
    return true;
}

// First occurrence of the needle in the haystack: memchr finds candidates for the first byte and
// memcmp checks the rest there.
const char *findPlain(const char *haystack, size_t lh, const char *needle, size_t ln) {
    if (ln == 0)
        return haystack;
    if (ln > lh)
        return nullptr;
    const char *last = haystack + (lh - ln);  // the last possible start
    const char *candidate = haystack;
    while (candidate <= last) {
        const void *hit = memchr(candidate, static_cast<unsigned char>(needle[0]),
                                 static_cast<size_t>(last - candidate) + 1);
        if (!hit)
            return nullptr;
        candidate = static_cast<const char *>(hit);
        if (memcmp(candidate + 1, needle + 1, ln - 1) == 0)
            return candidate;
        candidate++;
    }
    return nullptr;
}

int findOrMatch(lua_State *L, bool find) {
    size_t ls, lp;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    const int top = lua_gettop(L);
    long long init = positionRelative(optionalInteger(L, top, 3, 1), ls) - 1;
    if (init < 0)
        init = 0;
    else if (init > static_cast<long long>(ls))
        init = static_cast<long long>(ls);
    size_t start = static_cast<size_t>(init);
    if (find && ((top >= 4 && lua_toboolean(L, 4)) || hasNoSpecials(p, lp))) {
        const char *hit = findPlain(s + start, ls - start, p, lp);
        if (hit) {
            lua_pushinteger(L, static_cast<lua_Integer>(hit - s + 1));
            lua_pushinteger(L, static_cast<lua_Integer>(hit - s + lp));
            return 2;
        }
    } else {
        bool anchor = lp > 0 && *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        PatternMatcher ms;
        matcherInit(&ms, L, s, ls, p, lp);
        const char *s1 = s + start;
        StartFilter filter;
        if (!anchor)
            buildStartFilter(&ms, p, &filter);
        bool first = true;
        do {
            const char *e = attemptAt(&ms, filter, &s1, p, !first);
            if (e) {
                if (find) {
                    lua_pushinteger(L, static_cast<lua_Integer>(s1 - s + 1));
                    lua_pushinteger(L, static_cast<lua_Integer>(e - s));
                    return pushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return pushCaptures(&ms, s1, e);
            }
            first = false;
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int strFind(lua_State *L) {
    return findOrMatch(L, true);
}

int strMatch(lua_State *L) {
    return findOrMatch(L, false);
}

// The iterator of gmatch: upvalues are the subject, the pattern and the current offset.
int gmatchStep(lua_State *L) {
    size_t ls, lp;
    const char *s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char *p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    PatternMatcher ms;
    matcherInit(&ms, L, s, ls, p, lp);
    // The offset is kept as a number so that it stays exact beyond 32 bits.
    size_t offset = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
    StartFilter filter;
    for (const char *src = s + offset; src <= ms.src_end; src++) {
        if (src == s + offset)
            buildStartFilter(&ms, p, &filter);
        const char *e = attemptAt(&ms, filter, &src, p, src != s + offset);
        if (e) {
            size_t next = static_cast<size_t>(e - s);
            if (e == src)
                next++;  // an empty match: step over one byte so the iteration advances
            lua_pushnumber(L, static_cast<lua_Number>(next));
            lua_replace(L, lua_upvalueindex(3));
            return pushCaptures(&ms, src, e);
        }
    }
    return 0;
}

int strGmatch(lua_State *L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchStep, 3);
    return 1;
}

// Appends capture i of the match [s, e) as pushOneCapture gives it: the text of a capture
// (or of the whole match) straight from the subject, anything else through the stack.
void addCapture(PatternMatcher *ms, luaL_Buffer *b, int i, const char *s, const char *e) {
    if (i == 0 && ms->level == 0) {
        addBytes(b, s, static_cast<size_t>(e - s));
    } else if (i < ms->level && ms->capture[i].len >= 0) {
        addBytes(b, ms->capture[i].init, static_cast<size_t>(ms->capture[i].len));
    } else {
        pushOneCapture(ms, i, s, e);  // a position, or the error of a bad index
        luaL_addvalue(b);
    }
}

// Appends the replacement string (argument 3) for the match [s, e), expanding its escapes.
// The text between escapes goes in as runs.
void addReplacementString(PatternMatcher *ms, luaL_Buffer *b, const char *s, const char *e) {
    size_t l;
    const char *news = lua_tolstring(ms->L, 3, &l);
    const char *end = news + l;
    while (news < end) {
        const char *run = news;
        while (news < end && *news != '%')
            news++;
        addBytes(b, run, static_cast<size_t>(news - run));
        if (news == end)
            break;
        news++;
        char c = news < end ? *news++ : '\0';  // a trailing '%' inserts a zero byte
        if (!isdigit(static_cast<unsigned char>(c)))
            luaL_addchar(b, c);
        else if (c == '0')
            addBytes(b, s, static_cast<size_t>(e - s));
        else
            addCapture(ms, b, c - '1', s, e);
    }
}

void addReplacement(PatternMatcher *ms, luaL_Buffer *b, const char *s, const char *e) {
    lua_State *L = ms->L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        addReplacementString(ms, b, s, e);
        return;
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = pushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        break;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        addBytes(b, s, static_cast<size_t>(e - s));  // keep the original text
        return;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
}

int strGsub(lua_State *L) {
    size_t srcl, lp;
    const char *src = luaL_checklstring(L, 1, &srcl);
    const char *p = luaL_checklstring(L, 2, &lp);
    int tr = lua_type(L, 3);
    long long max_s = lua_isnoneornil(L, 4) ? static_cast<long long>(srcl) + 1 : luaL_checkinteger(L, 4);
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    bool anchor = lp > 0 && *p == '^';
    if (anchor) {
        p++;
        lp--;
    }
    PatternMatcher ms;
    matcherInit(&ms, L, src, srcl, p, lp);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // The subject's bytes from kept on are copied only when a replacement follows them, or at
    // the end: a subject with no match at all is returned as it is, with no copy made.
    const char *kept = src;
    long long n = 0;
    StartFilter filter;
    bool first = true;
    while (n < max_s) {
        if (first)
            buildStartFilter(&ms, p, &filter);
        const char *e = attemptAt(&ms, filter, &src, p, !first);
        first = false;
        if (e) {
            n++;
            luaL_addlstring(&b, kept, static_cast<size_t>(src - kept));
            addReplacement(&ms, &b, src, e);
            kept = e;
        }
        if (e && e > src)
            src = e;
        else if (src < ms.src_end)
            src++;
        else
            break;
        if (anchor)
            break;
    }
    if (n == 0) {
        lua_pushvalue(L, 1);  // already a string: luaL_checklstring converted a number in place
    } else {
        luaL_addlstring(&b, kept, static_cast<size_t>(ms.src_end - kept));
        luaL_pushresult(&b);
    }
    lua_pushnumber(L, static_cast<lua_Number>(n));
    return 2;
}

// Formatting.

constexpr char kFormatFlags[] = "-+ #0";
constexpr size_t kMaxConversionText = 32;  // '%', 5 flags, 2 digits, '.', 2 digits, 'l', conversion
constexpr size_t kMaxFormatItem = 512;  // widths and precisions of two digits fit easily
// The longest item written by hand: a width of 99, or a sign and 16 + 1 + 9 digits.
constexpr size_t kMaxHandItem = 128;

// Whether c is one of kFormatFlags (tested for each byte of every conversion).
inline bool isFormatFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

void addQuoted(lua_State *L, luaL_Buffer *b, int arg) {
    size_t l;
    const char *s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    for (size_t i = 0; i < l; i++) {
        switch (s[i]) {
        case '"':
        case '\\':
        case '\n':
            luaL_addchar(b, '\\');
            luaL_addchar(b, s[i]);
            break;
        case '\r':
            luaL_addlstring(b, "\\r", 2);
            break;
        case '\0':
            luaL_addlstring(b, "\\000", 4);
            break;
        default:
            luaL_addchar(b, s[i]);
            break;
        }
    }
    luaL_addchar(b, '"');
}

// One conversion of a format, read once: its flags, width, precision and conversion byte,
// and where its bytes lie in the format, for the items left to snprintf.
struct Conversion {
    const char *text = nullptr;  // the byte after the '%'
    size_t text_len = 0;         // flags, width, precision and the conversion byte
    bool left = false;           // '-': pad on the right
    bool zeros = false;          // '0': pad with zeros
    bool other_flags = false;    // '+', ' ' or '#'
    int width = 0;
    int precision = -1;  // none
    char letter = '\0';  // the conversion byte
};

// Reads at most two decimal digits from p into *value; returns the byte after them.
const char *readTwoDigits(const char *p, int *value) {
    for (int i = 0; i < 2 && isDecimalDigit(*p); i++, p++)
        *value = *value * 10 + (*p - '0');
    return p;
}

// Reads the flags, width, precision and conversion byte after a '%'; returns the byte after
// the conversion byte. The format string is zero-terminated, so looking one byte past a
// trailing '%' is safe.
const char *scanConversion(lua_State *L, const char *strfrmt, Conversion *conv) {
    const char *p = strfrmt;
    for (; isFormatFlag(*p); p++) {
        if (*p == '-')
            conv->left = true;
        else if (*p == '0')
            conv->zeros = true;
        else
            conv->other_flags = true;
    }
    if (static_cast<size_t>(p - strfrmt) >= sizeof(kFormatFlags))
        luaL_error(L, "invalid format (repeated flags)");
    p = readTwoDigits(p, &conv->width);
    if (*p == '.') {
        conv->precision = 0;
        p = readTwoDigits(p + 1, &conv->precision);
    }
    if (isDecimalDigit(*p))
        luaL_error(L, "invalid format (width or precision too long)");
    conv->text = strfrmt;
    conv->text_len = static_cast<size_t>(p - strfrmt) + 1;
    conv->letter = *p;
    return p + 1;
}

// The snprintf format of the conversion, written into form: '%' and the conversion's bytes,
// with the length modifier 'l' before the conversion byte when long_argument.
const char *conversionForm(const Conversion &conv, char *form, bool long_argument) {
    size_t n = conv.text_len - 1;  // everything before the conversion byte
    form[0] = '%';
    copyShortBytes(form + 1, conv.text, n);
    char *w = form + 1 + n;
    if (long_argument)
        *w++ = 'l';
    *w++ = conv.letter;
    *w = '\0';
    return form;
}

// Truncates toward zero and keeps the low 32 bits. Values beyond the 64-bit range and NaN give
// the bit pattern 0x80000000, as the processor's own conversion does.
uint32_t truncateLow32(double x) {
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

// Appends a "%s" item by hand so that every byte of the argument is kept, zero bytes included:
// the precision limits the byte count, the width pads with spaces ('-' pads on the right).
void addFormattedString(luaL_Buffer *b, const Conversion &conv, const char *s, size_t l) {
    if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < l)
        l = static_cast<size_t>(conv.precision);
    size_t width = static_cast<size_t>(conv.width);
    size_t pad = width > l ? width - l : 0;
    if (!conv.left)
        for (size_t i = 0; i < pad; i++)
            luaL_addchar(b, ' ');
    addBytes(b, s, l);
    if (conv.left)
        for (size_t i = 0; i < pad; i++)
            luaL_addchar(b, ' ');
}

// Where a hand-written item goes: straight into the buffer's block when the longest such item
// fits there, else into fallback, whose bytes commitItem then adds (the buffer's pieces come
// out the same either way).
char *itemSpace(luaL_Buffer *b, char *fallback) {
    return static_cast<size_t>(b->chunk + LUAL_BUFFERSIZE - b->pos) >= kMaxHandItem ? b->pos : fallback;
}

void commitItem(luaL_Buffer *b, char *item, int len) {
    if (item == b->pos)
        b->pos += len;
    else
        addBytes(b, item, static_cast<size_t>(len));
}

// Writes the sign and the digits padded to the width as snprintf does ('0' pads after the
// sign, '-' pads on the right); returns the length.
int padItem(char *item, const Conversion &conv, bool negative, const char *body, int body_len) {
    int len = body_len + (negative ? 1 : 0);
    int pad = conv.width > len ? conv.width - len : 0;
    char *w = item;
    if (!conv.left && !conv.zeros)
        for (int i = 0; i < pad; i++) *w++ = ' ';
    if (negative) *w++ = '-';
    if (!conv.left && conv.zeros)
        for (int i = 0; i < pad; i++) *w++ = '0';
    copyShortBytes(w, body, static_cast<size_t>(body_len));
    w += body_len;
    if (conv.left)
        for (int i = 0; i < pad; i++) *w++ = ' ';
    return static_cast<int>(w - item);
}

// Writes the decimal digits of v, at least min_digits of them, at the end of the buffer that
// ends at end; returns the first digit.
char *writeDigits(char *end, uint64_t v, int min_digits) {
    char *p = v <= UINT32_MAX ? writeDecimalBackward(end, static_cast<uint32_t>(v)) : writeDecimalBackward(end, v);
    while (end - p < min_digits)
        *--p = '0';
    return p;
}

// Whether a 'd' or 'i' item is written by hand: only the '-' and '0' flags and a width (a
// precision and the other flags are left to snprintf). Such items have exactly its text.
bool isPlainInteger(const Conversion &conv) {
    return !conv.other_flags && conv.precision < 0;
}

int formatPlainInteger(char *item, const Conversion &conv, int32_t value) {
    char digits[16];
    char *end = digits + sizeof digits;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char *first = writeDigits(end, magnitude, 1);
    return padItem(item, conv, value < 0, first, static_cast<int>(end - first));
}

// An 'f' item by hand when x times 10^precision is small enough to be exact to well below half
// a unit and not close to a halfway point, so that rounding the scaled product gives the same
// digits as rounding the exact value; -1 otherwise (snprintf then decides, ties included), with
// nothing written.
int formatPlainFixed(char *item, const Conversion &conv, double x) {
    constexpr int kMaxHandPrecision = 9;
    constexpr double kMaxScaled = 4503599627370496.0;  // 2^52: the fraction is still exact
    if (conv.other_flags) return -1;
    int precision = conv.precision < 0 ? 6 : conv.precision;
    if (precision > kMaxHandPrecision || !std::isfinite(x)) return -1;
    uint64_t scale = 1;
    for (int i = 0; i < precision; i++) scale *= 10;
    double scaled = std::fabs(x) * static_cast<double>(scale);
    if (!(scaled < kMaxScaled)) return -1;
    double whole = std::floor(scaled);
    double fraction = scaled - whole;
    double error = scaled * 0x1p-52;  // twice the rounding error of the product
    if (std::fabs(fraction - 0.5) <= error) return -1;
    uint64_t rounded = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    char digits[40];
    char *end = digits + sizeof digits;
    char *first = end;
    if (precision > 0) {
        first = writeDigits(end, rounded % scale, precision);
        *--first = '.';
    }
    first = writeDigits(first, rounded / scale, 1);
    return padItem(item, conv, std::signbit(x), first, static_cast<int>(end - first));
}

// Raises the argument error of an absent argument. The buffer's pieces lie on the stack above
// the arguments, so a conversion past the last argument must not read its slot.
void raiseMissingArgument(lua_State *L, int arg, char conversion) {
    const char *expected = conversion == 'q' || conversion == 's' ? "string" : "number";
    luaL_argerror(L, arg, lua_pushfstring(L, "%s expected, got no value", expected));
}

// Appends the item of one conversion of argument arg. The common items ('d' and 'i' with
// plain flags, 'f' within the exact range, 's' and 'q') are written by hand, the others by
// snprintf.
void addConversion(lua_State *L, luaL_Buffer *b, const Conversion &conv, int arg) {
    char form[kMaxConversionText + 1];
    char item[kMaxFormatItem];
    int written = 0;  // bytes of item to append, from the return value of snprintf
    switch (conv.letter) {
    case 'c':
        written = snprintf(item, sizeof item, conversionForm(conv, form, false),
                           static_cast<int>(truncateLow32(luaL_checknumber(L, arg))));
        break;
    case 'd':
    case 'i': {
        int32_t value = static_cast<int32_t>(truncateLow32(luaL_checknumber(L, arg)));
        if (isPlainInteger(conv)) {
            char *out = itemSpace(b, item);
            commitItem(b, out, formatPlainInteger(out, conv, value));
            return;
        }
        written = snprintf(item, sizeof item, conversionForm(conv, form, true), static_cast<long>(value));
        break;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        written = snprintf(item, sizeof item, conversionForm(conv, form, true),
                           static_cast<unsigned long>(truncateLow32(luaL_checknumber(L, arg))));
        break;
    case 'f': {
        double x = static_cast<double>(luaL_checknumber(L, arg));
        char *out = itemSpace(b, item);
        int len = formatPlainFixed(out, conv, x);
        if (len >= 0) {
            commitItem(b, out, len);
            return;
        }
        written = snprintf(item, sizeof item, conversionForm(conv, form, false), x);
        break;
    }
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        written = snprintf(item, sizeof item, conversionForm(conv, form, false),
                           static_cast<double>(luaL_checknumber(L, arg)));
        break;
    case 'q':
        addQuoted(L, b, arg);
        return;
    case 's': {
        size_t l;
        const char *s = luaL_checklstring(L, arg, &l);
        addFormattedString(b, conv, s, l);
        return;
    }
    default:
        luaL_error(L, "invalid option '%%%c' to 'format'", conv.letter);
    }
    // The count snprintf returns keeps a zero byte written by %c; the item always fits.
    if (written > 0)
        addBytes(b, item, static_cast<size_t>(written) < sizeof item ? static_cast<size_t>(written) : sizeof item - 1);
}

int strFormat(lua_State *L) {
    size_t sfl;
    const char *strfrmt = luaL_checklstring(L, 1, &sfl);
    const char *strfrmt_end = strfrmt + sfl;
    const int top = lua_gettop(L);
    int arg = 1;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (strfrmt < strfrmt_end) {
        if (*strfrmt != '%') {
            // The literal text up to the next '%' goes in as one run. Such runs are a few
            // bytes between the items, which a byte loop finds sooner than a library call.
            const char *run_end = strfrmt + 1;
            while (run_end < strfrmt_end && *run_end != '%')
                run_end++;
            addBytes(&b, strfrmt, static_cast<size_t>(run_end - strfrmt));
            strfrmt = run_end;
            continue;
        }
        if (*++strfrmt == '%') {
            luaL_addchar(&b, *strfrmt++);
            continue;
        }
        Conversion conv;
        arg++;
        strfrmt = scanConversion(L, strfrmt, &conv);
        if (arg > top && conv.letter != '\0' && strchr("cdiouxXeEfgGqs", conv.letter) != nullptr)
            raiseMissingArgument(L, arg, conv.letter);
        addConversion(L, &b, conv, arg);
    }
    luaL_pushresult(&b);
    return 1;
}

// The simple functions.

int strLen(lua_State *L) {
    size_t l;
    luaL_checklstring(L, 1, &l);
    lua_pushinteger(L, static_cast<lua_Integer>(l));
    return 1;
}

int strSub(lua_State *L) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    long long start = positionRelative(luaL_checkinteger(L, 2), l);
    long long end = positionRelative(luaL_optinteger(L, 3, -1), l);
    if (start < 1)
        start = 1;
    if (end > static_cast<long long>(l))
        end = static_cast<long long>(l);
    if (start <= end)
        lua_pushlstring(L, s + start - 1, static_cast<size_t>(end - start + 1));
    else
        lua_pushliteral(L, "");
    return 1;
}

// The room in the buffer's current block, after starting a new block when it is full. Bytes
// written there and committed by moving pos leave the buffer holding the same pieces as when
// they are added one at a time.
size_t blockRoom(luaL_Buffer *b) {
    if (b->pos == b->chunk + LUAL_BUFFERSIZE)
        luaL_prepbuffer(b);
    return static_cast<size_t>(b->chunk + LUAL_BUFFERSIZE - b->pos);
}

int strReverse(lua_State *L) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (l > 0) {
        size_t room = blockRoom(&b);
        size_t n = room < l ? room : l;
        for (size_t i = 0; i < n; i++)
            b.pos[i] = s[l - 1 - i];
        b.pos += n;
        l -= n;
    }
    luaL_pushresult(&b);
    return 1;
}

// The case mapping of the current locale for the bytes of one call. With the GNU C library
// that is the locale's own table, which its tolower and toupper read: fetched once, it maps a
// byte without a library call. Elsewhere each byte goes through the library function.
#if defined(__GLIBC__)
struct CaseMap {
    const int32_t *table;
    explicit CaseMap(bool upper) : table(upper ? *__ctype_toupper_loc() : *__ctype_tolower_loc()) {}
    char operator()(unsigned char c) const { return static_cast<char>(table[c]); }
};
#else
struct CaseMap {
    bool upper;
    explicit CaseMap(bool to_upper) : upper(to_upper) {}
    char operator()(unsigned char c) const { return static_cast<char>(upper ? toupper(c) : tolower(c)); }
};
#endif

// A copy of argument 1 with every byte mapped to upper or lower case, written a block at a
// time straight into the buffer.
int mapCase(lua_State *L, bool upper) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    const CaseMap map(upper);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (l > 0) {
        size_t room = blockRoom(&b);
        size_t n = room < l ? room : l;
        for (size_t i = 0; i < n; i++)
            b.pos[i] = map(static_cast<unsigned char>(s[i]));
        b.pos += n;
        s += n;
        l -= n;
    }
    luaL_pushresult(&b);
    return 1;
}

int strLower(lua_State *L) { return mapCase(L, false); }
int strUpper(lua_State *L) { return mapCase(L, true); }

// Fills out[0, k) with the bytes of the endless repetition of the l bytes at s, from the byte
// at phase (below l) of a copy on: at most one copy comes from s, the rest doubles what the
// block already holds, a whole number of copies at a time.
void fillRepeated(char *out, size_t k, const char *s, size_t l, size_t phase) {
    size_t first = l - phase < k ? l - phase : k;
    copyShortBytes(out, s + phase, first);
    size_t written = first;
    if (written < k && written < l) {  // the rest of the first copy, from s's start
        size_t n = k - written < phase ? k - written : phase;
        copyShortBytes(out + written, s, n);
        written += n;
    }
    while (written < k) {
        size_t n = k - written < written ? k - written : written;
        memcpy(out + written, out, n);
        written += n;
    }
}

// n copies of argument 1, written a block at a time straight into the buffer (the pieces are
// those of adding the copies one by one).
int strRep(lua_State *L) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    int n = luaL_checkint(L, 2);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (l > 0 && n > 0) {
        size_t count = static_cast<size_t>(n);
        size_t total = count <= SIZE_MAX / l ? count * l : SIZE_MAX;  // more than memory holds anyway
        size_t done = 0;
        while (done < total) {
            size_t room = blockRoom(&b);
            size_t k = room < total - done ? room : total - done;
            fillRepeated(b.pos, k, s, l, done % l);
            b.pos += k;
            done += k;
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// string.byte of the bytes posi..pose (relative positions already resolved) of s.
int pushByteRange(lua_State *L, const char *s, size_t l, long long posi, long long pose) {
    if (posi <= 0)
        posi = 1;
    if (pose > static_cast<long long>(l))
        pose = static_cast<long long>(l);
    if (posi > pose)
        return 0;
    long long count = pose - posi + 1;
    if (count > 0x7fffffffLL)
        return luaL_error(L, "string slice too long");
    int n = static_cast<int>(count);
    if (n > LUA_MINSTACK)  // a native function is given that many free slots
        luaL_checkstack(L, n, "string slice too long");
    for (int i = 0; i < n; i++)
        lua_pushinteger(L, static_cast<unsigned char>(s[posi + i - 1]));
    return n;
}

int strByte(lua_State *L) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    const int top = lua_gettop(L);
    long long posi = positionRelative(optionalInteger(L, top, 2, 1), l);
    if (top <= 2) {
        // The end defaults to the start: one byte, or none outside the string.
        if (posi < 1 || posi > static_cast<long long>(l))
            return 0;
        lua_pushinteger(L, static_cast<unsigned char>(s[posi - 1]));
        return 1;
    }
    long long pose = positionRelative(luaL_optinteger(L, 3, static_cast<lua_Integer>(posi)), l);
    return pushByteRange(L, s, l, posi, pose);
}

int strChar(lua_State *L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        int c = luaL_checkint(L, i);
        luaL_argcheck(L, static_cast<unsigned char>(c) == c, i, "invalid value");
        luaL_addchar(&b, static_cast<char>(c));
    }
    luaL_pushresult(&b);
    return 1;
}

int dumpWriter(lua_State *, const void *p, size_t size, void *ud) {
    luaL_addlstring(static_cast<luaL_Buffer *>(ud), static_cast<const char *>(p), size);
    return 0;
}

int strDump(lua_State *L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (lua_dump(L, dumpWriter, &b) != 0)
        return luaL_error(L, "unable to dump given function");
    luaL_pushresult(&b);
    return 1;
}

const luaL_Reg kStringFunctions[] = {
    {"byte", strByte},     {"char", strChar},   {"dump", strDump},       {"find", strFind},
    {"format", strFormat}, {"gmatch", strGmatch}, {"gsub", strGsub},
    {"len", strLen},       {"lower", strLower}, {"match", strMatch},     {"rep", strRep},
    {"reverse", strReverse}, {"sub", strSub},   {"upper", strUpper},     {NULL, NULL},
};

}  // namespace

// Opens the string library into the global table "string" and makes it the __index of the
// metatable shared by all strings; returns the library table.
LUALIB_API int luaopen_string(lua_State *L) {
    luaL_register(L, "string", kStringFunctions);
    lua_getfield(L, -1, "gmatch");
    lua_setfield(L, -2, "gfind");  // the old name is the same function value
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "");
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);  // the metatable of every string
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return 1;
}
