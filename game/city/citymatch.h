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
// - The match's state is private. The program calls the TGame interface and
//   the few services below it; the screens, the match tool and the tests
//   read the state through read-only views, and a test that must put state
//   in place uses a seam named "...ForTest". The parts of the match that
//   are not its members (the effects' and line battle's adapters, the task
//   pump, the growing message) are its friends.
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
#include "game/city/cityanim.h"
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
class TCityHands;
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
  bool StartGhostPhase(const TCheckerPtr& ghost, const str& animation, const TVec2& from, const TVec2& to) override;

  // TCityRules.
  void GetHandKinds(int side, int kinds[4]) override;
  int GetPlayedKind() override;
  void GetCityScores(TCityScores& scores) override;

  // The match's own part of the board texture: builds the mask and backdrop
  // of the lot's building (TBoardTextureHost; also the restore list's call).
  void BuildBoardTexture() override;

  // The campaign the matches read, the profile and the shared script; the
  // program and the tests set the campaign.
  static void SetCampaign(TMetroSpec* campaign);
  static TMetroSpec* GetCampaign();
  static int CampaignLotCount(int city);
  static int CampaignCities();
  // The profile manager's current player name and high-score table.
  static str ProfileUserName();
  static void SetProfileGameMode(int mode);
  // Runs code in the window manager's shared script.
  static void RunMatchScript(const str& code);

  // The state machine, as the side bar, the helper tasks and the tests move
  // and watch it. Every change of state goes through SetState.
  void SetState(int state);
  int GetMatchState() const { return mMatchState; }
  int GetRetryCount() const { return mRetryCount; }
  bool IsMultiplayerMatch() const;
  static bool IsHandSlot(int slot) { return slot >= 0 && slot < kHandSlots; }
  // This program's player number on the game connection (no sender is
  // this program without one).
  int OwnNumber() const { return mOwnNumber; }
  void SetOwnNumber(int number) override { mOwnNumber = number; }
  // The lot's element in the campaign; null when the campaign lacks it.
  TXmlElement* GetLotSpec();

  // The hands, as the side bar and the game-over screen read them.
  // The own side's checker in a slot; null for an empty or unknown slot.
  TCheckerPtr GetHandChecker(int slot);
  // The side bar's dialer position (the selected slot without a side bar).
  int GetDialerPosition();
  // The current side's hand checker the dialer selects.
  TCheckerPtr GetSelectedChecker();
  // Empties the pools, the special types and both hands and deals again
  // from the game's generator: for a set-up whose generator was seeded
  // afresh from outside (the match tool, the two-program tests).
  void RedealHands();
  // The game-over dialog's label; the script function GameOverLabel.
  str GetGameOverLabel();

  // The steps of the state machine and the screen's services that the
  // tests run one at a time (the state machine calls them the same way).
  bool FireTest();
  bool LiftHelium();
  void ShiftChecker(int row, int dir);
  void RunMapActions();
  void RunActiveAnims();
  void AddScore(int side, int amount);
  int GetRunScore(int length);
  void AwardSkillBonus();
  void FinishSkillBonus();
  void ClearActiveAnims();
  void PulseCellDecorations();
  void SetPlayerHilight(bool on, int side);
  void SetSidebarNames(bool showName);
  void ShowHelp(const str& key);
  // The growing message of a name ("filledboard", "youwin", "youlose") at
  // (500, 400) on the main task list; the caller keeps it in mMessage.
  TTask* MakeGrowMessage(const str& name, bool fireworks, int displayTime);
  // The row the column arrow points to for a checker; -1 for none.
  int ArrowRow(int column, const TCheckerPtr& checker);
  TLuaParticleSystem* StartEffect(const str& script, float x, float y, float z);

  // Read-only views of the match's progress, for the game-over screen, the
  // match tool and the tests. A side outside 0 and 1 reads as nothing.
  int GetCity() const { return mCity; }
  int GetLot() const { return mLot; }
  int GetSideScore(int side) const { return IsSide(side) ? mScores[side] : 0; }
  int GetVictory() const { return mVictory; }
  int GetExpert() const { return mExpert; }
  int GetDestroyed() const { return mDestroyed; }
  int GetSkillBonusTotal() const { return mSkillBonusTotal; }
  // The amount a score adder of a key has grown by; 0 for a key never used.
  int GetScoreAdderTotal(const str& key) const;
  int GetLastCityTotal() const { return mLastCityTotal; }
  int GetLastGameTotal() const { return mLastGameTotal; }
  bool IsAboutToWinShown(int side) const { return IsSide(side) && mAboutToWinShown[side]; }
  bool IsRestartRequested(int side) const { return IsSide(side) && mRestartRequested[side]; }
  bool IsInitialised() const { return mInitialised; }
  bool IsExitRequested() const { return mExitRequested; }
  bool IsBoardFull() const { return mBoardFull; }
  bool IsBoardFullShown() const { return mBoardFullShown; }
  bool GetFireFlag() const { return mFireFlag; }
  int GetSettleRounds() const { return mSettleRounds; }
  int GetSelectedSlot() const { return mSelectedSlot; }
  int GetPendingMove() const { return mPendingMove; }
  // A checker of a side's hand; null for an empty slot or an unknown one.
  TCheckerPtr GetHandSlot(int side, int slot) const {
    return IsSide(side) && IsHandSlot(slot) ? mHands[side][slot] : TCheckerPtr();
  }
  const std::list<TCheckerPtr>& GetVictoryCheckers() const { return mVictoryCheckers; }
  // A side's burnt checkers' sprites waiting for the next sprite upkeep.
  size_t GetFlyingSpriteCount(int side) const { return IsSide(side) ? mFlyingSprites[side].size() : 0; }
  // The lot's building: its type and palette letter ("" for the plain one).
  int GetBuildingType() const { return mBuildingType; }
  const char* GetPaletteSuffix() const { return mPaletteSuffix; }
  const str& GetBoardConstantsFile() const { return mBoardConstantsFile; }
  const TBoardConstants& GetBoardConstants() const { return mBoardConstants; }
  const boost::shared_ptr<TTexture>& GetMask() const { return mMask; }
  const boost::shared_ptr<TTexture>& GetBackdrop() const { return mBackdrop; }
  TBitmapWindow* GetBackground() const { return mBackground; }
  // The city's weather effect; null in the cities without one.
  const TLuaParticleSystem* GetWeather() const { return mWeather.get(); }
  // The computer player's settings of the lot.
  int GetAiSkill() const { return mAiSkill; }
  int GetAiThreshold() const { return mAiThreshold; }
  float GetAiDiagonals() const { return mAiDiagonals; }
  int GetAi4Weight() const { return mAi4Weight; }
  // The screen: the growing message, the column arrow, the pointer
  // preview, the hover description and the waiting text.
  TTask* GetMessage() const { return mMessage; }
  int GetArrowColumn() const { return mArrowColumn; }
  int GetArrowId() const { return mArrowId; }
  const boost::shared_ptr<TSprite>& GetPreviewSprite() const { return mPreviewSprite; }
  const TCheckerPtr& GetLastHoverChecker() const { return mLastHoverChecker; }
  TAnimation* GetBoardAnimation() const { return mAnimations; }
  int GetLastHoverTime() const { return mLastHoverTime; }
  TTextGraphic* GetWaitingText() const { return mWaitingText; }
  // The script the match runs later (help tips) and when, on the game clock.
  const str& GetScriptText() const { return mScriptText; }
  uint32_t GetScriptDue() const { return mScriptDue; }

  // Collapses of the present move; a board that never settles stops at
  // kMaxSettleRounds.
  static constexpr int kMaxSettleRounds = 12;

  // Test seams: each puts one piece of state where a test needs it,
  // without the play that would lead there. The match itself never calls
  // them.
  void SetHandForTest(int side, int slot, const TCheckerPtr& checker) {
    if (IsSide(side) && IsHandSlot(slot)) mHands[side][slot] = checker;
  }
  void ClearHandsForTest() {
    for (auto& side : mHands)
      for (TCheckerPtr& c : side) c.reset();
  }
  void SetCheckerInPlayForTest(const TCheckerPtr& checker) { mCheckerInPlay = checker; }
  void SetSideScoreForTest(int side, int score) {
    if (IsSide(side)) mScores[side] = score;
  }
  void SetShownScoreForTest(int score) { mShownScore = score; }
  void SetWinnerForTest(int winner) { mWinner = winner; }
  void SetVictoryForTest(int points) { mVictory = points; }
  void SetDestroyedForTest(int count) { mDestroyed = count; }
  // The seat on the connection a two-program test gives each match.
  void SetOwnNumberForTest(int number) { mOwnNumber = number; }
  void SetSelectedSlotForTest(int slot) { mSelectedSlot = slot; }
  void SetPendingMoveForTest(int column) { mPendingMove = column; }
  void SetMovePendingForTest(bool pending) { mMovePending = pending; }
  void SetFirePendingForTest(bool pending) { mFirePending = pending; }
  bool IsFirePending() const { return mFirePending; }
  // Hands the match a message to keep (and later delete) as its own.
  void SetMessageForTest(TTask* message) { mMessage = message; }
  void SetDelayedScriptForTest(const str& text, uint32_t due) {
    mScriptText = text;
    mScriptDue = due;
  }
  void SetBuildingTypeForTest(int type) { mBuildingType = type; }
  void SetPaletteSuffixForTest(char letter) { mPaletteSuffix[0] = letter; }
  void SetBoardConstantsForTest(const TBoardConstants& constants) { mBoardConstants = constants; }
  void SetTurnFrameLevelForTest(float level) { mTurnFrameLevel = level; }

  // One of the lot's special checker kinds, drawn with the match's own
  // generator (a flash step that morphs a checker at random).
  str GetRandomSpecialType();

  // A floating amount at a screen point in the scoring side's colour,
  // starting after a delay (the later short runs of one board test).
  void ShowFloatingScore(const str& text, const TVec2& where, bool big, int side, const str& sound,
                         const boost::shared_ptr<TSprite>& sprite, int delayMs = 0);
  // Where a floating amount of that text starts: below any amount that
  // would share its spot at its start (both rise alike), so that two
  // amounts scored at once are read apart.
  TVec2 ClearFloatingSpot(const str& text, TVec2 at, bool big, int startMs);

 private:
  // The match's parts in other files that are not its members: the
  // effects' and the line battle's adapters, the pump of its task list and
  // its growing message. They work on the match's state as its members do.
  friend class TMatchFxHost;
  friend class TMatchBattleHost;
  friend class TTaskListPump;
  friend class GrowMessage;

  static bool IsSide(int side) { return side == 0 || side == 1; }

  // Set-up, state machine and commands.
  void RealInit();
  void RegisterScriptFunctions();
  // The cell operations of the checker-definition script.
  void BindCheckerScriptFunctions();
  void ScriptRemovePiece(int x, int y);
  void ScriptFlipColorAt(int x, int y);
  void ScriptSwapCheckers(int x1, int y1, int x2, int y2);
  // A phase animation's SetChildOffset: moves a child of the board animation.
  void ScriptSetChildOffset(int id, float x, float y);
  void TurnOver();
  // The lot's building and palette, as the loading and the set-up read them.
  void ReadBuildingOfLot();
  // The lot's "initialCheckers" on the board.
  void PlaceInitialCheckers();
  // The lot's building picture, the plain one when its palette variant is
  // missing (logged); null when neither loads.
  boost::shared_ptr<TTexture> LoadBuildingPicture();
  // The work of the current state (after the pre-steps of a step).
  void StepState();
  void StepWaitingForGame();
  void StepWaitingForMove();
  void StepFalling();
  void StepTurnOver();
  // A collapse moves on to state 27 (next step in 900 ms); else to next.
  void CollapseOr(int next);
  void DoRestartCommand(const str& text, int sender);
  // Knocks every checker off the board but blocks (and "none" checkers
  // when keepNone); the knocked-off ones join mVictoryCheckers when
  // keepNone. Returns how many went.
  int KnockOffBoard(bool keepNone);

  // The end of a match and the player's progress.
  // A win of the campaign's next lot moves "nextcity" and "nexthouse" on.
  void AdvanceCampaign(TPrefs* prefs, int user);
  // The city's and the whole game's score totals to the high-score tables.
  void SubmitTotals(TPrefs* prefs, int user, bool multi);

  // Hands and pools.
  // The hands over the match's own pools and slots.
  TCityHands Hands();
  void DealHands();
  void FillCheckerPool(int which);
  // Refills a played slot from its side's pool; false when it stays empty.
  bool RefillHandSlot(int side, int slot);

  // Line battle.
  void RemoveVictoryCheckers();

  // Board map strings.
  void ParseBoardLayout(const str& map);

  // Drop and landing animation.
  void PlayCheckerAnims(const str& list, const TCheckerPtr& target, const TCheckerPtr& definer);
  void PlayDropAnimation();
  int DropChecker(int column, const TCheckerPtr& checker, int extra);
  // Watches the flight to the column and starts the drop when it ends.
  void AddDropAnimator(TCheckerMotion* flight);
  void OnCheckerLanded();
  void DropPlacedBonusLook();
  void ActivateChecker(int x, int y);

  // Fire, water, heavy and helium; map actions.
  void HeavyTest();
  void NudgeRow(float offset);
  void StoneResponse(int x, int y, float angle);
  void ToShiftState();

  // Scoring.
  void ClearScoreAdder();

  // Helper tasks and sounds.
  void ClearColumnHilites();
  // Spins a knocked-off checker's sprite while it flies.
  void StartRandomSpin(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& sprite, int spin, int jitter);
  str GetSoundPath(const str& name);
  void PlayCheckerSound();
  void PlayCheckerSoundKey(const str& key);
  // Plays a sound of the asset map once; false when it does not load.
  bool PlaySoundOnce(const str& path);

  // Drawing, input, messages, help, side bar.
  void UpdateSprites();
  void ShowRefilledSlot(int slot);
  void ClearColumnArrow();
  void UpdateOtherScore();
  void SetMessageDisplayTime(int ms);
  void RemoveBackground();
  // Sets the text of a text window under the game window, when there is one.
  void SetWindowText(const char* name, const str& text);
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
  // Takes the floating amounts of a round that ended early off the screen.
  void RemoveFloatingScores();
  // The line that asks for the click ending a match ("clickprompt" in the
  // game window): made while on, removed when not.
  void ShowClickPrompt(bool on);
  static constexpr int kClickPromptY = 232;
  // A key ends the display without a change of state: the prompt then
  // stays away.
  bool mEndClickTaken = false;
  void BindScreenScriptFunctions();
  // The first 14 characters of a side's display name.
  str ShortPlayerName(bool opponent);

  // The game's move members, the match's own as well.
  using TGame::mMovePending;
  using TGame::mPendingMove;
  using TGame::mSelectedSlot;

  // The members, in the order the match lays them out.
  std::map<str, int> mScoreAdders;
  TTaskList mTasks;
  // What the animations' scripts call back into the match: it outlives
  // mAnimations (deleted by the destructor) and goes with the match.
  TScriptCallbacks mScriptCallbacks;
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
  // This program's player number on the game connection; -2 (no sender)
  // until the online game client sets it.
  int32_t mOwnNumber = -2;
  // The screen's state: turn frame, chat icon, pointer preview and pop-up.
  float mTurnFrameLevel = 0.0f;
  float mChatLevel = 0.0f;
  int32_t mChatDirection = 0;
  boost::shared_ptr<TSprite> mPreviewSprite;
  TCheckerPtr mLastHoverChecker;
  int32_t mLastHoverTime = 0;
  // Set by a click on the board, cleared once the pointer moves away from
  // where it clicked: no checker pop-up opens meanwhile.
  bool mHoverHeld = false;
  TPoint mHoverHeldAt;
  // The floating amounts still rising: their start point, width, height
  // and start time on the game clock.
  struct TFloatingSpot {
    TVec2 at;
    float width, height;
    int startMs;
  };
  std::vector<TFloatingSpot> mFloatingSpots;
  // Collapses of the present move.
  int32_t mSettleRounds = 0;
};

// The player highlight's glow window takes its two pictures here; a plain
// bitmap window shows the highlight picture.
void SetupGlowWindow(TWindow* window, const boost::shared_ptr<TTexture>& base,
                     const boost::shared_ptr<TTexture>& glow);
