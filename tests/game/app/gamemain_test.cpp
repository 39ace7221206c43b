// The game's main function: start-up on the test back ends, then the loop's
// own events (Esc, Alt+Enter, activation, close) turn by turn.
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/base/classid.h"
#include "host/dx/sim/sim.h"
#include "lua/lua.h"
#include "support/gamemain_fixture.h"
#include "engine/platform/hostsession.h"
#include "game/match/game.h"
#include "engine/window/slider.h"
#include "engine/window/textwidget.h"

using namespace gamemaintest;

namespace {
bool IsFunction(const char* name) {
  lua_State* L = TWindowManager::Get()->GetScript()->GetState();
  lua_getglobal(L, name);
  bool f = lua_isfunction(L, -1);
  lua_pop(L, 1);
  return f;
}
// Esc as the loop takes it from the platform.
TEvent EscKey() {
  TEvent esc;
  esc.mType = kEventKeyDown;
  esc.mParam = 27;
  return esc;
}
}  // namespace

TEST_F(GameMainTest, StartUpBuildsTheGameAndOpensTheMenu) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_NE(game.GetGameInfo(), nullptr);
    EXPECT_EQ(GetGameInfo(), game.GetGameInfo());
    EXPECT_TRUE(host::sim::Called("Title Vornet"));
    // Every type that exists is a script constructor; the engine's too.
    int count = 0;
    const TGameWindowType* types = GetGameWindowTypes(&count);
    ASSERT_EQ(count, 22);
    for (int i = 0; i < count; ++i)
      if (types[i].create) {
        EXPECT_TRUE(IsFunction(types[i].name)) << types[i].name;
      }
    for (const char* engine : {"Slider", "ScrolledWindow"}) EXPECT_TRUE(IsFunction(engine)) << engine;
    // Script-built text edits come from the game's factory.
    TWindowFactory* edit = Wm()->GetFactory("_textedit");
    ASSERT_NE(edit, nullptr);
    TWindow* made = edit->Create(nullptr);
    EXPECT_NE(CastTo<TTextEdit>(made), nullptr);
    delete made;
    EXPECT_NE(Wm()->GetMouseHover(), nullptr);
    // The main script opened the menu in its loop.
    EXPECT_TRUE(ToMenu(game));
    EXPECT_EQ(TopName(), "menu/main.lua");
    EXPECT_EQ(Global("gType"), "");
  });
}

// A first script the game cannot run ends the start before anything is
// built: the message names it and where it was looked for, and the engine
// start returns 1.
TEST_F(GameMainTest, AFirstScriptMissingOrBrokenEndsTheStart) {
  std::ofstream(mProgramDir / "broken.lua") << "function Open(\n  DoModal('menu/main.lua'\n";
  std::string assets = std::filesystem::canonical(mProgramDir).string() + "/assets/";
  struct TCase {
    const char* commandLine;
    std::string said;
  } cases[] = {
      {"skyvolt -script=nosuch.lua", "the script nosuch.lua is missing (looked for " + assets + "nosuch.lua)"},
      {"skyvolt -script=broken.lua",
       "the script " + std::filesystem::canonical(mProgramDir).string() + "/broken.lua cannot be read: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.commandLine);
    host::sim::Reset();
    bool built = true;
    int code = Run(c.commandLine, [&](TGameMain& game) { built = game.GetGameInfo() != nullptr; });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(built);
    ASSERT_EQ(host::sim::Boxes().size(), 1u);
    std::string text = host::sim::Boxes()[0].text;
    for (char& ch : text)
      if (ch == '\n') ch = ' ';
    EXPECT_NE(text.find("Skyvolt cannot start: " + c.said), std::string::npos) << text;
  }
}

TEST_F(GameMainTest, JoinLinkKeepsEverythingAfterTheSwitch) {
  Run("skyvolt /url=skv://join/room7?x=1 --multiple", [&](TGameMain&) {
    EXPECT_EQ(Global("gType"), "join");
    EXPECT_EQ(Global("gURL"), "skv://join/room7?x=1 --multiple");
  });
}

TEST_F(GameMainTest, LocalGuidIsMadeOnceAndKept) {
  str first, second;
  Run("skyvolt", [&](TGameMain&) { first = TProfileManager::Get()->GetPrefs()->GetString("localGUID", "", -1); });
  EXPECT_TRUE(std::regex_match(first.c_str(), std::regex("[0-9a-f]{1,8}(:[0-9a-f]{1,8}){3}"))) << first.c_str();
  // No leading zeros in any word.
  EXPECT_FALSE(std::regex_search(first.c_str(), std::regex("(^|:)0[0-9a-f]"))) << first.c_str();
  Run("skyvolt", [&](TGameMain&) { second = TProfileManager::Get()->GetPrefs()->GetString("localGUID", "", -1); });
  EXPECT_EQ(first, second);
}

TEST_F(GameMainTest, EscOnTheMenuOpensTheOptionsOnce) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    ASSERT_EQ(TopName(), "menu/main.lua");
    Key(VK_ESCAPE);
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(TopName(), "menu/options.lua");
    Key(VK_ESCAPE);
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(CountModals("menu/options.lua"), 1);
  });
}

