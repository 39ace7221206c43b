// The line battle of a city match: after every settled board the runs of
// one colour are found; short runs of two or three score at once with a
// band and a floating amount, lines of four or more are recorded, lit up
// checker by checker with rising sounds and amounts, then knocked off the
// board, which settles and is tested again.
//
// Names fixed here for the city match:
// - The match holds one `TLineBattle` (`mLineRecords`, `mScoredCheckers`,
//   `mVictoryCheckers`, `mRunsThisTurn`, `mBattleIndex`, `mBoardFull`,
//   `mLinesFound` are its members) and implements `TLineBattleHost`: the
//   scores, the score adders, sounds, floating amounts and checker
//   animations that the battle asks for.
// - The match's state machine reaches the battle through `CheckMatchBoard`
//   (state 31, what `TMetroGame::CheckBoard` runs) and `StepMatchBattle`
//   (states 32 and 33); `TMetroGame::RemoveVictoryCheckers` is state 34.
// - Each state step answers a `TBattleStep`: the state to go to (or to stay
//   in) and the delay before the next step.
// - A line holds up to kMaxLineCells checkers (a run of the widest board);
//   each battle step lights one of them.
// - State 33 hands on only scored checkers still on the board, so a second
//   line in the same turn never throws the first line's checkers again.
#pragma once

#include <array>
#include <list>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "game/match/checker.h"
#include "engine/base/displaytypes.h"
#include "game/match/game.h"
#include "engine/base/str.h"

class TGame;
class TMetroGame;
class TSprite;

// The match states the battle moves between.
enum EBattleState {
  eStateBattleSettle = 28,
  eStateBattleAnimation = 32,
  eStateVictoryCheckers = 33,
  eStateRemoveVictoryCheckers = 34,
  eStateVictorySprites = 35,
};

struct TBattleStep {
  int state;
  int delayMs;
};

// A floating amount the battle asks the match to show.
struct TFloatingAmount {
  str text;                            // "$%d" or "$%d+$%d", filled in
  TVec2 position;                      // screen point
  bool big = false;                    // "BigFloatingScoreStyle", else "FloatingScoreStyle"
  str sound;                           // played when it shows; may be empty
  boost::shared_ptr<TSprite> band;     // a short run's band; may be empty
  int color = 0;                       // the owner colour
  int delayMs = 0;                     // after how long it starts
};

class TLineBattleHost {
 public:
  virtual ~TLineBattleHost() {}
  virtual void AddScore(int color, int amount) = 0;
  // Grows one of the local side's score adders.
  virtual void GrowScoreAdder(const str& key, int amount) = 0;
  // "VNScoring" at an index, truncated; 0 when missing.
  virtual int GetStepScore(int index) = 0;
  virtual bool IsGameOver() = 0;
  virtual int GetWinner() = 0;
  // The first checker placed this turn loses its bonus look.
  virtual void DropPlacedBonusLook() = 0;
  virtual void ActivateChecker(int x, int y) = 0;
  // Plays the checker definition's effect list of that name on it.
  virtual void PlayCheckerAnims(const TCheckerPtr& checker, const str& list) = 0;
  // False when the sound does not load.
  virtual bool PlaySound(const str& path) = 0;
  virtual void ShowFloatingAmount(const TFloatingAmount& amount) = 0;
};

typedef std::array<TCheckerPtr, kMaxLineCells> TLineCheckers;

class TLineBattle {
 public:
  // State 31: tests the settled board; records lines of four and more and
  // scores the short runs.
  void CheckBoard(TGame& game, TLineBattleHost& host);
  // State 32: one step of the animation of the last recorded line.
  TBattleStep BattleAnimation(TGame& game, TLineBattleHost& host);
  // State 33: the scored checkers are handed to the removal.
  TBattleStep VictoryCheckers(TGame& game, TLineBattleHost& host);
  // State 34: the checkers to remove leave the board and fly off; their
  // sprites go to `flying` (the other side's list). The match also ends
  // its column flash here. They hop along the floor line toward sink.x
  // (rightwards when `rightwards`) and stop there, under the side bar,
  // which is drawn over the board's sprites.
  TBattleStep RemoveVictoryCheckers(TGame& game, std::list<boost::shared_ptr<TSprite>>& flying, const TVec2& sink,
                                    bool rightwards);
  // Where scored checkers fly: the foot of the game's side bar when it
  // has a size, else the bottom left corner (100, 580), leftwards.
  static TVec2 ScoredCheckerSink(TGame& game, bool* rightwards);

  // The band picture of a short run between two cell centres.
  static str BandPicture(const TVec2& p1, const TVec2& p2, int length, bool local, int boardWidth, int* flags);
  // Full: every cell of the board in play holds something, or no top cell
  // can take a checker.
  static bool IsBoardFull(TBoard& board, int filledCells);

  std::vector<TLineCheckers> mLineRecords;
  std::vector<TCheckerPtr> mScoredCheckers;
  std::vector<TCheckerPtr> mVictoryCheckers;
  int mRunsThisTurn = 0;
  int mBattleIndex = 0;
  bool mBoardFull = false;
  bool mLinesFound = false;

 private:
  void RecordLine(TGame& game, const TLineRecord& run);
  void ScoreShortRun(TGame& game, TLineBattleHost& host, const TLineRecord& run, int* delayMs);
};

// The match's board test through the battle (state 31).
void CheckMatchBoard(TMetroGame& match);
// One step of the match's battle states 32 and 33; other states are left
// alone.
void StepMatchBattle(TMetroGame& match);
