// The city match's score rules: what runs, lines and special checkers earn,
// the winner and the skill bonus, the local side's per-kind totals (the
// score adders), the money text every score is shown in, and the task that
// moves the shown score toward the real one.
//
// Names fixed here for the city match and the screens:
// - The match keeps its scores in one `TCityScoreSheet`; its members carry
//   the match's names (`mScores`, `mVictory`, `mWinner`, ...). What scoring
//   does to the rest of the match (tips, sounds, houses, floating amounts)
//   goes through `TCityScoreEvents`, which the match implements.
// - The skill-bonus display climbs by `SkillBonusStep` (victory): a fiftieth
//   of the target, never less than 1, so a small target still finishes.
// - The money texts of the string table are never printf formats here:
//   `FillScoreFormat` puts the numbers into the text itself.
#pragma once

#include <map>

#include <boost/shared_ptr.hpp>

#include "str.h"
#include "task.h"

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

class TScoreAdder;

// What scoring tells the rest of the match; every call does nothing by
// default.
class TCityScoreEvents {
 public:
  virtual ~TCityScoreEvents() {}
  // The local side's first non-zero credit of the round.
  virtual void OnFirstScore() {}
  // A side reached the target first.
  virtual void OnWinner(int side) { (void)side; }
  // A house's height after a credit, 0 to 1.
  virtual void OnHouseLevel(int side, float level) { (void)side, (void)level; }
  // The skill bonus started: the bonus house over the losing side.
  virtual void OnSkillBonusStart(int loser) { (void)loser; }
  virtual void OnSkillBonusLevel(int loser, float level) { (void)loser, (void)level; }
  virtual void OnSkillBonusDone() {}
  // A special checker's bonus was paid to a side at a screen point.
  virtual void OnBonusShown(int side, int amount, float x, float y) { (void)side, (void)amount, (void)x, (void)y; }
};

class TCityScoreSheet {
 public:
  TCityScoreSheet() {}
  ~TCityScoreSheet();
  TCityScoreSheet(const TCityScoreSheet&) = delete;
  TCityScoreSheet& operator=(const TCityScoreSheet&) = delete;

  // The round's start: totals emptied ("totalscore" 1), scores 0, no winner.
  void ResetRound();
  void SetTables(TLuaTable* scoring, TLuaTable* longRun) { mScoring = scoring, mLongRun = longRun; }
  void SetEvents(TCityScoreEvents* events) { mEvents = events; }

  // Credits a side; the first credit that reaches the target names the
  // winner.
  void AddScore(int side, int amount);
  // Pays "Scoring"[kind] to the side; answers the amount paid (0: nothing
  // happened). The match passes the credited side (the checker in play's
  // colour, the current side for "fire") and whether it can show it.
  int AwardSpecialBonus(const str& kind, int side, float x, float y);
  // The winner's end bonus: the points the other side lacked.
  void AwardSkillBonus();
  // One display step; false once the display has finished.
  bool FinishSkillBonus();
  int GetRunScore(int length) const { return RunScore(mScoring, mLongRun, length); }
  // A checker of another colour destroyed while the local side moves.
  void CountDestroyedChecker(int color, int currentSide);
  // A total of the local side; a missing key enters with 0.
  int& Adder(const str& key) { return mScoreAdders[key]; }

  // The shown score's task (owned by whoever runs it; null when none).
  void SetScoreAdder(TScoreAdder* adder) { mScoreAdder = adder; }
  TScoreAdder* GetScoreAdder() const { return mScoreAdder; }

  TLuaTable* mScoring = nullptr;  // not owned
  TLuaTable* mLongRun = nullptr;  // not owned
  int mScores[2] = {0, 0};
  int mVictory = 40000;
  int mExpert = 0;
  int mWinner = -1;
  int mPlayerId = 0;
  int mShownScore = 0;
  int mSkillBonusTotal = 0;
  int mSkillBonusShown = 0;
  int mDestroyed = 0;
  std::map<str, int> mScoreAdders;

 private:
  float Level(int points) const;

  TCityScoreEvents* mEvents = nullptr;  // not owned
  TCityScoreEvents mNoEvents;
  TScoreAdder* mScoreAdder = nullptr;   // not owned
};

// Moves a shown score toward its target every 40 ms of the given clock
// until the round ends.
class TScoreAdder : public TTimedTask {
 public:
  TScoreAdder(int* shownScore, TClock* clock, const boost::shared_ptr<int>& roundFlag);
  // The same for a sheet, which then knows its adder.
  TScoreAdder(TCityScoreSheet* sheet, TClock* clock, const boost::shared_ptr<int>& roundFlag);
  ~TScoreAdder() override;
  bool Animate() override;
  // The score's owner is going: the adder ends at its next step.
  void Detach() { mShown = nullptr, mSheet = nullptr; }

  int mCurrent = 0;
  int mTarget = 0;

 private:
  int* mShown;              // not owned
  TCityScoreSheet* mSheet;  // not owned; may be null
  boost::shared_ptr<int> mRoundFlag;
};