TEST_F(GameMainTest, EscWithAGameRunningButNoGameOpensTheOptionsOnce) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    game.GetGameInfo()->SetGameRunning(true);
    TEvent esc = EscKey();
    // The loop opens the options; the key then reaches the options, not
    // the menu, so there is no second one.
    EXPECT_TRUE(game.HandleEvent(esc));
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(CountModals("menu/options.lua"), 1);
    EXPECT_TRUE(game.HandleEvent(esc));
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(CountModals("menu/options.lua"), 1);
    EXPECT_FALSE(game.GetGameInfo()->IsPaused());
  });
}

TEST_F(GameMainTest, EscPausesARunningGame) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    TGameInfo* info = game.GetGameInfo();
    TGame* g = info->CreateGame("classic:single");
    ASSERT_NE(g, nullptr);
    info->SetGameRunning(true);
    TEvent esc = EscKey();
    EXPECT_TRUE(game.HandleEvent(esc));
    EXPECT_TRUE(info->IsPaused());
    EXPECT_TRUE(info->GetGameClock().IsPaused());
    EXPECT_EQ(CountModals("menu/options.lua"), 0);
  });
}

TEST_F(GameMainTest, EscWithoutARunningGameOnlyReachesTheWindows) {
  Run("skyvolt", [&](TGameMain& game) {
    // Before the menu takes the keyboard: no window takes Esc, and the loop
    // itself opens nothing.
    Wm()->SetFocus(nullptr);
    TModalWindow* top = Wm()->GetTopModal();
    ASSERT_NE(top, nullptr);
    top->SetFocusWindow(nullptr);
    TEvent esc = EscKey();
    EXPECT_TRUE(game.HandleEvent(esc));
    EXPECT_EQ(CountModals("menu/options.lua"), 0);
  });
}

TEST_F(GameMainTest, AltEnterStoresTheFullScreenChoice) {
  Run("skyvolt", [&](TGameMain& game) {
    TPrefs* prefs = TProfileManager::Get()->GetPrefs();
    ASSERT_TRUE(GetPlatform()->IsFullscreen());
    host::sim::Post(WM_SYSKEYDOWN, VK_RETURN, host::sim::KeyParam(false, true));
    ASSERT_TRUE(Settle(game));
    EXPECT_FALSE(GetPlatform()->IsFullscreen());
    EXPECT_EQ(prefs->GetInt("fullscreen", 1, -1), 0);
    host::sim::Post(WM_SYSKEYDOWN, VK_RETURN, host::sim::KeyParam(false, true));
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(prefs->GetInt("fullscreen", 0, -1), 1);
  });
  // The choice holds for the next start.
  Run("skyvolt", [&](TGameMain&) { EXPECT_TRUE(GetPlatform()->IsFullscreen()); });
}

TEST_F(GameMainTest, LosingFocusPausesTheGameClockAndRegainingItResumes) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    TGameInfo* info = game.GetGameInfo();
    info->SetGameRunning(true);
    host::sim::Send(WM_ACTIVATEAPP, 0, 0);
    ASSERT_TRUE(Settle(game));
    EXPECT_FALSE(info->IsActive());
    EXPECT_TRUE(info->GetGameClock().IsPaused());
    host::sim::Send(WM_ACTIVATEAPP, 1, 0);
    ASSERT_TRUE(Settle(game));
    EXPECT_TRUE(info->IsActive());
    EXPECT_FALSE(info->GetGameClock().IsPaused());
  });
}

