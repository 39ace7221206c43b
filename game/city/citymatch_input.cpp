// How the pointer acts on a city match: a click on a column plays the
// selected hand checker, the pointer over a column shows the preview and the
// landing arrow, a hover over a checker explains it, the right button turns
// the dialer; clicks also end the end-of-match displays.
#include "engine/sprite/animation.h"
#include "game/match/behavior.h"
#include "game/city/citymatch.h"
#include "game/city/cityscore.h"
#include "game/city/cityscreen.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptcode.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"
#include "game/city/statuswindow.h"
#include "engine/window/mousehover.h"
#include "engine/window/windowmanager.h"

#include <cstdlib>

namespace {

// How far the pointer may shake after a click and still hold the pop-ups
// back, and the pop-up's distance from the pointer.
constexpr int kHoverHoldSlack = 3;
constexpr int kHoverOffset = 10;

StatusWindow* InputSideBar(TWindow* window) { return dynamic_cast<StatusWindow*>(window); }

}  // namespace

TCheckerPtr TMetroGame::GetSelectedChecker() {
  int slot = GetDialerPosition();
  return IsHandSlot(slot) ? mHands[mCurrentSide & 1][slot] : TCheckerPtr();
}

bool TMetroGame::CanDropInColumn(int column) {
  TCheckerPtr checker = GetSelectedChecker();
  if (!IsColumnOnBoard(column, "CanDropInColumn") || !checker || !checker->GetBehavior()) return false;
  return checker->GetBehavior()->CanDrop(column);
}

bool TMetroGame::OnMouseDown(const TPoint& p) {
  // The pointer that clicked rests over the falling checker and its column:
  // no pop-up opens there until it moves on.
  mHoverHeld = true;
  mHoverHeldAt = p;
  ReleaseHoverText();
  switch (mMatchState) {
    case eStateWaitingForGame:
    case eStateWaitingForSpinner:
      return false;
    case eStateSkillBonus: {
      if (mWinner == mPlayerId)
        if (auto* adder = dynamic_cast<TScoreAdder*>(mScoreAdder)) {
          adder->mTarget = adder->mCurrent = mScores[mPlayerId & 1];
          mShownScore = adder->mCurrent;
        }
      if (StatusWindow* bar = InputSideBar(mStatusWindow)) {
        if (mWinner == 0 || mWinner == 1) bar->SetHouseBonusLevel(1 - mWinner, 1.0f);
        bar->Invalidate();
      }
      if (TGameInfo* info = GetGameInfo())
        if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound("audio/metro/sfx_skill_score.ogg?group=1000"))
          sound->Stop(-1);
      SetState(eStateGameOver);
      return true;
    }
    case eStateGameOver:
      mEndClickTaken = true;
      ShowClickPrompt(false);
      SetState(eStateDropAnimation);
      SendGameMessage("@DROP");
      RunMatchScript("Pause(3000);if not kGameClosed then  CreateChild('board',kGameOver);end");
      return true;
    case eStateWaitingForMove: {
      TPoint cell = mBoardLayout.PixelToCell(float(p.mX), float(p.mY));
      if (cell.mX == -1) return false;
      ColumnClicked(cell.mX);
      return true;
    }
    default:
      return false;
  }
}

bool TMetroGame::OnMouseMove(int x, int y) {
  if (mHoverHeld && (std::abs(x - mHoverHeldAt.mX) > kHoverHoldSlack || std::abs(y - mHoverHeldAt.mY) > kHoverHoldSlack))
    mHoverHeld = false;
  TPoint cell = mBoardLayout.PixelToCell(float(x), float(y));
  int column = cell.mX;
  TCheckerPtr checker = GetSelectedChecker();
  if (mCurrentSide != mPlayerId || !checker) {
    ClearColumnArrow();
    return false;
  }
  if (column == -1 || mMoveActive || mMovePending || mMoveSent || mBusy || !CanDropInColumn(column)) {
    ClearColumnArrow();
    return true;
  }
  mPreviewSprite = checker->GetSprite();
  if (column == mArrowColumn) return true;
  mArrowColumn = column;
  PlaySoundOnce("audio/common/sfx_select_column.ogg?group=1000");

  int row = ArrowRow(column, checker);
  if (!mAnimations) return true;
  // The last column's arrow goes even when this column shows none.
  if (mArrowId && mAnimations->FindChild(mArrowId)) mAnimations->FindChild(mArrowId)->Stop();
  mArrowId = 0;
  if (row < 0) return true;
  TVec2 at = mBoard.CellToScreen(column, -1);
  str script = str::Format("common/arrow%d.lua", row);
  mArrowId = mAnimations->SpawnChild(script, "DoAnim", int(at.x) - 32, int(at.y) - 75, str(), str());
  if (TAnimation* arrow = mAnimations->FindChild(mArrowId))
    if (TGameInfo* info = GetGameInfo())
      if (boost::shared_ptr<TScriptCode> chunk = arrow->GetScriptChunk()) info->GetAssets().Load(script, chunk);
  return true;
}

