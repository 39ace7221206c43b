// The city match's state machine: the pre-steps of every step, the work of
// each state, pausing and the change of turn.
#include <cmath>

#include "game/match/behavior.h"
#include "game/city/citymatch.h"
#include "game/city/cityscreen.h"
#include "engine/net/mpgamesocket.h"
#include "game/city/linebattle.h"
#include "game/classic/classicgame.h"
#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptbind.h"
#include "engine/window/windowscript.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"
#include "engine/window/window.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

// False means nothing was played: there is no game info, the path is empty or the assets give no
// sound for it. StepFalling relies on this to pick a stock sound instead.
bool TMetroGame::PlaySoundOnce(const str& path) {
  TGameInfo* info = GetGameInfo();
  if (!info || path.length() == 0) return false;
  boost::shared_ptr<TSound> sound = info->GetAssets().GetSound(path);
  if (!sound) return false;
  sound->Play(false);
  return true;
}

// While the match is paused the new state is parked in mSavedState and mMatchState stays
// eStatePaused; PauseGame(false) then puts the parked state in force. A direct write to
// mMatchState would let the match run on under the pause.
void TMetroGame::SetState(int state) {
  if (mPaused) {
    mMatchState = eStatePaused;
    mSavedState = state;
  } else {
    mMatchState = state;
  }
}

void TMetroGame::PauseGame(bool pause) {
  LogMessage("TMetroGame::PauseGame %d (starting state %d)", pause ? 1 : 0, mMatchState);
  if (!mActive) return;
  TGameInfo* info = GetGameInfo();
  if (pause) {
    // A second pause must stop here, or mSavedState would be overwritten with eStatePaused and the
    // real state lost.
    if (mPaused) return;
    // The pause menu comes over the board: a checker's pop-up would stay
    // on top of it.
    ReleaseHoverText();
    mSavedState = mMatchState;
    mMatchState = eStatePaused;
    mPaused = true;
    if (info) info->Pause(true);
    RunMatchScript("PauseGame(true); DoModal('menu/pausemenu.lua'); PauseGame(false);");
  } else if (mPaused) {
    mPaused = false;
    if (info) info->Pause(false);
    if (mMatchState == eStatePaused) mMatchState = mSavedState;
  }
}

void TMetroGame::NextTurn() {
  mCurrentSide = mCurrentSide == 0 ? 1 : 0;
  mMoveActive = 0;
  mMoveSent = false;
  mTurnFinished = false;
  // The local player's side is checked first. Each side is highlighted once, when its score comes
  // within 10000 of mVictory: with mVictory at 50000, from 40000 on.
  for (int side : {mPlayerId & 1, 1 - (mPlayerId & 1)})
    if (!mAboutToWinShown[side] && mScores[side] >= mVictory - 10000) {
      mAboutToWinShown[side] = true;
      SetPlayerHilight(true, side);
    }
  // Setting mBusy makes this branch run once per decided match. It also keeps StepWaitingForMove
  // from asking a player for another move.
  if (!mBusy && mWinner != -1) {
    mBusy = true;
    mGameOverTime = GetPlatformTime();
    SetPlayerHilight(false, 0);
    SetPlayerHilight(false, 1);
    // The game server learns that the match is decided.
    if (IsMultiplayerMatch())
      if (TMPGameSocket* socket = GetSocket()) socket->SendGameState(4);
  }
}