TEST_F(GameMainTest, EscAfterAPauseMenuClosedInTheBackgroundOpensTheMenu) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TGameInfo* info = game.GetGameInfo();
    ASSERT_NE(info->CreateGame("classic:single"), nullptr);
    ASSERT_TRUE(Settle(game));
    // The focus goes: the game pauses with its menu.
    host::sim::Send(WM_ACTIVATEAPP, 0, 0);
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(CountModals("menu/pausemenu.lua"), 1);
    // The menu is left while the program is still in the background (the
    // click that brings it back lands on "Back to the game").
    TModalWindow* menu = nullptr;
    for (TModalWindow* m : Wm()->GetModals())
      if (m->GetName() == "menu/pausemenu.lua") menu = m;
    ASSERT_NE(menu, nullptr);
    Wm()->PopModal(menu);
    ASSERT_TRUE(Settle(game));
    host::sim::Send(WM_ACTIVATEAPP, 1, 0);
    ASSERT_TRUE(Settle(game));
    EXPECT_FALSE(info->IsPaused());
    EXPECT_FALSE(info->GetGameClock().IsPaused());
    // Esc pauses, and shows the menu that leaves the pause.
    EXPECT_TRUE(game.HandleEvent(EscKey()));
    ASSERT_TRUE(Settle(game));
    EXPECT_TRUE(info->IsPaused());
    EXPECT_EQ(CountModals("menu/pausemenu.lua"), 1);
    // A second Esc opens no second menu.
    EXPECT_TRUE(game.HandleEvent(EscKey()));
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(CountModals("menu/pausemenu.lua"), 1);
  });
}

TEST_F(GameMainTest, AltEnterOnADesktopOfTheGamesSizeStoresTheDisplaysMode) {
  // Full screen and a window are the same size there: the display keeps
  // full screen, and full screen is what is stored, each time.
  host::dx::TSimBackend& sim = *mDx;
  sim.adapter.desktopWidth = 800;
  sim.adapter.desktopHeight = 600;
  Run("skyvolt", [&](TGameMain& game) {
    TPrefs* prefs = TProfileManager::Get()->GetPrefs();
    ASSERT_TRUE(GetPlatform()->IsFullscreen());
    for (int press = 0; press < 2; ++press) {
      SCOPED_TRACE(press);
      host::sim::Post(WM_SYSKEYDOWN, VK_RETURN, host::sim::KeyParam(false, true));
      ASSERT_TRUE(Settle(game));
      EXPECT_TRUE(GetPlatform()->IsFullscreen());
      EXPECT_EQ(prefs->GetInt("fullscreen", 0, -1), 1);
    }
    EXPECT_NE(LogText().find("Alt+Enter: the display stays full screen at 800x600"), std::string::npos);
  });
  Run("skyvolt", [&](TGameMain&) { EXPECT_TRUE(GetPlatform()->IsFullscreen()); });
}

TEST_F(GameMainTest, CloseRequestQuitsAfterTheEventsBeforeIt) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    host::sim::Post(WM_CLOSE, 0, 0);
    Key(VK_ESCAPE);
    bool quit = false;
    for (int i = 0; i < 50 && !quit; ++i) quit = !game.Step();
    EXPECT_TRUE(quit);
    // The key taken before the quit message still opened the options.
    EXPECT_EQ(CountModals("menu/options.lua"), 1);
  });
}

// Links a web page can hand over, each holding what would act as a switch
// if it were searched for anywhere on the command line.
std::vector<std::string> HostileLinks() {
  std::string big = "skv://join?g=1&pad=";
  while (big.size() < 100 * 1024) big += "screensaver -wnd=1 -kzo -script=menu/credits.lua --multiple ";
  return {
      "skv://join?g=1&x=screensaver",
      "skv://join?g=1 screensaver",
      "skv://join?g=1 -wnd=0",
      "skv://join?g=1 -wnd=10010",
      "skv://join?g=1 -kzo",
      "skv://join?g=1 -script=menu/credits.lua",
      "skv://join?g=1 --multiple",
      "skv://join?g=1 -host=/bin/sh",
      "skv://join?g=1\" -script=menu/credits.lua \"",
      "skv://join?g=1' -kzo '",
      "skv://join?g=$(touch /tmp/skv_pwned)`id`",
      "skv://join?g=1 /url=skv://other -script=menu/credits.lua",
      big,
  };
}

