// Where sprites' vertex drawing goes: the platform's drawing bridge while a
// platform runs, otherwise straight to the display handler the bridge
// forwards to (tools and benchmarks that run a display without a platform).
#pragma once

#include <cstdint>

#include "engine/display/texture.h"

class TVertexBatch;

// A window-pixel vertex (kind 2).
struct TPixelVertex {
  float x, y, z, w;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(TPixelVertex) == 32, "window-pixel vertices are 32 bytes");

namespace drawtarget {
void SetTexture(const TTextureRef& texture);
void SetBlendMode(int mode);
void SetTextureFilter(int mode);
void GetViewport(int* x1, int* y1, int* x2, int* y2);
void DrawVertices(int primitive, const TVertexBatch& batch);
void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count);
}  // namespace drawtarget
