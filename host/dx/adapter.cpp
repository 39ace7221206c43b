/*
 * Builds by hand the description of one simulated display adapter, with fixed capabilities,
 * display modes and pixel formats. StandardAdapter fills a single DirectDraw device and puts the
 * result of HardwareDevice in its list of Direct3D devices, and the two local helpers supply the
 * repeated capability and depth-format blocks. Everything is returned by value, so a caller may
 * change its copy without affecting a later call.
 */
#include "host/dx/adapter.h"

#include <cstring>

namespace host::dx {
namespace {

D3DPRIMCAPS TriCaps() {
  D3DPRIMCAPS c = {};
  c.dwSize = sizeof c;
  c.dwMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE;
  c.dwRasterCaps = D3DPRASTERCAPS_ZTEST;
  c.dwShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  c.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_POW2;
  return c;
}

DDPIXELFORMAT ZFormat(int bits) {
  DDPIXELFORMAT pf = {};
  pf.dwSize = sizeof pf;
  pf.dwFlags = DDPF_ZBUFFER;
  pf.dwZBufferBitDepth = (DWORD)bits;
  // A 16-bit depth gives the mask 0xffff and 24 bits give 0xffffff. 32 is handled apart because
  // shifting a 32-bit value by 32 is undefined.
  pf.dwZBitMask = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  return pf;
}
}  // namespace

TD3DDeviceInfo HardwareDevice() {
  TD3DDeviceInfo d;
  d.name = "Sim HAL";
  // Zeroes the whole description first, so the fields not set below read as 0.
  d.desc = D3DDEVICEDESC7{};
  d.desc.dwDevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                     D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_DRAWPRIMTLVERTEX;
  d.desc.dpcTriCaps = TriCaps();
  d.desc.dpcLineCaps = TriCaps();
  d.desc.dwDeviceRenderBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.desc.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.desc.dwMinTextureWidth = d.desc.dwMinTextureHeight = 1;
  d.desc.dwMaxTextureWidth = d.desc.dwMaxTextureHeight = 2048;
  d.desc.dwMaxTextureRepeat = 2048;
  d.desc.dwMaxTextureAspectRatio = 2048;
  d.desc.dwMaxAnisotropy = 1;
  // CreateDevice finds the device by comparing these bytes, so they must match the GUID the caller
  // passes in.
  d.desc.deviceGUID = GUID{0x84e63de0, 0x46aa, 0x11cf, {0x81, 0x6f, 0, 0, 0xc0, 0x20, 0x15, 0x6e}};
  return d;
}

TAdapterInfo StandardAdapter() {
  TAdapterInfo a;
  TDdDeviceInfo dev;
  dev.hasGuid = false;
  dev.description = "Primary Display Driver";
  dev.caps.dwSize = sizeof(DDCAPS);
  dev.caps.dwCaps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY;
  dev.caps.dwCaps2 = DDCAPS2_CANRENDERWINDOWED;
  dev.caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT;
  // 64 << 20 is 67108864 bytes, or 64 MB.
  dev.caps.dwVidMemTotal = 64u << 20;
  dev.caps.dwVidMemFree = 64u << 20;
  // Two sizes at three depths make six modes, grouped by depth.
  for (int bpp : {16, 24, 32}) {
    dev.modes.push_back({640, 480, bpp});
    dev.modes.push_back({800, 600, bpp});
  }
  dev.d3dDevices.push_back(HardwareDevice());
  dev.textureFormats = {Format565(), Format4444(), FormatX888(), Format8888(),
                        MakeRgbFormat(16, 0x7c00, 0x03e0, 0x001f, 0x8000)};
  dev.zFormats = {ZFormat(16), ZFormat(24)};
  std::strcpy(dev.identifier.szDriver, "simdx.drv");
  std::strcpy(dev.identifier.szDescription, "Simulated adapter");
  dev.identifier.dwVendorId = 0x1234;
  dev.identifier.dwDeviceId = 0x5678;
  a.devices.push_back(dev);
  return a;
}

}  // namespace host::dx
