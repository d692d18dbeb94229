// compiler/codegen.cpp: the code generator: instruction emission with line stamps, jump lists
// threaded through the JMP words themselves, register allocation on a stack discipline,
// duplicate-free constants (one table access each), discharge of pending expressions,
// conditional jumps, operators with constant folding (bitwise ones included) and SETLIST.
// The parser that drives it is compiler/parser.cpp.
#include "compiler/codegen.h"

#include <cmath>
#include <utility>

#include "runtime/collector.h"
#include "runtime/numbers.h"
#include "runtime/table.h"

namespace {

lua_State *stateOf(FunctionBuilder *fb) { return fb->state; }

// ---- Jumps ----

int jumpTarget(FunctionBuilder *fb, int pc) {
    // While a jump waits for its target, its offset links to the next jump of its list instead. A
    // jump at pc 10 with offset -4 links to pc 7.
    const int offset = argSBx(codeInstruction(fb, pc));
    return offset == kNoJump ? kNoJump : pc + 1 + offset;
}

void fixJump(FunctionBuilder *fb, int pc, int dest) {
    // Offsets count from the instruction after the jump, so a jump at pc 5 to pc 9 stores 3.
    const int offset = dest - (pc + 1);
    if (offset > kMaxArgSBx || offset < -kMaxArgSBx) lexerSyntaxError(fb->scanner, "control structure too long");
    setArgSBx(codeInstruction(fb, pc), offset);
}

// The instruction that decides a jump: the test before it, if any.
Instruction *jumpControl(FunctionBuilder *fb, int pc) {
    Instruction *i = &codeInstruction(fb, pc);
    // A jump at pc 0 has nothing before it, so the pc test keeps i - 1 inside the code.
    if (pc >= 1 && opIsTest(opcodeOf(*(i - 1)))) return i - 1;
    return i;
}

// True when some jump of the list is not decided by a TESTSET. Such a jump brings no value along,
// so toRegister has to emit LOADBOOLs for it to land on.
bool needValue(FunctionBuilder *fb, int list) {
    for (; list != kNoJump; list = jumpTarget(fb, list))
        if (opcodeOf(*jumpControl(fb, list)) != OP_TESTSET) return true;
    return false;
}

// A TESTSET before the jump either stores into reg or, without a useful register, becomes TEST.
bool fixTestRegister(FunctionBuilder *fb, int node, int reg) {
    Instruction *i = jumpControl(fb, node);
    if (opcodeOf(*i) != OP_TESTSET) return false;
    // A TESTSET whose source already is reg has nothing to copy: with B = 3 and reg = 3 it becomes
    // a TEST of register 3.
    if (reg != kNoRegister && reg != argB(*i)) setArgA(*i, reg);
    else *i = encodeABC(OP_TEST, argB(*i), 0, argC(*i));
    return true;
}

// Turns each TESTSET of the list into a plain TEST, so its jump no longer delivers the operand's
// value.
void removeValues(FunctionBuilder *fb, int list) {
    for (; list != kNoJump; list = jumpTarget(fb, list)) fixTestRegister(fb, list, kNoRegister);
}

// Patches a whole list: jumps decided by a TESTSET go to value_target, the others to
// default_target. With kNoRegister the TESTSETs lose their store, and the callers that do this
// pass the same target twice.
void resolveWithValues(FunctionBuilder *fb, int list, int value_target, int reg, int default_target) {
    while (list != kNoJump) {
        // fixJump overwrites the offset that holds the link, so the next jump must be read first.
        const int next = jumpTarget(fb, list);
        if (fixTestRegister(fb, list, reg)) fixJump(fb, list, value_target);
        else fixJump(fb, list, default_target);
        list = next;
    }
}

// e must be an EXPR_JUMP. Its comparison holds the condition in A, whereas TEST and TESTSET hold
// theirs in C and would not be inverted by this.
void invertJump(FunctionBuilder *fb, ExprInfo *e) {
    Instruction *i = jumpControl(fb, e->info);
    setArgA(*i, argA(*i) == 0 ? 1 : 0);
}

// Returns the pc of the jump, not of the test before it; jumpControl finds the test again from
// there.
int conditionalJump(FunctionBuilder *fb, OpCode o, int a, int b, int c) {
    codeEmitABC(fb, o, a, b, c);
    return codeJump(fb);
}

// ---- Registers ----

void freeRegister(FunctionBuilder *fb, int reg) {
    // Temporaries are released in stack order: with free_register at 6, only register 5 may go.
    // Constant operands and the registers of active locals are passed over.
    if (!isConstantOperand(reg) && reg >= fb->active_local_count) {
        fb->free_register--;
        assert(reg == fb->free_register);
    }
}

void freeExpression(FunctionBuilder *fb, ExprInfo *e) {
    if (e->kind == EXPR_NONRELOCATABLE) freeRegister(fb, e->info);
}

// ---- Constants ----

// The index of value in the constant table, added when new. key is value itself, except nil,
// which is keyed by the table (nil cannot be a key).
int addConstant(FunctionBuilder *fb, const Value *key, const Value *value) {
    lua_State *L = stateOf(fb);
    TableObject *index = fb->constant_index;
    Value *slot = nullptr;
    // NaN cannot be a table key, so it skips the index and gets a new entry each time.
    const bool keyed = !(isNumber(key) && std::isnan(key->payload.n));
    if (keyed) {
        slot = tableSet(L, index, key);  // the one table access: finds or inserts
        // A number in the slot is the position of an equal constant added earlier; a new slot does
        // not hold one yet.
        if (isNumber(slot)) return static_cast<int>(slot->payload.n);
        barrierBackward(L, index, key);
    }
    Prototype *p = fb->proto;
    const int k = fb->constant_count;
    if (k >= p->constants_size) {
        const int old_size = p->constants_size;
        p->constants = memGrowVector(L, p->constants, &p->constants_size, kMaxConstants, "constant table overflow");
        // The vector grows by more than is used at once, so the spare entries are made valid
        // values.
        for (int i = old_size; i < p->constants_size; i++) setNil(&p->constants[i]);
    }
    if (slot != nullptr) setNumber(slot, k);
    p->constants[k] = *value;
    barrierForward(L, &p->header, value);
    return fb->constant_count++;
}

int booleanConstant(FunctionBuilder *fb, bool b) {
    Value v;
    setBoolean(&v, b);
    return addConstant(fb, &v, &v);
}

int nilConstant(FunctionBuilder *fb) {
    Value key, v;
    // Strings, numbers and booleans are the other keys in use, so the index table itself cannot
    // clash with one of them.
    setTable(&key, fb->constant_index);
    setNil(&v);
    return addConstant(fb, &key, &v);
}

// ---- Expressions ----

bool isNumeral(const ExprInfo *e) {
    // With jumps pending, the result may come from another branch, so the number alone does not
    // stand for the expression.
    return e->kind == EXPR_NUMBER && e->true_list == kNoJump && e->false_list == kNoJump;
}

// Puts the value of e into reg but leaves its jump lists alone. Callers that need the jumps
// settled as well use toRegister.
void dischargeToRegister(FunctionBuilder *fb, ExprInfo *e, int reg) {
    codeDischargeVars(fb, e);
    switch (e->kind) {
        case EXPR_NIL: codeNil(fb, reg, 1); break;
        case EXPR_FALSE:
        case EXPR_TRUE: codeEmitABC(fb, OP_LOADBOOL, reg, e->kind == EXPR_TRUE, 0); break;
        case EXPR_CONSTANT: codeEmitABx(fb, OP_LOADK, reg, e->info); break;
        case EXPR_NUMBER: codeEmitABx(fb, OP_LOADK, reg, codeNumberConstant(fb, e->number)); break;
        // The instruction was emitted with A still open, so filling it in now saves a MOVE.
        case EXPR_RELOCATABLE: setArgA(codeInstruction(fb, e->info), reg); break;
        case EXPR_NONRELOCATABLE:
            if (reg != e->info) codeEmitABC(fb, OP_MOVE, reg, e->info, 0);
            break;
        default:
            assert(e->kind == EXPR_VOID || e->kind == EXPR_JUMP);
            // A void expression has no value and a comparison is still only a jump, so e stays as
            // it is; toRegister finishes the jump case.
            return;
    }
    e->info = reg;
    e->kind = EXPR_NONRELOCATABLE;
}

void dischargeToAnyRegister(FunctionBuilder *fb, ExprInfo *e) {
    if (e->kind != EXPR_NONRELOCATABLE) {
        codeReserveRegisters(fb, 1);
        dischargeToRegister(fb, e, fb->free_register - 1);
    }
}

// A jump of 1 makes LOADBOOL skip the next instruction, which is how the load of false steps over
// the load of true.
int loadBooleanLabel(FunctionBuilder *fb, int reg, int b, int jump) {
    codeLabel(fb);  // the LOADBOOL is a jump target
    return codeEmitABC(fb, OP_LOADBOOL, reg, b, jump);
}

// Puts the final value of e into reg, whichever path computed it: the fall-through value, a
// TESTSET that stores on its way out, or one of two LOADBOOLs. Afterwards the jump lists are
// empty.
void toRegister(FunctionBuilder *fb, ExprInfo *e, int reg) {
    dischargeToRegister(fb, e, reg);
    // The jump of a comparison is taken when it holds, so it belongs with the true exits.
    if (e->kind == EXPR_JUMP) codeConcatList(fb, &e->true_list, e->info);
    if (exprHasJumps(e)) {
        int load_false = kNoJump;
        int load_true = kNoJump;
        if (needValue(fb, e->true_list) || needValue(fb, e->false_list)) {
            // A value already in reg has to jump over both loads. A comparison has none and falls
            // into the load of false: x = a < b becomes LT, JMP to the second load, LOADBOOL 0
            // that skips, LOADBOOL 1.
            const int skip = e->kind == EXPR_JUMP ? kNoJump : codeJump(fb);
            load_false = loadBooleanLabel(fb, reg, 0, 1);
            load_true = loadBooleanLabel(fb, reg, 1, 0);
            codeResolveToHere(fb, skip);
        }
        const int final = codeLabel(fb);
        // Jumps that carry their value go past the loads; the rest go to the load that matches
        // their list.
        resolveWithValues(fb, e->false_list, final, reg, load_false);
        resolveWithValues(fb, e->true_list, final, reg, load_true);
    }
    e->true_list = e->false_list = kNoJump;
    e->info = reg;
    e->kind = EXPR_NONRELOCATABLE;
}

// Emits a jump taken when the truth of e equals cond and returns its pc for the caller to put in a
// list.
int jumpOnCondition(FunctionBuilder *fb, ExprInfo *e, int cond) {
    if (e->kind == EXPR_RELOCATABLE) {
        const Instruction i = codeInstruction(fb, e->info);
        if (opcodeOf(i) == OP_NOT) {
            // This relies on the NOT being the last instruction emitted; the TEST is written over
            // it.
            fb->pc--;  // drop the NOT: test its operand with the opposite condition
            return conditionalJump(fb, OP_TEST, argB(i), 0, cond == 0 ? 1 : 0);
        }
    }
    // Only the value goes to a register: pending jumps stay in the lists, where the caller
    // resolves them (materialising them here would only add code).
    dischargeToAnyRegister(fb, e);
    freeExpression(fb, e);
    // The destination stays open until the list is resolved, when fixTestRegister fills it in or
    // reduces the instruction to a TEST.
    return conditionalJump(fb, OP_TESTSET, kNoRegister, e->info, cond);
}

void codeNot(FunctionBuilder *fb, ExprInfo *e) {
    codeDischargeVars(fb, e);
    switch (e->kind) {
        case EXPR_NIL:
        case EXPR_FALSE: e->kind = EXPR_TRUE; break;
        case EXPR_CONSTANT:
        case EXPR_NUMBER:
        case EXPR_TRUE: e->kind = EXPR_FALSE; break;
        case EXPR_JUMP: invertJump(fb, e); break;
        case EXPR_RELOCATABLE:
        case EXPR_NONRELOCATABLE:
            dischargeToAnyRegister(fb, e);
            freeExpression(fb, e);
            e->info = codeEmitABC(fb, OP_NOT, 0, e->info, 0);
            e->kind = EXPR_RELOCATABLE;
            break;
        default: assert(false); break;
    }
    // An exit that made the operand false makes its negation true, so the lists trade places.
    std::swap(e->true_list, e->false_list);
    // The values carried by these jumps belong to the operand, while a negation yields a boolean.
    // Without their stores, toRegister sees that it must load true or false.
    removeValues(fb, e->false_list);
    removeValues(fb, e->true_list);
}

// The number operator of an arithmetic or bitwise opcode; false for LEN and CONCAT.
bool numberOpOf(OpCode o, NumberOp *op) {
    // The casts below map an opcode by its distance from the first of its group, so both enums
    // must keep the same order. The asserts compare the distances between the ends.
    static_assert(OP_UNM - OP_ADD == static_cast<int>(NumberOp::kUnm));
    static_assert(OP_BITNOT - OP_BITAND == static_cast<int>(NumberOp::kNot) - static_cast<int>(NumberOp::kAnd));
    if (o >= OP_ADD && o <= OP_UNM) {
        *op = static_cast<NumberOp>(o - OP_ADD);
        return true;
    }
    if (o >= OP_BITAND && o <= OP_BITNOT) {
        *op = static_cast<NumberOp>(o - OP_BITAND + static_cast<int>(NumberOp::kAnd));
        return true;
    }
    return false;
}

// Folds numeral operands with the interpreter's own arithmetic; false when not folded. Division
// and modulo by zero stay in the code, and so does any result that is NaN.
bool foldConstants(OpCode o, ExprInfo *e1, const ExprInfo *e2) {
    NumberOp op;
    if (!isNumeral(e1) || !isNumeral(e2) || !numberOpOf(o, &op)) return false;
    if ((o == OP_DIV || o == OP_MOD) && e2->number == 0) return false;
    const lua_Number r = numberArith(op, e1->number, e2->number);
    if (std::isnan(r)) return false;
    // The result stays a numeral in e1, so folding can go on: 2 * 3 + 1 becomes 6 and then 7.
    e1->number = r;
    return true;
}

void codeArithmetic(FunctionBuilder *fb, OpCode o, ExprInfo *e1, ExprInfo *e2) {
    if (foldConstants(o, e1, e2)) return;
    // The left operand normally has its place already from codeInfix; only a numeral left open for
    // folding is placed here, after the right one. Unary operators have no second operand and pass
    // 0.
    const int o2 = (o != OP_UNM && o != OP_LEN && o != OP_BITNOT) ? codeToRK(fb, e2) : 0;
    const int o1 = codeToRK(fb, e1);
    // freeRegister accepts only the topmost temporary, so the higher register goes first: for
    // operands 4 and 5, 5 is freed before 4. Constant operands are ignored there, so their order
    // does not matter.
    if (o1 > o2) {
        freeExpression(fb, e1);
        freeExpression(fb, e2);
    } else {
        freeExpression(fb, e2);
        freeExpression(fb, e1);
    }
    // A is a placeholder until the value is given a register.
    e1->info = codeEmitABC(fb, o, 0, o1, o2);
    e1->kind = EXPR_RELOCATABLE;
}

void codeComparison(FunctionBuilder *fb, OpCode o, int cond, ExprInfo *e1, ExprInfo *e2) {
    int o1 = codeToRK(fb, e1);
    int o2 = codeToRK(fb, e2);
    // codeInfix placed the left operand first, so the right one lies higher and is freed first.
    freeExpression(fb, e2);
    freeExpression(fb, e1);
    // For LT and LE a cond of 0 means swapped operands, not a negated test. For EQ it is a real
    // negation, which is how "not equal" is coded.
    if (cond == 0 && o != OP_EQ) {
        std::swap(o1, o2);  // a > b is b < a, a >= b is b <= a
        cond = 1;
    }
    e1->info = conditionalJump(fb, o, cond, o1, o2);
    e1->kind = EXPR_JUMP;
}

}  // namespace

