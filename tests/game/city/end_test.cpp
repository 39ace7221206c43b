// The end of a match: the player's progress keys after a win and a loss, the
// campaign's advance, the game-over script chosen, the key after the end.
#include "support/city_fixture.h"

using namespace citytest;

namespace {

class CityEnd : public CityFixture {
 protected:
  // Lot of city 0 played to its end with the given winner and local score.
  void Finish(int city, int lot, int winner, int score) {
    NewMatch(city, lot);
    Advance(60);
    DealPlain();
    ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
    match->SetCheckerInPlayForTest(match->GetHandSlot(0, 0));
    match->SetSideScoreForTest(0, score);
    match->SetWinnerForTest(winner);
    match->SetDestroyedForTest(3);
    match->SetState(TMetroGame::eStateTurnOver);
    ASSERT_TRUE(RunTo(TMetroGame::eStateGameOver, 5000));
  }
  void Close() {
    delete match;
    match = nullptr;
  }
  std::string Lot(int city, int lot, const char* suffix) {
    return "City_0" + std::to_string(city) + "_Lot_0" + std::to_string(lot) + "_Single" + suffix;
  }
};

TEST_F(CityEnd, AFirstWinRecordsTheLotAndMovesTheCampaignOn) {
  Finish(0, 0, 0, 41000);
  EXPECT_EQ(Key(Lot(0, 0, "_Level")), 1);
  EXPECT_EQ(Key(Lot(0, 0, "_Score")), 81000);  // with the skill bonus: the target 40000 less the loser's 0
  EXPECT_EQ(Key(Lot(0, 0, "_Destroyed")), 3);
  EXPECT_EQ(Key("nextcity"), 0);
  EXPECT_EQ(Key("nexthouse"), 1);
  EXPECT_EQ(Global("kGameOver"), "metro/gameover.lua");
  EXPECT_EQ(Global("kAcquired"), "#");
  EXPECT_TRUE(match->GetBoard().GetWidth() > 0);
  // The totals went to the city's table and then the whole game's.
  EXPECT_EQ(match->GetLastCityTotal(), 81000);
  EXPECT_EQ(match->GetLastGameTotal(), 81000);
}

TEST_F(CityEnd, ASecondWinAcquiresTheBuildingAndStillShowsTheWinScreen) {
  Finish(0, 0, 0, 41000);
  Close();
  Finish(0, 0, 0, 39000);
  EXPECT_EQ(Key(Lot(0, 0, "_Level")), 2);
  // The better score stays.
  EXPECT_EQ(Key(Lot(0, 0, "_Score")), 81000);
  EXPECT_EQ(Global("kGameOver"), "metro/gameover.lua");
  EXPECT_EQ(Global("kAcquired"), "acquired");
  EXPECT_TRUE(script->DoLuaString(str("assert(kAcquiredKey[1] == 0 and kAcquiredKey[2] == 0)")));
  // Replaying an earlier lot leaves the campaign where it was.
  EXPECT_EQ(Key("nextcity"), 0);
  EXPECT_EQ(Key("nexthouse"), 1);
}

TEST_F(CityEnd, WinningTheLastLotOfACityOpensTheNextAndTheLastCityEndsTheCampaign) {
  Prefs()->SetInt(str("nexthouse"), 2, pm->GetCurrentUser(), false);
  Finish(0, 2, 0, 41000);
  EXPECT_EQ(Key("nextcity"), 1);
  EXPECT_EQ(Key("nexthouse"), 0);
  EXPECT_EQ(Key("City_01_Single_Enabled"), 1);
  Close();
  Finish(1, 0, 0, 41000);
  EXPECT_EQ(Key("nextcity"), -1);
  EXPECT_EQ(Key("nexthouse"), 0);
}

TEST_F(CityEnd, ALossCountsAtOnceAndShowsTheLossScreen) {
  Finish(0, 1, 1, 12000);
  EXPECT_EQ(Key(Lot(0, 1, "_Losses")), 1);
  EXPECT_EQ(Key(Lot(0, 1, "_Level")), 0);
  EXPECT_EQ(Key(Lot(0, 1, "_Destroyed")), 3);
  EXPECT_EQ(Global("kGameOver"), "metro/gameoverloss.lua");
  EXPECT_EQ(Key("nexthouse"), 0);
  Close();
  // "_Destroyed" never goes down.
  NewMatch(0, 1);
  Advance(60);
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
  match->SetCheckerInPlayForTest(match->GetHandSlot(0, 0));
  match->SetWinnerForTest(1);
  match->SetDestroyedForTest(1);
  match->SetState(TMetroGame::eStateTurnOver);
  ASSERT_TRUE(RunTo(TMetroGame::eStateGameOver, 5000));
  EXPECT_EQ(Key(Lot(0, 1, "_Destroyed")), 3);
  EXPECT_EQ(Key(Lot(0, 1, "_Losses")), 2);
}

TEST_F(CityEnd, AKeyAfterTheEndDropsTheCheckersOnlyInSinglePlayer) {
  Finish(0, 0, 0, 41000);
  EXPECT_TRUE(match->OnKeyDown(32, 0));
  delete match;
  match = nullptr;
  NewMatch(0, 0);
  Advance(60);
  EXPECT_FALSE(match->OnKeyDown(32, 0));  // not over
}

TEST_F(CityEnd, NoWinnerMeansTheNextTurn) {
  NewMatch(0, 0);
  Advance(60);
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
  match->SetCheckerInPlayForTest(match->GetHandSlot(0, 0));
  match->SetState(TMetroGame::eStateTurnOver);
  Advance(60);
  EXPECT_EQ(match->GetCurrentSide(), 1);
  EXPECT_NE(match->GetMatchState(), TMetroGame::eStateGameOver);
  EXPECT_EQ(Key(Lot(0, 0, "_Level")), 0);
}

}  // namespace
