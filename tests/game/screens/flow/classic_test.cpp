// The classic game from the real menu, twice in a run: its screen offers a
// new round each time, and its skill choice opens showing both toggles on;
// the round counts go on from the last visit, and a round red opens shows
// red to move before its first checker falls.
#include "support/gamemain_fixture.h"
#include "engine/window/layeredwindow.h"
#include "engine/sprite/animation.h"
#include "engine/window/textwidget.h"
#include "game/classic/classicgame.h"

using namespace gamemaintest;

namespace {

TWindow* FindAnywhere(const char* name) {
  for (TModalWindow* m : TWindowManager::Get()->GetModals())
    if (TWindow* w = m->FindChild(name)) return w;
  return nullptr;
}

class ClassicFlowTest : public GameMainTest {};

TEST_F(ClassicFlowTest, EachVisitOffersANewRoundAndTheTogglesOpenOn) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TProfileManager::Get()->CreateNewUser(str("Ada"));
    ASSERT_TRUE(Settle(game));
    for (int visit = 1; visit <= 2; ++visit) {
      SCOPED_TRACE(visit);
      ASSERT_TRUE(SpendUntil(game, 5000, [] { return TopName() == "menu/main.lua"; })) << TopName().c_str();
      Click(game, Wm()->GetTopModal()->FindChild("classic"));
      ASSERT_TRUE(SpendUntil(game, 10000, [] { return TopName() == "classic/classicskill.lua"; }))
          << TopName().c_str();
      for (const char* t : {"playred", "movefirst"}) {
        TButton* b = CastToButton(Wm()->GetTopModal()->FindChild(t));
        ASSERT_NE(b, nullptr) << t;
        EXPECT_TRUE(b->IsChecked()) << t;
      }
      TWindow* restart = FindAnywhere("restart");
      EXPECT_TRUE(restart && restart->IsVisible()) << "no Restart on the classic screen";
      // The skill choice's panel leaves the round counts in sight.
      TWindow* frame = Wm()->GetTopModal()->FindChild("frame");
      ASSERT_NE(frame, nullptr);
      TRect panel;
      frame->GetScreenRect(&panel);
      panel = TRect(panel.mX1 + 20, panel.mY1 + 16, panel.mX2 - 20, panel.mY2 - 28);  // inside the art's shadow
      for (const char* count : {"wins", "losses", "draws"}) {
        TWindow* t = FindAnywhere(count);
        ASSERT_NE(t, nullptr) << count;
        TRect r;
        t->GetScreenRect(&r);
        EXPECT_FALSE(r.mX1 < panel.mX2 && panel.mX1 < r.mX2 && r.mY1 < panel.mY2 && panel.mY1 < r.mY2)
            << count << " lies under the skill choice";
      }
      Click(game, Wm()->GetTopModal()->FindChild("easy"));
      ASSERT_TRUE(Spend(game, 500));
      TClassicGame* classic = dynamic_cast<TClassicGame*>(game.GetGameInfo()->GetCurrentGame());
      ASSERT_NE(classic, nullptr);
      // Both toggles on: the player is red and moves first.
      EXPECT_EQ(classic->GetCurrentSide(), classic->GetPlayerId());
      ASSERT_NE(classic->GetTurnIndicator(), nullptr);
      EXPECT_EQ(classic->GetTurnIndicator()->GetCurrentFrame(), 8) << "the indicator shows black while red is to move";
      for (const char* count : {"wins", "losses", "draws"}) {
        TText* t = CastToText(FindAnywhere(count));
        ASSERT_NE(t, nullptr) << count;
        EXPECT_STREQ(t->GetText().c_str(), visit == 1 ? "0" : std::string(count) == "wins" ? "2" : "0")
            << count << ": the counts started again";
      }
      if (visit == 1) {
        classic->StatIncrement(str("wins"));
        classic->StatIncrement(str("wins"));
      }
      TWindow* quit = FindAnywhere("quit");
      ASSERT_NE(quit, nullptr);
      Click(game, quit);
      ASSERT_TRUE(Spend(game, 500));
    }
    // The classic screen's script leaves the program's game commands as
    // they were: an online opponent leaving later is still told.
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return TopName() == "menu/main.lua"; })) << TopName().c_str();
    ASSERT_TRUE(Wm()->GetScript()->DoLuaString(str("HandleMessage('@OPPONENTLEFT', -1, nil)")));
    ASSERT_TRUE(Settle(game));
    TText* body = CastToText(Wm()->GetTopModal()->FindChild("body"));
    ASSERT_NE(body, nullptr) << "no box for an opponent who left, after a classic game";
    EXPECT_STREQ(body->GetText().c_str(), "Your opponent has left the match.");
  });
}

