// Score rules, the money text, the skill bonus and the shown-score task.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/city/cityscore.h"
#include "engine/script/script.h"
#include "engine/base/stringtable.h"

namespace {

// Checks the scoring arithmetic apart from any match: points for runs read from Lua tables, the
// step of the skill bonus, the easing of the shown score towards its target, and the money text.
// The fixture fills a script with tables that include awkward entries, such as a fraction, a
// string and a zero, and hands them to the score functions. The other tests need no script and
// call their functions directly.
class ScoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script.DoLuaString(
        "Scoring = { [2] = 100, [3] = 300.9, fire = 500, helium = 250, chacha = 0, water = 'x' }\n"
        "VNScoring = { 1000, 2000, 3000 }\n"
        "Gappy = { 1000, 0, 2000 }\n");
    scoring = script.GetGlobalTable("Scoring");
    longRun = script.GetGlobalTable("VNScoring");
    gappy = script.GetGlobalTable("Gappy");
  }
  // The tables are deleted here, while the script they came from is still alive; the script member
  // goes only with the fixture itself.
  void TearDown() override {
    delete scoring;
    delete longRun;
    delete gappy;
  }
  TScript script;
  TLuaTable* scoring = nullptr;
  TLuaTable* longRun = nullptr;
  TLuaTable* gappy = nullptr;
};

TEST_F(ScoreTest, RunScoresReadTheTables) {
  EXPECT_EQ(0, RunScore(scoring, longRun, 0));
  EXPECT_EQ(0, RunScore(scoring, longRun, 1));
  EXPECT_EQ(100, RunScore(scoring, longRun, 2));
  EXPECT_EQ(300, RunScore(scoring, longRun, 3));  // truncated
  // Runs of four or more add one long-run entry per checker and repeat the last entry when the
  // table is too short: 1000 + 2000 + 3000 + 3000 = 9000.
  EXPECT_EQ(9000, RunScore(scoring, longRun, 4));
  EXPECT_EQ(12000, RunScore(scoring, longRun, 5));
  // A zero entry takes the value before it: 1000 + 1000 + 2000 + 2000 = 6000.
  EXPECT_EQ(6000, RunScore(scoring, gappy, 4));
  EXPECT_EQ(0, RunScore(scoring, nullptr, 4));
  EXPECT_EQ(0, RunScore(nullptr, longRun, 2));
  EXPECT_EQ(0, ScoreEntry(scoring, "water"));  // not a number
  EXPECT_EQ(0, ScoreEntry(scoring, "missing"));
}

TEST(SkillBonusTest, StepIsAFiftiethAndNeverZero) {
  EXPECT_EQ(1, SkillBonusStep(0));
  // 49 / 50 is 0 in whole numbers; the step is raised to 1 so that a small bonus still counts down
  // to its end.
  EXPECT_EQ(1, SkillBonusStep(49));
  EXPECT_EQ(800, SkillBonusStep(40000));
}

TEST(ScoreAdderTest, ShownScoreReachesItsTarget) {
  std::vector<int> shown;
  int v = 0;
  while (v != 100) shown.push_back(v = ScoreAdderStep(v, 100));
  ASSERT_EQ(31u, shown.size());
  // Each step adds an eighth of the remaining gap, rounded down but at least 1: 100 / 8 gives 12,
  // then 88 / 8 gives 11, for 23. From 86 on it climbs by 1, which takes 14 more steps and makes
  // 31.
  EXPECT_EQ((std::vector<int>{12, 23, 32, 40, 47, 53, 58, 63, 67, 71, 74, 77, 79, 81, 83, 85, 86}),
            std::vector<int>(shown.begin(), shown.begin() + 17));
  // From above (a negative skill bonus) it comes down instead of running off.
  v = 100;
  for (int i = 0; i < 40 && v != 50; ++i) v = ScoreAdderStep(v, 50);
  EXPECT_EQ(50, v);
}

TEST(ScoreAdderTest, EndsWithItsRound) {
  int shown = 0;
  TClock clock;
  boost::shared_ptr<int> round(new int(1));
  TScoreAdder adder(&shown, &clock, round);
  adder.mTarget = 20;
  EXPECT_TRUE(adder.Animate());
  EXPECT_EQ(2, shown);  // an eighth of the gap
  *round = 0;
  EXPECT_FALSE(adder.Animate());
  // A detached adder touches nothing.
  *round = 1;
  // The round is live again, so only the detaching can be what stops the adder.
  adder.Detach();
  EXPECT_FALSE(adder.Animate());
  EXPECT_EQ(2, shown);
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
  // The size of the amount picks the format: below 1000 the U text, from 1000 the T text, and for
  // 1234567 the M text. The stray %s%n in the T text must come out as plain characters.
  for (Case c : {Case{999, "$999"}, Case{0, "$0"}, Case{1000, "$1,000 %s%n"}, Case{1234567, "$1,234,567"},
                 Case{-5, "$-5"}, Case{-1234, "$-1,-234 %s%n"}})
    EXPECT_STREQ(c.text, FormatScore(c.amount, &table).c_str()) << c.amount;
  int one = 7;
  // A doubled percent sign becomes a literal one and uses up no number, so the 7 goes to the
  // second %d, and %x is copied as it stands.
  EXPECT_STREQ("%d 7 %x", FillScoreFormat("%%d %d %x", &one, 1).c_str());
  EXPECT_STREQ("7 %d", FillScoreFormat("%d %d", &one, 1).c_str());  // no number left
  EXPECT_STREQ("12", FormatScore(12, nullptr).c_str());
}

}  // namespace