bool TMetroGame::Animate() {
  // The default interval is set first so that a state's own Schedule call further down can replace
  // it, such as 16 for motion or 900 for a fall.
  Schedule(50, true, true, false);
  if (!*mRoundFlag || !*mAliveFlag) return false;
  bool single = !IsMultiplayerMatch();
  // A single-player match gets no start from outside, so it sends @START to itself, after filling
  // slot 0 with a local player if nobody sits there.
  if (single && !mStartReceived) {
    if (!mPlayers[0]) {
      TPlayer* local = new TLocalPlayer();
      SetPlayer(0, local);
      local->SetGame(this);
    }
    DoMsg("@START", -1);
    // The flag is read again in case handling @START ended the match.
    if (!*mAliveFlag) return false;
  }
  // Loading skips the pre-steps below. The loading screen is a modal window itself, and the check
  // for a covering modal window could otherwise hold the match for it.
  if (mMatchState == eStateLoading || mMatchState == eStateWaitingForInit) {
    StepState();
    return TGame::Animate();
  }
  // Another modal window over the game window holds the match.
  TWindowManager* wm = GetWindowManager();
  TGameInfo* info = GetGameInfo();
  bool covered = mActive && mGameWindow && wm && wm->GetTopModal() &&
                 mGameWindow->GetParentModal() != wm->GetTopModal();
  if (covered) {
    // mHiddenPaused records that the clock was stopped here, so it is stopped once per covering
    // and not at every step.
    if (!mHiddenPaused) {
      mHiddenPaused = true;
      LogMessage("TMetroGame::Animate: GetClock()->Pause");
      if (info) info->GetGameClock().Pause();
    }
    // The two start-up states go on under a modal window; in the other states the step ends here.
    if (mMatchState != eStateWaitingForGame && mMatchState != eStateStarting) return true;
  } else if (mHiddenPaused) {
    // If the match is also paused, the clock stays stopped when the covering window goes;
    // PauseGame(false) deals with it later.
    if (!mPaused) {
      LogMessage("TMetroGame::Animate: GetClock()->Start");
      if (info) info->GetGameClock().Start();
    }
    mHiddenPaused = false;
  }
  if (mCurrentSide == 0 || mCurrentSide == 1)
    if (TPlayer* other = mPlayers[1 - mCurrentSide]) other->OnIdle();
  PulseCellDecorations();
  if (mMatchState != eStateGameOver) mEndClickTaken = false;
  ShowClickPrompt(mMatchState == eStateGameOver && !mEndClickTaken);
  // An exit asked for before eStateStarting is kept until that state or a later one, then sent
  // once.
  if (mExitRequested && mMatchState >= eStateStarting) {
    LogMessage("Sending mExitRequested @EXIT");
    DoMsg("@EXIT", -1);
    mExitRequested = false;
  }
  // A timed help script interrupts the match. The current state is noted in mReturnState before
  // the switch to eStateHelpPause. Afterwards the due time becomes the largest uint32_t, which no
  // clock value can exceed, so nothing fires until a new time is set.
  if (uint32_t(GetClockTime()) > mScriptDue) {
    mReturnState = mMatchState;
    SetState(eStateHelpPause);
    if (wm) wm->RunScriptString(mGameWindow, mScriptText);
    mScriptText = str();
    mScriptDue = std::numeric_limits<uint32_t>::max();
  }
  // States 10 to 37, falling excepted, need a checker in play. Without one the match falls back to
  // eStateWaitingForGame, which deals hands if none are dealt and starts again from there.
  if (mMatchState >= 10 && mMatchState <= 37 && mMatchState != eStateFalling && !mCheckerInPlay)
    SetState(eStateWaitingForGame);
  StepState();
  return TGame::Animate();
}

