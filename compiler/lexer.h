// compiler/lexer.h: tokens and the Scanner that turns source bytes pulled from a ChunkStream into
// tokens for the parser, with the additions continue, <<, >>, ^^, !=, ! (as ~), $ / $n, the \x
// and \u escapes and string interpolation. It also formats and raises every compile error.
#pragma once

#include "compiler/stream.h"
#include "engine/state.h"

struct FunctionBuilder;

// Codes below 257 are single characters (the byte value); the rest follow.
enum TokenKind : int {
    // The 22 reserved words, in the order of their reserved numbers 1..22.
    kTokAnd = 257, kTokBreak, kTokContinue, kTokDo, kTokElse, kTokElseif, kTokEnd, kTokFalse,
    kTokFor, kTokFunction, kTokIf, kTokIn, kTokLocal, kTokNil, kTokNot, kTokOr, kTokRepeat,
    kTokReturn, kTokThen, kTokTrue, kTokUntil, kTokWhile,
    // Other multi-character tokens.
    kTokConcat, kTokDots, kTokEq, kTokGe, kTokLe, kTokNe, kTokNumber, kTokName, kTokString,
    kTokEof, kTokShl, kTokShr, kTokXor
};
constexpr int kFirstToken = kTokAnd;
constexpr int kReservedWordCount = 22;
static_assert(kTokWhile == 278 && kTokEof == 288 && kTokXor == 291, "token codes");

struct Token {
    int code;  // TokenKind or a character
    union {
        lua_Number number;     // <number>, and the index of '$'
        StringObject *string;  // <name>, <string>
    } value;
};

// Lives on the machine stack of the parser entry; one compilation on one thread.
struct Scanner {
    int current;                // current character 0..255, or kEndOfStream
    int line;                   // line of current, from 1
    int last_line;              // line of the last token consumed (stamped on instructions)
    Token token;                // current token
    Token lookahead;            // one-token lookahead; kTokEof when empty
    FunctionBuilder *builder;   // innermost function being compiled
    lua_State *state;           // owning thread
    ChunkStream *stream;        // input
    ByteBuffer *buffer;         // text of the token being scanned (owned by the caller)
    StringObject *source;       // chunk name
    char decimal_point;         // decimal point used when converting numerals
    int interpolation_depth;    // interpolations opened by \$ and not yet closed
    bool interpolation_pending; // a `..` is owed after the string piece just scanned
};

// Display texts of the token codes from 257, ended by a null entry.
extern const char *const kTokenTexts[];

void lexerSetInput(lua_State *L, Scanner *s, ChunkStream *z, StringObject *source, ByteBuffer *buffer);
void lexerNext(Scanner *s);  // consumes the current token
void lexerPeek(Scanner *s);  // scans one token into lookahead (which must be empty)
// Text of a token code for messages; a single character's text is pushed on the stack.
const char *lexerTokenText(Scanner *s, int code);
// Interns a string and anchors it in the current builder's constant-index table.
StringObject *lexerNewString(Scanner *s, const char *text, size_t len);
// Raises "chunk:line: message" (with "near 'token'" when code is not 0) as LUA_ERRSYNTAX.
[[noreturn]] void lexerError(Scanner *s, const char *message, int code);
// A lexical error near the current token.
[[noreturn]] void lexerSyntaxError(Scanner *s, const char *message);
