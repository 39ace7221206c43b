// Every block of a state goes through its allocation hook, and the state
// counts the bytes in use.
#ifndef SKV_LUA_ALLOCATOR_H
#define SKV_LUA_ALLOCATOR_H
#include "state.h"

// Resizes a block (new size 0 frees it); failure raises the memory error.
void* luaM_realloc(lua_State* L, void* block, size_t oldsize, size_t size);
// A new block of `size` zero bytes; failure raises the memory error.
void* luaM_newcleared(lua_State* L, size_t size);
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

// The hook of a state made with the process allocator: small blocks come
// from per-size free lists carved out of large slabs that the state keeps
// until it is closed, so the many small objects a script makes and the
// collector frees in bursts cost a list push and pop instead of a malloc
// and free each, and sit close together for the sweep. Larger blocks go to
// malloc, and from kMappedFrom up to mappings of their own. It relies on
// every free and resize naming the block's true size, which the hook
// protocol guarantees.
constexpr size_t kPoolGrain = 16;
constexpr size_t kPoolLargest = 2048;
constexpr int kPoolClasses = static_cast<int>(kPoolLargest / kPoolGrain);
// Larger blocks up to 1 MiB are rounded up to one of two sizes per octave
// (1.5 * 2^k and 2^(k+1)) and a few freed ones of each are kept.
constexpr size_t kLargestKept = 1024 * 1024;
constexpr int kLargeClasses = 18;
// Blocks and slabs from this size up are mapped on their own, aligned to
// it, and marked for the system's large pages.
constexpr size_t kMappedFrom = size_t{2} << 20;
struct BlockPool {
  void* freeLists[kPoolClasses];  // class c holds blocks of (c + 1) * kPoolGrain bytes
  char* carve;  // the unused end of the newest slab
  char* carveEnd;
  void* slabs;  // every slab, linked through its first word
  size_t nextSlab;  // the size of the next slab to get
  void* largeLists[kLargeClasses];  // freed large blocks, linked through their first word
  uint8_t largeCounts[kLargeClasses];
};
void initPool(BlockPool* pool);
// Gives every slab back; the pool's blocks are gone after it.
void releasePool(BlockPool* pool);
void* poolAlloc(void* pool, void* block, size_t oldsize, size_t newsize);
#endif
