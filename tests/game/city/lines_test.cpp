// A line of four played on the real screen: its checkers leave the board
// and where they go while the turn ends, on the fake clock.
#include <algorithm>

#include "game/match/motion.h"
#include "screen_fixture.h"

using namespace screentest;

namespace {

class CityLines : public ScreenFixture {
 protected:
  bool InLayer(const boost::shared_ptr<TSprite>& s) {
    const auto& all = match->GetSprites().GetSprites();
    return std::find(all.begin(), all.end(), s) != all.end();
  }
};

// The local side plays column 4 four times while the computer plays
// column 0: the fourth checker makes a line of four standing in column 4.
TEST_F(CityLines, ScoredCheckersHopOffTheBoardToTheSideBarsFoot) {
  StartToMove();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(match->OnMouseDown(ColumnPoint(4)));
    ASSERT_TRUE(OpponentMoves(0)) << "move " << i;
  }
  ASSERT_TRUE(match->OnMouseDown(ColumnPoint(4)));
  ASSERT_TRUE(StepTo(TMetroGame::eStateVictoryCheckers, 8000)) << "no line; state " << match->GetMatchState();
  std::vector<boost::shared_ptr<TSprite>> sprites;
  for (int y = 0; y < match->GetBoard().GetHeight(); ++y)
    if (TCheckerPtr c = match->GetBoard().GetChecker(4, y))
      if (c->GetColor() == match->GetPlayerId() && c->GetSprite()) sprites.push_back(c->GetSprite());
  ASSERT_EQ(sprites.size(), 4u);
  ASSERT_TRUE(StepTo(TMetroGame::eStateCheckersRemoved, 2000));
  std::vector<float> startX;
  for (const auto& s : sprites) startX.push_back(s->mPosition.x);

  TRect barRect, boardRect;
  bar->GetScreenRect(&barRect);
  board->GetScreenRect(&boardRect);
  const float foot = (barRect.mX1 + barRect.mX2) * 0.5f - boardRect.mX1;
  for (const auto& s : sprites) {
    auto* motion = dynamic_cast<TKnockOffMotion*>(s->GetForces().empty() ? nullptr : s->GetForces().back());
    ASSERT_NE(motion, nullptr);
    // Toward the side bar (on the right of this layout), held at its foot.
    EXPECT_FLOAT_EQ(motion->mTarget.x, foot);
    EXPECT_FLOAT_EQ(motion->mTarget.y, 580.0f);
    EXPECT_TRUE(motion->mStopMovingRight);
    EXPECT_FALSE(motion->mStopMovingLeft);
    EXPECT_FLOAT_EQ(s->mPosition.z, 1.2f);
  }
  Step(700);
  for (size_t i = 0; i < sprites.size(); ++i) {
    if (!InLayer(sprites[i])) continue;  // the turn is over: it has gone
    EXPECT_GT(sprites[i]->mPosition.x, startX[i] + 40) << "checker " << i << " does not fly toward the side bar";
    EXPECT_LE(sprites[i]->mPosition.x, foot);
  }
  // However long the turn takes, none stops over the board: they end under
  // the side bar's panel or leave with the turn.
  for (int t = 0; t < 6000; t += 100) {
    Step(100);
    for (size_t i = 0; i < sprites.size(); ++i) {
      if (InLayer(sprites[i]) && sprites[i]->mVelocity.x == 0.0f) {
        EXPECT_GE(sprites[i]->mPosition.x, float(barRect.mX1 - boardRect.mX1)) << "checker " << i << " stopped at x "
                                                                               << sprites[i]->mPosition.x;
      }
    }
  }
}

}  // namespace
