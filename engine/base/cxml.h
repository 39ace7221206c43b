// The enciphered XML container: "CXML", the body's length N and the plain
// text's length M (both unsigned 32-bit, little-endian), then the text with
// its pad, enciphered by TCrypt without Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/cipher.h"

constexpr size_t kCxmlHeaderSize = 12;

// True when the bytes begin with the container's magic.
bool IsCxml(const uint8_t* bytes, size_t size);

// The whole container for this text.
std::vector<uint8_t> PackCxml(const std::string& text, const TCrypt& crypt);

// Checks every count against the data before using it and the deciphered
// text against M; on failure returns false and says why (the text is left
// empty).
bool UnpackCxml(const uint8_t* bytes, size_t size, const TCrypt& crypt, std::string* text, std::string* why);
