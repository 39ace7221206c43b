/*
 * Creates and frees closures and prototypes, and keeps the upvalue cells through which closures
 * share variables. Each new object is linked to the collector and then filled with empty values,
 * leaving the caller to store the real contents. A cell starts open, pointing at a live stack slot
 * and listed in L->openUpvalues; luaF_close later moves the value into the cell and unlists it.
 * The free functions work out block sizes from the stored counts, so those counts must match what
 * was allocated.
 */
#include "function.h"

#include "allocator.h"
#include "collector.h"

namespace {

// Header and trailing array share one block: three upvalues take sizeof(Closure) + 3 *
// sizeof(Value). luaF_freeclosure reuses these formulas, so allocation and release agree.
size_t hostClosureBytes(int n) { return sizeof(Closure) + sizeof(Value) * static_cast<size_t>(n); }
size_t scriptClosureBytes(int n) { return sizeof(Closure) + sizeof(UpvalueCell*) * static_cast<size_t>(n); }

Closure* newClosure(lua_State* L, size_t bytes, bool host, int nelems) {
  Closure* c = static_cast<Closure*>(luaM_realloc(L, nullptr, 0, bytes));
  luaC_link(L, c, LUA_TFUNCTION);
  c->isHost = host ? 1 : 0;
  // The count is kept in eight bits, so nelems must not exceed 255.
  c->upvalueCount = static_cast<uint8_t>(nelems);
  c->grayNext = nullptr;
  c->hostFunction = nullptr;
  c->proto = nullptr;
  setNil(&c->env);
  return c;
}

}  // namespace

Closure* luaF_newCclosure(lua_State* L, int nelems) {
  Closure* c = newClosure(L, hostClosureBytes(nelems), true, nelems);
  for (int i = 0; i < nelems; i++) setNil(&c->cupvalue()[i]);
  return c;
}

Closure* luaF_newLclosure(lua_State* L, int nelems, const Value* e) {
  Closure* c = newClosure(L, scriptClosureBytes(nelems), false, nelems);
  c->env = *e;
  for (int i = 0; i < nelems; i++) c->lupvalue()[i] = nullptr;
  return c;
}

// The open list runs from the highest stack slot down.
UpvalueCell* luaF_findupval(lua_State* L, StackSlot level) {
  UpvalueCell** link = &L->openUpvalues;
  // With open slots 9, 7 and 4 and level 5, the walk stops at the link leading to 4, and the new
  // cell goes between 7 and 4, which keeps the order luaF_close relies on.
  for (; *link != nullptr && (*link)->slot >= level; link = &(*link)->opennext) {
    if ((*link)->slot == level) return *link;
  }
  UpvalueCell* up = allocBlocks<UpvalueCell>(L);
  luaC_link(L, up, LUA_TUPVAL);
  up->slot = level;
  setNil(&up->value);
  up->opennext = *link;
  *link = up;
  return up;
}

void luaF_close(lua_State* L, StackSlot level) {
  while (L->openUpvalues != nullptr && L->openUpvalues->slot >= level) {
    UpvalueCell* up = L->openUpvalues;
    up->value = *up->slot;
    // The cell now points at its own copy, so closures reading through slot notice no change.
    up->slot = &up->value;
    L->openUpvalues = up->opennext;
    up->opennext = nullptr;
  }
}

Proto* luaF_newproto(lua_State* L) {
  Proto* f = allocBlocks<Proto>(L);
  luaC_link(L, f, LUA_TPROTO);
  f->constants = nullptr;
  f->instructions = nullptr;
  f->runCode = nullptr;
  f->children = nullptr;
  f->lines = nullptr;
  f->localVars = nullptr;
  f->upvalueNames = nullptr;
  f->source = nullptr;
  f->constantCount = f->instructionCount = f->childCount = f->lineCount = f->localVarCount = f->upvalueNameCount = 0;
  f->firstLine = 0;
  f->grayNext = nullptr;
  f->upvalueCount = f->paramCount = f->isVararg = f->frameSize = 0;
  f->entryBytes = INT32_MAX;
  return f;
}

void luaF_freeproto(lua_State* L, Proto* f) {
  freeBlocks<Instruction>(L, f->instructions, static_cast<size_t>(f->instructionCount));
  if (f->runCode != nullptr) {
    // runCode points past a header of kCodeHeaderWords, so the block begins that far before it.
    freeBlocks<CodeWord>(L, f->runCode - kCodeHeaderWords, static_cast<size_t>(f->instructionCount) + kCodeHeaderWords);
  }
  freeBlocks<int>(L, f->lines, static_cast<size_t>(f->lineCount));
  freeBlocks<Value>(L, f->constants, static_cast<size_t>(f->constantCount));
  freeBlocks<Proto*>(L, f->children, static_cast<size_t>(f->childCount));
  freeBlocks<LocalVarInfo>(L, f->localVars, static_cast<size_t>(f->localVarCount));
  freeBlocks<StringObj*>(L, f->upvalueNames, static_cast<size_t>(f->upvalueNameCount));
  luaM_realloc(L, f, sizeof(Proto), 0);
}

void luaF_freeclosure(lua_State* L, Closure* c) {
  luaM_realloc(L, c, c->isHost ? hostClosureBytes(c->upvalueCount) : scriptClosureBytes(c->upvalueCount), 0);
}

const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
  // Records are in order of their first instruction.
  for (int i = 0; i < f->localVarCount && f->localVars[i].firstPc <= pc; i++) {
    // Only records still active at pc lower the counter; ended ones are passed over.
    if (pc < f->localVars[i].endPc && --local_number == 0) return textOf(f->localVars[i].localName);
  }
  return nullptr;
}
