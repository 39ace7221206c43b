// The block pool of states made with the process allocator, and the size
// bookkeeping it relies on: every free and resize must name the size the
// block was given.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <string>
#include <vector>

#include "allocator.h"
#include "lua_fixture.h"

namespace {

// Keeps the size of every live block and counts calls that name another.
struct SizeCheckingAllocator {
  // A hash map: the string and table cases make and free millions of blocks.
  SizeCheckingAllocator() { live.reserve(1 << 16); }
  std::unordered_map<void*, size_t> live;
  int wrongSizes = 0;
  std::string firstWrong;
  static void* Alloc(void* ud, void* block, size_t oldsize, size_t newsize) {
    SizeCheckingAllocator* a = static_cast<SizeCheckingAllocator*>(ud);
    if (block != nullptr) {
      auto it = a->live.find(block);
      if (it == a->live.end() || it->second != oldsize) {
        if (a->wrongSizes++ == 0)
          a->firstWrong = "told " + std::to_string(oldsize) + ", had " +
                          (it == a->live.end() ? std::string("no block") : std::to_string(it->second));
      }
      if (it != a->live.end()) a->live.erase(it);
    }
    if (newsize == 0) {
      free(block);
      return nullptr;
    }
    void* nb = realloc(block, newsize);
    if (nb != nullptr) a->live[nb] = newsize;
    else if (block != nullptr) a->live[block] = oldsize;
    return nb;
  }
};

std::vector<std::string> ScriptCases() {
  std::vector<std::string> names;
  if (DIR* d = opendir(SKV_SCRIPT_DIR)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".lua") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenWithStrings(lua_State* L) {
  OpenStandardLibs(L);
  luaopen_string(L);
  lua_settop(L, 0);
  return 0;
}

}  // namespace

TEST(LuaAllocator, EveryScriptCaseFreesBlocksWithTheSizeTheyWereGiven) {
  std::vector<std::string> cases = ScriptCases();
  ASSERT_GT(cases.size(), 10u);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(SKV_SCRIPT_DIR), 0);  // the require case finds its modules here
  lua_Alloc oldf;
  void* oldud;
  lua_getallocator(&oldf, &oldud);
  for (const std::string& name : cases) {
    SizeCheckingAllocator check;
    lua_setallocator(SizeCheckingAllocator::Alloc, &check);
    lua_State* L = lua_open();
    lua_setallocator(oldf, oldud);
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(lua_cpcall(L, OpenWithStrings, nullptr), 0);
    int status = luaL_loadfile(L, name.c_str());
    if (status == 0) status = lua_pcall(L, 0, 0, 0);
    EXPECT_EQ(status, 0) << name << ": " << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    lua_close(L);
    EXPECT_EQ(check.wrongSizes, 0) << name << ": " << check.firstWrong;
    EXPECT_TRUE(check.live.empty()) << name << ": " << check.live.size() << " blocks left";
  }
  ASSERT_EQ(chdir(here), 0);
}

TEST(LuaAllocator, PoolKeepsContentsAcrossResizesAndNeverOverlaps) {
  BlockPool pool;
  initPool(&pool);
  struct Step {
    size_t from, to;
  };
  // Within a size class, across classes, into and out of the malloc range.
  const Step steps[] = {{1, 16},   {16, 17},  {24, 8},    {100, 500}, {500, 513},
                        {513, 40}, {40, 4000}, {4000, 5000}, {512, 512}, {33, 48},
                        {kPoolLargest, kPoolLargest + 1}, {kPoolLargest + 1, 640}, {640, kPoolLargest}};
  std::vector<std::pair<unsigned char*, size_t>> held;
  for (int round = 0; round < 200; round++) {
    for (const Step& s : steps) {
      auto* b = static_cast<unsigned char*>(poolAlloc(&pool, nullptr, 0, s.from));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % kPoolGrain, 0u);
      for (size_t i = 0; i < s.from; i++) b[i] = static_cast<unsigned char>(i * 7 + round);
      b = static_cast<unsigned char*>(poolAlloc(&pool, b, s.from, s.to));
      ASSERT_NE(b, nullptr);
      for (size_t i = 0; i < std::min(s.from, s.to); i++)
        ASSERT_EQ(b[i], static_cast<unsigned char>(i * 7 + round)) << s.from << " -> " << s.to;
      memset(b, round & 0xff, s.to);
      held.push_back({b, s.to});
    }
    // Free every other block so the lists are reused in the next round.
    for (size_t i = held.size(); i-- > 0;) {
      if ((i + round) % 2 == 0) {
        poolAlloc(&pool, held[i].first, held[i].second, 0);
        held.erase(held.begin() + static_cast<long>(i));
      }
    }
  }
  std::vector<std::pair<unsigned char*, size_t>> sorted = held;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); i++)
    ASSERT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first);
  for (auto& h : held) poolAlloc(&pool, h.first, h.second, 0);
  releasePool(&pool);
}

