// Opening the standard libraries of the script language.
#ifndef SKV_LUALIB_H
#define SKV_LUALIB_H
#include "lua.h"

#define LUA_COLIBNAME "coroutine"
#define LUA_TABLIBNAME "table"
#define LUA_MATHLIBNAME "math"
#define LUA_STRLIBNAME "string"

int luaopen_base(lua_State* L);
int luaopen_table(lua_State* L);
int luaopen_math(lua_State* L);
// The string library (a separate source file, when present).
int luaopen_string(lua_State* L);
#endif
