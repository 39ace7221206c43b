// hiscore.dat as an older version wrote it: the XML enciphered with the
// build's key, then its check value enciphered after it. Empty when the
// cipher refused, which the caller asserts against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/net/hiscoreclient.h"

inline std::string OldHiscoreFile(const std::string& xml) {
  TCrypt crypt;
  crypt.SetKey(GetCipherKeyText());
  std::string text = xml + '\0';
  std::vector<uint8_t> body(text.size() + 16), tail(16);
  int written = 0;
  if (crypt.Encipher((const uint8_t*)text.data(), (int)text.size(), body.data(), (int)body.size(), false,
                     &written) != 0)
    return "";
  body.resize((size_t)written);
  uint32_t check = THiscoreClient::CheckValue(body.data(), body.size());
  uint8_t bytes[4] = {(uint8_t)(check >> 24), (uint8_t)(check >> 16), (uint8_t)(check >> 8), (uint8_t)check};
  if (crypt.Encipher(bytes, 4, tail.data(), (int)tail.size(), false, &written) != 0) return "";
  body.insert(body.end(), tail.begin(), tail.begin() + written);
  return std::string(body.begin(), body.end());
}
