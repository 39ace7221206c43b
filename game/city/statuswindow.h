// "StatusWindow": the panel beside the city board. Each side's score is a
// house picture that climbs from a bottom point to a top point as the score
// nears the target; at the end a translucent bonus house in the winner's
// colour climbs over the loser's; the winning key brightens once the local
// house is full. The local hand of four checkers turns on a dialer beside a
// scripted kicker. The layout script defines the globals the constructor
// reads before it makes the side bar; the side bar attaches itself to the
// registry's current match.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/sprite/animsprite.h"
#include "engine/base/displaytypes.h"
#include "game/match/game.h"
#include "engine/sprite/spritemanager.h"
#include "engine/window/window.h"

class TBitmapWindow;
class TLuaParticleSystem;
class TMetroGame;
class TSprite;
class TTexture;

class StatusWindow : public TWindow, public TGameView {
 public:
  SKV_DYNAMIC_CLASSID(StatusWindow)
  StatusWindow();
  ~StatusWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  void Draw() override {}
  bool Animate() override;
  bool OnMessage(TMessage*) override { return false; }
  bool OnMouseDown(const TPoint&) override { return false; }
  bool OnMouseButton(const TPoint&, int) override { return false; }
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  bool Reserved1() override { return false; }
  bool OnChar(unsigned char) override { return false; }
  bool OnKeyDown(unsigned char, int) override { return false; }
  bool OnKeyUp(unsigned char) override { return false; }
  bool OnMouseHover(const TPoint& p) override;

  // TGameView: the match lets the side bar go (null) or takes it.
  void SetGame(TGame* game) override;

  // Houses, bonus houses and the winning key.
  void SetupPlayers(bool leftHouseRed);
  void SetHouseLevel(int colour, float level);
  void SetHouseBonus(bool on, int colour);
  void SetHouseBonusLevel(int colour, float level);
  void SetKeys(int building, char variant, float scale, float alpha);
  bool RemoveSprite(const boost::shared_ptr<TSprite>& sprite);

  // The hand, the dialer and the kicker.
  void ClearHand();
  void SetSlot(const boost::shared_ptr<TSprite>& sprite, int slot);
  void GetSlotPosition(TVec2& out, int slot) const;
  void AnimateDialer(int slot);
  void TurnDialer();
  void LockKicker(bool unlocked);
  void Kick(bool ok);
  void SetPlayerHilight(bool left);
  int HitTestSlot(const TPoint& p) const;
  bool IsInDialer(const TPoint& p) const;
  // True when the pointer is over nothing of the hand.
  bool ShowArrowHilight(const TPoint& p);
  // The kicker window's drawing: the sprites, the key and the burst.
  void DrawSprites();
  // The kicker script's push of the selected checker.
  void MoveChecker(double amount);

  TSpriteManager mSprites;
  TVec2 mHandLayout[4]{};
  boost::shared_ptr<TSprite> mSlots[4];
  TAnimSpriteRef mKicker;
  TBitmapWindow* mLeftHouse = nullptr;
  TBitmapWindow* mRightHouse = nullptr;
  TBitmapWindow* mLeftHouseTop = nullptr;
  TBitmapWindow* mRightHouseTop = nullptr;
  TBitmapWindow* mLeftHouseBonus = nullptr;
  TBitmapWindow* mRightHouseBonus = nullptr;
  TBitmapWindow* mLeftHouseBonusTop = nullptr;
  TBitmapWindow* mRightHouseBonusTop = nullptr;
  TBitmapWindow* mLeftPlayerHilight = nullptr;
  TBitmapWindow* mRightPlayerHilight = nullptr;
  int mRotation = 0;
  int mPrevRotation = 0;
  float mDialerAngle = 0.0f;
  float mDialerTarget = 0.0f;
  float mDialerProgress = 2.0f;
  bool mLeftHouseRed = false;
  bool mLocalHouseFull = false;
  TVec2 mDialerPos{};
  TVec2 mHouseCoords[2][2]{};
  int mRotatorCentre[2] = {0, 0};
  float mRotatorRadius = 0.0f;
  float mCheckerRadius = 0.0f;
  float mCheckerCentre[2] = {0.0f, 0.0f};
  int mSlotCount = 4;
  float mKickAmount = 0.0f;
  float mJiggle = 0.0f;
  int mHoverSlot = 0;
  int mHoverTime = 0;
  boost::shared_ptr<TSprite> mCheckerHilight;
  float mCheckerHilightAlpha = 0.0f;
  bool mArrowShown = false;
  int mHilitedSlot = -1;
  float mHouseTopOffset = 0.0f;
  float mHouseBonusAlpha = 0.0f;
  bool mKickerUnlocked = true;
  TGame* mGame = nullptr;
  boost::shared_ptr<int> mGameAlive;
  TLuaParticleSystem* mPointParticles = nullptr;  // owned
  TVec2 mPointParticlesPos{-400.0f, -300.0f};
  int mLastDrawTime = 0;
  boost::shared_ptr<TTexture> mWinningKey;
  TVec2 mWinningKeyPos{};
  float mWinningKeyScale = 1.0f;
  float mWinningKeyAlphaStart = 0.0f;
  float mWinningKeyAlpha = 0.0f;
  TColor mWinningKeyColour{1, 1, 1, 1};
  TColor mWinningKeyTint{1, 1, 1, 1};
  float mWinningKeyFadeSpeed = 0.05f;
  TPoint mLastPointer{0, 0};
  TWindow* mKickerWindow = nullptr;  // the last child

 private:
  // The house index of a colour: the local side's house is the left one.
  int HouseOf(int colour) const { return mLeftHouseRed ? 1 - colour : colour; }
  TBitmapWindow* House(int h) const { return h == 0 ? mLeftHouse : mRightHouse; }
  TBitmapWindow* HouseTop(int h) const { return h == 0 ? mLeftHouseTop : mRightHouseTop; }
  TBitmapWindow* HouseBonus(int h) const { return h == 0 ? mLeftHouseBonus : mRightHouseBonus; }
  TBitmapWindow* HouseBonusTop(int h) const { return h == 0 ? mLeftHouseBonusTop : mRightHouseBonusTop; }
  TVec2 HousePoint(int h, float level) const;
  void HideCheckerHilight();
  void RunKicker(const char* entry);
  void RunKickerText(const char* text);
  // The pointer tests take screen points: the hand's sprites are drawn in
  // screen coordinates.
  TPoint ToScreen(const TPoint& p) const;
  // The match while it lives; null once it is gone.
  TMetroGame* LiveGame() const;
};

// The side bar's last child: it draws the side bar's sprites over the
// picture children.
class TKickerWindow : public TWindow {
 public:
  explicit TKickerWindow(StatusWindow* owner) : mOwner(owner) {}
  ~TKickerWindow() override {}
  void Draw() override;

 private:
  StatusWindow* mOwner;
};

