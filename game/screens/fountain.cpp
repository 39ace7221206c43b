/*
 * Draws two particle effects about the point 400, 300 and moves them by the registry's game clock.
 * Each Draw measures the time since the last one, updates the effects if their modal is on top,
 * and paints them either way. The clock, step and dirty-area helpers are shared with other
 * windows.
 */
#include "game/screens/fountain.h"

#include "game/registry/gameinfo.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptcode.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
const char kLeftEffect[] = "fx/qrx_fountain_leftside.lua";
const char kRightEffect[] = "fx/qrx_fountain_rightside.lua";

// Keeps an effect's compiled script for the rest of the run.
void KeepScript(const char* name) {
  // Without a registry, or if the script is not found, nothing is kept and the effect still plays.
  TGameInfo* info = GetGameInfo();
  if (!info) return;
  if (boost::shared_ptr<TScriptCode> code = TScriptCode::Get(name)) info->GetAssets().Load(name, code);
}
}  // namespace

namespace screens {
int32_t GameClockNow() {
  TGameInfo* info = GetGameInfo();
  return info ? info->GetGameClock().GetTime() : 0;
}

// A step of 250 passes unchanged, 251 becomes 10, and a clock that went back gives 0, so the
// effects neither leap nor run backwards.
int32_t ClampedStep(int32_t now, int32_t last) {
  int32_t dt = now - last;
  return dt > 250 ? 10 : dt < 0 ? 0 : dt;
}

bool IsOnTopModal(TWindow* window) {
  TWindowManager* wm = TWindowManager::Get();
  return wm && window->GetParentModal() == wm->GetTopModal();
}

bool AddWholeWindowDirty(TWindow* window, TRect* rect) {
  if (!rect) return false;
  TRect all;
  window->GetClientRect(&all);
  *rect = all;
  window->TWindow::AddDirtyRect(rect);
  // Answered as widened: the dirty marking then asks the parent to repaint.
  return true;
}
}  // namespace screens

Fountain::Fountain() : mLeft(new TLuaParticleSystem()), mRight(new TLuaParticleSystem()), mLastTime(screens::GameClockNow()) {}

Fountain::~Fountain() {
  delete mLeft;
  delete mRight;
}

bool Fountain::Init() {
  if (!mLeft->Load(kLeftEffect) || !mRight->Load(kRightEffect)) return false;
  KeepScript(kLeftEffect);
  KeepScript(kRightEffect);
  return true;
}

bool Fountain::AddDirtyRect(TRect* rect) { return screens::AddWholeWindowDirty(this, rect); }

void Fountain::Draw() {
  int32_t now = screens::GameClockNow();
  int32_t dt = screens::ClampedStep(now, mLastTime);
  // Stored even while another modal covers this one, so the covered time is not made up
  // afterwards.
  mLastTime = now;
  if (screens::IsOnTopModal(this)) {
    mLeft->Update(dt);
    mRight->Update(dt);
  }
  TPlatform* platform = GetPlatform();
  bool began = platform && platform->Begin2d();
  mLeft->Draw(TVec2(400, 300));
  mRight->Draw(TVec2(400, 300));
  if (began) platform->End2d();
}
