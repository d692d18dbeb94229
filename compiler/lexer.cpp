// compiler/lexer.cpp: the Scanner: tokens from source bytes (names, numerals, short and long
// strings with escapes and interpolation, comments, operators), the reserved words, and the
// formatting and raising of every compile error. The parser is compiler/parser.cpp.
#include "compiler/lexer.h"

#include <cctype>
#include <clocale>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/compiler.h"
#include "engine/call.h"
#include "runtime/collector.h"
#include "runtime/string.h"
#include "runtime/table.h"

// Pulls bytes one at a time from a stream and turns them into tokens, keeping one unread byte in
// Scanner::current. Setting the input primes that byte; after that each newly scanned token comes
// through scanInto, which either delivers an owed `..` or lets scanToken dispatch on the current
// byte. Token text gathers in a shared buffer that is emptied per token, and names and strings
// leave it as interned objects anchored through the active FunctionBuilder. This table is indexed
// by token code minus kFirstToken, reserved words first, so its order must match the token codes.
const char *const kTokenTexts[] = {
    "and", "break", "continue", "do", "else", "elseif", "end", "false", "for", "function", "if",
    "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    "..", "...", "==", ">=", "<=", "~=", "<number>", "<name>", "<string>", "<eof>", "<<", ">>",
    "^^", nullptr};

namespace {

// Two below the largest 32-bit int, so the line counter raises an error before it can overflow.
constexpr int kMaxLines = 2147483645;
constexpr size_t kMaxBufferCapacity = 2147483646;
constexpr size_t kInitialBuffer = 32;
constexpr size_t kChunkIdSize = 80;

// Character classes of the C library in the current locale; end of input is in none.
inline bool isDigit(int c) { return c >= 0 && std::isdigit(c); }
inline bool isHexDigit(int c) { return c >= 0 && std::isxdigit(c); }
inline bool isLetter(int c) { return c >= 0 && std::isalpha(c); }
inline bool isAlnum(int c) { return c >= 0 && std::isalnum(c); }
inline bool isSpace(int c) { return c >= 0 && std::isspace(c); }
inline bool isLineBreak(int c) { return c == '\n' || c == '\r'; }
// Valid only for hexadecimal digits, so callers test isHexDigit first: 'B' is lowered to 'b' and
// gives 1 + 10 = 11.
inline int hexValue(int c) { return isDigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10); }

inline void advance(Scanner *s) { s->current = streamGetByte(s->stream); }

// Appends one byte, doubling the buffer when it is full (32, 64, 128 and so on).
void save(Scanner *s, int c) {
    ByteBuffer *b = s->buffer;
    if (b->length + 1 > b->capacity) {
        // Code 0 leaves out the "near" text. A text token code would make lexerError call save
        // again on the same full buffer.
        if (b->capacity >= kMaxBufferCapacity) lexerError(s, "lexical element too long", 0);
        const size_t grown = b->capacity * 2 < kInitialBuffer ? kInitialBuffer : b->capacity * 2;
        bufferResize(s->state, b, grown);
    }
    b->data[b->length++] = static_cast<char>(c);
}

inline void saveAndAdvance(Scanner *s) {
    save(s, s->current);
    advance(s);
}

// Expects current to be a line break. The second byte is swallowed only if it is the other break
// character, so CR LF is one line but LF LF is two.
void incrementLine(Scanner *s) {
    const int old = s->current;
    advance(s);
    if (isLineBreak(s->current) && s->current != old) advance(s);  // CR LF or LF CR count once
    if (++s->line >= kMaxLines) lexerSyntaxError(s, "chunk has too many lines");
}

// On '[' or ']': the level n of a well-formed bracket, -1 for a lone bracket, else -n - 1.
int skipSeparator(Scanner *s) {
    const int bracket = s->current;
    saveAndAdvance(s);
    int count = 0;
    while (s->current == '=') {
        saveAndAdvance(s);
        count++;
    }
    return s->current == bracket ? count : -count - 1;
}

