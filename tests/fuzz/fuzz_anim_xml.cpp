// The XML animation form on arbitrary documents; what it accepts must
// survive the conversion to the chunked form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/sprite/animfile.h"
#include "engine/base/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size > (1 << 20) ? (1 << 20) : size);
  TXmlElement doc;
  doc.ParseString(text.c_str());
  TAnimDescription anim;
  if (!ReadAnimXml(doc, "fuzz", &anim)) return 0;
  std::vector<uint8_t> bytes = WriteAnimChunks(anim);
  TAnimDescription back;
  if (!ReadAnimChunks(bytes.data(), bytes.size(), "fuzz", &back)) std::abort();
  if (back.mFrames.size() != anim.mFrames.size() || back.mMaxWidth != anim.mMaxWidth) std::abort();
  return 0;
}
