// The screens' bench: the scripted display (pictures load and draw), the
// window manager with its script and an 800 x 600 root, a string table, a
// profile manager with its own data folder, and the registry over a small
// campaign written into the test's assets folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_reader.h"
#include "support/gameinfo_parts.h"
#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "support/profile_fixture.h"
#include "game/screens/screenwindows.h"
#include "support/sprite_fixture.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "screen_windows.h"

namespace screentest {

// Two cities: the first of four lots (a palette on lot 1), the second of
// two; the chooser's and the map's attributes as the campaign writes them.
inline const char* kCampaign = R"(<?xml version="1.0"?>
<MetroSpec cities="2">
  <City_00 lots="4" postcard="120,80,-10,45" keyorigin="40,520" keyspacing="22" bigkeyoffset="60,40" bigkeyspacing="130" citykeyoffset="8">
    <Lot_00 bldgType="1" palette="0"><Board width="7" height="6"/><UserHand name="Starter" NormalChecker="20"/></Lot_00>
    <Lot_01 bldgType="2" palette="2"><Board width="7" height="6"/><UserHand name="Fire" NormalChecker="18" Fire="2"/></Lot_01>
    <Lot_02 bldgType="3" palette="0"><Board width="7" height="6"/><UserHand name="It's wet" NormalChecker="16" Fire="2" Water="2"/></Lot_02>
    <Lot_03 bldgType="9" palette="1"><Board width="7" height="6"/><UserHand name="Storm" Fire="2" Water="2" Heavy="1"/></Lot_03>
  </City_00>
  <City_01 lots="2" postcard="600,200,5,40" keyorigin="300,520" keyspacing="22" bigkeyoffset="60,40" bigkeyspacing="130" citykeyoffset="8">
    <Lot_00 bldgType="4"><Board width="7" height="6"/><UserHand name="Heavy" Heavy="2"/></Lot_00>
    <Lot_01 bldgType="5"><Board width="7" height="6"/><UserHand name="Drill" Drill="1"/></Lot_01>
  </City_01>
</MetroSpec>
)";

// The definitions the icons read.
inline const char* kCheckerDefs =
    "NormalChecker = { }\n"
    "Fire = { type = 'fire', image = 'fire' }\n"
    "Water = { type = 'water', image = 'water' }\n"
    "Heavy = { type = 'heavy', fall = 'heavy', image = 'heavy' }\n"
    "Drill = { type = 'drill', image = 'drill' }\n";

class ScreenTest : public spritetest::SpriteTest, public skvtest::LogReader {
 protected:
  // The program's log, not the display bench's record.
  using skvtest::LogReader::LogText;
  using skvtest::LogReader::Logged;

 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    InitLog(str(mRoot.c_str()));
    TScript::SetFileLookup([](const str& name) -> str {
      std::string p = std::string("assets/") + name.c_str();
      if (std::ifstream(p)) return str(p.c_str());
      if (std::ifstream(name.c_str())) return name;
      return str();
    });
    world = std::make_unique<skvtest::ProfileWorld>();
    world->data = std::filesystem::path(mRoot) / "data";
    world->program = std::filesystem::path(mRoot) / "program";
    std::filesystem::create_directories(world->program);
    TProfileManager::Create(std::make_unique<skvtest::TestHost>(world.get()));
    pm = TProfileManager::Get();
    wm = new TWindowManager();
    wm->SetStringTable(&strings);
    script = new TWindowScript();
    wm->SetScript(script);
    wm->SetLabelLookupFlag(true);
    wm->CreateRoot(800, 600);
    root = wm->GetRoot();
    Strings({{"city_00", "Rainport"}, {"city_01", "Fogbay"}, {"skv", "Skyvolt"},
             {"citynotunlocked", "Win every lot of %1% first."}, {"notunlocked", "Win the lot before it first."},
             {"returntogame", "Back to the match"}, {"00_00_name", "Corner shop"}, {"00_01_name", "Bakery"},
             {"00_02_name", "Laundry"}, {"00_03_name", "Tower"}, {"01_00_name", "Mill"}, {"01_01_name", "Dock"},
             {"scoreformatU", "$%%d"}, {"scoreformatT", "$%%d,%%03d"}, {"scoreformatM", "$%%d,%%03d,%%03d"}});
    Asset("metro/metrospec.xml", kCampaign);
    Asset("metro/checkerdef.lua", kCheckerDefs);
    info = skvtest::NewGameInfo();
    RegisterScreenWindows();
  }
  void TearDown() override {
    delete wm;
    wm = nullptr;
    delete info;
    info = nullptr;
    TProfileManager::Destroy();
    TScript::SetFileLookup(nullptr);
    SpriteTest::TearDown();
  }

  void Strings(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string s = "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n";
    for (auto& r : rows)
      s += "<Row><Cell><Data>" + r.first + "</Data></Cell><Cell><Data>" + r.second + "</Data></Cell></Row>\n";
    s += "</Table></Worksheet></Workbook>\n";
    strings.LoadText(s.data(), s.size());
  }
  // A picture of that size in the assets folder.
  void Picture(const std::string& name, int w, int h) { BlankPng(name + ".png", w, h); }

  bool Run(const std::string& code) { return wm->RunScriptString(wm->GetTopModal(), str(code.c_str())); }
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }
  double Number(const char* name) { return script->GetGlobalNumber(name); }

  void Send(int type, int x, int y, int param = 0) {
    TEvent e;
    e.mType = type;
    e.mX = x;
    e.mY = y;
    e.mParam = param;
    e.mModifiers = 0;
    wm->HandleEvent(e);
  }
  void Click(int x, int y) {
    Send(kEventMouseMove, x, y);
    Send(kEventLeftDown, x, y);
    Send(kEventLeftUp, x, y);
  }
  // One loop turn after that many ms: the registry's list, the idle event
  // (which runs the top modal's list and draws) and the main list.
  void Turn(int ms = 0) {
    Step(ms);
    info->RunTasks();
    Send(kEventIdle, 0, 0);
    wm->GetMainTaskList()->Run(kPassUpdate);
  }
  void Turns(int ms, int step = 16) {
    for (int t = 0; t < ms; t += step) Turn(step);
  }

  void Progress(const std::string& key, int value) {
    pm->GetPrefs()->SetInt(str(key.c_str()), value, pm->GetCurrentUser(), false);
  }
  bool Shown(TWindow* in, const char* name) {
    TWindow* w = in->FindChild(name);
    return w && w->IsVisible();
  }

  std::unique_ptr<skvtest::ProfileWorld> world;
  TProfileManager* pm = nullptr;
  TWindowManager* wm = nullptr;
  TWindowScript* script = nullptr;
  TModalWindow* root = nullptr;
  TGameInfo* info = nullptr;
  TStringTable strings;
};

}  // namespace screentest
