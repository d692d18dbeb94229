// compiler/codegen.h: the code generator's records (ExprInfo, FunctionBuilder, BlockScope) and
// the operations the parser drives: emitting, jump lists, registers, constants, expression
// discharge, conditions, operators with constant folding, and SETLIST. Implemented in
// compiler/codegen.cpp; the parser is compiler/parser.cpp.
#pragma once

#include <cstdint>

#include "compiler/lexer.h"
#include "compiler/opcodes.h"

// What a pending expression is so far; the numbers are fixed.
enum ExprKind : int {
    EXPR_VOID = 0,            // no value (an empty expression list)
    EXPR_NIL = 1,
    EXPR_TRUE = 2,
    EXPR_FALSE = 3,
    EXPR_CONSTANT = 4,        // info = constant index
    EXPR_NUMBER = 5,          // number = the literal's value
    EXPR_LOCAL = 6,           // info = register
    EXPR_UPVALUE = 7,         // info = upvalue index
    EXPR_GLOBAL = 8,          // info = constant index of the name
    EXPR_INDEXED = 9,         // info = table register, aux = key as RK operand
    EXPR_JUMP = 10,           // info = pc of the comparison's JMP
    EXPR_RELOCATABLE = 11,    // info = pc of an instruction whose A is still free
    EXPR_NONRELOCATABLE = 12, // info = register holding the value
    EXPR_CALL = 13,           // info = pc of the CALL
    EXPR_VARARG = 14          // info = pc of the VARARG
};

inline bool exprIsAssignable(ExprKind k) { return k >= EXPR_LOCAL && k <= EXPR_INDEXED; }
inline bool exprIsMultiple(ExprKind k) { return k == EXPR_CALL || k == EXPR_VARARG; }

// A pending expression; held by the parser on the machine stack.
struct ExprInfo {
    ExprKind kind;     // what it is so far
    int info;          // register, constant index, pc or upvalue index, by kind
    int aux;           // key operand of EXPR_INDEXED
    lua_Number number; // value of EXPR_NUMBER
    int true_list;     // jumps taken when true (kNoJump = none)
    int false_list;    // jumps taken when false
};

inline void exprInit(ExprInfo *e, ExprKind kind, int info) {
    e->kind = kind;
    e->info = info;
    e->aux = 0;
    e->number = 0;
    e->true_list = kNoJump;
    e->false_list = kNoJump;
}
inline bool exprHasJumps(const ExprInfo *e) { return e->true_list != e->false_list; }

// One block of a function (on the machine stack of the routine that parses it).
struct BlockScope {
    BlockScope *previous;  // enclosing block of the same function, or null
    int break_list;        // jumps that leave the block
    int continue_list;     // continue jumps of the loop this block is
    uint8_t entry_locals;  // active_local_count when the block was entered
    uint8_t has_upvalue;   // a local of the block is captured by a nested function
    uint8_t is_loop;       // break and continue target this block
};

// One target of the assignment statement being compiled (on the machine stack).
struct AssignTarget {
    ExprInfo target;        // the target as parsed (possibly redirected by the conflict copy)
    AssignTarget *previous; // the target to its left, or null
};

// Where an upvalue of the function comes from in the enclosing function.
struct UpvalueDesc {
    uint8_t kind;   // EXPR_LOCAL or EXPR_UPVALUE
    uint8_t index;  // register or upvalue index in the enclosing function
};

constexpr int kMaxUpvalues = 60;        // upvalues per function
constexpr int kMaxActiveLocals = 200;   // locals in scope per function
constexpr int kMaxLocalVars = 32767;    // local_vars entries per function
constexpr int kMaxRegisters = 250;      // a function uses fewer than this many registers
constexpr int kMaxCodeSize = 2147483645;
constexpr int kMaxConstants = 262143;
constexpr int kMaxChildren = 262143;
constexpr int kNoRegister = kMaxArgA;   // "no register" for jump-list resolution

