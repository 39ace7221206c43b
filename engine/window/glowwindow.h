// A picture with its glow drawn additively over it, both pulsing once a
// second; dialog scripts and the city side bar place it.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/window/window.h"

class TTexture;

// Widens any dirty area to the whole window and asks the parent to repaint.
bool WidenDirtyRect(TWindow* window, TRect* rect);

class GlowWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(GlowWindow)
  GlowWindow() {}
  ~GlowWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  void Draw() override;
  bool Animate() override;
  bool AddDirtyRect(TRect* rect) override { return WidenDirtyRect(this, rect); }

  // Sized to the larger width and the larger height of the two.
  void Setup(const boost::shared_ptr<TTexture>& base, const boost::shared_ptr<TTexture>& glow);
  float GetAlpha() const { return mAlpha; }

 private:
  boost::shared_ptr<TTexture> mBase;
  boost::shared_ptr<TTexture> mGlow;
  float mAlpha = 1.0f;
};
