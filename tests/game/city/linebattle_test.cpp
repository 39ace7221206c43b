// The line battle: which runs score or are recorded, the bands and their
// delays, the step-by-step lighting of a line, the hand-over to the
// removal, and the full-board test on every board size.
#include <memory>

#include "cityboard_fixture.h"
#include "game/city/linebattle.h"
#include "engine/window/window.h"

using namespace checkertest;
using namespace cityboardtest;

namespace {

// A test game with scoring tables and, when asked, a game window.
class TBattleGame : public TTestGame {
 public:
  // The Lua line runs first because GetCheckerTable looks up the Scoring table it creates. That
  // table pays 20 for a run of two and 30 for a run of three. Without the window flag the game
  // gets no window here, which the quiet game further down uses to let a run score without showing
  // anything.
  TBattleGame(int width, int height, bool window) : TTestGame(true, width, height) {
    mCheckerScript->DoLuaString("Scoring = { [2] = 20, [3] = 30 }  VNScoring = { 100, 200, 300, 400, 500 }");
    mScoring = GetCheckerTable("Scoring");
    if (window) mGameWindow = &mWindow;
    mBoardLayout.mBoardSize = TPoint(width, height);
  }
  // mWindow is a member of this class and is destroyed before the base destructor runs, so the
  // base's pointer to it is cleared first. The scoring table fetched in the constructor is deleted
  // here, and nulling its pointer leaves no dangling one for the base part.
  ~TBattleGame() override {
    mGameWindow = nullptr;
    delete mScoring;
    mScoring = nullptr;
  }
  // A checker placed this turn (or an old one) at a cell.
  TCheckerPtr Put(int x, int y, int color, bool justPlaced = true, const char* def = "NormalChecker") {
    TCheckerPtr c = Make(color, def);
    mBoard.PlaceChecker(x, y, c, false, justPlaced ? TBoard::kPlacePlayed : TBoard::kPlaceOld);
    return c;
  }
  TWindow mWindow;
};

// Records what the battle asks of the match.
class THost : public TLineBattleHost {
 public:
  void AddScore(int color, int amount) override { scores.push_back({color, amount}); }
  // Amounts add up per key. Reading an absent key with operator[] inserts a zero, so a test that
  // expects the map to be empty must not index it first.
  void GrowScoreAdder(const str& key, int amount) override { adders[key.c_str()] += amount; }
  // The first step of a line is worth 100 and the fifth 500; an index outside 1 to 5 gives 0.
  int GetStepScore(int index) override { return index >= 1 && index <= 5 ? index * 100 : 0; }
  bool IsGameOver() override { return over; }
  int GetWinner() override { return winner; }
  void DropPlacedBonusLook() override { ++bonusLooks; }
  void ActivateChecker(int x, int y) override { lit.push_back({x, y}); }
  void PlayCheckerAnims(const TCheckerPtr&, const str& anims) override { anim.push_back(anims.c_str()); }
  bool PlaySound(const str& path) override {
    sounds.push_back(path.c_str());
    return true;
  }
  void ShowFloatingAmount(const TFloatingAmount& a) override { amounts.push_back(a); }

