// Feeds arbitrary bytes to the script compiler (8-bit or, with a leading
// byte-order mark, 16-bit); compiled chunks are not run.
#include <cstddef>
#include <cstdint>
#include "lauxlib.h"
#include "lua.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Binary chunks are another loader's input.
  if (size > 0 && data[0] == 27) return 0;
  lua_State* L = lua_open();
  if (L == nullptr) return 0;
  luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz");
  lua_close(L);
  return 0;
}
