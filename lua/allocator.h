// Every block of a state goes through its allocation hook, and the state
// counts the bytes in use.
#ifndef SKV_LUA_ALLOCATOR_H
#define SKV_LUA_ALLOCATOR_H
#include "state.h"

// Resizes a block (new size 0 frees it); failure raises the memory error.
void* luaM_realloc(lua_State* L, void* block, size_t oldsize, size_t size);
// For optional resizes: failure gives null and keeps the old block.
void* tryRealloc(lua_State* L, void* block, size_t oldsize, size_t size);
// The next size of a growing vector (double, at least 4, at most `limit`;
// `what` is the error past it) and the block resized to it.
void* luaM_growaux(lua_State* L, void* block, int* size, int size_elem, int limit, const char* what);

// Typed forms: n elements of T.
template <typename T>
T* allocBlocks(lua_State* L, size_t n = 1) {
  return static_cast<T*>(luaM_realloc(L, nullptr, 0, n * sizeof(T)));
}
template <typename T>
void freeBlocks(lua_State* L, T* block, size_t n = 1) {
  luaM_realloc(L, block, n * sizeof(T), 0);
}
template <typename T>
void resizeBlocks(lua_State* L, T*& block, size_t oldn, size_t n) {
  block = static_cast<T*>(luaM_realloc(L, block, oldn * sizeof(T), n * sizeof(T)));
}
#endif