// Entered with current on the second bracket, after skipSeparator. A null token means a comment,
// whose text is dropped rather than saved.
void readLongBracket(Scanner *s, Token *token, int level) {
    const bool is_string = token != nullptr;
    saveAndAdvance(s);  // the second '['
    if (isLineBreak(s->current)) incrementLine(s);  // a first newline is not part of the text
    for (;;) {
        switch (s->current) {
            case kEndOfStream:
                lexerError(s, is_string ? "unfinished long string" : "unfinished long comment", kTokEof);
            case ']':
                // On a mismatch the bytes already saved stay as ordinary text. The byte that
                // stopped the scan is still unread, so in "]]=]" at level 1 the second ']' can
                // still open the real closing bracket.
                if (skipSeparator(s) == level) {
                    saveAndAdvance(s);
                    goto done;
                }
                break;
            case '[':
                if (skipSeparator(s) == level) {
                    saveAndAdvance(s);
                    // Only level 0 refuses a nested opener; at higher levels an inner opener of
                    // the same level is plain text.
                    if (level == 0) lexerError(s, "nesting of [[...]] is deprecated", '[');
                }
                break;
            case '\n':
            case '\r':
                // Any line break sequence is stored as a single '\n', whatever the source uses.
                save(s, '\n');
                incrementLine(s);
                // skipSeparator saves brackets even inside comments, so the buffer is emptied at
                // each line break to keep a long comment from growing it.
                if (!is_string) bufferReset(s->buffer);
                break;
            default:
                if (is_string) saveAndAdvance(s);
                else advance(s);
        }
    }
done:
    if (is_string) {
        // The buffer holds both delimiters, each level + 2 bytes long. For [=[ab]=] the cut is 3,
        // so the text starts at offset 3 and has 8 - 6 = 2 bytes.
        const size_t cut = static_cast<size_t>(level) + 2;
        token->value.string = lexerNewString(s, s->buffer->data + cut, s->buffer->length - 2 * cut);
    }
}

void replaceDecimalPoint(Scanner *s, char from, char to) {
    ByteBuffer *b = s->buffer;
    for (size_t i = b->length; i-- > 0;)
        if (b->data[i] == from) b->data[i] = to;
}

