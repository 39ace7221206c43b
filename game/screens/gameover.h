// The body of a city match's game-over screen: the local side's score in
// "totalscore", no "continue" online, and the match's small building
// standing on the point that the script's "Acquired" gives.
#pragma once

#include "engine/base/displaytypes.h"
#include "engine/window/window.h"

class TMetroGame;
class TText;

class GameOver : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(GameOver)
  GameOver();
  ~GameOver() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  void Draw() override;

  TMetroGame* GetGame() const { return mGame; }
  const TVec2& GetAcquiredPos() const { return mAcquiredPos; }
  // The picture of the match's building: the palette's variant when it
  // exists, else the plain one.
  str BuildingPicture() const;

 private:
  TMetroGame* mGame = nullptr;
  TText* mTotalScore = nullptr;
  TVec2 mAcquiredPos;
};
