// One checker: its colour, how it falls, its special kind, the values of
// its definition table and the sprite that shows it. Always held through
// shared pointers; hands out shared pointers to itself for its tasks and
// motions.
//
// Names fixed here for the city match and the other callers:
// - `ResetLandedState` (the city match's `ResetLayer`): the landed state
//   becomes 23. `ResetLayer` is kept as the same call.
// - `ClearSpecialLook` empties a special image and keeps a bonus image;
//   `DropBonusLook` is its opposite, emptying only a bonus image. Both
//   rebuild the overlay.
// - `GetOverlay` / `SetOverlay` read and replace the overlay sprite (the
//   child of the checker's sprite).
// - The plain constructor (colour, kind, fireproof) makes a checker
//   without definition, sprite or behaviour: the searchers and the board
//   tests use it.
#pragma once

#include <memory>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/display/displayhandler.h"
#include "engine/base/str.h"

class TAnimation;
class TCheckerBehavior;
class TDropMotion;
class TGame;
class TLuaTable;
class TSprite;
class TTexture;

// Colours. 2 is never used; 4 is the hole placeholder, not a piece.
enum ECheckerColor {
  eBlack = 0,
  eRed = 1,
  eBlockColor = 3,
  eNoColor = 4,
};

// Special kinds, in the order the searchers and the city match number them.
enum ECheckerType {
  Normal = 0,
  Heavy,
  ShiftLeft,
  ShiftRight,
  Helium,
  Level3,
  Level4,
  Fire,
  Water,
  Bomb,
  Drill,
  ColorFlip,
  Ghost,
  eNumCheckerTypes
};

// The city match's states that follow a checker's landing.
enum ECheckerLandedState {
  kLandedMapAction = 18,
  kLandedHeavyTest = 21,
  kLandedPlain = 23,
};

class TChecker : public boost::enable_shared_from_this<TChecker> {
 public:
  // A plain checker of the given colour; kind and fireproofing as given.
  explicit TChecker(int color, int kind = Normal, bool fireproof = false);
  // A checker made from a definition table, which it owns from now on;
  // null: a plain checker.
  TChecker(int color, TLuaTable* definition, TGame* game);
  // The same with the table of that name in the game's checker script.
  TChecker(int color, const str& definitionName, TGame* game);
  virtual ~TChecker();
  TChecker(const TChecker&) = delete;
  TChecker& operator=(const TChecker&) = delete;

  int GetColor() const { return mColor; }
  // A colour flip changes the colour in place; the caller rebuilds the look.
  void SetColor(int color) { mColor = color; }
  int GetKind() const { return mKind; }
  bool IsFireproof() const { return mFireproof; }
  // The line finder's state word: 0 old, 1 just placed, 2 moved.
  int GetPlaceState() const { return mPlaceState; }
  void SetPlaceState(int state) { mPlaceState = state; }
  // Level checkers float at their row when their column settles.
  bool IsLevelFall() const { return mLevelFall; }
  bool IsHeavyFall() const { return mHeavyFall; }
  // A light checker, or one whose "fall" is "slow".
  bool IsSlowFall() const { return !mNotLight || mSlowFall; }
  // Rises through the checkers stacked on it (helium).
  bool IsLight() const { return !mNotLight; }
  bool IsGhost() const { return mKind == Ghost; }
  bool IsFire() const { return mIsFire; }
  bool IsSelf() const { return mSelf; }
  bool IsKeep() const { return mKeep; }
  bool HasHangTime() const { return mHangTime; }
  bool HasAnimatedOverlay() const { return mAnimatedOverlay; }
  // The point the checker's sprite settles on: its cell's centre, z 0.
  const TVec3& GetTarget() const { return mTarget; }
  void SetTarget(const TVec3& target) { mTarget = target; }
  // Null for a checker without a behaviour (every classic checker).
  TCheckerBehavior* GetBehavior() const { return mBehavior.get(); }

  const boost::shared_ptr<TSprite>& GetSprite() const { return mSprite; }
  const boost::shared_ptr<TSprite>& GetOverlay() const { return mOverlaySprite; }
  void SetOverlay(const boost::shared_ptr<TSprite>& overlay);
  const boost::shared_ptr<TTexture>& GetTexture() const { return mTexture; }
  void SetTexture(const boost::shared_ptr<TTexture>& texture);
  TLuaTable* GetDefinition() const { return mDefinition; }
  str GetType() const { return mType; }
  str GetKindKey() const { return mKindKey; }
  str GetMapAction() const { return mMapAction; }
  str GetMapText() const { return mMapText; }
  const str& GetImage() const { return mImage; }
  void SetImage(const str& image) { mImage = image; }
  const str& GetIdle() const { return mIdle; }
  int GetBonus() const { return mBonus; }
  int GetLandedState() const { return mLandedState; }
  void ResetLandedState() { mLandedState = kLandedPlain; }
  void ResetLayer() { ResetLandedState(); }
  // "black", "red", "rock"/"wood" for a block, "none" otherwise.
  str GetColorName() const;

  // Takes the table as the definition (owned) and reads it; see checkerdef.
  void ReadDefinition(TLuaTable* definition, TGame* game);
  // Becomes another definition in place, keeping the sprite's position.
  void Redefine(const str& definitionName, TGame* game);
  // Builds or replaces the overlay picture from the image and colour.
  void CreateSprite();
  void ClearSpecialLook();
  void DropBonusLook();

  // Clears the sprite's forces and gives it a new drop motion.
  TDropMotion* StartDropMotion();
  void StartIdleAnimation(TGame* game);
  void StopIdleAnimation(TGame* game);
  void ExtinguishFire(TGame* game);

 protected:
  int mPlaceState;
  int mColor;
  boost::shared_ptr<TTexture> mTexture;
  boost::shared_ptr<TTexture> mOverlayTexture;
  std::unique_ptr<TAnimation> mOverlayAnim;  // made when an overlay animates
  bool mAnimatedOverlay = false;
  bool mHeavyFall = false;
  bool mIsFire = false;
  bool mLevelFall;
  bool mSlowFall = false;
  bool mSelf = false;
  bool mNotLight = true;
  bool mFireproof;
  bool mHangTime = false;
  bool mKeep = false;
  str mMapText;
  str mType;
  int mKind;
  int mLandedState = kLandedPlain;
  str mMapAction;
  TLuaTable* mDefinition = nullptr;  // owned
  std::unique_ptr<TCheckerBehavior> mBehavior;
  boost::shared_ptr<TSprite> mSprite;
  boost::shared_ptr<TSprite> mOverlaySprite;
  TVec3 mTarget;
  str mImage;
  str mKindKey = "normal";
  str mIdle;
  int mBonus = 0;

 private:
  void DropDefinition();
};

typedef boost::shared_ptr<TChecker> TCheckerPtr;