int TMetroGame::ArrowRow(int column, const TCheckerPtr& checker) {
  if (checker->IsLevelFall()) return checker->GetKind() == Level3 ? 3 : 2;
  // A heavy checker passes the checkers in its way.
  bool heavy = checker->IsHeavyFall();
  int row = -1;
  for (int r = 0; r < mBoard.GetHeight(); ++r) {
    if (mBoard.IsBlocked(column, r) || (!heavy && mBoard.GetChecker(column, r))) break;
    row = r;
    if (mBoard.IsBlockedCell(column, r)) break;
  }
  return row;
}

void TMetroGame::ClearColumnArrow() {
  if (mArrowColumn != -1) {
    if (mArrowId && mAnimations)
      if (TAnimation* arrow = mAnimations->FindChild(mArrowId)) arrow->Stop();
    mArrowId = 0;
    mArrowColumn = -1;
  }
  mPreviewSprite.reset();
}

bool TMetroGame::OnMouseHover(const TPoint& p) {
  if (mHoverHeld) return true;
  TPoint cell = mBoardLayout.PixelToCell(float(p.mX), float(p.mY));
  if (cell.mX < 0 || cell.mY < 0) return true;
  TCheckerPtr checker = mBoard.GetChecker(cell.mX, cell.mY);
  if (!checker) return true;
  int now = GetPlatformTime();
  if (checker == mLastHoverChecker && now - mLastHoverTime < 3000) return true;
  LogMessage("TMetroGame::OnMouseHover doing popup");
  mLastHoverChecker = checker;
  mLastHoverTime = now;
  str text = CheckerDescription(checker);
  const TVec3& at = checker->GetTarget();
  TPoint a(int(at.x - mBoardLayout.mXSpacing * 0.5f), int(at.y - mBoardLayout.mYSpacing * 0.5f));
  TPoint b(int(at.x + mBoardLayout.mXSpacing * 0.5f), int(at.y + mBoardLayout.mYSpacing * 0.5f));
  TPoint pointer = p;
  if (mGameWindow) {
    mGameWindow->ClientToScreen(a);
    mGameWindow->ClientToScreen(b);
    mGameWindow->ClientToScreen(pointer);
  }
  TPopupWindow* popup = ShowHoverText(pointer, text, TRect(a.mX, a.mY, b.mX, b.mY));
  // Over the right-hand columns the pop-up opens to the pointer's left, so
  // that it never covers the side bar's hand.
  if (popup && mStatusWindow) {
    TRect bar;
    mStatusWindow->GetScreenRect(&bar);
    TRect own;
    popup->GetScreenRect(&own);
    if (own.mX2 > bar.mX1 && own.mX1 < bar.mX1) {
      int x = pointer.mX - kHoverOffset - popup->GetWidth();
      if (x < 0) x = 0;
      popup->SetPosition(x, own.mY1);
    }
  }
  return true;
}

void TMetroGame::OnRightClick() {
  if (mWinner == -1 || mMatchState == eStateWaitingForMove)
    if (StatusWindow* bar = InputSideBar(mStatusWindow)) bar->TurnDialer();
  if (mPreviewSprite) {
    TVec2 at = mBoardLayout.CellToPixel(mArrowColumn, -1);
    StartEffect("fx/qrx_newhandchecker.lua", at.x, at.y, 0.0f);
  }
}

void TMetroGame::OnMoveRefused() {
  LogMessage("Move refused (side %d to move, state %d)", mCurrentSide, mMatchState);
  SidebarKick(false);
}