void TMetroGame::StepState() {
  // The help code gets each step first; when it takes the step, the switch below does not run.
  if (StepHelp()) return;
  TGameInfo* info = GetGameInfo();
  switch (mMatchState) {
    case eStateLoading:
      // With the assets already in, or no game info to ask, initialisation runs at once and no
      // loading screen opens.
      if (!info || info->AreAssetsLoaded()) {
        RealInit();
        return;
      }
      ReadBuildingOfLot();
      info->SetGameRunning(false);
      if (TWindowManager* wm = GetWindowManager(); wm && wm->GetScript()) {
        // The type is padded to two digits: type 7 gives bldg_07 followed by the palette suffix.
        str picture = str::Format("metro/bldgs/bldg_%02d%s", mBuildingType, mPaletteSuffix);
        // The loading screen calls "RealInit" once the assets are in.
        if (TWindowScript* s = wm->GetScript()) {
          lua_State* L = s->GetState();
          LuaSetGlobalClosure(L, "RealInit", [&] { LuaBindMethod(L, this, &TMetroGame::RealInit); });
        }
        wm->RunScriptFile(nullptr, "metro/metropreload.lua");
        // The picture depends on the lot, so it is added to the list after metropreload.lua has
        // run and before the loading dialog opens. The count is raised along with the table.
        wm->RunScriptString(nullptr, str::Format("table.insert(PreloadAssets,'%s');PreloadAssetsCount="
                                                 "PreloadAssetsCount+1;",
                                                 picture.c_str()));
        wm->RunScriptString(mGameWindow, "DoModal('common/loading.lua')");
      }
      SetState(eStateWaitingForInit);
      return;
    case eStateWaitingForGame:
      StepWaitingForGame();
      return;
    case eStateStarting:
      Schedule(16, true, true, false);
      SetState(eStateLotIntro);
      return;
    // The intro, the dialer's help and the help pause are the help code's
    // states (StepHelp, above).
    case eStateIntroFade: {
      Schedule(16, true, true, false);
      // The picture stands at full strength for 500 ms and then fades over 1000 ms: at 1000 ms
      // alpha is 1 - 500 * 0.001 = 0.5. After 1500 ms the window is removed and play begins.
      int elapsed = GetPlatformTime() - mIntroStart;
      if (elapsed > 1500) {
        RemoveBackground();
        SetState(eStateNewTurn);
      } else if (elapsed > 500 && mBackground) {
        mBackground->SetAlpha(1.0f - float(elapsed - 500) * 0.001f);
      }
      return;
    }
    case eStateNewTurn:
      RunMatchScript(IsMultiplayerMatch() ? "gNoRestartButton=true;" : "gNoRestartButton=nil;");
      SetState(eStateFireTest);
      [[fallthrough]];
    case eStateFireTest:
      if (FireTest()) {
        // This fire comes before the move, so no checker has landed. The flag lasts through the
        // burning, falling and shifting and brings eStateHeliumTest back to waiting for the move
        // instead of on to a landed state.
        mFirePending = true;
        SetState(eStateBurning);
        Schedule(900, true, true, false);
      } else {
        SidebarLockKicker(mCurrentSide == mPlayerId);
        SetState(eStateWaitingForMove);
      }
      return;
    case eStateBurning:
      // The burnt cells are closed up only after the running animations have ended.
      if (mAnimatingCount > 0) return;
      UpdateSprites();
      CollapseOr(eStateShiftTest);
      return;
    case eStateWaitingForMove:
      StepWaitingForMove();
      return;
    case eStateFalling:
      StepFalling();
      return;
    case eStateLanding:
      // The landing animations wait until the checker has stopped moving vertically. A checker
      // without a sprite passes straight through.
      if (mCheckerInPlay && mCheckerInPlay->GetSprite() && mCheckerInPlay->GetSprite()->mVelocity.y != 0.0f) {
        Schedule(16, true, true, false);
        return;
      }
      PlayCheckerAnims("landedanims", mCheckerInPlay, mCheckerInPlay);
      SetState(eStateLandingWait);
      return;
    case eStateLanded:
      LogMessage("eStateLanded %d", GetClockTime());
      SetState(eStateShiftTest);
      if (mCheckerInPlay && mCheckerInPlay->GetDefinition())
        PlaySoundOnce(GetSoundPath(mCheckerInPlay->GetDefinition()->GetString("hitsound", str())));
      return;
    case eStateShiftTest:
      // Arrows are applied one round at a time, 400 apart, until nothing moves. Only a board that
      // did shift goes through the collapse test before the helium test.
      if (mBoard.ApplyArrows()) {
        SetState(eStateShifting);
        Schedule(400, true, true, false);
      } else {
        SetState(eStateHeliumTest);
      }
      return;
    case eStateShifting:
      if (mBoard.ApplyArrows()) {
        Schedule(400, true, true, false);
      } else {
        SetState(eStateShiftCollapseTest);
      }
      return;
    case eStateShiftCollapseTest:
      CollapseOr(eStateHeliumTest);
      return;
    case eStateHeliumTest:
      // The state stays the same while something still rises, so lifting repeats step by step.
      // With mHeliumDelay at 150 the next round comes after 200.
      if (LiftHelium()) {
        Schedule(50 + mHeliumDelay, true, true, false);
        PlaySoundOnce(mHeliumSound);
      } else if (mFirePending) {
        SetState(eStateWaitingForMove);
        mFirePending = false;
        SidebarLockKicker(mCurrentSide == mPlayerId);
      } else {
        SetState(mCheckerInPlay ? mCheckerInPlay->GetLandedState() : int(eStateLandedPlain));
      }
      return;
    case eStateMapActions:
      RunMapActions();
      return;
    case eStateActiveAnims:
      RunActiveAnims();
      return;
    case eStateHeavyTest:
      HeavyTest();
      return;
    case eStateAnimsDone:
      SetState(eStateShiftTest);
      return;
    case eStateLandedPlain:
      SetState(eStateCollapseTest);
      return;
    case eStateCollapseTest:
      LogMessage("eStateCollapseTest: %d", GetClockTime());
      CollapseOr(eStateBattleTest);
      return;
    case eStateCollapsing:
      LogMessage("eStateCollapsing: %d", GetClockTime());
      // A conveyor that lifts a checker into free air and the fall that
      // brings it back undo each other for ever: after a few rounds the
      // board stays as it fell and the turn goes on.
      if (++mSettleRounds > kMaxSettleRounds) {
        LogMessage("The conveyors and the fall undo each other: the board stays as it is this turn");
        SetState(eStateBattleTest);
        return;
      }
      SetState(eStateShiftTest);
      return;
    case eStateBattleTest:
      LogMessage("eStateBattleTest: %d", GetClockTime());
      // The flag must be cleared before CheckBoard, since it is read right after as the result of
      // this test; a line from an earlier test would otherwise start another battle.
      mLinesFound = false;
      CheckBoard();
      SetState(mLinesFound ? eStateBattleAnimation : eStateNoBattle);
      return;
    case eStateRemovingCheckers:
      RemoveVictoryCheckers();
      return;
    case eStateCheckersRemoved:
      UpdateSprites();
      // Removed checkers leave gaps, so the board settles again from the shift test and can reach
      // another battle test in the same turn.
      SetState(eStateShiftTest);
      return;
    case eStateNoBattle:
      UpdateSprites();
      SetState(eStateTurnOver);
      return;
    case eStateTurnOver:
      StepTurnOver();
      return;
    case eStateSkillBonus:
      FinishSkillBonus();
      return;
    default:
      // The battle animation's states belong to the line battle; the rest
      // only wait.
      StepMatchBattle(*this);
      return;
  }
}

