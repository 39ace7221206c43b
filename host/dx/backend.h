// The display stand-in's back-end interface. The surface model (ddraw.h,
// d3d.h) keeps every pixel in memory; a back end describes the adapter,
// may fail calls, and receives what is drawn and presented. `sim` (sim.h)
// scripts all of it for tests; a GL back end shows it on screen.
#pragma once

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

class TBackend {
 public:
  virtual ~TBackend() {}
  virtual const TAdapterInfo& Adapter() = 0;
  // A non-zero code makes the named call fail with it before it acts.
  virtual HRESULT Fault(const char* op) = 0;
  // TestCooperativeLevel's answer when the model itself finds no reason.
  virtual HRESULT CooperativeLevel() = 0;
  virtual void OnCall(const char* op, const std::string& detail) = 0;
  virtual void OnDraw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count,
                      const WORD* indices, DWORD indexCount, const TDxDrawState& state) = 0;
  virtual void OnPresent(IDirectDrawSurface7* front) = 0;
};

// The back end in use; tests and the default pick the sim.
TBackend* GetBackend();
void SetBackend(TBackend* backend);  // not owned; null: the default sim

// Every live surface of every DirectDraw object (for "lose all surfaces").
void LoseAllSurfaces();
int LiveSurfaceCount();

}  // namespace host::dx
