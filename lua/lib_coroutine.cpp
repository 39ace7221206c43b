// Coroutines for scripts, on top of lua_resume and lua_yield: values move
// between the caller's stack and the coroutine's with lua_xmove.
#include "lib_coroutine.h"
#include "lauxlib.h"
#include "lualib.h"

namespace {

lua_State* CheckCoroutine(lua_State* L, int arg) {
  lua_State* co = lua_tothread(L, arg);
  luaL_argcheck(L, co != nullptr, arg, "coroutine expected");
  return co;
}

// Hands the top nargs values to co and resumes it. On success the results
// replace the arguments on L's stack and their count is returned; on
// failure the error value is on top and -1 is returned.
int Transfer(lua_State* L, lua_State* co, int nargs) {
  if (lua_checkstack(co, nargs) == 0) luaL_error(L, "too many arguments to resume");
  lua_xmove(L, co, nargs);
  if (lua_resume(co, nargs) != 0) {
    lua_xmove(co, L, 1);
    return -1;
  }
  int nresults = lua_gettop(co);
  if (lua_checkstack(L, nresults) == 0) luaL_error(L, "too many results to resume");
  lua_xmove(co, L, nresults);
  return nresults;
}

int CoCreate(lua_State* L) {
  luaL_argcheck(L, lua_type(L, 1) == LUA_TFUNCTION && !lua_iscfunction(L, 1), 1, "Lua function expected");
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);  // the body waits on the new thread's stack
  return 1;
}

int CoResume(lua_State* L) {
  lua_State* co = CheckCoroutine(L, 1);
  int n = Transfer(L, co, lua_gettop(L) - 1);
  lua_pushboolean(L, n >= 0);
  if (n < 0) {
    lua_insert(L, -2);  // false, message
    return 2;
  }
  lua_insert(L, -(n + 1));  // true, results...
  return n + 1;
}

int CoWrapped(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int n = Transfer(L, co, lua_gettop(L));
  if (n < 0) return lua_error(L);  // pass the coroutine's error on
  return n;
}

int CoWrap(lua_State* L) {
  CoCreate(L);
  lua_pushcclosure(L, CoWrapped, 1);
  return 1;
}

int CoYield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int CoStatus(lua_State* L) {
  lua_State* co = CheckCoroutine(L, 1);
  const char* status;
  lua_Debug frame;
  if (co == L)
    status = "running";
  else if (lua_getstack(co, 0, &frame) != 0 || lua_gettop(co) > 0)
    status = "suspended";  // inside a call, or a body not yet started
  else
    status = "dead";
  lua_pushstring(L, status);
  return 1;
}

const luaL_reg kCoroutineFunctions[] = {
    {"create", CoCreate}, {"wrap", CoWrap},     {"resume", CoResume},
    {"yield", CoYield},   {"status", CoStatus}, {nullptr, nullptr},
};

}  // namespace

namespace skvlib {
void OpenCoroutines(lua_State* L) {
  luaL_openlib(L, LUA_COLIBNAME, kCoroutineFunctions, 0);
  lua_pop(L, 1);
}
}  // namespace skvlib
