// The GL back end's copy of a surface, and the pixel formats it converts
// between memory and the device.
#pragma once

#include <cstdint>

#include "host/dx/ddraw.h"
#include "api.h"

namespace host::dx {

// A channel of a pixel format: where it sits and how many bits it has.
struct TChannel {
  int shift = 0, bits = 0;
  explicit TChannel(DWORD mask) {
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    while (bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  }
  uint32_t To8(DWORD v) const {
    if (!bits) return 0;
    uint32_t c = (v >> shift) & ((1u << bits) - 1);
    if (bits >= 8) return c >> (bits - 8);
    return (c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
  }
  DWORD From8(uint32_t c) const {
    if (!bits) return 0;
    uint32_t v = bits >= 8 ? c << (bits - 8) : (c * ((1u << bits) - 1) + 127) / 255;
    return (DWORD)v << shift;
  }
};

struct TFormat {
  TChannel r, g, b, a;
  int bpp;
  explicit TFormat(const DDPIXELFORMAT& pf)
      : r(pf.dwRBitMask), g(pf.dwGBitMask), b(pf.dwBBitMask),
        a((pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0), bpp((int)pf.dwRGBBitCount) {}
};

inline bool IsArgb8888(const DDPIXELFORMAT& pf) {
  return pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0xff0000 && pf.dwGBitMask == 0xff00 && pf.dwBBitMask == 0xff;
}

// The window itself (a windowed primary surface): it has no texture.
inline bool IsWindowSurface(const IDirectDrawSurface7* s) {
  DWORD caps = s->mDesc.ddsCaps.dwCaps;
  return (caps & DDSCAPS_PRIMARYSURFACE) && !(caps & DDSCAPS_FLIP);
}

inline bool IsDepthSurface(const IDirectDrawSurface7* s) { return s->mDesc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER; }

// The device copy of one surface.
struct TGlSurface {
  GLuint texture = 0, framebuffer = 0, depth = 0;
  int w = 0, h = 0;
  bool deviceValid = false;  // the texture holds the surface's pixels
  bool memoryValid = true;   // the memory pixels are up to date
  bool opaqueTexels = false;  // every texel uploaded has alpha 255 (nothing drawn into it since)
  bool depthDirty = true;     // the depth buffer may differ from its last clear
  float depthCleared = 0;
  // The pixels live in the window's own back buffer (which the driver keeps
  // between frames) instead of the texture: drawn there, the frame is
  // presented by the swap alone, with no copy.
  bool onWindow = false;
  bool windowDepth = false;  // ... which then has the depth buffer
  bool HasDepth() const { return onWindow ? windowDepth : depth != 0; }
  // The GL row of the lowest of `height` rows from `top` (GL counts rows
  // from the bottom of the window, and from the first stored row of a texture).
  int GlRow(int top, int height) const { return onWindow ? h - top - height : top; }
};

}  // namespace host::dx
