#include "allocator.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "calls.h"
#include "debug.h"

// Blocks in a pool's free lists and its uncarved slab space are poisoned
// under AddressSanitizer, so a use after free still shows.
#if defined(__SANITIZE_ADDRESS__)
#define SKV_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKV_POOL_ASAN 1
#endif
#endif
#ifdef SKV_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
constexpr size_t kLargestBlock = 4294967293u;
constexpr int kSmallestVector = 4;
void* takeBlock(BlockPool* pool, size_t size);
void releaseBlock(BlockPool* pool, void* block, size_t size);
}  // namespace

void* luaM_realloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  GlobalState* g = globalOf(L);
  // A state's own pool is called directly for the new and freed blocks
  // (objects, mostly), the same as through the hook but without the
  // indirect call and the pool's choice between its cases.
  bool pooled = g->alloc == poolAlloc;
  if (size == 0) {
    if (block != nullptr) {
      if (pooled) {
        releaseBlock(static_cast<BlockPool*>(g->allocData), block, oldsize);
      } else {
        g->alloc(g->allocData, block, oldsize, 0);
      }
      g->bytesInUse -= oldsize;
    }
    return nullptr;
  }
  if (size >= kLargestBlock) luaG_runerror(L, "memory allocation error: block too big");
  void* resized = pooled && block == nullptr ? takeBlock(static_cast<BlockPool*>(g->allocData), size)
                                             : g->alloc(g->allocData, block, oldsize, size);
  if (resized == nullptr) raiseStatus(L, LUA_ERRMEM);
  g->bytesInUse += size - oldsize;
  return resized;
}

