// Closures, upvalues and function prototypes.
#include "lstate.h"

// Creates and frees closures, prototypes and upvalues, which tie compiled code to its variables.
// While a variable is on the stack, its upvalue points at the slot and sits in the thread's
// openupval list, highest slot first; luaF_close moves the value into the upvalue before the slot
// goes away. Objects join the collector's list on creation, and freeing must compute the same
// sizes as allocation did.
static size_t cclosure_size(int n) { return sizeof(Closure) + sizeof(TValue) * static_cast<size_t>(n); }
static size_t lclosure_size(int n) { return sizeof(Closure) + sizeof(UpVal*) * static_cast<size_t>(n); }

Closure* luaF_newCclosure(lua_State* L, int nelems) {
  Closure* c = static_cast<Closure*>(luaM_realloc(L, nullptr, 0, cclosure_size(nelems)));
  luaC_link(L, c, LUA_TFUNCTION);
  c->isC = 1;
  // One byte holds the count and luaF_freeclosure derives the block size from it, so nelems must
  // not exceed 255.
  c->nupvalues = static_cast<uint8_t>(nelems);
  c->gclist = nullptr;
  c->f = nullptr;
  c->p = nullptr;
  setnilvalue(&c->g);
  for (int i = 0; i < nelems; i++) setnilvalue(&c->cupvalue()[i]);
  return c;
}

Closure* luaF_newLclosure(lua_State* L, int nelems, const TValue* e) {
  Closure* c = static_cast<Closure*>(luaM_realloc(L, nullptr, 0, lclosure_size(nelems)));
  luaC_link(L, c, LUA_TFUNCTION);
  c->isC = 0;
  c->nupvalues = static_cast<uint8_t>(nelems);
  c->gclist = nullptr;
  c->f = nullptr;
  c->p = nullptr;
  c->g = *e;
  // Left null for the caller to fill; the collector skips null entries.
  for (int i = 0; i < nelems; i++) c->lupvalue()[i] = nullptr;
  return c;
}

UpVal* luaF_findupval(lua_State* L, StkId level) {
  UpVal** pp = &L->openupval;
  UpVal* p;
  // The list descends by slot, so the search stops at the first lower one: with 9 and 5 open,
  // level 7 goes between them. Returning an exact match lets closures share one variable.
  while ((p = *pp) != nullptr && p->v >= level) {
    if (p->v == level) return p;
    pp = &p->opennext;
  }
  UpVal* v = luaM_new(L, UpVal);
  luaC_link(L, v, LUA_TUPVAL);
  v->v = level;
  setnilvalue(&v->value);
  v->opennext = *pp;
  *pp = v;
  return v;
}

void luaF_close(lua_State* L, StkId level) {
  UpVal* p;
  while ((p = L->openupval) != nullptr && p->v >= level) {
    // The value is read through v before v is redirected to the upvalue's own storage.
    p->value = *p->v;
    p->v = &p->value;
    L->openupval = p->opennext;
    p->opennext = nullptr;
  }
}

Proto* luaF_newproto(lua_State* L) {
  Proto* f = luaM_new(L, Proto);
  luaC_link(L, f, LUA_TPROTO);
  f->k = nullptr;
  f->sizek = 0;
  f->p = nullptr;
  f->sizep = 0;
  f->code = nullptr;
  f->sizecode = 0;
  f->sizelineinfo = 0;
  f->sizeupvalues = 0;
  f->nups = 0;
  f->upvalues = nullptr;
  f->numparams = 0;
  f->is_vararg = 0;
  f->maxstacksize = 0;
  f->lineinfo = nullptr;
  f->sizelocvars = 0;
  f->locvars = nullptr;
  f->lineDefined = 0;
  f->source = nullptr;
  f->gclist = nullptr;
  return f;
}

void luaF_freeproto(lua_State* L, Proto* f) {
  luaM_freearray(L, f->code, f->sizecode, Instruction);
  luaM_freearray(L, f->p, f->sizep, Proto*);
  luaM_freearray(L, f->k, f->sizek, TValue);
  luaM_freearray(L, f->lineinfo, f->sizelineinfo, int);
  luaM_freearray(L, f->locvars, f->sizelocvars, LocVar);
  luaM_freearray(L, f->upvalues, f->sizeupvalues, TString*);
  luaM_realloc(L, f, sizeof(Proto), 0);
}

void luaF_freeclosure(lua_State* L, Closure* c) {
  size_t size = c->isC ? cclosure_size(c->nupvalues) : lclosure_size(c->nupvalues);
  luaM_realloc(L, c, size, 0);
}

const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
  // Counts only variables live at pc, with endpc exclusive. Stopping at the first later startpc
  // relies on locvars being ordered by startpc.
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      local_number--;
      if (local_number == 0) return getstr(f->locvars[i].varname);
    }
  }
  return nullptr;
}
