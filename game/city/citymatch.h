// One city match: one lot of one city against the city computer player or an
// online opponent. It is a game on the registry's game clock; its step runs
// the match's state machine. The match's work is split over several files,
// all members of this class:
// - citymatch*.cpp: the object, set-up, state machine, commands, the end of
//   a match and the player's progress.
// - the hands and pools, the line battle, the board map strings and the
//   board texture (the hand and board files);
// - the drop and landing animation, the checker effects, map actions,
//   scoring and the match's helper tasks (the animation, effect, scoring
//   and helper files);
// - drawing, input, messages, help, side bar (the screen files).
//
// Names fixed here for the other files:
// - The class is `TMetroGame`; "metro" is its type.
// - States are `TMetroGame::EState` values with the numbers the state
//   machine stores in `mMatchState` (TGame's `mState` stays the started
//   state); every change goes through `SetState`.
// - The match's members are public: its helper tasks, its parts in other
//   files and the tests read them directly.
// - `mMessage` (the growing message) and `mScoreAdder` are tasks: the match
//   deletes `mMessage` after taking it off the main task list; `mScoreAdder`
//   belongs to `mTasks`.
// - The game-over flag is TGame's `mBusy`; the move flags are `mMoveActive`
//   (move made), `mTurnStarted` and `mMovePending`; the move column is
//   `mPendingMove`.
// - A hand slot, a column and a flash index in a command are checked before
//   use (`IsHandSlot`, `TGame::IsColumnOnBoard`).
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "game/match/boardlayout.h"
#include "game/city/boardtexture.h"
#include "game/match/checker.h"
#include "game/match/checkertask.h"
#include "game/classic/flash.h"
#include "game/match/motion.h"
#include "game/match/game.h"
#include "game/city/cityplayer.h"
#include "engine/base/random.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

class TAnimation;
class TBitmapWindow;
class TLuaParticleSystem;
class TPrefs;
class TMetroSpec;
class TSprite;
class TTextGraphic;
class TTexture;
class TXmlElement;

constexpr int kHandSlots = 4;

class TMetroGame : public TGame, public TCheckerGameHooks, public TCityRules, public TBoardTextureHost {
 public:
  enum EState {
    eStateTimedOut = 1,
    eStateLoading = 2,
    eStateWaitingForInit = 3,
    eStateWaitingForGame = 4,
    eStateStarting = 5,
    eStateIntroFade = 6,
    eStateWaitingForSpinner = 7,
    eStateNewTurn = 8,
    eStateWaitingForMove = 9,
    eStateFalling = 13,
    eStateLanding = 14,
    eStateLandingWait = 15,
    eStateLanded = 16,
    eStateHeliumTest = 17,
    eStateMapActions = 18,
    eStateActiveAnims = 19,
    eStateAnimsDone = 20,
    eStateHeavyTest = 21,
    eStateLandedPlain = 23,
    eStateFireTest = 24,
    eStateBurning = 25,
    eStateCollapseTest = 26,
    eStateCollapsing = 27,
    eStateShiftTest = 28,
    eStateShifting = 29,
    eStateShiftCollapseTest = 30,
    eStateBattleTest = 31,
    eStateBattleAnimation = 32,
    eStateVictoryCheckers = 33,
    eStateRemovingCheckers = 34,
    eStateCheckersRemoved = 35,
    eStateNoBattle = 36,
    eStateTurnOver = 37,
    eStateLotIntro = 38,
    eStateSpinnerHelp = 39,
    eStateHelpPause = 40,
    eStateGameOver = 41,
    eStateSkillBonus = 43,
    eStateDropAnimation = 44,
    eStatePaused = 45,
  };

  // The pools: one per side and the starting hand.
  enum { kPoolSide0 = 0, kPoolSide1 = 1, kPoolStart = 2, kPoolCount = 3 };

  // A scored line waiting for the battle animation; the entries past the
  // line's last checker are empty.
  struct TLineCheckers {
    TCheckerPtr mCheckers[kMaxLineCells];
  };

  TMetroGame();
  ~TMetroGame() override;