void* luaM_newcleared(lua_State* L, size_t size) {
  void* block = luaM_realloc(L, nullptr, 0, size);
  // The pool's blocks of the mapped size are fresh mappings, which the
  // system hands over cleared: clearing them again would be a second pass
  // over memory that is not in the cache.
  if (globalOf(L)->alloc != poolAlloc || size < kMappedFrom) memset(block, 0, size);
  return block;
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

namespace {

// Blocks from kMappedFrom up (the node vectors of tables with tens of
// thousands of keys) are mapped on their own and marked for the system's
// large pages: a key's node is a random place in the vector, and with small
// pages nearly every such access also misses the address cache. Where the
// system grants large pages, a new vector also costs one page fault per
// 2 MiB instead of one per small page.
inline size_t mappedBytes(size_t size) { return (size + kMappedFrom - 1) & ~(kMappedFrom - 1); }
void* mapBlock(size_t size) {
  size_t bytes = mappedBytes(size);
  void* raw = mmap(nullptr, bytes + kMappedFrom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + kMappedFrom - 1) & ~(kMappedFrom - 1);
  if (aligned > start) munmap(raw, aligned - start);
  // The system's pages are smaller than the alignment: a tail is always left.
  munmap(reinterpret_cast<void*>(aligned + bytes), start + bytes + kMappedFrom - (aligned + bytes));
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}
// A block the pool gets from the system, and gives back: mapped from
// kMappedFrom up, else from malloc.
void* systemBlock(size_t size) { return size >= kMappedFrom ? mapBlock(size) : malloc(size); }
void releaseSystemBlock(void* block, size_t size) {
  if (size < kMappedFrom) {
    free(block);
    return;
  }
  POOL_UNPOISON(block, size);  // the shadow of pool blocks is ours to clear
  munmap(block, mappedBytes(size));
}

constexpr size_t kFirstSlab = 8 * 1024;
// The largest slabs are mapped like the largest blocks: the objects of a
// script with many live ones are visited in no order of their addresses
// (strings in hash order by the sweep and the interning).
constexpr size_t kLargestSlab = kMappedFrom;
constexpr size_t kSlabHeader = 16;  // the link and the slab's size

inline int classOf(size_t size) { return static_cast<int>((size - 1) / kPoolGrain); }
inline size_t classBytes(int c) { return static_cast<size_t>(c + 1) * kPoolGrain; }

void pushFree(BlockPool* pool, void* block, int c) {
  *static_cast<void**>(block) = pool->freeLists[c];
  pool->freeLists[c] = block;
  POOL_POISON(block, classBytes(c));
}

// A new slab to carve from; what was left of the old one goes to the free
// list its size fits.
bool addSlab(BlockPool* pool) {
  size_t left = static_cast<size_t>(pool->carveEnd - pool->carve);
  char* slab = static_cast<char*>(systemBlock(pool->nextSlab));
  if (slab == nullptr) return false;
  if (left >= kPoolGrain) {
    POOL_UNPOISON(pool->carve, left);
    pushFree(pool, pool->carve, static_cast<int>(left / kPoolGrain) - 1);
  }
  *reinterpret_cast<void**>(slab) = pool->slabs;
  reinterpret_cast<size_t*>(slab)[1] = pool->nextSlab;
  pool->slabs = slab;
  pool->carve = slab + kSlabHeader;
  pool->carveEnd = slab + pool->nextSlab;
  POOL_POISON(pool->carve, static_cast<size_t>(pool->carveEnd - pool->carve));
  if (pool->nextSlab < kLargestSlab) pool->nextSlab *= 2;
  return true;
}

// A large block's size class: (2^k, 1.5 * 2^k] or (1.5 * 2^k, 2^(k+1)],
// k from 11. Tables that grow and die round after round (a list built and
// dropped in a loop) take their vectors from here instead of from malloc,
// which gave the top of its heap back to the system after each such table
// and had the pages cleared again for the next.
constexpr int kLargeKeptPerClass = 4;
inline int largeClassOf(size_t size) {
  int k = 63 - __builtin_clzll(static_cast<unsigned long long>(size - 1));
  return 2 * (k - 11) + (size > ((size_t{3} << k) >> 1) ? 1 : 0);
}
inline size_t largeClassBytes(int c) {
  int k = c / 2 + 11;
  return c % 2 == 0 ? (size_t{3} << k) >> 1 : size_t{1} << (k + 1);
}

void* takeLarge(BlockPool* pool, size_t size) {
  if (size > kLargestKept) return systemBlock(size);
  int c = largeClassOf(size);
  void* block = pool->largeLists[c];
  if (block == nullptr) return malloc(largeClassBytes(c));
  POOL_UNPOISON(block, largeClassBytes(c));
  pool->largeLists[c] = *static_cast<void**>(block);
  pool->largeCounts[c]--;
  return block;
}

void releaseLarge(BlockPool* pool, void* block, size_t size) {
  if (size <= kLargestKept) {
    int c = largeClassOf(size);
    if (pool->largeCounts[c] < kLargeKeptPerClass) {
      *static_cast<void**>(block) = pool->largeLists[c];
      pool->largeLists[c] = block;
      pool->largeCounts[c]++;
      POOL_POISON(block, largeClassBytes(c));
      return;
    }
  }
  releaseSystemBlock(block, size);
}

void* takeBlock(BlockPool* pool, size_t size) {
  if (size > kPoolLargest) return takeLarge(pool, size);
  int c = classOf(size);
  size_t bytes = classBytes(c);
  void* block = pool->freeLists[c];
  if (block != nullptr) {
    POOL_UNPOISON(block, bytes);
    void* next = *static_cast<void**>(block);
    pool->freeLists[c] = next;
    // Freed blocks have usually left the cache since the sweep: fetch the
    // one the next request of this size will take.
    if (next != nullptr) __builtin_prefetch(next, 1);
    return block;
  }
  if (static_cast<size_t>(pool->carveEnd - pool->carve) < bytes && !addSlab(pool)) return nullptr;
  block = pool->carve;
  pool->carve += bytes;
  POOL_UNPOISON(block, bytes);
  return block;
}

void releaseBlock(BlockPool* pool, void* block, size_t size) {
  if (size > kPoolLargest) {
    releaseLarge(pool, block, size);
    return;
  }
  pushFree(pool, block, classOf(size));
}

}  // namespace

void initPool(BlockPool* pool) {
  for (void*& list : pool->freeLists) list = nullptr;
  pool->carve = pool->carveEnd = nullptr;
  pool->slabs = nullptr;
  pool->nextSlab = kFirstSlab;
  for (int c = 0; c < kLargeClasses; c++) {
    pool->largeLists[c] = nullptr;
    pool->largeCounts[c] = 0;
  }
}

void releasePool(BlockPool* pool) {
  for (int c = 0; c < kLargeClasses; c++) {
    for (void* block = pool->largeLists[c]; block != nullptr;) {
      POOL_UNPOISON(block, largeClassBytes(c));
      void* next = *static_cast<void**>(block);
      free(block);
      block = next;
    }
  }
  void* slab = pool->slabs;
  while (slab != nullptr) {
    void* next = *static_cast<void**>(slab);
    releaseSystemBlock(slab, static_cast<size_t*>(slab)[1]);
    slab = next;
  }
  initPool(pool);
}

void* poolAlloc(void* ud, void* block, size_t oldsize, size_t newsize) {
  BlockPool* pool = static_cast<BlockPool*>(ud);
  if (newsize == 0) {
    if (block != nullptr) releaseBlock(pool, block, oldsize);
    return nullptr;
  }
  if (block == nullptr) return takeBlock(pool, newsize);
  bool oldSmall = oldsize <= kPoolLargest, newSmall = newsize <= kPoolLargest;
  if (!oldSmall && !newSmall) {
    bool oldKept = oldsize <= kLargestKept, newKept = newsize <= kLargestKept;
    bool oldMapped = oldsize >= kMappedFrom, newMapped = newsize >= kMappedFrom;
    if (!oldKept && !newKept && !oldMapped && !newMapped) return realloc(block, newsize);
    if (oldMapped && newMapped && mappedBytes(oldsize) == mappedBytes(newsize)) return block;
    if (oldKept && newKept && largeClassOf(oldsize) == largeClassOf(newsize)) return block;
  }
  if (oldSmall && newSmall && classOf(oldsize) == classOf(newsize)) return block;
  void* moved = takeBlock(pool, newsize);
  if (moved == nullptr) return nullptr;  // the old block stays as it was
  memcpy(moved, block, oldsize < newsize ? oldsize : newsize);
  releaseBlock(pool, block, oldsize);
  return moved;
}
