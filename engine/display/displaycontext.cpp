/*
 * Opens a DirectDraw display with a Direct3D device, full screen or in a window, and draws a mouse
 * cursor over its picture. CDisplay holds the front and back surfaces and presents them;
 * TDXContext builds on it, chooses the device and z-buffer, and keeps the cursor's state. To move
 * the cursor, the pixels under the new place are saved, the old ones are put back and the image is
 * blitted, with two save surfaces taking turns. Mouse moves and frames share this state under a
 * recursive mutex, since the methods that hold it call one another. After a lost surface, cursor
 * drawing rests until UpdateFrame has had the image rebuilt.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/display/displayhost.h"
#include "engine/display/drawcontext.h"
#include "engine/display/dxerror.h"
#include "engine/display/dxdisplayhandler.h"
#include "host/dx/backend.h"
#include "host/win32/guid.h"
#include "engine/base/log.h"
#include "engine/base/task.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"

namespace {
const char kDdutil[] = "ddutil";
const char kDirectx[] = "directx";

// Rounds to the nearest whole pixel for values from zero up: 5 at scale 1.5 is 7.5 and becomes 8.
int Scaled(int n, float s) { return (int)(n * s + 0.5f); }

// Rectangles that merely touch at b's right or bottom edge still count as meeting; Geometry sorts
// out the empty ones after clipping.
bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && a.top < b.bottom && a.right >= b.left && a.bottom >= b.top;
}
}  // namespace

// Shared by all displays. While it is false, running out of devices in full screen shows a message
// box; after a first success the same failure is only returned.
bool CDisplay::m_bCreatedOnce = false;

// ---- CDisplaySurface -------------------------------------------------------
void CDisplaySurface::Attach(IDirectDrawSurface7* surface) {
  // Taking the new reference before dropping the old one keeps the surface alive when it is the
  // one already held.
  if (surface) surface->AddRef();
  Release();
  mSurface = surface;
  if (mSurface) {
    mDesc = DDSURFACEDESC2{};
    mDesc.dwSize = sizeof mDesc;
    mSurface->GetSurfaceDesc(&mDesc);
  }
}

HRESULT CDisplaySurface::Create(IDirectDraw7* dd, DDSURFACEDESC2* desc) {
  // The reference that CreateSurface hands out is kept as it is, while Attach adds one of its own;
  // in both cases Release gives back one.
  Release();
  HRESULT hr = dd->CreateSurface(desc, &mSurface, nullptr);
  if (FAILED(hr)) {
    mSurface = nullptr;
    return hr;
  }
  mDesc.dwSize = sizeof mDesc;
  mSurface->GetSurfaceDesc(&mDesc);
  return DD_OK;
}

void CDisplaySurface::Release() {
  if (mSurface) mSurface->Release();
  mSurface = nullptr;
  mColorKeyed = false;
}

// ---- CDisplay -------------------------------------------------------------
HRESULT CDisplay::ReleaseObjects() {
  if (m_pddsBackBuffer) m_pddsBackBuffer->Release();
  if (m_pddsFrontBuffer) m_pddsFrontBuffer->Release();
  m_pddsBackBuffer = m_pddsFrontBuffer = nullptr;
  if (m_pDirectDraw) {
    // Exclusive mode is given up while the DirectDraw object still exists. m_hGameWindow is the
    // window of the last display that was created completely.
    m_pDirectDraw->SetCooperativeLevel(m_hGameWindow, DDSCL_NORMAL);
    m_pDirectDraw->Release();
    m_pDirectDraw = nullptr;
  }
  return 0;
}

void CDisplay::RestoreDisplayMode() {
  if (m_pDirectDraw) m_pDirectDraw->RestoreDisplayMode();
}

namespace {
struct TGuidSearch {
  int wanted;
  int index = 0;
  bool exists = false;  // there is an n-th entry
  bool found = false;   // and it has a GUID
  GUID guid = {};
};

BOOL FindNthDevice(GUID* guid, const char*, const char*, void* context, void*) {
  auto* s = (TGuidSearch*)context;
  // Entries count from 1 because the index is raised before the comparison;
  // CreateFullScreenDisplay uses 0 for the default device.
  if (++s->index == s->wanted) {
    s->exists = true;
    if (guid) {
      s->found = true;
      s->guid = *guid;
    }
    return FALSE;
  }
  return TRUE;
}

struct TModeSearch {
  DWORD width, height, bpp;
  DWORD found = 0;
};

HRESULT MatchMode(DDSURFACEDESC2* d, void* context) {
  auto* s = (TModeSearch*)context;
  DWORD depth = d->ddpfPixelFormat.dwRGBBitCount;
  // Modes of 8 bits are dropped here, while 15-bit ones pass.
  if (depth <= 14 || d->dwWidth != s->width || d->dwHeight != s->height) return DDENUMRET_OK;
  LogMessage("Found Mode: %s", DumpSurfaceDesc(*d).c_str());
  // The first mode of the right size is a provisional answer. The wanted depth replaces it and
  // ends the search; failing that, 16 replaces it. With 32 wanted, the list 24, 16 ends at 16, and
  // 24, 16, 32 ends at 32.
  if (s->found == 0) {
    s->found = depth;
    if (depth == s->bpp) {
      LogMessage("Exact on the first try!");
      return DDENUMRET_CANCEL;
    }
    return DDENUMRET_OK;
  }
  if (depth == s->bpp) {
    LogMessage("Found EXACT");
    s->found = s->bpp;
    return DDENUMRET_CANCEL;
  }
  if (depth == 16) s->found = 16;
  return DDENUMRET_OK;
}
}  // namespace

HRESULT CDisplay::CreateFullScreenDisplay(HWND window, DWORD width, DWORD height, DWORD bpp, DWORD flags) {
  // The upper 16 bits of flags name the device to start with: 0x20001 starts at the second
  // enumerated one. Each failure that continues the loop moves on to the next device, until one
  // works or the list has no such entry.
  DWORD n = flags >> 16;
  for (;; ++n) {
    LogMessage("CDisplay::CreateFullScreenDisplay: %dx%d, %d bpp, flags %x", (int)width, (int)height, (int)bpp,
               n == (flags >> 16) ? flags : (n << 16) | (flags & 0xFFFF));
    // Drops whatever the previous round managed to create, so that each device starts from
    // nothing.
    ReleaseObjects();
    LogMessage("CDisplay::CreateFullScreenDisplay: %dx%d, %d bpp, flags %x", (int)width, (int)height, (int)bpp,
               flags & 0xFFFF);
    ReleaseObjects();
    HRESULT hr;
    if (n == 0) {
      LogMessage("CDisplay::CreateFullScreenDisplay: calling DirectDrawCreateEx");
      hr = DirectDrawCreateEx(nullptr, (void**)&m_pDirectDraw, IID_IDirectDraw7, nullptr);
      if (FAILED(hr)) {
        m_pDirectDraw = nullptr;
        DxLogError(hr, kDdutil, __LINE__);
        continue;
      }
    } else {
      TGuidSearch search{(int)n};
      DirectDrawEnumerateEx(FindNthDevice, &search, DDENUM_ATTACHEDSECONDARYDEVICES);
      // The primary display driver's entry has no GUID: go on to the next one.
      if (search.exists && !search.found) continue;
      if (!search.found) {
        LogMessage("Failed to create a DirectDraw device after trying all GUIDs");
        if (!m_bCreatedOnce)
          GetDisplayHost()->MessageBox(
              "Sorry, but this product isn't compatible with your display. Try using a different display, if you "
              "have the option.",
              "Error", kMbIconError, false);
        return E_FAIL;
      }
      hr = DirectDrawCreateEx(&search.guid, (void**)&m_pDirectDraw, IID_IDirectDraw7, nullptr);
      if (FAILED(hr)) {
        m_pDirectDraw = nullptr;
        DxLogError(hr, kDdutil, __LINE__);
        continue;
      }
    }
    LogMessage("CDisplay::CreateFullScreenDisplay: calling SetCooperativeLevel");
    // A flipping primary surface needs exclusive mode, so this must come before the surfaces are
    // created.
    hr = m_pDirectDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (!DX_CHECK(hr, kDdutil)) continue;

    DDCAPS caps = {};
    caps.dwSize = sizeof caps;
    m_pDirectDraw->GetCaps(&caps, nullptr);
    DWORD depth = bpp;
    // With less than 16 MB (0x1000000 bytes) of video memory free, a 32-bit request is lowered to
    // 16.
    if (caps.dwVidMemFree < 0x1000000 && depth > 16) depth = 16;
    LogMessage("Driver Caps: \n%s\n", DumpDriverCaps(caps).c_str());

    TModeSearch modes{width, height, depth};
    m_pDirectDraw->EnumDisplayModes(0, nullptr, &modes, MatchMode);
    // If no listed mode has the right size, the depth asked for is tried anyway; should
    // SetDisplayMode refuse it, the next device gets its turn.
    if (modes.found == 0) modes.found = depth;
    LogMessage("CDisplay::CreateFullScreenDisplay: calling SetDisplayMode with %dBPP", (int)modes.found);
    hr = m_pDirectDraw->SetDisplayMode(width, height, modes.found, 0, 0);
    if (FAILED(hr)) {
      LogMessage("Failed to create screen at %d bpp.", (int)depth);
      DxLogError(hr, kDdutil, __LINE__);
      continue;
    }
    LogMessage("Created screen at %d bpp.", (int)depth);

    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    desc.ddsCaps.dwCaps2 = DDSCAPS2_ENABLEALPHACHANNEL;
    desc.dwBackBufferCount = 1;
    hr = m_pDirectDraw->CreateSurface(&desc, &m_pddsFrontBuffer, nullptr);
    if (FAILED(hr)) {
      m_pddsFrontBuffer = nullptr;
      LogMessage("FAILED to create front buffer with DDSCAPS2_ENABLEALPHACHANNEL");
      // The second attempt asks for the same chain without the alpha channel; only if that fails
      // too is the device given up.
      desc.ddsCaps.dwCaps2 = 0;
      hr = m_pDirectDraw->CreateSurface(&desc, &m_pddsFrontBuffer, nullptr);
      if (FAILED(hr)) {
        m_pddsFrontBuffer = nullptr;
        DxLogError(hr, kDdutil, __LINE__);
        continue;
      }
    }
    DDSCAPS2 backCaps = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    // The back buffer was made together with the front one. GetAttachedSurface returns it with a
    // reference of its own, which ReleaseObjects gives back.
    hr = m_pddsFrontBuffer->GetAttachedSurface(&backCaps, &m_pddsBackBuffer);
    if (FAILED(hr)) {
      m_pddsBackBuffer = nullptr;
      DxLogError(hr, kDdutil, __LINE__);
      continue;
    }
    m_hGameWindow = window;
    // Must be set before UpdateBounds, which picks its source by this flag.
    m_bWindowedMode = false;
    UpdateBounds();
    ASSERT(m_pddsBackBuffer);
    ASSERT(m_pddsFrontBuffer);
    DDBLTFX fx = {sizeof(DDBLTFX), 0};
    // The rest of fx is zero, so the fill is black. Both buffers are cleared because the first
    // flip brings the other one to the screen.
    m_pddsBackBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    m_pddsFrontBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    m_bCreatedOnce = true;
    return 0;
  }
}

HRESULT CDisplay::CreateWindowedDisplay(HWND window, HWND clipWindow, DWORD width, DWORD height, bool videoMemory,
                                        bool child) {
  ReleaseObjects();
  HRESULT hr = DirectDrawCreateEx(nullptr, (void**)&m_pDirectDraw, IID_IDirectDraw7, nullptr);
  if (FAILED(hr)) {
    m_pDirectDraw = nullptr;
    return hr;
  }
  // From here on a failure leaves the objects made so far in place; the next ReleaseObjects frees
  // them.
  if (FAILED(m_pDirectDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) return E_FAIL;
  TDisplayHost* host = GetDisplayHost();
  // For a child display the window's style, size and place are left alone.
  if (!child) {
    host->SetWindowStyle(kWsCaption | kWsThickFrame | kWsMinimizeBox, 0);
    host->SetWindowClientSize((int)width, (int)height);
    // Keep the frame's left and top edges on the work area.
    TRect wr = host->GetWindowRect();
    TRect work = host->GetMonitorArea(wr, true);
    if (wr.mX1 < work.mX1 || wr.mY1 < work.mY1)
      host->MoveWindow(std::max(wr.mX1, work.mX1), std::max(wr.mY1, work.mY1));
  }
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  hr = m_pDirectDraw->CreateSurface(&desc, &m_pddsFrontBuffer, nullptr);
  if (FAILED(hr)) {
    m_pddsFrontBuffer = nullptr;
    DxLogError(hr, kDdutil, __LINE__);
    return hr;
  }
  desc = DDSURFACEDESC2{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | (videoMemory ? DDSCAPS_VIDEOMEMORY : 0);
  hr = m_pDirectDraw->CreateSurface(&desc, &m_pddsBackBuffer, nullptr);
  if (FAILED(hr)) {
    m_pddsBackBuffer = nullptr;
    DxLogError(hr, kDdutil, __LINE__);
    return hr;
  }
  IDirectDrawClipper* clipper = nullptr;
  hr = m_pDirectDraw->CreateClipper(0, &clipper, nullptr);
  // The clipper limits blits to the visible part of the window; without it the picture would be
  // drawn over windows lying on top.
  if (SUCCEEDED(hr)) hr = clipper->SetHWnd(0, clipWindow ? clipWindow : window);
  if (SUCCEEDED(hr)) hr = m_pddsFrontBuffer->SetClipper(clipper);
  // The front buffer holds its own reference to the clipper by now, so this one goes on success as
  // well as on failure.
  if (clipper) clipper->Release();
  if (FAILED(hr)) {
    DxLogError(hr, kDdutil, __LINE__);
    return hr;
  }
  m_hGameWindow = window;
  m_bWindowedMode = true;
  UpdateBounds();
  ASSERT(m_pddsBackBuffer);
  ASSERT(m_pddsFrontBuffer);
  DDBLTFX fx = {sizeof(DDBLTFX), 0};
  // Only the back buffer is cleared: in windowed mode the front buffer is the whole desktop.
  m_pddsBackBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  m_bCreatedOnce = true;
  return 0;
}

// The caller owns the surface returned in out, which is left untouched on failure. A null format
// takes the display's own pixel format, and caps, when given, replaces the default kind of surface
// instead of adding to it.
HRESULT CDisplay::CreateSurface(CDisplaySurface** out, DWORD width, DWORD height, DDPIXELFORMAT* format,
                                DDSCAPS2* caps) {
  if (!m_pDirectDraw) return E_POINTER;
  if (!out) return E_INVALIDARG;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = caps ? caps->dwCaps : DDSCAPS_OFFSCREENPLAIN;
  if (format) {
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat = *format;
  }
  auto* s = new CDisplaySurface;
  HRESULT hr = s->Create(m_pDirectDraw, &desc);
  if (FAILED(hr)) {
    delete s;
    return hr;
  }
  *out = s;
  return 0;
}

HRESULT CDisplay::UpdateBounds() {
  if (m_bWindowedMode) {
    // Screen coordinates are needed because the windowed Present blits to this rectangle on the
    // desktop.
    TRect r = GetDisplayHost()->GetClientRectOnScreen();
    m_rcScreenBounds = RECT{r.mX1, r.mY1, r.mX2, r.mY2};
  } else {
    DDSURFACEDESC2 d = {};
    if (m_pddsFrontBuffer) m_pddsFrontBuffer->GetSurfaceDesc(&d);
    m_rcScreenBounds = RECT{0, 0, (LONG)d.dwWidth, (LONG)d.dwHeight};
  }
  return 0;
}

HRESULT CDisplay::Present() {
  if (!m_pddsFrontBuffer && !m_pddsBackBuffer) return E_POINTER;
  HRESULT hr;
  do {
    if (m_bWindowedMode) {
      hr = m_pddsFrontBuffer->Blt(&m_rcScreenBounds, m_pddsBackBuffer, nullptr, DDBLT_WAIT, nullptr);
      if (SUCCEEDED(hr)) host::dx::GetBackend()->OnPresent(m_pddsFrontBuffer);
    } else {
      hr = m_pddsFrontBuffer->Flip(nullptr, 0);
    }
    if (hr == DDERR_SURFACELOST) {
      // Restore gives the surfaces their memory back but not their picture, so the loss is
      // returned to the caller instead of the present being repeated.
      m_pddsFrontBuffer->Restore();
      m_pddsBackBuffer->Restore();
      break;
    }
  } while (hr == DDERR_WASSTILLDRAWING);
  return hr;
}

HRESULT CDisplay::BltRect(const RECT& dest, const RECT& src) {
  // The destination also becomes the stored screen bounds, and cursor positions are worked out
  // from it until the next UpdateBounds.
  m_rcScreenBounds = dest;
  RECT d = dest, s = src;
  return m_pddsFrontBuffer->Blt(&d, m_pddsBackBuffer, &s, DDBLT_WAIT, nullptr);
}

// ---- TDXContext -------------------------------------------------------------
// The restore-list task that rebuilds the cursor image after a device restore.
class TCursorRestoreTask : public TTask {
 public:
  explicit TCursorRestoreTask(TDXContext* context) : mContext(context) {}
  ~TCursorRestoreTask() override {
    if (mContext) mContext->DetachRestoreTask();
  }
  bool Run() override {
    if (!mContext) return false;
    mContext->RestoreMouseImage();
    return true;
  }
  // Null once the context is gone; Run then returns false and the destructor has nobody to notify.
  TDXContext* mContext;
};

TDXContext::TDXContext() {
  GUID g = {};
  CoCreateGuid(&g);
  const uint32_t* w = reinterpret_cast<const uint32_t*>(&g);
  mMutexName = str::Format("TDXContextMouseMutex:%x:%x:%x:%x", w[0], w[1], w[2], w[3]);
  LogMessage("MUTEX: %s", mMutexName.c_str());
  ReadDesktopMode();
}

TDXContext::~TDXContext() {
  // The task can outlive the context, so its link is cut first; otherwise it would later call into
  // a destroyed object.
  if (mRestoreTask) static_cast<TCursorRestoreTask*>(mRestoreTask)->mContext = nullptr;
  mRestoreTask = nullptr;
  Release();
  mCursorTexture.reset();
  mSave[0].Release();
  mSave[1].Release();
  mCursorImage.Release();
}

float TDXContext::Scale() const {
  TDisplayHost* host = GetDisplayHost();
  return host->IsScaled() ? host->GetScale() : 1.0f;
}

void TDXContext::ReadDesktopMode() {
  // NUMCOLORS is -1 on a desktop deeper than 8 bits; Create treats other values as a palettized
  // desktop.
  SetDesktopMode(GetDeviceCaps(nullptr, NUMCOLORS), GetDeviceCaps(nullptr, HORZRES), GetDeviceCaps(nullptr, VERTRES));
}

void TDXContext::SetDesktopMode(int colors, int width, int height) {
  // A device that needed a palette keeps the desktop counted as palettized.
  if (mDesktopColors == 32 && colors == -1 && mLowColourDesktopForced) colors = 32;
  mDesktopColors = colors;
  mDesktopWidth = width;
  mDesktopHeight = height;
}

// A desktop of exactly the requested size also counts as too small, since a window needs room for
// its frame: 800 by 600 on 800 by 600 gives true.
bool TDXContext::IsDesktopTooSmall(int w, int h) const { return !(mDesktopWidth > w && mDesktopHeight > h); }

void TDXContext::Release() {
  if (mDevice) mDevice->Release();
  mDevice = nullptr;
  if (mD3D) mD3D->Release();
  mD3D = nullptr;
  // Must come before ReleaseObjects, which drops the DirectDraw object that this call needs.
  mDisplay.RestoreDisplayMode();
  mDisplay.ReleaseObjects();
  mPositionKnown = false;
}

namespace {
struct TDeviceChoice {
  DWORD wanted;
  bool scaled;
  bool found = false;
  bool hardware = false;
  D3DDEVICEDESC7 desc = {};
};

HRESULT ChooseDevice(char*, char*, D3DDEVICEDESC7* d, void* context) {
  auto* c = (TDeviceChoice*)context;
  bool hw = (d->dwDevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
  // Software rasterizers are considered only when the window is scaled.
  if (!hw && !c->scaled) return D3DENUMRET_OK;
  if ((d->dwDeviceRenderBitDepth & c->wanted) && (d->dpcTriCaps.dwShadeCaps & D3DPSHADECAPS_COLORGOURAUDRGB)) {
    // A later match replaces an earlier one, so the last suitable device wins unless one with
    // hardware transform and lighting ends the search.
    c->desc = *d;
    c->found = true;
    c->hardware = hw;
    if (hw && (d->dwDevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) return D3DENUMRET_CANCEL;
  }
  return D3DENUMRET_OK;
}

struct TZChoice {
  bool found = false;
  DDPIXELFORMAT pf = {};
};

HRESULT ChooseZ(DDPIXELFORMAT* pf, void* context) {
  auto* c = (TZChoice*)context;
  // The flags must equal DDPF_ZBUFFER exactly, which passes over formats with stencil bits; the
  // first such format with 16 bits or more is taken.
  if (pf->dwFlags == DDPF_ZBUFFER && pf->dwZBufferBitDepth >= 16) {
    c->pf = *pf;
    c->found = true;
    return D3DENUMRET_CANCEL;
  }
  return D3DENUMRET_OK;
}
}  // namespace

// Some failures leave a mark that changes the next call. mWindowOutOfMemory refuses further
// windowed attempts outside a host window, mVideoMemoryBackBuffer puts the windowed back buffer
// into video memory, and mLowColourDesktopForced keeps the desktop counted as palettized.
bool TDXContext::Create(HWND window, bool fullscreen, int width, int height, int depth, DWORD flags) {
  TDisplayHost* host = GetDisplayHost();
  LogMessage("TDXContext::Create %s:%dx%d, %dbpp", fullscreen ? "full" : "windowed", width, height, depth);
  if (host->GetHostWindow()) {
    // Inside a host window the display is windowed whatever was asked for, and an earlier shortage
    // of memory does not rule it out.
    fullscreen = false;
    mWindowOutOfMemory = false;
  }
  Release();
  ReadDesktopMode();
  bool scaled = host->IsScaled();
  float s = Scale();
  if (!scaled && !fullscreen && IsDesktopTooSmall(width, height)) return false;
  if (mDesktopColors != -1) {
    // On a palettized desktop, 16 colours or fewer end the attempt in either mode; with more, full
    // screen may go on because it sets a display mode of its own.
    if (mDesktopColors <= 16) {
      mLowColourDesktop = true;
      return false;
    }
    if (!fullscreen) return false;
  }
  if (mWindowOutOfMemory && !fullscreen) return false;

  int bw = width, bh = height;
  HRESULT hr;
  if (fullscreen) {
    hr = mDisplay.CreateFullScreenDisplay(window, (DWORD)width, (DWORD)height, (DWORD)depth, flags);
  } else {
    if (scaled) {
      bw = Scaled(width, s);
      bh = Scaled(height, s);
    }
    hr = mDisplay.CreateWindowedDisplay(window, mChildWindow, (DWORD)bw, (DWORD)bh, mVideoMemoryBackBuffer,
                                        (flags & 2) != 0);
    if (hr == DDERR_OUTOFVIDEOMEMORY) mWindowOutOfMemory = true;
  }
  if (!DX_CHECK(hr, kDirectx)) return false;

  mDisplayMode = DDSURFACEDESC2{};
  mDisplayMode.dwSize = sizeof mDisplayMode;
  mDisplay.GetDirectDraw()->GetDisplayMode(&mDisplayMode);
  hr = mDisplay.GetDirectDraw()->QueryInterface(IID_IDirect3D7, (void**)&mD3D);
  if (!DX_CHECK(hr, kDirectx)) {
    mD3D = nullptr;
    return false;
  }

  mHardwareDevice = false;
  DWORD bpp = mDisplayMode.ddpfPixelFormat.dwRGBBitCount;
  // The mask asks for devices that can render at the current display depth; a depth other than 8,
  // 16 or 24 is treated as 32.
  TDeviceChoice choice{bpp == 8 ? (DWORD)DDBD_8 : bpp == 16 ? (DWORD)DDBD_16 : bpp == 24 ? (DWORD)DDBD_24 : (DWORD)DDBD_32,
                       scaled};
  mD3D->EnumDevices(ChooseDevice, &choice);
  if (choice.found) {
    mDeviceDesc = choice.desc;
    mHardwareDevice = choice.hardware;
  }
  if ((!choice.found || !mHardwareDevice) && !scaled) {
    LogMessage("TDXContext::Create failed! Could not find a hardware renderer.");
    return false;
  }
  if (!choice.found) return false;

  TZChoice z;
  mD3D->EnumZBufferFormats(mDeviceDesc.deviceGUID, ChooseZ, &z);
  mZFormat = z.pf;
  DDSURFACEDESC2 zd = {};
  zd.dwSize = sizeof zd;
  zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  // In a window the z-buffer gets the same scaled size as the back buffer: 800 by 600 at 1.5 is
  // 1200 by 900 for both.
  zd.dwWidth = (DWORD)(scaled ? Scaled(width, s) : width);
  zd.dwHeight = (DWORD)(scaled ? Scaled(height, s) : height);
  zd.ddpfPixelFormat = z.pf;
  // A hardware device needs its z-buffer in video memory, a software one in system memory.
  zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (mHardwareDevice ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* zbuf = nullptr;
  // Finding no z format is turned into an error code, so both cases take the same way out below.
  hr = z.found ? mDisplay.GetDirectDraw()->CreateSurface(&zd, &zbuf, nullptr) : DDERR_INVALIDPIXELFORMAT;
  if (FAILED(hr)) {
    if (hr == DDERR_OUTOFVIDEOMEMORY && !fullscreen) mWindowOutOfMemory = true;
    DxLogError(hr, kDirectx, __LINE__);
    return false;
  }

  IDirectDrawSurface7* back = mDisplay.GetBackBuffer();
  DDSURFACEDESC2 bd = {};
  bd.dwSize = sizeof bd;
  back->GetSurfaceDesc(&bd);
  LogMessage("Backbuffer info %s", DumpSurfaceDesc(bd).c_str());
  // Red and blue without green make magenta; with 5-6-5 masks that is 0xF800 | 0x001F = 0xF81F,
  // plus the alpha bits if the format has them. SetCursor uses this as the transparent colour.
  mColorKey = bd.ddpfPixelFormat.dwRBitMask | bd.ddpfPixelFormat.dwBBitMask | bd.ddpfPixelFormat.dwRGBAlphaBitMask;
  // The z-buffer must be attached before CreateDevice, because the device takes its depth buffer
  // from the render target.
  DX_CHECK(back->AddAttachedSurface(zbuf), kDirectx);
  // The attachment keeps its own reference, so the z-buffer now lives as long as the back buffer
  // holds it.
  zbuf->Release();

  hr = mD3D->CreateDevice(mDeviceDesc.deviceGUID, back, &mDevice);
  if (FAILED(hr)) {
    mDevice = nullptr;
    if (hr == D3DERR_RENDERTARGETNOTVIDMEM) {
      mVideoMemoryBackBuffer = true;
      return false;
    }
    if (hr == DDERR_NOPALETTEATTACHED) {
      // SetDesktopMode keeps this 32 against a later reading of -1, so the next windowed attempt
      // outside a host window returns false early.
      mDesktopColors = 32;
      mLowColourDesktopForced = true;
      return false;
    }
    DxLogError(hr, kDirectx, __LINE__);
    return false;
  }
  // Pixels saved on the former display must not be put back onto the new one.
  ResetCursorState();

  D3DDEVICEDESC7 caps = {};
  mDevice->GetCaps(&caps);
  if (caps.dwMaxTextureWidth < 1024 || caps.dwMaxTextureHeight < 1024) {
    LogMessage("TDXContext::Create - context does not support 1024x1024 textures! Failing!");
    Release();
    return false;
  }
  DDDEVICEIDENTIFIER2 id = {};
  mDisplay.GetDirectDraw()->GetDeviceIdentifier(&id, 0);
  const uint32_t* gw = reinterpret_cast<const uint32_t*>(&id.guidDeviceIdentifier);
  LogMessage(
      "Device identifier:  \n  Driver: '%s'\n  Description: '%s'\n  Version: %x:%x\n  Vendor ID: %x (%d)\n  Device "
      "ID: %x (%d)\n  SubSys:  : %x (%d)\n  Revision:  %x (%d)\n  GUID:      %x:%x:%x:%x\n",
      id.szDriver, id.szDescription, id.dwDriverVersionHigh, id.dwDriverVersionLow, id.dwVendorId,
      (int)id.dwVendorId, id.dwDeviceId, (int)id.dwDeviceId, id.dwSubSysId, (int)id.dwSubSysId, id.dwRevision,
      (int)id.dwRevision, gw[0], gw[1], gw[2], gw[3]);
  return true;
}

void TDXContext::ClearZBuffer() {
  if (mDevice) DX_CHECK(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), kDirectx);
}

RECT TDXContext::TargetRect(bool front) const {
  // The front buffer is addressed by the window's place on the screen, whereas the back buffer
  // starts at 0, 0.
  if (front) return mDisplay.GetScreenBounds();
  float s = Scale();
  return RECT{0, 0, Scaled(800, s), Scaled(600, s)};
}

// Works out where the cursor lands for position p and which part of its source belongs there. The
// callers must test visible first: an early return leaves the rectangles unclipped.
TDXContext::TGeometry TDXContext::Geometry(TPoint p, const RECT& target, bool fromImage) const {
  float s = Scale();
  int px = Scaled(p.mX, s), py = Scaled(p.mY, s);
  int w = Scaled(mCursorW, s), h = Scaled(mCursorH, s);
  TGeometry g;
  // mHotOffset is the negated hot spot, so adding it puts the hot spot on the pointer.
  g.dest.left = target.left + px + mHotOffset.mX;
  g.dest.top = target.top + py + mHotOffset.mY;
  g.dest.right = g.dest.left + w;
  g.dest.bottom = g.dest.top + h;
  // The save surfaces hold scaled pixels, the image unscaled ones: at 1.5 a 40 wide cursor covers
  // 60 on the target, read from 60 of the save or 40 of the image.
  g.src = fromImage ? RECT{0, 0, mCursorW, mCursorH} : RECT{0, 0, w, h};
  // Clip to the target and to the screen, so a cursor at the desktop's
  // edge is drawn cut instead of not at all.
  RECT t = target;
  if (IDirectDrawSurface7* front = mDisplay.GetFrontBuffer()) {
    t.left = std::max<LONG>(t.left, 0);
    t.top = std::max<LONG>(t.top, 0);
    t.right = std::min<LONG>(t.right, front->Width());
    t.bottom = std::min<LONG>(t.bottom, front->Height());
  }
  g.visible = Meets(g.dest, t);
  if (!g.visible) return g;
  // Cuts are measured in target pixels and must be converted for the unscaled image: at scale 2,
  // cutting 20 off the target takes 10 off the image.
  float k = fromImage ? 1.0f / s : 1.0f;
  if (g.dest.left < t.left) {
    g.src.left += (LONG)((t.left - g.dest.left) * k);
    g.dest.left = t.left;
  }
  if (g.dest.top < t.top) {
    g.src.top += (LONG)((t.top - g.dest.top) * k);
    g.dest.top = t.top;
  }
  if (g.dest.right > t.right) {
    g.src.right -= (LONG)((g.dest.right - t.right) * k);
    g.dest.right = t.right;
  }
  if (g.dest.bottom > t.bottom) {
    g.src.bottom -= (LONG)((g.dest.bottom - t.bottom) * k);
    g.dest.bottom = t.bottom;
  }
  // A rectangle that only touches the target edge has nothing to blit.
  if (g.dest.left >= g.dest.right || g.dest.top >= g.dest.bottom || g.src.left >= g.src.right ||
      g.src.top >= g.src.bottom)
    g.visible = false;
  return g;
}

TPoint TDXContext::PointerPosition() {
  TPoint sp = GetDisplayHost()->GetCursorScreenPos();
  const RECT& r = mDisplay.GetScreenBounds();
  float s = Scale();
  // Undoes the window's offset and the scale: a pointer at 400 with the left bound at 100 and
  // scale 1.5 gives 200. Outside the window the result can be negative or beyond the picture.
  return TPoint((int)((sp.mX - r.left) / s), (int)((sp.mY - r.top) / s));
}

void TDXContext::UpdatePosition() { mPos = PointerPosition(); }

// Puts the saved pixels back at the cursor's last drawn place. Having nothing to put back also
// counts as success; false means that the surface was lost.
bool TDXContext::PutBack(IDirectDrawSurface7* target, const RECT& t) {
  if (!HasCursorImage() || !mSaved || !mSave[mSaveIndex].GetSurface()) return true;
  // The same arguments as when the pixels were saved yield the same clipped rectangles, so the
  // pixels return to where they came from.
  TGeometry g = Geometry(mLastPos, t, false);
  if (!g.visible) return true;
  HRESULT hr = target->Blt(&g.dest, mSave[mSaveIndex].GetSurface(), &g.src, DDBLT_WAIT, nullptr);
  if (hr == DDERR_SURFACELOST) {
    mSurfaceLost = true;
    mSaved = false;
    return false;
  }
  DX_CHECK(hr, kDirectx);
  return true;
}

// Draws into the back buffer as part of a frame when presenting is set, otherwise straight onto
// the front buffer. An x of -1 means that the position is read from the pointer.
TPoint TDXContext::DrawCursor(int x, int y, bool presenting) {
  TDisplayHost* host = GetDisplayHost();
  if (host->IsScreenSaver() || mSurfaceLost || !host->IsActive()) return mPos;
  std::unique_lock<std::recursive_timed_mutex> lock(mMutex, std::defer_lock);
  if (!presenting) {
    // Without cursor surfaces, or on a device that only the drawing thread may
    // touch, the frame draws the cursor: ask for one redraw per move.
    if (mNoCursorSurfaces || !host::dx::GetBackend()->FrontBufferFromAnyThread()) {
      std::lock_guard<std::recursive_timed_mutex> hold(mMutex);
      TPoint before = mPos;
      if (x != -1) {
        mPos = TPoint(x, y);
        mPositionKnown = true;
      } else {
        UpdatePosition();
      }
      // Asks only when the position has changed, so polling a resting mouse causes no redraws.
      if (!(mPos == before)) host->RaiseDisplayReset();
      return mPos;
    }
    if (x != -1) {
      lock.lock();
    } else if (!lock.try_lock_for(std::chrono::milliseconds(5))) {
      // A poll that cannot get the mutex within 5 ms is given up and counted; the next one reads
      // the pointer afresh. A call with an explicit position waits for the lock instead.
      ++mSkippedTicks;
      return mPos;
    }
  } else {
    // UpdateFrame already holds this mutex on the same thread, which works because it is
    // recursive.
    lock.lock();
  }
  if (x == -1) UpdatePosition();
  TPoint p = x == -1 ? mPos : TPoint(x, y);
  if (!HasCursorImage()) return TPoint(x, y);

  IDirectDrawSurface7* target;
  RECT t;
  if (presenting) {
    target = mDisplay.GetBackBuffer();
    t = TargetRect(false);
    // The saved pixels belong to an earlier picture; clearing the flag makes PutBack leave the new
    // frame alone.
    mSaved = false;
  } else {
    target = mDisplay.GetFrontBuffer();
    t = TargetRect(true);
    // While a flip is still pending, a move is skipped instead of waited for.
    if (!mDisplay.IsWindowed() && mDisplay.GetBackBuffer() &&
        mDisplay.GetBackBuffer()->GetFlipStatus(DDGFS_ISFLIPDONE) == DDERR_WASSTILLDRAWING && mPositionKnown)
      return mPos;
  }
  if (!target) return mPos;
  // The cursor already stands there with its background saved, so there is nothing to do.
  if (p == mLastPos && mSaved && !presenting && mPositionKnown) return p;
  if (mDisplay.IsWindowed()) {
    float s = Scale();
    int sx = t.left + Scaled(p.mX, s), sy = t.top + Scaled(p.mY, s);
    const RECT& w = mDisplay.GetScreenBounds();
    if (presenting) {
      // The back buffer's rectangle starts at 0, so the window's place on the screen has to be
      // added before comparing with the bounds.
      sx = w.left + Scaled(p.mX, s);
      sy = w.top + Scaled(p.mY, s);
    }
    if (sx < w.left || sx >= w.right || sy < w.top || sy >= w.bottom) {
      // The pointer has left the window: the picture under the cursor is restored and the cursor
      // is not drawn.
      HideCursor();
      UpdatePosition();
      return mPos;
    }
  }
  // The order matters. The new place is saved into the spare surface first, then the old cursor is
  // removed, then the new one drawn. Where both places overlap, the fresh save still shows the old
  // cursor and is mended at the end.
  int next = 1 - mSaveIndex;
  TGeometry g = Geometry(p, t, false);
  if (g.visible) {
    HRESULT hr = mSave[next].GetSurface()->Blt(&g.src, target, &g.dest, DDBLT_WAIT, nullptr);
    if (hr == DDERR_SURFACELOST) {
      // While this is set, later calls return at once; UpdateFrame has the image restored.
      mSurfaceLost = true;
      mSaved = false;
      return p;
    }
    DX_CHECK(hr, kDirectx);
  }
  bool hadSave = mSaved;
  TGeometry old = Geometry(mLastPos, t, false);
  if (!PutBack(target, t)) return p;
  if (!mPositionKnown) {
    // After a reset nothing is drawn on this path until a call brings an explicit position.
    if (x == -1) {
      mSaved = false;
      return TPoint(-1, -1);
    }
    mPositionKnown = true;
  }
  TGeometry gi = Geometry(p, t, true);
  if (gi.visible) {
    // DDBLT_KEYSRC leaves out the pixels of the colour key that SetCursor put on the image.
    HRESULT hr = target->Blt(&gi.dest, mCursorImage.GetSurface(), &gi.src, DDBLT_WAIT | DDBLT_KEYSRC, nullptr);
    if (hr == DDERR_SURFACELOST) {
      mSurfaceLost = true;
      mSaved = false;
      return p;
    }
    DX_CHECK(hr, kDirectx);
  }
  if (hadSave && g.visible && old.visible) {
    RECT o = {std::max(old.dest.left, g.dest.left), std::max(old.dest.top, g.dest.top),
              std::min(old.dest.right, g.dest.right), std::min(old.dest.bottom, g.dest.bottom)};
    if (o.left < o.right && o.top < o.bottom) {
      // Copies the clean background of the overlap from the old save to the new one. For a 32 wide
      // cursor going from 100 to 110, the overlap is 110 to 132: 22 pixels, from offset 10 in the
      // old save to offset 0 in the new.
      RECT from = {o.left - old.dest.left + old.src.left, o.top - old.dest.top + old.src.top, 0, 0};
      from.right = from.left + (o.right - o.left);
      from.bottom = from.top + (o.bottom - o.top);
      RECT to = {o.left - g.dest.left + g.src.left, o.top - g.dest.top + g.src.top, 0, 0};
      to.right = to.left + (o.right - o.left);
      to.bottom = to.top + (o.bottom - o.top);
      DX_CHECK(mSave[next].GetSurface()->Blt(&to, mSave[mSaveIndex].GetSurface(), &from, DDBLT_WAIT, nullptr),
               kDirectx);
      DDSURFACEDESC2 d = {};
      d.dwSize = sizeof d;
      // No pixel is touched here: with DDLOCK_WAIT the lock succeeds only once pending blits on
      // the surface are finished.
      if (SUCCEEDED(mSave[next].GetSurface()->Lock(nullptr, &d, DDLOCK_WAIT, nullptr)))
        mSave[next].GetSurface()->Unlock(nullptr);
    }
  }
  // Position, save index and flag change together after the drawing, so that the next PutBack
  // finds the right pixels for the right place.
  mLastPos = mPos = p;
  mSaveIndex = next;
  mSaved = true;
  return p;
}

HRESULT TDXContext::UpdateFrame() {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  // The window may have moved since the last frame, and both the cursor and Present rely on these
  // bounds.
  mDisplay.UpdateBounds();
  if (mSurfaceLost) {
    // Has to come before DrawCursor, which does nothing while mSurfaceLost is set.
    RestoreMouseImage();
    mSurfaceLost = false;
  }
  DrawCursor(-1, -1, true);
  HRESULT hr = mDisplay.Present();
  // A windowed present copies the back buffer, so the drawn cursor would still be in it when the
  // next frame starts.
  if (mDisplay.IsWindowed()) EraseCursorFromBackBuffer();
  return hr;
}

bool TDXContext::PresentCursor() {
  // Where any thread may draw on the front buffer, DrawCursor moves the cursor directly and no
  // extra frame is needed.
  if (host::dx::GetBackend()->FrontBufferFromAnyThread()) return false;
  TDisplayHost* host = GetDisplayHost();
  if (host->IsScreenSaver() || !host->IsActive()) return false;
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  if (!HasCursorImage() || mNoCursorSurfaces || mSurfaceLost || !mPositionKnown || !mDisplay.GetBackBuffer())
    return false;
  UpdatePosition();
  if (mPos == mLastPos && mSaved) return false;
  // Full screen flips: the back buffer is brought up to the picture on
  // screen first, without its cursor, as a frame would start.
  if (!PrepareBackBuffer()) return false;
  UpdateFrame();
  return true;
}

bool TDXContext::PrepareBackBuffer() {
  // In a window the back buffer still holds the shown picture, and UpdateFrame has already taken
  // the cursor out of it.
  if (mDisplay.IsWindowed()) return true;
  IDirectDrawSurface7* back = mDisplay.GetBackBuffer();
  IDirectDrawSurface7* front = mDisplay.GetFrontBuffer();
  if (!back || !front) return true;
  if (!DX_CHECK(back->BltFast(0, 0, front, nullptr, DDBLTFAST_WAIT), kDirectx)) return false;
  // The copy from the front buffer brought the cursor along, so it is removed here using the saved
  // pixels.
  EraseCursorFromBackBuffer();
  return true;
}

void TDXContext::EraseCursorFromBackBuffer() {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  IDirectDrawSurface7* back = mDisplay.GetBackBuffer();
  if (mCursorW <= 0 || mCursorH <= 0 || !back) return;
  RECT t = TargetRect(false);
  if (Geometry(mLastPos, t, false).visible) PutBack(back, t);
}

void TDXContext::HideCursor() {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  if (mCursorImage.GetSurface() && mDisplay.GetFrontBuffer()) PutBack(mDisplay.GetFrontBuffer(), TargetRect(true));
  // Forgetting the position as well keeps the cursor from coming back by a mere poll.
  if (mPositionKnown) ResetCursorState();
}

void TDXContext::ResetCursorState() {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  if (mCursorImage.GetSurface()) mDisplay.UpdateBounds();
  mPositionKnown = false;
  mSaved = false;
  mSaveIndex = 0;
  // The next draw must not take the cursor for unmoved, so the last position is set to a point off
  // the picture.
  mPos = mLastPos = TPoint(-1, -1);
}

void TDXContext::UpdateCursorClip() {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  RECT before = mDisplay.GetScreenBounds();
  mDisplay.UpdateBounds();
  if (!host::dx::RectsEqual(before, mDisplay.GetScreenBounds())) {
    // The saved pixels come from the window's former place or size and would leave a patch if put
    // back now.
    mSaved = false;
    UpdatePosition();
  }
}

TPoint TDXContext::GetCursorPos() {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  // Only read: the drawn cursor's own position moves where the cursor is
  // drawn, so a move read here first (the event pump reads each mouse
  // event's point) still asks for its redraw.
  return PointerPosition();
}

TTextureRef TDXContext::GetCursorTexture() const {
  // SetCursor sets the size only after all else has worked, so a cursor that failed halfway yields
  // an empty reference here although mCursorTexture is still set.
  return (mCursorTexture && mCursorW > 0 && mCursorH > 0) ? mCursorTexture : TTextureRef();
}

bool TDXContext::SetCursor(const TTextureRef& texture, int hotX, int hotY) {
  std::lock_guard<std::recursive_timed_mutex> lock(mMutex);
  // Must run while the old size, hot spot and saved pixels are still in place, as they are needed
  // to remove the old cursor.
  HideCursor();
  bool hadTexture = (bool)mCursorTexture;
  mCursorTexture = texture;
  mHotX = hotX;
  mHotY = hotY;
  if (!PrepareBackBuffer()) return false;
  mCursorW = mCursorH = 0;
  if (!texture) return true;
  // One task serves the context for its whole life; if the host has no list yet, the next call
  // tries again.
  if (!mRestoreTask) {
    TRACE_AT("TDXContext::SetCursor", "drawcontext", __LINE__);
    if (TTaskList* list = GetDisplayHost()->GetRestoreTasks()) {
      mRestoreTask = new TCursorRestoreTask(this);
      list->Add(mRestoreTask);
    }
  }
  auto* data = dynamic_cast<TDxTextureData*>(texture->GetData());
  IDirectDrawSurface7* surface = data ? data->GetSurface() : nullptr;
  if (!surface) {
    LogMessage("Cursor surface missing!");
    return false;
  }
  // The image shares the texture's own surface and is no copy, so the colour key set below lands
  // on the texture's surface too.
  if (mCursorImage.GetSurface() != surface) mCursorImage.Attach(surface);
  mSave[0].Release();
  mSave[1].Release();
  const DDSURFACEDESC2& id = mCursorImage.GetDesc();
  if (!mNoCursorSurfaces) {
    float s = Scale();
    for (CDisplaySurface& save : mSave) {
      DDSURFACEDESC2 d = {};
      d.dwSize = sizeof d;
      d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
      // Scaled windows blit the cursor stretched, so the saves hold the scaled size.
      d.dwWidth = (DWORD)std::max(Scaled((int)id.dwWidth, s), (int)id.dwWidth);
      d.dwHeight = (DWORD)std::max(Scaled((int)id.dwHeight, s), (int)id.dwHeight);
      d.ddpfPixelFormat = id.ddpfPixelFormat;
      // The saves are like the image's surface, but without mipmaps or attached surfaces and not
      // tied to local video memory.
      d.ddsCaps.dwCaps = id.ddsCaps.dwCaps & ~(DDSCAPS_LOCALVIDMEM | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX);
      HRESULT hr = save.Create(mDisplay.GetDirectDraw(), &d);
      if (FAILED(hr)) {
        DxLogError(hr, kDirectx, __LINE__);
        if (hr != DDERR_OUTOFVIDEOMEMORY) return false;
        // Lack of video memory is not a failure: DrawCursor now asks for a redraw on each move
        // instead of painting on the front buffer.
        mNoCursorSurfaces = true;
        mSave[0].Release();
        mSave[1].Release();
        break;
      }
    }
  }
  DDCOLORKEY key = {mColorKey, mColorKey};
  if (!DX_CHECK(mCursorImage.GetSurface()->SetColorKey(DDCKEY_SRCBLT, &key), kDirectx)) return false;
  // Negated so that Geometry can simply add it to the position.
  mHotOffset = TPoint(-hotX, -hotY);
  mCursorW = (int)id.dwWidth;
  mCursorH = (int)id.dwHeight;
  mDisplay.UpdateBounds();
  if (hadTexture) {
    ResetCursorState();
    // The reset has set mPos to -1, which DrawCursor would take for a poll. Reading the pointer
    // first gives it an explicit position, and that makes the position known again.
    UpdatePosition();
    DrawCursor(mPos.mX, mPos.mY, false);
  }
  return true;
}

void TDXContext::RestoreMouseImage() {
  // Shared by all contexts: a call that comes in while another is still running returns without
  // restoring anything.
  static bool guard = false;
  if (guard) {
    LogMessage("Second concurrent call to RestoreMouseImage");
    return;
  }
  if (!mCursorImage.GetSurface()) return;
  guard = true;
  TRACE_AT("TDXContext::RestoreMouseImage", "drawcontext", __LINE__);
  if (mCursorTexture) {
    // SetCursor takes its texture by reference and assigns mCursorTexture, so it is given a
    // separate reference and not the member itself.
    TTextureRef t = mCursorTexture;
    if (SetCursor(t, mHotX, mHotY)) mSurfaceLost = false;
  }
  // The system cursor is hidden only when the rebuilt one is really in place.
  if (GetCursorTexture()) GetDisplayHost()->HideSystemCursor();
  guard = false;
}
