/*
 * Copies a draw's vertices, indices and state into a record that owns them, so it can be read
 * after the caller's buffers are gone.
 */
#include "host/dx/drawrecord.h"

#include <cstring>

namespace host::dx {

DWORD TDrawRecord::Diffuse(int v) const {
  DWORD d;
  // Float 4 of the vertex, at byte 16, holds packed colour bits; a numeric conversion would change
  // them.
  std::memcpy(&d, &vertices[(size_t)v * 8 + 4], 4);
  return d;
}

TDrawRecord MakeDrawRecord(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
                           DWORD indexCount, const TDxDrawState& state) {
  TDrawRecord r;
  r.type = type;
  r.fvf = fvf;
  r.vertices.resize((size_t)count * 8);
  std::memcpy(r.vertices.data(), vertices, (size_t)count * 32);
  if (indices) r.indices.assign(indices, indices + indexCount);
  r.state = state;
  r.state.texture = nullptr;  // the id stays; the pointer may die
  r.state.target = nullptr;
  return r;
}

}  // namespace host::dx
