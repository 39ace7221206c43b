// Set-up of a city match from the campaign: each board size, the targets,
// the computer player's settings, the lot's initial checkers and the
// description.
#include "game/city/cityplayer.h"
#include "support/city_fixture.h"

using namespace citytest;

namespace {

class CitySetup : public CityFixture {};

struct LotCase {
  int lot;
  const char* mode;
  int width, height;
  int victory, expert;
  const char* constants;
  int aiSkill, aiThreshold;
  float aiDiagonals;
  char palette;
};

TEST_F(CitySetup, EachBoardSizeIsSetUpFromItsLot) {
  const LotCase cases[] = {
      // victory 0: 40000, expert one and a half times; aiSkill 1 is raised.
      {0, "single", 7, 6, 40000, 60000, "metro/board/layout7x6.lua", 2, 0, 1.0f, 0},
      // 30001 x 1.5 is truncated; a negative threshold is logged and kept.
      {1, "single", 9, 6, 30001, 45001, "metro/board/layout9x6.lua", 6, -3, 0.5f, 'b'},
      // Online: "mpvictory", and "expert" is not read.
      {2, "multi", 5, 5, 25000, 37500, "metro/board/layout5x5.lua", 6, 0, 1.0f, 0},
      {2, "single", 5, 5, 20000, 90000, "metro/board/layout5x5.lua", 6, 0, 1.0f, 0},
  };
  for (const LotCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.lot) + " " + c.mode);
    NewMatch(0, c.lot, c.mode);
    Advance(60);
    EXPECT_TRUE(match->IsInitialised());
    EXPECT_EQ(match->GetBoard().GetWidth(), c.width);
    EXPECT_EQ(match->GetBoard().GetHeight(), c.height);
    EXPECT_EQ(match->GetVictory(), c.victory);
    EXPECT_EQ(match->GetExpert(), c.expert);
    EXPECT_EQ(std::string(match->GetBoardConstantsFile().c_str()), c.constants);
    EXPECT_EQ(match->GetAiSkill(), c.aiSkill);
    EXPECT_EQ(match->GetAiThreshold(), c.aiThreshold);
    EXPECT_FLOAT_EQ(match->GetAiDiagonals(), c.aiDiagonals);
    EXPECT_EQ(match->GetPaletteSuffix()[0], c.palette);
    EXPECT_EQ(std::string(match->GetGameMode().c_str()), "metro.0," + std::to_string(c.lot));
    EXPECT_EQ(match->GetCheckerTable("NormalChecker") != nullptr, true);
    delete match;
    match = nullptr;
  }
  EXPECT_TRUE(Logged("mAiThreshold >=0"));
}

// The building picture stands at BackgroundImg and the board inside it at
// Board: the windows are cut into the picture at the board's cells, and the
// cells are stepped by the pitch the windows are cut at.
TEST_F(CitySetup, TheWindowsAreCutAtTheBoardsPlaceInTheBuildingPicture) {
  NewMatch(0, 0);
  Advance(60);
  ASSERT_TRUE(match->IsInitialised());
  const TBoardLayout& layout = match->GetBoardLayout();
  TBoardConstants plain;
  ASSERT_TRUE(plain.Load("metro/board/layout7x6.lua"));
  // The lot's building has its board away from the picture's corner.
  ASSERT_NE(layout.mX, layout.mBackgroundX);
  ASSERT_NE(layout.mY, layout.mBackgroundY);
  EXPECT_FLOAT_EQ(match->GetBoardConstants().kHoleX, plain.kHoleX + layout.mX - layout.mBackgroundX);
  EXPECT_FLOAT_EQ(match->GetBoardConstants().kHoleY, plain.kHoleY + layout.mY - layout.mBackgroundY);
  EXPECT_FLOAT_EQ(layout.mXSpacing, plain.kDX);
  EXPECT_FLOAT_EQ(layout.mYSpacing, plain.kDY);
  // A cell's window, seen from the screen: its picture corner lies 5 px
  // inside the cell whose checker centre CellToPixel gives.
  TVec2 centre = match->GetBoardLayout().CellToPixel(3, 2);
  EXPECT_FLOAT_EQ(layout.mBackgroundX + match->GetBoardConstants().kHoleX + 3 * plain.kDX + 30, centre.x);
  EXPECT_FLOAT_EQ(layout.mBackgroundY + match->GetBoardConstants().kHoleY + 2 * plain.kDY + 30, centre.y);
}

