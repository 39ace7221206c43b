// The root screen window at the bottom of the modal stack.
#pragma once

#include "engine/base/displaytypes.h"
#include "engine/window/window.h"

class TScreenWindow : public TModalWindow {
 public:
  SKV_WINDOW_CLASSID(TScreenWindow)
  TScreenWindow();
  ~TScreenWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TModalWindow::IsKindOf(id); }
  void Draw() override;

  void SetClear(bool on, const TColor& color) {
    mClear = on;
    mBackground = color;
  }

 private:
  bool mClear = false;
  TColor mBackground;
};
