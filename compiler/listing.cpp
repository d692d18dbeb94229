// compiler/listing.cpp: the readable listing of a prototype tree: one line per instruction with
// its opcode name, operands decoded through the mode bytes (constants, upvalue names and jump
// targets resolved) and its source line; the words that follow CLOSURE and a long SETLIST are
// shown for what they are; on request each instruction's meaning follows it. The instruction
// tables come from compiler/opcodes.def.
#include "compiler/listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "compiler/opcodes.h"

namespace {

// What a word of code is: an instruction, or data consumed by the instruction before it.
struct WordRole {
    // Words count as instructions unless classifyWords marks them, so only the data words after
    // CLOSURE and SETLIST need a role written.
    enum Kind { kInstruction, kClosureUpvalue, kSetListBlock } kind = kInstruction;
    int child = 0;    // kClosureUpvalue: the nested function
    int upvalue = 0;  // kClosureUpvalue: which of its upvalues
};

// A data word can hold any bits, so it can't be recognised by looking at it alone. The walk
// therefore starts at pc 0 and lets each instruction claim the words after it: a CLOSURE at pc 4
// whose child has 2 upvalues marks pc 5 and 6, and decoding resumes at pc 7.
std::vector<WordRole> classifyWords(const Prototype *p) {
    std::vector<WordRole> roles(static_cast<size_t>(p->code_size));
    for (int pc = 0; pc < p->code_size; pc++) {
        const Instruction i = p->code[pc];
        const OpCode o = opcodeOf(i);
        // A child index out of range or a null child claims no words, so what follows is then
        // listed as ordinary instructions. Roles of kind kClosureUpvalue thus always name an
        // existing child, which instructionText relies on.
        if (o == OP_CLOSURE && argBx(i) < p->children_size && p->children[argBx(i)] != nullptr) {
            const int nups = p->children[argBx(i)]->nups;
            // The second bound keeps the marking inside roles when the code ends before all the
            // upvalue words have appeared.
            for (int k = 0; k < nups && pc + 1 < p->code_size; k++) {
                pc++;
                roles[static_cast<size_t>(pc)].kind = WordRole::kClosureUpvalue;
                roles[static_cast<size_t>(pc)].child = argBx(i);
                roles[static_cast<size_t>(pc)].upvalue = k;
            }
        } else if (o == OP_SETLIST && argC(i) == 0 && pc + 1 < p->code_size) {
            // C = 0 means the block number is in the following word, which must be skipped here so
            // that it isn't decoded as an opcode.
            roles[static_cast<size_t>(++pc)].kind = WordRole::kSetListBlock;
        }
    }
    return roles;
}

// The format must contain exactly one int conversion. The text is cut at 47 characters, which the
// short formats used in this listing don't reach.
void appendFormat(std::string &out, const char *fmt, int value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, value);
    out += buf;
}

std::string upvalueText(const Prototype *p, int index) {
    std::string text;
    appendFormat(text, "u%d", index);
    // The name table may be shorter than the upvalue count or hold null entries; then only the
    // index is shown, as u2 instead of u2(name).
    if (index >= 0 && index < p->upvalue_names_size && p->upvalue_names[index] != nullptr) {
        text += '(';
        text += stringText(p->upvalue_names[index]);
        text += ')';
    }
    return text;
}

std::string constantText(const Prototype *p, int index) {
    if (index < 0 || index >= p->constants_size) {
        std::string bad;
        // An index outside the table is printed with a question mark, such as k300?, instead of
        // reading past the constants.
        appendFormat(bad, "k%d?", index);
        return bad;
    }
    return listConstant(&p->constants[index]);
}

std::string registerOrConstant(const Prototype *p, int operand) {
    // Bit 256 separates the two meanings of a 9-bit operand: 259 is constant 3, while 3 is
    // register r3.
    if (isConstantOperand(operand)) return constantText(p, constantIndexOf(operand));
    std::string text;
    appendFormat(text, "r%d", operand);
    return text;
}

