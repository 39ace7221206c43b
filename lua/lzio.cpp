// Input streams over chunk readers.
#include "lzio.h"

void luaZ_init(ZIO* z, lua_Chunkreader reader, void* data, const char* name, lua_State* L) {
  z->reader = reader;
  z->data = data;
  z->name = name;
  z->n = 0;
  z->p = nullptr;
  z->L = L;
  z->wide = 0;
  z->back = EOZ;
}

int luaZ_fill(ZIO* z) {
  size_t size = 0;
  const char* buff = z->reader(z->L, z->data, &size);
  if (buff == nullptr || size == 0) return EOZ;
  z->n = size - 1;
  z->p = buff;
  return static_cast<unsigned char>(*(z->p++));
}

int luaZ_lookahead(ZIO* z) {
  if (z->n == 0) {
    int c = luaZ_fill(z);
    if (c == EOZ) return EOZ;
    z->n++;
    z->p--;
  }
  return static_cast<unsigned char>(*z->p);
}

// The two next bytes as one little-endian value, without consuming them;
// EOZ when fewer remain. When they straddle two blocks the first byte is
// kept aside and handed back by the next read.
int luaZ_lookahead16(ZIO* z) {
  int c0 = luaZ_lookahead(z);
  if (c0 == EOZ) return EOZ;
  if (z->n >= 2) return c0 | (static_cast<unsigned char>(z->p[1]) << 8);
  z->n--;
  z->p++;
  int c1 = luaZ_lookahead(z);
  z->back = c0;
  return c1 == EOZ ? EOZ : (c0 | (c1 << 8));
}

size_t luaZ_read(ZIO* z, void* b, size_t n) {
  char* dst = static_cast<char*>(b);
  if (n && z->back != EOZ) {
    *dst++ = static_cast<char>(z->back);
    z->back = EOZ;
    n--;
  }
  while (n) {
    if (luaZ_lookahead(z) == EOZ) return n;
    size_t m = n <= z->n ? n : z->n;
    memcpy(dst, z->p, m);
    z->n -= m;
    z->p += m;
    dst += m;
    n -= m;
  }
  return 0;
}

char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n) {
  if (n > buff->size) {
    if (n < 32) n = 32;
    buff->buffer = static_cast<char*>(luaM_realloc(L, buff->buffer, buff->size, n));
    buff->size = n;
  }
  return buff->buffer;
}
