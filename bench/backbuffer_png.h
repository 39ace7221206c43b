// The frame in the display handler's back buffer saved as PNG, for people
// to look at and for comparing two builds' frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/display/dx3ddisplayhandler.h"
#include "engine/platform/platformdisplay.h"
#include "tools/testfiles/pngfile.h"

inline bool SaveBackBufferPng(const std::string& path) {
  TDx3DDisplayHandler* h = dynamic_cast<TDx3DDisplayHandler*>(GetDisplayHandler());
  IDirectDrawSurface7* back = h ? h->GetContext()->GetBackBuffer() : nullptr;
  if (!back) return false;
  DDSURFACEDESC2 d = {};
  d.dwSize = sizeof d;
  if (back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return false;
  std::vector<uint8_t> rgba((size_t)d.dwWidth * d.dwHeight * 4);
  for (DWORD y = 0; y < d.dwHeight; ++y)
    for (DWORD x = 0; x < d.dwWidth; ++x) {
      const uint8_t* s = (const uint8_t*)d.lpSurface + (size_t)y * d.lPitch + (size_t)x * 4;
      uint8_t* o = &rgba[((size_t)y * d.dwWidth + x) * 4];
      o[0] = s[2];
      o[1] = s[1];
      o[2] = s[0];
      o[3] = 255;
    }
  back->Unlock(nullptr);
  return testfiles::WritePngRgba(path, (int)d.dwWidth, (int)d.dwHeight, rgba.data());
}
