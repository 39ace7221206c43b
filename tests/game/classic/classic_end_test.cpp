// The end of a classic round on the fake clock: the glow on the winning run,
// and at the next click the sweep of the checkers off the board, the
// game-over dialog 3000 ms after it.
#include <algorithm>
#include <set>

#include "classic_fixture.h"
#include "engine/sprite/sprite.h"

using namespace classictest;

namespace {

class ClassicEnd : public ClassicFixture {
 protected:
  // Cells of the board whose checker carries the glow.
  std::set<std::pair<int, int>> Glowing() {
    std::set<std::pair<int, int>> out;
    TBoard& board = game->GetBoard();
    for (int y = 0; y < board.GetHeight(); ++y)
      for (int x = 0; x < board.GetWidth(); ++x) {
        TCheckerPtr c = board.GetChecker(x, y);
        if (!c || !c->GetSprite()) continue;
        for (const TSpriteRef& child : c->GetSprite()->GetChildren())
          if (child->GetLayer() == 1000) out.insert({x, y});
      }
    return out;
  }

  // Real checkers (with sprites) as the game makes them.
  void PlaceBoard(const TRows& rows) {
    TBoard& board = game->GetBoard();
    for (int y = 0; y < (int)rows.size(); ++y)
      for (int x = 0; x < (int)rows[y].size(); ++x) {
        if (rows[y][x] == '.') continue;
        TCheckerPtr c(new TChecker(rows[y][x] == 'R' ? eRed : eBlack, str("NormalChecker"), game));
        board.PlaceChecker(x, y, c, false, TBoard::kPlaceOld);
      }
  }
};

TEST_F(ClassicEnd, TwoRunsFromOneMoveOnlyTheOneFoundLastGlows) {
  NewGame();
  game->SetPlayerId(eRed);
  // Red's checker at the top of column 3 closes a row and a diagonal.
  PlaceBoard({"BBR.RRB", "BRRRBBB", "RRBBBRB", "RBBRBBR", "RRBRRBR", "BRRBRRR"});
  game->SetCurrentSide(eRed);
  Move(3);
  ASSERT_TRUE(game->IsBusy());
  std::set<std::pair<int, int>> glowing = Glowing();
  ASSERT_EQ(glowing.size(), 4u);
  // The line finder lists the run it found last first: that one glows.
  TLineList lines;
  game->FindLines(lines);
  std::vector<const TLineRecord*> runs;
  for (const TLineRecord& l : lines)
    if (l.mLength >= 4) runs.push_back(&l);
  ASSERT_EQ(runs.size(), 2u);
  std::set<std::pair<int, int>> first;
  for (int i = 0; i < runs[0]->mLength; ++i) first.insert({runs[0]->mCells[i].x, runs[0]->mCells[i].y});
  EXPECT_EQ(glowing, first);
  EXPECT_EQ(std::string(game->GetGameOverLabel().c_str()), "youwindlg");
}

TEST_F(ClassicEnd, TheNextClickSendsTheCheckersOffAndTheDialogFollowsThreeSecondsLater) {
  StartMainLoop();
  ASSERT_TRUE(script->DoLuaString("kGameClosed = false"));
  NewGame();
  game->SetPlayerId(eRed);
  PlaceBoard({".......", ".......", ".......", "RBR....", "RBR....", "RBRB..."});
  Advance(1000);  // the checkers settle in their cells
  game->SetCurrentSide(eRed);
  Move(0);
  ASSERT_TRUE(game->IsGameOverPending());
  TRows final = GetBoard();
  int checkers = 0;
  for (const TRows::value_type& row : final) checkers += (int)std::count_if(row.begin(), row.end(), [](char c) {
    return c != '.';
  });
  Advance(500);

  TModalWindow* before = wm->GetTopModal();
  game->OnMouseDown(TPoint(300, 300));
  EXPECT_FALSE(game->IsGameOverPending());
  // The click sends the sweep: each checker falls to the floor line, then
  // leaves sideways on layer 250 at 300 to 550 px/s; no window yet.
  Advance(1500);
  EXPECT_TRUE(Logged("Processing game message: @DROP"));
  EXPECT_EQ(wm->GetTopModal(), before) << "the game-over window came before the checkers went";
  TBoard& board = game->GetBoard();
  int launched = 0;
  for (int y = 0; y < board.GetHeight(); ++y)
    for (int x = 0; x < board.GetWidth(); ++x) {
      TCheckerPtr c = board.GetChecker(x, y);
      if (!c) continue;
      TSpriteRef s = c->GetSprite();
      ASSERT_TRUE(s);
      if (s->GetLayer() != 250) continue;
      ++launched;
      float vx = std::abs(s->mVelocity.x);
      EXPECT_GE(vx, 300.0f);
      EXPECT_LE(vx, 550.0f);
    }
  EXPECT_EQ(launched, checkers);
  Advance(1200);
  EXPECT_EQ(wm->GetTopModal(), before) << "the game-over window came before 3000 ms";
  // Then the window, once.
  Advance(600);
  ASSERT_NE(wm->GetTopModal(), before);
  EXPECT_NE(wm->GetTopModal()->FindChild("again"), nullptr);
}

}  // namespace

