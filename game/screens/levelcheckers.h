// The special checkers of a lot's hand as a row of icons, centred in the
// window: the lot comes from the script globals kCity and kLot.
#pragma once

#include "engine/window/window.h"

class LevelCheckers : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(LevelCheckers)
  LevelCheckers() {}
  ~LevelCheckers() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void OnCreate() override;
};
