// What the city match draws in each frame beyond the windows' own drawing,
// the per-step display upkeep, and the match's calls into its side bar.
#include <algorithm>
#include <cmath>

#include "engine/sprite/animation.h"
#include "game/city/citymatch.h"
#include "game/city/cityscore.h"
#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/platform/platform.h"
#include "engine/sprite/sprite.h"
#include "game/city/statuswindow.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

// The turn frame and the chat icon change by these fractions per ms.
constexpr float kFrameRate = 0.00125f;
// At 0.001 per ms a change of 1.0 in the chat icon's level takes 1000 ms of drawn time.
constexpr float kChatRate = 0.001f;
// Effects advance in steps of at most this many ms.
constexpr int kEffectStepMs = 20;

// Gives null both for no window and for a window of another type, so each caller tests the result
// before using it.
StatusWindow* SideBar(TWindow* window) { return dynamic_cast<StatusWindow*>(window); }

}  // namespace

// The order of the calls is the order of the layers: weather first, then the base game, the column
// flash and the animations, then the preview, the turn frame, the grey veil and the checker
// effects on top.
void TMetroGame::Draw() {
  TGameInfo* info = GetGameInfo();
  TWindowManager* wm = GetWindowManager();
  // The match counts as covered when the top modal window is not the one that holds the game
  // window. mHiddenPaused makes the clock stop once per covering, not once per frame.
  if (mActive && mGameWindow && wm && wm->GetTopModal() && mGameWindow->GetParentModal() != wm->GetTopModal()) {
    if (!mHiddenPaused) {
      LogMessage("Hidden pause");
      mHiddenPaused = true;
      if (info) info->GetGameClock().Pause();
    }
  } else if (mActive && mHiddenPaused) {
    // A match that the player has paused as well keeps its clock standing when it is uncovered;
    // just the hidden flag is dropped.
    if (!mPaused) {
      LogMessage("Hidden resume");
      if (info) info->GetGameClock().Start();
    }
    mHiddenPaused = false;
  }

  TPlatform* platform = GetPlatform();
  int state = mMatchState;
  // Before the match is ready the window area is filled black and nothing else is drawn. The
  // return comes before mLastDrawTime is set, so the first full frame may see a long gap, which
  // the limit on dt below cuts down.
  if (state == eStateLoading || state == eStateWaitingForInit ||
      (state == eStateWaitingForGame && !mBackgroundShown)) {
    if (platform && mGameWindow) {
      TRect r;
      mGameWindow->GetScreenRect(&r);
      platform->FillRect(r.mX1, r.mY1, r.mX2, r.mY2, TColor(0, 0, 0, 1.0f), boost::shared_ptr<TTexture>());
    }
    return;
  }
  if (state == eStateWaitingForGame) return;
  if (state == eStateStarting) Animate();

  int now = GetClockTime();
  // The step is held to 0..100 ms, so that a stall or a clock set back makes no jump in the fades
  // and effects: a gap of 350 ms counts as 100, one of -20 as 0.
  int dt = std::min(now - mLastDrawTime, 100);
  if (dt < 0) dt = 0;
  mLastDrawTime = now;

  if ((mCity == 0 || mCity == 1) && mWeather) {
    mWeather->Update(dt);
    mWeather->Draw(TVec2{400.0f, 300.0f});
  }
  TGame::Draw();
  mColumnFlash.Draw(0.0f, -33.0f);
  if (mAnimations) mAnimations->Draw(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0);

  // The frame's colour follows the local player's side. Without the texture the whole block below
  // is skipped, the preview and the chat icon included.
  boost::shared_ptr<TTexture> frame =
      info ? info->GetAssets().GetTexture(mPlayerId == 0 ? "common/redframe" : "common/blackframe")
           : boost::shared_ptr<TTexture>();
  if (frame) {
    if (mPreviewSprite) {
      // The preview is the hand checker's own sprite (OnMouseMove takes it from the checker), so
      // its position and alpha are saved here and put back after the half-transparent drawing
      // above the column. Otherwise the checker in the hand would move and fade too.
      TVec3 at = mPreviewSprite->mPosition;
      float alpha = mPreviewSprite->mAlpha;
      mPreviewSprite->mAlpha = 0.5f;
      TVec2 cell = mBoardLayout.CellToPixel(mArrowColumn, -1);
      mPreviewSprite->SetPosition(TVec2{cell.x, cell.y - 17.0f});
      mPreviewSprite->Draw(TVec3{0, 0, 0}, 1.0f, 0.0f, 1.0f);
      mPreviewSprite->mPosition = at;
      mPreviewSprite->mAlpha = alpha;
    }
    if (!mBusy) {
      // Centres the frame over the board: with the board's left edge at 100, 8 columns of 50 and a
      // frame 300 wide, x is 100 + 200 - 150 = 150.
      float x = mBoardLayout.mX + float(mBoardLayout.mBoardSize.mX) * mBoardLayout.mXSpacing * 0.5f - float(frame->GetWidth()) * 0.5f;
      // The frame fades out in the local player's turn and in during the other side's, each in
      // about 800 ms. A step of 100 ms adds 0.125, so the level can end a little above 1, which is
      // why the text's alpha below is limited again.
      if (mCurrentSide == mPlayerId) {
        if (mTurnFrameLevel > 0.0f) mTurnFrameLevel -= float(dt) * kFrameRate;
      } else if (mTurnFrameLevel < 1.0f) {
        mTurnFrameLevel += float(dt) * kFrameRate;
      }
      if (mTurnFrameLevel > 0.0f) {
        frame->Draw(x, 40.0f, mTurnFrameLevel, 1.0f, nullptr);
        // Only an online match has the words (made at set-up); the frame's
        // ring passes above and around them.
        if (mWaitingText) {
          mWaitingText->SetColor(TColor(1, 1, 1, std::min(mTurnFrameLevel, 1.0f)));
          mWaitingText->Draw(TRect(92, 54, 800, 600), 1.0f, 0, 1.0f, boost::shared_ptr<TTexture>());
        }
      }
    }
    if (info && info->IsMultiplayer()) {
      // Direction -1 lets the level sink to -3, then restarts it at 0 and turns it upwards;
      // direction 1 raises it to 1 and ends the cycle with 0. Since the icon's alpha never goes
      // below 0.3, a fall from 1 dims it for 700 ms and then holds it dim until the level has
      // climbed back past 0.3.
      if (mChatDirection == -1) {
        mChatLevel -= float(dt) * kChatRate;
        if (mChatLevel < -3.0f) {
          mChatLevel = 0.0f;
          mChatDirection = 1;
        }
      } else if (mChatDirection == 1) {
        mChatLevel += float(dt) * kChatRate;
        if (mChatLevel > 1.0f) {
          mChatLevel = 1.0f;
          mChatDirection = 0;
        }
      }
      if (mGameWindow)
        if (TBitmapWindow* chat = CastTo<TBitmapWindow>(mGameWindow->FindChild("chatbitmap")))
          chat->SetAlpha(std::max(mChatLevel, 0.3f));
    }
  }

  if (mBusy) {
    // Runs from 0 to 1 in the first second after mGameOverTime and then stays at 1.
    float t = std::min(float(GetPlatformTime() - mGameOverTime) * 0.001f, 1.0f);
    if (info)
      if (boost::shared_ptr<TTexture> grey = info->GetAssets().GetTexture("common/grey"))
        grey->DrawSprite(TVec2{400.0f, 300.0f}, t, 120.0f, 120.0f, 0.0f, nullptr, nullptr, 0);
  }

  // The iterator moves on only at the end of the body; each branch that drops an effect takes the
  // next one from erase and continues, as the erased iterator is no longer valid.
  for (auto it = mEffects.begin(); it != mEffects.end();) {
    TCheckerEffect& e = it->second;
    TVec2 p{e.position.x, e.position.y};
    if (e.checker) {
      // With a checker, the effect's own position is an offset from the checker's sprite, so the
      // effect follows it as it falls.
      if (boost::shared_ptr<TSprite> sprite = e.checker->GetSprite()) {
        p.x += sprite->mPosition.x;
        p.y += sprite->mPosition.y;
      }
      // An effect does not outlive its checker's stay on the board.
      if (mBoard.FindChecker(e.checker).x == -1) {
        it = mEffects.erase(it);
        continue;
      }
    }
    if (e.particles) {
      // A frame of 50 ms is played as steps of 20, 20 and 10.
      for (int left = dt; left > 0; left -= kEffectStepMs) e.particles->Update(std::min(left, kEffectStepMs));
      if (e.particles->IsDone()) {
        it = mEffects.erase(it);
        continue;
      }
      e.particles->Draw(p);
    } else if (e.animation) {
      if (e.animation->IsDone()) {
        it = mEffects.erase(it);
        continue;
      }
      // An effect on a hidden checker is skipped but kept, and shows again with the sprite. One
      // without a checker or sprite is always shown.
      bool shown = !e.checker || !e.checker->GetSprite() || e.checker->GetSprite()->mVisible;
      if (shown) e.animation->Draw(p.x, p.y, 1.0f, 1.0f, 0.0f, 0);
    } else {
      it = mEffects.erase(it);
      continue;
    }
    ++it;
  }

  // A covered match keeps its own timing while its clock stands.
  if (mHiddenPaused) Animate();
}

