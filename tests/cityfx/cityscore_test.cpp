// Score rules, the money text, the skill bonus and the shown-score task.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cityscore.h"
#include "script.h"
#include "stringtable.h"

namespace {

// Writes each event as a short text with its arguments, such as "shown1:500@260,200", so one
// comparison of the log checks which events came, in what order and with what values.
struct Recorder : TCityScoreEvents {
  void OnFirstScore() override { log.push_back("first"); }
  void OnWinner(int side) override { log.push_back("winner" + std::to_string(side)); }
  void OnSkillBonusStart(int loser) override { log.push_back("skill" + std::to_string(loser)); }
  void OnSkillBonusDone() override { log.push_back("done"); }
  void OnBonusShown(int side, int amount, float x, float y) override {
    log.push_back("shown" + std::to_string(side) + ":" + std::to_string(amount) + "@" + std::to_string(int(x)) + "," +
                  std::to_string(int(y)));
  }
  std::vector<std::string> log;
};

class ScoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The odd entries are deliberate: 300.9 shows the cut to a whole number, 'x' a value that is
    // no number, and Gappy a zero inside the long-run table.
    script.DoLuaString(
        "Scoring = { [2] = 100, [3] = 300.9, fire = 500, helium = 250, chacha = 0, water = 'x' }\n"
        "VNScoring = { 1000, 2000, 3000 }\n"
        "Gappy = { 1000, 0, 2000 }\n");
    scoring = script.GetGlobalTable("Scoring");
    longRun = script.GetGlobalTable("VNScoring");
    gappy = script.GetGlobalTable("Gappy");
    sheet.SetTables(scoring, longRun);
    sheet.SetEvents(&events);
    sheet.ResetRound();
  }
  void TearDown() override {
    // The test owns the tables it got from the script. TearDown runs before the fixture's members
    // are destroyed, so they are deleted while the script still exists.
    delete scoring;
    delete longRun;
    delete gappy;
  }
  TScript script;
  TLuaTable* scoring = nullptr;
  TLuaTable* longRun = nullptr;
  TLuaTable* gappy = nullptr;
  TCityScoreSheet sheet;
  Recorder events;
};

TEST_F(ScoreTest, RunScoresReadTheTables) {
  EXPECT_EQ(0, RunScore(scoring, longRun, 0));
  EXPECT_EQ(0, RunScore(scoring, longRun, 1));
  EXPECT_EQ(100, RunScore(scoring, longRun, 2));
  EXPECT_EQ(300, RunScore(scoring, longRun, 3));  // truncated
  // From four on, the long-run entries add up and the last one repeats: 1000 + 2000 + 3000 + 3000
  // is 9000, and a fifth adds another 3000.
  EXPECT_EQ(9000, RunScore(scoring, longRun, 4));
  EXPECT_EQ(12000, RunScore(scoring, longRun, 5));
  // A zero entry counts as the one before it: 1000 + 1000 + 2000 + 2000.
  EXPECT_EQ(6000, RunScore(scoring, gappy, 4));
  EXPECT_EQ(0, RunScore(scoring, nullptr, 4));
  EXPECT_EQ(0, RunScore(nullptr, longRun, 2));
  EXPECT_EQ(0, ScoreEntry(scoring, "water"));  // not a number
  EXPECT_EQ(0, ScoreEntry(scoring, "missing"));
}

TEST_F(ScoreTest, FirstCreditToTheTargetNamesTheWinner) {
  sheet.mVictory = 1000;
  sheet.mPlayerId = 0;
  sheet.AddScore(0, 0);
  EXPECT_TRUE(events.log.empty());  // a credit of 0 asks for no tip
  // Side 1 reaches 1000 first and stays the winner, though side 0 later scores more. The "first"
  // entry waits for a credit to the player's own side, here 0, and the second such credit doesn't
  // log it again.
  sheet.AddScore(1, 1200);
  sheet.AddScore(0, 1500);
  sheet.AddScore(0, 10);
  EXPECT_EQ(1, sheet.mWinner);
  EXPECT_EQ((std::vector<std::string>{"winner1", "first"}), events.log);
  EXPECT_EQ(1510, sheet.mScores[0]);
}

TEST_F(ScoreTest, SpecialBonusGoesToTheCreditedSide) {
  sheet.mPlayerId = 1;
  // The bonus is reported 40 to the left of the x passed in, so 300 becomes 260 and 10 becomes
  // -30, with no clamping at 0.
  EXPECT_EQ(500, sheet.AwardSpecialBonus("fire", 1, 300, 200));
  EXPECT_EQ(0, sheet.AwardSpecialBonus("chacha", 1, 300, 200));  // 0: nothing shown
  EXPECT_EQ(250, sheet.AwardSpecialBonus("helium", 0, 10, 20));
  EXPECT_EQ(500, sheet.Adder("specialcheckerbonus"));
  EXPECT_EQ(500, sheet.mScores[1]);
  EXPECT_EQ(250, sheet.mScores[0]);
  EXPECT_EQ((std::vector<std::string>{"first", "shown1:500@260,200", "shown0:250@-30,20"}), events.log);
  EXPECT_EQ(0, sheet.Adder("unknown"));
  EXPECT_EQ(1, sheet.Adder("totalscore"));
}

