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

// Size 0 frees, a null block allocates, and anything else resizes. When memory runs out the result
// is null, and a block being resized stays valid.
void* processAlloc(void*, void* block, size_t, size_t newsize) {
  if (newsize == 0) {
    free(block);
    return nullptr;
  }
  return block == nullptr ? malloc(newsize) : realloc(block, newsize);
}

// The allocator new states take; read once at state creation.
lua_Alloc gAlloc = processAlloc;
void* gAllocData = nullptr;

// The main thread and the global state share one block; so does the
// block pool of a state made with the process allocator.
struct MainBlock {
  // The thread must stay the first member: destroy turns the lua_State pointer back into a pointer
  // to the whole block.
  lua_State thread;
  GlobalState global;
  BlockPool pool;
};

// Null pointers and zero counts let destroy run on a state whose setup failed before it had a
// stack.
void clearThread(lua_State* L) {
  L->stack = nullptr;
  L->stackLimit = nullptr;
  L->top = L->base = nullptr;
  L->stackSize = 0;
  L->firstRecord = L->callRecord = L->recordEnd = nullptr;
  L->recordCount = 0;
  L->hostCalls = 0;
  L->protectedRuns = 0;
  L->openUpvalues = nullptr;
  L->grayNext = nullptr;
  L->errorHandler = 0;
  L->dead = 0;
  setNil(globalsOf(L));
}

// The first stack and call records of a thread; memory comes from `L`.
void buildStack(lua_State* thread, lua_State* L) {
  thread->firstRecord = allocBlocks<CallRecord>(L, static_cast<size_t>(INITIAL_RECORDS));
  // Set right after its block is obtained, so if the stack allocation below fails, freeStack still
  // releases the records with the right size.
  thread->recordCount = INITIAL_RECORDS;
  thread->callRecord = thread->firstRecord;
  thread->recordEnd = thread->firstRecord + INITIAL_RECORDS;
  int slots = INITIAL_STACK + SPARE_SLOTS;
  thread->stack = allocBlocks<Value>(L, static_cast<size_t>(slots));
  thread->stackSize = slots;
  for (int i = 0; i < slots; i++) setNil(&thread->stack[i]);
  // 50 slots are allocated but the limit is at index 44, which leaves the 5 spare slots above it.
  thread->stackLimit = thread->stack + INITIAL_STACK - 1;
  // The base record stands for the host: a function slot, then its frame.
  CallRecord* host = thread->callRecord;
  host->func = thread->stack;
  host->base = thread->stack + 1;
  host->top = host->base + LUA_MINSTACK;
  host->state = REC_HOST;
  host->savedPc = nullptr;
  host->wantedResults = 0;
  host->tailCalls = 0;
  thread->top = thread->base = host->base;
}

void freeStack(lua_State* L, lua_State* thread) {
  freeBlocks<CallRecord>(L, thread->firstRecord, static_cast<size_t>(thread->recordCount));
  freeBlocks<Value>(L, thread->stack, static_cast<size_t>(thread->stackSize));
}

Table* newTypeTable(lua_State* L, Table* meta) {
  Table* t = luaH_new(L, 0, 0);
  t->metatable = meta;
  return t;
}

// The parts of a new state that can fail, run protected.
void populate(lua_State* L, void*) {
  GlobalState* g = globalOf(L);
  buildStack(L, L);
  luaS_resize(L, MIN_STRING_BUCKETS);
  g->defaultMetatable = luaH_new(L, 0, 0);
  // The default metatable is its own metatable. The loop below gives each type from tag 1 up a
  // table that points to it; tag 0 keeps the nil set in lua_open.
  g->defaultMetatable->metatable = g->defaultMetatable;
  for (int tag = 1; tag < NUMTAGS; tag++) setTable(&g->typeTables[tag], newTypeTable(L, g->defaultMetatable));
  setTable(globalsOf(L), luaH_new(L, 0, 4));
  setTable(registryOf(L), luaH_new(L, 4, 4));
  initEventNames(L);
  luaX_init(L);
  // Made ahead of need, so that reporting exhausted memory does not itself require a new string.
  g->memoryMessage = internLiteral(L, "not enough memory");
  g->memoryMessage->mark |= FIXEDBIT;
  // Ends the ban on collection set in lua_open. With 10000 bytes in use, the threshold becomes
  // 40000.
  g->gcThreshold = 4 * g->bytesInUse;
}

