/*
 * Shows a base picture with an additive glow over it, both faded by one pulsing alpha. PostCreate
 * starts the animation, whose ticks compute the alpha from the platform clock and invalidate the
 * window while it is visible. Dirty areas are widened to the whole window, because Draw paints
 * both pictures in full. Setup supplies the textures, either of which may be null, and sets the
 * size.
 */
#include "engine/window/glowwindow.h"

#include <algorithm>
#include <cmath>

#include "engine/base/task.h"
#include "engine/display/texture.h"
#include "engine/platform/platform.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"

bool WidenDirtyRect(TWindow* window, TRect* rect) {
  if (!rect) return false;
  window->GetClientRect(rect);
  // The qualified call bypasses the override in GlowWindow, which would otherwise lead straight
  // back here without end.
  window->TWindow::AddDirtyRect(rect);
  return true;
}

void GlowWindow::Setup(const boost::shared_ptr<TTexture>& base, const boost::shared_ptr<TTexture>& glow) {
  mBase = base;
  mGlow = glow;
  int w = std::max(base ? base->GetWidth() : 0, glow ? glow->GetWidth() : 0);
  int h = std::max(base ? base->GetHeight() : 0, glow ? glow->GetHeight() : 0);
  SetSize(w, h);
}

void GlowWindow::PostCreate() { StartWindowAnimation(25, true, true, false); }

bool GlowWindow::Animate() {
  // A pulse between 0.4 and 1.0, once a second.
  mAlpha = (float)((std::sin(GetPlatformTime() * 0.0062831854) + 1.0) * 0.5 * 0.6 + 0.4);
  if (IsVisible()) Invalidate();
  return true;
}

void GlowWindow::Draw() {
  bool began = windraw::Begin2d();
  TRect screen;
  GetScreenRect(&screen);
  TVec2 corner(0, 0);
  if (mBase)
    mBase->DrawSprite(TVec2((float)screen.mX1, (float)screen.mY1), mAlpha, 1.0f, 0.0f, &corner, 0);
  // Additive alpha; the next 2-D bracket restores normal blending.
  if (TPlatform* p = GetPlatform()) p->SetBlendMode(3);
  if (mGlow)
    mGlow->DrawSprite(TVec2((float)screen.mX1, (float)screen.mY1), mAlpha, 1.0f, 0.0f, &corner, 0);
  if (began) windraw::End2d();
}