// Lets the decorations under checkers pulse while a move is awaited. The sine has a period of 4000
// ms and b runs between 0 and 0.75, with a as its opposite: at t = 1000 b is 0.75 and a is 0, at t
// = 3000 it is the other way round.
void TMetroGame::PulseCellDecorations() {
  uint32_t t = uint32_t(GetClockTime());
  float b = float((std::sin(double(t) * 0.0015707963) + 1.0) * 0.375);
  float a = 0.75f - b;
  bool waiting = mMatchState == eStateWaitingForMove;
  int now = GetPlatformTime();
  // Each change between waiting and not waiting restarts the one-second blend, so the pulse starts
  // from and returns to a steady 0.75 without a jump. Halfway in, with a = 0.25, fa is 0.75 + 0.5
  // * (0.25 - 0.75) = 0.5.
  if (waiting != mPulseOn) {
    mPulseTime = now;
    mPulseOn = waiting;
  }
  float f = std::min(float(uint32_t(now - mPulseTime)) * 0.001f, 1.0f);
  float fa, fb;
  if (waiting) {
    fa = 0.75f + f * (a - 0.75f);
    fb = 0.75f + f * (b - 0.75f);
  } else {
    fa = a + f * (0.75f - a);
    fb = b + f * (0.75f - b);
  }
  for (int y = 0; y < mBoard.GetHeight(); ++y)
    for (int x = 0; x < mBoard.GetWidth(); ++x) {
      boost::shared_ptr<TSprite>& decor = mBoard.GetCellDecor(x, y);
      if (!decor) continue;
      // Odd and even cells take the opposite phases, as on a chessboard; a free cell shows its
      // decoration in full.
      decor->mAlpha = mBoard.IsOccupied(x, y) ? (((x + y) & 1) ? fa : fb) : 1.0f;
    }
}

