// tests/api/function_test.cpp: closures, the ordered open-upvalue list with its shared ring,
// closing, prototypes and local names.
#include <vector>

#include "runtime/collector.h"
#include "runtime/function.h"
#include "runtime/string.h"
#include "runtime_fixture.h"

namespace {

using FunctionTest = RuntimeTest;

// Open upvalues in the shared ring, walking from the head.
std::vector<Upvalue *> ring(SharedState *g) {
    std::vector<Upvalue *> all;
    for (Upvalue *u = g->open_upvalue_head.open.open_next; u != &g->open_upvalue_head; u = u->open.open_next) {
        EXPECT_EQ(u->open.open_next->open.open_prev, u);
        all.push_back(u);
    }
    return all;
}

std::vector<Value *> openSlots(lua_State *L) {
    std::vector<Value *> slots;
    for (ObjectHeader *o = L->open_upvalues; o != nullptr; o = o->next) slots.push_back(reinterpret_cast<Upvalue *>(o)->value_ptr);
    return slots;
}

TEST_F(FunctionTest, OpenUpvaluesAreSharedOrderedAndClosed) {
    Value *base = L->top;
    for (int i = 0; i < 4; i++) setNumber(L->top++, i * 10);
    // Created out of order; the thread's list stays ordered by slot, highest first.
    Upvalue *u1 = upvalueFind(L, base + 1);
    Upvalue *u3 = upvalueFind(L, base + 3);
    Upvalue *u0 = upvalueFind(L, base + 0);
    Upvalue *u2 = upvalueFind(L, base + 2);
    EXPECT_EQ(openSlots(L), (std::vector<Value *>{base + 3, base + 2, base + 1, base + 0}));
    EXPECT_EQ(upvalueFind(L, base + 2), u2);  // one upvalue per slot
    EXPECT_EQ(ring(g).size(), 4u);
    EXPECT_FALSE(upvalueIsClosed(u1));

    // A script closure refers to the upvalues; writes through the slot are seen while open.
    ScriptClosure *c = closureNewScript(L, 2, asTable(&L->globals));
    setClosure(L->top++, reinterpret_cast<Closure *>(c));
    c->upvalue_refs[0] = u1;
    c->upvalue_refs[1] = u3;
    setNumber(base + 1, 11);
    EXPECT_EQ(c->upvalue_refs[0]->value_ptr->payload.n, 11);

    upvaluesClose(L, base + 2);  // closes the slots 2 and 3
    EXPECT_TRUE(upvalueIsClosed(u3));
    EXPECT_TRUE(upvalueIsClosed(u2));
    EXPECT_EQ(u3->value_ptr->payload.n, 30);
    EXPECT_EQ(openSlots(L), (std::vector<Value *>{base + 1, base + 0}));
    EXPECT_EQ(ring(g), (std::vector<Upvalue *>{u0, u1}));
    setNumber(base + 3, 99);  // the closed copy no longer follows the stack
    EXPECT_EQ(u3->value_ptr->payload.n, 30);

    upvaluesClose(L, base);
    EXPECT_TRUE(upvalueIsClosed(u0));
    EXPECT_EQ(u1->value_ptr->payload.n, 11);
    EXPECT_EQ(L->open_upvalues, nullptr);
    EXPECT_TRUE(ring(g).empty());
    L->top = base;
    setClosure(L->top++, reinterpret_cast<Closure *>(c));  // keeps u1 and u3 alive until close
}

TEST_F(FunctionTest, DeadOpenUpvalueIsRevivedByFind) {
    Value *slot = L->top;
    setNumber(L->top++, 1);
    Upvalue *u = upvalueFind(L, slot);
    u->header.marked = static_cast<uint8_t>((u->header.marked & ~kWhiteBits) | (currentWhite(g) ^ kWhiteBits));
    ASSERT_TRUE(isDead(g, &u->header));
    EXPECT_EQ(upvalueFind(L, slot), u);
    EXPECT_FALSE(isDead(g, &u->header));
    upvaluesClose(L, slot);
}

TEST_F(FunctionTest, NewObjects) {
    TableObject *env = asTable(&L->globals);
    NativeClosure *n = closureNewNative(L, 3, env);
    setClosure(L->top++, reinterpret_cast<Closure *>(n));
    EXPECT_EQ(n->c.is_native, 1);
    EXPECT_EQ(n->c.upvalue_count, 3);
    EXPECT_EQ(n->c.env, env);
    EXPECT_EQ(closureAllocSize(reinterpret_cast<Closure *>(n)), nativeClosureSize(3));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(isNil(&n->upvalue_values[i]));

    ScriptClosure *s = closureNewScript(L, 0, env);
    setClosure(L->top++, reinterpret_cast<Closure *>(s));
    EXPECT_EQ(s->c.is_native, 0);
    EXPECT_EQ(s->proto, nullptr);
    EXPECT_EQ(closureAllocSize(reinterpret_cast<Closure *>(s)), scriptClosureSize(0));

    Upvalue *u = upvalueNew(L);
    setObject(L->top++, &u->header);
    EXPECT_TRUE(upvalueIsClosed(u));
    EXPECT_TRUE(isNil(u->value_ptr));
    EXPECT_EQ(g->all_objects, &u->header);
}

TEST_F(FunctionTest, PrototypeAndLocalNames) {
    Prototype *p = protoNew(L);
    setProto(L->top++, p);
    EXPECT_EQ(p->code, nullptr);
    EXPECT_EQ(p->code_size, 0);
    EXPECT_EQ(p->max_stack, 0);
    EXPECT_EQ(protoAllocBytes(p), sizeof(Prototype));
    EXPECT_EQ(localName(p, 1, 0), nullptr);

    // local a (pc 1..9), local b (pc 2..4), local c (pc 5..9): c is the 2nd active local at pc 6.
    p->local_vars = memNewVector<LocalVarInfo>(L, 3);
    p->local_vars_size = 3;
    const char *names[] = {"a", "b", "c"};
    const int ranges[][2] = {{1, 10}, {2, 5}, {5, 10}};
    for (int i = 0; i < 3; i++)
        p->local_vars[i] = LocalVarInfo{stringInternC(L, names[i]), ranges[i][0], ranges[i][1]};
    p->code = memNewVector<Instruction>(L, 10);
    p->code_size = 10;
    EXPECT_EQ(protoAllocBytes(p), sizeof(Prototype) + 3 * sizeof(LocalVarInfo) + 10 * sizeof(Instruction));
    EXPECT_EQ(localName(p, 1, 0), nullptr);  // before any local is active
    EXPECT_STREQ(localName(p, 1, 3), "a");
    EXPECT_STREQ(localName(p, 2, 3), "b");
    EXPECT_EQ(localName(p, 3, 3), nullptr);
    EXPECT_STREQ(localName(p, 2, 6), "c");  // b has ended
    EXPECT_EQ(localName(p, 1, 10), nullptr);
    // The names are kept alive by the prototype; the collector frees the vectors with it.
}

}  // namespace
