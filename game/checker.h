// One checker: its colour, its special kind and the few flags the board and
// the two searchers read. The sprite, definition and behaviour members join
// this class with the city checkers; the fields here keep their names.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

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

 protected:
  int mPlaceState;
  int mColor;
  bool mFireproof;
  int mKind;
};

typedef boost::shared_ptr<TChecker> TCheckerPtr;
