// A draw as a journal keeps it: the test back end records every draw so,
// and the GL back end does when a test asks it to.
#pragma once

#include <vector>

#include "host/dx/d3d.h"

namespace host::dx {

struct TDrawRecord {
  D3DPRIMITIVETYPE type;
  DWORD fvf;
  std::vector<float> vertices;  // 8 floats (32 bytes) per vertex, raw bits
  std::vector<WORD> indices;
  TDxDrawState state;
  DWORD Diffuse(int v) const;
  float At(int v, int field) const { return vertices[(size_t)v * 8 + field]; }
};

// The record of a draw (the state's surface pointers dropped: they may die).
TDrawRecord MakeDrawRecord(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
                           DWORD indexCount, const TDxDrawState& state);

}  // namespace host::dx
