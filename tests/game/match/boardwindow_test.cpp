// The board window hands a game its drawing, its 14 ms steps on the game
// clock and its input; Esc opens the pause menu; a dead game is left alone;
// closing the window of a game in its round closes the game.
#include <algorithm>
#include <string>
#include <vector>

#include "support/gameinfo_parts.h"
#include "game/match/boardwindow.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "engine/sprite/sprite.h"
#include "support/window_fixture.h"

namespace {

// Runs a BoardWindow against a game that records each call it gets, so a test can read the list to
// see what the window passed on, changed or kept to itself. The fixture makes the window through
// its factory, attaches the game and hangs the window under the root. Time moves through Step,
// which advances the fake clock and runs the root's update tasks. Two flags inside the game, alive
// and round, decide how much the window still does with it, both in play and when the window is
// destroyed.
class TWindowGame : public TGame {
 public:
  TWindowGame() {
    mBoard.Resize(7, 6);
    mBoard.SetGame(this);
  }
  void Init(const str&) override {}
  void CheckBoard() override {}
  str GetType() override { return "classic"; }
  void CreateGameWindow() override {}
  void Draw() override { calls.push_back("draw"); }
  void Update(TWindow* w) override {
    calls.push_back("update");
    updatedBy = w;
  }
  bool OnMouseDown(const TPoint& p) override {
    calls.push_back("down " + std::to_string(p.mX) + "," + std::to_string(p.mY));
    return true;
  }
  bool OnMouseMove(int x, int y) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    return true;
  }
  void OnRightClick() override { calls.push_back("right"); }
  // Answers false so that the input test can tell the window's own true from the game's answer.
  bool OnMouseHover(const TPoint& p) override {
    calls.push_back("hover " + std::to_string(p.mX) + "," + std::to_string(p.mY));
    return false;
  }
  bool OnKeyDown(int key, int) override {
    calls.push_back("key " + std::to_string(key));
    return true;
  }
  // Records the call and then runs the base version, so that the effects on the alive flag and on
  // the window pointer are real and can be checked.
  void CloseGame() override {
    calls.push_back("close");
    TGame::CloseGame();
  }
  int Count(const std::string& call) const { return (int)std::count(calls.begin(), calls.end(), call); }

  std::vector<std::string> calls;
  TWindow* updatedBy = nullptr;
};

class BoardWindowTest : public wintest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    info = skvtest::NewGameInfo();
    game = new TWindowGame;
    window = static_cast<BoardWindow*>(CreateWindowOfClass(GetBoardWindowFactory()));
    window->SetGame(game);
    window->SetPosition(100, 50);
    window->SetSize(490, 420);
    root->AddChild(window, true);
    window->OnCreate();
    window->PostCreate();
  }
  // The window goes first because its destruction can still call the game, as CloseGame shows. A
  // test that destroys the window itself must set the pointer to null, or it would be deleted
  // twice here.
  void TearDown() override {
    if (window) {
      wm->DeleteWindow(window);
      wm->DeletePending();
    }
    delete game;
    delete info;
    WindowFixture::TearDown();
  }
  // Rounds up to whole ticks: Step(140) makes 10 passes, and Step(20) would make 2 and move the
  // clock by 28 ms.
  void Step(int ms) {
    for (int t = 0; t < ms; t += 14) {
      wintest::FakeTime() += 14;
      root->RunTasks(kPassUpdate);
    }
  }

  TGameInfo* info = nullptr;
  TWindowGame* game = nullptr;
  BoardWindow* window = nullptr;
};

TEST_F(BoardWindowTest, IsMadeByItsFactoryAndAttachesToTheGame) {
  EXPECT_TRUE(window->IsKindOf(GetBoardWindowFactory()));
  EXPECT_TRUE(window->IsKindOf(TWindow::Id()));
  EXPECT_EQ(game->GetGameWindow(), window);
  EXPECT_EQ(window->GetGame(), game);
}

TEST_F(BoardWindowTest, StepsTheGameAndItsSpritesEvery14MillisecondsOfGameTime) {
  TSpriteRef moving = TSprite::Create(100);
  moving->mVelocity.x = 1000.0f;
  game->AddSprite(moving);
  Step(140);
  EXPECT_EQ(game->Count("update"), 10);
  EXPECT_EQ(game->updatedBy, window);
  // A speed of 1000 pixels a second over ten ticks of 14 ms gives 1000 * 0.14 = 140 pixels.
  EXPECT_NEAR(moving->mPosition.x, 140.0f, 0.01f);
  // The whole screen is redrawn at the board's pace.
  wm->FlushDirty();
  // FlushDirty has cleared the earlier marks, so the dirty root must come from this one tick,
  // which is also the eleventh update.
  Step(14);
  EXPECT_TRUE(wm->IsDirty(root));
  // A paused game clock stops the board.
  info->Pause(true);
  Step(280);
  EXPECT_EQ(game->Count("update"), 11);
  info->Pause(false);
  // The 280 ms spent in pause are not caught up: two ticks give two updates, from 11 to 13.
  Step(28);
  EXPECT_EQ(game->Count("update"), 13);
}

