// The engine's built-in compiled scripts, embedded at build time.
#pragma once

#include <cstddef>

struct TBuiltinChunk {
  const char* name;  // the script's file name
  const unsigned char* bytes;
  size_t size;
};

// Null when there is no built-in chunk of that name.
const TBuiltinChunk* FindBuiltinChunk(const char* name);
