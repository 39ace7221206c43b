// The display set-up with its fall-backs, the low-video-memory setting and
// the device-loss recovery.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/display/displayhost.h"
#include "engine/display/dxdisplayhandler.h"
#include "engine/display/dxerror.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/os/filesave.h"
#include "engine/base/log.h"
#include "engine/display/texturedata.h"
#include "engine/base/xml.h"

namespace {
// The source name handed to DX_CHECK, DxLogError and TRACE_AT, so that an error report names this
// code.
const char kDisplaySetupSource[] = "dxdisplayhandler";
}

// Trailing slashes are cut before the name is added: "/data//" gives "/data/display.xml", and both
// "/" and an empty folder give "/display.xml". The host must be set, as it is used without a test.
str TDxDisplayHandler::DisplaySettingsPath() {
  str folder = GetDisplayHost()->GetCommonDataFolder();
  std::string f = folder.c_str();
  while (!f.empty() && f.back() == '/') f.pop_back();
  return str((f + "/display.xml").c_str());
}

// "display.xml": one element Settings with the attribute LowMemoryVideo.
bool WriteDisplaySettings(const str& path, bool lowMemoryVideo) {
  TXmlElement settings(str("Settings"));
  // Written as 1 or 0, which ReadDisplaySettings turns back with atoi.
  settings.SetIntAttribute(str("LowMemoryVideo"), lowMemoryVideo ? 1 : 0);
  str text = settings.ToString();
  // A new file renamed into place: it replaces whatever stood there (a
  // damaged file, a FIFO, a link) without opening it.
  return WriteFileAtomically(path.c_str(), text.c_str(), (size_t)text.length(), "Display settings");
}

// The result says whether a value was found, not what it is. The output is set to false first, so
// a caller may ignore the result and still get the default when the file, the element or the
// attribute is missing.
bool ReadDisplaySettings(const str& path, bool* lowMemoryVideo) {
  *lowMemoryVideo = false;
  TXmlElement document;
  bool damaged = false;
  if (!document.LoadFile(path, &damaged, kSettingsFileLimit)) return false;
  // A document reported as damaged is not searched, even if LoadFile accepted it; it takes the
  // same path as one without the element.
  TXmlElement* settings = damaged ? nullptr : document.FindChild(str("Settings"));
  if (!settings) {
    LogMessage("Display settings %s hold no Settings element: the defaults apply", path.c_str());
    return false;
  }
  // A missing and an empty attribute both count as not found. Otherwise atoi decides: "1" and "2"
  // give true, "0" and text without a leading number give false.
  str value = settings->GetAttribute(str("LowMemoryVideo"));
  if (value.empty()) return false;
  *lowMemoryVideo = std::atoi(value.c_str()) != 0;
  return true;
}

bool TDxDisplayHandler::ReadLowMemoryVideoSetting() {
  TDisplayHost* host = GetDisplayHost();
  // This test has to come before DisplaySettingsPath, which uses the host at once.
  if (!host) return false;
  bool low = false;
  ReadDisplaySettings(DisplaySettingsPath(), &low);
  return low;
}

