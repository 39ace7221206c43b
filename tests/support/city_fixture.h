// A city match without a platform: the window manager and its script, the
// registry and its game clock on a fake time, a small campaign of three
// lots (7x6, 9x6 and 5x5), a profile manager with one player, the pack's
// sounds on a sound manager of the manual output, and a game window and
// side bar made of plain windows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sprite/animation.h"
#include "support/log_reader.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"
#include "host/dsound/mixer.h"
#include "support/gameinfo_parts.h"
#include "game/match/checker.h"
#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "support/profile_fixture.h"
#include "engine/script/script.h"
#include "engine/base/stringtable.h"
#include "engine/base/task.h"
#include "engine/window/window.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace citytest {

inline int32_t& FakeTime() {
  static int32_t now = 10000;
  return now;
}
inline int32_t FakeNow() { return FakeTime(); }

// The campaign of the tests (its header and the profile's cannot meet in
// one file).
TMetroSpec* NewTestCampaign(const char* xml);
int TestCampaignLots(TMetroSpec* campaign, int city);
void DeleteTestCampaign(TMetroSpec* campaign);

inline const char* kCampaign =
    "<MetroSpec cities=\"2\">"
    "<City_00 lots=\"3\">"
    "<Lot_00 bldgType=\"1\" victory=\"0\" aiSkill=\"1\">"
    "<Board width=\"7\" height=\"6\" initialCheckers=\"2,5,3,DeadRock;0,5,0,NormalChecker\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_00>"
    "<Lot_01 bldgType=\"2\" victory=\"30001\" palette=\"2\" aiThreshold=\"-3\" aiDiagonals=\"0.5\">"
    "<Board width=\"9\" height=\"6\" initialCheckers=\"4,5,3,X;\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_01>"
    "<Lot_02 bldgType=\"3\" victory=\"20000\" mpvictory=\"25000\" expert=\"90000\">"
    "<Board width=\"5\" height=\"5\" initialCheckers=\"1,4,3,DeadRock;9,9,3,DeadRock;1,3,0,NormalChecker\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_02>"
    "</City_00>"
    "<City_01 lots=\"1\"><Lot_00 victory=\"40000\"><Board width=\"7\" height=\"6\"/></Lot_00></City_01>"
    "</MetroSpec>";

class CityFixture : public skvtest::ProfileTest, public skvtest::LogReader {
 protected:
  void SetUp() override {
    skvtest::ProfileTest::SetUp();
    mDir = (mRoot / "run").string();
    std::filesystem::create_directories(mDir);
    std::filesystem::create_symlink(std::filesystem::path(SKV_BINARY_DIR) / "assets", mDir + "/assets");
    mSavedCwd = std::filesystem::current_path().string();
    std::filesystem::current_path(mDir);
    InitLog(str(mDir.c_str()));
    FakeTime() = 10000;
    SetPlatformTimeSource(&FakeNow);
    TScript::SetFileLookup([](const str& name) -> str {
      std::string p = std::string(SKV_BINARY_DIR) + "/assets/" + name.c_str();
      if (std::ifstream(p)) return str(p.c_str());
      return str();
    });
    // The pack's sounds play on the manual output: nothing is heard, and
    // each sound's count of started instances says what was played.
    GetStandaloneSoundHost()->mAssetsFolder = str((mDir + "/assets/").c_str());
    host::dsound::SetOutput(host::dsound::Output::kManual);
    sound = std::make_unique<TSoundManager>(GetStandaloneSoundHost());
    sound->SetWorkerEnabled(false);
    ASSERT_TRUE(sound->Init());
    GetStandaloneSoundHost()->mManager = sound.get();
    campaign = NewTestCampaign(kCampaign);
    TMetroGame::SetCampaign(campaign);
    pm = Start();
    pm->CreateNewUser(str("Ann"));
    pm->GetPrefs()->SetInt("help_firstscore", 1, pm->GetCurrentUser(), false);  // the tip's modal would hold the match
    wm = new TWindowManager();
    script = new TWindowScript();
    wm->SetScript(script);
    wm->CreateRoot(800, 600);
    // Without a platform the animations' scripts run in the window
    // manager's own list, which Advance runs.
    TAnimation::SetScriptTaskList(wm->GetMainTaskList());
    // Defined by the program's main script before any game starts.
    script->DoLuaString(str("kMetroSidebarWidth = 180"));
    info = skvtest::NewGameInfo();
    info->SetAssetsLoaded(true);
  }