// Collects anything shaped roughly like a numeral and leaves the verdict to stringToNumber. "0x1F"
// is read as "0" and then "x1F", while "3..2" is swallowed whole instead of becoming a
// concatenation. A sign is accepted only straight after the exponent letter that follows the
// leading digits, so "0xE+1" stops before the '+'.
void readNumeral(Scanner *s, Token *token) {
    while (isDigit(s->current) || s->current == '.') saveAndAdvance(s);
    if (s->current == 'E' || s->current == 'e') {
        saveAndAdvance(s);
        if (s->current == '+' || s->current == '-') saveAndAdvance(s);
    }
    while (isAlnum(s->current) || s->current == '_') saveAndAdvance(s);
    // stringToNumber receives no length, so the text must be terminated first.
    save(s, '\0');
    replaceDecimalPoint(s, '.', s->decimal_point);
    if (stringToNumber(s->buffer->data, &token->value.number)) return;
    // Perhaps the locale's decimal point differs: try again with it.
    const char old = s->decimal_point;
    const struct lconv *conv = std::localeconv();
    // The new character stays in the scanner, so later numerals are converted with it on the first
    // attempt.
    s->decimal_point = (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
    replaceDecimalPoint(s, old, s->decimal_point);
    if (stringToNumber(s->buffer->data, &token->value.number)) return;
    // Puts the '.' back so that the error message quotes the numeral with the point as written.
    replaceDecimalPoint(s, s->decimal_point, '.');
    lexerError(s, "malformed number", kTokNumber);
}

// Reads up to max_digits hexadecimal digits; returns their count, the value in *value.
int readHexDigits(Scanner *s, int max_digits, uint32_t *value) {
    int count = 0;
    *value = 0;
    while (count < max_digits && isHexDigit(s->current)) {
        *value = *value * 16 + static_cast<uint32_t>(hexValue(s->current));
        advance(s);
        count++;
    }
    return count;
}

// Encodes a code point in one to four bytes. For 0x20AC the third branch applies and yields E2 82
// AC. Six-digit escapes can exceed 0x1FFFFF, the most that four bytes hold, and those raise an
// error.
void saveUtf8(Scanner *s, uint32_t v) {
    if (v <= 0x7F) {
        save(s, static_cast<int>(v));
    } else if (v <= 0x7FF) {
        save(s, static_cast<int>(0xC0 | (v >> 6)));
        save(s, static_cast<int>(0x80 | (v & 0x3F)));
    } else if (v <= 0xFFFF) {
        save(s, static_cast<int>(0xE0 | (v >> 12)));
        save(s, static_cast<int>(0x80 | ((v >> 6) & 0x3F)));
        save(s, static_cast<int>(0x80 | (v & 0x3F)));
    } else if (v <= 0x1FFFFF) {
        save(s, static_cast<int>(0xF0 | (v >> 18)));
        save(s, static_cast<int>(0x80 | ((v >> 12) & 0x3F)));
        save(s, static_cast<int>(0x80 | ((v >> 6) & 0x3F)));
        save(s, static_cast<int>(0x80 | (v & 0x3F)));
    } else {
        lexerError(s, "escape sequence too large", kTokString);
    }
}

// Returns true when the string ended at an interpolation opener.
bool readShortString(Scanner *s, Token *token) {
    const int delimiter = s->current;
    saveAndAdvance(s);
    while (s->current != delimiter) {
        switch (s->current) {
            case kEndOfStream:
                lexerError(s, "unfinished string", kTokEof);
            case '\n':
            case '\r':
                lexerError(s, "unfinished string", kTokString);
            case '\\': {
                advance(s);  // the backslash is not saved
                int c = s->current;
                switch (c) {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'v': c = '\v'; break;
                    case '\n':
                    case '\r':
                        save(s, '\n');
                        // Consumes a CR LF pair as one break and keeps the line count right, so an
                        // escaped line break adds exactly one '\n' to the string.
                        incrementLine(s);
                        continue;
                    case kEndOfStream:
                        continue;  // the loop reports the unfinished string
                    case 'x': {
                        advance(s);
                        uint32_t v;
                        // The run is greedy: "\x41" is one byte, "\x41BC" is the two bytes 41 and
                        // BC, and three or five digits are an error.
                        const int digits = readHexDigits(s, 5, &v);
                        if (digits == 2) {
                            save(s, static_cast<int>(v));
                        } else if (digits == 4) {
                            save(s, static_cast<int>(v >> 8));
                            save(s, static_cast<int>(v & 0xFF));
                        } else {
                            lexerError(s, "escape sequence wrong size (2 or 4 digits)", kTokString);
                        }
                        continue;
                    }
                    case 'u': {
                        advance(s);
                        uint32_t v;
                        // Seven digits fit in 28 bits, so the value cannot wrap before the count
                        // is rejected.
                        const int digits = readHexDigits(s, 7, &v);
                        if (digits != 4 && digits != 6)
                            lexerError(s, "escape sequence wrong size (4 or 6 digits)", kTokString);
                        saveUtf8(s, v);
                        continue;
                    }
                    case '$':
                        if (delimiter == '"') {
                            // The '$' is saved where a closing quote would be, so the same length
                            // - 2 arithmetic works for a piece cut short by an interpolation.
                            saveAndAdvance(s);
                            // The piece is the text between the quote and the '$'.
                            token->value.string = lexerNewString(s, s->buffer->data + 1, s->buffer->length - 2);
                            return true;
                        }
                        // In a single-quoted string the escape is just a literal '$'.
                        saveAndAdvance(s);
                        continue;
                    default:
                        if (!isDigit(c)) {
                            saveAndAdvance(s);  // \\, \", \' and any other character stand for themselves
                            continue;
                        }
                        int value = 0;
                        int digits = 0;
                        // Takes at most three digits, so "\0651" is the byte 65 followed by the
                        // character '1'. Values 256 to 999 are rejected below.
                        do {
                            value = value * 10 + (s->current - '0');
                            advance(s);
                        } while (++digits < 3 && isDigit(s->current));
                        if (value > 255) lexerError(s, "escape sequence too large", kTokString);
                        save(s, value);
                        continue;
                }
                // Reached only by the named escapes: c holds the translated character while
                // current is still the letter, which the advance skips.
                save(s, c);
                advance(s);
                continue;
            }
            default:
                saveAndAdvance(s);
        }
    }
    saveAndAdvance(s);  // the closing delimiter
    token->value.string = lexerNewString(s, s->buffer->data + 1, s->buffer->length - 2);
    return false;
}

// Returns the token code and fills token->value for names, strings, numbers and '$'. `continue`
// restarts the scan after blanks and comments. Single-character tokens are returned as their own
// character code.
int scanToken(Scanner *s, Token *token) {
    bufferReset(s->buffer);
    for (;;) {
        switch (s->current) {
            case '\n':
            case '\r':
                incrementLine(s);
                continue;
            case '-': {
                advance(s);
                if (s->current != '-') return '-';
                advance(s);
                if (s->current == '[') {
                    // Decides between a long and a line comment. A malformed opener such as
                    // "--[=x" gives a negative level and falls through to skipping the rest of the
                    // line.
                    const int level = skipSeparator(s);
                    bufferReset(s->buffer);
                    if (level >= 0) {
                        readLongBracket(s, nullptr, level);
                        // The loop continues without passing the reset at the top, so leftover
                        // bracket bytes would otherwise become the start of the next token.
                        bufferReset(s->buffer);
                        continue;
                    }
                }
                while (!isLineBreak(s->current) && s->current != kEndOfStream) advance(s);
                bufferReset(s->buffer);
                continue;
            }
            case '[': {
                const int level = skipSeparator(s);
                if (level >= 0) {
                    readLongBracket(s, token, level);
                    return kTokString;
                }
                // A lone '[' is a token by itself, but once an '=' has followed it the text can
                // only be a long string opener, so "[=x" is an error.
                if (level == -1) return '[';
                lexerError(s, "invalid long string delimiter", kTokString);
            }
            case '=':
                advance(s);
                if (s->current != '=') return '=';
                advance(s);
                return kTokEq;
            case '<':
                advance(s);
                if (s->current == '<') { advance(s); return kTokShl; }
                if (s->current == '=') { advance(s); return kTokLe; }
                return '<';
            case '>':
                advance(s);
                if (s->current == '>') { advance(s); return kTokShr; }
                if (s->current == '=') { advance(s); return kTokGe; }
                return '>';
            case '^':
                advance(s);
                if (s->current == '^') { advance(s); return kTokXor; }
                return '^';
            case '~':
            // '!' is a synonym of '~': "!=" and "~=" both give kTokNe, and a lone '!' is returned
            // as '~'.
            case '!':
                advance(s);
                if (s->current == '=') { advance(s); return kTokNe; }
                return '~';
            case '"':
            case '\'':
                if (readShortString(s, token)) {
                    s->interpolation_depth++;
                    s->interpolation_pending = true;
                }
                return kTokString;
            case '.':
                // Saved, not just skipped, because in ".5" the dot is the first character of the
                // numeral that readNumeral continues.
                saveAndAdvance(s);
                if (s->current == '.') {
                    saveAndAdvance(s);
                    if (s->current == '.') {
                        saveAndAdvance(s);
                        return kTokDots;
                    }
                    return kTokConcat;
                }
                if (!isDigit(s->current)) return '.';
                readNumeral(s, token);
                return kTokNumber;
            case kEndOfStream:
                // Does not advance, so asking again at the end of input gives kTokEof again.
                return kTokEof;
            case '$': {
                advance(s);
                uint32_t value = 0;  // wraps like 32-bit signed arithmetic
                while (isDigit(s->current)) {
                    value = value * 10 + static_cast<uint32_t>(s->current - '0');
                    advance(s);
                }
                // "$12" gives 12, a bare "$" gives 0, and "$4294967295" comes out as -1.
                token->value.number = static_cast<int32_t>(value);
                return '$';
            }
            case '\\':
                if (s->interpolation_depth > 0) {
                    // The closing backslash becomes the opening quote of the next piece.
                    s->interpolation_depth--;
                    // Only current is replaced; the stream is already past the backslash. The next
                    // scan therefore sees a double-quoted string starting here, and "a\$x\b"
                    // becomes "a" .. x .. "b".
                    s->current = '"';
                    return kTokConcat;
                }
                advance(s);
                return '\\';
            default: {
                // Line breaks also count as space, but they were handled by their own cases above,
                // which is what keeps the line number correct.
                if (isSpace(s->current)) {
                    advance(s);
                    continue;
                }
                if (isDigit(s->current)) {
                    readNumeral(s, token);
                    return kTokNumber;
                }
                if (isLetter(s->current) || s->current == '_') {
                    do {
                        saveAndAdvance(s);
                    } while (isAlnum(s->current) || s->current == '_');
                    StringObject *name = lexerNewString(s, s->buffer->data, s->buffer->length);
                    // Marks run from 1, so "and" (mark 1) maps to kFirstToken and "while" (mark
                    // 22) to kFirstToken + 21, the same positions as in kTokenTexts.
                    if (reservedWordOf(name) > 0) return kFirstToken - 1 + reservedWordOf(name);
                    token->value.string = name;
                    return kTokName;
                }
                const int c = s->current;
                advance(s);
                return c;
            }
        }
    }
}

// The next token: the `..` owed to an interpolation opener, else a scanned one.
void scanInto(Scanner *s, Token *token) {
    // Reads no input, so the expression right after the '$' is scanned by the following call. The
    // flag is cleared first so that the operator is delivered once.
    if (s->interpolation_pending) {
        s->interpolation_pending = false;
        token->code = kTokConcat;
        return;
    }
    token->code = scanToken(s, token);
}

}  // namespace

