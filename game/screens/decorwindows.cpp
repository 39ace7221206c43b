/*
 * Implements three small windows for script-built screens: a help text that closes its dialog on a
 * click or key, a picture whose alpha a script sets, and a particle effect that follows a progress
 * level. The picture and the effect just store the new value, and their Draw uses it at the next
 * repaint. Settings such as image, scale and bar position are read from the shared script in Init.
 */
#include "game/screens/decorwindows.h"

#include <algorithm>
#include <cmath>

#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "game/screens/screenwindows.h"
#include "engine/script/scriptbind.h"
#include "skv_version.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

bool IsTopModal(TWindow* w) {
  TWindowManager* wm = TWindowManager::Get();
  return wm && w->GetParentModal() == wm->GetTopModal();
}

const char kJuice[] = "fx/qrx_checkerjuice.lua";

}  // namespace

// ---- HelpText

void HelpText::PostCreate() {
  if (TText* version = CastToText(FindChild("version")))
    version->SetText(str("v") + str(SKV_VERSION_STRING));
}

// The close is posted as a message to the modal's id, so the dialog is not taken down in the
// middle of its own input handler.
void HelpText::PostClose() {
  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* modal = GetParentModal();
  if (!wm || !modal) return;
  wm->PostMessage(new TMessage(kCloseWindow, modal->GetIdString()));
}

bool HelpText::OnMouseUp(const TPoint&) {
  // The flag lets one mouse release post the close, and later ones are swallowed. A release meant
  // for a dialog on top is ignored too.
  if (mClosing || !IsTopModal(this)) return true;
  mClosing = true;
  PostClose();
  return true;
}

bool HelpText::OnMouseButton(const TPoint&, int) {
  PostClose();
  return true;
}

bool HelpText::OnKeyDown(unsigned char, int) {
  PostClose();
  return true;
}

// ---- FadeDialog

FadeDialog::FadeDialog() {
  if (TWindowScript* s = screens::SharedScript())
    LuaSetGlobalClosure(s->GetState(), "SetFade", [&] { LuaBindMethod(s->GetState(), this, &FadeDialog::SetFade); });
}

FadeDialog::~FadeDialog() {
  // The script global holds a closure bound to this window; putting a string in its place keeps
  // scripts from calling into a deleted object.
  if (TWindowScript* s = screens::SharedScript()) s->SetGlobalString("SetFade", str());
}

bool FadeDialog::Init() {
  TWindowScript* s = screens::SharedScript();
  str image = s ? s->FieldString("image", str("common/black")) : str("common/black");
  mScale = s ? (float)s->FieldNumber("scale", 100.0) : 100.0f;
  mImage = screens::RegistryTexture(image);
  if (!mImage) mImage = TTexture::Get(image, 0);
  // The window takes the scaled picture's size: an 8 by 6 image at the default scale of 100 covers
  // 800 by 600.
  if (mImage) SetSize((int)(mImage->GetWidth() * mScale), (int)(mImage->GetHeight() * mScale));
  return true;
}

void FadeDialog::SetFade(float alpha) {
  mAlpha = alpha;
  LogMessage("SetAlpha %f", alpha);
  Invalidate();
}

void FadeDialog::Draw() {
  if (!mImage) return;
  bool began = windraw::Begin2d();
  TRect screen;
  GetScreenRect(&screen);
  mImage->Draw((float)screen.mX1, (float)screen.mY1, mAlpha, mScale, nullptr);
  if (began) windraw::End2d();
}

// ---- CheckerJuice

CheckerJuice::CheckerJuice() : mJuice(new TLuaParticleSystem()) {}

CheckerJuice::~CheckerJuice() {
  delete mJuice;
  delete mSecondEffect;
}

bool CheckerJuice::Init() {
  TWindowScript* s = screens::SharedScript();
  if (TLuaTable* bar = s ? s->GetTable("barcoords") : nullptr) {
    mBarX = (float)bar->GetNumberAt(1, 0);
    mBarY = (float)bar->GetNumberAt(2, 0);
    delete bar;
  }
  return true;
}

void CheckerJuice::PostCreate() {
  mJuice->Load(str(kJuice));
  StartWindowAnimation(20, true, true, false);
}

// Owns the effect from here on and deletes the one before it, so the effect already held must not
// be passed in again.
void CheckerJuice::SetSecondEffect(TLuaParticleSystem* effect) {
  delete mSecondEffect;
  mSecondEffect = effect;
}

bool CheckerJuice::Animate() {
  // The step matches the 20 ms interval that PostCreate asks for; change both together or the
  // effect runs at the wrong speed.
  mJuice->Update(20);
  if (mSecondEffect) {
    mSecondEffect->Update(20);
    if (mSecondEffect->IsDone()) SetSecondEffect(nullptr);
  }
  Invalidate();
  return true;
}

// "barcoords" is where the bar starts inside the window; the juice rides
// the bar's front from there to the window's right edge as the level rises.
// Without them it starts at the window's corner.
TVec2 CheckerJuice::JuicePoint() const {
  // With a width of 500, a bar start of 40 and a level of 0.5 the point is 40 + 460 * 0.5 = 270.
  // Levels outside 0..1 are clamped, and a bar start beyond the right edge adds no run.
  float run = (float)GetWidth() - mBarX;
  float level = std::max(0.0f, std::min(mLevel, 1.0f));
  return TVec2(mBarX + (run > 0 ? run * level : 0.0f), mBarY);
}

void CheckerJuice::Draw() {
  // A level of exactly 0 hides the second effect as well, though Animate keeps both moving.
  if (mLevel == 0.0f) return;
  bool began = windraw::Begin2d();
  TRect screen;
  GetScreenRect(&screen);
  TVec2 at = JuicePoint();
  mJuice->Draw(TVec2((float)screen.mX1 + at.x, (float)screen.mY1 + at.y));
  if (mSecondEffect)
    mSecondEffect->Draw(TVec2((screen.mX1 + screen.mX2) * 0.5f, (screen.mY1 + screen.mY2) * 0.5f));
  if (began) windraw::End2d();
}
