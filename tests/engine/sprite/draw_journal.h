// Reading the scripted display's journal: the quads that sprite drawing
// made (two corners and the colour) and the triangles of vertex batches.
#pragma once

#include <vector>

#include "host/dx/sim/sim.h"

namespace spritetest {

struct TQuad {
  float x0, y0, x1, y1;  // the first and the third corner
  unsigned alpha;        // the diffuse colour's alpha byte
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
  float CentreX() const { return (x0 + x1) / 2 + 0.5f; }
  float CentreY() const { return (y0 + y1) / 2 + 0.5f; }
};

inline std::vector<TQuad> Quads(const host::dx::TSimBackend& sim) {
  std::vector<TQuad> out;
  for (const host::dx::TDrawRecord& d : sim.draws) {
    if (d.vertices.size() != 4 * 8 || !d.indices.empty()) continue;
    out.push_back({d.At(0, 0), d.At(0, 1), d.At(2, 0), d.At(2, 1), (unsigned)(d.Diffuse(0) >> 24)});
  }
  return out;
}

}  // namespace spritetest
