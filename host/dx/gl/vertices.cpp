/*
 * Reads raw 32-byte vertices with memcpy, at offsets worked out from the FVF flags. The two colour
 * scans narrow traits that the caller owns: opaque, white, uniform and flat only go from true to
 * false, so results add up over calls. The quad test keeps no state.
 */
#include "vertices.h"

#include <cmath>
#include <cstring>

#include "host/dx/d3d.h"

namespace host::dx {

int DiffuseOffset(DWORD fvf) {
  if (!(fvf & D3DFVF_DIFFUSE)) return -1;
  return (fvf & D3DFVF_NORMAL) ? 24 : 16;
}

void ScanColours(DWORD fvf, const uint8_t* v, DWORD count, TVertexTraits& t) {
  int at = DiffuseOffset(fvf);
  if (at < 0) return;  // no colour: the device takes opaque white
  // Stops once all three flags are false, since no later vertex can turn one back on.
  for (DWORD i = 0; i < count && (t.opaque || t.white || t.uniform); ++i) {
    uint32_t c;
    std::memcpy(&c, v + (size_t)i * 32 + at, 4);
    // The first colour seen stays the reference for uniform, also in later calls with the same
    // traits.
    if (!t.any) {
      t.any = true;
      t.colour = c;
    }
    t.opaque = t.opaque && (c >> 24) == 0xff;
    t.white = t.white && c == 0xffffffffu;
    t.uniform = t.uniform && c == t.colour;
  }
}

void ScanPrimitiveColours(DWORD fvf, const uint8_t* v, DWORD count, DWORD corners, TVertexTraits& t) {
  int at = DiffuseOffset(fvf);
  if (at < 0 || !t.flat) return;
  // Leftover vertices count as not flat: 7 vertices with 3 corners leave 1 over.
  if (corners == 0 || count % corners) {
    t.flat = false;
    return;
  }
  for (DWORD first = 0; first < count && t.flat; first += corners) {
    uint32_t c0;
    std::memcpy(&c0, v + (size_t)first * 32 + at, 4);
    for (DWORD i = 1; i < corners && t.flat; ++i) {
      uint32_t c;
      std::memcpy(&c, v + (size_t)(first + i) * 32 + at, 4);
      t.flat = c == c0;
    }
  }
}

bool TexelExactQuad(DWORD fvf, const uint8_t* v, int texW, int texH) {
  if (!(fvf & D3DFVF_XYZRHW) || !(fvf & D3DFVF_TEX1) || texW <= 0 || texH <= 0) return false;
  // With both diffuse and specular present, the texture coordinates start at byte 24.
  const int tex = 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + ((fvf & D3DFVF_SPECULAR) ? 4 : 0);
  float ox = 0, oy = 0;
  for (int i = 0; i < 4; ++i) {
    float xy[2], uv[2];
    std::memcpy(xy, v + (size_t)i * 32, 8);
    std::memcpy(uv, v + (size_t)i * 32 + tex, 8);
    float dx = xy[0] - uv[0] * (float)texW, dy = xy[1] - uv[1] * (float)texH;
    if (i == 0) {
      // Device pixel centres sit on whole coordinates, texel centres on halves.
      ox = dx;
      oy = dy;
      // With texW 64, x -0.5 at u 0 and x 63.5 at u 1 both give dx -0.5, which passes; x 0 at u 0
      // gives dx 0 and fails.
      if (std::fabs(dx + 0.5f - std::round(dx + 0.5f)) > 1e-3f || std::fabs(dy + 0.5f - std::round(dy + 0.5f)) > 1e-3f)
        return false;
    } else if (std::fabs(dx - ox) > 1e-3f || std::fabs(dy - oy) > 1e-3f) {
      return false;
    }
  }
  return true;
}

}  // namespace host::dx
