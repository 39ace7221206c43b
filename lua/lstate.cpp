// Creating and closing states and threads.
#include <cstdlib>
#include "lexer.h"
#include "calls.h"
#include "lstate.h"
#include "table.h"

namespace {

// One function covers the whole allocator contract: a null block allocates, a nonzero size
// resizes, zero frees. Zero is handled apart because realloc with size zero is not portable.
void* default_alloc(void*, void* block, size_t, size_t newsize) {
  if (newsize == 0) {
    free(block);
    return nullptr;
  }
  return realloc(block, newsize);
}

// Used for states opened later. lua_open copies the pair into the new state, so a change here
// leaves open states with the allocator they began with.
lua_Alloc g_alloc = default_alloc;
void* g_allocud = nullptr;

// The record of the main thread and the global state are one block.
struct LG {
  lua_State l;
  global_State g;
};

// L performs the allocations and L1 receives the arrays. For the main thread both are the same.
void stack_init(lua_State* L1, lua_State* L) {
  L1->base_ci = luaM_newvector(L, BASIC_CI_SIZE, CallInfo);
  L1->ci = L1->base_ci;
  L1->size_ci = BASIC_CI_SIZE;
  L1->end_ci = L1->base_ci + L1->size_ci;
  L1->stack = luaM_newvector(L, BASIC_STACK_SIZE + EXTRA_STACK, TValue);
  L1->stacksize = BASIC_STACK_SIZE + EXTRA_STACK;
  for (int i = 0; i < L1->stacksize; i++) setnilvalue(&L1->stack[i]);
  L1->top = L1->stack;
  // EXTRA_STACK slots stay in reserve beyond this limit.
  L1->stack_last = L1->stack + (L1->stacksize - EXTRA_STACK) - 1;
  // The base call record needs a function slot like any other. It holds nil, and the frame starts
  // right above it.
  L1->ci->func = L1->top;
  setnilvalue(L1->top++);
  L1->base = L1->ci->base = L1->top;
  L1->ci->top = L1->top + LUA_MINSTACK;
  L1->ci->state = CI_C;
  L1->ci->savedpc = nullptr;
  L1->ci->nresults = 0;
  L1->ci->tailcalls = 0;
}

void freestack(lua_State* L, lua_State* L1) {
  luaM_freearray(L, L1->base_ci, L1->size_ci, CallInfo);
  luaM_freearray(L, L1->stack, L1->stacksize, TValue);
}

// Null pointers and zero sizes give close_state defined values to work with when setup fails
// before the stacks exist.
void preinit_state(lua_State* L) {
  L->stack = nullptr;
  L->stacksize = 0;
  L->top = nullptr;
  L->base = nullptr;
  L->stack_last = nullptr;
  L->ci = nullptr;
  L->base_ci = nullptr;
  L->end_ci = nullptr;
  L->size_ci = 0;
  L->nny = 0;
  L->nprotected = 0;
  L->openupval = nullptr;
  L->gclist = nullptr;
  L->errfunc = 0;
  L->dead = 0;
  setnilvalue(gt(L));
}

// Runs in protected mode because its allocations can throw. The stack comes first, as the later
// steps run on a usable thread.
void f_luaopen(lua_State* L, void*) {
  global_State* g = G(L);
  stack_init(L, L);
  luaS_resize(L, MINSTRTABSIZE);
  // The default metatable is its own metatable.
  g->defaultmeta = luaH_new(L, 0, 0);
  g->defaultmeta->metatable = g->defaultmeta;
  // Slot 0 keeps the nil set by lua_open.
  for (int i = 1; i < NUMTAGS; i++) {
    Table* t = luaH_new(L, 0, 0);
    t->metatable = g->defaultmeta;
    sethvalue(&g->typetables[i], t);
  }
  sethvalue(gt(L), luaH_new(L, 0, 4));
  sethvalue(registry(L), luaH_new(L, 4, 4));
  luaT_init(L);
  luaX_init(L);
  g->memerr = luaS_newliteral(L, "not enough memory");
  // Keeps the collector from freeing the message, which must already exist when memory runs out.
  g->memerr->marked |= FIXEDBIT;
  // Collection was held off by the maximal threshold from lua_open and can begin now that the
  // basic tables are in place.
  g->GCthreshold = 4 * g->nblocks;
}

void close_state(lua_State* L) {
  global_State* g = G(L);
  g->closing = 1;
  luaF_close(L, L->stack);
  luaC_freeall(L);
  if (g->strt.hash) luaS_freeall(L);
  luaM_realloc(L, g->buff.buffer, g->buff.size, 0);
  freestack(L, L);
  // The global state lies inside the block being freed, so the function and its argument are
  // copied out first.
  lua_Alloc f = g->frealloc;
  void* ud = g->ud;
  f(ud, reinterpret_cast<LG*>(L), sizeof(LG), 0);
}

}  // namespace

