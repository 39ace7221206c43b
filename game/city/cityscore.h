// The city match's score rules: what runs, lines and special checkers earn,
// the winner and the skill bonus, the local side's per-kind totals (the
// score adders), the money text every score is shown in, and the task that
// moves the shown score toward the real one.
//
// Names fixed here for the city match and the screens:
// - The match's scoring members (`AddScore`, `AwardSkillBonus`, ...) live
//   in cityscore.cpp and build on the rules below.
// - The skill-bonus display climbs by `SkillBonusStep` (victory): a fiftieth
//   of the target, never less than 1, so a small target still finishes.
// - The money texts of the string table are never printf formats here:
//   `FillScoreFormat` puts the numbers into the text itself.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/str.h"
#include "engine/base/task.h"

class TLuaTable;
class TStringTable;

// The money text of an amount, from "scoreformatM", "scoreformatT" or
// "scoreformatU" of the platform's string table.
str FormatScore(int amount);
// The same through a given table (null: the bare digits).
str FormatScore(int amount, const TStringTable* strings);
// Puts the numbers into a money text in order: "%d" and "%0Nd" (N up to 9)
// take the next number, "%%" is one "%", any other text (also a "%" that
// starts nothing of these, or a conversion beyond the numbers) stays as
// written.
str FillScoreFormat(const str& format, const int* numbers, int count);

// A score table's entry, truncated toward zero; def when missing or not a
// number, or without a table.
int ScoreEntry(TLuaTable* table, const char* key, int def = 0);
int ScoreEntryAt(TLuaTable* table, int index, int def = 0);
// The points of a line of a length: "Scoring" for 2 and 3, the sum of the
// "VNScoring" entries for 4 and more (an entry of 0 repeats the last one
// that was not 0).
int RunScore(TLuaTable* scoring, TLuaTable* longRun, int length);
// One step of the skill-bonus display for a target.
int SkillBonusStep(int victory);
// The shown score one adder step later.
int ScoreAdderStep(int current, int target);

// Moves a shown score toward its target every 40 ms of the given clock
// until the round ends.
class TScoreAdder : public TTimedTask {
 public:
  TScoreAdder(int* shownScore, TClock* clock, const boost::shared_ptr<int>& roundFlag);
  ~TScoreAdder() override;
  bool Animate() override;
  // The score's owner is going: the adder ends at its next step.
  void Detach() { mShown = nullptr; }

  int mCurrent = 0;
  int mTarget = 0;

 private:
  int* mShown;  // not owned
  boost::shared_ptr<int> mRoundFlag;
};
