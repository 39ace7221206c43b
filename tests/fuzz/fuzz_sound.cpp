// Feeds damaged Ogg Vorbis files to the loader, both preloaded and
// streamed, and drains a looping read: no crash, no hang, no leak. Random
// bytes rarely get past the first page, so the input also serves as a list
// of byte changes and a cut applied to a real file made at start.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/testfiles/oggmaker.h"
#include "engine/sound/sound.h"

namespace {
const std::vector<uint8_t>& RealFile() {
  static const std::vector<uint8_t> ogg = [] {
    OggSpec spec;
    spec.tone = 0.2;
    return MakeOgg(spec);
  }();
  return ogg;
}

void Exercise(const std::vector<uint8_t>& bytes) {
  for (bool streaming : {false, true}) {
    std::vector<uint8_t> copy = bytes;
    if (copy.empty()) copy.push_back(0);
    FILE* f = fmemopen(copy.data(), bytes.empty() ? 0 : copy.size(), "rb");
    if (!f) continue;
    TSoundData sd(nullptr);
    if (!sd.mSource.Load(f, streaming)) continue;
    TSoundReader reader(&sd);
    uint8_t buf[4096];
    int got = 0;
    for (int i = 0; i < 64; ++i)
      if (!reader.Read(sizeof buf, buf, &got, true)) break;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && (data[0] & 1)) {
    Exercise(std::vector<uint8_t>(data + 1, data + size));
    return 0;
  }
  std::vector<uint8_t> file = RealFile();
  size_t i = 1;
  if (size >= 3) {
    size_t cut = ((size_t)data[1] << 8 | data[2]) * file.size() / 65536 + 1;
    if (data[0] & 2) file.resize(cut);
    i = 3;
  }
  for (; i + 3 <= size && !file.empty(); i += 3) {
    size_t at = ((size_t)data[i] << 8 | data[i + 1]) % file.size();
    file[at] ^= data[i + 2];
  }
  Exercise(file);
  return 0;
}
