// A classic game on the GL back end under a virtual X server, played to
// its end by clicks through the event pump: the skill dialog's strength
// button, then the human's columns on the board window against the computer
// at each strength, on a game clock of the test's (the computer searches on
// the wall clock). The frame at the end is read back
// and saved; the checkers of the winning run show the glow.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gameinfo_parts.h"
#include "game/match/boardwindow.h"
#include "game/classic/classicgame.h"
#include "engine/sprite/animation.h"
#include "game/registry/gameinfo.h"
#include "host/win32/backend.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "support/gl_frame.h"
#include "support/gl_game_fixture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using namespace skvtest;
using namespace gltest;

namespace {

class ClassicGlTest : public GlGameTest {
 protected:
  void SetUp() override {
    GlGameTest::SetUp();
    UseGameClock(kGameTurnMs);
  }

  // Whether a checker of this colour in this column would complete a run.
  static bool Completes(TBoard& b, int column, int color) {
    int row = -1;
    for (int y = 0; y < b.GetHeight() && !b.IsOccupied(column, y); ++y) row = y;
    if (row < 0) return false;
    auto at = [&](int x, int y) {
      if (x == column && y == row) return true;
      TCheckerPtr c = (x >= 0 && y >= 0 && x < b.GetWidth() && y < b.GetHeight()) ? b.GetChecker(x, y) : TCheckerPtr();
      return c && c->GetColor() == color;
    };
    const int dirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (auto& d : dirs) {
      int n = 1;
      for (int s = 1; s < 4 && at(column + d[0] * s, row + d[1] * s); ++s) ++n;
      for (int s = 1; s < 4 && at(column - d[0] * s, row - d[1] * s); ++s) ++n;
      if (n >= 4) return true;
    }
    return false;
  }

  // The human's column: a win, else a block, else the first free column
  // from the centre out.
  static int ChooseColumn(TGame* game) {
    TBoard& b = game->GetBoard();
    int me = game->GetPlayerId(), other = 1 - me;
    for (int pass = 0; pass < 2; ++pass)
      for (int c = 0; c < b.GetWidth(); ++c)
        if (!b.IsOccupied(c, 0) && Completes(b, c, pass == 0 ? me : other)) return c;
    for (int c : {3, 2, 4, 1, 5, 0, 6})
      if (c < b.GetWidth() && !b.IsOccupied(c, 0)) return c;
    return -1;
  }

