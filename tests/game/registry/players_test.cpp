// The computer players: when their move arrives on the game clock, what
// stops a poll, the strengths and the idle timer.
#include <regex>

#include "game/city/cityplayer.h"
#include "game/classic/aiplayer.h"
#include "support/rules_fixture.h"

namespace rulestest {
namespace {

class PlayersTest : public RulesFixture {
 protected:
  // Clicks column 3 for black; the computer player (red) is then to move.
  // Returns the first-look delay the poll was given.
  int32_t HandTurnToComputer(TTestGame* g) {
    // Seeding twice with the same number lets the test learn the delay before the game draws it.
    // This works only while the game takes nothing else from the generator between the second seed
    // and its own draw.
    host::crt_srand(1234);
    int32_t delay = FirstPollDelay();
    host::crt_srand(1234);
    g->ColumnClicked(3);
    wm->ProcessMessages();
    EXPECT_EQ(g->GetCurrentSide(), 1);
    return delay;
  }
  // Needs a TAIPlayer in seat 1; with another kind of player the cast gives null and the
  // dereference fails.
  TVNai& Searcher(TTestGame* g) { return *dynamic_cast<TAIPlayer*>(g->GetPlayer(1))->GetAI(); }
};

TEST_F(PlayersTest, FirstLookComesAfterTheDrawnDelayOnTheGameClock) {
  TTestGame* g = StartGame();
  int32_t delay = HandTurnToComputer(g);
  EXPECT_GE(delay, 500);
  EXPECT_LE(delay, 2499);
  // The search runs in real time while the delay runs on the faked game clock, so the answer is
  // awaited first. Otherwise a missing move could simply mean a slow search.
  ASSERT_TRUE(WaitForAnswer(Searcher(g)));
  // The searcher has answered, but the poll looks only after the delay.
  Advance(delay - 10);
  EXPECT_EQ(Count(g, eRed), 0);
  // The two steps straddle the deadline: with a delay of 500, the board is examined at 490 and
  // again at 510.
  Advance(20);
  EXPECT_EQ(Count(g, eRed), 1);
  EXPECT_EQ(g->GetCurrentSide(), 0);
  EXPECT_TRUE(Logged("DoMsg: @MOVE "));
}

TEST_F(PlayersTest, NoPollRunsWhileTheGameClockIsPaused) {
  TTestGame* g = StartGame();
  int32_t delay = HandTurnToComputer(g);
  ASSERT_TRUE(WaitForAnswer(Searcher(g)));
  info->Pause(true);
  // Longer than the whole delay, so a poll that ignored the pause would have placed the red
  // checker by now.
  Advance(delay + 1000, 50);
  EXPECT_EQ(Count(g, eRed), 0);
  info->Pause(false);
  Advance(delay + 20);
  EXPECT_EQ(Count(g, eRed), 1);
}

TEST_F(PlayersTest, AClosedGameGetsNoMove) {
  TTestGame* g = StartGame();
  int32_t delay = HandTurnToComputer(g);
  ASSERT_TRUE(WaitForAnswer(Searcher(g)));
  // The flag is shared and copied before the close, so it can be read afterwards without touching
  // the game.
  boost::shared_ptr<int> alive = g->GetAliveFlag();
  g->CloseGame();
  Advance(delay + 500, 50);
  EXPECT_EQ(*alive, 0);
  // Only the human's move reached DoMsg.
  EXPECT_EQ(Occurrences("DoMsg: @MOVE"), 1u);
}

TEST_F(PlayersTest, AnAnswerOfAnEndedRoundIsNotPlayedForTheNextSide) {
  TTestGame* g = StartGame();
  int32_t delay = HandTurnToComputer(g);
  ASSERT_TRUE(WaitForAnswer(Searcher(g)));
  g->DoMsg("@RESTART", -1);  // black is to move in the new round
  Advance(delay + 20);
  EXPECT_TRUE(Logged("TAIMoveTask: move dropped: its round has ended"));
  // The restart also cleared black's opening checker, so both counts are zero, not only red's.
  EXPECT_EQ(Count(g, eRed) + Count(g, eBlack), 0);
  EXPECT_EQ(g->GetCurrentSide(), 0);
}

TEST_F(PlayersTest, AnAnswerForASideNoLongerToMoveIsRefused) {
  TTestGame* g = StartGame();
  int32_t delay = HandTurnToComputer(g);
  ASSERT_TRUE(WaitForAnswer(Searcher(g)));
  // Changes the side without starting a new round, so the answer passes the round check and is
  // stopped by the side check instead.
  g->SetCurrentSide(0);
  Advance(delay + 20);
  EXPECT_TRUE(Logged("TAIMoveTask: move refused: side 1 is not to move (side 0 is)"));
  EXPECT_EQ(Count(g, eRed), 0);
}

TEST_F(PlayersTest, StrengthsBelowFourSeeHalfTheDiagonals) {
  struct Case {
    int skill;
    float chance;
  } cases[] = {{2, 0.5f}, {3, 0.5f}, {4, 1.0f}, {10, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skill);
    TTestGame* g = new TTestGame();
    g->Init("single");
    TAIPlayer* ai = new TAIPlayer();
    g->SetPlayer(1, ai);
    ai->SetGame(g);
    float before = ai->GetAI()->GetDiagonalChance();
    ai->SetSkill(c.skill, 0);
    EXPECT_EQ(ai->GetSkill(), c.skill);
    // An expected 1.0 stands for "left as it was": from skill 4 up the chance must equal the value
    // read before SetSkill. Skills 3 and 4 pin the boundary.
    EXPECT_FLOAT_EQ(ai->GetAI()->GetDiagonalChance(), c.chance == 1.0f ? before : c.chance);
    delete g;
  }
}

TEST_F(PlayersTest, IdleComesSixToTwelveSecondsAfterTheTurnThenEveryTwoToSix) {
  struct TIdleGame : TTestGame {
    int idles = 0;
    void OnIdle() override { ++idles; }
  };
  TIdleGame* g = new TIdleGame();
  info->AdoptGame(g, "single");
  g->DoMsg("@START", -1);
  g->SetCurrentSide(1);
  auto* ai = dynamic_cast<TAIPlayer*>(g->GetPlayer(1));
  ASSERT_TRUE(ai);
  ai->MyTurn();
  int32_t start = info->GetGameClock().GetTime();
  int32_t first = ai->GetNextIdleTime() - start;
  EXPECT_GE(first, 6000);
  EXPECT_LE(first, 12000);
  // Moves exactly onto the deadline, where nothing happens yet. One millisecond more triggers the
  // idle, so the comparison is strict.
  wintest::FakeTime() += first;
  ai->OnIdle();
  EXPECT_EQ(g->idles, 0);
  wintest::FakeTime() += 1;
  ai->OnIdle();
  EXPECT_EQ(g->idles, 1);
  // The next deadline is measured from the moment of the idle, not from the old deadline.
  int32_t next = ai->GetNextIdleTime() - info->GetGameClock().GetTime();
  EXPECT_GE(next, 2000);
  EXPECT_LE(next, 6000);
}

TEST_F(PlayersTest, NetworkPlayersTakeTheLocalSide) {
  TTestGame* g = StartGame();
  g->SetPlayerId(1);
  g->CreateNetworkPlayers();
  ASSERT_TRUE(dynamic_cast<TLocalPlayer*>(g->GetPlayer(1)));
  ASSERT_TRUE(dynamic_cast<TRemotePlayer*>(g->GetPlayer(0)));
  EXPECT_EQ(g->GetPlayer(0)->GetGame(), g);
  // Neither does anything on its turn: the game waits.
  g->NextTurn();
  // An empty queue shows that neither player posted a poll or a move.
  EXPECT_EQ(wm->GetQueueLength(), 0u);
}

}  // namespace
}  // namespace rulestest