  // TGame.
  bool Animate() override;
  bool CanMoveNow() override;
  void Init(const str& mode) override;
  void Update(TWindow* boardWindow) override;
  int GetWinner() override;
  void NextTurn() override;
  void SetStatusWindow(TWindow* window) override;
  bool CanDropInColumn(int column) override;
  void Draw() override;
  void DoMsg(const str& text, int sender) override;
  void CheckBoard() override;
  str FormatMove(int column) override;
  void CloseGame() override;
  bool OnMouseHover(const TPoint& p) override;
  bool OnMouseMove(int x, int y) override;
  void OnRightClick() override;
  str GetType() override { return "metro"; }
  str GetGameMode() override { return mDescription; }
  void SetGameDescription(const str& description) override;
  int GetScore() override { return mShownScore; }
  void OnMoveRefused() override;
  void SetGameWindow(TWindow* window) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnKeyDown(int key, int modifiers) override;
  void ResetGame() override;
  void CreateGameWindow() override;
  void PauseGame(bool pause) override;
  void AwardSpecialCheckerBonus(const str& kind, const TVec2& where) override;

  // TCheckerGameHooks.
  void CountDestroyedChecker(int color) override;
  TTaskList* GetCheckerTaskList() override { return &mTasks; }
  TCheckerEffectTable* GetEffectTable() override { return &mEffects; }

  // TCityRules.
  void GetHandKinds(int side, int kinds[4]) override;
  int GetPlayedKind() override;
  void GetCityScores(TCityScores& scores) override;

  // Set-up, state machine and commands.
  void RealInit();
  void RegisterScriptFunctions();
  void SetState(int state);
  int GetMatchState() const { return mMatchState; }
  int GetRetryCount() const { return mRetryCount; }
  void TurnOver();
  void FinishSkillBonus();
  bool IsMultiplayerMatch() const;
  static bool IsHandSlot(int slot) { return slot >= 0 && slot < kHandSlots; }
  // The lot's element in the campaign; null when the campaign lacks it.
  TXmlElement* GetLotSpec();
  // The side bar's dialer position (the selected slot without a side bar).
  int GetDialerPosition();

  // Hands and pools.
  void DealHands();
  void FillCheckerPool(int which);
  TCheckerPtr GetHandChecker(int slot);
  // Refills a played slot from its side's pool; false when it stays empty.
  bool RefillHandSlot(int side, int slot);
  str GetRandomSpecialType();

  // Line battle.
  void RemoveVictoryCheckers();

  // Board map strings and board texture.
  void ParseBoardLayout(const str& map);
  void BuildBoardTexture() override;

  // Drop and landing animation.
  void PlayCheckerAnims(const str& list, const TCheckerPtr& target, const TCheckerPtr& definer);
  void PlayDropAnimation();
  int DropChecker(int column, const TCheckerPtr& checker, int extra);
  // Watches the flight to the column and starts the drop when it ends.
  void AddDropAnimator(TCheckerMotion* flight);
  void OnCheckerLanded();
  void DropPlacedBonusLook();
  void ActivateChecker(int x, int y);
  TLuaParticleSystem* StartEffect(const str& script, float x, float y, float z);

  // Fire, water, heavy and helium; map actions.
  bool FireTest();
  bool LiftHelium();
  void HeavyTest();
  void RunMapActions();
  void RunActiveAnims();
  void ShiftChecker(int row, int dir);
  void NudgeRow(float offset);
  void StoneResponse(int x, int y, float angle);
  void ToShiftState();

  // Scoring.
  void AddScore(int side, int amount);
  int GetRunScore(int length);
  void AwardSkillBonus();
  void ClearScoreAdder();

  // Helper tasks and sounds.
  void ClearColumnHilites();
  // Spins a knocked-off checker's sprite while it flies.
  void StartRandomSpin(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& sprite, int spin, int jitter);
  str GetSoundPath(const str& name);
  void PlayCheckerSound();
  void PlayCheckerSoundKey(const str& key);