// ---- Emitting ----

int codeEmitWord(FunctionBuilder *fb, Instruction word) {
    lua_State *L = stateOf(fb);
    Prototype *p = fb->proto;
    // Jumps waiting for "the next instruction" land here.
    resolveWithValues(fb, fb->pending_jumps, fb->pc, kNoRegister, fb->pc);
    fb->pending_jumps = kNoJump;
    if (fb->pc >= p->code_size)
        p->code = memGrowVector(L, p->code, &p->code_size, kMaxCodeSize, "code size overflow");
    p->code[fb->pc] = word;
    if (fb->pc >= p->line_info_size)
        p->line_info = memGrowVector(L, p->line_info, &p->line_info_size, kMaxCodeSize, "code size overflow");
    p->line_info[fb->pc] = fb->scanner->last_line;
    return fb->pc++;
}

int codeEmitABC(FunctionBuilder *fb, OpCode o, int a, int b, int c) {
    assert(opFormat(o) == kFormatABC);
    return codeEmitWord(fb, encodeABC(o, a, b, c));
}

int codeEmitABx(FunctionBuilder *fb, OpCode o, int a, int bx) {
    assert(opFormat(o) != kFormatABC);
    return codeEmitWord(fb, encodeABx(o, a, bx));
}

// The count is stored plus one, so LUA_MULTRET, which is -1, becomes 0.
void codeReturn(FunctionBuilder *fb, int first, int count) { codeEmitABC(fb, OP_RETURN, first, count + 1, 0); }

