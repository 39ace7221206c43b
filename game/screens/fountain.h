// "Fountain": the main menu's two fountain effects, drawn about the
// screen's centre; they may follow the menu button under the pointer.
#pragma once

#include <cstdint>

#include "game/screens/screenwindows.h"
#include "engine/window/window.h"

class TLuaParticleSystem;
class TWindowScript;

class Fountain : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(Fountain)
  Fountain();
  ~Fountain() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  // False (the window is not added) when either effect does not load.
  bool Init() override;
  void Draw() override;
  bool AddDirtyRect(TRect* rect) override;

  TLuaParticleSystem* GetLeft() const { return mLeft; }
  TLuaParticleSystem* GetRight() const { return mRight; }

 private:
  TLuaParticleSystem* mLeft;
  TLuaParticleSystem* mRight;
  int32_t mLastTime;
};

// Shared by the menu's windows that animate on the registry's game clock.
namespace screens {
// The registry's game-clock time, 0 without a registry.
int32_t GameClockNow();
// The step since the last draw; a long gap (a covered or paused screen)
// counts as one short step.
int32_t ClampedStep(int32_t now, int32_t last);
// Whether the window's own modal is the top one.
bool IsOnTopModal(TWindow* window);
// Widens any dirty area to the whole window; a null area is refused.
bool AddWholeWindowDirty(TWindow* window, TRect* rect);
}  // namespace screens
