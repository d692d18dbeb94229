// compiler/parser.cpp: the recursive-descent parser and the compiler's entry: expressions with
// operator priorities, pseudo-variables and table constructors; statements, blocks, locals,
// upvalues and function bodies. It drives compiler/codegen.cpp and reads tokens from
// compiler/lexer.cpp.
#include <climits>

#include "compiler/codegen.h"
#include "compiler/compiler.h"
#include "engine/call.h"
#include "runtime/collector.h"
#include "runtime/function.h"
#include "runtime/string.h"
#include "runtime/table.h"

namespace {

// Lies between the multiplicative operators (7) and the left priority of ^ (10), so -a^b is read
// as -(a^b) but -a*b as (-a)*b.
constexpr int kUnaryPriority = 8;
// The counters are compared with > before they are incremented, so they can reach 2147483646,
// which still fits an int.
constexpr int kMaxConstructorItems = 2147483645;

// An operator is taken when its left priority exceeds the current limit, and its right operand is
// parsed with the right priority as the new limit. Equal values group to the left; right below
// left, as in {5, 4} and {10, 9}, groups to the right.
struct Priority {
    uint8_t left;
    uint8_t right;
};
// Indexed by BinaryOperator.
constexpr Priority kPriorities[kBinaryNone] = {
    {6, 6}, {6, 6}, {7, 7}, {7, 7}, {7, 7}, {10, 9}, {5, 4}, {3, 3}, {3, 3}, {3, 3},
    {3, 3}, {3, 3}, {3, 3}, {2, 2}, {1, 1}, {6, 6}, {6, 6}, {6, 6}, {7, 7}, {7, 7}};

// One level of syntactic nesting, counted in the thread's native_depth so that nested input
// cannot exhaust the machine stack. Restores the count however the level is left.
class NestingLevel {
public:
    explicit NestingLevel(Scanner *s) : state_(s->state) {
        // The count is lowered again before the error is raised, because the destructor doesn't
        // run for an object whose constructor never finished.
        if (++state_->native_depth > kMaxNativeDepth) {
            state_->native_depth--;
            lexerError(s, "chunk has too many syntax levels", 0);
        }
    }
    ~NestingLevel() { state_->native_depth--; }
    NestingLevel(const NestingLevel &) = delete;
    NestingLevel &operator=(const NestingLevel &) = delete;

private:
    lua_State *state_;
};

// A table constructor in progress.
struct ConstructorState {
    ExprInfo *table;  // the table's register
    // Held back until the next item or the closing brace is seen: only the final item may expand
    // to all results of a call or `...`, and that isn't known when it is parsed.
    ExprInfo item;    // the last list item, not yet stored
    int record_count; // hash items
    int list_count;   // array items
    int pending;      // array items waiting for SETLIST
};

BinaryOperator subExpression(Scanner *s, ExprInfo *v, int limit);
void expression(Scanner *s, ExprInfo *v);
void primaryExpression(Scanner *s, ExprInfo *v);
void statementList(Scanner *s);
void functionBody(Scanner *s, ExprInfo *e, bool method, int line);

// ---- Token helpers ----

inline FunctionBuilder *builderOf(Scanner *s) { return s->builder; }

[[noreturn]] void errorExpected(Scanner *s, int code) {
    lexerSyntaxError(s, pushFormat(s->state, "'%s' expected", lexerTokenText(s, code)));
}

bool testNext(Scanner *s, int code) {
    if (s->token.code != code) return false;
    lexerNext(s);
    return true;
}

void check(Scanner *s, int code) {
    if (s->token.code != code) errorExpected(s, code);
}

void checkNext(Scanner *s, int code) {
    check(s, code);
    lexerNext(s);
}

void checkMatch(Scanner *s, int what, int who, int line) {
    if (testNext(s, what)) return;
    if (line == s->line) errorExpected(s, what);
    const char *what_text = lexerTokenText(s, what);
    const char *who_text = lexerTokenText(s, who);
    lexerSyntaxError(s, pushFormat(s->state, "'%s' expected (to close '%s' at line %d)", what_text, who_text, line));
}

StringObject *checkName(Scanner *s) {
    check(s, kTokName);
    // Taken out before lexerNext, which overwrites the current token.
    StringObject *name = s->token.value.string;
    lexerNext(s);
    return name;
}

void stringExpression(Scanner *s, ExprInfo *e, StringObject *str) {
    exprInit(e, EXPR_CONSTANT, codeStringConstant(builderOf(s), str));
}

void checkNameExpression(Scanner *s, ExprInfo *e) { stringExpression(s, e, checkName(s)); }

[[noreturn]] void limitError(FunctionBuilder *fb, int limit, const char *what) {
    lua_State *L = fb->state;
    const char *message = fb->proto->linedefined == 0
                              ? pushFormat(L, "main function has more than %d %s", limit, what)
                              : pushFormat(L, "function at line %d has more than %d %s", fb->proto->linedefined, limit, what);
    lexerError(fb->scanner, message, 0);
}

// Tokens that end a statement list without being consumed by it. End of input is among them, so an
// unclosed block stops here and the enclosing construct's checkMatch reports the error.
bool blockFollows(int code) {
    switch (code) {
        case kTokElse:
        case kTokElseif:
        case kTokEnd:
        case kTokUntil:
        case kTokEof: return true;
        default: return false;
    }
}

// ---- Locals and upvalues ----

LocalVarInfo &activeLocal(FunctionBuilder *fb, int i) { return fb->proto->local_vars[fb->active_locals[i]]; }

// Appends a debug entry and returns its index. Entries stay for the whole function, while
// registers are reused by later scopes; active_locals maps the register of a live local to its
// entry here.
int registerLocalVar(Scanner *s, StringObject *name) {
    FunctionBuilder *fb = builderOf(s);
    lua_State *L = s->state;
    Prototype *p = fb->proto;
    if (fb->local_var_count >= p->local_vars_size) {
        const int old_size = p->local_vars_size;
        p->local_vars = memGrowVector(L, p->local_vars, &p->local_vars_size, kMaxLocalVars, "too many local variables");
        // Slots not yet used get null names, so that nothing walking the array by its full size
        // meets an uninitialised pointer.
        for (int i = old_size; i < p->local_vars_size; i++) p->local_vars[i].var_name = nullptr;
    }
    p->local_vars[fb->local_var_count].var_name = name;
    // The collector may already have visited this prototype; the barrier keeps a newly stored name
    // from being missed.
    barrierForwardObject(L, &p->header, &name->header);
    return fb->local_var_count++;
}

// Declares the n-th local of the current declaration; it becomes visible when activated.
void declareLocal(Scanner *s, StringObject *name, int n) {
    FunctionBuilder *fb = builderOf(s);
    // Counts the locals declared so far in the same statement but not yet active, and must come
    // before the write to active_locals below. With 5 active locals, n = 2 asks for 8 places.
    if (fb->active_local_count + n + 1 > kMaxActiveLocals) limitError(fb, kMaxActiveLocals, "local variables");
    fb->active_locals[fb->active_local_count + n] = static_cast<unsigned short>(registerLocalVar(s, name));
}

template <size_t N>
void declareLocalLiteral(Scanner *s, const char (&name)[N], int n) {
    // N includes the literal's terminating zero, which isn't part of the name.
    declareLocal(s, lexerNewString(s, name, N - 1), n);
}

void activateLocals(Scanner *s, int n) {
    FunctionBuilder *fb = builderOf(s);
    fb->active_local_count = static_cast<uint8_t>(fb->active_local_count + n);
    // The count is raised first, then n runs down, so the new locals are visited in order: going
    // from 2 to 5 active locals with n = 3 touches entries 2, 3 and 4. Their range begins at the
    // next instruction to be emitted.
    for (; n > 0; n--) activeLocal(fb, fb->active_local_count - n).start_pc = fb->pc;
}

// Drops locals until level of them remain and ends the debug range of each at the current pc.
// Registers aren't released here; callers reset free_register themselves.
void removeLocals(FunctionBuilder *fb, int level) {
    while (fb->active_local_count > level) activeLocal(fb, --fb->active_local_count).end_pc = fb->pc;
}

int searchLocal(FunctionBuilder *fb, StringObject *name) {
    // Searching from the newest local lets an inner declaration hide an outer one of the same
    // name. Names are interned, so comparing pointers is enough.
    for (int i = fb->active_local_count - 1; i >= 0; i--)
        if (activeLocal(fb, i).var_name == name) return i;
    return -1;
}

// The innermost block that holds local `level` now has a captured local.
void markUpvalue(FunctionBuilder *fb, int level) {
    // Blocks entered after the local was declared have entry_locals above its index and are
    // skipped. For local 2, an inner block with entry_locals 3 is passed over and an enclosing one
    // with 1 is flagged, which makes leaveBlock emit CLOSE. Locals at function level belong to no
    // block, so b ends up null.
    BlockScope *b = fb->block;
    while (b != nullptr && b->entry_locals > level) b = b->previous;
    if (b != nullptr) b->has_upvalue = 1;
}

int findUpvalue(FunctionBuilder *fb, StringObject *name, const ExprInfo *v) {
    Prototype *p = fb->proto;
    // A variable captured twice shares one upvalue. The pair is compared instead of the name,
    // because two different outer variables may have the same name.
    for (int i = 0; i < p->nups; i++)
        if (fb->upvalue_descs[i].kind == v->kind && fb->upvalue_descs[i].index == v->info) return i;
    if (p->nups >= kMaxUpvalues) limitError(fb, kMaxUpvalues, "upvalues");
    lua_State *L = fb->state;
    if (p->nups >= p->upvalue_names_size) {
        const int old_size = p->upvalue_names_size;
        p->upvalue_names = memGrowVector(L, p->upvalue_names, &p->upvalue_names_size, kMaxUpvalues, "upvalues");
        for (int i = old_size; i < p->upvalue_names_size; i++) p->upvalue_names[i] = nullptr;
    }
    p->upvalue_names[p->nups] = name;
    barrierForwardObject(L, &p->header, &name->header);
    fb->upvalue_descs[p->nups].kind = static_cast<uint8_t>(v->kind);
    fb->upvalue_descs[p->nups].index = static_cast<uint8_t>(v->info);
    return p->nups++;
}

// Looks in fb, then recursively in the enclosing functions. Suppose x is a local of f and is used
// in h, which is nested in g inside f: f yields a local and marks its block, g records an upvalue
// for that register, and h records one for g's upvalue. Every function in between thus passes the
// variable on.
ExprKind resolveVariable(FunctionBuilder *fb, StringObject *name, ExprInfo *var, bool base) {
    if (fb == nullptr) {
        // The search has gone past the outermost function. The placeholder is replaced in
        // singleVariable by the constant index of the name.
        exprInit(var, EXPR_GLOBAL, kNoRegister);
        return EXPR_GLOBAL;
    }
    const int local = searchLocal(fb, name);
    if (local >= 0) {
        exprInit(var, EXPR_LOCAL, local);
        if (!base) markUpvalue(fb, local);  // captured by a nested function
        return EXPR_LOCAL;
    }
    if (resolveVariable(fb->parent, name, var, false) == EXPR_GLOBAL) return EXPR_GLOBAL;
    var->info = findUpvalue(fb, name, var);
    var->kind = EXPR_UPVALUE;
    return EXPR_UPVALUE;
}

void singleVariable(Scanner *s, ExprInfo *var) {
    StringObject *name = checkName(s);
    FunctionBuilder *fb = builderOf(s);
    if (resolveVariable(fb, name, var, true) == EXPR_GLOBAL) var->info = codeStringConstant(fb, name);
}

// ---- Functions and blocks ----

void openFunction(Scanner *s, FunctionBuilder *fb) {
    lua_State *L = s->state;
    checkStack(L, 2);
    Prototype *p = protoNew(L);
    setProto(L->top, p);  // anchored for the collector until the function is closed
    L->top++;
    fb->proto = p;
    fb->parent = s->builder;
    fb->scanner = s;
    fb->state = L;
    fb->block = nullptr;
    fb->assign_targets = nullptr;
    fb->assign_count = 0;
    fb->assign_position = 0;
    fb->pc = 0;
    fb->last_target = -1;
    fb->pending_jumps = kNoJump;
    fb->free_register = 0;
    fb->constant_count = 0;
    fb->child_count = 0;
    fb->local_var_count = 0;
    fb->active_local_count = 0;
    p->source = s->source;
    p->max_stack = 2;
    // Created only after the prototype is on the stack, since allocating the table may run the
    // collector.
    fb->constant_index = tableNew(L, 0, 0);
    setTable(L->top, fb->constant_index);
    L->top++;
    s->builder = fb;
}

template <typename T>
void shrinkVector(lua_State *L, T **block, int *size, int used) {
    *block = memResizeVector(L, *block, static_cast<size_t>(*size), static_cast<size_t>(used));
    *size = used;
}

void closeFunction(Scanner *s) {
    lua_State *L = s->state;
    FunctionBuilder *fb = builderOf(s);
    Prototype *p = fb->proto;
    removeLocals(fb, 0);
    // Emitted even after an explicit return, so execution can't run off the end of the code.
    codeReturn(fb, 0, 0);
    // The arrays grew with spare room. After trimming, each size field equals the number of
    // entries in use, and the listing and other readers take it as the count.
    shrinkVector(L, &p->code, &p->code_size, fb->pc);
    shrinkVector(L, &p->line_info, &p->line_info_size, fb->pc);
    shrinkVector(L, &p->constants, &p->constants_size, fb->constant_count);
    shrinkVector(L, &p->children, &p->children_size, fb->child_count);
    shrinkVector(L, &p->local_vars, &p->local_vars_size, fb->local_var_count);
    shrinkVector(L, &p->upvalue_names, &p->upvalue_names_size, p->nups);
    FunctionBuilder *parent = fb->parent;
    s->builder = parent;
    if (parent != nullptr) {
        // Join the enclosing function's children while still anchored on the stack.
        Prototype *pp = parent->proto;
        if (parent->child_count >= pp->children_size) {
            const int old_size = pp->children_size;
            pp->children = memGrowVector(L, pp->children, &pp->children_size, kMaxChildren, "constant table overflow");
            for (int i = old_size; i < pp->children_size; i++) pp->children[i] = nullptr;
        }
        pp->children[parent->child_count++] = p;
        barrierForwardObject(L, &pp->header, &p->header);
    }
    // Popped only now, because until the parent's children array holds the prototype the stack is
    // what keeps it alive. The main function has no parent and is unanchored from here on.
    L->top -= 2;  // the prototype and its constant-index table
    // The current token's string was anchored in the closed function's table.
    if (parent != nullptr && (s->token.code == kTokName || s->token.code == kTokString)) {
        StringObject *str = s->token.value.string;
        // The scanner has already read one token beyond the function. The builder is the parent by
        // now, so interning the same text again anchors it in a table that is still in use.
        lexerNewString(s, stringText(str), str->len);
    }
}

// CLOSURE for the function just closed (the last child), with its upvalue pseudo-instructions.
void emitClosure(Scanner *s, const FunctionBuilder *child, ExprInfo *e) {
    FunctionBuilder *fb = builderOf(s);
    // closeFunction has just appended the child, so its index is child_count - 1. Register A stays
    // 0 until the expression is given a destination.
    exprInit(e, EXPR_RELOCATABLE, codeEmitABx(fb, OP_CLOSURE, 0, fb->child_count - 1));
    for (int i = 0; i < child->proto->nups; i++) {
        // One word per upvalue must directly follow CLOSURE, in upvalue order. B is a register of
        // this function for MOVE, or one of its upvalues for GETUPVAL.
        const OpCode o = child->upvalue_descs[i].kind == EXPR_LOCAL ? OP_MOVE : OP_GETUPVAL;
        codeEmitABC(fb, o, 0, child->upvalue_descs[i].index, 0);
    }
}

// The BlockScope lives in the caller's frame and is linked into the builder, so leaveBlock must
// run before that frame ends.
void enterBlock(FunctionBuilder *fb, BlockScope *b, bool is_loop) {
    b->break_list = kNoJump;
    b->continue_list = kNoJump;
    b->is_loop = is_loop;
    b->entry_locals = fb->active_local_count;
    b->has_upvalue = 0;
    b->previous = fb->block;
    fb->block = b;
    // No temporaries may be live at a block's start. This makes entry_locals also the first
    // register the block can use, which is what CLOSE takes as its operand.
    assert(fb->free_register == fb->active_local_count);
}

void leaveBlock(FunctionBuilder *fb) {
    BlockScope *b = fb->block;
    fb->block = b->previous;
    removeLocals(fb, b->entry_locals);
    // Closes the captured variables from the block's first register upwards. Breaks are resolved
    // after this instruction and so skip it, which is why breakStatement emits its own CLOSE. The
    // continue list is left to the loop statements, as each resumes at a different point.
    if (b->has_upvalue) codeEmitABC(fb, OP_CLOSE, b->entry_locals, 0, 0);
    fb->free_register = fb->active_local_count;
    codeResolveToHere(fb, b->break_list);
}

void block(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    BlockScope b;
    enterBlock(fb, &b, false);
    statementList(s);
    leaveBlock(fb);
}

// ---- Expressions ----

void field(Scanner *s, ExprInfo *v) {
    FunctionBuilder *fb = builderOf(s);
    ExprInfo key;
    // The table goes to a register before the key is read, so it is evaluated first.
    codeToAnyRegister(fb, v);
    lexerNext(s);  // '.' or ':'
    checkNameExpression(s, &key);
    codeIndexed(fb, v, &key);
}

void indexExpression(Scanner *s, ExprInfo *v) {
    lexerNext(s);  // '['
    expression(s, v);
    codeToValue(builderOf(s), v);
    checkNext(s, ']');
}

void closeListItem(FunctionBuilder *fb, ConstructorState *cs) {
    // Void when no item has been read yet, or when the item before a record field was already
    // stored.
    if (cs->item.kind == EXPR_VOID) return;
    codeToNextRegister(fb, &cs->item);
    cs->item.kind = EXPR_VOID;
    // A list of 120 items is written in three steps: 50 when item 51 begins, 50 more when item 101
    // begins, and the last 20 by lastListItems. This limits how many registers a long constructor
    // needs.
    if (cs->pending == kFieldsPerFlush) {
        codeSetList(fb, cs->table->info, cs->list_count, cs->pending);
        cs->pending = 0;
    }
}

void lastListItems(FunctionBuilder *fb, ConstructorState *cs) {
    if (cs->pending == 0) return;
    // An open last item leaves its number of values to run time, so SETLIST gets LUA_MULTRET. In
    // {f(), x = 1} the call isn't last: closeListItem already cut it to one value when the record
    // field began.
    if (exprIsMultiple(cs->item.kind)) {
        codeSetReturns(fb, &cs->item, LUA_MULTRET);
        codeSetList(fb, cs->table->info, cs->list_count, LUA_MULTRET);
        cs->list_count--;  // the open call or ... is not counted in the size hint
    } else {
        if (cs->item.kind != EXPR_VOID) codeToNextRegister(fb, &cs->item);
        codeSetList(fb, cs->table->info, cs->list_count, cs->pending);
    }
}

void recordField(Scanner *s, ConstructorState *cs) {
    FunctionBuilder *fb = builderOf(s);
    // Key and value need only temporary registers. Restoring this mark frees them while the
    // pending list items below it stay in place.
    const int reg = fb->free_register;
    ExprInfo key, value;
    if (s->token.code == kTokName) {
        if (cs->record_count > kMaxConstructorItems) limitError(fb, kMaxConstructorItems, "items in a constructor");
        checkNameExpression(s, &key);
    } else {
        indexExpression(s, &key);
    }
    cs->record_count++;
    checkNext(s, '=');
    const int rk_key = codeToRK(fb, &key);
    expression(s, &value);
    // The value is brought to a register or constant before the instruction is emitted, because
    // the argument is evaluated before the call.
    codeEmitABC(fb, OP_SETTABLE, cs->table->info, rk_key, codeToRK(fb, &value));
    fb->free_register = reg;
}

void listField(Scanner *s, ConstructorState *cs) {
    expression(s, &cs->item);
    if (cs->list_count > kMaxConstructorItems) limitError(builderOf(s), kMaxConstructorItems, "items in a constructor");
    cs->list_count++;
    cs->pending++;
}

void constructor(Scanner *s, ExprInfo *t) {
    FunctionBuilder *fb = builderOf(s);
    const int line = s->line;
    // The sizes aren't known yet, so NEWTABLE goes out with zeros and is patched by its pc at the
    // end.
    const int pc = codeEmitABC(fb, OP_NEWTABLE, 0, 0, 0);
    ConstructorState cs;
    cs.table = t;
    cs.record_count = cs.list_count = cs.pending = 0;
    exprInit(&cs.item, EXPR_VOID, 0);
    exprInit(t, EXPR_RELOCATABLE, pc);
    // Fixes the table's register now, so that the list items land in the registers right after it,
    // where SETLIST expects them.
    codeToNextRegister(fb, t);
    checkNext(s, '{');
    do {
        if (s->token.code == '}') break;
        closeListItem(fb, &cs);
        switch (s->token.code) {
            case kTokName:
                // One token isn't enough to tell {x = 1} from {x} or {x + 1}, so the token after
                // the name is examined without consuming it.
                lexerPeek(s);
                if (s->lookahead.code != '=') listField(s, &cs);
                else recordField(s, &cs);
                break;
            case '[': recordField(s, &cs); break;
            default: listField(s, &cs); break;
        }
    } while (testNext(s, ',') || testNext(s, ';'));
    checkMatch(s, '}', '{', line);
    lastListItems(fb, &cs);
    // Fetched only now: a reference taken before the items were compiled could dangle, since
    // emitting code may move the array.
    Instruction &i = codeInstruction(fb, pc);
    setArgB(i, sizeByteEncode(static_cast<unsigned>(cs.list_count)));
    setArgC(i, sizeByteEncode(static_cast<unsigned>(cs.record_count)));
}

// Expressions separated by commas; all but the last go to consecutive registers. With
// count_positions, assign_position follows the expression being parsed (pseudo-variables).
int expressionList(Scanner *s, ExprInfo *v, bool count_positions = false) {
    int n = 1;
    expression(s, v);
    while (testNext(s, ',')) {
        codeToNextRegister(builderOf(s), v);
        if (count_positions) builderOf(s)->assign_position++;
        expression(s, v);
        n++;
    }
    return n;
}

void callArguments(Scanner *s, ExprInfo *f) {
    FunctionBuilder *fb = builderOf(s);
    ExprInfo args;
    const int line = s->line;
    switch (s->token.code) {
        case '(':
            // With the parenthesis on a new line, the text could be a call or the start of another
            // statement. It is rejected instead of being guessed.
            if (line != s->last_line) lexerSyntaxError(s, "ambiguous syntax (function call x new statement)");
            lexerNext(s);
            if (s->token.code == ')') {
                exprInit(&args, EXPR_VOID, 0);
            } else {
                expressionList(s, &args);
                // Lets a call at the end of the list pass on all its results: f(a, g()) receives
                // everything g returns.
                codeSetReturns(fb, &args, LUA_MULTRET);
            }
            checkMatch(s, ')', '(', line);
            break;
        case '{': constructor(s, &args); break;
        case kTokString:
            stringExpression(s, &args, s->token.value.string);
            lexerNext(s);
            break;
        default: lexerSyntaxError(s, "function arguments expected");
    }
    assert(f->kind == EXPR_NONRELOCATABLE);
    const int base = f->info;
    int nparams;
    if (exprIsMultiple(args.kind)) {
        nparams = LUA_MULTRET;
    } else {
        if (args.kind != EXPR_VOID) codeToNextRegister(fb, &args);
        // Counts the registers above the function. For a method call codeSelf has already placed
        // the object there, so it is included without a special case.
        nparams = fb->free_register - (base + 1);
    }
    // B holds the argument count plus one and C the result count plus one. With f in r3 and two
    // arguments in r4 and r5, free_register is 6, nparams 2 and B 3; C = 2 asks for one result.
    exprInit(f, EXPR_CALL, codeEmitABC(fb, OP_CALL, base, nparams + 1, 2));
    codeFixLine(fb, line);
    fb->free_register = base + 1;  // the call leaves one result by default
}

// `$n` or `$`: a copy of the n-th target of the assignment being compiled.
void pseudoVariable(Scanner *s, ExprInfo *v) {
    FunctionBuilder *fb = builderOf(s);
    int n = static_cast<int>(s->token.value.number);
    // A bare `$` carries index 0 and means the target at the same position as the expression: in
    // a, b = $ + 1, $ + 2 the first `$` is a and the second is b.
    if (n == 0) n = fb->assign_position;
    // Outside an assignment assign_count is 0, so every index is refused here.
    if (n < 1 || n > fb->assign_count) lexerSyntaxError(s, "pseudo-variable out of range or not in assignment");
    lexerNext(s);
    const AssignTarget *t = fb->assign_targets;
    // The list starts at the last target and links backwards. With 3 targets, $1 takes two steps
    // and $3 none.
    for (int i = fb->assign_count; i > n; i--) t = t->previous;
    *v = t->target;
    if (v->kind == EXPR_INDEXED) {
        const int reg = fb->free_register;
        codeReserveRegisters(fb, 1);
        // Reads the element into a fresh register, leaving the target's own table and key
        // registers untouched for the store that comes later.
        codeEmitABC(fb, OP_GETTABLE, reg, v->info, v->aux);
        exprInit(v, EXPR_NONRELOCATABLE, reg);
    }
}

void prefixExpression(Scanner *s, ExprInfo *v) {
    switch (s->token.code) {
        case kTokName: singleVariable(s, v); return;
        case '(': {
            const int line = s->line;
            lexerNext(s);
            expression(s, v);
            checkMatch(s, ')', '(', line);
            codeDischargeVars(builderOf(s), v);  // a call or ... is cut to one value
            return;
        }
        case '$': pseudoVariable(s, v); return;
        default: lexerSyntaxError(s, "unexpected symbol");
    }
}

// Applies suffixes from left to right, each turning v into the prefix of the next, so a.b[c]:d(e)
// needs no recursion for the chain itself.
void primaryExpression(Scanner *s, ExprInfo *v) {
    prefixExpression(s, v);
    for (;;) {
        FunctionBuilder *fb = builderOf(s);
        switch (s->token.code) {
            case '.': field(s, v); break;
            case '[': {
                ExprInfo key;
                codeToAnyRegister(fb, v);
                indexExpression(s, &key);
                codeIndexed(fb, v, &key);
                break;
            }
            case ':': {
                ExprInfo key;
                lexerNext(s);
                checkNameExpression(s, &key);
                codeSelf(fb, v, &key);
                callArguments(s, v);
                break;
            }
            case '(':
            case kTokString:
            case '{':
                // The function must sit in the topmost register, because callArguments lets the
                // arguments follow it.
                codeToNextRegister(fb, v);
                callArguments(s, v);
                break;
            default: return;
        }
    }
}

// `do ... end` as an expression: a function without parameters.
void anonymousFunction(Scanner *s, ExprInfo *e) {
    lexerNext(s);  // 'do'
    const int line = s->line;
    FunctionBuilder child;
    openFunction(s, &child);
    child.proto->linedefined = line;
    statementList(s);
    child.proto->lastlinedefined = s->line;
    checkMatch(s, kTokEnd, kTokDo, line);
    closeFunction(s);
    emitClosure(s, &child, e);
}

// Cases that end with break are single tokens consumed by the lexerNext at the bottom. Cases that
// return have already consumed their own tokens.
void simpleExpression(Scanner *s, ExprInfo *v) {
    FunctionBuilder *fb = builderOf(s);
    switch (s->token.code) {
        case kTokNumber:
            exprInit(v, EXPR_NUMBER, 0);
            v->number = s->token.value.number;
            break;
        case kTokString: stringExpression(s, v, s->token.value.string); break;
        case kTokNil: exprInit(v, EXPR_NIL, 0); break;
        case kTokTrue: exprInit(v, EXPR_TRUE, 0); break;
        case kTokFalse: exprInit(v, EXPR_FALSE, 0); break;
        case kTokDots:
            if (fb->proto->vararg_flags == 0) lexerSyntaxError(s, "cannot use '...' outside a vararg function");
            // The flag was set by parameterList along with the local named "arg"; a function that
            // uses `...` directly clears it. Only the innermost function is consulted, so a nested
            // function can't use the `...` of its parent.
            fb->proto->vararg_flags &= static_cast<uint8_t>(~kVarargNeedsArg);
            exprInit(v, EXPR_VARARG, codeEmitABC(fb, OP_VARARG, 0, 1, 0));
            break;
        case '{': constructor(s, v); return;
        case kTokFunction:
            lexerNext(s);
            functionBody(s, v, false, s->line);
            return;
        case kTokDo: anonymousFunction(s, v); return;
        default: primaryExpression(s, v); return;
    }
    lexerNext(s);
}

UnaryOperator unaryOperator(int code) {
    switch (code) {
        case kTokNot: return kUnaryNot;
        case '-': return kUnaryMinus;
        case '#': return kUnaryLen;
        case '~': return kUnaryBitNot;
        default: return kUnaryNone;
    }
}

BinaryOperator binaryOperator(int code) {
    switch (code) {
        case '+': return kBinaryAdd;
        case '-': return kBinarySub;
        case '*': return kBinaryMul;
        case '/': return kBinaryDiv;
        case '%': return kBinaryMod;
        case '^': return kBinaryPow;
        case kTokConcat: return kBinaryConcat;
        case kTokNe: return kBinaryNe;
        case kTokEq: return kBinaryEq;
        case '<': return kBinaryLt;
        case kTokLe: return kBinaryLe;
        case '>': return kBinaryGt;
        case kTokGe: return kBinaryGe;
        case kTokAnd: return kBinaryAnd;
        case kTokOr: return kBinaryOr;
        case '&': return kBinaryBitAnd;
        case '|': return kBinaryBitOr;
        case kTokXor: return kBinaryBitXor;
        case kTokShl: return kBinaryShl;
        case kTokShr: return kBinaryShr;
        default: return kBinaryNone;
    }
}

// Parses operators whose left priority exceeds limit; returns the first one not consumed.
BinaryOperator subExpression(Scanner *s, ExprInfo *v, int limit) {
    NestingLevel level(s);
    const UnaryOperator uop = unaryOperator(s->token.code);
    if (uop != kUnaryNone) {
        lexerNext(s);
        // Parsing the operand with limit 8 admits only ^ into it; weaker operators are left for
        // the loop below.
        subExpression(s, v, kUnaryPriority);
        codePrefix(builderOf(s), uop, v);
    } else {
        simpleExpression(s, v);
    }
    BinaryOperator op = binaryOperator(s->token.code);
    while (op != kBinaryNone && kPriorities[op].left > limit) {
        ExprInfo right;
        lexerNext(s);
        // Runs before the right operand is parsed, because the left one may need to be placed in a
        // register, or `and` and `or` may need their jump, ahead of the right operand's code.
        codeInfix(builderOf(s), op, v);
        // In a - b - c the inner call has limit 6 and hands back the second minus, which the loop
        // applies to (a - b). In a .. b .. c the limit is 4, below the left priority 5, so the
        // inner call takes b .. c first.
        const BinaryOperator next = subExpression(s, &right, kPriorities[op].right);
        codePosfix(builderOf(s), op, v, &right);
        op = next;
    }
    return op;
}

void expression(Scanner *s, ExprInfo *v) { subExpression(s, v, 0); }

// ---- Statements ----

void adjustAssignment(Scanner *s, int targets, int expressions, ExprInfo *e) {
    FunctionBuilder *fb = builderOf(s);
    int extra = targets - expressions;
    if (exprIsMultiple(e->kind)) {
        // The open expression fills its own place as well as the missing ones. Three targets with
        // two expressions, the last a call, give 3 - 2 + 1 = 2 results. One of them is already
        // accounted for, so only extra - 1 registers are reserved.
        extra++;
        if (extra < 0) extra = 0;
        codeSetReturns(fb, e, extra);
        if (extra > 1) codeReserveRegisters(fb, extra - 1);
    } else {
        if (e->kind != EXPR_VOID) codeToNextRegister(fb, e);
        if (extra > 0) {
            const int reg = fb->free_register;
            codeReserveRegisters(fb, extra);
            // `local a, b, c = 1` arrives with extra = 2 and sets the two remaining registers to
            // nil.
            codeNil(fb, reg, extra);
        }
    }
}

// A local assigned after indexed targets that use its register: those targets read a copy.
void checkConflict(FunctionBuilder *fb, AssignTarget *targets, const ExprInfo *local) {
    // Stores run from the last target back to the first. In a[i], i = 1, 2 the local i would
    // change before a[i] is stored, so the indexed target is redirected to this register. One copy
    // serves all conflicting targets, as they all refer to the same local.
    const int copy = fb->free_register;
    bool conflict = false;
    for (AssignTarget *t = targets; t != nullptr; t = t->previous) {
        if (t->target.kind != EXPR_INDEXED) continue;
        if (t->target.info == local->info) {
            conflict = true;
            t->target.info = copy;
        }
        if (t->target.aux == local->info) {
            conflict = true;
            t->target.aux = copy;
        }
    }
    if (conflict) {
        codeEmitABC(fb, OP_MOVE, copy, local->info, 0);
        codeReserveRegisters(fb, 1);
    }
}

// Recurses once per target and emits the stores while returning, last target first. The targets
// are linked through the frames of this recursion, so pseudoVariable can reach all of them while
// the right side is parsed.
void assignment(Scanner *s, AssignTarget *current) {
    FunctionBuilder *fb = builderOf(s);
    lua_State *L = s->state;
    if (!exprIsAssignable(current->target.kind)) lexerSyntaxError(s, "syntax error");
    if (testNext(s, ',')) {
        AssignTarget next;
        primaryExpression(s, &next.target);
        if (next.target.kind == EXPR_LOCAL) checkConflict(fb, current, &next.target);
        // This recursion isn't counted by a NestingLevel, so the number of targets is bounded by
        // the depth still available.
        const int limit = kMaxNativeDepth - L->native_depth;
        if (fb->assign_position > limit) limitError(fb, limit, "variables in assignment");
        next.previous = current;
        fb->assign_targets = &next;
        fb->assign_count++;
        fb->assign_position++;
        assignment(s, &next);
        fb->assign_targets = current;
        fb->assign_count--;
    } else {
        checkNext(s, '=');
        // Until here the position counted targets. From now on it follows the expressions on the
        // right, for the bare `$`.
        fb->assign_position = 1;
        ExprInfo e;
        const int expressions = expressionList(s, &e, true);
        if (expressions == fb->assign_count) {
            // With matching counts the last value goes straight to the last target, without first
            // being moved to the top register.
            codeSetOneReturn(fb, &e);
            codeStoreVariable(fb, &current->target, &e);
            return;
        }
        adjustAssignment(s, fb->assign_count, expressions, &e);
        // In a, b = 1, 2, 3 the third value is evaluated and then dropped, so the top register
        // holds 2, the value for b.
        if (expressions > fb->assign_count) fb->free_register -= expressions - fb->assign_count;
    }
    ExprInfo value;
    exprInit(&value, EXPR_NONRELOCATABLE, fb->free_register - 1);
    codeStoreVariable(fb, &current->target, &value);
}

void expressionStatement(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    AssignTarget first;
    primaryExpression(s, &first.target);
    // A call is the only expression allowed to stand alone; anything else must turn out to be the
    // first target of an assignment.
    if (first.target.kind == EXPR_CALL) {
        setArgC(codeInstruction(fb, first.target.info), 1);  // a statement call keeps no result
        return;
    }
    first.previous = fb->assign_targets;
    fb->assign_targets = &first;
    fb->assign_count++;
    fb->assign_position++;
    assignment(s, &first);
    fb->assign_position = 0;
    fb->assign_targets = first.previous;
    fb->assign_count--;
}

// Emits a test that falls through when the value is true, and returns the list of jumps taken when
// it is false, which the caller must resolve.
int condition(Scanner *s) {
    ExprInfo v;
    expression(s, &v);
    if (v.kind == EXPR_NIL) v.kind = EXPR_FALSE;  // nil is false; it needs no register
    codeGoIfTrue(builderOf(s), &v);
    return v.false_list;
}

int testThenBlock(Scanner *s) {
    lexerNext(s);  // 'if' or 'elseif'
    const int exit = condition(s);
    // The result is ignored, so `then` is optional; whileStatement and forBody treat `do` the same
    // way.
    testNext(s, kTokThen);
    block(s);
    return exit;
}

void ifStatement(Scanner *s, int line) {
    FunctionBuilder *fb = builderOf(s);
    int escape = kNoJump;
    int exit = testThenBlock(s);
    while (s->token.code == kTokElseif) {
        // The jump over the remaining branches must be emitted before the false exit is resolved;
        // otherwise a failed condition would land on that jump and skip the next test.
        codeConcatList(fb, &escape, codeJump(fb));
        codeResolveToHere(fb, exit);
        exit = testThenBlock(s);
    }
    if (s->token.code == kTokElse) {
        codeConcatList(fb, &escape, codeJump(fb));
        codeResolveToHere(fb, exit);
        lexerNext(s);
        block(s);
    } else {
        // Without an else, a failed last condition goes to the same place as the finished
        // branches.
        codeConcatList(fb, &escape, exit);
    }
    codeResolveToHere(fb, escape);
    checkMatch(s, kTokEnd, kTokIf, line);
}

void whileStatement(Scanner *s, int line) {
    FunctionBuilder *fb = builderOf(s);
    lexerNext(s);
    const int start = codeLabel(fb);
    const int exit = condition(s);
    BlockScope loop;
    enterBlock(fb, &loop, true);
    testNext(s, kTokDo);
    block(s);
    // `continue` lands on the jump back to start, so the condition is evaluated again.
    codeResolveToHere(fb, loop.continue_list);
    codeResolveList(fb, codeJump(fb), start);
    checkMatch(s, kTokEnd, kTokWhile, line);
    leaveBlock(fb);
    codeResolveToHere(fb, exit);
}

void repeatStatement(Scanner *s, int line) {
    FunctionBuilder *fb = builderOf(s);
    const int start = codeLabel(fb);
    BlockScope loop, scope;
    // Two blocks with the same first register: the outer one receives break and continue, the
    // inner one holds the body's locals so that they remain in scope for the until condition.
    enterBlock(fb, &loop, true);
    enterBlock(fb, &scope, false);
    lexerNext(s);
    statementList(s);
    codeResolveToHere(fb, loop.continue_list);
    checkMatch(s, kTokUntil, kTokRepeat, line);
    const int exit = condition(s);  // inside the scope: it sees the body's locals
    if (!scope.has_upvalue) {
        leaveBlock(fb);
        codeResolveList(fb, exit, start);
    } else {
        // Captured locals must be closed on both ways out of the iteration.
        codeEmitABC(fb, OP_CLOSE, loop.entry_locals, 0, 0);
        // When the condition is true, execution falls into the CLOSE above and leaves through the
        // break list. When it is false, the exit resolves just past this jump, where leaveBlock
        // emits the second CLOSE before the jump back to start.
        codeConcatList(fb, &loop.break_list, codeJump(fb));
        codeResolveToHere(fb, exit);
        leaveBlock(fb);
        codeResolveList(fb, codeJump(fb), start);
    }
    leaveBlock(fb);
}

void forExpression(Scanner *s) {
    ExprInfo e;
    expression(s, &e);
    codeToNextRegister(builderOf(s), &e);
}

// The loop uses registers base to base + 2 for its control values and base + 3 onwards for the n
// visible variables. The block entered by forStatement is the loop itself, while the variables get
// an inner block that ends with each iteration.
void forBody(Scanner *s, int base, int line, int n, bool numeric) {
    FunctionBuilder *fb = builderOf(s);
    BlockScope *loop = fb->block;
    BlockScope variables;
    activateLocals(s, 3);  // the hidden control locals
    testNext(s, kTokDo);
    const int prep = numeric ? codeEmitABx(fb, OP_FORPREP, base, kNoJump + kMaxArgSBx) : codeJump(fb);
    enterBlock(fb, &variables, false);
    activateLocals(s, n);
    codeReserveRegisters(fb, n);
    block(s);
    // Resolved before the variables' block is left, so a `continue` passes through any CLOSE
    // emitted there and then reaches the loop instruction.
    codeResolveToHere(fb, loop->continue_list);
    leaveBlock(fb);
    // The entry jump leads to the loop instruction at the bottom, so the first test comes before
    // the first run of the body.
    codeResolveToHere(fb, prep);
    const int end = numeric ? codeEmitABx(fb, OP_FORLOOP, base, kNoJump + kMaxArgSBx)
                            : codeEmitABC(fb, OP_TFORLOOP, base, 0, n);
    codeFixLine(fb, line);
    // The body starts right after the entry instruction, at prep + 1. FORLOOP carries the back
    // jump itself; TFORLOOP needs a separate JMP after it.
    codeResolveList(fb, numeric ? end : codeJump(fb), prep + 1);
}

void numericFor(Scanner *s, StringObject *name, int line) {
    FunctionBuilder *fb = builderOf(s);
    const int base = fb->free_register;
    // Names with parentheses and spaces can't be written in source, so no program variable can
    // refer to the control values or clash with them.
    declareLocalLiteral(s, "(for index)", 0);
    declareLocalLiteral(s, "(for limit)", 1);
    declareLocalLiteral(s, "(for step)", 2);
    // Declared but not yet active, so the i on the right of `for i = i, 10` is still the outer
    // variable.
    declareLocal(s, name, 3);
    checkNext(s, '=');
    forExpression(s);
    checkNext(s, ',');
    forExpression(s);
    if (testNext(s, ',')) {
        forExpression(s);
    } else {
        // A missing step defaults to the constant 1, placed in the third control register.
        codeEmitABx(fb, OP_LOADK, fb->free_register, codeNumberConstant(fb, 1));
        codeReserveRegisters(fb, 1);
    }
    forBody(s, base, line, 1, true);
}

void genericFor(Scanner *s, StringObject *first) {
    FunctionBuilder *fb = builderOf(s);
    const int base = fb->free_register;
    int count = 0;
    declareLocalLiteral(s, "(for generator)", count++);
    declareLocalLiteral(s, "(for state)", count++);
    declareLocalLiteral(s, "(for control)", count++);
    declareLocal(s, first, count++);
    while (testNext(s, ',')) declareLocal(s, checkName(s), count++);
    checkNext(s, kTokIn);
    const int line = s->line;
    ExprInfo e;
    // Exactly three values are wanted. In `for k, v in pairs(t)` the single call is opened to 3
    // results; count is then 5, which leaves n = 2 visible variables.
    adjustAssignment(s, 3, expressionList(s, &e), &e);
    fb->free_register = base + 3;  // values beyond the third were evaluated and are dropped
    codeCheckStack(fb, 3);  // room for the call of the generator
    forBody(s, base, line, count - 3, false);
}

void forStatement(Scanner *s, int line) {
    FunctionBuilder *fb = builderOf(s);
    BlockScope loop;
    // Entered before the control locals exist, so leaving the loop also removes them.
    enterBlock(fb, &loop, true);
    lexerNext(s);
    StringObject *name = checkName(s);
    switch (s->token.code) {
        case '=': numericFor(s, name, line); break;
        case ',':
        case kTokIn: genericFor(s, name); break;
        default: lexerSyntaxError(s, "'=' or 'in' expected");
    }
    checkMatch(s, kTokEnd, kTokFor, line);
    leaveBlock(fb);
}

void functionStatement(Scanner *s, int line) {
    FunctionBuilder *fb = builderOf(s);
    ExprInfo target, closure;
    bool method = false;
    lexerNext(s);
    singleVariable(s, &target);
    while (s->token.code == '.') field(s, &target);
    if (s->token.code == ':') {
        method = true;
        field(s, &target);
    }
    functionBody(s, &closure, method, line);
    codeStoreVariable(fb, &target, &closure);
    // Gives the store the line where the statement began; otherwise it would carry the line of the
    // closing `end`.
    codeFixLine(fb, line);
}

void localFunction(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    ExprInfo target, closure;
    declareLocal(s, checkName(s), 0);
    // The register is reserved and the name activated before the body is compiled, so a recursive
    // call inside captures this local instead of looking up a global.
    exprInit(&target, EXPR_LOCAL, fb->free_register);
    codeReserveRegisters(fb, 1);
    activateLocals(s, 1);  // the body sees the function itself
    functionBody(s, &closure, false, s->line);
    codeStoreVariable(fb, &target, &closure);
    activeLocal(fb, fb->active_local_count - 1).start_pc = fb->pc;  // debug info sees it after the store
}

void localStatement(Scanner *s) {
    int names = 0;
    int expressions;
    ExprInfo e;
    do {
        declareLocal(s, checkName(s), names++);
    } while (testNext(s, ','));
    if (testNext(s, '=')) {
        expressions = expressionList(s, &e);
    } else {
        exprInit(&e, EXPR_VOID, 0);
        expressions = 0;
    }
    adjustAssignment(s, names, expressions, &e);
    // Activated last, so the right side of `local x = x` refers to the outer x.
    activateLocals(s, names);
}

void returnStatement(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    ExprInfo e;
    int first;
    int count;
    if (blockFollows(s->token.code) || s->token.code == ';') {
        first = count = 0;
    } else {
        count = expressionList(s, &e);
        if (exprIsMultiple(e.kind)) {
            codeSetReturns(fb, &e, LUA_MULTRET);
            // Only `return f(x)` qualifies. In `return a, f(x)` the count is 2, and in `return
            // (f(x))` the parentheses have already cut the call to one value, so it no longer has
            // kind EXPR_CALL.
            if (e.kind == EXPR_CALL && count == 1) setOpcode(codeInstruction(fb, e.info), OP_TAILCALL);
            // The values were placed in order directly above the active locals, so the first one
            // lies at that register.
            first = fb->active_local_count;
            count = LUA_MULTRET;
        } else if (count == 1) {
            // A single value can be returned from wherever it already is; `return x` for a local x
            // needs no move.
            first = codeToAnyRegister(fb, &e);
        } else {
            codeToNextRegister(fb, &e);
            first = fb->active_local_count;
            assert(count == fb->free_register - first);
        }
    }
    codeReturn(fb, first, count);
}

void breakStatement(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    int levels = 1;
    // No statement can begin with a number, so one after `break` can only be the count of loops to
    // leave. 2.9 counts as 2, while 0.5 becomes 0 and ends in the error below.
    if (s->token.code == kTokNumber) {
        const lua_Number n = s->token.value.number;
        lexerNext(s);
        // Truncated toward zero; below 1 (or NaN) there is no loop to leave.
        levels = n >= 1 ? (n < static_cast<lua_Number>(INT_MAX) ? static_cast<int>(n) : INT_MAX) : 0;
    }
    BlockScope *b = fb->block;
    bool close = false;
    int remaining = levels;
    for (; b != nullptr; b = b->previous) {
        // Only loop blocks use up a level, but each block passed on the way adds its captured
        // locals to the decision to close. Starting from 0 the counter goes negative and never
        // matches, so b ends up null.
        if (b->is_loop && --remaining == 0) break;
        close = close || b->has_upvalue;
    }
    if (b == nullptr) lexerSyntaxError(s, "no loop to break");
    // Leaving several loops skips the ends of inner loop bodies that may have captured a
    // local in an earlier iteration of an inner loop (a capture later in the text than this
    // break), so then the blocks' upvalues are always closed.
    if (levels > 1 && fb->active_local_count > b->entry_locals) close = true;
    // The jump lands behind the CLOSE of every block it leaves, so the captured locals must be
    // closed before jumping.
    if (close) codeEmitABC(fb, OP_CLOSE, b->entry_locals, 0, 0);
    codeConcatList(fb, &b->break_list, codeJump(fb));
}

void continueStatement(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    BlockScope *b = fb->block;
    bool close = false;
    // Stops at the innermost loop; the blocks inside it are left early, so their captured locals
    // must be closed here.
    for (; b != nullptr && !b->is_loop; b = b->previous) close = close || b->has_upvalue;
    if (b == nullptr) lexerSyntaxError(s, "no loop to continue");
    if (close) codeEmitABC(fb, OP_CLOSE, b->entry_locals, 0, 0);
    codeConcatList(fb, &b->continue_list, codeJump(fb));
}

// Returns true for the statements that must end a block.
bool statement(Scanner *s) {
    const int line = s->line;
    switch (s->token.code) {
        case kTokIf: ifStatement(s, line); return false;
        case kTokWhile: whileStatement(s, line); return false;
        case kTokDo:
            lexerNext(s);
            block(s);
            checkMatch(s, kTokEnd, kTokDo, line);
            return false;
        case kTokFor: forStatement(s, line); return false;
        case kTokRepeat: repeatStatement(s, line); return false;
        case kTokFunction: functionStatement(s, line); return false;
        case kTokLocal:
            lexerNext(s);
            if (testNext(s, kTokFunction)) localFunction(s);
            else localStatement(s);
            return false;
        case kTokReturn:
            lexerNext(s);
            returnStatement(s);
            // True makes statementList stop, and the enclosing construct then demands its closing
            // token, so a statement after `return` is a syntax error.
            return true;
        case kTokBreak:
            lexerNext(s);
            breakStatement(s);
            return true;
        case kTokContinue:
            lexerNext(s);
            continueStatement(s);
            return true;
        default: expressionStatement(s); return false;
    }
}

void statementList(Scanner *s) {
    NestingLevel level(s);
    bool last = false;
    while (!last && !blockFollows(s->token.code)) {
        last = statement(s);
        testNext(s, ';');
        FunctionBuilder *fb = builderOf(s);
        assert(fb->proto->max_stack >= fb->free_register && fb->free_register >= fb->active_local_count);
        // Temporaries don't outlive a statement. Resetting to the locals also provides the empty
        // register state that enterBlock asserts.
        fb->free_register = fb->active_local_count;
    }
}

void parameterList(Scanner *s) {
    FunctionBuilder *fb = builderOf(s);
    Prototype *p = fb->proto;
    int count = 0;
    p->vararg_flags = 0;
    if (s->token.code != ')') {
        do {
            switch (s->token.code) {
                case kTokName: declareLocal(s, checkName(s), count++); break;
                case kTokDots:
                    lexerNext(s);
                    declareLocalLiteral(s, "arg", count++);
                    p->vararg_flags = kVarargHasArg | kVarargIsVararg | kVarargNeedsArg;
                    break;
                default: lexerSyntaxError(s, "<name> or '...' expected");
            }
        } while (p->vararg_flags == 0 && testNext(s, ','));
    }
    activateLocals(s, count);
    // The hidden "arg" local isn't a declared parameter: f(a, b, ...) has 3 active locals but
    // num_params 2. The masked flag is subtracted as a number, so kVarargHasArg must be 1. `self`
    // is already active here and is counted.
    p->num_params = static_cast<uint8_t>(fb->active_local_count - (p->vararg_flags & kVarargHasArg));
    codeReserveRegisters(fb, fb->active_local_count);
}

void functionBody(Scanner *s, ExprInfo *e, bool method, int line) {
    FunctionBuilder child;
    openFunction(s, &child);
    child.proto->linedefined = line;
    checkNext(s, '(');
    if (method) {
        // Activated before the parameters are declared, so it gets register 0 and they follow from
        // register 1.
        declareLocalLiteral(s, "self", 0);
        activateLocals(s, 1);
    }
    parameterList(s);
    checkNext(s, ')');
    statementList(s);
    child.proto->lastlinedefined = s->line;
    checkMatch(s, kTokEnd, kTokFunction, line);
    closeFunction(s);
    // The child's descriptors live in this frame and its prototype is now held by the parent, so
    // both can still be read after the function is closed.
    emitClosure(s, &child, e);
}



}  // namespace

// Compiles a whole chunk as the main function. The prototype returned is no longer anchored on the
// stack, so the caller must make it reachable before anything that can run the collector.
Prototype *compileSource(lua_State *L, ChunkStream *z, ByteBuffer *buffer, const char *name) {
    Scanner s;
    FunctionBuilder main_builder;
    StringObject *source = stringInternC(L, name != nullptr ? name : "?");
    checkStack(L, 1);
    setString(L->top, source);  // the chunk name stays anchored while compiling
    L->top++;
    lexerSetInput(L, &s, z, source, buffer);
    openFunction(&s, &main_builder);
    main_builder.proto->vararg_flags = kVarargIsVararg;  // the main function takes any arguments as ...
    // Reads the first token. This has to follow openFunction, because names and strings are
    // anchored in the current builder's table.
    lexerNext(&s);
    statementList(&s);
    // A statement list also stops at `end`, `else` or `until`; at the top level these are
    // leftovers and are reported here.
    check(&s, kTokEof);
    closeFunction(&s);
    L->top--;
    // The main function has no enclosing function, so names not found as its locals resolve to
    // globals and never to upvalues.
    assert(main_builder.proto->nups == 0);
    return main_builder.proto;
}