// Runs in two halves. Up to ChooseMode a return leaves the old display standing; from
// ReleaseDisplay on it is gone, and either OnCreated or OnCreateFailed finishes the work. The
// latter may call back into this method with the other mode. With force the call goes ahead for an
// inactive game and for an unchanged mode, which Restore relies on to rebuild the same display.
void TDxDisplayHandler::SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted) {
  TDxDisplayHandlerData* d = mData;
  TDXContext* ctx = d->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  LogMessage("SetDisplay: %dx%d, %d", width, height, fullscreen ? 1 : 0);
  bool hostWindow = host->GetHostWindow() != nullptr;
  // May also turn hosted on, which then changes the creation flags and keeps OnCreated from moving
  // or showing the window.
  if (host->IsScaled() && !ArrangeHostedWindow(fullscreen, &hosted)) return;
  // Set once set-up has failed for good: a later call ends the process instead of trying again.
  // The return matters for a host whose ExitProcess comes back.
  if (d->mDisplayFailed) {
    host->ExitProcess(-1);
    return;
  }
  // Spaces out the attempts of a hosted game: 400 ms after mBrokenTime the call does nothing, from
  // 1000 ms on it tries again.
  if (hostWindow && d->mBroken && host->GetTime() - d->mBrokenTime < 1000) return;
  if (!host->IsActive() && !force) return;
  d->mWorkingCount = 0;
  if (!AllowPalettized(hostWindow, &fullscreen)) return;
  int curW, curH;
  GetDisplay(&curW, &curH, nullptr);
  // Compared after AllowPalettized, so a window request that was turned into full screen does not
  // rebuild a full-screen display of the same size.
  if (d->mFullscreen == fullscreen && curW == width && curH == height && !force) return;
  if (!ChooseMode(width, height, hostWindow, &fullscreen)) return;
  ReleaseDisplay(width, height, fullscreen, hostWindow);
  // Half the bytes per pixel in the low-memory setting: an 800x600 surface takes 960,000 bytes at
  // 16 bits instead of 1,920,000 at 32.
  int depth = d->mLowMemoryVideo ? 16 : 32;
  DWORD flags = hosted ? 3 : 1;
  if (!ctx->Create(host->GetGameWindow(), fullscreen, width, height, depth, flags)) {
    OnCreateFailed(width, height, fullscreen, force, quiet, hostWindow);
    return;
  }
  OnCreated(fullscreen, hosted);
}

// Steps for a game scaled into a host window: the window becomes its child
// (windowed, then hosted from here on) or its own popup (full screen).
bool TDxDisplayHandler::ArrangeHostedWindow(bool fullscreen, bool* hosted) {
  TDXContext* ctx = mData->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  bool hostWindow = host->GetHostWindow() != nullptr;
  if (host->IsScaled()) {
    if (hostWindow) {
      if (!host->IsHostWindowValid()) {
        LogMessage("Error: mExternalWindowParent is lost, exiting!");
        host->ExitProcess(-1);
        return false;
      }
      // Reported back to SetDisplay; in full screen the caller's value stays as it was.
      if (!fullscreen) *hosted = true;
      ctx->SetChildWindow(host->GetGameWindow());
      host->SetWindowStyle(fullscreen ? kWsPopup : (kWsChild | kWsVisible), fullscreen ? kWsExTopmost : 0);
    } else {
      ctx->SetChildWindow(nullptr);
    }
  }
  return true;
}

// A window on a palettized desktop: full screen, or the end when hosted.
bool TDxDisplayHandler::AllowPalettized(bool hostWindow, bool* fullscreen) {
  TDXContext* ctx = mData->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  // mDesktopColors is -1 when the desktop has no palette; any other value rules out a window.
  if (!*fullscreen && ctx->mDesktopColors != -1) {
    if (hostWindow) {
      host->MessageBox(
          "You cannot run this application when your video mode is 8 bits or less. Change your display settings "
          "and run again.",
          "Error", kMbIconExclamation, false);
      host->ExitProcess(-1);
      return false;
    }
    LogMessage("SetDisplay Forcing Fullscreen (PALLETTED)");
    *fullscreen = true;
  }
  return true;
}

// A window the desktop cannot hold (too small, out of memory) becomes full
// screen; a hosted game cannot, and ends. False when the process ends.
bool TDxDisplayHandler::ChooseMode(int width, int height, bool hostWindow, bool* fullscreen) {
  TDXContext* ctx = mData->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  if (!*fullscreen) {
    // The desktop has to hold the window at its scaled size: 800x600 at a scale of 1.5 is tested
    // as 1200x900.
    float s = host->IsScaled() ? host->GetScale() : 1.0f;
    if (ctx->IsDesktopTooSmall((int)(width * s), (int)(height * s))) {
      if (hostWindow) {
        host->MessageBox(
            "You cannot run this application at your current screen resolution. Change your display settings and "
            "run again.",
            "Error", kMbIconExclamation, false);
        host->ExitProcess(-1);
        return false;
      }
      LogMessage("SetDisplay Forcing Fullscreen (SMALL)");
      *fullscreen = true;
    } else if (ctx->mWindowOutOfMemory) {
      if (hostWindow) {
        host->MessageBox(
            "You cannot run this application at your current screen resolution or bit depth (out of memory). "
            "Change your display settings and run again.",
            "Error", kMbIconExclamation, false);
        host->ExitProcess(-1);
        return false;
      }
      LogMessage("SetDisplay Forcing Fullscreen (MEMORY)");
      *fullscreen = true;
    }
  }
  return true;
}

