/*
 * Takes the window's screen rectangle once, after creation, and on drawing blackens what lies
 * right of the loaded fraction.
 */
#include "game/screens/loadingbar.h"

#include "engine/base/displaytypes.h"
#include "engine/platform/platform.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

void LoadingBar::PostCreate() {
  GetScreenRect(&mScreenRect);
  if (TWindowManager* wm = TWindowManager::Get())
    if (TWindowScript* script = wm->GetScript()) script->DoLuaString("gNoRestartButton=true;");
}

void LoadingBar::Draw() {
  TPlatform* platform = GetPlatform();
  if (!platform) return;
  float fraction = mFraction < 0 ? 0 : mFraction > 1 ? 1 : mFraction;
  // With edges 100 and 500 and a fraction of 0.25, x is 200 and black covers 200 to 500.
  int x = mScreenRect.mX1 + (int)((float)(mScreenRect.mX2 - mScreenRect.mX1) * fraction);
  bool began = platform->Begin2d();
  platform->FillRect(x, mScreenRect.mY1, mScreenRect.mX2, mScreenRect.mY2, TColor(0, 0, 0, 1), nullptr);
  if (began) platform->End2d();
}