// Per-function compilation state, on the machine stack of the parser routine compiling the body.
struct FunctionBuilder {
    Prototype *proto;              // the prototype being filled (anchored on the stack)
    TableObject *constant_index;   // constant -> index, and anchors for scanned strings (on the stack)
    FunctionBuilder *parent;       // enclosing function, null for the main chunk
    Scanner *scanner;
    lua_State *state;
    BlockScope *block;             // innermost block
    AssignTarget *assign_targets;  // innermost pending assignment target
    short assign_count;            // targets of the assignment being compiled
    short assign_position;         // position counter for the pseudo-variables
    int pc;                        // next instruction
    int last_target;               // last pc a jump may target
    int pending_jumps;             // jumps to the current pc, resolved by the next emit
    int free_register;             // first free register
    int constant_count;            // constants in use
    int child_count;               // nested prototypes in use
    short local_var_count;         // local_vars entries in use
    uint8_t active_local_count;    // locals in scope
    UpvalueDesc upvalue_descs[kMaxUpvalues];        // per upvalue: its origin
    unsigned short active_locals[kMaxActiveLocals]; // per active local: its local_vars index
};

// Operators as the parser hands them to the code generator (numbers fixed).
enum UnaryOperator : int { kUnaryMinus = 0, kUnaryNot = 1, kUnaryLen = 2, kUnaryBitNot = 4, kUnaryNone = 5 };
enum BinaryOperator : int {
    kBinaryAdd = 0, kBinarySub, kBinaryMul, kBinaryDiv, kBinaryMod, kBinaryPow, kBinaryConcat,
    kBinaryNe, kBinaryEq, kBinaryLt, kBinaryLe, kBinaryGt, kBinaryGe, kBinaryAnd, kBinaryOr,
    kBinaryBitAnd, kBinaryBitOr, kBinaryBitXor, kBinaryShl, kBinaryShr, kBinaryNone
};

// ---- Emitting ----
int codeEmitABC(FunctionBuilder *fb, OpCode o, int a, int b, int c);
int codeEmitABx(FunctionBuilder *fb, OpCode o, int a, int bx);
int codeEmitWord(FunctionBuilder *fb, Instruction word);  // a raw, line-stamped word
void codeReturn(FunctionBuilder *fb, int first, int count);
void codeNil(FunctionBuilder *fb, int from, int n);
void codeFixLine(FunctionBuilder *fb, int line);
inline Instruction &codeInstruction(FunctionBuilder *fb, int pc) { return fb->proto->code[pc]; }

// ---- Jump lists ----
int codeJump(FunctionBuilder *fb);
int codeLabel(FunctionBuilder *fb);
void codeConcatList(FunctionBuilder *fb, int *list, int other);
void codeResolveList(FunctionBuilder *fb, int list, int target);
void codeResolveToHere(FunctionBuilder *fb, int list);

// ---- Registers and constants ----
void codeCheckStack(FunctionBuilder *fb, int n);
void codeReserveRegisters(FunctionBuilder *fb, int n);
int codeStringConstant(FunctionBuilder *fb, StringObject *s);
int codeNumberConstant(FunctionBuilder *fb, lua_Number n);

// ---- Expressions ----
void codeSetReturns(FunctionBuilder *fb, ExprInfo *e, int n);
void codeSetOneReturn(FunctionBuilder *fb, ExprInfo *e);
void codeDischargeVars(FunctionBuilder *fb, ExprInfo *e);
void codeToNextRegister(FunctionBuilder *fb, ExprInfo *e);
int codeToAnyRegister(FunctionBuilder *fb, ExprInfo *e);
void codeToValue(FunctionBuilder *fb, ExprInfo *e);
int codeToRK(FunctionBuilder *fb, ExprInfo *e);
void codeStoreVariable(FunctionBuilder *fb, ExprInfo *target, ExprInfo *value);
void codeSelf(FunctionBuilder *fb, ExprInfo *object, ExprInfo *key);
void codeIndexed(FunctionBuilder *fb, ExprInfo *table, ExprInfo *key);
void codeGoIfTrue(FunctionBuilder *fb, ExprInfo *e);
void codeGoIfFalse(FunctionBuilder *fb, ExprInfo *e);
void codePrefix(FunctionBuilder *fb, UnaryOperator op, ExprInfo *e);
void codeInfix(FunctionBuilder *fb, BinaryOperator op, ExprInfo *left);
void codePosfix(FunctionBuilder *fb, BinaryOperator op, ExprInfo *left, ExprInfo *right);
void codeSetList(FunctionBuilder *fb, int base, int count_so_far, int to_store);
