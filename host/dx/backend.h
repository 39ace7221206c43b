// The display stand-in's back-end interface. The surface model (ddraw.h,
// d3d.h) keeps every pixel in memory; a back end describes the adapter
// (each of the three starts from the standard one, adapter.h), may fail
// calls, and receives what is drawn and presented. `sim` (sim/) scripts all
// of it for tests, `memory` (memory/) keeps it all in memory, `gl` (gl/)
// shows it on screen; each knows this interface and the model, never
// another back end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/dx/d3d.h"

namespace host::dx {

struct TDisplayModeInfo {
  int width, height, bpp;
};

struct TD3DDeviceInfo {
  std::string name;
  D3DDEVICEDESC7 desc;  // deviceGUID names it
};

// One DirectDraw device of the adapter list.
struct TDdDeviceInfo {
  bool hasGuid = false;  // the primary display driver has none
  GUID guid = {};
  std::string description;
  DDCAPS caps = {};
  std::vector<TDisplayModeInfo> modes;
  std::vector<TD3DDeviceInfo> d3dDevices;
  std::vector<DDPIXELFORMAT> textureFormats;
  std::vector<DDPIXELFORMAT> zFormats;
  DDDEVICEIDENTIFIER2 identifier = {};
};

struct TAdapterInfo {
  std::vector<TDdDeviceInfo> devices;  // [0] is the default device
  int desktopWidth = 1024;
  int desktopHeight = 768;
  int desktopColors = -1;  // NUMCOLORS: -1 above 256 colours
  int desktopBpp = 32;
};

// The calls of the stand-in where a test back end can make a call fail.
enum class TDxCall {
  kAddAttachedSurface,
  kBeginScene,
  kBlt,
  kBltFast,
  kClear,
  kCreateClipper,
  kCreateDevice,
  kCreatePalette,
  kCreateSurface,
  kCreateVertexBuffer,
  kD3DXCreateTexture,
  kD3DXLoadTextureFromMemory,
  kDirectDrawCreateEx,
  kDirectDrawEnumerateEx,
  kDrawIndexedPrimitive,
  kDrawPrimitive,
  kEndScene,
  kEnumDevices,
  kEnumDisplayModes,
  kEnumTextureFormats,
  kEnumZBufferFormats,
  kFlip,
  kGetAttachedSurface,
  kGetAvailableVidMem,
  kGetCaps,
  kGetFlipStatus,
  kLightEnable,
  kLock,
  kLockVertexBuffer,
  kQueryInterface,
  kRestore,
  kRestoreAllSurfaces,
  kSetClipper,
  kSetColorKey,
  kSetCooperativeLevel,
  kSetDisplayMode,
  kSetHWnd,
  kSetLight,
  kSetMaterial,
  kSetPalette,
  kSetRenderState,
  kSetRenderTarget,
  kSetTexture,
  kSetTextureStageState,
  kSetTransform,
  kSetViewport,
  kTestCooperativeLevel,
  kCount
};
// The call's own name (for journals and log lines).
const char* CallName(TDxCall call);

class TBackend {
 public:
  virtual ~TBackend() {}
  virtual const TAdapterInfo& Adapter() = 0;
  // A non-zero code makes the call fail with it before it acts.
  virtual HRESULT Fault(TDxCall call) = 0;
  // TestCooperativeLevel's answer when the model itself finds no reason.
  virtual HRESULT CooperativeLevel() = 0;
  virtual void OnCall(const char* op, const std::string& detail) = 0;
  virtual void OnDraw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count,
                      const WORD* indices, DWORD indexCount, const TDxDrawState& state) = 0;
  virtual void OnPresent(IDirectDrawSurface7* front) = 0;

  // ---- the device side of the surface model ----
  // A back end that keeps surfaces on a graphics device answers these; the
  // defaults keep everything in memory. kNotHandled lets the model do the
  // work on the memory pixels.
  static constexpr HRESULT kNotHandled = (HRESULT)1;
  // A new surface: a failure (out of video memory) fails its creation.
  virtual HRESULT OnSurfaceCreated(IDirectDrawSurface7*) { return DD_OK; }
  virtual void OnSurfaceDestroyed(IDirectDrawSurface7*) {}
  // The memory pixels are about to be read or written by the model or a
  // caller (Lock); the back end brings them up to date first.
  virtual void SyncToMemory(IDirectDrawSurface7*) {}
  // The memory pixels changed (Unlock, a memory blit, a restore).
  virtual void MemoryWritten(IDirectDrawSurface7*) {}
  // A copy (with the source's colour key when keyed) or a colour fill.
  virtual HRESULT Blit(IDirectDrawSurface7*, const RECT&, IDirectDrawSurface7*, const RECT&, bool) {
    return kNotHandled;
  }
  virtual HRESULT Fill(IDirectDrawSurface7*, const RECT&, DWORD) { return kNotHandled; }
  // Front and back of a flip chain traded their pixels.
  virtual void OnFlip(IDirectDrawSurface7*, IDirectDrawSurface7*) {}
  // Device Clear of the viewport of the target.
  virtual HRESULT Clear(IDirectDrawSurface7*, const D3DVIEWPORT7&, DWORD, D3DCOLOR, float) { return DD_OK; }
  // The cooperative level of the game window: a back end showing a window
  // switches it between windowed and full screen here.
  virtual HRESULT OnCooperativeLevel(HWND, DWORD) { return DD_OK; }
  // Whether a thread other than the one drawing frames may blit into the
  // front buffer (the software cursor between frames).
  virtual bool FrontBufferFromAnyThread() { return true; }
};

// The back end in use: one a caller installed, else the one SKYVOLT_HOST
// names (made once, see select.cpp); owned as host/select.h says.
TBackend* GetBackend();
void InstallBackend(std::unique_ptr<TBackend> backend);  // null: the chosen one

// Every live surface of every DirectDraw object (for "lose all surfaces").
void LoseAllSurfaces();
int LiveSurfaceCount();

}  // namespace host::dx