// The given state is entered only if no column fell. After a fall the match goes to
// eStateCollapsing instead, which starts settling over from the shift test, so callers can't count
// on reaching their own next state.
void TMetroGame::CollapseOr(int next) {
  if (mBoard.CollapseColumns()) {
    SetState(eStateCollapsing);
    Schedule(900, true, true, false);
  } else {
    SetState(next);
  }
}

void TMetroGame::RemoveBackground() {
  if (!mBackground) return;
  if (TWindowManager* wm = GetWindowManager()) {
    // The window is taken out of its parent before it is deleted, so the parent does not keep a
    // pointer to it.
    if (mBackground->GetParent()) mBackground->GetParent()->RemoveChild(mBackground);
    wm->DeleteWindow(mBackground);
  }
  mBackground = nullptr;
}

void TMetroGame::StepWaitingForGame() {
  // The background is built once. Its name has to be set and the window added to the game window
  // before the script runs, because the script enables it by name.
  if (!mBackgroundShown && mGameWindow) {
    mBackgroundShown = true;
    RemoveBackground();
    mBackground = new TBitmapWindow();
    mBackground->SetName(str("background"));
    mBackground->SetPosition(int(mBoardLayout.mBackgroundX), int(mBoardLayout.mBackgroundY));
    if (boost::shared_ptr<TTexture> picture = LoadBuildingPicture()) mBackground->SetTexture(picture, 1.0f);
    mBackground->SetAlpha(1.0f);
    mGameWindow->AddChild(mBackground, false);
    RunMatchScript("EnableWindow('background', true)");
    mGameWindow->Invalidate();
  }
  bool single = !IsMultiplayerMatch();
  TGameInfo* info = GetGameInfo();
  bool connected = info && info->IsGameConnected();
  // Both kinds of match need the start message, the game window and the status window; a
  // multiplayer match also needs its connection.
  bool ready = mStartReceived && mGameWindow && (single || connected) && mStatusWindow;
  if (ready) {
    SidebarSetupPlayers(mPlayerId == 1);
    // This state can be entered again during a match, so hands already dealt are kept.
    if (!mHands[0][0])
      DealHands();
    else if (!single)
      LogMessage("ERROR: Found a checker already dealt in eStateWaitingForGame");
    SetState(eStateStarting);
    return;
  }
  LogMessage("Game connected: %d, BW: %x, Seeded: %d, this: %x", connected ? 1 : 0,
             unsigned(uintptr_t(mGameWindow)), mStartReceived ? 1 : 0, unsigned(uintptr_t(this)));
  Schedule(500, true, true, false);
  // A multiplayer match without a connection gives up at the first step that is not ready; it does
  // not use the retries below.
  if (!single && !connected) {
    SendGameMessage("@TIMEOUT");
    SetState(eStateTimedOut);
    return;
  }
  // Counting from zero, the 31st unready step times out, after 30 waits of 500 ms or about 15
  // seconds.
  if (++mRetryCount > 30) {
    SendGameMessage("@TIMEOUT");
    SetState(eStateTimedOut);
  }
}

