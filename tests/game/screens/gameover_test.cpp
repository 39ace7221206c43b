// The game-over body of a city match: the local side's total, the hidden
// continue button online, and the small building standing on "Acquired".
#include "game/city/citymatch.h"
#include "screen_fixture.h"
#include "game/screens/gameover.h"

namespace {

using screentest::ScreenTest;

// A match without its set-up and windows: only what the screen reads.
class TTestMatch : public TMetroGame {
 public:
  void Init(const str&) override {}
  void CreateGameWindow() override {}
};

// Each test gets its own match, registered as a "single" game before any screen is built; the
// fixture keeps ownership of it.
class GameOverTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Picture("metro/bldgs/mini_07", 100, 200);
    Picture("metro/bldgs/mini_07c", 90, 180);
    Picture("metro/bldgs/mini_08", 100, 200);
    match = new TTestMatch();
    info->AdoptGame(match, str("single"));
  }
  void TearDown() override {
    // The last test has already called DeleteGame on this pointer, so this can be the second call
    // for it; the object itself is freed on the next line.
    info->DeleteGame(match);
    delete match;
    ScreenTest::TearDown();
  }
  // Set scores, mode and script globals before calling this, as the tests do. The result is null
  // if no GameOver named "body" is found, so callers assert on it.
  GameOver* Open() {
    EXPECT_TRUE(Run("MakeDialog{ Window{ name='gameover', w=800, h=600, GameOver{ name='body', w=800, h=600,\n"
                    "  Text{ name='totalscore', w=200, h=30 }, Button{ name='continue', y=100, w=100, h=30 } } } }"));
    return CastTo<GameOver>(root->FindChild("body"));
  }
  TTestMatch* match = nullptr;
};

TEST_F(GameOverTest, ShowsTheLocalSidesTotalAndKeepsContinueOffline) {
  match->SetSideScoreForTest(0, 1500);
  match->SetSideScoreForTest(1, 98765);
  // Player 1 selects side 1, so the text must be $98,765; side 0's 1500 would reveal a read of the
  // wrong side.
  match->SetPlayerId(1);
  Run("Acquired = { 400, 420 }");
  GameOver* g = Open();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetGame(), match);
  EXPECT_EQ(CastToText(g->FindChild("totalscore"))->GetText(), str("$98,765"));
  EXPECT_TRUE(Shown(g, "continue"));
  EXPECT_FLOAT_EQ(g->GetAcquiredPos().x, 400);
  EXPECT_FLOAT_EQ(g->GetAcquiredPos().y, 420);
}

TEST_F(GameOverTest, OnlineTheContinueButtonIsHidden) {
  info->SetMode(str("multi"));
  GameOver* g = Open();
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(Shown(g, "continue"));
  EXPECT_FLOAT_EQ(g->GetAcquiredPos().x, 0) << "without Acquired the building stands on (0, 0)";
}

TEST_F(GameOverTest, ThePaletteVariantWhenItExistsElseThePlainBuilding) {
  struct {
    int type;
    const char* suffix;
    // SetUp registers no mini_08b, so type 8 with 'b' falls back to mini_08. The empty suffix
    // passes '\0' and must give mini_07 although mini_07c exists.
    const char* picture;
  } cases[] = {{7, "c", "metro/bldgs/mini_07c"}, {8, "b", "metro/bldgs/mini_08"}, {7, "", "metro/bldgs/mini_07"}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.picture);
    match->SetBuildingTypeForTest(k.type);
    match->SetPaletteSuffixForTest(k.suffix[0]);
    GameOver* g = Open();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->BuildingPicture(), str(k.picture));
    g->Draw();
    // Detached before deletion, so the parent holds no dangling child and the next pass looks up a
    // new body.
    root->FindChild("gameover")->RemoveChild(g);
    delete g;
  }
}

TEST_F(GameOverTest, WithoutACityMatchNothingIsDrawn) {
  info->DeleteGame(match);
  GameOver* g = Open();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetGame(), nullptr);
  EXPECT_EQ(CastToText(g->FindChild("totalscore"))->GetText(), str(""));
  // No expectation follows: the check is that drawing without a match returns normally.
  g->Draw();
}

}  // namespace
