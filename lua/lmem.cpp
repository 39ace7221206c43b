// All memory of a state goes through its allocator copy; a failure raises
// the memory error.
#include "lstate.h"
#include "debug.h"
#include "calls.h"

// Wraps the state's allocator so that nblocks follows each change in size, and grows arrays for
// callers that keep their own element count.
#define MINSIZEARRAY 4

// Doubles the array, from at least 4 elements, until half the limit is reached, then jumps to the
// limit: with 100, 48 grows to 96, 50 to 100, and 97 raises the error.
void* luaM_growaux(lua_State* L, void* block, int* size, int size_elems, int limit, const char* what) {
  int newsize;
  if (*size >= limit / 2) {
    if (*size > limit - MINSIZEARRAY) luaG_runerror(L, "%s", what);
    newsize = limit;
  } else {
    newsize = *size * 2;
    if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
  }
  void* newblock = luaM_realloc(L, block, static_cast<size_t>(*size) * static_cast<size_t>(size_elems),
                                static_cast<size_t>(newsize) * static_cast<size_t>(size_elems));
  *size = newsize;
  // *size changes only after the reallocation succeeded, so an error leaves it matching the old
  // block.
  return newblock;
}

void* luaM_realloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  global_State* g = G(L);
  if (size == 0) {
    if (block != nullptr) {
      g->frealloc(g->ud, block, oldsize, 0);
      g->nblocks -= oldsize;
    }
    return nullptr;
  }
  if (size >= 4294967293u) luaG_runerror(L, "memory allocation error: block too big");
  void* nb = g->frealloc(g->ud, block, oldsize, size);
  if (nb == nullptr) luaD_throw(L, LUA_ERRMEM);
  // Unsigned wraparound makes this right for shrinking too: from 100 to 60 takes 40 off.
  g->nblocks += size - oldsize;
  return nb;
}

// For optional reallocations (shrinking): failure keeps the old block.
void* luaM_tryrealloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  global_State* g = G(L);
  void* nb = g->frealloc(g->ud, block, oldsize, size);
  if (nb != nullptr) g->nblocks += size - oldsize;
  return nb;
}
