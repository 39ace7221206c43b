// A new round of the same lot ("@RESTART", Play again) shows only the new
// round's checkers: the last round's leave the board and the sprite layer.
#include <algorithm>

#include "support/city_fixture.h"
#include "engine/sprite/sprite.h"

using namespace citytest;

namespace {

class CityRematch : public CityFixture {
 protected:
  bool Drawn(const boost::shared_ptr<TSprite>& sprite) {
    const auto& sprites = match->GetSprites().GetSprites();
    return std::find(sprites.begin(), sprites.end(), sprite) != sprites.end();
  }
};

TEST_F(CityRematch, TheLastRoundsCheckersAreNoLongerDrawn) {
  NewMatch(0, 0);
  Advance(60);
  ASSERT_TRUE(match->IsInitialised());
  TBoard& b = match->GetBoard();
  // The round's play: checkers of both sides and a block on the board.
  std::vector<TCheckerPtr> old;
  for (int x = 3; x < 7; ++x) {
    TCheckerPtr c(x == 6 ? new TChecker(eBlockColor, str("DeadRock"), match)
                         : new TChecker(x & 1, str("NormalChecker"), match));
    b.PlaceChecker(x, 5, c, true, TBoard::kPlacePlayed);
    old.push_back(c);
  }
  // The lot's initial checkers of this round.
  for (int x : {0, 2}) old.push_back(b.GetChecker(x, 5));
  // A hole stays with the lot's map, drawn or not.
  TCheckerPtr hole(new TChecker(eNoColor, (TLuaTable*)nullptr, match));
  b.PlaceChecker(1, 2, hole, false, TBoard::kPlaceKeep);
  for (const TCheckerPtr& c : old) ASSERT_TRUE(Drawn(c->GetSprite()));

  match->DoMsg(str("@RESTART"), -1);
  for (const TCheckerPtr& c : old) {
    SCOPED_TRACE(c->GetColorName().c_str());
    EXPECT_FALSE(Drawn(c->GetSprite()));
    EXPECT_EQ(b.FindChecker(c).x, -1);
  }
  EXPECT_EQ(b.GetChecker(1, 2), hole);
  // The new round's initial checkers are on the board and drawn.
  for (const auto& cell : {TBoardCell{2, 5}, TBoardCell{0, 5}}) {
    TCheckerPtr c = b.GetChecker(cell.x, cell.y);
    ASSERT_TRUE(c);
    EXPECT_TRUE(std::find(old.begin(), old.end(), c) == old.end());
    EXPECT_TRUE(Drawn(c->GetSprite()));
  }
}

}  // namespace
