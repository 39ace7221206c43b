// skvlua FILE: runs one script with the base, coroutine, table, string
// (when built) and math libraries; an uncaught error goes to stderr and exits 1.
#include <cstdio>
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

static int open_libs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
#ifdef SKV_HAVE_LUA_STRLIB
  luaopen_string(L);
#endif
  luaopen_math(L);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: skvlua FILE\n");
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