  // Drawing, input, messages, help, side bar.
  void UpdateSprites();
  void PulseCellDecorations();
  void ClearActiveAnims();
  void ShowRefilledSlot(int slot);
  void ClearColumnArrow();
  void SetPlayerHilight(bool on, int side);
  void SetSidebarNames(bool showName);
  void UpdateOtherScore();
  void ShowHelp(const str& key);
  // The growing message of a name ("filledboard", "youwin", "youlose") at
  // (500, 400) on the main task list; the caller keeps it in mMessage.
  TTask* MakeGrowMessage(const str& name, bool fireworks, int displayTime);
  void SetMessageDisplayTime(int ms);
  // The side bar's services.
  void SidebarSetupPlayers(bool secondSide);
  void SidebarLockKicker(bool locked);
  void SidebarKick(bool played);
  void SidebarSetSlot(int slot, const TCheckerPtr& checker);
  void SidebarReleaseSprite(const TCheckerPtr& checker);
  void SidebarClearHand();
  void SidebarSetHouseBonus(int side);
  void SidebarSetKeys();
  bool SidebarDialerTurned();
  // The houses follow a side's score; the bonus house climbs the skill bonus.
  void SidebarSetHouseLevel(int side);
  void SidebarSetHouseBonusLevel();
  // The screen's part of the help states (7, 38, 39, 40); false in others.
  bool StepHelp();
  // A floating amount at a screen point in the scoring side's colour.
  void ShowFloatingScore(const str& text, const TVec2& where, bool big, int side, const str& sound,
                         const boost::shared_ptr<TSprite>& sprite);
  // Takes the floating amounts of a round that ended early off the screen.
  void RemoveFloatingScores();
  // The game-over dialog's label; the script function GameOverLabel.
  str GetGameOverLabel();
  void BindScreenScriptFunctions();
  // The first 14 characters of a side's display name.
  str ShortPlayerName(bool opponent);
  // The row the column arrow points to for a checker; -1 for none.
  int ArrowRow(int column, const TCheckerPtr& checker);
  // The current side's hand checker the dialer selects.
  TCheckerPtr GetSelectedChecker();

  // The campaign the matches read; tests and the program set it.
  static void SetCampaign(TMetroSpec* campaign);
  static TMetroSpec* GetCampaign();
  static int CampaignLotCount(int city);
  static int CampaignCities();
  // The profile manager's current player name and high-score table.
  static str ProfileUserName();
  static void SetProfileGameMode(int mode);
  // Runs code in the window manager's shared script.
  static void RunMatchScript(const str& code);
  // A collapse moves on to state 27 (next step in 900 ms); else to next.
  void CollapseOr(int next);
  // The lot's building picture, the plain one when its palette variant is
  // missing (logged); null when neither loads.
  boost::shared_ptr<TTexture> LoadBuildingPicture();
  // Sets the text of a text window under the game window, when there is one.
  void SetWindowText(const char* name, const str& text);
  // The lot's building and palette, as the loading and the set-up read them.
  void ReadBuildingOfLot();
  // The lot's "initialCheckers" on the board.
  void PlaceInitialCheckers();
  // The work of the current state (after the pre-steps of a step).
  void StepState();
  void StepWaitingForGame();
  void StepWaitingForMove();
  void StepFalling();
  void StepTurnOver();
  void RemoveBackground();
  // Knocks every checker off the board but blocks (and "none" checkers
  // when keepNone); the knocked-off ones join mVictoryCheckers when
  // keepNone. Returns how many went.
  int KnockOffBoard(bool keepNone);
  void DoRestartCommand(const str& text, int sender);
  // This program's player number on the game connection (no sender is
  // this program without one).
  int OwnNumber() const { return mOwnNumber; }
  // A win of the campaign's next lot moves "nextcity" and "nexthouse" on.
  void AdvanceCampaign(TPrefs* prefs, int user);
  // The city's and the whole game's score totals to the high-score tables.
  void SubmitTotals(TPrefs* prefs, int user, bool multi);
  // Plays a sound of the asset map once; false when it does not load.
  bool PlaySoundOnce(const str& path);

  // The game's move members, open to the match's helpers as its own are.
  using TGame::mMovePending;
  using TGame::mPendingMove;
  using TGame::mSelectedSlot;