// B or C decoded by its use in the mode byte.
void appendOperand(std::string &out, const Prototype *p, OpArgUse use, int value) {
    switch (use) {
        case kArgUnused: return;
        case kArgNumber: appendFormat(out, " %d", value); return;
        // Only B and C operands reach this switch, so this use is a register here; jump offsets
        // sit in sBx and are printed by instructionText.
        case kArgRegOrJump: appendFormat(out, " r%d", value); return;
        case kArgRegOrConst:
            out += ' ';
            out += registerOrConstant(p, value);
            return;
    }
}

std::string instructionText(const Prototype *p, int pc, const WordRole &role) {
    const Instruction i = p->code[pc];
    std::string out;
    // Data words are handled before any opcode decoding. A block word is one whole integer, so
    // none of its bit fields mean anything.
    if (role.kind == WordRole::kSetListBlock) {
        appendFormat(out, ". block %d", static_cast<int>(i));
        return out;
    }
    if (role.kind == WordRole::kClosureUpvalue) {
        const Prototype *child = p->children[role.child];
        out = ". upvalue ";
        if (role.upvalue < child->upvalue_names_size && child->upvalue_names[role.upvalue] != nullptr)
            out += stringText(child->upvalue_names[role.upvalue]);
        else
            appendFormat(out, "%d", role.upvalue);
        // The opcode of this word only tells where the captured variable lives: MOVE means
        // register B of the enclosing function, otherwise B is an index into the enclosing
        // function's own upvalues. emitClosure in the parser writes these words.
        if (opcodeOf(i) == OP_MOVE) appendFormat(out, " <- r%d", argB(i));
        else out += " <- " + upvalueText(p, argB(i));
        return out;
    }
    const int op = opcodeOf(i);
    // The opcode field has 6 bits and can hold 0 to 63, but there are only 44 opcodes. Values 44
    // to 63 must stop here, before they index the name and mode tables.
    if (op >= kOpcodeCount) {
        appendFormat(out, "(invalid opcode %d)", op);
        return out;
    }
    const OpCode o = static_cast<OpCode>(op);
    out = kOpcodeNames[o];
    const int a = argA(i);
    switch (o) {
        case OP_EQ:
        case OP_LT:
        case OP_LE: appendFormat(out, " %d", a); break;  // the expected outcome
        case OP_JMP: break;
        default: appendFormat(out, " r%d", a); break;
    }
    switch (opFormat(o)) {
        case kFormatABC:
            // The mode byte describes this B as a plain number, so the upvalue's name would be
            // lost without this case.
            if (o == OP_GETUPVAL || o == OP_SETUPVAL) {
                out += ' ' + upvalueText(p, argB(i));
            } else if (o == OP_TEST) {
                appendFormat(out, " %d", argC(i));  // B is not used
            } else {
                appendOperand(out, p, opArgB(o), argB(i));
                appendOperand(out, p, opArgC(o), argC(i));
            }
            break;
        case kFormatABx:
            if (o == OP_CLOSURE) appendFormat(out, " f%d", argBx(i));
            else out += ' ' + constantText(p, argBx(i));
            break;
        // The offset counts from the instruction after the jump: sBx = -4 at pc 10 gives 10 + 1 -
        // 4 = 7.
        case kFormatAsBx: appendFormat(out, " -> %d", pc + 1 + argSBx(i)); break;
    }
    return out;
}

// The meaning of an instruction from compiler/opcodes.def, in a column after its text. Words
// that are data of the instruction before them, and invalid opcodes, have none.
void appendMeaning(std::string &line, Instruction i, const WordRole &role) {
    constexpr size_t kMeaningColumn = 48;
    if (role.kind != WordRole::kInstruction || opcodeOf(i) >= kOpcodeCount) return;
    // Short lines are padded to column 48. A line already that long still gets one space, so a
    // 60-character line grows to 61 before the semicolon.
    line.resize(std::max(line.size() + 1, kMeaningColumn), ' ');
    line += "; ";
    line += kOpcodeMeanings[opcodeOf(i)];
}