TEST_F(BoardWindowTest, ForwardsDrawingAndInput) {
  window->Draw();
  EXPECT_EQ(game->Count("draw"), 1);
  EXPECT_TRUE(window->OnMouseDown(TPoint(120, 80)));
  EXPECT_EQ(game->calls.back(), "down 120,80");
  // Button 1 becomes the game's OnRightClick, while button 0 is refused on this path.
  EXPECT_TRUE(window->OnMouseButton(TPoint(120, 80), 1));
  EXPECT_EQ(game->calls.back(), "right");
  EXPECT_FALSE(window->OnMouseButton(TPoint(120, 80), 0));
  EXPECT_TRUE(window->OnMouseUp(TPoint(120, 80)));
  // The hover is the game's (its checker pop-up); the window takes it
  // whatever the game answers.
  EXPECT_TRUE(window->OnMouseHover(TPoint(120, 80)));
  EXPECT_EQ(game->calls.back(), "hover 120,80");
  EXPECT_TRUE(window->OnKeyDown('A', 0));
  EXPECT_EQ(game->calls.back(), "key 65");

  // Over the board the pointer is captured; over a window inside it (a
  // button on the board) the game hears (-1, -1).
  TWindow* button = new TWindow;
  // Points are relative to the window, not the screen: the button covers x 400 to 490 and y 0 to
  // 40, so (420, 20) lies on it although the window itself stands at (100, 50).
  button->SetPosition(400, 0);
  button->SetSize(90, 40);
  window->AddChild(button, true);
  EXPECT_TRUE(window->OnMouseMove(TPoint(200, 100)));
  EXPECT_EQ(game->calls.back(), "move 200,100");
  EXPECT_EQ(wm->GetCaptures().front(), window);
  EXPECT_TRUE(window->OnMouseMove(TPoint(420, 20)));
  EXPECT_EQ(game->calls.back(), "move -1,-1");
  EXPECT_TRUE(wm->GetCaptures().empty());
  // Going back over the board takes the capture again, so the empty list below is the work of
  // OnMouseLeave and not of the move onto the button.
  window->OnMouseMove(TPoint(200, 100));
  EXPECT_TRUE(window->OnMouseLeave());
  EXPECT_EQ(game->calls.back(), "move -1,-1");
  EXPECT_TRUE(wm->GetCaptures().empty());

  // Any change repaints the whole board window.
  EXPECT_FALSE(window->AddDirtyRect(nullptr));
  // The rectangle is changed in place: the caller's small area comes back as the full client area.
  TRect small(10, 10, 20, 20), client;
  window->GetClientRect(&client);
  EXPECT_TRUE(window->AddDirtyRect(&small));
  EXPECT_EQ(small, client);
}

TEST_F(BoardWindowTest, EscapeRunsThePauseMenuLineEvenForADeadGame) {
  Run("function DoModal(name) gOpened = name end");
  EXPECT_TRUE(window->OnKeyDown(27, 0));
  EXPECT_EQ(Global("gOpened"), "menu/pausemenu.lua");
  EXPECT_EQ(game->Count("key 27"), 0);
  *game->GetAliveFlag() = 0;
  // Without this reset the second check could pass on the name left by the first key press.
  Run("gOpened = nil");
  EXPECT_TRUE(window->OnKeyDown(27, 0));
  EXPECT_EQ(Global("gOpened"), "menu/pausemenu.lua");
}

TEST_F(BoardWindowTest, ADeadGameIsLeftAloneButTheScreenKeepsRefreshing) {
  *game->GetAliveFlag() = 0;
  game->calls.clear();
  window->Draw();
  EXPECT_FALSE(window->OnMouseDown(TPoint(120, 80)));
  EXPECT_FALSE(window->OnKeyDown('A', 0));
  // A right click is still reported as handled for a dead game, unlike the other input here, yet
  // nothing reaches the game.
  EXPECT_TRUE(window->OnMouseButton(TPoint(120, 80), 1));
  EXPECT_FALSE(window->OnMouseMove(TPoint(200, 100)));
  wm->FlushDirty();
  Step(140);
  EXPECT_TRUE(game->calls.empty());
  EXPECT_TRUE(wm->IsDirty(root));
  // Deleting the window of a dead game closes nothing.
  wm->DeleteWindow(window);
  wm->DeletePending();
  window = nullptr;
  EXPECT_EQ(game->Count("close"), 0);
}

TEST_F(BoardWindowTest, ClosingTheWindowOfAGameInItsRoundClosesTheGame) {
  // The round flag is left as the fixture made it, so destroying the window calls CloseGame once.
  // The game object itself lives on until TearDown.
  wm->DeleteWindow(window);
  wm->DeletePending();
  window = nullptr;
  EXPECT_EQ(game->Count("close"), 1);
  EXPECT_EQ(*game->GetAliveFlag(), 0);
  EXPECT_EQ(game->GetGameWindow(), nullptr);
  EXPECT_TRUE(root->GetChildren().empty());
}

TEST_F(BoardWindowTest, AfterTheRoundTheWindowOnlyLetsTheGameGo) {
  *game->GetRoundFlag() = 0;
  delete window;  // straight from its parent, as a tree's deletion does
  window = nullptr;
  EXPECT_EQ(game->Count("close"), 0);
  EXPECT_EQ(game->GetGameWindow(), nullptr);
  // With the round flag at 0 the game only loses its window pointer; it is neither closed nor
  // marked dead.
  EXPECT_EQ(*game->GetAliveFlag(), 1);
}

}  // namespace
