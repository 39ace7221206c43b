/*
 * Reads a whole script through the checked reader, under a size cap, and hands the bytes to Lua,
 * which leaves either a compiled chunk or an error message on the stack.
 */
#include "scriptfile.h"

#include <string>

#include "engine/base/os/filecheck.h"
#include "lua/lauxlib.h"
#include "lua/lua.h"

int LoadScriptFile(lua_State* L, const char* path) {
  std::string bytes;
  TFileCheck why;
  if (!ReadCheckedFile(path, kScriptFileLimit, &bytes, &why)) {
    lua_pushfstring(L, "cannot read %s: %s", path, why == TFileCheck::kMissing ? "no such file" : "refused");
    return LUA_ERRFILE;
  }
  // Lua takes a chunk name starting with "@" as a file name and shows it in error messages.
  std::string name = std::string("@") + path;
  return luaL_loadbuffer(L, bytes.data(), bytes.size(), name.c_str());
}
