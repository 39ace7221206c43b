// Feeds arbitrary subjects, patterns and formats to the string library:
// find, gsub, gfind, format, pack, unpack and lualex. Every call runs
// protected; errors are fine, crashes, leaks and hangs are not (the pattern
// budget bounds every match).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "lua/lualib.h"

namespace {
int OpenLibs(lua_State* L) {
  luaopen_base(L);
  luaopen_string(L);
  lua_settop(L, 0);
  return 0;
}

// Runs the gfind iterator a bounded number of times.
const char kGfindDriver[] =
    "local s, p = ... local n = 0 "
    "for a, b in string.gfind(s, p) do n = n + 1 if n > 200 then break end end";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  lua_State* L = lua_open();
  if (L == nullptr) return 0;
  if (lua_cpcall(L, OpenLibs, nullptr) != 0) {
    lua_close(L);
    return 0;
  }
  const char* rest = reinterpret_cast<const char*>(data + 1);
  size_t restLen = size - 1;
  const char* cut = static_cast<const char*>(memchr(rest, '\0', restLen));
  size_t aLen = cut != nullptr ? static_cast<size_t>(cut - rest) : restLen;
  const char* b = cut != nullptr ? cut + 1 : rest + restLen;
  size_t bLen = static_cast<size_t>(rest + restLen - b);

  static const char* const kNames[] = {"find", "gsub", "gfind", "format", "pack", "unpack", "lualex"};
  int which = data[0] % 7;
  int nargs = 0;
  if (which == 2) {
    luaL_loadbuffer(L, kGfindDriver, sizeof kGfindDriver - 1, "=gfind");
  } else {
    lua_pushstring(L, "string");
    lua_gettable(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, kNames[which]);
    lua_gettable(L, -2);
    lua_remove(L, -2);
  }
  switch (which) {
    case 0:
    case 1:
    case 2:
    case 5:
      lua_pushlstring(L, rest, aLen);
      lua_pushlstring(L, b, bLen);
      nargs = 2;
      if (which == 1) {
        lua_pushstring(L, "<%1%0>");
        nargs++;
      }
      break;
    case 3:
    case 4: {
      lua_pushlstring(L, rest, aLen);  // the format
      static const lua_WChar kWide[] = {0x263a, 'w', 0};
      lua_pushnumber(L, 258.75);
      lua_pushstring(L, "text");
      lua_pushboolean(L, 1);
      lua_pushwstring(L, kWide);
      lua_pushnumber(L, -3);
      nargs = 6;
      break;
    }
    default:
      lua_pushlstring(L, rest, aLen);
      lua_pushnumber(L, bLen % 2);
      nargs = 2;
      break;
  }
  lua_pcall(L, nargs, 0, 0);
  lua_close(L);
  return 0;
}
