// "CheckerJuice": a window that runs a particle effect. Nothing in the
// program sets its level, so it steps its effect without drawing it.
#pragma once

#include "window.h"

class TLuaParticleSystem;

class CheckerJuice : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(CheckerJuice)
  CheckerJuice();
  ~CheckerJuice() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  void Draw() override;
  bool Animate() override;

  TLuaParticleSystem* mJuice;                   // owned
  TLuaParticleSystem* mSecondEffect = nullptr;  // owned
  float mLevel = 0.0f;
  float mBarX = 0.0f, mBarY = 0.0f;
};
