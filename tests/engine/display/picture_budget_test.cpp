// What the game holds of pictures read from files: one picture's size is
// capped, all of them together have a budget, and damaged pictures (a JPEG
// cut short) are refused; each refusal names the file in the log.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/display_fixture.h"
#include "engine/display/image.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"

namespace {

class PictureBudgetTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    mHeldAtStart = GetPictureBytesHeld();
  }
  void Show(bool squareOnly = false) {
    if (squareOnly) sim->adapter.devices[0].d3dDevices[0].desc.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
    Display(false);
    ASSERT_TRUE(HasDevice());
    ASSERT_EQ(squareOnly, handler->NeedsSquareTextures());
  }
  void TearDown() override {
    EXPECT_EQ(mHeldAtStart, GetPictureBytesHeld()) << "every texture let go gives its bytes back";
    DisplayTest::TearDown();
  }
  std::vector<uint8_t> Png(int w, int h) {
    TPngSpec s;
    s.width = w;
    s.height = h;
    return MakePng(s);
  }
  void LoadTheWholePack(bool squareOnly);
  int64_t mHeldAtStart = 0;
};

// Where a JPEG's coded data starts: just after its start-of-scan marker.
size_t ScanStart(const std::vector<uint8_t>& jpg) {
  for (size_t i = 0; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) return i + 2;
  return 0;
}

TEST_F(PictureBudgetTest, OnePicturesSizeIsCapped) {
  Show();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    const char* logged;
  } cases[] = {
      {"wide.png", Png(kMaxPictureSide, 2), true, nullptr},
      {"tall.png", Png(2, kMaxPictureSide), true, nullptr},
      {"too_wide.png", Png(kMaxPictureSide + 1, 2), false,
       "Picture %s refused: it is 2049 x 2, larger than the 2048 x 2048 a picture may be"},
      {"too_tall.jpg", MakeJpeg(8, kMaxPictureSide + 60, true, 9, 9, 9), false,
       "Picture %s refused: it is 8 x 2108, larger than the 2048 x 2048 a picture may be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.name, c.bytes);
    TTextureRef t = TTexture::Get(str(c.name), 0);
    EXPECT_EQ(c.loads, (bool)t);
    if (c.logged) {
      char line[300];
      std::snprintf(line, sizeof line, c.logged, Path(c.name).c_str());
      EXPECT_TRUE(Logged(line)) << Log();
    }
  }
}

TEST_F(PictureBudgetTest, PicturesHeldAtOnceHaveABudget) {
  Show();
  WriteFile("a.png", Png(64, 64));
  WriteFile("b.png", Png(64, 32));
  const int64_t oneA = 64 * 64 * 4;
  TTextureRef a = TTexture::Get(str("a.png"), 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(mHeldAtStart + oneA, GetPictureBytesHeld());

  // The rest of the budget in use elsewhere, all but less than one picture.
  int64_t others = kPictureBudget - GetPictureBytesHeld() - oneA / 4;
  ASSERT_TRUE(TakePictureBudget(others, str("others")));
  EXPECT_FALSE(TTexture::Get(str("b.png"), 0));
  EXPECT_TRUE(Logged("Picture " + Path("b.png") + " refused: it needs 0.0 MB, and the pictures held take"));
  EXPECT_TRUE(Logged("of the " + std::to_string(kPictureBudget >> 20) + " MB they may use"));
  // The one held is still drawn from the cache; nothing is read for it.
  EXPECT_EQ(a.get(), TTexture::Get(str("a.png"), 0).get());

  // Space made, the picture loads; a device loss and restore count it once.
  ReturnPictureBudget(others);
  TTextureRef b = TTexture::Get(str("b.png"), 0);
  ASSERT_TRUE(b);
  int64_t both = GetPictureBytesHeld();
  a->Release();
  b->Release();
  EXPECT_EQ(mHeldAtStart, GetPictureBytesHeld());
  a->Restore();
  b->Restore();
  EXPECT_EQ(both, GetPictureBytesHeld());
  a.reset();
  EXPECT_EQ(both - oneA, GetPictureBytesHeld());
}

TEST_F(PictureBudgetTest, AJpegCutShortIsRefusedAndNamed) {
  Show();
  std::vector<uint8_t> jpg = MakeJpeg(512, 256, false, 200, 100, 50);
  size_t scan = ScanStart(jpg);
  ASSERT_GT(scan, 0u);
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {
      {"cut_early.jpg", scan + (jpg.size() - scan) / 4},
      {"cut_at_half.jpg", scan + (jpg.size() - scan) / 2},
      {"cut_late.jpg", scan + (jpg.size() - scan) * 3 / 4},
  };
  WriteFile("whole.jpg", jpg);
  EXPECT_TRUE(TTexture::Get(str("whole.jpg"), 0));
  EXPECT_FALSE(Logged("whole.jpg is damaged"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + (long)c.size);
    WriteFile(c.name, cut);
    EXPECT_FALSE(TTexture::Get(str(c.name), 0));
    EXPECT_TRUE(Logged("JPEG file " + Path(c.name) + " is damaged: Premature end of JPEG file")) << Log();
    // The same from memory: no half-grey picture either.
    uint8_t* pixels = nullptr;
    int w = 0, h = 0, side = 0;
    EXPECT_FALSE(LoadJpegImageFromMemory(cut.data(), cut.size(), &pixels, &w, &h, &side));
    EXPECT_EQ(nullptr, pixels);
  }
}

// Every picture of the shipped pack loads, all held at once, well inside
// the budget, on a device with any texture shape and on a square-only one.
void PictureBudgetTest::LoadTheWholePack(bool squareOnly) {
  Show(squareOnly);
  ASSERT_EQ(0, symlink(SKV_ASSETS_DIR, Path("pack").c_str()));
  std::vector<TTextureRef> held;
  for (const auto& e : std::filesystem::recursive_directory_iterator(SKV_ASSETS_DIR)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".png" && ext != ".jpg")) continue;
    std::string rel = "pack/" + std::filesystem::relative(e.path(), SKV_ASSETS_DIR).generic_string();
    TTextureRef t = TTexture::Get(str(rel.c_str()), 0);
    EXPECT_TRUE(t) << rel;
    held.push_back(t);
  }
  EXPECT_GT(held.size(), 100u);
  EXPECT_FALSE(Logged("refused")) << Log();
  EXPECT_FALSE(Logged("is damaged")) << Log();
  int64_t used = GetPictureBytesHeld() - mHeldAtStart;
  EXPECT_LT(used, kPictureBudget * 2 / 3) << used / 1048576 << " MB";
}

TEST_F(PictureBudgetTest, TheWholeShippedPackFitsWithRoomToSpare) { LoadTheWholePack(false); }
TEST_F(PictureBudgetTest, TheWholeShippedPackFitsOnASquareOnlyDevice) { LoadTheWholePack(true); }

}  // namespace