void TMetroGame::StepWaitingForMove() {
  int side = mCurrentSide & 1;
  // mTurnStarted lets MyTurn be called once per turn although this state is stepped many times;
  // taking the move clears it.
  if (!mBusy && !mTurnStarted) {
    mTurnStarted = true;
    if (mPlayers[side]) mPlayers[side]->MyTurn();
  }
  if (!mHands[mPlayerId & 1][0]) {
    LogMessage("ERROR: Found NO checkers dealt in eStateWaitingForMove");
    SetState(eStateWaitingForGame);
    return;
  }
  if (!mMovePending) {
    Schedule(12, true, true, false);
    return;
  }
  mMoveActive = 1;
  mMovePending = false;
  mTurnStarted = false;
  mSettleRounds = 0;
  if (mCurrentSide == mPlayerId) SidebarLockKicker(false);
  LogMessage("@MOVE NOTICED by %d", mPlayerId);
  // A slot number outside the hand counts as slot 0.
  int slot = IsHandSlot(mSelectedSlot) ? mSelectedSlot : 0;
  TCheckerPtr checker = mHands[side][slot];
  if (!checker) {
    LogMessage("Move refused: hand slot %d of side %d is empty", slot, side);
    // The state is unchanged and mTurnStarted is already cleared, so the next step asks the same
    // side for a move again.
    mMoveActive = 0;
    return;
  }
  // The first column from the chosen one that takes the checker; when none
  // does the board is emptied by the end of the turn.
  int width = mBoard.GetWidth();
  // A column off the board becomes 0. The search wraps and tries each column once: on a board 7
  // wide, a choice of 5 tries 5, 6, 0, 1, 2, 3, 4.
  int column = mPendingMove >= 0 && mPendingMove < width ? mPendingMove : 0;
  bool found = false;
  for (int tries = 0; tries < width; ++tries) {
    if (!checker->GetBehavior() || checker->GetBehavior()->CanDrop(column)) {
      found = true;
      break;
    }
    column = (column + 1) % width;
  }
  if (!found) {
    LogMessage("No column takes checker type %s: the turn ends", checker->GetType().c_str());
    // The checker stays in its hand slot. mBoardFull tells StepTurnOver to clear the board before
    // the turn passes.
    mBoardFull = true;
    mMoveActive = 0;
    mCheckerInPlay = checker;
    SetState(eStateTurnOver);
    return;
  }
  mPendingMove = column;
  mCheckerInPlay = checker;
  if (checker->GetSprite()) checker->GetSprite()->mPosition.z = 0.0f;
  // The other player must hear of the move while mCurrentSide still names the mover, because
  // TCityPlayer::OpponentMoved reads it.
  if (TPlayer* other = mPlayers[1 - side]) other->OpponentMoved(column);
  LogMessage("Playing checker type %s", checker->GetType().c_str());
  if (mCurrentSide == mPlayerId) SidebarSetSlot(slot, TCheckerPtr());
  if (!RefillHandSlot(side, slot)) LogMessage("Hand slot %d of side %d stays empty: the pool has no checkers", slot, side);
  if (boost::shared_ptr<TSprite> sprite = checker->GetSprite()) {
    TKnockOffMotion* flight = new TKnockOffMotion(checker, false, false, -1);
    if (mCurrentSide == mPlayerId) {
      SidebarKick(true);
      flight->mStopMovingRight = true;
    } else {
      flight->mStopMovingLeft = true;
      // The opponent's checker enters from a fixed point and flies left; the local player's flies
      // right from where its sprite already is.
      sprite->SetPosition(TVec2{840.0f, 92.0f});
    }
    // Row -1 is the place just above the top row, where the drop into the column begins.
    TVec2 target = mBoard.CellToScreen(column, -1);
    bool slow = checker->IsSlowFall();
    float speed = slow ? 2878.26f : 15433.04f;
    float t = slow ? 0.3f : 0.2f;
    flight->mSpeed = speed;
    flight->mTarget = target;
    SidebarReleaseSprite(checker);
    AddSprite(sprite);
    sprite->ClearForces();
    sprite->AddForce(flight);
    const TVec3& at = sprite->mPosition;
    // The speed acts as a constant downward pull, so this start velocity reaches the target after
    // t seconds. For a fast checker with 300 to go down, vy = 300 / 0.2 - 0.2 * 15433.04 * 0.5,
    // about -43: it first rises slightly.
    sprite->mVelocity = TVec3{(target.x - at.x) / t, (target.y - at.y) / t - t * speed * 0.5f, 0.0f};
  }
  ClearColumnHilites();
  Schedule(16, true, true, false);
  SetState(eStateDropAnimation);
  // The forces were cleared before the flight was added, so back() is that flight. Adding another
  // force in between would break the cast.
  if (boost::shared_ptr<TSprite> sprite = checker->GetSprite())
    AddDropAnimator(static_cast<TCheckerMotion*>(sprite->GetForces().back()));
  else
    AddDropAnimator(nullptr);
}

