#include "function.h"

#include "allocator.h"
#include "collector.h"

namespace {

size_t hostClosureBytes(int n) { return sizeof(Closure) + sizeof(Value) * static_cast<size_t>(n); }
size_t scriptClosureBytes(int n) { return sizeof(Closure) + sizeof(UpVal*) * static_cast<size_t>(n); }

Closure* newClosure(lua_State* L, size_t bytes, bool host, int nelems) {
  Closure* c = static_cast<Closure*>(luaM_realloc(L, nullptr, 0, bytes));
  luaC_link(L, c, LUA_TFUNCTION);
  c->isC = host ? 1 : 0;
  c->nupvalues = static_cast<uint8_t>(nelems);
  c->grayNext = nullptr;
  c->f = nullptr;
  c->p = nullptr;
  setNil(&c->g);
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
  c->g = *e;
  for (int i = 0; i < nelems; i++) c->lupvalue()[i] = nullptr;
  return c;
}

// The open list runs from the highest stack slot down.
UpVal* luaF_findupval(lua_State* L, StackSlot level) {
  UpVal** link = &L->openUpvalues;
  for (; *link != nullptr && (*link)->v >= level; link = &(*link)->opennext) {
    if ((*link)->v == level) return *link;
  }
  UpVal* up = luaM_new(L, UpVal);
  luaC_link(L, up, LUA_TUPVAL);
  up->v = level;
  setNil(&up->value);
  up->opennext = *link;
  *link = up;
  return up;
}

void luaF_close(lua_State* L, StackSlot level) {
  while (L->openUpvalues != nullptr && L->openUpvalues->v >= level) {
    UpVal* up = L->openUpvalues;
    up->value = *up->v;
    up->v = &up->value;
    L->openUpvalues = up->opennext;
    up->opennext = nullptr;
  }
}

Proto* luaF_newproto(lua_State* L) {
  Proto* f = luaM_new(L, Proto);
  luaC_link(L, f, LUA_TPROTO);
  f->k = nullptr;
  f->code = nullptr;
  f->p = nullptr;
  f->lineinfo = nullptr;
  f->locvars = nullptr;
  f->upvalues = nullptr;
  f->source = nullptr;
  f->sizek = f->sizecode = f->sizep = f->sizelineinfo = f->sizelocvars = f->sizeupvalues = 0;
  f->lineDefined = 0;
  f->grayNext = nullptr;
  f->nups = f->numparams = f->is_vararg = f->maxstacksize = 0;
  return f;
}

void luaF_freeproto(lua_State* L, Proto* f) {
  luaM_freearray(L, f->code, f->sizecode, Instruction);
  luaM_freearray(L, f->lineinfo, f->sizelineinfo, int);
  luaM_freearray(L, f->k, f->sizek, Value);
  luaM_freearray(L, f->p, f->sizep, Proto*);
  luaM_freearray(L, f->locvars, f->sizelocvars, LocVar);
  luaM_freearray(L, f->upvalues, f->sizeupvalues, TString*);
  luaM_realloc(L, f, sizeof(Proto), 0);
}

void luaF_freeclosure(lua_State* L, Closure* c) {
  luaM_realloc(L, c, c->isC ? hostClosureBytes(c->nupvalues) : scriptClosureBytes(c->nupvalues), 0);
}

const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
  // Records are in order of their first instruction.
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc && --local_number == 0) return textOf(f->locvars[i].varname);
  }
  return nullptr;
}