// A join link from the desktop (the registered command's switches, then
// the link as one argument) does what a plain link does and nothing else:
// the same first screen, the link whole in gURL, no switch taken from it.
TEST_F(GameMainTest, HostileJoinLinksActAsAPlainLinkDoes) {
  auto commandLine = [](const std::string& link) {
    const char* argv[] = {"skyvolt", "-nostart", "-mult", "/url", link.c_str()};
    return std::string(BuildCommandLine(5, const_cast<char**>(argv)).c_str());
  };
  str plainTop;
  Run(commandLine("skv://join?g=1"), [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    plainTop = TopName();
  });
  ASSERT_FALSE(plainTop.empty());
  for (const std::string& link : HostileLinks()) {
    SCOPED_TRACE(link.substr(0, 80));
    // Each start as the first: no message or session left by the one before.
    host::sim::Reset();
    HostSession::Reset();
    bool ran = false;
    int code = Run(commandLine(link), [&](TGameMain& game) {
      ran = true;
      EXPECT_FALSE(GetPlatform()->IsScreenSaver());
      float scale = 0;
      EXPECT_FALSE(GetPlatform()->GetWindowScale(&scale));
      EXPECT_FALSE(HostSession::IsEnabled());
      EXPECT_EQ(Global("gType"), "join");
      EXPECT_EQ(std::string(Global("gURL").c_str()), link);
      ASSERT_TRUE(Settle(game));
      EXPECT_EQ(TopName(), plainTop);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(LogText().find("First script"), std::string::npos);
  }
}

TEST(GameMainSwitches, FirstScriptOnlyRelativeLuaNames) {
  struct Case {
    const char* commandLine;
    bool found;
    const char* name;
  } cases[] = {
      {"skyvolt -script=tests/smoke/testscreen.lua", true, "tests/smoke/testscreen.lua"},
      {"skyvolt -script=menu/main.lua --multiple", true, "menu/main.lua"},
      {"skyvolt -script=../secret.lua", false, ""},
      {"skyvolt -script=/etc/x.lua", false, ""},
      {"skyvolt -script=menu/main.txt", false, ""},
      {"skyvolt -script=a';os.exit();'.lua", false, ""},
      {"skyvolt", false, ""},
      // Only the program's own switches, before a join link.
      {"skyvolt -script=menu/main.lua /url=skv://x", true, "menu/main.lua"},
      {"skyvolt /url=skv://x -script=menu/credits.lua", false, ""},
      {"skyvolt /url=-script=menu/credits.lua", false, ""},
  };
  for (const Case& c : cases) {
    str name;
    EXPECT_EQ(TGameMain::FindFirstScript(c.commandLine, &name), c.found) << c.commandLine;
    if (c.found) {
      EXPECT_EQ(name, c.name) << c.commandLine;
    }
  }
}

TEST_F(GameMainTest, WindowMovesAreLoggedWithTheNewPlace) {
  std::string log;
  Run("skyvolt", [&](TGameMain&) {
    HWND w = GetPlatform()->GetWindow();
    SetWindowPos(w, HWND_TOP, 12, 34, 640, 480, 0);
    // Only the size changes: the place stays where it is.
    SetWindowPos(w, HWND_TOP, 0, 0, 800, 600, SWP_NOMOVE);
    log = LogText();
  });
  EXPECT_NE(log.find("WM_WINDOWPOSCHANGING: 12,34,640,480"), std::string::npos);
  EXPECT_NE(log.find("WM_WINDOWPOSCHANGING: 12,34,800,600"), std::string::npos);
  // The cursor thread's priority line says what happened.
  bool set = log.find("Started thread and set thread priority (15)") != std::string::npos;
  bool notSet = log.find("Started thread; thread priority not set (") != std::string::npos;
  EXPECT_NE(set, notSet);
}
