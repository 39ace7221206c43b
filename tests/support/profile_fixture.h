// A profile manager on a host of our own: a temporary data folder, a real
// (never started) sound manager, a display whose switch can be refused, a
// script state, the options window's "fullscreen" box, and a journal of
// what reached the high-score client and the pop-up switch.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/window/layeredwindow.h"
#include "game/registry/profilemanager.h"
#include "engine/script/script.h"
#include "engine/sound/soundmanager.h"

namespace skvtest {

// TestHost and ScoreLink both keep plain pointers to this one object, so a test can change a field
// between two calls and read the journals afterwards. It has to outlive them both.
struct ProfileWorld {
  std::filesystem::path data;
  std::filesystem::path program;
  str highscoreMode = "0";
  bool fullscreen = false;
  bool switchWorks = true;
  std::vector<std::string> displays;  // "800x600 full" / "800x600 window"
  std::vector<std::string> scores;    // "1 Ann", "2 vornet_single_total"
  std::vector<int> popups;
  // CreateGuid hands out these same four words on each call, so a test can predict the id; change
  // them to imitate another one.
  uint32_t guid[4] = {0xdeadbeef, 0x1, 0xabc, 0x7fffffff};
  TSoundManager sound;
  TScript script;
  std::unique_ptr<TButton> box = std::make_unique<TButton>(TButton::kToggle);
  bool hasBox = true;
  bool hasScript = true;
};

class ScoreLink : public TProfileScoreLink {
 public:
  explicit ScoreLink(ProfileWorld* w) : mWorld(w) {}
  void SetString(int kind, const str& value) override {
    mWorld->scores.push_back(std::to_string(kind) + " " + value.c_str());
  }

 private:
  ProfileWorld* mWorld;
};

class TestHost : public TProfileHost {
 public:
  explicit TestHost(ProfileWorld* w) : mWorld(w) {}
  TPrefsFolders GetFolders() override {
    return TPrefsFolders{str(mWorld->data.c_str()), str(mWorld->program.c_str())};
  }
  str GetKeyText() override { return str(GetCipherKeyText()); }
  std::unique_ptr<TProfileScoreLink> MakeScoreLink(const str&) override {
    return std::make_unique<ScoreLink>(mWorld);
  }
  // Only the label "highscoremode" has a text here; any other label gets an empty string.
  str GetStringText(const str& label) override { return label == "highscoremode" ? mWorld->highscoreMode : str(); }
  void SetDisplay(int w, int h, bool fs) override {
    mWorld->fullscreen = fs;
    // A display change is journalled and always takes effect: switchWorks is not consulted here,
    // only in SetFullscreen.
    mWorld->displays.push_back(std::to_string(w) + "x" + std::to_string(h) + (fs ? " full" : " window"));
  }
  bool IsFullscreen() override { return mWorld->fullscreen; }
  bool SetFullscreen(bool on) override {
    // A refused switch leaves fullscreen untouched, so IsFullscreen goes on reporting the old
    // mode.
    if (!mWorld->switchWorks) return false;
    mWorld->fullscreen = on;
    return true;
  }
  TSoundManager* GetSoundManager() override { return &mWorld->sound; }
  void CreateGuid(uint32_t words[4]) override {
    for (int i = 0; i < 4; ++i) words[i] = mWorld->guid[i];
  }
  lua_State* GetScriptState() override { return mWorld->hasScript ? mWorld->script.GetState() : nullptr; }
  TButton* FindTopModalButton(const str& name) override {
    // The world keeps the button; callers get a bare pointer, or null for any other name or when
    // hasBox is off.
    return mWorld->hasBox && name == "fullscreen" ? mWorld->box.get() : nullptr;
  }
  void SetPopupDisabled(int d) override { mWorld->popups.push_back(d); }

 private:
  ProfileWorld* mWorld;
};

class ProfileTest : public ::testing::Test {
 protected:
  std::filesystem::path mRoot;
  std::unique_ptr<ProfileWorld> mWorld;

  void SetUp() override {
    char tmpl[] = "/tmp/skv_profiles_XXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array, and afterwards
    // it holds the folder's path.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mRoot = tmpl;
    mWorld = std::make_unique<ProfileWorld>();
    mWorld->data = mRoot / "data";
    mWorld->program = mRoot / "program";
    // Only the program folder is created. The data folder is just a path at this point.
    std::filesystem::create_directories(mWorld->program);
  }

  void TearDown() override {
    // The manager goes first, because its host still points into mWorld, which the fixture frees
    // only after TearDown.
    TProfileManager::Destroy();
    std::error_code ec;
    // The error_code form reports a failed removal instead of throwing.
    std::filesystem::remove_all(mRoot, ec);
  }

  // A fresh manager over the same folders, as at a new start.
  TProfileManager* Start() {
    // Each start gets a new host over the same world, so files, settings and journals from an
    // earlier start in the test carry over.
    TProfileManager::Create(std::make_unique<TestHost>(mWorld.get()));
    return TProfileManager::Get();
  }

  std::string PrefsPath() const { return (mWorld->data / "prefs.dat").string(); }
};

}  // namespace skvtest
