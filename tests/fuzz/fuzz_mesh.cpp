// libFuzzer target: the ".mesh" reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "engine/display/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMeshData mesh;
  str error;
  if (ParseMesh(data, size, &mesh, &error) == TMeshResult::kOk) {
    // Every index names a vertex that exists.
    for (uint16_t i : mesh.indices)
      if (i >= mesh.VertexCount()) __builtin_trap();
  }
  return 0;
}
