// Buffered input stream over a chunk reader, with a 16-bit mode.
#ifndef SKV_LZIO_H
#define SKV_LZIO_H
#include "lstate.h"

#define EOZ (-1)

struct ZIO {
  size_t n;
  const char* p;
  lua_Chunkreader reader;
  void* data;
  const char* name;
  lua_State* L;
  int wide;
  int back;  // a byte handed back after looking past a block's end, or EOZ
};

void luaZ_init(ZIO* z, lua_Chunkreader reader, void* data, const char* name, lua_State* L);
int luaZ_fill(ZIO* z);
int luaZ_lookahead(ZIO* z);
int luaZ_lookahead16(ZIO* z);
size_t luaZ_read(ZIO* z, void* b, size_t n);
char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);

inline int zgetc(ZIO* z) {
  if (z->back != EOZ) {
    int c = z->back;
    z->back = EOZ;
    return c;
  }
  if (z->n > 0) {
    z->n--;
    return static_cast<unsigned char>(*z->p++);
  }
  return luaZ_fill(z);
}
#endif