// Sets n registers to nil, where possible by widening the LOADNIL just before. That is allowed
// only when no jump can arrive between the two, because such a jump would skip the earlier
// instruction.
void codeNil(FunctionBuilder *fb, int from, int n) {
    if (fb->pc > fb->last_target) {  // no jump lands on the current position
        if (fb->pc == 0) {
            // Active locals at pc 0 are excluded because parameters already hold arguments.
            if (from >= fb->active_local_count) return;  // fresh registers are nil already
        } else {
            Instruction &previous = codeInstruction(fb, fb->pc - 1);
            if (opcodeOf(previous) == OP_LOADNIL) {
                const int first = argA(previous);
                const int last = argB(previous);
                // The ranges must overlap or touch: after a LOADNIL of 2 to 4, a request for 5 and
                // 6 widens it to 2 to 6, and one for 3 alone changes nothing.
                if (first <= from && from <= last + 1) {
                    if (from + n - 1 > last) setArgB(previous, from + n - 1);
                    return;
                }
            }
        }
    }
    codeEmitABC(fb, OP_LOADNIL, from, from + n - 1, 0);
}

// Restamps the last emitted instruction, so at least one must exist.
void codeFixLine(FunctionBuilder *fb, int line) { fb->proto->line_info[fb->pc - 1] = line; }