void lexerInitReservedWords(lua_State *L) {
    for (int i = 0; i < kReservedWordCount; i++) {
        StringObject *word = stringInternC(L, kTokenTexts[i]);
        stringFix(word);
        // The mark is i + 1 because 0 stands for an ordinary name. It belongs to the interned
        // string object, so scanning the same spelling later finds it without comparing text.
        setReservedWord(word, static_cast<uint8_t>(i + 1));
    }
}

void lexerSetInput(lua_State *L, Scanner *s, ChunkStream *z, StringObject *source, ByteBuffer *buffer) {
    s->decimal_point = '.';
    s->state = L;
    s->token.code = kTokEof;  // an error before the first token has one to show
    s->lookahead.code = kTokEof;
    s->stream = z;
    // Until a builder is set, lexerNewString interns strings without anchoring them.
    s->builder = nullptr;
    s->line = 1;
    s->last_line = 1;
    s->source = source;
    s->interpolation_depth = 0;
    s->interpolation_pending = false;
    s->buffer = buffer;
    bufferResize(L, buffer, kInitialBuffer);
    bufferReset(buffer);
    // Must come last, since it reads from the stream set above; scanToken expects current to be
    // loaded already.
    advance(s);
}

void lexerNext(Scanner *s) {
    s->last_line = s->line;
    // kTokEof doubles as "nothing peeked". If the peeked token really was the end of input,
    // scanning again returns the same code, so nothing is lost.
    if (s->lookahead.code != kTokEof) {
        s->token = s->lookahead;
        s->lookahead.code = kTokEof;
    } else {
        scanInto(s, &s->token);
    }
}

