// Opening and closing states, and threads.
#include <cstdlib>

#include "calls.h"
#include "function.h"
#include "lexer.h"
#include "state.h"
#include "allocator.h"
#include "metamethods.h"
#include "strtable.h"
#include "table.h"
#include "collector.h"

namespace {

void* processAlloc(void*, void* block, size_t, size_t newsize) {
  if (newsize == 0) {
    free(block);
    return nullptr;
  }
  return realloc(block, newsize);
}

// The allocator new states take; read once at state creation.
lua_Alloc gAlloc = processAlloc;
void* gAllocData = nullptr;

// The main thread and the global state share one block.
struct MainBlock {
  lua_State thread;
  global_State global;
};

void clearThread(lua_State* L) {
  L->stack = nullptr;
  L->stack_last = nullptr;
  L->top = L->base = nullptr;
  L->stacksize = 0;
  L->base_ci = L->ci = L->end_ci = nullptr;
  L->size_ci = 0;
  L->nny = 0;
  L->nprotected = 0;
  L->openupval = nullptr;
  L->gclist = nullptr;
  L->errfunc = 0;
  L->dead = 0;
  setNil(gt(L));
}

// The first stack and call records of a thread; memory comes from `L`.
void buildStack(lua_State* thread, lua_State* L) {
  thread->base_ci = luaM_newvector(L, BASIC_CI_SIZE, CallInfo);
  thread->size_ci = BASIC_CI_SIZE;
  thread->ci = thread->base_ci;
  thread->end_ci = thread->base_ci + BASIC_CI_SIZE;
  int slots = BASIC_STACK_SIZE + EXTRA_STACK;
  thread->stack = luaM_newvector(L, slots, Value);
  thread->stacksize = slots;
  for (int i = 0; i < slots; i++) setNil(&thread->stack[i]);
  thread->stack_last = thread->stack + BASIC_STACK_SIZE - 1;
  // The base record stands for the host: a function slot, then its frame.
  CallInfo* host = thread->ci;
  host->func = thread->stack;
  host->base = thread->stack + 1;
  host->top = host->base + LUA_MINSTACK;
  host->state = CI_C;
  host->savedpc = nullptr;
  host->nresults = 0;
  host->tailcalls = 0;
  thread->top = thread->base = host->base;
}

void freeStack(lua_State* L, lua_State* thread) {
  luaM_freearray(L, thread->base_ci, thread->size_ci, CallInfo);
  luaM_freearray(L, thread->stack, thread->stacksize, Value);
}

Table* newTypeTable(lua_State* L, Table* meta) {
  Table* t = luaH_new(L, 0, 0);
  t->metatable = meta;
  return t;
}

// The parts of a new state that can fail, run protected.
void populate(lua_State* L, void*) {
  global_State* g = G(L);
  buildStack(L, L);
  luaS_resize(L, MINSTRTABSIZE);
  g->defaultmeta = luaH_new(L, 0, 0);
  g->defaultmeta->metatable = g->defaultmeta;
  for (int tag = 1; tag < NUMTAGS; tag++) setTable(&g->typetables[tag], newTypeTable(L, g->defaultmeta));
  setTable(gt(L), luaH_new(L, 0, 4));
  setTable(registry(L), luaH_new(L, 4, 4));
  luaT_init(L);
  luaX_init(L);
  g->memerr = luaS_newliteral(L, "not enough memory");
  g->memerr->marked |= FIXEDBIT;
  g->GCthreshold = 4 * g->nblocks;
}

void destroy(lua_State* L) {
  global_State* g = G(L);
  g->closing = 1;
  luaF_close(L, L->stack);
  luaC_freeall(L);
  if (g->strt.hash != nullptr) luaS_freeall(L);
  luaM_realloc(L, g->buff.buffer, g->buff.size, 0);
  freeStack(L, L);
  lua_Alloc release = g->frealloc;
  release(g->ud, reinterpret_cast<MainBlock*>(L), sizeof(MainBlock), 0);
}

void finalizeAll(lua_State* L, void*) { luaC_callallgcTM(L); }

void backToBase(lua_State* L) {
  L->ci = L->base_ci;
  L->base = L->top = L->ci->base;
}

}  // namespace

void lua_setallocator(lua_Alloc f, void* ud) {
  gAlloc = f != nullptr ? f : processAlloc;
  gAllocData = f != nullptr ? ud : nullptr;
}

void lua_getallocator(lua_Alloc* f, void** ud) {
  *f = gAlloc;
  *ud = gAllocData;
}

lua_State* luaE_newthread(lua_State* L) {
  lua_State* thread = static_cast<lua_State*>(luaM_realloc(L, nullptr, 0, sizeof(lua_State)));
  clearThread(thread);
  thread->l_G = L->l_G;
  luaC_link(L, thread, LUA_TTHREAD);
  try {
    buildStack(thread, L);
  } catch (...) {
    // The collector frees what was built; the thread never runs.
    freeStack(L, thread);
    thread->stack = nullptr;
    thread->base_ci = nullptr;
    thread->dead = 1;
    throw;
  }
  *gt(thread) = *gt(L);
  return thread;
}

void luaE_freethread(lua_State* L, lua_State* thread) {
  luaF_close(thread, thread->stack);
  freeStack(L, thread);
  luaM_realloc(L, thread, sizeof(lua_State), 0);
}

lua_State* lua_open(void) {
  void* block = gAlloc(gAllocData, nullptr, 0, sizeof(MainBlock));
  if (block == nullptr) return nullptr;
  MainBlock* mb = static_cast<MainBlock*>(block);
  lua_State* L = &mb->thread;
  global_State* g = &mb->global;
  L->gcnext = nullptr;
  L->tt = LUA_TTHREAD;
  L->marked = 0;
  clearThread(L);
  L->l_G = g;
  g->frealloc = gAlloc;
  g->ud = gAllocData;
  g->strt = stringtable{nullptr, 0, 0};
  g->rootgc = g->rootudata = g->tmudata = nullptr;
  g->buff = Mbuffer{nullptr, 0};
  g->GCthreshold = ~static_cast<size_t>(0);  // no collection while the state is built
  g->nblocks = sizeof(MainBlock);
  g->panic = nullptr;
  setNil(&g->registry);
  g->mainthread = L;
  for (Value& t : g->typetables) setNil(&t);
  g->defaultmeta = nullptr;
  for (TString*& name : g->tmname) name = nullptr;
  g->memerr = nullptr;
  g->nCcalls = 0;
  g->gcrunning = 0;
  g->closing = 0;
  if (luaD_rawrunprotected(L, populate, nullptr) != 0) {
    destroy(L);
    return nullptr;
  }
  return L;
}

void lua_close(lua_State* L) {
  L = G(L)->mainthread;
  luaF_close(L, L->stack);
  // A failing finalizer does not stop the others.
  while (luaD_rawrunprotected(L, finalizeAll, nullptr) != 0) {
    backToBase(L);
    G(L)->nCcalls = 0;
  }
  backToBase(L);
  destroy(L);
}
