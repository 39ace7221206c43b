#include "allocator.h"

#include "calls.h"
#include "debug.h"

namespace {
constexpr size_t kLargestBlock = 4294967293u;
constexpr int kSmallestVector = 4;
}  // namespace

void* luaM_realloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  GlobalState* g = globalOf(L);
  if (size == 0) {
    if (block != nullptr) {
      g->alloc(g->allocData, block, oldsize, 0);
      g->bytesInUse -= oldsize;
    }
    return nullptr;
  }
  if (size >= kLargestBlock) luaG_runerror(L, "memory allocation error: block too big");
  void* resized = g->alloc(g->allocData, block, oldsize, size);
  if (resized == nullptr) raiseStatus(L, LUA_ERRMEM);
  g->bytesInUse += size - oldsize;
  return resized;
}

void* tryRealloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  GlobalState* g = globalOf(L);
  void* resized = g->alloc(g->allocData, block, oldsize, size);
  if (resized != nullptr) g->bytesInUse += size - oldsize;
  return resized;
}

void* luaM_growaux(lua_State* L, void* block, int* size, int size_elems, int limit, const char* what) {
  int grown;
  if (*size < limit / 2) {
    grown = *size * 2 < kSmallestVector ? kSmallestVector : *size * 2;
  } else if (*size <= limit - kSmallestVector) {
    grown = limit;  // doubling would pass the limit: take what is left
  } else {
    luaG_runerror(L, "%s", what);
  }
  void* resized = luaM_realloc(L, block, static_cast<size_t>(*size) * static_cast<size_t>(size_elems),
                               static_cast<size_t>(grown) * static_cast<size_t>(size_elems));
  *size = grown;
  return resized;
}