  // The members, in the order the match lays them out.
  std::map<str, int> mScoreAdders;
  TTaskList mTasks;
  TAnimation* mAnimations = nullptr;  // owned
  std::vector<TRandomPool> mPools;
  bool mRestartRequested[2] = {false, false};
  TCheckerPtr mHands[2][kHandSlots];
  std::list<TCheckerPtr> mVictoryCheckers;
  std::list<boost::shared_ptr<TSprite>> mFlyingSprites[2];
  int32_t mSavedState = 0;
  bool mPaused = false;
  bool mHiddenPaused = false;
  int32_t mLastDrawTime = 0;
  TCheckerEffectTable mEffects;
  TCheckerPtr mCheckerInPlay;
  int32_t mSkillSoundHandle = 0;
  int32_t mDestroyed = 0;
  int32_t mVictory = 0;
  int32_t mExpert = 0;
  int32_t mWinner = -1;
  bool mDrillActive = false;
  bool mInitialised = false;
  bool mExitRequested = false;
  TPoint mFlashPos{};
  int32_t mFlashStep = 0;
  float mFlashAlpha = 1.0f;
  TTask* mScoreAdder = nullptr;       // in mTasks
  str mDescription;
  TTask* mMessage = nullptr;          // owned; on the main task list
  boost::shared_ptr<TSprite> mArrowAnim;
  int32_t mArrowColumn = -1;
  int32_t mArrowId = 0;
  int32_t mIntroStart = 0;
  TBitmapWindow* mBackground = nullptr;  // owned while shown
  int32_t mShownScore = 0;
  bool mBackgroundShown = false;
  bool mLinesFound = false;
  int32_t mRunsThisTurn = 0;
  int32_t mHeliumDelay = 0;
  str mHeliumSound;
  int32_t mMapActionStep = 0;
  std::vector<TLineCheckers> mLineRecords;
  std::map<TChecker*, TCheckerPtr> mScoredCheckers;
  int32_t mBattleIndex = 0;
  int32_t mShownScoreText = -1;
  std::vector<str> mSpecialTypes;
  TColumnFlash mColumnFlash;
  bool mFireFlag = false;
  bool mFirePending = false;
  bool mBoardFull = false;
  bool mBoardFullShown = false;
  int32_t mCity = 0;
  int32_t mLot = 0;
  int32_t mBuildingType = 0;
  char mPaletteSuffix[2] = {0, 0};
  int32_t mAiSkill = 6;
  int32_t mAiThreshold = 0;
  float mAiDiagonals = 1.0f;
  int32_t mAi4Weight = 1500;
  str mIntroText;
  uint32_t mScriptDue = std::numeric_limits<uint32_t>::max();
  str mScriptText;
  int32_t mPulseTime = 0;
  bool mPulseOn = false;
  int32_t mMatchState = eStateLoading;
  // Set when the current side's player was told it is on turn.
  bool mTurnStarted = false;
  // The constants script the board width chose.
  str mBoardConstantsFile;
  int32_t mReturnState = 0;
  TBoardConstants mBoardConstants;
  boost::shared_ptr<TTexture> mMask;
  boost::shared_ptr<TTexture> mBackdrop;
  boost::shared_ptr<TSprite> mMaskSprite;
  boost::shared_ptr<TSprite> mBackdropSprite;
  TTextGraphic* mWaitingText = nullptr;  // owned
  // On the display's restore list, which owns it; it leaves the list at
  // the first restore after the match is gone.
  MetroTextureUpdate* mTextureUpdate = nullptr;
  TRandom mCosmetic;
  int32_t mScores[2] = {0, 0};
  bool mAboutToWinShown[2] = {false, false};
  boost::shared_ptr<TLuaParticleSystem> mWeather;
  int32_t mSkillBonusShown = 0;
  int32_t mSkillBonusTotal = 0;
  // The totals the end of the match submitted last.
  int32_t mLastCityTotal = 0;
  int32_t mLastGameTotal = 0;
  // This program's player number on the game connection, set by the online
  // client; -2 (no sender) without one.
  int32_t mOwnNumber = -2;
  // The screen's state: turn frame, chat icon, pointer preview and pop-up.
  float mTurnFrameLevel = 0.0f;
  float mChatLevel = 0.0f;
  int32_t mChatDirection = 0;
  boost::shared_ptr<TSprite> mPreviewSprite;
  TCheckerPtr mLastHoverChecker;
  int32_t mLastHoverTime = 0;
  // Collapses of the present move; a board that never settles stops at
  // kMaxSettleRounds.
  static constexpr int kMaxSettleRounds = 12;
  int32_t mSettleRounds = 0;
};

// The player highlight's glow window takes its two pictures here; a plain
// bitmap window shows the highlight picture.
void SetupGlowWindow(TWindow* window, const boost::shared_ptr<TTexture>& base,
                     const boost::shared_ptr<TTexture>& glow);
