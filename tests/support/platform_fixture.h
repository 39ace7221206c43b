// A platform on the test back end: a program folder of its own in a temporary
// folder (with an upper-case letter and a blank in its path), data folders
// there too, the fake clock, and stand-ins for the pieces in the platform's
// slots that write what is done to them into one journal.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_reader.h"
#include "engine/display/displayhandler.h"
#include "host/win32/clock.h"
#include "host/win32/folders.h"
#include "host/win32/sim/sim.h"
#include "host/win32/version.h"
#include "engine/platform/hostsession.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdata.h"
#include "engine/base/task.h"

namespace skvtest {

// The local static gives one list for the whole program, whichever source file calls this. It has
// no lock, so two threads must not write to it at once.
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

// Gives the first match or -1, so comparing two results shows which came first. A missing entry
// compares as earlier than any found one; check for -1 as well.
inline int IndexOf(const std::string& entry) {
  auto& j = Journal();
  for (size_t i = 0; i < j.size(); ++i)
    if (j[i] == entry) return (int)i;
  return -1;
}

struct FakeScript : TPlatformWindowScript {
  ~FakeScript() override { Journal().push_back("script deleted"); }
};

struct FakeWindowManager : TPlatformWindowManager {
  // Static, so that a test can set it before the platform has created a window manager. SetUp
  // turns it off again.
  static inline std::atomic<bool> movie{false};
  FakeScript* script = nullptr;
  bool root = false;
  FakeWindowManager() { Journal().push_back("wm created"); }
  ~FakeWindowManager() override {
    // Records whether the cursor thread was still set at this moment, which lets a test check the
    // order of shutdown. With no platform at all the entry says "gone".
    TPlatform* p = GetPlatform();
    Journal().push_back(p && p->GetData()->mCursorThread ? "wm deleted, cursor thread alive"
                                                         : "wm deleted, cursor thread gone");
    // The window manager owns the script given to SetScript. Its "script deleted" entry therefore
    // follows the "wm deleted" one.
    delete script;
  }
  void SetScript(TPlatformWindowScript* s) override {
    Journal().push_back("wm SetScript");
    // The cast is unchecked and holds only while the factories supply a FakeScript, as AllFakes
    // does.
    script = static_cast<FakeScript*>(s);
  }
  void SetLabelLookup(bool on) override { Journal().push_back(on ? "wm labels on" : "wm labels off"); }
  bool HasRoot() override { return root; }
  void CreateRoot(int w, int h) override {
    root = true;
    Journal().push_back("wm root " + std::to_string(w) + "x" + std::to_string(h));
  }
  void InvalidateRoot() override { Journal().push_back("wm invalidate"); }
  bool IsMoviePlaying() override { return movie; }
  void HandleEvent(const TEvent&) override {}
};

// Start succeeds with or without a window and only the journal tells the two apart. The volume set
// last is the one returned, whatever channel is asked for.
struct FakeSound : TPlatformSound {
  float master = 0.8f;
  FakeSound() { Journal().push_back("sound created"); }
  ~FakeSound() override { Journal().push_back("sound deleted"); }
  bool Start(HWND w) override {
    Journal().push_back(w ? "sound started on window" : "sound started without window");
    return true;
  }
  void SetActive(bool a) override { Journal().push_back(a ? "sound active" : "sound inactive"); }
  void ProcessEvents() override { Journal().push_back("sound events"); }
  float GetVolume(int) override { return master; }
  void SetMasterVolume(float v) override { master = v; }
};

// The engine's display handler as the platform's slot sees it: what the
// platform calls is journalled or answered; the rest does nothing.
struct FakeDisplay : TDisplayHandler {
  // Shared by all displays and left alone by SetUp, so a count can carry over from an earlier test
  // in the same process. cursorPresents, in contrast, starts at 0 with each display.
  static inline std::atomic<int> cursorDraws{0};
  // MarkDeviceLost clears this and Restore does not set it again; a test that wants the device
  // back must set it itself.
  bool ready = true;
  bool fullscreen = false;
  int restores = 0;
  FakeDisplay() { Journal().push_back("display created"); }
  ~FakeDisplay() override { Journal().push_back("display deleted"); }
  // An 800 by 600 window in a host is journalled as "display set 800x600 window hosted". Only the
  // fullscreen flag is kept for later queries.
  void SetDisplay(int w, int h, bool fs, bool, bool, bool hosted) override {
    Journal().push_back("display set " + std::to_string(w) + "x" + std::to_string(h) + (fs ? " full" : " window") +
                        (hosted ? " hosted" : ""));
    fullscreen = fs;
  }
  bool IsDeviceReady() override { return ready; }
  void Restore() override {
    ++restores;
    Journal().push_back("display restore");
  }
  void ResetWorkingCount() override { Journal().push_back("display reset working count"); }
  bool IsFullscreen() override { return fullscreen; }
  // Changes the state without a journal entry; a test sees the effect through IsFullscreen or the
  // field.
  bool SetFullscreen(bool on) override {
    fullscreen = on;
    return true;
  }
  // The size is fixed at 800 by 600 even after SetDisplay was given another; only the fullscreen
  // flag follows the calls.
  void GetDisplay(int* w, int* h, bool* fs) override {
    *w = 800;
    *h = 600;
    *fs = fullscreen;
  }
  void UpdateDesktopMode() override { Journal().push_back("display desktop mode"); }
  void OnLowVideoMemory() override {}
  bool IsFlipDone() override { return true; }
  bool BeginDraw(bool) override { return true; }
  void EndDraw(bool) override {}
  bool Begin2d() override { return true; }
  void End2d() override {}
  bool Begin3d() override { return true; }
  void End3d() override {}
  bool HasCursorImage() override { return false; }
  TPoint DrawCursor(int x, int y) override {
    ++cursorDraws;
    return TPoint(x, y);
  }
  std::atomic<int> cursorPresents{0};
  void PresentCursor() override { ++cursorPresents; }
  void HideCursor() override {}
  void UpdateCursorClip() override {}
  bool SetCursor(const TTextureRef&, int, int) override { return true; }
  TPoint GetCursorPos() override { return TPoint(7, 7); }
  void GetViewport(int* x1, int* y1, int* x2, int* y2) override {
    *x1 = *y1 = 0;
    *x2 = 800;
    *y2 = 600;
  }
  void SetViewport(int, int, int, int) override {}
  void SetClipRect(int, int, int, int) override {}
  void ResetViewport() override {}
  void SetCullMode(int) override {}
  void SetTextureFilter(int) override {}
  void SetBlendMode(int) override {}
  void SetTexture(const TTextureRef&) override {}
  void FillRect(int, int, int, int, const TColor&, const TTextureRef&) override {}
  HRESULT BltRect(const TRect&, const TRect&) override { return 0; }
  bool BeginRenderTarget(const TTextureRef&) override { return true; }
  void EndRenderTarget() override {}
  bool IsRenderTargetStackEmpty() override { return true; }
  void MarkDeviceLost() override { ready = false; }
  bool IntersectTriangle(const TVec3&, const TVec3&, const TVec3&, const TVec3&, const TVec3&, float*,
                         TVec3*) override {
    return false;
  }
  void SetMaterial(const TMaterial&) override {}
  void SetLight(int, const TLight*) override {}
  void SetShadeMode(int) override {}
  void SetWorldTransform(const TMatrix&) override {}
  void SetViewTransform(const TMatrix&) override {}
  void SetProjectionTransform(const TMatrix&) override {}
  void SetZWrite(bool) override {}
  void SetZEnable(bool) override {}
  void LookAt(const TVec3&, const TVec3&, const TVec3&) override {}
  void SetPerspective(float, float, float, float) override {}
  void SetOrtho(float, float) override {}
  void GetWorldTransform(TMatrix*) override {}
  void GetViewTransform(TMatrix*) override {}
  void GetProjectionTransform(TMatrix*) override {}
  void SetAmbientLight(const TColor&) override {}
  bool NeedsSquareTextures() override { return false; }
  // No texture data exists on this display, so code under test must not rely on getting any.
  TTextureData* CreateTextureData() override { return nullptr; }
};

struct FakeRasteriser : TPlatformFontRasteriser {
  FakeRasteriser() { Journal().push_back("rasteriser created"); }
  ~FakeRasteriser() override { Journal().push_back("rasteriser deleted"); }
  void Calibrate() override { Journal().push_back("rasteriser calibrated"); }
};

// Unlike the sound, display and rasteriser, this one leaves no entry when it is created, only when
// it is cleared or deleted.
struct FakeFontCache : TPlatformFontCache {
  ~FakeFontCache() override { Journal().push_back("font cache deleted"); }
  void Clear() override { Journal().push_back("font cache cleared"); }
};

// A task that writes its runs and its deletion.
struct JournalTask : TTask {
  // Starts both entries, so give each task its own name: "a" yields "a ran" and "a deleted", and
  // IndexOf finds only the first of equal entries.
  std::string name;
  explicit JournalTask(std::string n) : name(std::move(n)) {}
  ~JournalTask() override { Journal().push_back(name + " deleted"); }
  bool Run() override {
    Journal().push_back(name + " ran");
    return true;
  }
};

// The whole log the platform wrote so far.
inline std::string LogText() { return skvtest::LogReader::LogText(); }

// Each call of a factory makes a new object and hands it over as a plain pointer; the receiver has
// to delete it. The script's creation is journalled here because FakeScript has no constructor
// that does so.
inline TPlatformFactories AllFakes() {
  TPlatformFactories f;
  f.windowManager = [] { return new FakeWindowManager; };
  f.windowScript = [] {
    Journal().push_back("script created");
    return new FakeScript;
  };
  f.sound = [] { return new FakeSound; };
  f.display = [] { return new FakeDisplay; };
  f.fontRasteriser = [] { return new FakeRasteriser; };
  f.fontCache = [] { return new FakeFontCache; };
  return f;
}

// Holds the test's function where CallMainBody can reach it: RunEngine is given a plain function
// pointer, which cannot carry a lambda's captures.
inline std::function<void(TPlatform*, const char*)>& MainBody() {
  static std::function<void(TPlatform*, const char*)> body;
  return body;
}

inline void CallMainBody(TPlatform* p, const char* cmd) {
  // Written before the body runs, and even when there is none, so a test can tell start-up entries
  // from those made later.
  Journal().push_back("main");
  if (MainBody()) MainBody()(p, cmd);
}

// Lower-case digits without a prefix: a handle of 0x1f gives "1f".
inline std::string Hex(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", (unsigned long)(uintptr_t)h);
  return buf;
}

// Events until the first idle one (not included).
inline std::vector<TEvent> Drain(TPlatform* p, int limit = 50) {
  std::vector<TEvent> out;
  // The limit keeps a test from looping for ever when idle never comes. Three waiting events take
  // four calls, as the idle event is fetched too and dropped. Events beyond the limit stay unread.
  for (int i = 0; i < limit; ++i) {
    TEvent e;
    p->GetEvent(&e);
    if (e.mType == kEventIdle) break;
    out.push_back(e);
  }
  return out;
}

// One group per event, in the order type, param, x, y, modifiers, each followed by a blank. An
// empty list gives an empty string, so a whole sequence can be compared at once.
inline std::string Show(const std::vector<TEvent>& events) {
  std::string s;
  for (const TEvent& e : events)
    s += "{" + std::to_string(e.mType) + "," + std::to_string(e.mParam) + "," + std::to_string(e.mX) + "," +
         std::to_string(e.mY) + "," + std::to_string(e.mModifiers) + "} ";
  return s;
}

// Gives each test its own folder tree and resets the process-wide state that the platform reads:
// program path, clock, simulated host, session and factories. Tests start the engine through Run
// and then look at the journal, the log or the folders. Because that state is global, tests of
// this class cannot run side by side in one process.
class PlatformTest : public ::testing::Test {
 protected:
  std::filesystem::path mRoot;
  std::filesystem::path mProgramDir;
  std::string mSavedCwd;

  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place. If it fails, the assertion leaves
    // SetUp at once.
    char tmpl[] = "/tmp/skv_platform_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mRoot = tmpl;
    mProgramDir = mRoot / "Games Dir" / "SkyVolt";
    std::filesystem::create_directories(mProgramDir / "assets");
    std::ofstream(mProgramDir / "skyvolt") << "#!";
    host::OverrideProgramPath((mProgramDir / "skyvolt").string());
    host::OverrideVersionResource(true);
    // Both variables point into the temporary tree, replacing any value already set, and
    // UserFolder and CommonFolder build their paths on the same two folders.
    setenv("XDG_DATA_HOME", (mRoot / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
    char cwd[4096];
    // Remembered so that TearDown can go back, should the test or the engine change the working
    // folder.
    mSavedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    host::sim::Reset();
    host::UseFakeClock(true);
    host::SetFakeTime(500000);
    HostSession::Reset();
    ResetScreenSaverPointer();
    FakeWindowManager::movie = false;
    // Cleared after the resets above, so that anything they journal does not show up in the test's
    // own entries.
    Journal().clear();
    SetPlatformFactories(AllFakes());
    MainBody() = nullptr;
  }

  void TearDown() override {
    // The body may capture locals of the test that has just ended, so it must not outlive it.
    MainBody() = nullptr;
    SetPlatformFactories(TPlatformFactories());
    HostSession::Reset();
    host::UseFakeClock(false);
    host::OverrideProgramPath("");
    host::OverrideVersionResource(true);
    // Leaves the temporary tree before it is removed; otherwise the process could be left in a
    // folder that no longer exists.
    if (chdir(mSavedCwd.c_str()) != 0) ADD_FAILURE() << "cwd";
    // With an error code remove_all reports a failure without throwing, and a leftover folder does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(mRoot, ec);
  }

  // The body runs inside RunEngine, when the engine calls CallMainBody, so the platform it
  // receives is the one the engine set up. The result is RunEngine's own return value.
  int Run(const std::string& commandLine, std::function<void(TPlatform*, const char*)> body) {
    MainBody() = std::move(body);
    return RunEngine(nullptr, nullptr, commandLine.c_str(), SW_SHOWNORMAL, &CallMainBody, false);
  }

  std::string UserFolder() const { return (mRoot / "data" / "Quellor" / "Skyvolt").string(); }
  std::string CommonFolder() const { return (mRoot / "config" / "Quellor" / "Skyvolt").string(); }

  // The log's messages without their time stamps.
  static std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      // Cuts at the first colon followed by a blank: "12:30:05: sound: ok" gives "sound: ok".
      // Lines without one are left out, and a file that cannot be opened gives an empty list.
      size_t at = line.find(": ");
      if (at != std::string::npos) out.push_back(line.substr(at + 2));
    }
    return out;
  }
};

}  // namespace skvtest
