// tools/compile.cpp: playpen-compile, the source compiler's command-line front end: compiles
// each file given (or standard input for "-"), reports syntax errors on standard error, and
// optionally prints a listing of the compiled code or writes a precompiled chunk.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/chunk.h"
#include "compiler/listing.h"
#include "engine/playpen.h"
#include "engine/state.h"

namespace {

const char *const kProgramName = "playpen-compile";
const char *const kDefaultOutput = "playpen.out";  // written when no -o, -p or -l is given

// After parseOptions returns, files is never empty, and a non-null output means exactly one file
// and no parse_only. The strings are borrowed from argv or are literals, so nothing here is freed.
struct Options {
    bool parse_only = false;
    bool listing = false;
    bool meanings = false;
    bool strip = false;
    const char *output = nullptr;
    std::vector<const char *> files;
};

void printUsage(FILE *to) {
    std::fprintf(to,
                 "usage: %s [options] file...\n"
                 "Compiles each file (\"-\" is standard input) and reports syntax errors.\n"
                 "Options:\n"
                 "  -p       parse only: check the syntax, write nothing\n"
                 "  -l       print a listing of the compiled code of every function\n"
                 "  -m       with -l, follow each instruction by its meaning\n"
                 "  -o FILE  write the precompiled chunk to FILE (one input file);\n"
                 "           without -o, -p or -l it goes to playpen.out\n"
                 "  -s       strip debug information from the precompiled chunk\n"
                 "  --       stop handling options\n"
                 "  --help   show this text\n",
                 kProgramName);
}

// Ends the process on the spot, without closing the interpreter state, so it suits only errors
// after which no other file should be tried. A detail follows the message after one space, as in
// "cannot open out.bin".
[[noreturn]] void fail(const char *message, const char *detail = nullptr) {
    if (detail) std::fprintf(stderr, "%s: %s %s\n", kProgramName, message, detail);
    else std::fprintf(stderr, "%s: %s\n", kProgramName, message);
    std::exit(EXIT_FAILURE);
}

Options parseOptions(int argc, char **argv) {
    Options o;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" counts as a file, and after "--" so does everything else: "-- -p" compiles a
        // file named "-p".
        if (options_done || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            o.files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            printUsage(stdout);
            std::exit(EXIT_SUCCESS);
        } else if (std::strcmp(arg, "-p") == 0) {
            o.parse_only = true;
        } else if (std::strcmp(arg, "-l") == 0) {
            o.listing = true;
        } else if (std::strcmp(arg, "-m") == 0) {
            o.meanings = true;
        } else if (std::strcmp(arg, "-s") == 0) {
            o.strip = true;
        } else if (std::strcmp(arg, "-o") == 0) {
            // The next argument is taken whatever it looks like, so "-o -l x" writes to a file
            // named "-l". When -o is repeated, the last one wins.
            if (i + 1 >= argc) fail("'-o' needs a file name");
            o.output = argv[++i];
        } else {
            std::fprintf(stderr, "%s: unrecognized option '%s'\n", kProgramName, arg);
            printUsage(stderr);
            std::exit(EXIT_FAILURE);
        }
    }
    if (o.files.empty()) {
        printUsage(stderr);
        std::exit(EXIT_FAILURE);
    }
    if (o.output != nullptr && o.files.size() != 1) fail("'-o' takes exactly one input file");
    if (o.output != nullptr && o.parse_only) fail("'-o' and '-p' exclude each other");
    // Runs after the two -o checks, so the default name is never mistaken for one the user gave.
    // With -l alone output stays null, and several files can then be listed in one run.
    if (o.output == nullptr && !o.parse_only && !o.listing) {
        if (o.files.size() != 1) fail("without -o, -p or -l, one input file is compiled to", kDefaultOutput);
        o.output = kDefaultOutput;
    }
    return o;
}

// Non-zero tells the dumper that the write failed. A short write counts as failure, while an empty
// piece succeeds because 0 == 0.
int writeToFile(lua_State *, const void *p, size_t size, void *data) {
    return std::fwrite(p, 1, size, static_cast<FILE *>(data)) == size ? 0 : 1;
}

// Valid only right after a successful load: top points one past the last value, and the value's
// type is not checked.
const Prototype *prototypeOnTop(lua_State *L) {
    const Value *v = L->top - 1;
    return asClosure(v)->script.proto;
}

}  // namespace

int main(int argc, char **argv) {
    const Options options = parseOptions(argc, argv);
    lua_State *L = luaL_newstate();
    if (L == nullptr) fail("cannot create state: not enough memory");
    int status = EXIT_SUCCESS;
    for (const char *file : options.files) {
        const bool from_stdin = std::strcmp(file, "-") == 0;
        // A null name makes the loader read standard input. Either the function or an error
        // message is left on the stack.
        if (luaL_loadfile(L, from_stdin ? nullptr : file) != 0) {
            const char *message = lua_tostring(L, -1);
            std::fprintf(stderr, "%s: %s\n", kProgramName, message ? message : "(error object is not a string)");
            lua_pop(L, 1);
            // A file that does not load spoils the exit status, but the remaining files are still
            // compiled.
            status = EXIT_FAILURE;
            continue;
        }
        if (options.listing) {
            ListingOptions listing;
            listing.meanings = options.meanings;
            const std::string text = listPrototype(prototypeOnTop(L), listing);
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        if (options.output != nullptr) {
            // Opened only once the source has compiled, so a syntax error leaves an earlier output
            // file untouched.
            FILE *out = std::fopen(options.output, "wb");
            if (out == nullptr) fail("cannot open", options.output);
            const int dumped = chunkDump(L, prototypeOnTop(L), writeToFile, out, options.strip);
            // fclose comes first so that the file is closed even after a failed dump, and because
            // buffered data may fail to reach the disk only then.
            if (std::fclose(out) != 0 || dumped != 0) fail("cannot write", options.output);
        }
        // Drops the compiled function, so each file starts with the same stack height.
        lua_pop(L, 1);
    }
    lua_close(L);
    return status;
}