  std::vector<std::pair<int, int>> scores;
  std::map<std::string, int> adders;
  std::vector<std::pair<int, int>> lit;
  std::vector<std::string> sounds, anim;
  std::vector<TFloatingAmount> amounts;
  // The defaults describe a running match without a winner. A test sets both fields before
  // CheckBoard to get the rules that hold after the end.
  bool over = false;
  int winner = -1;
  int bonusLooks = 0;
};

class LineBattleTest : public CityBoardTest {};

// Takes one line through the whole sequence, in the order the battle needs: CheckBoard records it,
// BattleAnimation lights one checker per call, VictoryCheckers sounds the fall, and
// RemoveVictoryCheckers takes the sprites off the board. The battle object keeps the line between
// these calls.
TEST_F(LineBattleTest, LineOfFiveLightsStepByStepThenLeavesTheBoard) {
  TBattleGame game(7, 6, true);
  game.SetSides(0, 0);
  std::vector<TCheckerPtr> line;
  for (int x = 1; x <= 5; ++x) line.push_back(game.Put(x, 5, eBlack));
  TLineBattle battle;
  THost host;
  battle.CheckBoard(game, host);
  EXPECT_EQ(host.bonusLooks, 1);
  ASSERT_EQ(battle.mLineRecords.size(), 1u);
  EXPECT_TRUE(battle.mLinesFound);
  EXPECT_EQ(battle.mScoredCheckers.size(), 5u);
  // Finding a line pays nothing yet; its score comes checker by checker from BattleAnimation.
  EXPECT_TRUE(host.scores.empty());
  for (const TCheckerPtr& c : line) EXPECT_EQ(c->GetSprite()->GetLayer(), 190);

  std::vector<int> delays;
  // Starting in the battle state lets the loop make its first call. It ends with the first call
  // that answers another state, and that call's delay is still recorded.
  TBattleStep step{eStateBattleAnimation, 0};
  while (step.state == eStateBattleAnimation) {
    step = battle.BattleAnimation(game, host);
    delays.push_back(step.delayMs);
  }
  // Five checkers take seven calls: five of 250 ms that light them, one of 500 ms after the last,
  // and one of 0 that passes on to the next state.
  EXPECT_EQ(delays, (std::vector<int>{250, 250, 250, 250, 250, 500, 0}));
  EXPECT_EQ(step.state, eStateVictoryCheckers);
  EXPECT_EQ(host.scores, (std::vector<std::pair<int, int>>{{0, 100}, {0, 200}, {0, 300}, {0, 400}, {0, 500}}));
  // 100 + 200 + 300 + 400 + 500 = 1500. The line holds no bonus checker, so the bonus adder reads
  // 0.
  EXPECT_EQ(host.adders["vornetscore"], 1500);
  EXPECT_EQ(host.adders["bonuscheckerscore"], 0);
  // The cheer sounds once, ahead of the sounds that count the checkers from 1 to 5.
  std::vector<std::string> expected = {"audio/metro/sfx_win_cheer.ogg?group=1000"};
  for (int n = 1; n <= 5; ++n) expected.push_back("audio/metro/sfx_" + std::to_string(n) + "_in_a_row.ogg?group=1000");
  EXPECT_EQ(host.sounds, expected);
  ASSERT_EQ(host.amounts.size(), 5u);
  EXPECT_EQ(host.amounts[4].text, str("$500"));
  EXPECT_TRUE(host.amounts[4].big);
  EXPECT_EQ(host.lit.front(), (std::pair<int, int>{1, 5}));

  step = battle.VictoryCheckers(game, host);
  EXPECT_EQ(step.state, eStateRemoveVictoryCheckers);
  EXPECT_EQ(step.delayMs, 400);
  EXPECT_EQ(host.sounds.back(), "audio/metro/sfx_4_checkers_fall.ogg?group=1000");
  std::list<TSpriteRef> flying;
  // The point is the target of the flight, and a last argument of false goes with mStopMovingLeft
  // being set. The sprites are handed to the list because the board's cells are emptied.
  step = battle.RemoveVictoryCheckers(game, flying, TVec2(100, 580), false);
  EXPECT_EQ(step.state, eStateVictorySprites);
  EXPECT_EQ(step.delayMs, 800);
  EXPECT_EQ(flying.size(), 5u);
  EXPECT_TRUE(battle.mVictoryCheckers.empty());
  for (int x = 1; x <= 5; ++x) EXPECT_FALSE(game.GetBoard().GetChecker(x, 5));
  EXPECT_FLOAT_EQ(line[0]->GetSprite()->mPosition.z, 1.2f);
  // The motion is the last force on the sprite. The cast gives null for another kind of force, so
  // the assertion has to come before its fields are read. Index 3 is the fourth checker of the
  // line, with a delay of 300.
  auto* motion = dynamic_cast<TKnockOffMotion*>(line[3]->GetSprite()->GetForces().back());
  ASSERT_TRUE(motion);
  EXPECT_EQ(motion->mDelay, 300);
  EXPECT_FLOAT_EQ(motion->mTarget.x, 100);
  EXPECT_TRUE(motion->mStopMovingLeft);

  // The same test again finds nothing new: state 33 hands nothing on.
  battle.CheckBoard(game, host);
  EXPECT_EQ(battle.VictoryCheckers(game, host).state, eStateBattleSettle);
}

// SetSides(0, 1) makes side 0 the local one and side 1 the mover, so the red line belongs to the
// opponent. Its eight checkers go past the five step scores of the host and past the highest
// numbered sound.
TEST_F(LineBattleTest, LongLinesOpponentSoundsAndBonusCheckers) {
  TBattleGame game(9, 6, true);
  game.SetSides(0, 1);
  game.GetCheckerScript()->DoLuaString("BonusChecker.bonussound = 'ding' BonusChecker.bonusanim = { 'fx/sparkle.lua' }");
  for (int x = 0; x < 8; ++x) game.Put(x, 5, eRed, true, x == 2 ? "BonusChecker" : "NormalChecker");
  TLineBattle battle;
  THost host;
  battle.CheckBoard(game, host);
  ASSERT_EQ(battle.mLineRecords.size(), 1u);
  std::vector<int> delays;
  // One call per checker, stopping before the closing calls, so the last sound recorded belongs to
  // the eighth checker.
  for (int i = 0; i < 8; ++i) delays.push_back(battle.BattleAnimation(game, host).delayMs);
  // The bonus checker at x 2 is the third to light, and its step lasts 1000 ms instead of 250.
  EXPECT_EQ(delays, (std::vector<int>{250, 250, 1000, 250, 250, 250, 250, 250}));
  EXPECT_EQ(host.sounds[0], "audio/metro/sfx_Other_ScoresFour.ogg?group=1000");
  EXPECT_EQ(host.sounds[3], "audio/metro/ding.ogg?group=1000");
  // The seventh and the eighth checker share a sound, because the number in its name stops at 7.
  EXPECT_EQ(host.sounds[host.sounds.size() - 2], "audio/metro/sfx_opponent_connect_7.ogg?group=1000");
  EXPECT_EQ(host.sounds.back(), "audio/metro/sfx_opponent_connect_7.ogg?group=1000");
  // The bonus checker's effect list is played by its name.
  EXPECT_EQ(host.anim, (std::vector<std::string>{"bonusanim"}));
  EXPECT_EQ(host.amounts[2].text, str("$300+$250"));
  // The step's 300 and the bonus of 250 arrive as one score of 550, although the label shows them
  // as two amounts.
  EXPECT_EQ(host.scores[2], (std::pair<int, int>{1, 550}));
  // The other side's line feeds no local adder.
  EXPECT_TRUE(host.adders.empty());
}

// Both lines consist of old checkers, so the side to move decides which one is recorded: red, side
// 1. The empty cell at x 4 keeps the black pair at x 5 and 6 from joining the black four.
TEST_F(LineBattleTest, OnlyTheMoversLineWhenBothSidesHaveOne) {
  TBattleGame game(7, 6, true);
  game.SetSides(0, 1);
  for (int x = 0; x < 4; ++x) game.Put(x, 5, eBlack, false);
  for (int x = 0; x < 4; ++x) game.Put(x, 4, eRed, false);
  // A black short run placed this turn still scores.
  game.Put(5, 5, eBlack), game.Put(6, 5, eBlack);
  TLineBattle battle;
  THost host;
  battle.CheckBoard(game, host);
  ASSERT_EQ(battle.mLineRecords.size(), 1u);
  EXPECT_EQ(battle.mLineRecords[0][0]->GetColor(), eRed);
  // The 20 is Scoring[2] for the black pair. The red line has paid nothing because BattleAnimation
  // was not called.
  EXPECT_EQ(host.scores, (std::vector<std::pair<int, int>>{{0, 20}}));
  EXPECT_EQ(host.adders["2inarowbonus"], 20);
}

TEST_F(LineBattleTest, AfterTheTargetOnlyTheWinnerScoresAndNoLineIsRecorded) {
  TBattleGame game(7, 6, true);
  game.SetSides(0, 0);
  for (int x = 0; x < 4; ++x) game.Put(x, 5, eBlack);
  game.Put(5, 5, eRed), game.Put(6, 5, eRed);
  game.Put(0, 4, eBlack), game.Put(1, 4, eBlack);
  TLineBattle battle;
  THost host;
  host.over = true, host.winner = 0;
  battle.CheckBoard(game, host);
  EXPECT_TRUE(battle.mLineRecords.empty());
  EXPECT_FALSE(battle.mLinesFound);
  for (const auto& s : host.scores) EXPECT_EQ(s.first, 0);
  // The loop above would also pass on an empty list, so this makes sure that the winner did score.
  EXPECT_FALSE(host.scores.empty());
}

TEST_F(LineBattleTest, ShortRunsGetBandsSoundsAndGrowingDelays) {
  TBattleGame game(7, 6, true);
  game.SetSides(0, 0);
  // A vertical black pair, then a red pair rising to the right.
  game.Put(0, 5, eBlack), game.Put(0, 4, eBlack);
  game.Put(3, 5, eRed), game.Put(4, 4, eRed);
  TLineBattle battle;
  THost host;
  battle.CheckBoard(game, host);
  ASSERT_EQ(host.amounts.size(), 2u);
  EXPECT_EQ(host.amounts[0].delayMs, 0);
  // The second run of the turn is held back by 500 ms, so the two amounts do not start together.
  EXPECT_EQ(host.amounts[1].delayMs, 500);
  // The number in the sound's name is one less than the length here: a run of two gets 1.
  EXPECT_EQ(host.amounts[0].sound, str("audio/metro/sfx_1_in_a_row.ogg?group=1000"));
  EXPECT_EQ(host.amounts[0].text, str("$20"));
  EXPECT_EQ(battle.mRunsThisTurn, 2);
  for (const TFloatingAmount& a : host.amounts) {
    ASSERT_TRUE(a.band);
    EXPECT_EQ(a.band->GetLayer(), 201);
    // The band is already among the game's sprites but starts fully transparent.
    EXPECT_FLOAT_EQ(a.band->mAlpha, 0);
    EXPECT_TRUE(InLayer(game, a.band));
  }
  EXPECT_TRUE(Logged("Scoring: 0,5 - 0,4") || Logged("Scoring: 0,4 - 0,5"));

  // Each row gives the two ends of a run in pixels, its length and its side, then the picture and
  // flags expected. The 7 passed below ends the names of level and diagonal bands, not of vertical
  // ones. A diagonal rising to the right gives flags 2 from whichever end it is described; one
  // falling to the right gives 0.
  struct Case {
    TVec2 p1, p2;
    int length;
    bool local;
    const char* name;
    int flags;
  } cases[] = {
      {{100, 300}, {100, 230}, 2, true, "metro/bands/v_2", 0},
      {{100, 300}, {240, 300}, 3, false, "metro/bands/other/h_3_7", 0},
      {{100, 300}, {170, 230}, 2, true, "metro/bands/d_2_7", 2},
      {{170, 230}, {100, 300}, 2, true, "metro/bands/d_2_7", 2},
      {{100, 230}, {170, 300}, 2, true, "metro/bands/d_2_7", 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 proves that BandPicture writes the flags even where 0 is expected.
    int flags = -1;
    EXPECT_EQ(TLineBattle::BandPicture(c.p1, c.p2, c.length, c.local, 7, &flags), str(c.name)) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
  }
  // Without a game window the runs score but show nothing.
  TBattleGame quiet(7, 6, false);
  quiet.Put(0, 5, eBlack), quiet.Put(1, 5, eBlack);
  THost host2;
  TLineBattle battle2;
  battle2.CheckBoard(quiet, host2);
  EXPECT_EQ(host2.scores.size(), 1u);
  EXPECT_TRUE(host2.amounts.empty());
}

TEST_F(LineBattleTest, BoardFullCountsTheCellsOfTheBoardInPlay) {
  struct Case {
    int width, height;
    int filledRows;  // rows filled from the bottom
    bool full;
  } cases[] = {{5, 5, 5, true}, {5, 5, 4, false}, {9, 6, 6, true}, {9, 6, 5, false}, {7, 6, 6, true}, {7, 6, 0, false}};
  // Rows fill from the bottom: 9x6 with 5 rows fills y 1 to 5 and leaves y 0 open, so that board
  // is not full. The sizes differ so that a fixed cell count would fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.filledRows));
    TBattleGame game(c.width, c.height, false);
    // Block checkers, which form no runs.
    for (int y = c.height - c.filledRows; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) game.Put(x, y, eBlockColor, false);
    TLineBattle battle;
    THost host;
    battle.CheckBoard(game, host);
    EXPECT_EQ(battle.mBoardFull, c.full);
  }
  // A top row of holes and full cells is full too.
  TBattleGame game(7, 6, false);
  for (int x = 0; x < 7; ++x) {
    TCheckerPtr hole(new TChecker(eNoColor));
    game.GetBoard().PlaceChecker(x, 0, hole, false, TBoard::kPlaceKeep);
  }
  // The five rows below hold nothing, yet the board counts as full: a filled top row is enough.
  EXPECT_TRUE(TLineBattle::IsBoardFull(game.GetBoard(), 7));
}

}  // namespace
