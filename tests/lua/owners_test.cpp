// Engine objects that hold references into a script state let go of them
// before that state closes. The city match's checker script is the case:
// its checkers own their definition tables, the checker under the pointer
// is kept for the board's pop-up, and the column flash keeps its sequence.
// A reference released after the state is gone writes into freed memory,
// which AddressSanitizer (the "sanitize" run) reports here.
#include "support/city_fixture.h"

namespace {

class MatchScriptOwners : public citytest::CityFixture {};

TEST_F(MatchScriptOwners, AMatchDropsEveryReferenceIntoItsCheckerScriptBeforeClosingIt) {
  NewMatch(0, 0);
  Advance(60);
  DealPlain();
  TCheckerPtr rock = match->GetBoard().GetChecker(2, 5);
  ASSERT_TRUE(rock) << "the lot's block";
  ASSERT_NE(rock->GetDefinition(), nullptr);
  TVec2 cell = match->GetBoardLayout().CellToPixel(2, 5);
  match->OnMouseHover(TPoint(int(cell.x), int(cell.y)));
  ASSERT_EQ(match->GetLastHoverChecker(), rock) << "the pop-up keeps the checker";
  rock.reset();
  delete match;
  match = nullptr;
  // The window script lives on and still runs.
  EXPECT_TRUE(script->DoLuaString(str("kAfterMatch = 1")));
  EXPECT_EQ(script->GetGlobalNumber("kAfterMatch"), 1.0);
}

}  // namespace
