// Game commands through the message path of a single-player game: the
// prefix, the keywords, the refusals, the round restart and closing a game
// from inside its own handler.
#include "game/classic/aiplayer.h"
#include "support/rules_fixture.h"

namespace rulestest {
namespace {

// Checks how text commands reach a game and what they change in it. SendGameMessage and a column
// click post the command with the game's prefix, and it waits there until Deliver or
// ProcessMessages runs the queue; DoMsg called directly skips both queue and prefix and acts at
// once. Side 0 is the human with the black checkers, side 1 the computer player. Results are read
// from the board, the side to move, the log and script globals. Loops that start several games
// delete each one before the next.
class CommandsTest : public RulesFixture {};

// The three log lines follow one command through its stages: posted as "single@START", taken by
// the listener as "@START", and passed to DoMsg with the number -1.
TEST_F(CommandsTest, StartThenClickTravelsThroughTheQueueWithThePrefix) {
  TTestGame* g = StartGame();
  EXPECT_TRUE(Logged("Sending game message: single@START"));
  EXPECT_TRUE(Logged("TGameMessageListener:Processing game message: @START ("));
  EXPECT_TRUE(Logged("DoMsg: @START (-1)"));
  EXPECT_EQ(g->GetState(), 2);
  EXPECT_EQ(g->GetMessagePrefix(), "single");
  EXPECT_EQ(g->GetCurrentSide(), 0);
  ASSERT_TRUE(g->GetPlayer(0) && g->GetPlayer(1));
  EXPECT_TRUE(g->GetPlayer(0)->IsHuman());
  EXPECT_FALSE(g->GetPlayer(1)->IsHuman());
  EXPECT_EQ(info->GetCurrentGame(), g);

  g->ColumnClicked(3);
  // Nothing is handled inside the click: the command waits in the queue.
  EXPECT_EQ(Count(g, eBlack), 0);
  EXPECT_TRUE(Logged("Sending game message: single@MOVE 3"));
  wm->ProcessMessages();
  EXPECT_TRUE(Logged("DoMsg: @MOVE 3 (-1)"));
  // Rows count from the top, so the first checker in a column of six rows rests at row 5.
  ASSERT_TRUE(g->GetBoard().GetChecker(3, 5));
  EXPECT_EQ(g->GetBoard().GetChecker(3, 5)->GetColor(), eBlack);
  EXPECT_EQ(g->GetCurrentSide(), 1);
  EXPECT_TRUE(Logged("TAIPlayer::MyTurn"));
}

// Every command here goes through the queue. A refusal has to leave its reason in the log, no
// checker of either colour, and side 0 still to move.
TEST_F(CommandsTest, RefusedMovesLeaveTheBoardAlone) {
  // A column that parses but lies outside the board, such as -1 or 7 on width 7, is refused by
  // range. 99999999999 does not fit a 32-bit int, so it fails earlier, in the parsing, and is
  // logged as no column at all.
  struct Case {
    const char* name;
    int width, height;
    bool busy;
    const char* command;
    const char* logged;
  } cases[] = {
      {"past the last column", 7, 6, false, "@MOVE 7", "column 7 is not on the board (width 7)"},
      {"negative column", 7, 6, false, "@MOVE -1", "column -1 is not on the board"},
      {"huge column", 7, 6, false, "@MOVE 99999999999", "ParseMove: no column"},
      {"no number", 7, 6, false, "@MOVE x", "ParseMove: no column in '@MOVE x'"},
      {"bad hand entry", 7, 6, false, "@MOVE 2,", "ParseMove: bad second number"},
      {"decided game", 7, 6, true, "@MOVE 2", "Move refused: the game is decided (@MOVE 2)"},
      {"column 8 of a 5x5 board", 5, 5, false, "@MOVE 8", "column 8 is not on the board (width 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestGame* g = StartGame(c.width, c.height);
    // With mBusy set the game counts as decided, so even the valid column 2 is refused.
    g->mBusy = c.busy;
    g->SendGameMessage(c.command);
    Deliver();
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(Count(g, eBlack) + Count(g, eRed), 0);
    EXPECT_EQ(g->GetCurrentSide(), 0);
    delete g;
  }
}

TEST_F(CommandsTest, WideAndSmallBoardsTakeEveryColumn) {
  for (auto size : {std::pair<int, int>{9, 6}, {5, 5}, {7, 6}}) {
    TTestGame* g = StartGame(size.first, size.second);
    int last = size.first - 1;
    g->SendGameMessage(str::Format("@MOVE %d", last));
    Deliver();
    // The checker falls to the bottom row: column 8, row 5 on the 9x6 board, and column 4, row 4
    // on the 5x5 one.
    ASSERT_TRUE(g->GetBoard().GetChecker(last, size.second - 1));
    // The searcher of the computer player knows the board's size.
    auto* ai = dynamic_cast<TAIPlayer*>(g->GetPlayer(1));
    ASSERT_TRUE(ai && ai->GetAI());
    EXPECT_EQ(ai->GetAI()->GetWidth(), size.first);
    EXPECT_EQ(ai->GetAI()->GetHeight(), size.second);
    delete g;
  }
}

TEST_F(CommandsTest, FullColumnAndClicksOutOfTurn) {
  TTestGame* g = StartGame(7, 6);
  for (int i = 0; i < 6; ++i) {
    // Setting the side by hand alternates the colours 0, 1, 0, 1, so the column fills up without a
    // line of one colour deciding the game first.
    g->SetCurrentSide(i & 1);
    g->DoMsg("@MOVE 0", -1);
  }
  g->SetCurrentSide(0);
  g->DoMsg("@MOVE 0", -1);
  EXPECT_TRUE(Logged("Move refused: column 0 is full"));
  // A click on the full column sends nothing.
  size_t queued = wm->GetQueueLength();
  g->ColumnClicked(0);
  // Compared with the length taken before the click, not with zero, so the check holds whatever
  // was already waiting.
  EXPECT_EQ(wm->GetQueueLength(), queued);
  // Out of turn: refused through the game's slot; while decided: ignored.
  g->SetCurrentSide(1);
  g->ColumnClicked(2);
  EXPECT_EQ(g->mRefused, 1);
  g->mBusy = true;
  g->ColumnClicked(2);
  // The count stays at 1 from the click before: a decided game drops the click without reporting a
  // refusal.
  EXPECT_EQ(g->mRefused, 1);
  EXPECT_EQ(wm->GetQueueLength(), queued);
  // A click outside the board is not taken.
  EXPECT_FALSE(g->OnMouseDown(TPoint(-500, -500)));
}

TEST_F(CommandsTest, KeywordsMatchWholeOrAsBeginning) {
  TTestGame* g = StartGame();
  // "@SEEDED" is matched whole, so one more letter sends the command on to the script hook, and
  // "@STARTED" likewise is not taken for "@START". "@PLAYERS" never reaches the hook because
  // "@PLAYER" matches as a beginning.
  struct Case {
    const char* command;
    const char* hooked;  // the script hook's record, or "" when not called
  } cases[] = {
      {"@SEEDEDX", "@SEEDEDX|-1|userdata"},
      {"@STARTED", "@STARTED|-1|userdata"},
      {"@EXIT", "@EXIT|-1|userdata"},
      {"@PLAYERS", ""},
      {"@SEEDED", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Cleared for each case, or a record left by the case before could hide that the hook was not
    // called.
    Run("gHooked = ''");
    g->DoMsg(c.command, -1);
    EXPECT_EQ(Global("gHooked"), c.hooked);
  }
  // "@PLAYER..." replied with the game mode and made this side 1.
  EXPECT_EQ(g->GetPlayerId(), 1);
  EXPECT_TRUE(Logged("Sending game message: single@GAMEMODE:single"));
  g->DoMsg("no at sign", -1);
  EXPECT_TRUE(Logged("ASSERT(false && \"Unknown command\") FAILED!!"));
  // Without the script function an unknown command ends in a logged failure, and the test goes on.
  Run("HandleMessage = nil");
  g->DoMsg("@WHATEVER", 5);
  EXPECT_TRUE(Logged("Failed to run function"));
}

TEST_F(CommandsTest, NameSetsThePrefixWhichTheListenerThenExpects) {
  TTestGame* g = StartGame();
  g->DoMsg("@NAME room7", -1);
  EXPECT_TRUE(Logged("ASSERT(button) FAILED!!"));
  // The prefix changes although the assert about the button was logged just before.
  EXPECT_EQ(g->GetMessagePrefix(), "room7");
  // Another game's message is left to the other listeners.
  wm->PostMessage(new TMessage(kGameMessageType, "single@MOVE 1"));
  Deliver();
  // A move taken in column 1 would have landed at row 5, so the empty cell shows that the old
  // prefix no longer matches.
  EXPECT_FALSE(g->GetBoard().GetChecker(1, 5));
}

// Side and prefix are first moved away from the 0 and "single" of a fresh game, so a reset by the
// second "@START" would show.
TEST_F(CommandsTest, StartKeepsTheSideToMoveAndPrefix) {
  TTestGame* g = StartGame();
  g->DoMsg("@NAME other", -1);
  g->SetCurrentSide(1);
  g->DoMsg("@START", -1);
  EXPECT_EQ(g->GetCurrentSide(), 1);
  EXPECT_EQ(g->GetMessagePrefix(), "other");
}

TEST_F(CommandsTest, RestartStartsANewRoundAndReplacesTheComputer) {
  TTestGame* g = StartGame();
  TWindow* window = new TWindow();
  root->AddChild(window, false);
  TWindow* drop = new TWindow();
  drop->SetName("dropbutton");
  window->AddChild(drop, false);
  g->SetGameWindow(window);
  g->DoMsg("@MOVE 2", -1);
  // Holding a share of the flag keeps it readable after the restart has given the game a new one.
  boost::shared_ptr<int> oldRound = g->GetRoundFlag();
  // A mark on the old computer player: the new one starts at skill 10.
  g->GetPlayer(1)->SetSkill(3, 0);
  // The extra word shows that "@RESTART" is matched as a beginning.
  g->DoMsg("@RESTART now", -1);
  EXPECT_EQ(*oldRound, 0);
  EXPECT_EQ(*g->GetRoundFlag(), 1);
  EXPECT_EQ(g->mDrops, 1);
  EXPECT_EQ(window->FindChild("dropbutton"), nullptr);
  auto* ai = dynamic_cast<TAIPlayer*>(g->GetPlayer(1));
  ASSERT_TRUE(ai);
  EXPECT_EQ(ai->GetSkill(), 10);
  EXPECT_EQ(Count(g, eBlack), 0);
  EXPECT_EQ(g->GetCurrentSide(), 0);
  // A human at side 1 (a remote player counts as one) stays.
  g->SetPlayer(1, new TRemotePlayer());
  TPlayer* remote = g->GetPlayer(1);
  g->DoMsg("@RESTART", -1);
  // Compares pointers: the same player object must still be there, not an equal new one.
  EXPECT_EQ(g->GetPlayer(1), remote);
  g->SetGameWindow(nullptr);
}

TEST_F(CommandsTest, PauseAndDropReachTheGame) {
  TTestGame* g = StartGame();
  g->SendGameMessage("@PAUSE");
  g->SendGameMessage("@DROP");
  Deliver();
  EXPECT_TRUE(info->IsPaused());
  // Exactly one entry, so the pause was reported once.
  EXPECT_EQ(g->mPauses, std::vector<bool>{true});
  EXPECT_TRUE(info->GetGameClock().IsPaused());
  EXPECT_TRUE(Logged("TTestGame: @DROP"));
}

TEST_F(CommandsTest, ClosingInsideItsOwnHandlerDefersTheDeletion) {
  TTestGame* g = StartGame();
  // This copy of the flag outlives the game, so it can be read without touching g.
  boost::shared_ptr<int> alive = g->GetAliveFlag();
  g->SendGameMessage("@CLOSE");
  // The close runs inside the listener's handler; the listener and the game
  // outlive it and go afterwards.
  Deliver();
  EXPECT_EQ(*alive, 0);
  // g may still be read here because its deletion is pending; after Advance below it is gone and
  // must not be used.
  EXPECT_FALSE(g->IsActive());
  EXPECT_EQ(info->GetCurrentGame(), nullptr);
  EXPECT_TRUE(Logged("TGameInfo::DeleteGame: Deleting game single"));
  Run("gClosed = tostring(kGameClosed)");
  EXPECT_EQ(Global("gClosed"), "true");
  Advance(100);
  EXPECT_TRUE(TTestGame::Live().empty());
  // Commands for the closed game are not taken any more.
  wm->PostMessage(new TMessage(kGameMessageType, "single@MOVE 1"));
  // No check follows: it is enough that the message is delivered without a crash once the game is
  // gone.
  Deliver();
}

TEST_F(CommandsTest, ASecondCloseChangesNothing) {
  TTestGame* g = StartGame();
  g->CloseGame();
  g->CloseGame();
  EXPECT_EQ(*g->GetAliveFlag(), 0);
  EXPECT_EQ(*g->GetRoundFlag(), 0);
  // The closed game still exists, as no time has been advanced, but it ignores the move.
  g->DoMsg("@MOVE 1", -1);
  EXPECT_FALSE(g->GetBoard().GetChecker(1, 5));
}

TEST_F(CommandsTest, NextTurnFlipsTheSide) {
  TTestGame* g = StartGame();
  g->mBusy = true;  // no player is woken
  // Side -1 has to lead to side 0. A plain 1 - side would give 2 there, though it is right for 0
  // and 1.
  for (auto c : {std::pair<int, int>{-1, 0}, {0, 1}, {1, 0}}) {
    g->SetCurrentSide(c.first);
    g->NextTurn();
    EXPECT_EQ(g->GetCurrentSide(), c.second);
  }
}

TEST_F(CommandsTest, SquareSpritesCoverEveryCellOfAnyBoard) {
  for (auto size : {std::pair<int, int>{9, 6}, {5, 5}}) {
    // Built by hand instead of through StartGame, because mMakeGraphics has to be set before Init
    // runs.
    TTestGame* g = new TTestGame(size.first, size.second);
    g->mMakeGraphics = true;
    g->Init("single");
    EXPECT_EQ(int(g->GetSquareSprites().size()), size.first * size.second);
    // The last sprite's layer is 100 plus its index: 153 for the 54 cells of 9x6, 124 for the 25
    // cells of 5x5.
    EXPECT_EQ(g->GetSquareSprites().back()->GetLayer(), 100 + size.first * size.second - 1);
    delete g;
  }
}

}  // namespace
}  // namespace rulestest

namespace rulestest {
namespace {

class CloseWindowsTest : public RulesFixture {};

// The modal windows stack up as root, level, d1, d2. Closing removes d2 and d1 but stops at level,
// which stays on top and loses only its children.
TEST_F(CloseWindowsTest, PopsTheDialogsAndEmptiesTheFirstLevel) {
  TTestGame* g = StartGame();
  TModalWindow* level = new TModalWindow();
  level->SetName("level");
  wm->PushModal(level);
  level->AddChild(new TWindow(), false);
  TModalWindow* d1 = new TModalWindow();
  d1->SetName("d1");
  wm->PushModal(d1);
  TModalWindow* d2 = new TModalWindow();
  d2->SetName("d2");
  wm->PushModal(d2);
  g->CloseWindows();
  EXPECT_EQ(wm->GetTopModal(), level);
  EXPECT_TRUE(level->GetChildren().empty());
  EXPECT_TRUE(Logged("TGame::CloseWindows: closing d2"));
  EXPECT_TRUE(Logged("TGame::CloseWindows: destroying children of and resetting level"));
}

// With no modal window above it, the root takes the part of the first level: it is emptied but
// stays.
TEST_F(CloseWindowsTest, WithOnlyTheRootItEmptiesTheRoot) {
  TTestGame* g = StartGame();
  root->AddChild(new TWindow(), false);
  g->CloseWindows();
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_TRUE(root->GetChildren().empty());
}

}  // namespace
}  // namespace rulestest