namespace rulestest {
namespace {

// An enhanced game that answers the city player's questions.
struct TCityTestGame : TTestGame, TCityRules {
  TCityTestGame() : TTestGame(7, 6) { mIsEnhanced = true; }
  void GetHandKinds(int side, int kinds[4]) override {
    asked = side;
    // Fills the hand with four entries of the same kind, so any index from 0 to 3 is a playable
    // answer.
    for (int i = 0; i < 4; ++i) kinds[i] = Normal;
  }
  int GetPlayedKind() override { return Normal; }
  void GetCityScores(TCityScores& scores) override { scores.mTargetScore = 50000; }
  // Stays -1 until the player asks for a hand, which lets the test tell "not asked" from side 0.
  int asked = -1;
};

class CityPlayerTest : public RulesFixture {};

TEST_F(CityPlayerTest, MoveArrivesWithItsHandEntryAndStrengthsMap) {
  TCityTestGame* g = new TCityTestGame();
  info->AdoptGame(g, "single");
  g->DoMsg("@START", -1);
  // An enhanced game makes no default players.
  EXPECT_EQ(g->GetPlayer(0), nullptr);
  EXPECT_EQ(g->GetPlayer(1), nullptr);
  g->SetPlayer(0, new TLocalPlayer());
  g->GetPlayer(0)->SetGame(g);
  TCityPlayer* city = new TCityPlayer(3, 0.5f);
  g->SetPlayer(1, city);
  city->SetGame(g);
  // The first number becomes the search depth and the second a weight in thousandths: 250 gives
  // 0.25.
  city->SetSkill(2, 250);
  EXPECT_EQ(city->GetAI()->GetSearchDepth(), 2);
  EXPECT_FLOAT_EQ(city->GetAI()->GetWeight(), 0.25f);
  g->SetCurrentSide(1);
  host::crt_srand(99);
  int32_t delay = FirstPollDelay();
  host::crt_srand(99);
  city->MyTurn();
  EXPECT_EQ(g->asked, 1);
  // Waits at most 500 times 10 ms, about five seconds of real time. The game clock stands still
  // meanwhile, so the drawn delay is still whole afterwards.
  for (int i = 0; i < 500 && !city->GetAI()->IsMoveReady(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(city->GetAI()->IsMoveReady());
  Advance(delay - 10);
  EXPECT_EQ(Count(g, eRed), 0);
  Advance(20);
  EXPECT_EQ(Count(g, eRed), 1);
  EXPECT_TRUE(Logged("TCityPlayer::MyTurn"));
  // The move carries a column from 0 to 6 for the board's seven columns, then a hand entry from 0
  // to 3.
  EXPECT_TRUE(std::regex_search(LogText(), std::regex("DoMsg: @MOVE [0-6],[0-3] \\(-1\\)")));
  EXPECT_EQ(Occurrences("DoMsg: @MOVE "), 1u);
}

TEST_F(CityPlayerTest, ADeletedPlayerSendsNoMove) {
  TCityTestGame* g = new TCityTestGame();
  info->AdoptGame(g, "single");
  TCityPlayer* city = new TCityPlayer(3, 0.5f);
  g->SetPlayer(1, city);
  city->SetGame(g);
  g->SetCurrentSide(1);
  city->MyTurn();
  // Copied before the seat is emptied, because the player itself may not be used after that.
  boost::shared_ptr<int> alive = city->GetAliveFlag();
  g->SetPlayer(1, nullptr);
  EXPECT_EQ(*alive, 0);
  // Runs past the longest first delay of 2499 ms, so a poll that outlived its player would have
  // fired.
  Advance(3000, 50);
  EXPECT_EQ(Occurrences("DoMsg: @MOVE"), 0u);
}

}  // namespace
}  // namespace rulestest
