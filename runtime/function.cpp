// runtime/function.cpp: closures, upvalues (the per-thread open list, the shared ring of all
// open upvalues, closing) and prototypes, with the debug lookup of local names. Marking and
// sweeping these objects is the collector's (runtime/collector.cpp).
#include "runtime/function.h"

#include <cstring>

#include "runtime/collector.h"
#include "runtime/memory.h"

NativeClosure *closureNewNative(lua_State *L, int nups, TableObject *env) {
    Closure *c = static_cast<Closure *>(memAlloc(L, nativeClosureSize(nups)));
    linkObject(L, &c->c.header, LUA_TFUNCTION);
    c->c.is_native = 1;
    c->c.upvalue_count = static_cast<uint8_t>(nups);
    c->c.gray_next = nullptr;
    c->c.env = env;
    c->native.function_ptr = nullptr;
    // The caller fills the upvalues; until then the collector sees nils, not garbage.
    for (int i = 0; i < nups; i++) setNil(&c->native.upvalue_values[i]);
    return &c->native;
}

ScriptClosure *closureNewScript(lua_State *L, int nups, TableObject *env) {
    Closure *c = static_cast<Closure *>(memAlloc(L, scriptClosureSize(nups)));
    linkObject(L, &c->c.header, LUA_TFUNCTION);
    c->c.is_native = 0;
    c->c.upvalue_count = static_cast<uint8_t>(nups);
    c->c.gray_next = nullptr;
    c->c.env = env;
    c->script.proto = nullptr;
    for (int i = 0; i < nups; i++) c->script.upvalue_refs[i] = nullptr;
    return &c->script;
}

void closureFree(lua_State *L, Closure *c) {
    memFree(L, c, closureAllocSize(c));
}

Upvalue *upvalueNew(lua_State *L) {
    Upvalue *u = static_cast<Upvalue *>(memAlloc(L, sizeof(Upvalue)));
    linkObject(L, &u->header, kTagUpvalue);
    u->value_ptr = &u->closed_value;
    setNil(&u->closed_value);
    return u;
}

Upvalue *upvalueFind(lua_State *L, Value *slot) {
    SharedState *g = L->shared;
    // The thread's list is ordered by slot, highest first: stop at the first one below slot.
    ObjectHeader **link = &L->open_upvalues;
    while (*link != nullptr) {
        Upvalue *p = reinterpret_cast<Upvalue *>(*link);
        if (p->value_ptr < slot) break;
        if (p->value_ptr == slot) {
            // Unreachable but not yet swept: it is still the one for this slot.
            if (isDead(g, &p->header)) reviveObject(&p->header);
            return p;
        }
        link = &p->header.next;
    }
    Upvalue *u = static_cast<Upvalue *>(memAlloc(L, sizeof(Upvalue)));
    u->header.tag = kTagUpvalue;
    u->header.marked = currentWhite(g);
    u->value_ptr = slot;
    u->header.next = *link;
    *link = &u->header;
    Upvalue *head = &g->open_upvalue_head;
    u->open.open_prev = head;
    u->open.open_next = head->open.open_next;
    head->open.open_next->open.open_prev = u;
    head->open.open_next = u;
    return u;
}

void upvalueUnlinkOpen(Upvalue *u) {
    u->open.open_next->open.open_prev = u->open.open_prev;
    u->open.open_prev->open.open_next = u->open.open_next;
}

void upvalueFree(lua_State *L, Upvalue *u) {
    if (!upvalueIsClosed(u)) upvalueUnlinkOpen(u);
    memFree(L, u, sizeof(Upvalue));
}

void upvaluesClose(lua_State *L, Value *level) {
    SharedState *g = L->shared;
    while (L->open_upvalues != nullptr) {
        Upvalue *u = reinterpret_cast<Upvalue *>(L->open_upvalues);
        if (u->value_ptr < level) break;
        L->open_upvalues = u->header.next;
        if (isDead(g, &u->header)) {
            upvalueFree(L, u);
            continue;
        }
        // Leave the ring first: closed_value overlays the ring links.
        upvalueUnlinkOpen(u);
        u->closed_value = *u->value_ptr;
        u->value_ptr = &u->closed_value;
        gcLinkUpvalue(L, u);
    }
}

Prototype *protoNew(lua_State *L) {
    Prototype *p = static_cast<Prototype *>(memAlloc(L, sizeof(Prototype)));
    memset(static_cast<void *>(p), 0, sizeof(Prototype));
    linkObject(L, &p->header, kTagProto);
    return p;
}

void protoFree(lua_State *L, Prototype *p) {
    memFreeVector(L, p->code, static_cast<size_t>(p->code_size));
    memFreeVector(L, p->children, static_cast<size_t>(p->children_size));
    memFreeVector(L, p->constants, static_cast<size_t>(p->constants_size));
    memFreeVector(L, p->line_info, static_cast<size_t>(p->line_info_size));
    memFreeVector(L, p->local_vars, static_cast<size_t>(p->local_vars_size));
    memFreeVector(L, p->upvalue_names, static_cast<size_t>(p->upvalue_names_size));
    memFree(L, p, sizeof(Prototype));
}

size_t protoAllocBytes(const Prototype *p) {
    return sizeof(Prototype) + sizeof(Instruction) * static_cast<size_t>(p->code_size) +
           sizeof(Prototype *) * static_cast<size_t>(p->children_size) +
           sizeof(Value) * static_cast<size_t>(p->constants_size) +
           sizeof(int) * static_cast<size_t>(p->line_info_size) +
           sizeof(LocalVarInfo) * static_cast<size_t>(p->local_vars_size) +
           sizeof(StringObject *) * static_cast<size_t>(p->upvalue_names_size);
}

const char *localName(const Prototype *p, int n, int pc) {
    if (n <= 0) return nullptr;  // locals count from 1; counting down from n <= 0 never ends at 0
    for (int i = 0; i < p->local_vars_size && p->local_vars[i].start_pc <= pc; i++) {
        if (pc < p->local_vars[i].end_pc) {
            n--;
            if (n == 0) return stringText(p->local_vars[i].var_name);
        }
    }
    return nullptr;
}
