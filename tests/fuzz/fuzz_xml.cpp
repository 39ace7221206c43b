// The XML reader on arbitrary bytes, then the writer on what it built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/base/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = (const char*)data;
  int n = size > 1 << 20 ? 1 << 20 : (int)size;

  TXmlElement doc;
  TXmlStringStream stream(bytes, n);
  doc.Parse(&stream);
  str written = doc.ToString();
  TXmlElement again;
  again.ParseString(written.c_str());
  again.ToString();

  // Escaping is the exact inverse of unescaping.
  bool entityFirst = false;
  str text = TXmlElement::Unescape(bytes, n, &entityFirst);
  str escaped = TXmlElement::Escape(text);
  str back = TXmlElement::Unescape(escaped.c_str(), escaped.length(), nullptr);
  if (std::strcmp(back.c_str(), text.c_str()) != 0) std::abort();
  return 0;
}
