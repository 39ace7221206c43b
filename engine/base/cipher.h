// Blowfish (ECB, with its own padding) and Base64: the cipher of the game's
// private data (preferences, city specification, local high scores).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/str.h"

// Base64 as in RFC 4648, with "=" padding and no line breaks.
int Base64EncodedSize(int n);
// Writes Base64EncodedSize(n) characters, no terminator; returns their count.
int Base64Encode(char* out, const uint8_t* bytes, int n);
// An upper bound: 3 bytes for every 4 characters (a short last group counts whole).
int Base64DecodedSize(int n);
// Writes Base64DecodedSize(n) bytes and returns how many of them are data.
// Characters outside the alphabet are not rejected.
int Base64Decode(uint8_t* out, const char* text, int n);

class TBlowfish {
 public:
  TBlowfish();
  // The standard key schedule over exactly these bytes (only the first 72 count).
  void SetKey(const uint8_t* key, int length);
  // One 64-bit block, read and written as two big-endian words, left first.
  void EncryptBlock(uint8_t block[8]) const;
  void DecryptBlock(uint8_t block[8]) const;
  // Pads with p bytes of value p (1 to 8) and enciphers every block on its own.
  std::vector<uint8_t> Encrypt(const uint8_t* bytes, int n) const;
  // Deciphers and strips the padding that the last byte names; empty when
  // that count does not fit.
  std::vector<uint8_t> Decrypt(const uint8_t* bytes, int n) const;

 private:
  uint32_t F(uint32_t x) const;
  void EncryptWords(uint32_t& left, uint32_t& right) const;
  void DecryptWords(uint32_t& left, uint32_t& right) const;

  uint32_t mP[18];
  uint32_t mS[4][256];
};

class TCrypt {
 public:
  TCrypt() = default;
  ~TCrypt();
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;

  // The key is Base64 text; the schedule gets every byte the decoder writes.
  void SetKey(const str& keyText);
  bool HasKey() const { return mBlowfish != nullptr; }

  // Both return 0 when the result was written to out, else the size out
  // needs (so a first call with no buffer asks for the size). With the text
  // flag, Encipher writes Base64 text and a zero byte, and Decipher reads it.
  // The optional written length is the result's size in bytes.
  int Encipher(const uint8_t* bytes, int n, uint8_t* out, int capacity, bool asText,
               int* written = nullptr) const;
  int Decipher(const uint8_t* bytes, int n, uint8_t* out, int capacity, bool fromText,
               int* written = nullptr) const;

  // The text with its zero byte, enciphered, as Base64; empty when nothing came out.
  str EncipherToText(const str& text) const;
  // The reverse: the plaintext up to its first zero byte; empty when nothing came out.
  str DecipherFromText(const str& text) const;

 private:
  std::vector<uint8_t> EncipherBytes(const uint8_t* bytes, int n, bool asText) const;
  std::vector<uint8_t> DecipherBytes(const uint8_t* bytes, int n, bool fromText) const;

  TBlowfish* mBlowfish = nullptr;
};

// The build's key text (a build setting): the one place it is read.
const char* GetCipherKeyText();