  // One game to its end at a strength; the frame at the end is saved.
  // *runFound tells whether it ended with a run (a draw shows none).
  void PlayGame(TPlatform* p, TGameInfo* info, const char* skill, bool* runFound) {
    SCOPED_TRACE(skill);
    TWindowManager* wm = TWindowManager::Get();
    TClassicGame* game = static_cast<TClassicGame*>(info->CreateGame("classic:single"));
    ASSERT_NE(game, nullptr);
    // The game's first step opens the skill dialog; its button starts.
    TWindow* button = nullptr;
    for (int i = 0; i < 400 && !button; ++i) {
      Pump(p, info, 1);
      button = wm->GetTopModal() ? wm->GetTopModal()->FindChild(skill) : nullptr;
    }
    ASSERT_NE(button, nullptr) << "no skill dialog";
    Pump(p, info, 10);
    TRect r;
    button->GetScreenRect(&r);
    Click(p, info, (r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
    for (int i = 0; i < 100 && !game->GetPlayer(0); ++i) Pump(p, info, 1);
    ASSERT_NE(game->GetPlayer(0), nullptr) << "the strength button made no players";
    EXPECT_EQ(game->GetSkill(), ClassicSkillDepth(skill, 0));
    // The skill dialog opens with "Play red" and "Move first" on: before
    // the first checker the turn indicator beside the name shows red.
    ASSERT_EQ(game->GetPlayerId(), 1);
    ASSERT_EQ(game->GetCurrentSide(), game->GetPlayerId());
    PumpFor(p, info, 600);
    {
      int w = 0, h = 0;
      std::vector<uint32_t> first = ReadBackBuffer(&w, &h);
      ASSERT_EQ(w, 800);
      SaveFrame(first, w, h, std::string("classic_start_") + skill + ".png");
      TRgb face = At(first, 800, 91, 90);
      EXPECT_GT(face.r, face.g + 80) << "the turn indicator shows black while red is to move";
    }

    // Play: the human clicks a column whenever it may move.
    int clicks = 0;
    for (TDeadline d(240000); !game->IsBusy() && !d.Passed();) {
      if (game->GetCurrentSide() == game->GetPlayerId() && !game->IsMovePending() && !game->IsMoveSent()) {
        int column = ChooseColumn(game);
        ASSERT_GE(column, 0);
        TVec2 cell = game->GetBoardLayout().CellToPixel(column, 2);
        int before = 0;
        for (int y = 0; y < game->GetBoard().GetHeight(); ++y) before += game->GetBoard().IsOccupied(column, y);
        Click(p, info, (int)cell.x, (int)cell.y);
        ++clicks;
        int after = 0;
        for (int y = 0; y < game->GetBoard().GetHeight(); ++y) after += game->GetBoard().IsOccupied(column, y);
        ASSERT_EQ(after, before + 1) << "the click on column " << column << " played no checker";
      }
      Pump(p, info, 1);
    }
    ASSERT_TRUE(game->IsBusy()) << "the game did not end";
    EXPECT_GT(clicks, 3);
    // The last checker settles and the result text rises; the frame shows both.
    PumpFor(p, info, 1500);
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    ASSERT_EQ(w, 800);
    SaveFrame(frame, w, h, std::string("classic_end_") + skill + ".png");
    // The glow is measured without the text over the board.
    TWindow* board = game->GetGameWindow();
    ASSERT_NE(board, nullptr);
    for (const char* label : {"youwinclassic", "youloseclassic"})
      if (TWindow* text = board->FindChild(label, 1)) text->SetVisible(false);
    Pump(p, info, 10);
    frame = ReadBackBuffer(&w, &h);

    // The glowing cells against checkers of the same colour without it.
    TLineList lines;
    game->FindLines(lines);
    const TLineRecord* run = nullptr;
    for (const TLineRecord& l : lines)
      if (l.mLength >= 4) {
        run = &l;
        break;
      }
    TBoard& b = game->GetBoard();
    if (!run) {
      int filled = 0;
      for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x) filled += b.IsOccupied(x, y);
      EXPECT_EQ(filled, b.GetWidth() * b.GetHeight()) << "a game that ended without a run must be a draw";
      game->CloseGame();
      PumpFor(p, info, 300);
      return;
    }
    *runFound = true;
    int color = b.GetChecker(run->mCells[0].x, run->mCells[0].y)->GetColor();
    auto inRun = [&](int x, int y) {
      for (int i = 0; i < run->mLength; ++i)
        if (run->mCells[i].x == x && run->mCells[i].y == y) return true;
      return false;
    };
    auto brightness = [&](int x, int y) {
      TVec2 c = game->GetBoardLayout().CellToPixel(x, y);
      TRgb px = At(frame, w, (int)c.x, (int)c.y + 18);
      return px.r + px.g + px.b;
    };
    int plainMax = -1;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) {
        TCheckerPtr c = b.GetChecker(x, y);
        if (c && c->GetColor() == color && !inRun(x, y)) plainMax = std::max(plainMax, brightness(x, y));
      }
    int glowing = 0;
    for (int i = 0; i < run->mLength; ++i)
      if (brightness(run->mCells[i].x, run->mCells[i].y) > plainMax + 40) ++glowing;
    EXPECT_GE(glowing, run->mLength - 1) << "winning cells lighter than every plain checker of their colour";
    game->CloseGame();
    // The closed game ends at its next step (every 40 ms on the game clock).
    PumpFor(p, info, 300);
  }
};

// One case per strength: each runs on its own X server, side by side.
class ClassicGlStrengthTest : public ClassicGlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClassicGlStrengthTest, AGamePlaysToItsEndAndTheWinningRunGlows) {
  const char* skill = GetParam();
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TWindowManager* wm = TWindowManager::Get();
    ASSERT_NE(wm, nullptr);
    wm->RegisterWindowType("BoardWindow", GetBoardWindowFactory());
    TGameInfo* info = skvtest::NewGameInfo();
    TModalWindow* screen = new TModalWindow();
    screen->SetName("game screen");
    wm->PushModal(screen);
    // What the program's main script sets up and runs.
    ASSERT_TRUE(wm->RunScriptString(screen, "kMetroSidebarWidth = 180"));
    ASSERT_TRUE(wm->RunScriptString(screen, "return function() while true do WaitForMessage() end end"));
    // A draw has no run to look at: that strength is played again.
    bool runFound = false;
    for (int attempt = 0; attempt < 3 && !runFound && !HasFatalFailure(); ++attempt) PlayGame(p, info, skill, &runFound);
    EXPECT_TRUE(runFound) << skill << ": three draws in a row";
    delete info;
  });
}

// The turn indicator shows the side to move whenever the move comes, also
// while it still finishes turning to the other face.
TEST_F(ClassicGlTest, TheTurnIndicatorFollowsAMoveAtAnyPointOfItsTurn) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TWindowManager* wm = TWindowManager::Get();
    wm->RegisterWindowType("BoardWindow", GetBoardWindowFactory());
    TGameInfo* info = skvtest::NewGameInfo();
    TModalWindow* screen = new TModalWindow();
    screen->SetName("game screen");
    wm->PushModal(screen);
    ASSERT_TRUE(wm->RunScriptString(screen, "kMetroSidebarWidth = 180"));
    ASSERT_TRUE(wm->RunScriptString(screen, "return function() while true do WaitForMessage() end end"));
    UseGameClock(10);
    for (int late = 0; late <= 480 && !HasFatalFailure(); late += 20) {
      SCOPED_TRACE(late);
      TClassicGame* game = static_cast<TClassicGame*>(info->CreateGame("classic:single"));
      ASSERT_NE(game, nullptr);
      TWindow* button = nullptr;
      for (int i = 0; i < 400 && !button; ++i) {
        Pump(p, info, 1);
        button = wm->GetTopModal() ? wm->GetTopModal()->FindChild("medium") : nullptr;
      }
      ASSERT_NE(button, nullptr) << "no skill dialog";
      TRect r;
      button->GetScreenRect(&r);
      Click(p, info, (r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
      for (int i = 0; i < 100 && !game->GetPlayer(0); ++i) Pump(p, info, 1);
      ASSERT_NE(game->GetPlayer(0), nullptr);
      // Red (the player) moves first: the indicator turns to its red face;
      // the move comes at some point of that turn, then black is to move
      // (the computer answers 500 ms later at the earliest).
      PumpFor(p, info, uint32_t(late));
      game->DoMsg("@MOVE 3", -1);
      ASSERT_EQ(game->GetCurrentSide(), eBlack);
      PumpFor(p, info, 420);
      EXPECT_EQ(game->GetTurnIndicator()->GetCurrentFrame(), 0) << "the indicator does not show black's turn";
      game->CloseGame();
      PumpFor(p, info, 300);
    }
    delete info;
  });
}

INSTANTIATE_TEST_SUITE_P(Strengths, ClassicGlStrengthTest, ::testing::Values("easy", "medium", "hard"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
