// The display host over the running platform, which the display slot
// installs, and the display handler the program puts in the slot.
#include "engine/platform/platformdisplay.h"

#include "engine/display/displayhost.h"
#include "engine/display/dx3ddisplayhandler.h"
#include "host/dx/backend.h"
#include "host/win32/clock.h"
#include "host/win32/window.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdata.h"

namespace {
// Null when GetPlatform() gives none. The host's methods test for that and give a neutral answer
// (false, null, 1.0f) or do nothing.
TPlatformData* DisplayData() {
  TPlatform* p = GetPlatform();
  return p ? p->GetData() : nullptr;
}

HWND GameWindow() {
  TPlatformData* d = DisplayData();
  return d ? d->mWindow : nullptr;
}

TRect ToRect(const RECT& r) { return TRect(r.left, r.top, r.right, r.bottom); }

// The display's view of the running platform. Every call asks for the
// platform afresh: the display may outlive it at shut-down by a moment.
class TPlatformDisplayHost : public TDisplayHost {
 public:
  // An unowned box gets a null owner, and so does an owned one while there is no game window. Null
  // strings become "" before they reach the call.
  void MessageBox(const char* text, const char* caption, unsigned flags, bool ownedByGame) override {
    MessageBoxA(ownedByGame ? GameWindow() : nullptr, text ? text : "", caption ? caption : "", flags);
  }
  // Dropped without a platform, because only the platform can take the quit request; ExitProcess
  // below needs none.
  void PostQuit(int code) override {
    if (TPlatform* p = GetPlatform()) p->PostQuit(code);
  }
  void ExitProcess(int code) override { host::ExitProcess(code); }
  bool IsActive() override {
    TPlatformData* d = DisplayData();
    return d && d->mWindowActive;
  }
  bool IsForeground() override {
    HWND w = GameWindow();
    // The null test must come first: GetForegroundWindow can itself return null, and null == null
    // would report a missing window as being in front. Unlike IsActive, this asks the window
    // system now instead of reading a stored flag.
    return w && GetForegroundWindow() == w;
  }
  bool IsScreenSaver() override {
    TPlatformData* d = DisplayData();
    return d && d->mScreenSaver;
  }
  HWND GetGameWindow() override { return GameWindow(); }
  HWND GetHostWindow() override {
    TPlatformData* d = DisplayData();
    return d ? d->mHostWindow : nullptr;
  }
  bool IsHostWindowValid() override {
    TPlatformData* d = DisplayData();
    // A stored handle stays non-null after its window is destroyed, so IsWindow is asked at each
    // call.
    return d && d->mHostWindow && IsWindow(d->mHostWindow);
  }
  bool IsScaled() override {
    TPlatformData* d = DisplayData();
    return d && d->mHosted;
  }
  float GetScale() override {
    TPlatformData* d = DisplayData();
    // The stored scale counts only when hosted: with mWindowScale 0.5 and mHosted false the answer
    // is still 1.0f.
    return d && d->mHosted ? d->mWindowScale : 1.0f;
  }
  // Our windows have no frame of their own: the client area is the window.
  TRect GetClientRectOnScreen() override {
    // Stays an empty rectangle at 0, 0 when there is no window to measure.
    RECT r{0, 0, 0, 0};
    if (HWND w = GameWindow()) ::GetWindowRect(w, &r);
    return ToRect(r);
  }
  void SetWindowStyle(unsigned style, unsigned exStyle) override {
    if (HWND w = GameWindow()) {
      SetWindowLongPtrA(w, GWL_STYLE, (LONG_PTR)style);
      SetWindowLongPtrA(w, GWL_EXSTYLE, (LONG_PTR)exStyle);
    }
  }
  void SetWindowClientSize(int w, int h) override {
    // With no frame, the client size can be passed as the outer size. SWP_NOMOVE makes the call
    // ignore the 0, 0 position, and SWP_NOZORDER the null window to insert after.
    if (HWND win = GameWindow()) SetWindowPos(win, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
  }
  void ShowWindow(bool activate) override {
    if (HWND w = GameWindow()) {
      ::ShowWindow(w, SW_SHOWNORMAL);
      if (activate) SetForegroundWindow(w);
    }
  }
  TRect GetWindowRect() override {
    RECT r{0, 0, 0, 0};
    if (HWND w = GameWindow()) ::GetWindowRect(w, &r);
    return ToRect(r);
  }
  void MoveWindow(int left, int top) override {
    // The reverse of SetWindowClientSize: SWP_NOSIZE makes the two zero sizes ignored, so the
    // window keeps its extent.
    if (HWND w = GameWindow()) SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  // One monitor: the desktop the display device reports, without a task bar.
  TRect GetMonitorArea(const TRect&, bool) override {
    const host::dx::TAdapterInfo& a = host::dx::GetBackend()->Adapter();
    // Both arguments are ignored, so each query gets the same area: a 1920 by 1080 desktop gives
    // 0, 0, 1920, 1080.
    return TRect(0, 0, a.desktopWidth, a.desktopHeight);
  }
  TPoint GetCursorScreenPos() override {
    POINT pt{0, 0};
    ::GetCursorPos(&pt);
    return TPoint(pt.x, pt.y);
  }
  void HideSystemCursor() override { ::SetCursor(nullptr); }
  str GetCommonDataFolder() override {
    TPlatform* p = GetPlatform();
    return p ? p->GetDataDirectory(true) : str();
  }
  // Writes *resolved only on success; a caller's earlier value survives a failed lookup. Passing
  // null just asks whether the file can be found.
  bool ResolveFile(const str& path, str* resolved) override {
    TPlatform* p = GetPlatform();
    if (!p) return false;
    str found = p->FindFile(path);
    if (found.empty()) return false;
    if (resolved) *resolved = found;
    return true;
  }
  int32_t GetTime() override {
    TPlatform* p = GetPlatform();
    // The cast keeps the counter's bits, so a raw count of 2^31 ms or more (nearly 25 days) comes
    // out negative.
    return p ? p->GetTime() : (int32_t)timeGetTime();
  }
  // The fallback clamps negative waits to 0, since -1 cast to DWORD would be 4294967295, the value
  // that means wait for ever.
  void Sleep(int ms) override {
    if (TPlatform* p = GetPlatform())
      p->Sleep(ms);
    else
      ::Sleep((DWORD)(ms < 0 ? 0 : ms));
  }
  void ReleaseAssets() override {
    // Only the platform data is tested, so the asset cache must exist whenever the platform can be
    // reached from here.
    if (TPlatformData* d = DisplayData()) d->mAssetCache->ReleaseAll();
  }
  // The "::" is essential: without it the name would find this method and recurse without end.
  void RestoreAssets() override { ::RestoreAssets(); }
  TTaskList* GetRestoreTasks() override {
    TPlatformData* d = DisplayData();
    // Points into the platform's data, so the list must not be kept past the platform's life.
    return d ? &d->mRestoreList : nullptr;
  }
  void RaiseDisplayReset() override {
    if (TPlatformData* d = DisplayData()) d->mDisplayResetPending = true;
  }
  bool IsIn2d() override {
    TPlatformData* d = DisplayData();
    return d && d->mIn2d;
  }
  // Only with something to show: assets to draw, a screen and no movie over it.
  bool CanPresentAfterSetup() override {
    TPlatformData* d = DisplayData();
    if (!d || d->mAssetCache->GetCount() == 0) return false;
    // Loaded once into a local, so that the null test and the call see the same pointer even if
    // the atomic slot changes in between.
    TPlatformWindowManager* wm = d->mWindowManager.load();
    return wm && !wm->IsMoviePlaying();
  }
};

}  // namespace

TDisplayHost* PlatformDisplayHost() {
  // Built on the first call and kept until the process ends, so it outlives the platform. Callers
  // must not delete it.
  static TPlatformDisplayHost host;
  return &host;
}

TDisplayHandler* CreatePlatformDisplay() { return TDx3DDisplayHandler::Create(); }