void TMetroGame::StepFalling() {
  TCheckerPtr checker = mCheckerInPlay;
  boost::shared_ptr<TSprite> sprite = checker ? checker->GetSprite() : boost::shared_ptr<TSprite>();
  TLuaTable* def = checker ? checker->GetDefinition() : nullptr;
  if (sprite) {
    float distance = std::fabs(checker->GetTarget().y - sprite->mPosition.y);
    // Despite its key, falltime is compared with the distance left to the target. Zero or a
    // missing entry selects the defaults below.
    float threshold = def ? float(def->GetNumber("falltime", 0)) : 0.0f;
    // A light checker falls slowly and sounds nearer its landing.
    if (threshold == 0.0f) threshold = checker->IsLight() ? 60.0f : 200.0f;
    if (distance >= threshold) return;
  }
  str fall = def ? def->GetString("fallsound", str()) : str();
  // Without a sound of its own the checker gets one of five stock sounds: a Next() of 12 gives 12
  // % 5 + 1 = 3.
  if (!PlaySoundOnce(GetSoundPath(fall)))
    PlaySoundOnce(str::Format("audio/common/sfx_checker_fall_%d.ogg?group=1000", int(mCosmetic.Next() % 5) + 1));
  SetState(eStateLanding);
}

void TMetroGame::StepTurnOver() {
  mLineRecords.clear();
  mScoredCheckers.clear();
  // A full board takes several steps: wait for animations, show the message once, then knock the
  // checkers off and wait 2000. The flags are cleared by then, so the following step ends the
  // turn. A free cell in the top row cancels all this.
  if (mBoardFull) {
    if (mAnimatingCount > 0) return;
    bool room = false;
    for (int x = 0; x < mBoard.GetWidth(); ++x)
      if (!mBoard.IsBlocked(x, 0) && !mBoard.IsOccupied(x, 0)) room = true;
    if (room) {
      mBoardFull = mBoardFullShown = false;
    } else if (!mBoardFullShown) {
      mBoardFullShown = true;
      if (!mMessage) mMessage = MakeGrowMessage("filledboard", false, 800);
      return;
    } else {
      KnockOffBoard(false);
      mBoardFull = mBoardFullShown = false;
      Schedule(2000, true, true, false);
      return;
    }
  }
  UpdateSprites();
  mColumnFlash.SetHilite(-1, 2, 0);
  LogMessage("eStateTurnOver: %d", GetClockTime());
  TurnOver();
  LogMessage("time stamp %d", GetClockTime());
  Schedule(16, true, true, false);
}

// With keepNone false, blocked cells and colour 3 stay. With it true, blocked cells are cleared
// too, colours 3 and 4 stay, and the checkers are collected in mVictoryCheckers. Returns how many
// cells were emptied.
int TMetroGame::KnockOffBoard(bool keepNone) {
  int count = 0;
  for (int y = 0; y < mBoard.GetHeight(); ++y)
    for (int x = 0; x < mBoard.GetWidth(); ++x) {
      if (!keepNone && mBoard.IsBlocked(x, y)) continue;
      TCheckerPtr c = mBoard.GetChecker(x, y);
      if (!c || c->GetColor() == 3 || (keepNone && c->GetColor() == 4)) continue;
      if (boost::shared_ptr<TSprite> sprite = c->GetSprite()) {
        sprite->ClearForces();
        TKnockOffMotion* motion = new TKnockOffMotion(c, false, false, -1);
        sprite->AddForce(motion);
        StartRandomSpin(motion, sprite, 250, 50);
      } else {
        SKV_ASSERT_AT(false && "checker->GetSprite()", "game/metrogame", 903);
      }
      if (keepNone) mVictoryCheckers.push_back(c);
      // The cell is emptied at once, while the sprite is still flying off.
      mBoard.PlaceChecker(x, y, TCheckerPtr(), true, TBoard::kPlaceKeep);
      ++count;
    }
  return count;
}
