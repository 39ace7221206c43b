/*
 * Serves bytes from a chunk reader, holding one block at a time between cur and end. When that
 * block runs out, luaZ_fill asks for another, and the first empty answer ends the stream for good.
 * Look-ahead bytes wait in peeked and come before those at cur, so a read has to empty peeked
 * first. luaZ_init must run before the other stream calls.
 */
#include "stream.h"
#include "allocator.h"

void luaZ_init(InputStream* z, lua_Chunkreader reader, void* data, const char* name, lua_State* L) {
  z->reader = reader;
  z->data = data;
  z->L = L;
  z->name = name;
  z->cur = z->end = nullptr;
  z->npeeked = 0;
  z->drained = false;
  z->wide = false;
}

bool luaZ_fill(InputStream* z) {
  if (z->drained) return false;
  size_t size = 0;
  const char* block = z->reader(z->L, z->data, &size);
  if (block == nullptr || size == 0) {
    z->drained = true;
    return false;
  }
  z->cur = block;
  z->end = block + size;
  return true;
}

namespace {

// Moves bytes from the blocks into the look-ahead until `want` are held.
void hold(InputStream* z, int want) {
  // want must not exceed 2, the size of peeked. At the end of the input fewer bytes may be held,
  // so callers check npeeked.
  while (z->npeeked < want) {
    if (z->cur == z->end && !luaZ_fill(z)) return;
    z->peeked[z->npeeked++] = static_cast<unsigned char>(*z->cur++);
  }
}

}  // namespace

int luaZ_lookahead(InputStream* z) {
  if (z->npeeked == 0 && z->cur != z->end) return static_cast<unsigned char>(*z->cur);
  hold(z, 1);
  return z->npeeked > 0 ? z->peeked[0] : kEndOfStream;
}

int luaZ_lookahead16(InputStream* z) {
  hold(z, 2);
  return z->npeeked == 2 ? z->peeked[0] | (z->peeked[1] << 8) : kEndOfStream;
}

size_t luaZ_read(InputStream* z, void* b, size_t n) {
  char* out = static_cast<char*>(b);
  while (n > 0 && z->npeeked > 0) {
    *out++ = static_cast<char>(stream_byte(z));
    n--;
  }
  while (n > 0) {
    if (z->cur == z->end && !luaZ_fill(z)) break;
    size_t avail = static_cast<size_t>(z->end - z->cur);
    size_t take = avail < n ? avail : n;
    memcpy(out, z->cur, take);
    z->cur += take;
    out += take;
    n -= take;
  }
  return n;
}

char* luaZ_openspace(lua_State* L, ScratchBuffer* buff, size_t n) {
  if (n > buff->size) {
    // Starting empty, a request for 10 bytes gives 32, and a later one for 33 gives exactly 33.
    size_t grown = n < 32 ? 32 : n;
    buff->buffer = static_cast<char*>(luaM_realloc(L, buff->buffer, buff->size, grown));
    buff->size = grown;
  }
  return buff->buffer;
}
