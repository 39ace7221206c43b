// One checker: its colour, its special kind and the few flags the board and
// the two searchers read. The sprite, definition and behaviour members join
// this class with the city checkers; the fields here keep their names.
#pragma once

#include <memory>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "displayhandler.h"

class TCheckerBehavior;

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

class TChecker : public boost::enable_shared_from_this<TChecker> {
 public:
  // A plain checker of the given colour; kind and fireproofing as given.
  explicit TChecker(int color, int kind = Normal, bool fireproof = false);
  virtual ~TChecker();
  TChecker(const TChecker&) = delete;
  TChecker& operator=(const TChecker&) = delete;

  int GetColor() const { return mColor; }
  int GetKind() const { return mKind; }
  bool IsFireproof() const { return mFireproof; }
  // The line finder's state word: 0 old, 1 just placed, 2 moved.
  int GetPlaceState() const { return mPlaceState; }
  void SetPlaceState(int state) { mPlaceState = state; }
  // Level checkers float at their row when their column settles.
  bool IsLevelFall() const { return mLevelFall; }
  bool IsGhost() const { return mKind == Ghost; }
  // The point the checker's sprite settles on: its cell's centre, z 0.
  const TVec3& GetTarget() const { return mTarget; }
  void SetTarget(const TVec3& target) { mTarget = target; }
  // Null for a checker without a behaviour (every classic checker).
  TCheckerBehavior* GetBehavior() const { return mBehavior.get(); }
  void SetBehavior(TCheckerBehavior* behavior);

 protected:
  int mPlaceState;
  int mColor;
  bool mFireproof;
  int mKind;
  bool mLevelFall;
  TVec3 mTarget;
  std::unique_ptr<TCheckerBehavior> mBehavior;
};

typedef boost::shared_ptr<TChecker> TCheckerPtr;
