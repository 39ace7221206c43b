// The platform side of the display slot: the slot itself and the display
// host over the running platform.
#include "platformdisplay.h"

#include "displayhost.h"
#include "host/win32/clock.h"
#include "host/win32/window.h"
#include "platform.h"
#include "platform/platformdata.h"

namespace {
// Null while no platform is up, so callers test it and fall back to a neutral answer.
TPlatformData* Data() {
  TPlatform* p = GetPlatform();
  return p ? p->GetData() : nullptr;
}

HWND GameWindow() {
  TPlatformData* d = Data();
  return d ? d->mWindow : nullptr;
}

TRect ToRect(const RECT& r) { return TRect(r.left, r.top, r.right, r.bottom); }

// The display's view of the running platform. Every call asks for the
// platform afresh: the display may outlive it at shut-down by a moment.
class TPlatformDisplayHost : public TDisplayHost {
 public:
  void MessageBox(const char* text, const char* caption, unsigned flags, bool ownedByGame) override {
    // With a null owner the box stands alone and does not disable the game window. The caption
    // becomes an empty string because MessageBoxA shows "Error" for a null one.
    MessageBoxA(ownedByGame ? GameWindow() : nullptr, text ? text : "", caption ? caption : "", flags);
  }
  void PostQuit(int code) override {
    // Without a platform the request is dropped, whereas ExitProcess below does not need one.
    if (TPlatform* p = GetPlatform()) p->PostQuit(code);
  }
  void ExitProcess(int code) override { host::ExitProcess(code); }
  bool IsActive() override {
    TPlatformData* d = Data();
    // This is the state the platform has recorded; IsForeground asks Windows itself, so the two
    // can differ for a while.
    return d && d->mWindowActive;
  }
  bool IsForeground() override {
    HWND w = GameWindow();
    // The window is tested first because GetForegroundWindow may return null while focus changes
    // hands, and null would then equal a missing game window.
    return w && GetForegroundWindow() == w;
  }
  bool IsScreenSaver() override {
    TPlatformData* d = Data();
    return d && d->mScreenSaver;
  }
  HWND GetGameWindow() override { return GameWindow(); }
  HWND GetHostWindow() override {
    TPlatformData* d = Data();
    return d ? d->mHostWindow : nullptr;
  }
  bool IsHostWindowValid() override {
    TPlatformData* d = Data();
    // A stored handle can outlast its window, so Windows is asked whether it still exists.
    return d && d->mHostWindow && IsWindow(d->mHostWindow);
  }
  bool IsScaled() override {
    TPlatformData* d = Data();
    return d && d->mHosted;
  }
  float GetScale() override {
    TPlatformData* d = Data();
    // The && binds tighter than the ?:, so the stored scale counts only when hosted; otherwise the
    // factor is 1.0.
    return d && d->mHosted ? d->mWindowScale : 1.0f;
  }
  // Our windows have no frame of their own: the client area is the window.
  TRect GetClientRectOnScreen() override {
    // Stays all zero if there is no game window or the call fails.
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
    // The size given to Windows is the outer one, which equals the client size only as long as the
    // window has no frame. SWP_NOMOVE makes the two zeros ignored, and SWP_NOZORDER the null.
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
    if (HWND w = GameWindow()) SetWindowPos(w, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  // One monitor: the desktop the display device reports, without a task bar.
  TRect GetMonitorArea(const TRect&, bool) override {
    // Both arguments are ignored, so each rectangle asked about gets the same area: a 1920 by 1080
    // desktop gives (0, 0, 1920, 1080).
    int w = 0, h = 0;
    TDxDisplayBridge::GetDesktopSize(&w, &h);
    return TRect(0, 0, w, h);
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
  // An empty result from FindFile means not found, and then `resolved` is left untouched. It may
  // be null when only the existence of the file matters.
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
    // The fallback counts milliseconds since Windows started, and the cast makes it negative from
    // 2147483648 on, after about 24.9 days.
    return p ? p->GetTime() : (int32_t)timeGetTime();
  }
  void Sleep(int ms) override {
    // Without a platform a negative time is raised to 0: -1 as a DWORD would be 4294967295, which
    // is INFINITE, and the wait would never end.
    if (TPlatform* p = GetPlatform())
      p->Sleep(ms);
    else
      ::Sleep((DWORD)(ms < 0 ? 0 : ms));
  }
  void ReleaseAssets() override {
    if (TPlatformData* d = Data()) d->mAssetCache->ReleaseAll();
  }
  // The :: is needed: without it the method would call itself without end.
  void RestoreAssets() override { ::RestoreAssets(); }
  TTaskList* GetRestoreTasks() override {
    TPlatformData* d = Data();
    // Points into the platform's data, so it must not be kept beyond the platform's life.
    return d ? &d->mRestoreList : nullptr;
  }
  void RaiseDisplayReset() override {
    // Only marks the reset as pending; nothing is rebuilt during this call.
    if (TPlatformData* d = Data()) d->mDisplayResetPending = true;
  }
  bool IsIn2d() override {
    TPlatformData* d = Data();
    return d && d->mIn2d;
  }
  // Only with something to show: assets to draw, a screen and no movie over it.
  bool CanPresentAfterSetup() override {
    TPlatformData* d = Data();
    if (!d || d->mAssetCache->GetCount() == 0) return false;
    // Loaded once, so that the null test and the call use the same pointer even if the atomic
    // changes in between.
    TPlatformWindowManager* wm = d->mWindowManager.load();
    return wm && !wm->IsMoviePlaying();
  }
};

class TDisplaySlot;
// Does not own the slot. It holds one at a time: a later slot would replace it, and the destructor
// of either would clear it.
TDisplaySlot* gSlot = nullptr;

// Passes the display calls on to the bridge, which in turn asks mHost about windows, time, files
// and assets. The slot thus joins the two directions and owns both ends.
class TDisplaySlot : public TPlatformDisplay {
 public:
  // The body runs after both members are built, so the free functions below still return null
  // while the bridge is being constructed. The destructor clears gSlot before the members go.
  TDisplaySlot() : mBridge(&mHost) { gSlot = this; }
  ~TDisplaySlot() override { gSlot = nullptr; }

  bool SetDisplay(int width, int height, bool fullscreen, int force, int quiet, bool hosted) override {
    mBridge.SetDisplay(width, height, fullscreen, force != 0, quiet != 0, hosted);
    // Reports whether a device is ready afterwards, not whether the requested size or mode was
    // obtained.
    return mBridge.IsDeviceReady();
  }
  bool IsDeviceReady() override { return mBridge.IsDeviceReady(); }
  void Restore() override { mBridge.Restore(); }
  void ResetWorkingCount() override { mBridge.ResetWorkingCount(); }
  bool IsFullscreen() override { return mBridge.IsFullscreen(); }
  bool SetFullscreen(bool on) override { return mBridge.SetFullscreen(on); }
  void GetDisplay(int* width, int* height, bool* fullscreen) override {
    mBridge.GetDisplay(width, height, fullscreen);
  }
  void UpdateDesktopMode() override { mBridge.UpdateDesktopMode(); }
  void OnLowVideoMemory() override { mBridge.OnLowVideoMemory(); }
  bool IsFlipDone() override { return mBridge.IsFlipDone(); }
  bool BeginDraw(bool flag) override { return mBridge.BeginDraw(flag); }
  void EndDraw(bool flag) override { mBridge.EndDraw(flag); }
  bool Begin2d() override { return mBridge.Begin2d(); }
  void End2d() override { mBridge.End2d(); }
  bool HasCursorImage() override { return mBridge.HasCursorImage(); }
  void DrawCursor(int x, int y, int* drawnX, int* drawnY) override {
    mBridge.DrawCursor(x, y, drawnX, drawnY);
  }
  void HideCursor() override { mBridge.HideCursor(); }
  void UpdateCursorClip() override { mBridge.UpdateCursorClip(); }
  void SetCursor(const boost::shared_ptr<TTexture>& texture, int hotX, int hotY) override {
    mBridge.SetCursor(texture, hotX, hotY);
  }
  void GetCursorPos(int* x, int* y) override {
    mBridge.GetCursorPos(x, y);
  }
  void GetViewport(int* x1, int* y1, int* x2, int* y2) override { mBridge.GetViewport(x1, y1, x2, y2); }
  void SetClipRect(int x1, int y1, int x2, int y2) override { mBridge.SetClipRect(x1, y1, x2, y2); }
  void ResetViewport() override { mBridge.ResetViewport(); }
  void SetCullMode(int mode) override { mBridge.SetCullMode(mode); }
  void SetTextureFilter(int mode) override { mBridge.SetTextureFilter(mode); }
  void SetBlendMode(int mode) override { mBridge.SetBlendMode(mode); }
  void SetTexture(const boost::shared_ptr<TTexture>& texture) override { mBridge.SetTexture(texture); }
  void FillRect(int x1, int y1, int x2, int y2, const TColor& color,
                const boost::shared_ptr<TTexture>& target) override {
    mBridge.FillRect(x1, y1, x2, y2, color, target);
  }
  bool BeginRenderTarget(const boost::shared_ptr<TTexture>& target) override {
    return mBridge.BeginRenderTarget(target);
  }
  void EndRenderTarget() override { mBridge.EndRenderTarget(); }
  void DrawVertices(int primitive, const TVertexBatch& batch) override { mBridge.DrawVertices(primitive, batch); }
  void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) override {
    mBridge.DrawIndexedVertices(primitive, batch, indices, count);
  }

  TPlatformDisplayHost mHost;  // before the bridge: it is made on it
  // Destroyed before mHost, as members go in reverse order, so the host pointer it was given stays
  // valid throughout its life.
  TDxDisplayBridge mBridge;
};
}  // namespace

// The caller owns the result, and creating it also sets gSlot for the two functions below.
TPlatformDisplay* CreatePlatformDisplay() { return new TDisplaySlot; }

TDxDisplayHandler* GetPlatformDisplayHandler() { return gSlot ? gSlot->mBridge.GetHandler() : nullptr; }

// The host is a member of the slot, so the pointer dies with it and should be fetched again rather
// than stored.
TDisplayHost* GetPlatformDisplayHost() { return gSlot ? &gSlot->mHost : nullptr; }
