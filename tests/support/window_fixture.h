// A window manager with its window script and an 800 x 600 root, without a
// platform: a log and asset files in a temporary folder, a fake clock, a
// string table, and helpers that send events and read the log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "support/log_reader.h"
#include "support/support.h"

namespace wintest {

using skvtest::FakeNow;
using skvtest::FakeTime;

// Records every message it sees; takes the ones of one type when asked.
struct TRecorder : TMessageListener {
  std::vector<std::pair<int, std::string>>* seen;
  int take;
  TRecorder(std::vector<std::pair<int, std::string>>* s, int takeType = -1) : seen(s), take(takeType) {}
  bool OnMessage(TMessage* m) override {
    seen->push_back({m->GetType(), m->GetName().c_str()});
    return m->GetType() == take;
  }
};

class WindowFixture : public ::testing::Test, public skvtest::LogReader {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skvwinXXXXXX";
    mDir = mkdtemp(tmpl);
    std::filesystem::create_directories(mDir + "/assets");
    // Scripts read dialog files from "assets/" in the current folder, as
    // the program does from its own folder.
    mSavedCwd = std::filesystem::current_path().string();
    std::filesystem::current_path(mDir);
    InitLog(str(mDir.c_str()));
    FakeTime() = 10000;
    SetPlatformTimeSource(&FakeNow);
    gAssets() = mDir + "/assets/";
    TScript::SetFileLookup([](const str& name) -> str {
      std::string p = gAssets() + name.c_str();
      if (std::ifstream(p)) return str(p.c_str());
      if (std::ifstream(name.c_str())) return name;
      return str();
    });
    wm = new TWindowManager();
    wm->SetStringTable(&strings);
    script = new TWindowScript();
    wm->SetScript(script);
    wm->SetLabelLookupFlag(true);
    wm->CreateRoot(800, 600);
    root = wm->GetRoot();
  }
  void TearDown() override {
    delete wm;
    TScript::SetFileLookup(nullptr);
    SetPlatformTimeSource(nullptr);
    std::filesystem::current_path(mSavedCwd);
    // A request the test started may still fail on its worker thread and
    // write its log line into the folder while it is being removed.
    std::error_code ec;
    for (int i = 0; i < 100 && (std::filesystem::remove_all(mDir, ec), ec); ++i) usleep(10000);
    EXPECT_FALSE(ec) << "cannot remove " << mDir << ": " << ec.message();
  }
  static std::string& gAssets() {
    static std::string a;
    return a;
  }

  void WriteAsset(const std::string& name, const std::string& text) {
    std::filesystem::path p = mDir + "/assets/" + name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void Strings(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string s = "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n";
    for (auto& r : rows)
      s += "<Row><Cell><Data>" + r.first + "</Data></Cell><Cell><Data>" + r.second + "</Data></Cell></Row>\n";
    s += "</Table></Worksheet></Workbook>\n";
    strings.LoadText(s.data(), s.size());
  }

  bool Run(const std::string& code) { return wm->RunScriptString(wm->GetTopModal(), str(code.c_str())); }
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }
  double Number(const char* name) { return script->GetGlobalNumber(name); }

  void Send(int type, int x, int y, int param = 0, int mods = 0) {
    TEvent e;
    e.mType = type;
    e.mX = x;
    e.mY = y;
    e.mParam = param;
    e.mModifiers = mods;
    wm->HandleEvent(e);
  }
  void Click(int x, int y) {
    Send(kEventMouseMove, x, y);
    Send(kEventLeftDown, x, y);
    Send(kEventLeftUp, x, y);
  }
  void Key(int key, int mods = 0) { Send(kEventKeyDown, 0, 0, key, mods); }
  void Char(int c) { Send(kEventChar, 0, 0, c); }
  void Type(const std::string& s) {
    for (char c : s) Char((unsigned char)c);
  }
  // One turn of the loop: the idle event and a pass of the main list.
  void Idle(int ms = 0) {
    FakeTime() += ms;
    Send(kEventIdle, 0, 0);
    wm->GetMainTaskList()->Run(kPassUpdate);
  }


  std::string mDir;
  std::string mSavedCwd;
  TWindowManager* wm = nullptr;
  TWindowScript* script = nullptr;
  TModalWindow* root = nullptr;
  TStringTable strings;
};

}  // namespace wintest