// ---- Jump lists ----

int codeJump(FunctionBuilder *fb) {
    // Jumps waiting for this position are set aside before the JMP is emitted, or codeEmitWord
    // would aim them at it. Joined to its list, they go straight to its final target instead of
    // through a second jump.
    const int pending = fb->pending_jumps;
    fb->pending_jumps = kNoJump;
    // The signed offset is stored with kMaxArgSBx added; this encodes kNoJump, the end of a list.
    int j = codeEmitABx(fb, OP_JMP, 0, kNoJump + kMaxArgSBx);
    codeConcatList(fb, &j, pending);
    return j;
}

// Emits nothing; it marks the position as a jump target so that codeNil does not merge across it.
int codeLabel(FunctionBuilder *fb) {
    fb->last_target = fb->pc;
    return fb->pc;
}

void codeConcatList(FunctionBuilder *fb, int *list, int other) {
    if (other == kNoJump) return;
    if (*list == kNoJump) {
        *list = other;
        return;
    }
    // The order of a list does not matter (all its jumps get one target), so the shorter list
    // is linked in front of the longer one: walking both in step costs the shorter length, and
    // long chains such as a and b and c ... grow in constant time per operand.
    int a = *list;
    int b = other;
    for (;;) {
        const int next_a = jumpTarget(fb, a);
        // The last jump of *list is linked to the head of the other list, and the head of *list
        // stays.
        if (next_a == kNoJump) {
            fixJump(fb, a, other);
            return;
        }
        const int next_b = jumpTarget(fb, b);
        // The other list ended first, so its last jump links to the old head and its own head
        // takes over.
        if (next_b == kNoJump) {
            fixJump(fb, b, *list);
            *list = other;
            return;
        }
        a = next_a;
        b = next_b;
    }
}