void lua_setallocator(lua_Alloc f, void* ud) {
  g_alloc = f ? f : default_alloc;
  g_allocud = f ? ud : nullptr;
}

void lua_getallocator(lua_Alloc* f, void** ud) {
  *f = g_alloc;
  *ud = g_allocud;
}

lua_State* luaE_newthread(lua_State* L) {
  lua_State* L1 = static_cast<lua_State*>(luaM_realloc(L, nullptr, 0, sizeof(lua_State)));
  preinit_state(L1);
  L1->l_G = L->l_G;
  luaC_link(L, L1, LUA_TTHREAD);
  try {
    stack_init(L1, L);
  } catch (...) {
    freestack(L, L1);
    L1->stack = nullptr;
    L1->base_ci = nullptr;
    L1->dead = 1;
    throw;
  }
  // The new thread shares its creator's global table and does not get a copy.
  setobj(gt(L1), gt(L));
  return L1;
}

void luaE_freethread(lua_State* L, lua_State* L1) {
  luaF_close(L1, L1->stack);
  freestack(L, L1);
  luaM_realloc(L, L1, sizeof(lua_State), 0);
}

lua_State* lua_open(void) {
  void* mem = g_alloc(g_allocud, nullptr, 0, sizeof(LG));
  if (mem == nullptr) return nullptr;
  LG* lg = static_cast<LG*>(mem);
  lua_State* L = &lg->l;
  global_State* g = &lg->g;
  L->tt = LUA_TTHREAD;
  L->marked = 0;
  L->gcnext = nullptr;
  preinit_state(L);
  L->l_G = g;
  g->frealloc = g_alloc;
  g->ud = g_allocud;
  g->strt.hash = nullptr;
  g->strt.size = 0;
  g->strt.nuse = 0;
  g->rootgc = nullptr;
  g->rootudata = nullptr;
  g->tmudata = nullptr;
  g->buff.buffer = nullptr;
  g->buff.size = 0;
  g->GCthreshold = ~static_cast<size_t>(0);
  // This block came straight from the allocator, so it is counted by hand.
  g->nblocks = sizeof(LG);
  g->panic = nullptr;
  setnilvalue(&g->registry);
  g->mainthread = L;
  for (int i = 0; i < NUMTAGS; i++) setnilvalue(&g->typetables[i]);
  g->defaultmeta = nullptr;
  for (int i = 0; i < TM_N; i++) g->tmname[i] = nullptr;
  g->memerr = nullptr;
  g->nCcalls = 0;
  g->gcrunning = 0;
  g->closing = 0;
  if (luaD_rawrunprotected(L, f_luaopen, nullptr) != 0) {
    close_state(L);
    return nullptr;
  }
  return L;
}

static void callallgcTM(lua_State* L, void*) { luaC_callallgcTM(L); }

void lua_close(lua_State* L) {
  // Any thread of the state may be passed in, but the main thread's record is part of the block to
  // free.
  L = G(L)->mainthread;
  luaF_close(L, L->stack);
  // Finalizers may fail; run the rest after each failure.
  while (luaD_rawrunprotected(L, callallgcTM, nullptr) != 0) {
    // The next attempt starts from the base call record with an empty stack and no counted C
    // calls, whatever the failed finalizer left behind.
    L->ci = L->base_ci;
    L->base = L->top = L->ci->base;
    G(L)->nCcalls = 0;
  }
  L->ci = L->base_ci;
  L->base = L->top = L->ci->base;
  close_state(L);
}
