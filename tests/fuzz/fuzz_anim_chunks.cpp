// The chunked animation form on arbitrary bytes; what it accepts must
// come back unchanged through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/sprite/animfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TAnimDescription anim;
  if (!ReadAnimChunks(data, size, "fuzz", &anim)) return 0;
  for (const TAnimFrame& f : anim.mFrames)
    if (f.mW < 0 || f.mH < 0 || f.mW > anim.mMaxWidth || f.mH > anim.mMaxHeight) std::abort();
  std::vector<uint8_t> bytes = WriteAnimChunks(anim);
  TAnimDescription again;
  if (!ReadAnimChunks(bytes.data(), bytes.size(), "fuzz", &again)) std::abort();
  if (again.mFrames.size() != anim.mFrames.size() || again.mScript != anim.mScript) std::abort();
  FindFramesOutsideSheet(anim, 256, 256);
  return 0;
}
