// The named asset collection of a screen: loading by kind, separators,
// auto-load, and what is logged for a missing or mistyped asset.
#include <sys/stat.h>

#include "engine/platform/assetmap.h"
#include "support/display_fixture.h"
#include "engine/display/model.h"
#include "engine/sound/sound.h"
#include "engine/display/texture.h"

namespace {

class AssetMapTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Display(false);
    ASSERT_TRUE(HasDevice());
    WriteFile("red.png", MakePng(TPngSpec{}));
    mkdir(Path("ui").c_str(), 0700);
    WriteFile("ui/button.png", MakePng(TPngSpec{}));
    // A mesh: one triangle.
    WriteFile("cube.mesh", {'T', 'R', 'I', 'S', 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0});
  }
};

TEST_F(AssetMapTest, ANameIsTriedAsTextureThenModel) {
  TAssetMap map;
  map.Load(str("red.png"));
  map.Load(str("cube.mesh"));
  EXPECT_TRUE(map.GetTexture(str("red.png")));
  // The model is stored, but it is no texture: null, and nothing logged.
  unsigned before = LogCount("asset not found");
  EXPECT_FALSE(map.GetTexture(str("cube.mesh")));
  EXPECT_FALSE(map.GetSound(str("red.png")));
  EXPECT_EQ(before, (unsigned)LogCount("asset not found"));
}

TEST_F(AssetMapTest, BackslashNamesAreFoundUnderTheirSlashForm) {
  TAssetMap map;
  map.Load(str("ui\\button.png"));
  EXPECT_TRUE(map.GetTexture(str("ui/button.png")));
  EXPECT_TRUE(map.GetTexture(str("ui\\button.png")));
}

TEST_F(AssetMapTest, MissingAssetsAreLoggedOncePerRequest) {
  struct Case {
    bool autoLoad;
    const char* name;
    bool found;
    const char* logged;
  } cases[] = {
      {false, "red.png", false, "Texture asset not found: red.png (auto load set to false)"},
      {true, "red.png", true, nullptr},
      {true, "none.png", false, "Texture asset not found: none.png (auto load set to true)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAssetMap map;
    map.SetAutoLoad(c.autoLoad);
    unsigned before = LogCount("Texture asset not found");
    EXPECT_EQ(c.found, (bool)map.GetTexture(str(c.name)));
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
    EXPECT_EQ(before + (c.logged ? 1 : 0), (unsigned)LogCount("Texture asset not found"));
  }
  TAssetMap map;
  EXPECT_FALSE(map.GetSound(str("beep.ogg")));
  EXPECT_TRUE(Logged("Sound asset not found: beep.ogg"));
}

TEST_F(AssetMapTest, LoadListGivenAssetsAndClear) {
  TAssetMap map;
  const char* names[] = {"red.png", "ui/button.png", "missing.png", nullptr};
  map.LoadList(names);
  TTextureRef red = map.GetTexture(str("red.png"));
  ASSERT_TRUE(red);
  EXPECT_TRUE(map.GetTexture(str("ui/button.png")));
  // An asset handed in is stored under the name as it is.
  map.Load(str("alias"), red);
  EXPECT_EQ(red.get(), map.GetTexture(str("alias")).get());
  long held = red.use_count();
  map.Clear();
  EXPECT_EQ(held - 2, red.use_count());  // "red.png" and "alias" let go
  EXPECT_FALSE(map.GetTexture(str("red.png")));
}

// A screen asks for its pictures every frame: a damaged one is read and
// logged once, and its failure answered from memory after that.
TEST_F(AssetMapTest, ADamagedPictureIsReadOnceAndItsFailureRemembered) {
  std::vector<uint8_t> good = MakePng(TPngSpec{});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logged;
  } cases[] = {
      {"cut.png", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), "is damaged"},
      {"noise.png", std::vector<uint8_t>(300, 0x5A), "does not start like a PNG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.name, c.bytes);
    TAssetMap map;
    map.SetAutoLoad(true);
    unsigned damaged = LogCount(c.logged), missing = LogCount("Texture asset not found");
    unsigned lines = LogCount("\n");
    EXPECT_FALSE(map.GetTexture(str(c.name)));
    int opens = host.Opens(c.name);
    EXPECT_GE(opens, 1);
    EXPECT_EQ(damaged + 1, (unsigned)LogCount(c.logged));
    EXPECT_EQ(missing + 1, (unsigned)LogCount("Texture asset not found"));
    unsigned afterFirst = LogCount("\n");
    EXPECT_GT(afterFirst, lines);
    // A second's worth of frames, and the file now mended: remembered for
    // as long as the map lives, so it is neither read nor logged again.
    WriteFile(c.name, good);
    for (int frame = 0; frame < 47; ++frame) EXPECT_FALSE(map.GetTexture(str(c.name)));
    EXPECT_FALSE(map.GetSound(str(c.name)));
    map.Load(str(c.name));
    EXPECT_EQ(opens, host.Opens(c.name));
    EXPECT_EQ(afterFirst + 1, (unsigned)LogCount("\n")) << "only the sound's own miss is new";
    // A new map, or one cleared, tries again and finds the mended file.
    map.Clear();
    EXPECT_TRUE(map.GetTexture(str(c.name)));
    TAssetMap next;
    next.SetAutoLoad(true);
    EXPECT_TRUE(next.GetTexture(str(c.name)));
  }
}

// A name that failed and is later handed an asset is found from then on.
TEST_F(AssetMapTest, AnAssetGivenForAFailedNameIsFound) {
  TAssetMap map;
  map.SetAutoLoad(true);
  EXPECT_FALSE(map.GetTexture(str("later.png")));
  TTextureRef red = TTexture::Get(str("red.png"), 0);
  ASSERT_TRUE(red);
  map.Load(str("later.png"), red);
  EXPECT_EQ(red.get(), map.GetTexture(str("later.png")).get());
}

TEST_F(AssetMapTest, CastsAnswerOnlyForTheirKind) {
  TModelRef model = TModel::Get(str("cube.mesh"));
  ASSERT_TRUE(model);
  TTextureRef tex = TTexture::Get(str("red.png"), 0);
  EXPECT_FALSE(TAssetMap::CastTexture(model));
  EXPECT_FALSE(TAssetMap::CastSound(tex));
  EXPECT_EQ(tex.get(), TAssetMap::CastTexture(tex).get());
  EXPECT_FALSE(TAssetMap::CastTexture(TAssetRef()));
}
}  // namespace
