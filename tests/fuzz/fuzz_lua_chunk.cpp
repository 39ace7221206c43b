// Feeds arbitrary bytes to the binary chunk loader. Inputs that do not
// start with the escape byte get a valid header in front, so the function
// records behind it are explored too. Whatever loads must pass the code
// checker, dump again and reload identically; nothing is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lua/lauxlib.h"
#include "debug.h"
#include "state.h"
#include "lua/lua.h"

namespace {
int Collect(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 1;
}

void CheckAll(const Proto* p) {
  if (!luaG_checkcode(p)) abort();
  for (int i = 0; i < p->childCount; i++) CheckAll(p->children[i]);
}

std::string Header() {
  std::string h("\033Lua\x50\x01\x04\x04\x04\x06\x08\x09\x09\x08", 14);
  double test = 3.14159265358979323846e7;
  h.append(reinterpret_cast<const char*>(&test), sizeof test);
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (size == 0 || data[0] != 27) input = Header() + input;
  lua_State* L = lua_open();
  if (L == nullptr) return 0;
  if (luaL_loadbuffer(L, input.data(), input.size(), "=fuzz") == 0) {
    CheckAll(closureOf(L->top - 1)->proto);
    std::string again;
    if (!lua_dump(L, Collect, &again)) abort();
    if (luaL_loadbuffer(L, again.data(), again.size(), "=again") != 0) abort();
    std::string third;
    lua_dump(L, Collect, &third);
    if (third != again) abort();
  } else if (!lua_isstring(L, -1)) {
    abort();  // every rejection carries a message
  }
  lua_close(L);
  return 0;
}
