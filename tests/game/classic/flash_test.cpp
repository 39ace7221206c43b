// Column highlighting and the flash phase timetable on the fake clock.
#include <memory>

#include "engine/sprite/animation.h"
#include "classic_fixture.h"
#include "game/classic/flash.h"

using namespace classictest;

namespace {

class Flash : public ClassicFixture {
 protected:
  std::unique_ptr<TScript> CheckerScript(const char* code) {
    std::unique_ptr<TScript> s(new TScript());
    EXPECT_TRUE(s->DoLuaString(code));
    return s;
  }
};

TEST_F(Flash, PhasesFollowTheirTimesUntilOneHasNone) {
  auto checkers = CheckerScript("FlashSequence = { { time = 2.5 }, { time = 1, other = 3 }, { other = 1 } }");
  TColumnFlash flash;
  flash.Load(7, checkers.get());
  EXPECT_TRUE(Logged("Starting flash phase 1"));
  EXPECT_TRUE(Logged(", time 2500"));
  Advance(2490, 10);
  EXPECT_FALSE(Logged("Starting flash phase 2"));
  Advance(20, 10);
  EXPECT_TRUE(Logged("Starting flash phase 2"));
  EXPECT_TRUE(Logged(", time 1000"));
  Advance(1010, 10);
  EXPECT_TRUE(Logged("Starting flash phase 3"));
  Advance(5000, 100);
  EXPECT_FALSE(Logged("Starting flash phase 4"));
}

TEST_F(Flash, APhaseDueAfterItsOwnerIsGoneStartsNothing) {
  auto checkers = CheckerScript("FlashSequence = { { time = 1 }, { time = 1 } }");
  {
    TColumnFlash flash;
    flash.Load(7, checkers.get());
  }
  Advance(1500, 50);
  EXPECT_TRUE(Logged("Destroying NextFlash"));
  EXPECT_FALSE(Logged("Starting flash phase 2"));
}

TEST_F(Flash, ColumnsSitAtTheirCellsMovedByTheOffset) {
  NewGame();
  for (const char* code : {"FlashOffset = { x = 3, y = -4 }", "x = 1"}) {
    auto checkers = CheckerScript(code);
    TColumnFlash flash;
    flash.SetGame(game);
    flash.Load(7, checkers.get());
    bool offset = std::string(code).find("FlashOffset") == 0;
    for (int c : {0, 6}) {
      TVec2 cell = game->GetBoardLayout().CellToPixel(c, 0);
      TVec2 at = flash.GetColumnPosition(c);
      EXPECT_FLOAT_EQ(at.x, cell.x + (offset ? 3 : 0)) << code;
      EXPECT_FLOAT_EQ(at.y, cell.y + (offset ? -4 : 0)) << code;
    }
  }
}

TEST_F(Flash, HighlightStatesMoveAsTheCityMatchUsesThem) {
  auto checkers = CheckerScript("x = 1");
  TColumnFlash flash;
  flash.Load(7, checkers.get());
  // Clearing an idle column leaves it idle; removing no highlight does nothing.
  flash.SetHilite(2, 0, 0);
  EXPECT_EQ(flash.GetStateWord(2), 0u);
  flash.SetHilite(-1, 2, 0);
  EXPECT_EQ(flash.GetHighlightedColumn(), -1);
  // The pointer's glow: sequence 2, state 2; moving on takes it along.
  flash.SetHilite(2, 2, 2);
  EXPECT_EQ(flash.GetStateWord(2), 0x22u);
  EXPECT_EQ(flash.GetHighlightedColumn(), 2);
  flash.SetHilite(4, 2, 2);
  EXPECT_EQ(flash.GetHighlightedColumn(), 4);
  EXPECT_EQ(flash.GetStateWord(2) & 0xf0u, 0u);
  flash.SetHilite(-1, 2, 0);
  EXPECT_EQ(flash.GetHighlightedColumn(), -1);
  EXPECT_EQ(flash.GetStateWord(4) & 0xf0u, 0u);
  // Nothing the match does leaves a column flashing, so a move carries
  // sequence 0 and an empty step text.
  flash.ClearColumns();
  for (int c = 0; c < 7; ++c) {
    EXPECT_FALSE(flash.IsColumnFlashing(c));
    EXPECT_EQ(flash.GetColumnSequence(c), 0);
  }
  EXPECT_EQ(flash.GetStepText(flash.GetSequenceEntry(0), [] { return str("bomb"); }), str());
  // A column off the board is refused, not written.
  flash.SetHilite(7, 2, 2);
  flash.SetHilite(-3, 1, 1);
  EXPECT_TRUE(Logged("TColumnFlash::SetHilite: column 7 is not on the board"));
}

}  // namespace