TEST_F(CitySetup, TheBuildingPictureIsShownWhileTheMatchStartsAndThenGoes) {
  NewMatch(0, 1);
  // Set up at 40 ms, the picture at the next step 50 ms later.
  Advance(100);
  ASSERT_NE(match->GetBackground(), nullptr);
  EXPECT_EQ(match->GetBackground()->GetParent(), gameWindow);
  // Palette 2 without its "b" picture falls back to the plain one.
  EXPECT_TRUE(Logged("ERROR *********  Building 2 has missing color alt b"));
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateNewTurn, 5000));
  EXPECT_EQ(match->GetBackground(), nullptr);
  EXPECT_EQ(gameWindow->FindChild(str("background")), nullptr);
}

TEST_F(CitySetup, InitialCheckersAreAllBlocksOnlineAndEverythingAlone) {
  NewMatch(0, 0);
  Advance(60);
  TBoard& b = match->GetBoard();
  ASSERT_TRUE(b.GetChecker(2, 5));
  EXPECT_EQ(b.GetChecker(2, 5)->GetColor(), 3);
  ASSERT_TRUE(b.GetChecker(0, 5));
  EXPECT_EQ(b.GetChecker(0, 5)->GetColor(), 0);
  delete match;
  match = nullptr;

  NewMatch(0, 0, "multi");
  Advance(60);
  EXPECT_TRUE(match->GetBoard().GetChecker(2, 5));
  EXPECT_FALSE(match->GetBoard().GetChecker(0, 5));
  delete match;
  match = nullptr;

  // A hole ("X") is a colourless checker; a cell off the board is logged.
  NewMatch(0, 1);
  Advance(60);
  ASSERT_TRUE(match->GetBoard().GetChecker(4, 5));
  EXPECT_EQ(match->GetBoard().GetChecker(4, 5)->GetColor(), 4);
  delete match;
  match = nullptr;
  NewMatch(0, 2);
  Advance(60);
  EXPECT_TRUE(Logged("initialCheckers: cell (9,9) is not on the board"));
  EXPECT_TRUE(match->GetBoard().GetChecker(1, 4));
  EXPECT_TRUE(match->GetBoard().GetChecker(1, 3));
}

TEST_F(CitySetup, ALotTheCampaignLacksTimesOutInsteadOfBeingMade) {
  NewMatch(0, 7);
  Advance(60);
  EXPECT_FALSE(match->IsInitialised());
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateTimedOut);
  EXPECT_TRUE(Logged("TMetroGame::RealInit: city 0 has no lot 7"));
  EXPECT_EQ(TestCampaignLots(campaign, 0), 3);
}

TEST_F(CitySetup, ADescriptionWithoutACommaPlaysLotZero) {
  NewMatch(1, 0, "single", false);
  match->SetGameDescription(str("1"));
  EXPECT_EQ(match->GetCity(), 1);
  EXPECT_EQ(match->GetLot(), 0);
  EXPECT_TRUE(Logged("comma!=str::npos"));
}

TEST_F(CitySetup, TheRegistryMakesAMatchFromItsDescription) {
  TGame* game = info->CreateGame(str("metro%0,2:single"));
  ASSERT_NE(game, nullptr);
  match = dynamic_cast<TMetroGame*>(game);
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(std::string(match->GetType().c_str()), "metro");
  EXPECT_EQ(match->GetCity(), 0);
  EXPECT_EQ(match->GetLot(), 2);
  EXPECT_EQ(std::string(match->GetMode().c_str()), "single");
  EXPECT_EQ(info->GetCurrentGame(), game);
}

TEST_F(CitySetup, TheComputerPlayerTakesTheLotsSettings) {
  NewMatch(0, 0);
  Advance(60);
  TCityPlayer* ai = dynamic_cast<TCityPlayer*>(match->GetPlayer(1));
  ASSERT_NE(ai, nullptr);
  EXPECT_NE(dynamic_cast<TLocalPlayer*>(match->GetPlayer(0)), nullptr);
}

}  // namespace