// Blocks from the mapped size up, and resizes into, within and out of that
// range: each is aligned to the mapping size, keeps what it held, and is
// writable to its last byte.
TEST(LuaAllocator, MappedBlocksAreAlignedAndKeepTheirContentsAcrossResizes) {
  BlockPool pool;
  initPool(&pool);
  const size_t M = kMappedFrom;
  struct Step {
    size_t from, to;
  };
  const Step steps[] = {{kLargestKept, M},      {kLargestKept + 1, M + 1}, {M, M - 1},       {M + 1, 2 * M},
                        {2 * M + 1, 3 * M - 5}, {3 * M, 100},              {5 * M + 7, 5 * M}, {700, 4 * M}};
  for (const Step& s : steps) {
    auto* b = static_cast<unsigned char*>(poolAlloc(&pool, nullptr, 0, s.from));
    ASSERT_NE(b, nullptr);
    if (s.from >= M) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % M, 0u) << s.from;
    }
    for (size_t i = 0; i < s.from; i += 4093) b[i] = static_cast<unsigned char>(i / 4093 + 1);
    b[s.from - 1] = 0xA5;
    b = static_cast<unsigned char*>(poolAlloc(&pool, b, s.from, s.to));
    ASSERT_NE(b, nullptr);
    if (s.to >= M) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % M, 0u) << s.from << " -> " << s.to;
    }
    size_t kept = std::min(s.from, s.to);
    for (size_t i = 0; i < kept; i += 4093) {
      if (i == s.from - 1) continue;
      ASSERT_EQ(b[i], static_cast<unsigned char>(i / 4093 + 1)) << s.from << " -> " << s.to << " at " << i;
    }
    if (s.to >= s.from) {
      EXPECT_EQ(b[s.from - 1], 0xA5) << s.from << " -> " << s.to;
    }
    b[s.to - 1] = 1;
    poolAlloc(&pool, b, s.to, 0);
  }
  releasePool(&pool);
}

// Enough small blocks for the pool's slabs to reach the mapped size: the
// blocks of every slab are distinct, hold what was written, and the pool
// gives the mapped slabs back with the others.
TEST(LuaAllocator, SmallBlocksFromMappedSlabsNeverOverlap) {
  BlockPool pool;
  initPool(&pool);
  std::vector<uint64_t*> blocks;
  for (size_t made = 0; made < 6 * kMappedFrom; made += 32) {
    auto* b = static_cast<uint64_t*>(poolAlloc(&pool, nullptr, 0, 32));
    ASSERT_NE(b, nullptr);
    b[0] = blocks.size();
    b[3] = ~blocks.size();
    blocks.push_back(b);
  }
  for (size_t i = 0; i < blocks.size(); i++) {
    ASSERT_EQ(blocks[i][0], i);
    ASSERT_EQ(blocks[i][3], ~i);
  }
  std::vector<uint64_t*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); i++) ASSERT_LE(reinterpret_cast<char*>(sorted[i - 1]) + 32, reinterpret_cast<char*>(sorted[i]));
  for (uint64_t* b : blocks) poolAlloc(&pool, b, 32, 0);
  releasePool(&pool);
}

// Cleared blocks read as zero even where the block taken was just freed
// dirty: below the mapped size from the pool's lists, from it up as fresh
// mappings.
TEST(LuaAllocator, ClearedBlocksAreZeroAfterADirtyBlockOfTheirSizeWasFreed) {
  lua_State* L = lua_open();
  ASSERT_NE(L, nullptr);
  for (size_t size : {size_t{48}, size_t{3000}, kLargestKept + 4096, kMappedFrom, 3 * kMappedFrom + 100}) {
    for (int round = 0; round < 2; round++) {
      auto* b = static_cast<unsigned char*>(luaM_newcleared(L, size));
      size_t nonzero = 0;
      for (size_t i = 0; i < size; i++) nonzero += b[i] != 0;
      EXPECT_EQ(nonzero, 0u) << size << " bytes, round " << round;
      memset(b, 0xFF, size);
      luaM_realloc(L, b, size, 0);
    }
  }
  lua_close(L);
}