// Clears away what the last move left: the winning checkers lose their sprites and their cells,
// then the flying sprites of the side to move go. A checker no longer on the board (x of -1) needs
// no cell emptied.
void TMetroGame::UpdateSprites() {
  for (const TCheckerPtr& c : mVictoryCheckers) {
    if (!c) continue;
    if (c->GetSprite()) RemoveSprite(c->GetSprite());
    TBoardCell cell = mBoard.FindChecker(c);
    if (cell.x != -1) mBoard.PlaceChecker(cell.x, cell.y, TCheckerPtr(), true, TBoard::kPlaceKeep);
  }
  mVictoryCheckers.clear();
  std::list<boost::shared_ptr<TSprite>>& flying = mFlyingSprites[mCurrentSide & 1];
  for (const boost::shared_ptr<TSprite>& sprite : flying) RemoveSprite(sprite);
  flying.clear();
}

void TMetroGame::Update(TWindow*) {
  // The text is set only when the score has changed, while the opponent's score is refreshed in
  // each call.
  if (GetScore() != mShownScoreText) {
    mShownScoreText = GetScore();
    if (mStatusWindow)
      if (TText* text = CastToText(mStatusWindow->FindChild("score"))) text->SetText(FormatScore(mShownScoreText));
  }
  UpdateOtherScore();
}

void TMetroGame::SetStatusWindow(TWindow* window) {
  TGame::SetStatusWindow(window);
  StatusWindow* bar = SideBar(window);
  // An empty first slot is taken as a hand not dealt yet, and the bar is then left as it is.
  if (!bar || !mHands[mPlayerId & 1][0]) return;
  bar->ClearHand();
  for (int slot = 0; slot < kHandSlots; ++slot) {
    const TCheckerPtr& c = mHands[mPlayerId & 1][slot];
    bar->SetSlot(c ? c->GetSprite() : boost::shared_ptr<TSprite>(), slot);
  }
}