void codeResolveList(FunctionBuilder *fb, int list, int target) {
    // The instruction at the current pc does not exist yet, so these jumps wait for it; a target
    // further back can be patched at once.
    if (target == fb->pc) {
        codeResolveToHere(fb, list);
    } else {
        assert(target < fb->pc);
        resolveWithValues(fb, list, target, kNoRegister, target);
    }
}

// Defers the patching: the list joins pending_jumps, and codeEmitWord aims it at the next word. An
// empty list still marks the position as a target.
void codeResolveToHere(FunctionBuilder *fb, int list) {
    codeLabel(fb);
    codeConcatList(fb, &fb->pending_jumps, list);
}

// ---- Registers and constants ----

void codeCheckStack(FunctionBuilder *fb, int n) {
    const int needed = fb->free_register + n;
    // max_stack keeps the highest need seen so far and never shrinks. The limit is tested before
    // the value is narrowed to uint8_t.
    if (needed > fb->proto->max_stack) {
        if (needed >= kMaxRegisters) lexerSyntaxError(fb->scanner, "function or expression too complex");
        fb->proto->max_stack = static_cast<uint8_t>(needed);
    }
}

void codeReserveRegisters(FunctionBuilder *fb, int n) {
    codeCheckStack(fb, n);
    fb->free_register += n;
}

int codeStringConstant(FunctionBuilder *fb, StringObject *s) {
    Value v;
    setString(&v, s);
    return addConstant(fb, &v, &v);
}

int codeNumberConstant(FunctionBuilder *fb, lua_Number n) {
    Value v;
    setNumber(&v, n);
    return addConstant(fb, &v, &v);
}

// ---- Expressions ----

void codeSetReturns(FunctionBuilder *fb, ExprInfo *e, int n) {
    if (e->kind == EXPR_CALL) {
        setArgC(codeInstruction(fb, e->info), n + 1);
    } else if (e->kind == EXPR_VARARG) {
        Instruction &i = codeInstruction(fb, e->info);
        setArgB(i, n + 1);
        // A vararg has no destination yet, so it takes the first free register, which is then
        // reserved.
        setArgA(i, fb->free_register);
        codeReserveRegisters(fb, 1);
    }
}

