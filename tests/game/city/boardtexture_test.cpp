// The board texture: windows cut into the building, the rim blend, holes
// left closed, clipping at the picture's edges, the palette fall-back, the
// two sprites and the restore task.
#include <cmath>
#include <memory>

#include "game/match/boardlayout.h"
#include "game/city/boardmap.h"
#include "game/city/boardtexture.h"
#include "cityboard_fixture.h"
#include "game/city/citymatch.h"

using namespace checkertest;
using namespace cityboardtest;

namespace {

struct TPixel {
  int r, g, b, a;
  bool operator==(const TPixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const TPixel& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

class BoardTextureTest : public CityBoardTest {
 protected:
  void SetUp() override {
    CityBoardTest::SetUp();
    Flat("metro/bldgs/bldg_03.png", 200, 150, {100, 100, 100, 255});
    Flat("metro/board/alpha.png", 10, 10, {30, 40, 50, 255});
    Flat("metro/board/rim.png", 14, 14, {200, 200, 200, 128});
    // The hole position is relative to the picture already.
    k.kHoleX = 5.9f, k.kHoleY = 5, k.kDX = 20, k.kDY = 20;
  }
  void Flat(const std::string& name, int w, int h, TPixel p) {
    TPngSpec spec;
    spec.width = w, spec.height = h, spec.colorType = 6;
    for (int i = 0; i < w * h; ++i) spec.rgba.insert(spec.rgba.end(), {(uint8_t)p.r, (uint8_t)p.g, (uint8_t)p.b, (uint8_t)p.a});
    AssetBytes(name, MakePng(spec));
  }
  static TPixel At(const TTextureRef& t, int x, int y) {
    uint8_t* px = nullptr;
    int pitch = 0;
    if (!t || !t->Lock(&px, nullptr, nullptr, &pitch)) return {-1, -1, -1, -1};
    const uint8_t* p = px + y * pitch + x * 4;
    // Stored blue, green, red, alpha.
    TPixel out{p[2], p[1], p[0], p[3]};
    t->Unlock();
    return out;
  }
  TBoardConstants k;
};

TEST_F(BoardTextureTest, OpenCellsGetWindowsAndRimsAHoleStaysClosed) {
  std::unique_ptr<TTestGame> game(NewGame());
  game->GetBoardLayout().mBackgroundX = 60, game->GetBoardLayout().mBackgroundY = 30;
  ParseBoardLayout(*game, "0X");
  TBoardTexture bt;
  bt.Build(*game, 3, "", k);
  ASSERT_TRUE(bt.mMask && bt.mBackdrop);
  EXPECT_EQ(bt.mMask->GetWidth(), 200);
  EXPECT_EQ(bt.mBackdrop->GetHeight(), 150);
  EXPECT_FALSE(Logged("missing color alt"));
  const TPixel building{100, 100, 100, 255};
  // Cell (0, 0): its window spans (5..14, 5..14); the rim (-2 offset) one
  // pixel more on each side.
  EXPECT_EQ(At(bt.mBackdrop, 5, 5), (TPixel{30, 40, 50, 255}));
  EXPECT_EQ(At(bt.mBackdrop, 14, 14), (TPixel{30, 40, 50, 255}));
  EXPECT_EQ(At(bt.mBackdrop, 15, 15), building);
  EXPECT_EQ(At(bt.mMask, 5, 5).a, 0);
  EXPECT_EQ(At(bt.mMask, 14, 14).a, 0);
  // Rim alpha 128, colour 200 over 100: 150.
  EXPECT_EQ(At(bt.mMask, 3, 3), (TPixel{150, 150, 150, 255}));
  EXPECT_EQ(At(bt.mMask, 16, 16), (TPixel{150, 150, 150, 255}));
  EXPECT_EQ(At(bt.mMask, 17, 17), building);
  // Cell (1, 0) is a hole: neither window nor rim.
  EXPECT_EQ(At(bt.mBackdrop, 30, 10), building);
  EXPECT_EQ(At(bt.mMask, 30, 10), building);
  // The last cell, (6, 5): window at (125, 105).
  EXPECT_EQ(At(bt.mBackdrop, 125, 105), (TPixel{30, 40, 50, 255}));
  EXPECT_EQ(At(bt.mMask, 134, 114).a, 0);

  // One sprite of each, at the background's corner; rebuilding replaces them.
  for (int round = 0; round < 2; ++round) {
    int masks = 0, backdrops = 0;
    for (const TSpriteRef& s : game->GetSprites().GetSprites()) {
      masks += s->GetTexture() == bt.mMask;
      backdrops += s->GetTexture() == bt.mBackdrop;
    }
    EXPECT_EQ(masks, 1);
    EXPECT_EQ(backdrops, 1);
    EXPECT_EQ(bt.mMaskSprite->GetLayer(), 150);
    EXPECT_EQ(bt.mBackdropSprite->GetLayer(), 50);
    EXPECT_FLOAT_EQ(bt.mMaskSprite->mPosition.x, 60);
    EXPECT_FLOAT_EQ(bt.mBackdropSprite->mPosition.y, 30);
    ASSERT_TRUE(bt.mMaskSprite->GetRegistrationPoint());
    EXPECT_FLOAT_EQ(bt.mMaskSprite->GetRegistrationPoint()->x, 0);
    bt.Build(*game, 3, "", k);
  }
  TSpriteRef mask = bt.mMaskSprite, backdrop = bt.mBackdropSprite;
  bt.Clear(*game);
  EXPECT_FALSE(InLayer(*game, mask));
  EXPECT_FALSE(InLayer(*game, backdrop));
  EXPECT_FALSE(bt.mMask || bt.mBackdrop);
}

TEST_F(BoardTextureTest, RimAlphaExtremesReplaceOrKeepTheMaskColour) {
  struct Case {
    int alpha;
    int expected;
  } cases[] = {{255, 200}, {0, 100}, {128, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    Flat("metro/board/rim.png", 14, 14, {200, 200, 200, c.alpha});
    std::unique_ptr<TTestGame> game(NewGame(1, 1));
    TBoardTexture bt;
    bt.Build(*game, 3, "", k);
    EXPECT_EQ(At(bt.mMask, 4, 4).r, c.expected);
  }
}

TEST_F(BoardTextureTest, CellsPastThePicturesEdgesAreClipped) {
  // A 9x6 board whose windows start left of and run past the picture.
  std::unique_ptr<TTestGame> game(NewGame(9, 6));
  k.kHoleX = -4, k.kHoleY = -3, k.kDX = 25, k.kDY = 30;
  TBoardTexture bt;
  bt.Build(*game, 3, "", k);
  // Cell (0, 0)'s window is cut from (0, 0) on; cell (8, 0) starts at 196.
  EXPECT_EQ(At(bt.mBackdrop, 0, 0), (TPixel{30, 40, 50, 255}));
  EXPECT_EQ(At(bt.mBackdrop, 199, 0), (TPixel{30, 40, 50, 255}));
  EXPECT_EQ(At(bt.mMask, 199, 140).a, 255);
  EXPECT_EQ(At(bt.mMask, 199, 149).a, 0);
  // Constants from a script that make no sense cut nothing.
  const float wild[][4] = {{1e30f, 0, 20, 20}, {0, -1e30f, 20, 20}, {0, 0, 3e9f, -3e9f}, {NAN, NAN, NAN, NAN}};
  for (const auto& w : wild) {
    k.kHoleX = w[0], k.kHoleY = w[1], k.kDX = w[2], k.kDY = w[3];
    bt.Build(*game, 3, "", k);
    ASSERT_TRUE(bt.mMask);
  }
  EXPECT_EQ(At(bt.mMask, 100, 100), (TPixel{100, 100, 100, 255}));
}

TEST_F(BoardTextureTest, PaletteLetterFallsBackToThePlainPicture) {
  Flat("metro/bldgs/bldg_03b.png", 200, 150, {10, 10, 10, 255});
  Flat("metro/bldgs/bldg_03b_cover.png", 20, 20, {0, 0, 250, 255});
  std::unique_ptr<TTestGame> game(NewGame());
  game->GetBoardLayout().mBackgroundX = 60, game->GetBoardLayout().mBackgroundY = 30;
  // Board at (100, 50): the cover goes at (40, 20).
  TBoardTexture bt;
  bt.Build(*game, 3, PaletteSuffix(2), k);
  EXPECT_FALSE(Logged("missing color alt"));
  EXPECT_EQ(At(bt.mMask, 0, 0).r, 10);
  EXPECT_EQ(At(bt.mMask, 41, 21), (TPixel{0, 0, 250, 255}));
  EXPECT_EQ(At(bt.mBackdrop, 41, 21).b, 10);
  bt.Build(*game, 3, PaletteSuffix(3), k);
  EXPECT_TRUE(Logged("ERROR *********  Building 3 has missing color alt c"));
  EXPECT_EQ(At(bt.mMask, 0, 0).r, 100);
  // No picture at all: no textures, no sprites, a line in the log.
  bt.Build(*game, 7, "", k);
  EXPECT_FALSE(bt.mMask || bt.mMaskSprite || bt.mBackdropSprite);
  EXPECT_TRUE(Logged("Building 7 has no picture"));
  EXPECT_TRUE(game->GetSprites().GetSprites().empty());
  EXPECT_EQ(PaletteSuffix(0), str(""));
  EXPECT_EQ(PaletteSuffix(1), str("a"));
  EXPECT_EQ(PaletteSuffix(27), str(""));
}

TEST_F(BoardTextureTest, RestoreTaskRebuildsWhileTheGameLives) {
  struct THost : TBoardTextureHost {
    void BuildBoardTexture() override { ++builds; }
    int builds = 0;
  } host;
  boost::shared_ptr<int> alive(new int(1));
  MetroTextureUpdate task(alive, &host);
  EXPECT_TRUE(task.Ready(0));
  EXPECT_TRUE(task.Run());
  EXPECT_TRUE(task.OnRestore());
  EXPECT_EQ(host.builds, 2);
  *alive = 0;
  EXPECT_FALSE(task.Run());
  EXPECT_EQ(host.builds, 2);
  MetroTextureUpdate orphan(alive, nullptr);
  *alive = 1;
  EXPECT_FALSE(orphan.OnRestore());
}

}  // namespace

namespace {

// A match registers its restore task when its lot is named; after a device
// restore the task builds the board again, the same as before the loss,
// with one sprite of each; once the match is gone it leaves the list.
TEST_F(BoardTextureTest, AMatchBuildsItsBoardAgainAfterADeviceRestore) {
  TTaskList& restore = host.restoreTasks;
  int tasks = restore.GetCount();
  std::unique_ptr<TMetroGame> match(new TMetroGame());
  match->SetGameDescription(str("0,0"));
  match->SetGameDescription(str("0,1"));
  ASSERT_EQ(restore.GetCount(), tasks + 1);
  match->GetBoard().Resize(7, 6);
  match->SetBuildingTypeForTest(3);
  match->SetBoardConstantsForTest(k);
  match->BuildBoardTexture();
  ASSERT_TRUE(match->GetMask() && match->GetBackdrop());
  TTextureRef oldMask = match->GetMask();
  TPixel window = At(match->GetBackdrop(), 5, 5), hole = At(match->GetMask(), 5, 5), rim = At(match->GetMask(), 3, 3);

  restore.Run(kPassUpdate);
  EXPECT_NE(match->GetMask(), oldMask);
  EXPECT_EQ(At(match->GetBackdrop(), 5, 5), window);
  EXPECT_EQ(At(match->GetMask(), 5, 5), hole);
  EXPECT_EQ(At(match->GetMask(), 3, 3), rim);
  int masks = 0, backdrops = 0;
  for (const TSpriteRef& s : match->GetSprites().GetSprites()) {
    masks += s->GetLayer() == kMaskLayer;
    backdrops += s->GetLayer() == kBackdropLayer;
  }
  EXPECT_EQ(masks, 1);
  EXPECT_EQ(backdrops, 1);
  EXPECT_EQ(restore.GetCount(), tasks + 1);

  match.reset();
  restore.Run(kPassUpdate);
  EXPECT_EQ(restore.GetCount(), tasks);
  EXPECT_TRUE(Logged("TRACE:MetroTextureUpdate::~MetroTextureUpdate"));
}

}  // namespace