namespace {

TEST_F(ClassicEnd, ARestartedRoundDrawsNoCheckerOfTheLastOne) {
  NewGame();
  game->SetPlayerId(eRed);
  PlaceBoard({".......", ".......", ".......", ".......", "R......", "RB.B..."});
  std::vector<TSpriteRef> old;
  for (const TSpriteRef& s : game->GetSprites().GetSprites()) old.push_back(s);
  int checkers = 0;
  for (int x = 0; x < 7; ++x) checkers += game->GetBoard().GetChecker(x, 5) ? 1 : 0;
  ASSERT_EQ(checkers, 3);
  game->DoMsg("@RESTART", -1);
  EXPECT_EQ(GetBoard(), TRows(6, "......."));
  int left = 0;
  for (const TSpriteRef& s : game->GetSprites().GetSprites())
    for (const TSpriteRef& o : old) left += (s == o && s->GetLayer() != 200) ? 1 : 0;
  EXPECT_EQ(left, 0) << "the last round's checkers are still drawn";
}

TEST_F(ClassicEnd, AResultTextThatFadedOutLeavesNoPointerBehind) {
  NewGame();
  game->SetPlayerId(eRed);
  PlaceBoard({".......", ".......", ".......", "RBR....", "RBR....", "RBRB..."});
  game->SetCurrentSide(eRed);
  Move(0);
  ASSERT_NE(game->GetResultMessage(), nullptr);
  // The sweep starts the fade; the text ends after it, the game forgets it
  // and a new round has nothing to delete twice.
  game->DoMsg("@DROP", -1);
  Advance(2500);
  EXPECT_EQ(game->GetResultMessage(), nullptr);
  game->DoMsg("@RESTART", -1);
  EXPECT_FALSE(game->IsBusy());
  EXPECT_FALSE(game->IsSkillDialogShown());
  EXPECT_EQ(GetBoard(), TRows(6, "......."));
}

}  // namespace

namespace {

// "Restart" while a decided round's result stands (before the click that
// opens the game-over window): the next round's first click on the board
// plays a move and opens no game-over window of the old round.
TEST_F(ClassicEnd, ARestartBeforeTheGameOverWindowLeavesNoneForTheNextRound) {
  StartMainLoop();
  ASSERT_TRUE(script->DoLuaString("kGameClosed = false"));
  NewGame();
  game->SetPlayerId(eRed);
  PlaceBoard({".......", ".......", ".......", "RBR....", "RBR....", "RBRB..."});
  game->SetCurrentSide(eRed);
  Move(0);
  ASSERT_TRUE(game->IsGameOverPending());
  game->DoMsg("@RESTART", -1);
  EXPECT_FALSE(game->IsGameOverPending());
  EXPECT_FALSE(game->IsBusy());
  Advance(100);
  TModalWindow* before = wm->GetTopModal();
  game->OnMouseDown(TPoint(300, 300));
  Advance(100);
  EXPECT_EQ(wm->GetTopModal(), before) << "a game-over window of the last round opened";
}

}  // namespace