void codeSetOneReturn(FunctionBuilder *fb, ExprInfo *e) {
    if (e->kind == EXPR_CALL) {
        e->kind = EXPR_NONRELOCATABLE;
        // A call leaves its first result in the register that held the function, so the value has
        // a fixed place.
        e->info = argA(codeInstruction(fb, e->info));
    } else if (e->kind == EXPR_VARARG) {
        // 2 stands for one result, and the destination is still open.
        setArgB(codeInstruction(fb, e->info), 2);
        e->kind = EXPR_RELOCATABLE;
    }
}

// Turns a reference to a variable, or a call, into a plain value. A local costs no code because it
// already lives in a register; the other references emit a load whose destination is filled in
// later.
void codeDischargeVars(FunctionBuilder *fb, ExprInfo *e) {
    switch (e->kind) {
        case EXPR_LOCAL: e->kind = EXPR_NONRELOCATABLE; break;
        case EXPR_UPVALUE:
            e->info = codeEmitABC(fb, OP_GETUPVAL, 0, e->info, 0);
            e->kind = EXPR_RELOCATABLE;
            break;
        case EXPR_GLOBAL:
            e->info = codeEmitABx(fb, OP_GETGLOBAL, 0, e->info);
            e->kind = EXPR_RELOCATABLE;
            break;
        case EXPR_INDEXED:
            // The key was placed after the table, so it is freed first. Both go before the
            // GETTABLE is emitted, which lets the result reuse the table's register.
            freeRegister(fb, e->aux);
            freeRegister(fb, e->info);
            e->info = codeEmitABC(fb, OP_GETTABLE, 0, e->info, e->aux);
            e->kind = EXPR_RELOCATABLE;
            break;
        case EXPR_CALL:
        case EXPR_VARARG: codeSetOneReturn(fb, e); break;
        default: break;
    }
}

void codeToNextRegister(FunctionBuilder *fb, ExprInfo *e) {
    codeDischargeVars(fb, e);
    // Freeing before reserving lets a temporary keep its place: a value in register 4 with
    // free_register 5 frees 4 and gets 4 back, with no MOVE.
    freeExpression(fb, e);
    codeReserveRegisters(fb, 1);
    toRegister(fb, e, fb->free_register - 1);
}

int codeToAnyRegister(FunctionBuilder *fb, ExprInfo *e) {
    codeDischargeVars(fb, e);
    if (e->kind == EXPR_NONRELOCATABLE) {
        if (!exprHasJumps(e)) return e->info;
        if (e->info >= fb->active_local_count) {  // a temporary can take the value itself
            toRegister(fb, e, e->info);
            return e->info;
        }
    }
    // A local with pending jumps also ends up here, since settling them in its own register would
    // overwrite the variable.
    codeToNextRegister(fb, e);
    return e->info;
}

// Pending jumps can only be settled in a register; without them the value may stay a constant or a
// relocatable instruction.
void codeToValue(FunctionBuilder *fb, ExprInfo *e) {
    if (exprHasJumps(e)) codeToAnyRegister(fb, e);
    else codeDischargeVars(fb, e);
}

int codeToRK(FunctionBuilder *fb, ExprInfo *e) {
    codeToValue(fb, e);
    switch (e->kind) {
        case EXPR_NUMBER:
        case EXPR_TRUE:
        case EXPR_FALSE:
        case EXPR_NIL:
            // A new constant gets index constant_count, so testing the count beforehand keeps the
            // operand encodable. Past the limit the value goes to a register instead.
            if (fb->constant_count <= kMaxIndexRK) {
                if (e->kind == EXPR_NIL) e->info = nilConstant(fb);
                else if (e->kind == EXPR_NUMBER) e->info = codeNumberConstant(fb, e->number);
                else e->info = booleanConstant(fb, e->kind == EXPR_TRUE);
                e->kind = EXPR_CONSTANT;
                return constantOperand(e->info);
            }
            break;
        case EXPR_CONSTANT:
            if (e->info <= kMaxIndexRK) return constantOperand(e->info);
            break;
        default: break;
    }
    return codeToAnyRegister(fb, e);
}

void codeStoreVariable(FunctionBuilder *fb, ExprInfo *target, ExprInfo *value) {
    switch (target->kind) {
        case EXPR_LOCAL:
            // The value is built directly in the local's register, so its own temporary is
            // released first and the shared release at the end is skipped.
            freeExpression(fb, value);
            toRegister(fb, value, target->info);
            return;
        case EXPR_UPVALUE: {
            const int r = codeToAnyRegister(fb, value);
            codeEmitABC(fb, OP_SETUPVAL, r, target->info, 0);
            break;
        }
        case EXPR_GLOBAL: {
            const int r = codeToAnyRegister(fb, value);
            codeEmitABx(fb, OP_SETGLOBAL, r, target->info);
            break;
        }
        case EXPR_INDEXED: {
            const int rk = codeToRK(fb, value);
            // Only the value is released afterwards; the table and key registers stay reserved.
            codeEmitABC(fb, OP_SETTABLE, target->info, target->aux, rk);
            break;
        }
        default: assert(false); break;
    }
    freeExpression(fb, value);
}

