/*
 * Runs up to two particle effects in a window. PostCreate loads the first and starts the 20 ms
 * window animation; Animate then steps both effects, and Draw shows them only while mLevel is not
 * 0.
 */
#include "checkerjuice.h"

#include <memory>

#include "log.h"
#include "luaparticlesystem.h"
#include "platform.h"
#include "script.h"
#include "windowmanager.h"
#include "windowscript.h"

namespace {
constexpr int kStepMs = 20;
}

CheckerJuice::CheckerJuice() : mJuice(new TLuaParticleSystem()) {}

CheckerJuice::~CheckerJuice() {
  delete mJuice;
  delete mSecondEffect;
}

bool CheckerJuice::Init() {
  TWindowManager* wm = GetWindowManager();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  // Without a window script the bar stays at (0, 0) and Init still answers true.
  if (!script) return true;
  std::unique_ptr<TLuaTable> bar(script->GetTable("barcoords"));
  if (bar) {
    mBarX = float(bar->GetNumberAt(1, 0));
    mBarY = float(bar->GetNumberAt(2, 0));
  }
  return true;
}

void CheckerJuice::PostCreate() {
  if (!mJuice->Load("fx/qrx_checkerjuice.lua")) LogMessage("Failed to load fx/qrx_checkerjuice.lua");
  StartWindowAnimation(kStepMs, true, true, false);
}

bool CheckerJuice::Animate() {
  mJuice->Update(kStepMs);
  if (mSecondEffect) {
    mSecondEffect->Update(kStepMs);
    // A finished second effect is deleted and its pointer cleared, so Draw and the destructor
    // never meet a dangling one.
    if (mSecondEffect->IsDone()) {
      delete mSecondEffect;
      mSecondEffect = nullptr;
    }
  }
  Invalidate();
  return true;
}

void CheckerJuice::Draw() {
  if (mLevel == 0.0f) return;
  TPlatform* p = GetPlatform();
  if (!p) return;
  bool began = p->Begin2d();
  TRect r;
  GetScreenRect(&r);
  mJuice->Draw(TVec2{float(r.mX1), float(r.mY1)});
  if (mSecondEffect) mSecondEffect->Draw(TVec2{float(r.mX1 + r.mX2) * 0.5f, float(r.mY1 + r.mY2) * 0.5f});
  if (began) p->End2d();
}

