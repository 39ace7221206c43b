// What the set-up writes and starts on the match's screen: the goal marks
// beside the houses, the hidden chat icon of a single-player match, the
// weather of the first two cities, the script functions of the game-over
// screens and the checker script, and the side bar's about-to-win blink.
#include "support/city_fixture.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"

using namespace citytest;

namespace {

class CitySetupScreen : public CityFixture {
 protected:
  // The game window with the named texts the layout gives it.
  void GiveNamedWindows() {
    GivePlainWindows();
    for (const char* name : {"name", "othername", "goal1_left", "goal1_right", "goal2_left", "goal2_right",
                             "goal3_left", "goal3_right", "goal4_left", "goal4_right"}) {
      TText* text = new TText();
      text->SetName(str(name));
      text->Setup(TFontSpec(), 200, 20, 0, str());
      gameWindow->AddChild(text, false);
    }
    TWindow* chat = new TWindow();
    chat->SetName(str("chatbitmap"));
    gameWindow->AddChild(chat, false);
    // A new window: the match looks at its children again.
    match->SetGameWindow(gameWindow);
  }
  std::string Text(const char* name) {
    TText* t = dynamic_cast<TText*>(gameWindow->FindChild(str(name)));
    return t ? std::string(t->GetText().c_str()) : std::string("(none)");
  }
};

TEST_F(CitySetupScreen, GoalMarksShowQuartersOfTheTargetAndTheChatIconIsHidden) {
  // Lot 1 of city 0: a target of 30001.
  NewMatch(0, 1, "single", false);
  GiveNamedWindows();
  EXPECT_FALSE(gameWindow->FindChild(str("chatbitmap"))->IsVisible());
  Advance(60);
  ASSERT_TRUE(match->IsInitialised());
  const char* expected[] = {"7500", "15000", "22500", "30001"};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    std::string left = Text(str::Format("goal%d_left", i).c_str());
    std::string right = Text(str::Format("goal%d_right", i).c_str());
    // The amount in the score format; without a string table its digits.
    EXPECT_NE(left.find(std::string(expected[i - 1]).substr(0, 2)), std::string::npos) << left;
    EXPECT_EQ(left, right);
  }
}

TEST_F(CitySetupScreen, TheFirstTwoCitiesHaveWeather) {
  for (int city : {0, 1}) {
    SCOPED_TRACE(city);
    NewMatch(city, 0);
    Advance(60);
    ASSERT_TRUE(match->IsInitialised());
    EXPECT_TRUE(match->GetWeather());
    delete match;
    match = nullptr;
  }
}

TEST_F(CitySetupScreen, TheMatchsScriptFunctionsAreBound) {
  NewMatch(0, 0);
  Advance(60);
  ASSERT_TRUE(match->IsInitialised());
  // The game-over screens' functions ask the registry's current match;
  // with none they answer as for a match without score.
  script->DoLuaString(
      str("gKinds = type(IsExpert) .. type(IsAnimating) .. type(GetScoreAmount) .. type(GameOverLabel)"
          " .. type(DoPauseGame); gExpert = IsExpert() and 1 or 0; gAnimating = IsAnimating() and 1 or 0;"
          " gAmount = GetScoreAmount('totalscore')"));
  EXPECT_EQ(Global("gKinds"), "functionfunctionfunctionfunctionfunction");
  EXPECT_EQ(script->GetGlobalNumber("gExpert"), 0);
  EXPECT_EQ(script->GetGlobalNumber("gAnimating"), 0);
  EXPECT_EQ(Global("gAmount"), "0");
  // The checker script's cell operations work on this match's board.
  TBoard& b = match->GetBoard();
  b.PlaceChecker(1, 5, TCheckerPtr(new TChecker(eRed, str("NormalChecker"), match)), false, 0);
  b.PlaceChecker(2, 5, TCheckerPtr(new TChecker(eBlack, str("NormalChecker"), match)), false, 0);
  match->GetCheckerScript()->DoLuaString(str("FlipColorAt(1, 5) RemovePiece(2, 5) RemovePiece(40, 40)"));
  EXPECT_EQ(b.GetChecker(1, 5)->GetColor(), eBlack);
  EXPECT_FALSE(b.GetChecker(2, 5));
  b.PlaceChecker(1, 4, TCheckerPtr(new TChecker(eRed, str("NormalChecker"), match)), false, 0);
  TCheckerPtr upper = b.GetChecker(1, 4), lower = b.GetChecker(1, 5);
  match->GetCheckerScript()->DoLuaString(str("SwapCheckers(1, 4, 1, 5)"));
  EXPECT_EQ(b.GetChecker(1, 5), upper);
  EXPECT_EQ(b.GetChecker(1, 4), lower);
}

TEST_F(CitySetupScreen, AnAboutToWinNameAlternatesWithItsLabelEvery750Ms) {
  NewMatch(0, 0, "single", false);
  GiveNamedWindows();
  Advance(60);
  ASSERT_TRUE(match->IsInitialised());
  match->SetPlayerHilight(true, 0);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    Advance(750);
    seen.push_back(Text("name"));
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]);
  bool nameShown = false;
  for (const std::string& s : seen) nameShown |= s.find("Ann") != std::string::npos;
  EXPECT_TRUE(nameShown);
  // The other side was never about to win: its text stays.
  std::string other = Text("othername");
  Advance(1500);
  EXPECT_EQ(Text("othername"), other);
}

}  // namespace