// Acts only in the local player's turn. The new sprite is put in its slot before the dialer turns.
void TMetroGame::ShowRefilledSlot(int slot) {
  if (mCurrentSide != mPlayerId || !IsHandSlot(slot)) return;
  const TCheckerPtr& c = mHands[mPlayerId & 1][slot];
  if (StatusWindow* bar = SideBar(mStatusWindow)) {
    bar->SetSlot(c ? c->GetSprite() : boost::shared_ptr<TSprite>(), slot);
    bar->TurnDialer();
  }
}

void TMetroGame::ClearActiveAnims() { mEffects.clear(); }

// ---- the side bar's services

void TMetroGame::SidebarSetupPlayers(bool secondSide) {
  if (StatusWindow* bar = SideBar(mStatusWindow)) bar->SetupPlayers(secondSide);
}

void TMetroGame::SidebarLockKicker(bool unlocked) {
  if (StatusWindow* bar = SideBar(mStatusWindow)) bar->LockKicker(unlocked);
}

void TMetroGame::SidebarKick(bool played) {
  if (StatusWindow* bar = SideBar(mStatusWindow)) bar->Kick(played);
}

void TMetroGame::SidebarSetSlot(int slot, const TCheckerPtr& checker) {
  if (StatusWindow* bar = SideBar(mStatusWindow))
    bar->SetSlot(checker ? checker->GetSprite() : boost::shared_ptr<TSprite>(), slot);
}

void TMetroGame::SidebarReleaseSprite(const TCheckerPtr& checker) {
  StatusWindow* bar = SideBar(mStatusWindow);
  if (!bar || !checker) return;
  boost::shared_ptr<TSprite> sprite = checker->GetSprite();
  bar->RemoveSprite(sprite);
  // The bar's slots share ownership of the sprite, so those that hold it must let go as well as
  // the window.
  for (auto& slot : bar->mSlots)
    if (slot == sprite) slot.reset();
}

void TMetroGame::SidebarClearHand() {
  if (StatusWindow* bar = SideBar(mStatusWindow)) bar->ClearHand();
}

void TMetroGame::SidebarSetHouseBonus(int side) {
  if (StatusWindow* bar = SideBar(mStatusWindow)) bar->SetHouseBonus(true, side);
}

void TMetroGame::SidebarSetHouseLevel(int side) {
  StatusWindow* bar = SideBar(mStatusWindow);
  // The test of mVictory also keeps the division below from dividing by zero. A score of 150
  // towards 200 gives 0.75, and one of 250 is cut to 1.
  if (!bar || (side != 0 && side != 1) || mVictory <= 0) return;
  bar->SetHouseLevel(side, std::min(float(mScores[side]) / float(mVictory), 1.0f));
}

// Shows the loser's side, 1 - mWinner: its score plus the part of the skill bonus shown so far.
// With 100 + 50 towards 200 the level is 0.75.
void TMetroGame::SidebarSetHouseBonusLevel() {
  StatusWindow* bar = SideBar(mStatusWindow);
  if (!bar || (mWinner != 0 && mWinner != 1) || mVictory <= 0) return;
  float level = float(mScores[1 - mWinner] + mSkillBonusShown) / float(mVictory);
  bar->SetHouseBonusLevel(1 - mWinner, std::min(level, 1.0f));
}

void TMetroGame::SidebarSetKeys() {
  StatusWindow* bar = SideBar(mStatusWindow);
  if (!bar) return;
  TWindowManager* wm = GetWindowManager();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  // Without a script both the scale and the alpha stay at 1.
  float scale = script ? float(script->GetGlobalNumber("WinningKeyScale")) : 1.0f;
  float alpha = script ? float(script->GetGlobalNumber("WinningKeyAlpha")) : 1.0f;
  bar->SetKeys(mBuildingType, mPaletteSuffix[0], scale, alpha);
  bar->SetPlayerHilight(mCurrentSide == mPlayerId);
}

bool TMetroGame::SidebarDialerTurned() {
  StatusWindow* bar = SideBar(mStatusWindow);
  // With no side bar the answer is true, so a caller that waits for the turn is not held up.
  return !bar || bar->mRotation != 0;
}

int TMetroGame::GetDialerPosition() {
  StatusWindow* bar = SideBar(mStatusWindow);
  // Without a side bar the match's own mSelectedSlot stands in; GetSelectedChecker picks the hand
  // checker by this number.
  return bar ? bar->mRotation : mSelectedSlot;
}