// Holds one token at most: lexerNext must consume it before another peek. Scanning ahead can also
// move s->line past the line of the current token.
void lexerPeek(Scanner *s) {
    assert(s->lookahead.code == kTokEof);
    scanInto(s, &s->lookahead);
}

const char *lexerTokenText(Scanner *s, int code) {
    if (code >= kFirstToken) return kTokenTexts[code - kFirstToken];
    // Control characters are shown by number, for example "char(7)". The sign test comes first
    // because iscntrl is not defined for arbitrary negative values.
    if (code >= 0 && std::iscntrl(code)) return pushFormat(s->state, "char(%d)", code);
    return pushFormat(s->state, "%c", code);
}

// Interns the text and, when a function is being compiled, makes the string a key of its
// constant_index table so that the collector keeps it while the parser still holds it.
StringObject *lexerNewString(Scanner *s, const char *text, size_t len) {
    lua_State *L = s->state;
    StringObject *str = stringIntern(L, text, len);
    FunctionBuilder *fb = s->builder;
    if (fb != nullptr) {
        TableObject *anchors = fb->constant_index;
        // An existing entry may already map this string to its constant index, and writing true
        // over it would lose that index.
        if (isNil(tableGetStr(anchors, str))) {
            Value *slot = tableSetStr(L, anchors, str);
            setBoolean(slot, 1);
            Value key;
            setString(&key, str);
            // The table may already have been visited by the collector in this cycle, so the new
            // key has to be reported to it.
            barrierBackward(L, anchors, &key);
        }
    }
    return str;
}

// Does not return. Several switch cases in the scanner have no break after calling it and depend
// on that.
void lexerError(Scanner *s, const char *message, int code) {
    lua_State *L = s->state;
    char chunk[kChunkIdSize];
    shortenChunkName(chunk, stringText(s->source), kChunkIdSize);
    const char *text = pushFormat(L, "%s:%d: %s", chunk, s->line, message);
    if (code != 0) {
        const char *near;
        if (code == kTokName || code == kTokString || code == kTokNumber) {
            // For tokens with variable text the raw buffer is quoted, opening quote included, so a
            // broken string reads like: near '"abc'. The terminator is needed because the buffer
            // is formatted as a C string.
            save(s, '\0');
            near = s->buffer->data;
        } else {
            near = lexerTokenText(s, code);
        }
        pushFormat(L, "%s near '%s'", text, near);
    }
    throwError(L, LUA_ERRSYNTAX);
}

// Reports the current token as the place of the error, or the end-of-input token if none has been
// read yet.
void lexerSyntaxError(Scanner *s, const char *message) { lexerError(s, message, s->token.code); }