void codeSelf(FunctionBuilder *fb, ExprInfo *object, ExprInfo *key) {
    codeToAnyRegister(fb, object);
    freeExpression(fb, object);
    const int func = fb->free_register;
    // SELF writes the method to func and the object to func + 1. Reserving both before codeToRK
    // keeps a key that needs a register above them.
    codeReserveRegisters(fb, 2);
    codeEmitABC(fb, OP_SELF, func, object->info, codeToRK(fb, key));
    freeExpression(fb, key);
    object->info = func;
    object->kind = EXPR_NONRELOCATABLE;
}

// The table must already be in a register. No access is emitted yet, because the same expression
// may become a GETTABLE when read or a SETTABLE when assigned.
void codeIndexed(FunctionBuilder *fb, ExprInfo *table, ExprInfo *key) {
    table->aux = codeToRK(fb, key);
    table->kind = EXPR_INDEXED;
}

// Makes control fall through when e is true and leave through false_list otherwise. The true exits
// land on the code that follows, such as the right operand of "and".
void codeGoIfTrue(FunctionBuilder *fb, ExprInfo *e) {
    int pc;
    codeDischargeVars(fb, e);
    switch (e->kind) {
        case EXPR_CONSTANT:
        case EXPR_NUMBER:
        case EXPR_TRUE: pc = kNoJump; break;  // always true: no jump
        // This jump carries no value, so toRegister loads false for it. Nil takes the default path
        // instead, where TESTSET preserves the nil itself.
        case EXPR_FALSE: pc = codeJump(fb); break;
        case EXPR_JUMP:
            // A comparison jumps when it holds, while here the jump has to be taken when it fails.
            invertJump(fb, e);
            pc = e->info;
            break;
        default: pc = jumpOnCondition(fb, e, 0); break;
    }
    codeConcatList(fb, &e->false_list, pc);
    codeResolveToHere(fb, e->true_list);
    e->true_list = kNoJump;
}

// The mirror of codeGoIfTrue: falls through when e is false. A comparison already jumps when true,
// so it needs no inversion, and constants go through a TESTSET that keeps their value.
void codeGoIfFalse(FunctionBuilder *fb, ExprInfo *e) {
    int pc;
    codeDischargeVars(fb, e);
    switch (e->kind) {
        case EXPR_NIL:
        case EXPR_FALSE: pc = kNoJump; break;  // always false: no jump
        case EXPR_TRUE: pc = codeJump(fb); break;
        case EXPR_JUMP: pc = e->info; break;
        default: pc = jumpOnCondition(fb, e, 1); break;
    }
    codeConcatList(fb, &e->true_list, pc);
    codeResolveToHere(fb, e->false_list);
    e->false_list = kNoJump;
}

void codePrefix(FunctionBuilder *fb, UnaryOperator op, ExprInfo *e) {
    ExprInfo zero;
    // A dummy right operand: foldConstants wants two numerals, so this lets -5 fold into a single
    // constant.
    exprInit(&zero, EXPR_NUMBER, 0);
    switch (op) {
        case kUnaryMinus:
            if (!isNumeral(e)) codeToAnyRegister(fb, e);
            codeArithmetic(fb, OP_UNM, e, &zero);
            break;
        case kUnaryNot: codeNot(fb, e); break;
        case kUnaryLen:
            // A length is never folded, so even a numeral goes to a register.
            codeToAnyRegister(fb, e);
            codeArithmetic(fb, OP_LEN, e, &zero);
            break;
        case kUnaryBitNot:
            if (!isNumeral(e)) codeToAnyRegister(fb, e);
            codeArithmetic(fb, OP_BITNOT, e, &zero);
            break;
        default: assert(false); break;
    }
}