// Lets go of the old display and everything made on it.
void TDxDisplayHandler::ReleaseDisplay(int width, int height, bool fullscreen, bool hostWindow) {
  TDxDisplayHandlerData* d = mData;
  TDXContext* ctx = d->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  LogMessage("SetDisplay:ReleaseAssets");
  // The assets go first, while the device they were made on still exists; OnCreated brings them
  // back at its end.
  host->ReleaseAssets();
  host->RaiseDisplayReset();
  if (!hostWindow)
    host->SetWindowStyle(fullscreen ? kWsPopup : (kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox),
                         kWsExAppWindow | (fullscreen ? kWsExTopmost : 0));
  // Recorded before the new context exists. If creation fails, a fall-back to the other mode
  // therefore differs from mFullscreen and passes the unchanged-mode test in SetDisplay even
  // without force.
  d->mFullscreen = fullscreen;
  d->mViewport = TRect(0, 0, width, height);
  d->mTargetRect = d->mViewport;
  // A null mDirectDraw also tells Restore that there is no display, so a failed creation after
  // this point leads it back to SetDisplay.
  d->mDirectDraw = nullptr;
  d->mDirect3D = nullptr;
  d->mDevice = nullptr;
  d->mBroken = false;
  // The current texture and the render-target stack belong to the old device and are dropped
  // before the context is released.
  d->mTexture.reset();
  d->mRenderTargetData->clear();
  ctx->Release();
  // Raised by OnLowVideoMemory. Clearing it here shows the box once for each time it is raised and
  // stops Restore from taking its low-memory path again.
  if (d->mLowVideoMemory) {
    host->MessageBox(
        "Your video card doesn't have enough memory in the current mode. Changing to another mode. This setting "
        "will be saved so you won't see this box again. This will take less than a minute. Press OK to continue.",
        "Reconfiguring", kMbIconExclamation, true);
    d->mLowVideoMemory = false;
  }
}

