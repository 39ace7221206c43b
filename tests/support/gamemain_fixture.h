// The game's main function on the test back ends: a program folder of its
// own whose assets are the built pack, the real window manager, window
// script, display, sound and fonts in the platform's slots, the fake clock,
// and a loop the test takes turn by turn.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "game/registry/gameinfo.h"
#include "game/app/gamemain.h"
#include "host/dsound/mixer.h"
#include "host/dx/sim/sim.h"
#include "host/inet/backend.h"
#include "host/reg/backend.h"
#include "host/sock/backend.h"
#include "host/win32/clock.h"
#include "host/win32/folders.h"
#include "host/win32/sim/sim.h"
#include "host/win32/version.h"
#include "host/win32/window.h"
#include "engine/platform/hostsession.h"
#include "engine/base/log.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdisplay.h"
#include "engine/platform/platformsound.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "support/platform_fixture.h"
#include "support/support.h"

namespace gamemaintest {

inline std::function<void(TGameMain&)>& Body() {
  static std::function<void(TGameMain&)> body;
  return body;
}

// The engine's main function for the tests: start-up, then the test's body
// in place of the loop, then the shut-down the loop would reach.
inline void TestMain(TPlatform* platform, const char* commandLine) {
  TGameMain game(platform, commandLine);
  game.StartUp();
  if (Body()) Body()(game);
  game.ShutDown();
}

class GameMainTest : public skvtest::PlatformTest {
 protected:
  // The platform test's program folder, with the built pack as its assets
  // and the game's own factories in the platform's slots.
  void SetUp() override {
    skvtest::PlatformTest::SetUp();
    // The test back ends of every piece, whatever SKYVOLT_HOST says: a
    // display sim of the test's own, the manual sound output, no network,
    // no desktop files.
    auto dx = std::make_unique<host::dx::TSimBackend>();
    mDx = dx.get();
    host::dx::InstallBackend(std::move(dx));
    host::dsound::SetOutput(host::dsound::Output::kManual);
    host::inet::InstallBackend(host::inet::MakeSimBackend());
    host::sock::InstallBackend(host::sock::MakeSimBackend());
    host::reg::InstallBackend(host::reg::MakeSimBackend());
    skvtest::LinkPack(std::filesystem::path(SKV_BINARY_DIR) / "assets", mProgramDir / "assets");
    SetGamePlatformFactories();
    Body() = nullptr;
  }

  void TearDown() override {
    Body() = nullptr;
    TurnMs() = 5;
    skvtest::PlatformTest::TearDown();
    host::reg::InstallBackend(nullptr);
    host::sock::InstallBackend(nullptr);
    host::inet::InstallBackend(nullptr);
    host::dsound::SetOutput(host::dsound::Output::kDefault);
    host::dx::InstallBackend(nullptr);
    mDx = nullptr;
  }

  // The display sim this test runs on.
  host::dx::TSimBackend* mDx = nullptr;

  int Run(const std::string& commandLine, std::function<void(TGameMain&)> body) {
    Body() = std::move(body);
    // The quit that ended an earlier run of this test is not this run's.
    MSG stale;
    for (int i = 0; i < 100 && PeekMessageA(&stale, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); ++i) {
    }
    return RunEngine(nullptr, nullptr, commandLine.c_str(), SW_SHOWNORMAL, &TestMain, false);
  }

  // Loop turns until the queue is empty (an idle turn), at most limit;
  // false once the quit event came.
  // A start-up card on top is waited out, as a player who presses nothing.
  static bool Settle(TGameMain& game, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      host::AdvanceFakeTime(5);
      TEvent e;
      GetPlatform()->GetEvent(&e);
      if (!game.HandleEvent(e)) return false;
      if (e.mType == kEventIdle && i > 2) return PastCard(game);
    }
    return PastCard(game);
  }
  static bool PastCard(TGameMain& game) {
    if (TopName() != "DisplaySplash") return true;
    for (int t = 0; t < 5000 && TopName() == "DisplaySplash"; t += 5) {
      host::AdvanceFakeTime(5);
      TEvent e;
      GetPlatform()->GetEvent(&e);
      if (!game.HandleEvent(e)) return false;
    }
    // Then what the main script opens next.
    return Settle(game);
  }

  // Settles, then leaves the first start's name entry without making a
  // player, so the main script goes on to the menu.
  static bool ToMenu(TGameMain& game) {
    if (!Settle(game)) return false;
    if (TopName() == "menu/entername.lua") {
      Wm()->PopModal(Wm()->GetTopModal());
      return Settle(game);
    }
    return true;
  }

  // The fake time between turns of the loop while a test spends time: 5 ms
  // unless a test asks for fewer frames a game second (each turn draws).
  static int& TurnMs() {
    static int ms = 5;
    return ms;
  }
  // Loop turns for a span of fake time, a turn every TurnMs(); false once
  // the program quits.
  static bool Spend(TGameMain& game, int ms) {
    for (int t = 0; t < ms; t += TurnMs()) {
      host::AdvanceFakeTime(TurnMs());
      TEvent e;
      GetPlatform()->GetEvent(&e);
      if (!game.HandleEvent(e)) return false;
    }
    return true;
  }
  // Turns until the test holds, at most ms of fake time.
  static bool SpendUntil(TGameMain& game, int ms, const std::function<bool()>& done) {
    for (int t = 0; t < ms; t += 50) {
      if (done()) return true;
      if (!Spend(game, 50)) return false;
    }
    return done();
  }
  // A left click at the middle of a window, through the event pump as the
  // pointer gives it.
  static void Click(TGameMain& game, TWindow* w) {
    ASSERT_NE(w, nullptr);
    TRect r;
    w->GetScreenRect(&r);
    LPARAM at = MAKELPARAM((r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
    host::sim::Post(WM_MOUSEMOVE, 0, at);
    host::sim::Post(WM_LBUTTONDOWN, MK_LBUTTON, at);
    host::sim::Post(WM_LBUTTONUP, 0, at);
    Spend(game, 100);
  }

  static TWindowManager* Wm() { return TWindowManager::Get(); }
  static str Global(const char* name) { return Wm()->GetScript()->GetGlobalString(name); }
  static str TopName() { return Wm()->GetTopModal() ? Wm()->GetTopModal()->GetName() : str(); }
  static int CountModals(const char* name) {
    int n = 0;
    for (TModalWindow* m : Wm()->GetModals()) n += m->GetName() == name ? 1 : 0;
    return n;
  }
  static void Key(int vk) {
    host::sim::Post(WM_KEYDOWN, (WPARAM)vk, host::sim::KeyParam());
    host::sim::Post(WM_KEYUP, (WPARAM)vk, host::sim::KeyParam(false, false, true));
  }
  std::string LogText() const {
    std::ifstream f(mRoot / "data" / "Quellor" / "Skyvolt" / "logfile.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

}  // namespace gamemaintest
