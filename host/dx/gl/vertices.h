// What the GL back end reads from the engine's vertices (32 bytes each)
// before it draws them.
#pragma once

#include <cstdint>

#include "host/win32/types.h"

namespace host::dx {

// What the vertices of a draw have in common, found as they arrive.
struct TVertexTraits {
  bool opaque = true;   // every diffuse alpha is 255
  bool white = true;    // every diffuse colour is opaque white
  bool uniform = true;  // every diffuse colour is `colour`
  bool exact = true;    // quads that copy texels one to one onto pixel centres
  bool any = false;     // a colour has been seen
  bool flat = true;     // the corners of each primitive share one colour
  uint32_t colour = 0xffffffffu;
};

// The diffuse colour's offset in a 32-byte vertex, or -1.
int DiffuseOffset(DWORD fvf);

void ScanColours(DWORD fvf, const uint8_t* v, DWORD count, TVertexTraits& t);

// Whether each run of `corners` vertices (a primitive) has one colour.
void ScanPrimitiveColours(DWORD fvf, const uint8_t* v, DWORD count, DWORD corners, TVertexTraits& t);

// Whether a pre-transformed quad shows its texture unscaled, unturned and
// unmirrored with texel centres on pixel centres: linear filtering then
// reads exactly the texel nearest filtering does.
bool TexelExactQuad(DWORD fvf, const uint8_t* v, int texW, int texH);

}  // namespace host::dx
