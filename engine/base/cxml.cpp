/*
 * Packs a text into an enciphered container and takes it out again with the caller's cipher
 * object. Packing asks the cipher for the output size, then enciphers straight into a buffer that
 * already has room for the header. Unpacking compares each count with the data before using it, so
 * the later steps rely on the earlier checks and their order matters.
 */
#include "engine/base/cxml.h"

#include <cstring>

namespace {
uint32_t ReadLe32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

bool Fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}
}  // namespace

bool IsCxml(const uint8_t* bytes, size_t size) { return size >= 4 && std::memcmp(bytes, "CXML", 4) == 0; }

std::vector<uint8_t> PackCxml(const std::string& text, const TCrypt& crypt) {
  const uint8_t* plain = (const uint8_t*)text.data();
  int n = (int)text.size();
  // With no buffer the cipher only reports the size it needs; a text of 5 bytes gives 8, one of 8
  // bytes gives 16.
  int needed = crypt.Encipher(plain, n, nullptr, 0, false);
  if (needed <= 0) return {};
  std::vector<uint8_t> out(kCxmlHeaderSize + (size_t)needed);
  int written = 0;
  if (crypt.Encipher(plain, n, out.data() + kCxmlHeaderSize, needed, false, &written) != 0 || written != needed)
    return {};
  std::memcpy(out.data(), "CXML", 4);
  WriteLe32(out.data() + 4, (uint32_t)written);
  WriteLe32(out.data() + 8, (uint32_t)n);
  return out;
}

bool UnpackCxml(const uint8_t* bytes, size_t size, const TCrypt& crypt, std::string* text, std::string* why) {
  text->clear();
  if (!IsCxml(bytes, size)) return Fail(why, "bad magic");
  if (size < kCxmlHeaderSize) return Fail(why, "header cut short");
  uint32_t n = ReadLe32(bytes + 4), m = ReadLe32(bytes + 8);
  size_t available = size - kCxmlHeaderSize;
  // The size check above keeps this subtraction from wrapping. Bytes after the body are accepted.
  if (n > available) return Fail(why, "body length " + std::to_string(n) + " past the data (" +
                                          std::to_string(available) + " bytes)");
  // The pad is 1 to 8 bytes, so the body is whole blocks just longer than the text.
  if (n == 0 || n % 8 != 0 || n > 0x7ffffff8u) return Fail(why, "body length " + std::to_string(n) + " not whole blocks");
  // Testing m >= n first keeps n - m from wrapping; a body of 16 admits texts of 8 to 15 bytes.
  if (m >= n || n - m > 8) return Fail(why, "text length " + std::to_string(m) + " does not fit the body");
  if (!crypt.HasKey()) return Fail(why, "no key");
  // The extra byte gives even an empty text a real buffer.
  std::vector<uint8_t> plain(m + 1);
  int written = 0;
  int needed = crypt.Decipher(bytes + kCxmlHeaderSize, (int)n, plain.data(), (int)plain.size(), false, &written);
  if (needed != 0 || written != (int)m) return Fail(why, "deciphered text does not match its length (wrong key?)");
  plain[m] = 0;
  if (std::memchr(plain.data(), 0, m)) return Fail(why, "deciphered text holds a zero byte (wrong key?)");
  text->assign((const char*)plain.data(), m);
  return true;
}