// Must run after the left operand is read and before code for the right one is emitted, so that
// the left value is placed first or its jump goes ahead of the right operand.
void codeInfix(FunctionBuilder *fb, BinaryOperator op, ExprInfo *left) {
    switch (op) {
        case kBinaryAnd: codeGoIfTrue(fb, left); break;
        case kBinaryOr: codeGoIfFalse(fb, left); break;
        case kBinaryConcat: codeToNextRegister(fb, left); break;  // CONCAT wants consecutive registers
        case kBinaryAdd: case kBinarySub: case kBinaryMul: case kBinaryDiv: case kBinaryMod:
        case kBinaryPow: case kBinaryBitAnd: case kBinaryBitOr: case kBinaryBitXor:
        case kBinaryShl: case kBinaryShr:
            if (!isNumeral(left)) codeToRK(fb, left);  // numerals stay open for folding
            break;
        default: codeToRK(fb, left); break;
    }
}

void codePosfix(FunctionBuilder *fb, BinaryOperator op, ExprInfo *e1, ExprInfo *e2) {
    switch (op) {
        case kBinaryAnd:
            assert(e1->true_list == kNoJump);
            codeDischargeVars(fb, e2);
            // Whenever the right operand is reached it is the result, so e2 replaces e1 and only
            // the early exits of the left side are added to it.
            codeConcatList(fb, &e2->false_list, e1->false_list);
            *e1 = *e2;
            break;
        case kBinaryOr:
            assert(e1->false_list == kNoJump);
            codeDischargeVars(fb, e2);
            codeConcatList(fb, &e2->true_list, e1->true_list);
            *e1 = *e2;
            break;
        case kBinaryConcat:
            codeToValue(fb, e2);
            if (e2->kind == EXPR_RELOCATABLE && opcodeOf(codeInstruction(fb, e2->info)) == OP_CONCAT) {
                // a .. (b .. c): widen the right CONCAT to start at a's register.
                assert(e1->info == argB(codeInstruction(fb, e2->info)) - 1);
                // The registers of b and c were freed when their CONCAT was emitted, so a's is on
                // top. With a in 3 and a CONCAT over 4 to 5, one instruction now covers 3 to 5.
                freeExpression(fb, e1);
                setArgB(codeInstruction(fb, e2->info), e1->info);
                e1->kind = EXPR_RELOCATABLE;
                e1->info = e2->info;
            } else {
                // The right operand must sit directly after the left one, because CONCAT works on
                // a range of registers.
                codeToNextRegister(fb, e2);
                codeArithmetic(fb, OP_CONCAT, e1, e2);
            }
            break;
        case kBinaryAdd: codeArithmetic(fb, OP_ADD, e1, e2); break;
        case kBinarySub: codeArithmetic(fb, OP_SUB, e1, e2); break;
        case kBinaryMul: codeArithmetic(fb, OP_MUL, e1, e2); break;
        case kBinaryDiv: codeArithmetic(fb, OP_DIV, e1, e2); break;
        case kBinaryMod: codeArithmetic(fb, OP_MOD, e1, e2); break;
        case kBinaryPow: codeArithmetic(fb, OP_POW, e1, e2); break;
        case kBinaryBitAnd: codeArithmetic(fb, OP_BITAND, e1, e2); break;
        case kBinaryBitOr: codeArithmetic(fb, OP_BITOR, e1, e2); break;
        case kBinaryBitXor: codeArithmetic(fb, OP_BITXOR, e1, e2); break;
        case kBinaryShl: codeArithmetic(fb, OP_BITSHL, e1, e2); break;
        case kBinaryShr: codeArithmetic(fb, OP_BITSHR, e1, e2); break;
        case kBinaryEq: codeComparison(fb, OP_EQ, 1, e1, e2); break;
        case kBinaryNe: codeComparison(fb, OP_EQ, 0, e1, e2); break;
        case kBinaryLt: codeComparison(fb, OP_LT, 1, e1, e2); break;
        case kBinaryLe: codeComparison(fb, OP_LE, 1, e1, e2); break;
        case kBinaryGt: codeComparison(fb, OP_LT, 0, e1, e2); break;
        case kBinaryGe: codeComparison(fb, OP_LE, 0, e1, e2); break;
        default: assert(false); break;
    }
}

void codeSetList(FunctionBuilder *fb, int base, int count_so_far, int to_store) {
    // Batches are numbered from 1: counts 1 to kFieldsPerFlush are block 1 and the next count
    // starts block 2.
    const int block = (count_so_far - 1) / kFieldsPerFlush + 1;
    const int b = to_store == LUA_MULTRET ? 0 : to_store;
    if (block <= kMaxArgC) {
        codeEmitABC(fb, OP_SETLIST, base, b, block);
    } else {
        // A C of 0 says that the block number did not fit and follows as a raw word, so nothing
        // may be emitted between the two.
        codeEmitABC(fb, OP_SETLIST, base, b, 0);
        codeEmitWord(fb, static_cast<Instruction>(block));
    }
    // The stored items are released together, leaving just the table in base.
    fb->free_register = base + 1;
}