void destroy(lua_State* L) {
  GlobalState* g = globalOf(L);
  // Open upvalues refer to stack slots, so they are closed while the stack still exists.
  g->closing = 1;
  luaF_close(L, L->stack);
  freeAllObjects(L);
  if (g->strings.buckets != nullptr) freeAllStrings(L);
  luaM_realloc(L, g->scratch.buffer, g->scratch.size, 0);
  freeStack(L, L);
  MainBlock* mb = reinterpret_cast<MainBlock*>(L);
  // The main block came from the process allocator, not from the pool it contains. So the pool is
  // released first, then the block is freed directly.
  if (g->alloc == poolAlloc) {
    releasePool(&mb->pool);
    processAlloc(nullptr, mb, sizeof(MainBlock), 0);
    return;
  }
  lua_Alloc release = g->alloc;
  release(g->allocData, mb, sizeof(MainBlock), 0);
}

void finalizeAll(lua_State* L, void*) { runAllFinalizers(L); }

void backToBase(lua_State* L) {
  L->callRecord = L->firstRecord;
  L->base = L->top = L->callRecord->base;
}

}  // namespace

// Affects states opened later; existing ones keep the allocator copied into their global state. A
// null f restores the default and drops `ud`.
void lua_setallocator(lua_Alloc f, void* ud) {
  gAlloc = f != nullptr ? f : processAlloc;
  gAllocData = f != nullptr ? ud : nullptr;
}

void lua_getallocator(lua_Alloc* f, void** ud) {
  *f = gAlloc;
  *ud = gAllocData;
}

lua_State* newThread(lua_State* L) {
  lua_State* thread = static_cast<lua_State*>(luaM_realloc(L, nullptr, 0, sizeof(lua_State)));
  clearThread(thread);
  thread->global = L->global;
  luaC_link(L, thread, LUA_TTHREAD);
  try {
    buildStack(thread, L);
  } catch (...) {
    // The collector frees what was built; the thread never runs.
    freeStack(L, thread);
    thread->stack = nullptr;
    thread->firstRecord = nullptr;
    thread->dead = 1;
    throw;
  }
  *globalsOf(thread) = *globalsOf(L);
  return thread;
}

void freeThread(lua_State* L, lua_State* thread) {
  // Must precede freeStack, because open upvalues still point into this thread's stack.
  luaF_close(thread, thread->stack);
  freeStack(L, thread);
  luaM_realloc(L, thread, sizeof(lua_State), 0);
}

lua_State* lua_open(void) {
  void* block = gAlloc(gAllocData, nullptr, 0, sizeof(MainBlock));
  if (block == nullptr) return nullptr;
  MainBlock* mb = static_cast<MainBlock*>(block);
  lua_State* L = &mb->thread;
  GlobalState* g = &mb->global;
  L->gcnext = nullptr;
  L->tag = LUA_TTHREAD;
  L->mark = 0;
  clearThread(L);
  L->global = g;
  g->alloc = gAlloc;
  g->allocData = gAllocData;
  // The default allocator is replaced by a pool inside the block. A host allocator is used as
  // given, and the pool is then left uninitialised, which is why destroy checks for poolAlloc.
  if (gAlloc == processAlloc) {
    initPool(&mb->pool);
    g->alloc = poolAlloc;
    g->allocData = &mb->pool;
  }
  g->strings = StringTable{nullptr, 0, 0};
  g->allObjects = g->allThreads = g->allUserdata = g->finalizeQueue = nullptr;
  g->scratch = ScratchBuffer{nullptr, 0};
  g->gcThreshold = ~static_cast<size_t>(0);  // no collection while the state is built
  // The main block was obtained directly from gAlloc, so its size is entered by hand.
  g->bytesInUse = sizeof(MainBlock);
  g->panic = nullptr;
  setNil(&g->registryTable);
  g->mainThread = L;
  for (Value& t : g->typeTables) setNil(&t);
  g->defaultMetatable = nullptr;
  for (StringObj*& name : g->eventNames) name = nullptr;
  g->memoryMessage = nullptr;
  g->hostDepth = 0;
  g->gcRunning = 0;
  g->closing = 0;
  g->nextStepper = nullptr;
  g->indexStepper = nullptr;
  // All fields destroy looks at are set by now, so a failure halfway through populate can be
  // cleaned up the same way as a full state.
  if (runCatching(L, populate, nullptr) != 0) {
    destroy(L);
    return nullptr;
  }
  return L;
}

void lua_close(lua_State* L) {
  // Closing from any thread closes the whole state, so the work moves to the main thread.
  L = globalOf(L)->mainThread;
  luaF_close(L, L->stack);
  // A failing finalizer does not stop the others.
  while (runCatching(L, finalizeAll, nullptr) != 0) {
    // An error leaves the call records and depth where it struck; both are reset before the
    // remaining finalizers run.
    backToBase(L);
    globalOf(L)->hostDepth = 0;
  }
  backToBase(L);
  destroy(L);
}