// A failed context creation: end, mark broken, or try the other mode once.
void TDxDisplayHandler::OnCreateFailed(int width, int height, bool fullscreen, bool force, bool quiet,
                                       bool hostWindow) {
  TDxDisplayHandlerData* d = mData;
  TDXContext* ctx = d->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  // No other mode can help here, so mDisplayFailed is set before the exit; should ExitProcess
  // return, the next SetDisplay ends as well.
  if (ctx->mLowColourDesktop) {
    if (!quiet)
      host->MessageBox(
          "DirectX requires that you have your screen set to 256 color mode or higher for any DirectX "
          "application to run. Please go to your control panel and select 256 color mode or install new video "
          "drivers to run this game. Exiting.",
          "Error", kMbOk, false);
    d->mDisplayFailed = true;
    host->ExitProcess(-1);
    return;
  }
  // A hosted game never switches mode on its own. It is marked broken, and the wait in SetDisplay
  // spaces the next attempt.
  if (hostWindow) {
    MarkBroken();
    return;
  }
  // A failure in the background says little about the video card, so it does not use up the
  // fall-back. Once a fall-back is under way this test is skipped, and the failure is dealt with
  // below.
  if (!d->mFallbackTried && (!host->IsActive() || !host->IsForeground())) {
    LogMessage("SetDisplay marking DirectX Broken: %s, %s", host->IsActive() ? "ACTIVE" : "INACTIVE",
               host->IsForeground() ? "FOREGROUND" : "BACKGROUND");
    MarkBroken();
    return;
  }
  if (!fullscreen) {
    const char* reason = nullptr;
    if (ctx->mDesktopColors != -1)
      reason = "Cannot run in 256 color mode or lower in a window. Switching to full screen.";
    else if (ctx->IsDesktopTooSmall(width, height))
      reason = "Cannot run in a window when your desktop is set to 800x600 or lower resolution. Switching to full "
               "screen.";
    else if (ctx->mWindowOutOfMemory)
      reason = "Cannot run in a window: Insufficient video memory. Switching to full screen.";
    // Taken even when a fall-back was already tried: full screen fails, the window fails for a
    // known reason, full screen is tried again. That last attempt skips this block, so the chain
    // ends at the mFallbackTried test below.
    if (reason) {
      if (!quiet) host->MessageBox(reason, "Error", kMbOk, false);
      d->mFallbackTried = true;
      SetDisplay(width, height, true, force, false, false);
      return;
    }
  }
  // Both modes have failed. PostQuit only asks for the end, so mDisplayFailed makes sure that no
  // further set-up starts meanwhile.
  if (d->mFallbackTried) {
    LogMessage("ERROR FALLBACK FAILED");
    host->MessageBox(
        "Failed to initialize window. Please try running the game again. If that doesn't help, try changing the "
        "screen resolution and color depth. If that fails, then your video card does not support this game.",
        "Error", kMbIconError, true);
    host->PostQuit(0);
    d->mDisplayFailed = true;
    return;
  }
  // Must be set before the nested SetDisplay; otherwise two failing modes would call each other
  // without end.
  d->mFallbackTried = true;
  if (fullscreen) {
    SetDisplay(width, height, false, force, false, false);
    if (!quiet)
      host->MessageBox("Failed to initialize full screen mode. Your video card is not supported. Trying to run in a "
                       "window.",
                       "Error", kMbOk, false);
  } else {
    if (!quiet) host->MessageBox("Failed to initialize windowed mode. Trying full screen.", "Error", kMbOk, false);
    SetDisplay(width, height, true, false, false, false);
  }
}

// A working display: show the window, copy the device and its capabilities,
// default states, and the assets back.
void TDxDisplayHandler::OnCreated(bool fullscreen, bool hosted) {
  TDxDisplayHandlerData* d = mData;
  TDXContext* ctx = d->mDxContext;
  TDisplayHost* host = GetDisplayHost();
  LogMessage("mDxContext->Create succeeded.");
  // A success gives the next failure a fall-back of its own.
  d->mFallbackTried = false;
  if (!hosted) {
    TRect wr = host->GetWindowRect();
    // A window whose corner lies at (0, 0) is centred on its monitor; one standing elsewhere keeps
    // its place.
    if (!fullscreen && wr.mX1 == 0 && wr.mY1 == 0) MoveWindowOnMonitor(1);
    host->ShowWindow(fullscreen);
  }
  d->mDirectDraw = ctx->GetDirectDraw();
  d->mDirect3D = ctx->GetDirect3D();
  d->mDevice = ctx->GetDevice();
  D3DDEVICEDESC7 caps = {};
  d->mDevice->GetCaps(&caps);
  if (caps.dwDevCaps & D3DDEVCAPS_SEPARATETEXTUREMEMORIES) d->mSeparateTextureMemories = true;
  if (!(caps.dpcTriCaps.dwShadeCaps & D3DPSHADECAPS_SPECULARGOURAUDRGB)) d->mNoSpecular = true;
  // A device limited to less than 64:1 is treated as square-only, as is one that reports 0. With a
  // limit of 8, for example, a 256x16 texture (16:1) would already be too long.
  if ((caps.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) || caps.dwMaxTextureAspectRatio < 64)
    d->mSquareTexturesOnly = true;
  LogMessage("Device desc: \n%s", DumpDeviceDesc(caps).c_str());
  IDirectDrawSurface7* target = nullptr;
  d->mDevice->GetRenderTarget(&target);
  // The stack restarts with one entry, the device's own target with the full rectangle that
  // ReleaseDisplay stored in mTargetRect.
  d->mRenderTargetData->clear();
  d->mRenderTargetData->push_back(TDxDisplayHandlerData::TRenderTargetRef(
      new TDxDisplayHandlerData::SRenderTarget{target, d->mTargetRect}));
  AfterSetDisplay();
  TDxTextureData::ForgetRenderTargetFormat();
  if (host->CanPresentAfterSetup()) ctx->UpdateFrame();
  // Comes last, since the assets need the new device and its states.
  host->RestoreAssets();
}

