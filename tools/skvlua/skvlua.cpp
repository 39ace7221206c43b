// skvlua [-d] FILE: runs one script with the base, coroutine, table, string
// and math libraries; an uncaught error goes to stderr and exits 1. With
// -d the compiled chunk is dumped and reloaded before it runs.
#include <cstdio>
#include <cstring>
#include <string>
#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "lua/lualib.h"

static int collect(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 1;
}

// Replaces the loaded function on top by the same function reloaded from
// its dumped chunk, under the same chunk name.
static int reload(lua_State* L, const char* name) {
  std::string chunk;
  if (!lua_dump(L, collect, &chunk)) {
    lua_pushstring(L, "cannot dump the chunk");
    return 1;
  }
  lua_pop(L, 1);
  std::string chunkname = std::string("@") + name;
  return luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkname.c_str());
}

static int open_libs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
  luaopen_string(L);
  luaopen_math(L);
  return 0;
}

int main(int argc, char** argv) {
  bool redump = argc > 1 && strcmp(argv[1], "-d") == 0;
  if (redump) {
    argv++;
    argc--;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: skvlua [-d] FILE\n");
    return 2;
  }
  lua_State* L = lua_open();
  if (L == nullptr) {
    fprintf(stderr, "skvlua: cannot create state\n");
    return 1;
  }
  int status = lua_cpcall(L, open_libs, nullptr);
  if (status != 0) {
    fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_close(L);
    return 1;
  }
  lua_settop(L, 0);
  status = luaL_loadfile(L, argv[1]);
  if (status == 0 && redump) status = reload(L, argv[1]);
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  int rc = 0;
  if (status != 0) {
    const char* msg = lua_tostring(L, -1);
    fprintf(stderr, "%s\n", msg ? msg : "(error object is not a string)");
    rc = 1;
  }
  fflush(stdout);
  lua_close(L);
  return rc;
}
