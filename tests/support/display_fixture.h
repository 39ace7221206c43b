// A display test bench: a scripted adapter (sim back end), a recording
// platform stand-in, a fresh handler per test, and image writers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/asset.h"
#include "engine/display/displayhost.h"
#include "engine/display/dxdisplayhandler.h"
#include "host/dx/sim/sim.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

struct TBox {
  std::string text, caption;
  unsigned flags;
};

class TTestHost : public TDisplayHost {
 public:
  void MessageBox(const char* text, const char* caption, unsigned flags, bool) override {
    boxes.push_back({text, caption, flags});
  }
  void PostQuit(int code) override { quits.push_back(code); }
  void ExitProcess(int code) override { exits.push_back(code); }
  bool IsActive() override { return active; }
  bool IsForeground() override { return foreground; }
  bool IsScreenSaver() override { return false; }
  HWND GetGameWindow() override { return (HWND)0x1234; }
  HWND GetHostWindow() override { return hostWindow; }
  bool IsHostWindowValid() override { return true; }
  bool IsScaled() override { return scale != 1.0f; }
  float GetScale() override { return scale; }
  TRect GetClientRectOnScreen() override { return client; }
  void SetWindowStyle(unsigned style, unsigned exStyle) override {
    lastStyle = style;
    lastExStyle = exStyle;
  }
  void SetWindowClientSize(int, int) override {}
  void ShowWindow(bool) override {}
  TRect GetWindowRect() override { return window; }
  void MoveWindow(int left, int top) override {
    window = TRect(left, top, left + window.Width(), top + window.Height());
  }
  TRect GetMonitorArea(const TRect&, bool workArea) override { return workArea ? workArea_ : monitor; }
  TPoint GetCursorScreenPos() override { return cursor; }
  void HideSystemCursor() override {}
  str GetCommonDataFolder() override { return str(folder.c_str()); }
  bool ResolveFile(const str& path, str* resolved) override;
  int32_t GetTime() override;
  void Sleep(int ms) override;
  void ReleaseAssets() override { GetAssetCache()->ReleaseAll(); }
  void RestoreAssets() override {
    GetAssetCache()->RestoreAll();
    restoreArmed = true;
  }
  TTaskList* GetRestoreTasks() override { return &restoreTasks; }
  void RaiseDisplayReset() override { ++displayResets; }
  bool IsIn2d() override { return in2d; }
  bool CanPresentAfterSetup() override { return false; }

  int Opens(const std::string& name) const {
    auto it = opens.find(name);
    return it == opens.end() ? 0 : it->second;
  }
  int CountBoxes(const std::string& prefix) const {
    int n = 0;
    for (const TBox& b : boxes) n += b.text.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  std::vector<TBox> boxes;
  std::vector<int> quits, exits;
  bool active = true, foreground = true, in2d = false, restoreArmed = false;
  HWND hostWindow = nullptr;
  float scale = 1.0f;
  TRect client{100, 80, 900, 680};
  TRect window{92, 50, 908, 688};
  TRect monitor{0, 0, 1024, 768};
  TRect workArea_{0, 0, 1024, 728};
  TPoint cursor{0, 0};
  std::string folder;  // the common data folder and the asset folder
  std::map<std::string, int> opens;
  std::atomic<int> displayResets{0};
  int sleptMs = 0;
  unsigned lastStyle = 0, lastExStyle = 0;
  TTaskList restoreTasks;
};

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A handler made as on a fresh start (reads "display.xml").
  void NewHandler();
  // Windowed or full screen 800 x 600 as the platform asks for it.
  void Display(bool fullscreen) { handler->SetDisplay(800, 600, fullscreen, false, false, false); }
  bool HasDevice() { return handler->GetData()->mDevice != nullptr; }
  std::string Log() const;  // the log since the test began
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  int LogCount(const std::string& text) const;
  std::string Path(const std::string& name) const { return host.folder + "/" + name; }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;

  host::dx::TSimBackend* sim = nullptr;
  TTestHost host;
  TDxDisplayHandler* handler = nullptr;
  TAssetCache cache;
  unsigned logStart = 0;
};

// Image writers: pixels are rows of RGBA bytes (even for grey: r is used).
struct TPngSpec {
  int width = 4, height = 4;
  int colorType = 2;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  std::vector<uint8_t> rgba;  // width * height * 4, generated when empty
  std::vector<uint8_t> palette;  // 3 bytes per entry (palette type)
  std::vector<uint8_t> trns;     // palette alphas, or one grey/RGB key
  std::vector<uint8_t> indices;  // palette type: width * height
};
std::vector<uint8_t> MakePng(const TPngSpec& spec);
std::vector<uint8_t> MakeJpeg(int width, int height, bool grey, uint8_t r, uint8_t g, uint8_t b);
std::vector<uint8_t> SolidRgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
