// Input stream over a chunk reader: byte or 16-bit character reads, a short
// look-ahead that may reach into the next block, and the scratch buffer the
// lexer and the chunk loader fill.
#ifndef SKV_LUA_STREAM_H
#define SKV_LUA_STREAM_H
#include "state.h"

// Returned by the read calls once the reader has no more input.
constexpr int kEndOfStream = -1;

struct InputStream {
  lua_Chunkreader reader;
  void* data;
  lua_State* L;
  const char* name;
  const char* cur;  // unread part of the current block
  const char* end;
  unsigned char peeked[2];  // bytes taken from a block for look-ahead, not yet consumed
  int npeeked;
  bool drained;  // the reader gave an empty block: never ask again
  bool wide;  // characters are 16-bit little-endian pairs
};

void luaZ_init(InputStream* z, lua_Chunkreader reader, void* data, const char* name, lua_State* L);
// Asks the reader for the next block; false at the end of the input.
bool luaZ_fill(InputStream* z);
// The next byte, or kEndOfStream, without consuming it.
int luaZ_lookahead(InputStream* z);
// The next two bytes as one little-endian value, or kEndOfStream when fewer remain.
int luaZ_lookahead16(InputStream* z);
// Copies n bytes to b; returns how many could not be read.
size_t luaZ_read(InputStream* z, void* b, size_t n);
// Grows the buffer to hold at least n bytes (never below 32) and returns it.
char* luaZ_openspace(lua_State* L, ScratchBuffer* buff, size_t n);

inline int stream_byte(InputStream* z) {
  if (z->npeeked > 0) {
    int c = z->peeked[0];
    z->peeked[0] = z->peeked[1];
    z->npeeked--;
    return c;
  }
  while (z->cur == z->end) {
    if (!luaZ_fill(z)) return kEndOfStream;
  }
  return static_cast<unsigned char>(*z->cur++);
}

// One source character: a byte, or in 16-bit mode a unit, low byte first.
inline int stream_char(InputStream* z) {
  int lo = stream_byte(z);
  if (!z->wide || lo == kEndOfStream) return lo;
  int hi = stream_byte(z);
  return hi == kEndOfStream ? kEndOfStream : lo | (hi << 8);
}
#endif