// The player's name over the board is text as typed: a name that reads
// as a link to the screen's Quit button leaves nothing when clicked.
TEST_F(ClassicFlowTest, APlayersNameThatLooksLikeALinkIsTextOnTheBoard) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TProfileManager::Get()->CreateNewUser(str("<a id='quit'>Q"));
    TProfileManager::Get()->SetCurrentUser(0);
    TGameInfo* info = game.GetGameInfo();
    ASSERT_NE(info->CreateGame("classic:single"), nullptr);
    ASSERT_TRUE(SpendUntil(game, 10000, [] { return TopName() == "classic/classicskill.lua"; })) << TopName().c_str();
    Click(game, Wm()->GetTopModal()->FindChild("easy"));
    ASSERT_TRUE(Spend(game, 500));
    TText* name = CastToText(FindAnywhere("phrase"));
    ASSERT_NE(name, nullptr);
    TRect r;
    name->GetScreenRect(&r);
    for (int x = r.mX1 + 2; x < r.mX2; x += 6) {
      LPARAM at = MAKELPARAM(x, (r.mY1 + r.mY2) / 2);
      host::sim::Post(WM_MOUSEMOVE, 0, at);
      host::sim::Post(WM_LBUTTONDOWN, MK_LBUTTON, at);
      host::sim::Post(WM_LBUTTONUP, 0, at);
      ASSERT_TRUE(Spend(game, 30));
    }
    ASSERT_TRUE(Spend(game, 500));
    EXPECT_NE(info->GetCurrentGame(), nullptr) << "a click on the name left the game";
    EXPECT_EQ(LogText().find("@EXIT"), std::string::npos) << "a click on the name sent the game's Quit";
  });
}

// Esc pauses a match with the pause menu; a later Esc goes back to the
// game as "Back to the game" does. The Esc that opened the menu does not
// close it again.
TEST_F(ClassicFlowTest, EscOpensThePauseMenuAndALaterEscClosesIt) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TProfileManager::Get()->CreateNewUser(str("Ada"));
    TGameInfo* info = game.GetGameInfo();
    ASSERT_NE(info->CreateGame("classic:single"), nullptr);
    ASSERT_TRUE(SpendUntil(game, 10000, [] { return TopName() == "classic/classicskill.lua"; })) << TopName().c_str();
    Click(game, Wm()->GetTopModal()->FindChild("easy"));
    ASSERT_TRUE(Spend(game, 500));
    TEvent esc;
    esc.mType = kEventKeyDown;
    esc.mParam = 27;
    esc.mModifiers = 0;
    EXPECT_TRUE(game.HandleEvent(esc));
    ASSERT_TRUE(Spend(game, 50));
    EXPECT_TRUE(info->IsPaused());
    ASSERT_EQ(CountModals("menu/pausemenu.lua"), 1) << "the Esc that opened the menu closed it";
    ASSERT_TRUE(Spend(game, 500));
    EXPECT_EQ(CountModals("menu/pausemenu.lua"), 1);
    game.HandleEvent(esc);
    ASSERT_TRUE(Spend(game, 300));
    EXPECT_EQ(CountModals("menu/pausemenu.lua"), 0) << "Esc did not close the pause menu";
    EXPECT_FALSE(info->IsPaused());
  });
}

}  // namespace
