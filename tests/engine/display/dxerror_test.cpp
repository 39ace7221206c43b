// DirectX error texts and the record dumps written to the log.
#include <gtest/gtest.h>

#include <string>

#include "engine/display/dxerror.h"

TEST(DxErrorTest, TextsOfTheCodesTheDisplayReactsTo) {
  struct Case {
    HRESULT code;
    const char* text;
  } cases[] = {
      {0, "The request completed successfully. "},
      {(HRESULT)0x8876017C, "DirectDraw does not have enough display memory to perform the operation. "},
      {DDERR_SURFACELOST, "Access to the surface is refused because the surface memory is gone. Call the "
                          "DirectDrawSurface7.Restore method on this surface to restore the memory associated with it. "},
      {DDERR_WRONGMODE, "This surface cannot be restored because it was created in a different mode. "},
      {D3DERR_SCENE_END_FAILED, "Scene rendering could not be completed. "},
      {(HRESULT)0x12345678, "Unknown Error Code"},
      {(HRESULT)0x88760000, "Unknown Error Code"},
      {(HRESULT)0x00000005, "Unknown Error Code"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.text, DxErrorText(c.code)) << std::hex << (uint32_t)c.code;
}

TEST(DxErrorTest, BackBufferDump) {
  DDSURFACEDESC2 d = {};
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_CAPS | DDSD_REFRESHRATE;
  d.dwWidth = 800;
  d.dwHeight = 600;
  d.ddpfPixelFormat = host::dx::FormatX888();
  d.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE;
  d.dwRefreshRate = 0;
  std::string s = DumpSurfaceDesc(d).c_str();
  EXPECT_EQ(0u, s.find("DDSURFACE: (800x600) Format: DDPF_RGB: Bits: 32 (R:00ff0000) (G:0000ff00) (B:000000ff) \n"));
  EXPECT_NE(std::string::npos, s.find("DDSCAPS_BACKBUFFER :"));
  EXPECT_NE(std::string::npos, s.find("DDSCAPS_3DDEVICE :"));
  EXPECT_EQ(std::string::npos, s.find("dwRefreshRate"));
  d.dwRefreshRate = 60;
  EXPECT_NE(std::string::npos, std::string(DumpSurfaceDesc(d).c_str()).find("dwRefreshRate: 60"));
  EXPECT_STREQ("Color from ff00ff to ff00ff\n", DumpColorKey(DDCOLORKEY{0xff00ff, 0xff00ff}).c_str());
}

TEST(DxErrorTest, CapabilityDumpsListOnlySetFlags) {
  DDCAPS caps = {};
  caps.dwCaps = DDCAPS_BLT;
  caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT;
  std::string s = DumpDriverCaps(caps).c_str();
  EXPECT_EQ(0u, s.find("DDCAPS:\n dwCaps:\n   DDCAPS_BLT: "));
  EXPECT_EQ(std::string::npos, s.find("DDCAPS_3D:"));
  EXPECT_NE(std::string::npos, s.find(" dwCKeyCaps:\n   DDCKEYCAPS_SRCBLT: "));
  D3DDEVICEDESC7 d = {};
  d.dwDevCaps = D3DDEVCAPS_HWRASTERIZATION;
  d.dwMaxTextureAspectRatio = 64;
  std::string dd = DumpDeviceDesc(d).c_str();
  EXPECT_EQ(0u, dd.find("Surface Caps: \nD3DDEVCAPS_HWRASTERIZATION:\n  "));
  EXPECT_NE(std::string::npos, dd.find("dwMaxTextureAspectRatio: 64\n"));
  EXPECT_NE(std::string::npos, dd.find("\nTriCaps: \n  dwMiscCaps \n"));
}
