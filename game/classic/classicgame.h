// The plain game: a human against the classic computer player (or an online
// opponent) on the classic board, the first run of four wins and a full
// board is a draw. Plain checkers only: no behaviours, no scoring table.
//
// Also here: the turn indicator's window, the big rising result text, and
// the tasks that send the checkers off the board after a round.
#pragma once

#include <functional>

#include <boost/shared_ptr.hpp>

#include "game/match/game.h"
#include "engine/base/str.h"
#include "engine/base/task.h"
#include "engine/window/window.h"

class TAnimation;
class TClassicGame;
class TSprite;
class TSpriteForce;

// Adds a game task to the platform's main list, or, without a platform (a
// headless match, the tests), to the registry's list; takes it out again.
void AddGameTask(TTask* task);
bool RemoveGameTask(TTask* task);

// The game's strength words and the search depth each gives the computer
// player; any other word keeps the depth it had.
int ClassicSkillDepth(const str& skill, int current);

class TClassicGame : public TGame {
 public:
  TClassicGame();
  ~TClassicGame() override;

  bool Animate() override;
  void Init(const str& mode) override;
  void Draw() override;
  void DoMsg(const str& text, int sender) override;
  void CheckBoard() override;
  void CloseGame() override;
  bool OnMouseMove(int x, int y) override;
  str GetType() override { return "classic"; }
  void SetGameWindow(TWindow* window) override;
  bool OnMouseDown(const TPoint& point) override;
  void ResetGame() override;
  void CreateGameWindow() override;
  void PauseGame(bool pause) override;
  TPlayer* MakeComputerPlayer() override;

  // The skill dialog's answer: a strength word ("easy", "medium", "hard",
  // "back" to leave), the local side's colour and who moves first.
  void ChooseSkill(const str& skill, bool localIsRed, bool localStarts);
  // Adds one to the number shown by the game window's text of that name.
  void StatIncrement(const str& name);
  // Turns the indicator to the side now to move.
  void ShowTurn();

  int GetSkill() const { return mSkill; }
  // What the script global GameOverLabel answers.
  str GetGameOverLabelText();
  const str& GetGameOverLabel() const { return mGameOverLabel; }
  bool IsGameOverPending() const { return mGameOverPending; }
  bool IsSkillDialogShown() const { return mSkillDialogShown; }
  // For a caller that answers the skill choice itself (a headless match):
  // the round's first step then opens no dialog.
  void SetSkillDialogShown(bool shown) { mSkillDialogShown = shown; }
  int GetHoverColumn() const { return mHoverColumn; }
  TAnimation* GetTurnIndicator() const { return mTurnIndicator; }
  class TFloatingText* GetResultMessage() const { return mResultMessage; }
  void ForgetResultMessage(class TFloatingText* text) {
    if (mResultMessage == text) mResultMessage = nullptr;
  }

 private:
  void RemoveArrow();
  void StartResult(const char* label);
  void RunWindowScript(const str& code);
  // The lowest free row of a column, -1 when the column is full.
  int LandingRow(int column) const;

  bool mSkillDialogShown = false;
  class TFloatingText* mResultMessage = nullptr;
  str mGameOverLabel;
  bool mPaused = false;
  bool mGameOverPending = false;
  bool mHoverCheckerMade = false;
  TAnimation* mTurnIndicator = nullptr;
  int32_t mHoverColumn = -1;
  TAnimation* mArrowHost = nullptr;
  int32_t mArrowChild = 0;
  boost::shared_ptr<TSprite> mHoverSprite;
  int32_t mSkill = 6;
};

// Draws its game's turn indicator.
class TTurnIndicatorWindow : public TWindow {
 public:
  explicit TTurnIndicatorWindow(TClassicGame* game) : mGame(game) {}
  void Draw() override;

 private:
  TClassicGame* mGame;
};

// A big centred text that rises into place and, when given a fade time,
// fades out while it rises further. Runs on the game clock; its window goes
// with it.
class TFloatingText : public TTimedTask {
 public:
  static constexpr int32_t kRiseTime = 1200;
  TFloatingText(TClassicGame* game, TWindow* parent, const str& label, float x, float y, int32_t fadeTime);
  ~TFloatingText() override;
  bool Animate() override;

  void SetFadeTime(int32_t ms) { mFadeTime = ms; }
  int32_t GetFadeTime() const { return mFadeTime; }
  TWindow* GetTextWindow() const { return mTextWindow; }
  bool IsFading() const { return mFading; }

 private:
  int32_t mRemaining = kRiseTime;
  str mLabel;
  TClassicGame* mGame;
  TWindow* mTextWindow = nullptr;
  float mX, mY;
  TWindow* mParent;
  bool mShown = false;
  int32_t mFadeTime;
  int32_t mLastTime = 0;
  bool mFading = false;
  boost::shared_ptr<int> mAliveFlag;
};

// Waits, on the game clock, until its force reports that it is done (a
// knock-off motion: the checker has reached the floor line), then takes its
// own step once and ends. A force its sprite no longer holds ends the wait.
class TMotionWaitTask : public TTimedTask {
 public:
  typedef std::function<bool()> TDoneTest;
  TMotionWaitTask(const boost::shared_ptr<TSprite>& sprite, TSpriteForce* force, TDoneTest done, TClock* clock);
  bool Animate() override;
  virtual void Step() = 0;

 protected:
  boost::shared_ptr<TSprite> mSprite;
  TSpriteForce* mForce;  // owned by the sprite
  TDoneTest mDone;
};

// Sends a landed checker off the screen sideways on its new layer.
class TKnockOffLaunchTask : public TMotionWaitTask {
 public:
  TKnockOffLaunchTask(const boost::shared_ptr<TSprite>& sprite, TSpriteForce* force, TDoneTest done, TClock* clock,
                      int layer);
  void Step() override;
  // The sideways speed in pixels per second from two 15-bit draws.
  static float LaunchSpeed(int first, int second);

 private:
  int mLayer;
};
