// A window that scrolls its first child through a slider along its right
// edge; a rail click pages a text content by one window height.
//
// Decision where callers were written against different readings:
// SetScroll moves the slider with notification, so the content follows
// through the same path as a drag.
#pragma once

#include "engine/window/window.h"

class Slider;

class ScrolledWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(ScrolledWindow)
  ScrolledWindow() {}
  ~ScrolledWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override {
    mInitialised = true;
    return true;
  }
  void PostCreate() override;
  void SetScroll(float position, int unused) override;
  bool OnMessage(TMessage* message) override;

  static void Register();
  TWindow* GetContent() const { return mContent; }
  // The fraction of the content one page moves (defined for any text).
  float GetPageFraction() const;

  Slider* mSlider = nullptr;

 private:
  TWindow* mContent = nullptr;
  bool mInitialised = false;
  int mEndSnap = 4;
};

inline ScrolledWindow* CastToScrolledWindow(TWindow* w) { return CastTo<ScrolledWindow>(w); }