// A new device starts with Direct3D's defaults, so this has to run after each creation and before
// anything is drawn. Both macros use the local dev, and TSS sets texture stage 0 only.
void TDxDisplayHandler::AfterSetDisplay() {
  IDirect3DDevice7* dev = mData->mDevice;
#define RS(state, value) DX_CHECK(dev->SetRenderState(state, value), kDisplaySetupSource)
#define TSS(type, value) DX_CHECK(dev->SetTextureStageState(0, type, value), kDisplaySetupSource)
  RS(D3DRENDERSTATE_AMBIENT, 0xFFFFFFFF);
  RS(D3DRENDERSTATE_ZENABLE, TRUE);
  RS(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  RS(D3DRENDERSTATE_COLORVERTEX, TRUE);
  RS(D3DRENDERSTATE_LIGHTING, TRUE);
  RS(D3DRENDERSTATE_NORMALIZENORMALS, TRUE);
  RS(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  // COLORVERTEX is on, so without these four lines lighting could take its colours from the
  // vertices; they tie all four to the material.
  RS(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(D3DRENDERSTATE_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  RS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  RS(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  TSS(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  TSS(D3DTSS_MINFILTER, D3DTFN_LINEAR);
  TSS(D3DTSS_MIPFILTER, D3DTFP_POINT);
  TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // In stage 0 the current colour is the diffuse one, so texture and lighting are multiplied: 0.5
  // times 0.5 gives 0.25. Alpha is combined the same way below.
  TSS(D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  TSS(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  RS(D3DRENDERSTATE_ALPHATESTENABLE, TRUE);
  // With GREATEREQUAL a reference of 1 rejects just the pixels of alpha 0. Without the test they
  // would change no colour but still write depth and hide what is drawn behind them later.
  RS(D3DRENDERSTATE_ALPHAREF, 1);
  RS(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  SetShadeMode(2);
#undef RS
#undef TSS
}

// Flag 1 centres the rectangle, otherwise it is moved just far enough to fit; flag 2 measures
// against the work area instead of the whole monitor. The size never changes.
TRect TDxDisplayHandler::PlaceWindowOnMonitor(const TRect& r, unsigned flags) {
  TRect area = GetDisplayHost()->GetMonitorArea(r, (flags & 2) != 0);
  int w = r.Width(), h = r.Height();
  int left, top;
  if (flags & 1) {
    // An 800 wide window on a monitor from 0 to 1920 gets left = 560.
    left = area.mX1 + (area.Width() - w) / 2;
    top = area.mY1 + (area.Height() - h) / 2;
  } else {
    // On the same monitor a left edge of 1500 is pulled back to 1120. The outer max wins for a
    // window wider than the area: at 2000 wide the min gives at most -80, and the result is 0, so
    // the top left corner stays visible.
    left = std::max(std::min(area.mX2 - w, r.mX1), area.mX1);
    top = std::max(std::min(area.mY2 - h, r.mY1), area.mY1);
  }
  return TRect(left, top, left + w, top + h);
}

void TDxDisplayHandler::MoveWindowOnMonitor(unsigned flags) {
  TDisplayHost* host = GetDisplayHost();
  TRect placed = PlaceWindowOnMonitor(host->GetWindowRect(), flags);
  host->MoveWindow(placed.mX1, placed.mY1);
}

// False means that the desktop cannot hold a window, where SetDisplay would only force full screen
// again. True means that the change was requested: SetDisplay returns nothing, and without force
// it ignores an inactive game.
bool TDxDisplayHandler::SetFullscreen(bool fullscreen) {
  TDXContext* ctx = mData->mDxContext;
  if (!fullscreen) {
    int w, h;
    GetDisplay(&w, &h, nullptr);
    if (ctx->mDesktopColors != -1 || ctx->IsDesktopTooSmall(w, h) || ctx->mWindowOutOfMemory) return false;
  }
  LogMessage("SetFullscreen");
  int w, h;
  GetDisplay(&w, &h, nullptr);
  SetDisplay(w, h, fullscreen, false, false, false);
  return true;
}

// Only switches the settings; the rebuild follows when Restore sees mLowVideoMemory, and
// ReleaseDisplay then tells the player. Later calls stop at the first test, so the file is written
// once. A failed write is not reported here, and the setting still holds for this run.
void TDxDisplayHandler::OnLowVideoMemory() {
  TDxDisplayHandlerData* d = mData;
  if (d->mLowMemoryVideo) return;
  d->mLowMemoryVideo = true;
  MarkBroken();
  d->mLowVideoMemory = true;
  WriteDisplaySettings(DisplaySettingsPath(), true);
}

// Picks the cheapest way back: restoring the surfaces in place if the device allows it and had
// been working, otherwise a full SetDisplay with the same size and mode. That needs force, since
// nothing in the request has changed.
void TDxDisplayHandler::Restore() {
  TDxDisplayHandlerData* d = mData;
  TDisplayHost* host = GetDisplayHost();
  host->ReleaseAssets();
  int w, h;
  GetDisplay(&w, &h, nullptr);
  if (!d->mDirectDraw || d->mLowVideoMemory) {
    LogMessage("TPlatformData::Restore: mDirectDraw NULL. Calling SetDisplay()");
    SetDisplay(w, h, d->mFullscreen, true, true, false);
    return;
  }
  HRESULT hr = d->mDirectDraw->TestCooperativeLevel();
  if (FAILED(hr)) {
    // An inactive game leaves the device alone; a later call can try again.
    if (!host->IsActive()) return;
    for (int attempt = 1; attempt <= 5; ++attempt) {
      host->Sleep(500);
      // Another program holds exclusive mode, so there is nothing to gain from more attempts.
      if (hr == DDERR_EXCLUSIVEMODEALREADYSET) return;
      if (hr == DDERR_NOEXCLUSIVEMODE)
        hr = d->mDirectDraw->SetCooperativeLevel(host->GetGameWindow(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
      if (attempt == 5) return;
      if (SUCCEEDED(hr)) break;
    }
    TRACE_AT("TDxDisplayHandler::Restore", kDisplaySetupSource, __LINE__);
    if (hr != 0) DxLogError(hr, kDisplaySetupSource, __LINE__);
    LogMessage("Restore: Test Cooperative level failed. Calling SetDisplay");
    SetDisplay(w, h, d->mFullscreen, true, false, false);
    return;
  }
  // SetDisplay sets this count to 0, so a loss soon after a set-up finds it low. At 2 the display
  // is rebuilt, at 3 the surfaces are restored in place.
  if (d->mWorkingCount < 3) {
    if (!host->IsActive()) {
      MarkBroken();
      return;
    }
    LogMessage("TPlatformData::Restore: Working count too small (%d). Calling SetDisplay()", (int)d->mWorkingCount);
    SetDisplay(w, h, d->mFullscreen, true, false, false);
    return;
  }
  d->mWorkingCount = 0;
  d->mBroken = false;
  // Gives the surfaces their memory back but not their contents, which is why RestoreAssets
  // follows a success.
  hr = d->mDirectDraw->RestoreAllSurfaces();
  if (hr == 0) {
    host->RestoreAssets();
    return;
  }
  // The display mode has changed since the surfaces were made. They cannot be restored, only made
  // anew, so this is logged as an expected case and not as a DirectX error.
  if (hr == DDERR_WRONGMODE) {
    LogMessage("Restore: RestoreAllSurfaces resulted in DDERR_WRONGMODE. Calling SetDisplay.");
  } else {
    LogMessage("RestoreAllSurfaces failed!\n");
    DxLogError(hr, kDisplaySetupSource, __LINE__);
  }
  SetDisplay(w, h, d->mFullscreen, true, false, false);
}
