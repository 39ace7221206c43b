// A game on the GL back end under a virtual X server: the real window,
// display, window manager, script and fonts, the whole pack beside the
// program, the wall clock or a game clock of the test's; turns of the
// program's loop and clicks through the event pump.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <filesystem>

#include "game/registry/gameinfo.h"
#include "host/win32/backend.h"
#include "host/win32/clock.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "support/platform_fixture.h"
#include "support/support.h"
#include "engine/window/windowmanager.h"

namespace skvtest {

class GlGameTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    host::InstallBackend(host::MakeSdlBackend());
    // The whole pack, as the program finds it beside itself.
    LinkPack(std::filesystem::path(SKV_BINARY_DIR) / "assets", mProgramDir / "assets");
    TPlatformFactories f = AllFakes();
    f.display = &CreatePlatformDisplay;
    f.windowManager = &CreatePlatformWindowManager;
    f.windowScript = &CreatePlatformWindowScript;
    f.fontRasteriser = &CreatePlatformFontRasteriser;
    f.fontCache = &CreatePlatformFontCache;
    SetPlatformFactories(f);
    host::UseFakeClock(false);
  }
  void TearDown() override {
    TurnMs() = 0;
    host::dx::InstallBackend(nullptr);
    PlatformTest::TearDown();
  }

  // The game on a clock of the test's: each turn of the loop is ms later
  // than the last, so a second of the game costs the same frames however
  // fast or slow the machine draws them. Without it the game runs on the
  // wall clock and draws as many frames as the machine manages. A turn
  // every 40 ms (25 frames a second) is what a slow machine manages.
  static constexpr uint32_t kGameTurnMs = 40;
  void UseGameClock(uint32_t ms) {
    host::UseFakeClock(true);
    TurnMs() = ms;
  }
  static uint32_t& TurnMs() {
    static uint32_t ms = 0;
    return ms;
  }
  // The game's time in ms: the test's clock, else the wall clock.
  static uint32_t Now() { return timeGetTime(); }

  // Turns of the program's loop: the registry's list, then the event to
  // the window manager (which draws on the idle ones).
  static void Pump(TPlatform* p, TGameInfo* info, int turns) {
    TEvent e;
    for (int i = 0; i < turns; ++i) {
      if (TurnMs()) host::AdvanceFakeTime(TurnMs());
      p->GetEvent(&e);
      info->RunTasks();
      p->GetWindowManager()->HandleEvent(e);
    }
  }
  // Turns for a span of the game's time.
  static void PumpFor(TPlatform* p, TGameInfo* info, uint32_t ms) {
    for (uint32_t t0 = Now(); Now() - t0 < ms;) Pump(p, info, 1);
  }
  // A bound on a wait: passed once ms of the game's time and of the wall
  // clock have both gone by, as a computer's search runs on the wall clock
  // whatever the game's clock says.
  struct TDeadline {
    explicit TDeadline(uint32_t ms) : mMs(ms), mGame(Now()), mWall(SDL_GetTicks()) {}
    bool Passed() const { return Now() - mGame >= mMs && SDL_GetTicks() - mWall >= mMs; }
    uint32_t mMs, mGame, mWall;
  };
  // (x, y) is a game point; the warp takes the native window's pixels, which
  // full screen on a larger desktop scales and letterboxes.
  static void Click(TPlatform* p, TGameInfo* info, int x, int y) {
    auto* window = static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow()));
    int ww = 800, wh = 600;
    SDL_GetWindowSize(window, &ww, &wh);
    double scale = std::min(ww / 800.0, wh / 600.0);
    SDL_WarpMouseInWindow(window, (int)((ww - 800 * scale) / 2 + (x + 0.5) * scale),
                          (int)((wh - 600 * scale) / 2 + (y + 0.5) * scale));
    PostMessageA(p->GetWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    Pump(p, info, 4);
    PostMessageA(p->GetWindow(), WM_LBUTTONDOWN, (WPARAM)MK_LBUTTON, MAKELPARAM(x, y));
    Pump(p, info, 4);
    PostMessageA(p->GetWindow(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump(p, info, 4);
  }
};

}  // namespace skvtest