  void TearDown() override {
    delete match;
    match = nullptr;
    info->GetTasks().Run(kPassUpdate);
    delete info;
    delete wm;
    GetStandaloneSoundHost()->mManager = nullptr;
    sound.reset();
    GetStandaloneSoundHost()->mAssetsFolder = str();
    host::dsound::SetOutput(host::dsound::Output::kDefault);
    TAnimation::SetScriptTaskList(nullptr);
    TMetroGame::SetCampaign(nullptr);
    DeleteTestCampaign(campaign);
    TScript::SetFileLookup(nullptr);
    SetPlatformTimeSource(nullptr);
    std::filesystem::current_path(mSavedCwd);
    skvtest::ProfileTest::TearDown();
  }

  // A match of a lot with its windows: set up at its first step.
  TMetroGame* NewMatch(int city, int lot, const char* mode = "single", bool windows = true) {
    match = new TMetroGame();
    match->SetGameDescription(str::Format("%d,%d", city, lot));
    match->Init(str(mode));
    if (windows) GivePlainWindows();
    return match;
  }

  // The match's game window and side bar as plain windows.
  void GivePlainWindows() {
    gameWindow = new TWindow();
    wm->GetRoot()->AddChild(gameWindow, false);
    sideBar = new TWindow();
    wm->GetRoot()->AddChild(sideBar, false);
    match->SetGameWindow(gameWindow);
    match->SetStatusWindow(sideBar);
  }

  // Both hands full of plain checkers of their side's colour.
  void DealPlain() {
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < kHandSlots; ++slot)
        match->SetHandForTest(side, slot, TCheckerPtr(new TChecker(side, str("NormalChecker"), match)));
  }

  // Runs the task lists on the fake clock in steps of 1 ms (so every
  // change of state is seen at its time).
  void Advance(int ms, int step = 1) {
    for (int t = 0; t < ms; t += step) {
      FakeTime() += step;
      info->GetTasks().Run(kPassUpdate);
      wm->GetMainTaskList()->Run(kPassUpdate);
      if (!match) continue;
      // The board window's sprite physics: fixed steps of 14 ms.
      mSpriteMs += step;
      for (; mSpriteMs >= 14; mSpriteMs -= 14) match->GetSprites().Update(0.014f);
      int now = match->GetMatchState();
      if (mStates.empty() || mStates.back().first != now) mStates.push_back({now, FakeTime()});
    }
  }

  // Advances until the match is in a state, at most a limit; false when it
  // never got there.
  int mSpriteMs = 0;

  bool RunTo(int state, int limitMs = 10000) {
    for (int t = 0; t < limitMs; ++t) {
      if (match->GetMatchState() == state) return true;
      Advance(1);
    }
    return match->GetMatchState() == state;
  }

  // The time at which the match entered a state (after the given index in
  // the record), -1 when it did not.
  int EnteredAt(int state, size_t from = 0) {
    for (size_t i = from; i < mStates.size(); ++i)
      if (mStates[i].first == state) return mStates[i].second;
    return -1;
  }

  // Instances of a pack sound started so far ("audio/..." with its group).
  int Plays(const char* path) {
    TSoundRef s = TSound::Get(path, true, -1);
    return s ? s->GetData()->mNextHandle : -1;
  }
  // Its instances still playing.
  int Playing(const char* path) {
    TSoundRef s = TSound::Get(path, true, -1);
    return s ? int(s->GetData()->mInstances.size()) : -1;
  }

  TPrefs* Prefs() { return pm->GetPrefs(); }
  int Key(const std::string& name) { return Prefs()->GetInt(str(name.c_str()), 0, pm->GetCurrentUser()); }
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }

  std::string mDir;
  std::string mSavedCwd;
  TMetroSpec* campaign = nullptr;
  TProfileManager* pm = nullptr;
  TWindowManager* wm = nullptr;
  TWindowScript* script = nullptr;
  TGameInfo* info = nullptr;
  std::unique_ptr<TSoundManager> sound;
  TMetroGame* match = nullptr;
  TWindow* gameWindow = nullptr;
  TWindow* sideBar = nullptr;
  std::vector<std::pair<int, int>> mStates;
};

}  // namespace citytest