// Appends one function, then recurses into its children with the same options. The path is empty
// for the root and grows by child index, so "0.2" is child 2 of child 0, matching the fN operands
// of CLOSURE.
void listFunction(std::string &out, const Prototype *p, const ListingOptions &options, const std::string &path) {
    if (options.header) {
        char buf[256];
        const char *source = p->source ? stringText(p->source) : "?";
        if (p->linedefined == 0)
            std::snprintf(buf, sizeof buf, "main <%s> ", source);
        else
            std::snprintf(buf, sizeof buf, "function %s <%s:%d,%d> ", path.c_str(), source, p->linedefined,
                          p->lastlinedefined);
        out += buf;
        std::snprintf(buf, sizeof buf,
                      "(%d instructions) params %d%s, registers %d, upvalues %d, locals %d, constants %d, "
                      "functions %d\n",
                      p->code_size, p->num_params, (p->vararg_flags & kVarargIsVararg) ? " + vararg" : "",
                      p->max_stack, p->nups, p->local_vars_size, p->constants_size, p->children_size);
        out += buf;
    }
    const std::vector<WordRole> roles = classifyWords(p);
    for (int pc = 0; pc < p->code_size; pc++) {
        std::string line;
        if (options.pcs) appendFormat(line, "%5d ", pc);
        if (options.lines) {
            const int l = pc < p->line_info_size ? p->line_info[pc] : 0;
            std::string tag = "[";
            appendFormat(tag, "%d", l);
            tag += ']';
            char buf[32];
            // The brackets are joined to the number first so that the padding applies to the whole
            // tag and the columns stay aligned.
            std::snprintf(buf, sizeof buf, "%-6s ", tag.c_str());
            line += buf;
        }
        line += instructionText(p, pc, roles[static_cast<size_t>(pc)]);
        if (options.meanings) appendMeaning(line, p->code[pc], roles[static_cast<size_t>(pc)]);
        out += line;
        out += '\n';
    }
    if (options.header) {
        for (int k = 0; k < p->local_vars_size; k++) {
            const LocalVarInfo &v = p->local_vars[k];
            char buf[64];
            // The range is half open: end_pc is the pc that followed when the scope closed, so
            // 3..7 covers instructions 3 to 6.
            std::snprintf(buf, sizeof buf, " %d..%d\n", v.start_pc, v.end_pc);
            out += "  local ";
            out += v.var_name ? stringText(v.var_name) : "?";
            out += buf;
        }
    }
    if (!options.nested) return;
    for (int k = 0; k < p->children_size; k++) {
        // A null child is left out without renumbering the later ones, so their paths still agree
        // with the CLOSURE operands.
        if (p->children[k] == nullptr) continue;
        std::string child_path = path;
        if (!child_path.empty()) child_path += '.';
        appendFormat(child_path, "%d", k);
        listFunction(out, p->children[k], options, child_path);
    }
}

}  // namespace

std::string listConstant(const Value *v) {
    char buf[kNumberBufferSize];
    switch (v->tag) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return v->payload.b ? "true" : "false";
        case LUA_TNUMBER: formatNumber(buf, v->payload.n); return buf;
        case LUA_TSTRING: {
            const StringObject *s = asString(v);
            // Reading the bytes as unsigned keeps those from 128 up from turning negative and
            // being taken for control characters below 32; they are copied through as they are.
            const unsigned char *text = reinterpret_cast<const unsigned char *>(stringText(s));
            std::string out = "\"";
            // The stored length drives the loop, so a zero byte inside the string is shown as \000
            // and doesn't end the text.
            for (uint32_t k = 0; k < s->len; k++) {
                const unsigned char c = text[k];
                switch (c) {
                    case '"': out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '\t': out += "\\t"; break;
                    default:
                        if (c < 32 || c == 127) {
                            char esc[8];
                            // Always three digits, so a digit that follows can't be read as part
                            // of the escape: byte 1 and then the character 2 give \0012.
                            std::snprintf(esc, sizeof esc, "\\%03d", c);
                            out += esc;
                        } else {
                            out += static_cast<char>(c);
                        }
                }
            }
            out += '"';
            return out;
        }
        default: return "?";
    }
}

// The whole function is classified again on each call, because the role of pc depends on the words
// before it. pc must lie within the code; it isn't checked here.
std::string listInstruction(const Prototype *p, int pc) {
    const std::vector<WordRole> roles = classifyWords(p);
    return instructionText(p, pc, roles[static_cast<size_t>(pc)]);
}

std::string listPrototype(const Prototype *p, const ListingOptions &options) {
    std::string out;
    listFunction(out, p, options, "");
    return out;
}