// The bonus is what the loser lacks to the target, 1000 - 400 = 600, and it is credited to the
// winner at once: 1100 + 600 = 1700. FinishSkillBonus then moves the shown amount on by one step a
// call and returns false on the call that ends it.
TEST_F(ScoreTest, SkillBonusClimbsToTheTarget) {
  sheet.mVictory = 1000;
  sheet.mPlayerId = 0;
  TClock clock;
  boost::shared_ptr<int> round(new int(1));
  TScoreAdder adder(&sheet, &clock, round);
  sheet.AddScore(1, 400);
  sheet.AddScore(0, 1100);
  sheet.AwardSkillBonus();
  EXPECT_EQ(600, sheet.mSkillBonusTotal);
  EXPECT_EQ(600, sheet.Adder("skillbonus"));
  EXPECT_EQ(1700, sheet.mScores[0]);
  int steps = 1;
  while (sheet.FinishSkillBonus()) ++steps;
  EXPECT_EQ(31, steps);  // 30 steps of 20, then the last one ends it
  EXPECT_EQ(1700, adder.mTarget);
  EXPECT_EQ("done", events.log.back());
}

TEST_F(ScoreTest, SmallTargetsAndZeroBonusesFinish) {
  struct Case { int victory, loser; int maxSteps; };
  // With a target of 49 the step is 1, so a bonus of 39 takes 39 steps and a closing call, 40 in
  // all. When the loser also stands at the target the bonus is 0 and the first call ends it. The
  // limit in the loop turns an endless climb into a failed check.
  for (Case c : {Case{49, 10, 40}, Case{1, 0, 2}, Case{1000, 1000, 1}}) {
    sheet.ResetRound();
    sheet.mVictory = c.victory;
    sheet.AddScore(1, c.loser);
    sheet.AddScore(0, c.victory);
    sheet.AwardSkillBonus();
    int steps = 1;
    while (sheet.FinishSkillBonus() && steps <= c.maxSteps) ++steps;
    EXPECT_LE(steps, c.maxSteps) << c.victory;
  }
  // A step is a fiftieth of the target but at least 1, since 49 / 50 is 0 in whole numbers and the
  // climb would stand still.
  EXPECT_EQ(1, SkillBonusStep(0));
  EXPECT_EQ(1, SkillBonusStep(49));
  EXPECT_EQ(800, SkillBonusStep(40000));
}

TEST(ScoreAdderTest, ShownScoreReachesItsTarget) {
  std::vector<int> shown;
  int v = 0;
  while (v != 100) shown.push_back(v = ScoreAdderStep(v, 100));
  // Each step covers an eighth of the gap, rounded down but at least 1: 100 / 8 gives 12, then 88
  // / 8 gives 23. After 17 steps the value is 86, and the last 14 go by ones.
  ASSERT_EQ(31u, shown.size());
  EXPECT_EQ((std::vector<int>{12, 23, 32, 40, 47, 53, 58, 63, 67, 71, 74, 77, 79, 81, 83, 85, 86}),
            std::vector<int>(shown.begin(), shown.begin() + 17));
  // From above (a negative skill bonus) it comes down instead of running off.
  v = 100;
  for (int i = 0; i < 40 && v != 50; ++i) v = ScoreAdderStep(v, 50);
  EXPECT_EQ(50, v);
}

TEST(ScoreAdderTest, EndsWithItsRound) {
  TCityScoreSheet sheet;
  TClock clock;
  boost::shared_ptr<int> round(new int(1));
  // The adder enters itself in the sheet when made and takes itself out when destroyed. It is on
  // the heap so the test can delete it while the sheet is still there to be asked.
  auto* adder = new TScoreAdder(&sheet, &clock, round);
  EXPECT_EQ(adder, sheet.GetScoreAdder());
  adder->mTarget = 20;
  EXPECT_TRUE(adder->Animate());
  EXPECT_EQ(2, sheet.mShownScore);  // an eighth of the gap
  *round = 0;
  EXPECT_FALSE(adder->Animate());
  delete adder;
  EXPECT_EQ(nullptr, sheet.GetScoreAdder());
}

TEST(MoneyTextTest, NumbersGoIntoTheTextNotThroughPrintf) {
  TStringTable table;
  const char* xml =
      "<Workbook><Worksheet><Table>"
      "<Row><Cell><Data>scoreformatM</Data></Cell><Cell><Data>$%%d,%%03d,%%03d</Data></Cell></Row>"
      "<Row><Cell><Data>scoreformatT</Data></Cell><Cell><Data>$%%d,%%03d %%s%%n</Data></Cell></Row>"
      "<Row><Cell><Data>scoreformatU</Data></Cell><Cell><Data>$%%d</Data></Cell></Row>"
      "</Table></Worksheet></Workbook>";
  table.LoadText(xml, strlen(xml));
  struct Case { int amount; const char* text; };
  // The size picks the label: U below 1000, T from 1000, M for millions. The stray %s%n in T must
  // come out as plain text. A negative amount is split with its sign on both parts, so -1234 gives
  // -1 and -234.
  for (Case c : {Case{999, "$999"}, Case{0, "$0"}, Case{1000, "$1,000 %s%n"}, Case{1234567, "$1,234,567"},
                 Case{-5, "$-5"}, Case{-1234, "$-1,-234 %s%n"}})
    EXPECT_STREQ(c.text, FormatScore(c.amount, &table).c_str()) << c.amount;
  int one = 7;
  // A doubled percent sign becomes a single one and takes no number, and a conversion other than
  // %d is copied as it stands.
  EXPECT_STREQ("%d 7 %x", FillScoreFormat("%%d %d %x", &one, 1).c_str());
  EXPECT_STREQ("7 %d", FillScoreFormat("%d %d", &one, 1).c_str());  // no number left
  EXPECT_STREQ("12", FormatScore(12, nullptr).c_str());
}

}  // namespace
