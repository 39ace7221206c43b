/*
 * Checks that the asset cache shares an object while someone holds it, forgets it afterwards, and
 * passes release and restore calls on to the live ones. The fake asset logs those calls in gCalls,
 * which outlives a single test and so is cleared before it is compared. Get looks in the cache
 * first and counts a load only on a miss, so the counter shows when an object was really shared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/asset.h"

namespace {
std::vector<std::string> gCalls;

class FakeAsset : public TAsset {
 public:
  explicit FakeAsset(const char* n) : name(n) {}
  SKV_PLAIN_CLASSID(FakeAsset)
  bool IsKindOf(TClassId id) const override { return id == &FakeAsset::ClassId || TAsset::IsKindOf(id); }
  void Release() override { gCalls.push_back("release " + name); }
  void Restore() override { gCalls.push_back("restore " + name); }
  std::string name;
};

// The load-through-cache pattern every asset kind follows.
boost::shared_ptr<FakeAsset> Get(TAssetCache& cache, const char* key, int* loads) {
  if (TAssetRef a = cache.Find(key)) return boost::static_pointer_cast<FakeAsset>(a);
  ++*loads;
  boost::shared_ptr<FakeAsset> made(new FakeAsset(key));
  cache.Add(key, made);
  return made;
}
}  // namespace

TEST(AssetTest, CacheSharesLiveObjectAndDropsDeadOnes) {
  TAssetCache cache;
  int loads = 0;
  auto a = Get(cache, "tex/a.png;0", &loads);
  auto b = Get(cache, "tex/a.png;0", &loads);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(loads, 1);
  a.reset();
  b.reset();
  // The cache doesn't keep an object alive: once both holders let go, the key finds nothing and
  // the next Get loads again.
  EXPECT_FALSE(cache.Find("tex/a.png;0"));
  auto c = Get(cache, "tex/a.png;0", &loads);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(a.get() == nullptr, true);
}

TEST(AssetTest, ReleaseErasesDeadAndRestoreInKeyOrder) {
  TAssetCache cache;
  int loads = 0;
  gCalls.clear();
  auto z = Get(cache, "z", &loads);
  auto a = Get(cache, "a", &loads);
  { auto dead = Get(cache, "m", &loads); }
  cache.Find("absent");  // leaves an empty entry behind
  // Four entries: z, a, the dead m and the empty "absent". ReleaseAll drops the last two.
  EXPECT_EQ(cache.GetCount(), 4);
  cache.ReleaseAll();
  EXPECT_EQ(cache.GetCount(), 2);
  cache.RestoreAll();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"release a", "release z", "restore a", "restore z"}));
  cache.Remove("a");
  EXPECT_EQ(cache.GetCount(), 1);
}

TEST(AssetTest, SharedFromPlainPointerAndKinds) {
  boost::shared_ptr<FakeAsset> held(new FakeAsset("x"));
  TAsset* plain = held.get();
  EXPECT_EQ(plain->GetShared().get(), plain);
  EXPECT_TRUE(plain->IsKindOf(&FakeAsset::ClassId));
  EXPECT_TRUE(plain->IsKindOf(TAsset::GetTypeId()));
  // No shared pointer owns this object, so there is none to hand out.
  FakeAsset loose("unheld");
  EXPECT_FALSE(loose.GetShared());  // logged, not thrown
}
