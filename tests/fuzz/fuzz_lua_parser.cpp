// Feeds arbitrary bytes to the script compiler (8-bit or, with a leading
// byte-order mark, 16-bit). Whatever compiles must pass the code checker
// that guards loaded chunks; compiled chunks are not run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "lua/lauxlib.h"
#include "debug.h"
#include "state.h"
#include "lua/lua.h"

namespace {
void CheckAll(const Proto* p) {
  if (!luaG_checkcode(p)) abort();
  for (int i = 0; i < p->childCount; i++) CheckAll(p->children[i]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Binary chunks are another loader's input.
  if (size > 0 && data[0] == 27) return 0;
  lua_State* L = lua_open();
  if (L == nullptr) return 0;
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz") == 0)
    CheckAll(closureOf(L->top - 1)->proto);
  lua_close(L);
  return 0;
}
