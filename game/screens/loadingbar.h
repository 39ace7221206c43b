// "LoadingBar": covers the part of the loading picture beneath it that is
// not loaded yet with black; the cover shrinks towards the right edge.
#pragma once

#include "engine/window/window.h"

class LoadingBar : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(LoadingBar)
  LoadingBar() {}
  ~LoadingBar() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  void Draw() override;

  void SetFraction(float fraction) { mFraction = fraction; }
  float GetFraction() const { return mFraction; }
  const TRect& GetScreenRectAtStart() const { return mScreenRect; }

 private:
  float mFraction = 0;
  TRect mScreenRect;
};
