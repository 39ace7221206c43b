// Entry points that install the standard libraries into a state. Each one
// registers its functions as globals (base) or in a global table named
// below.
#ifndef SKV_LUALIB_H
#define SKV_LUALIB_H
#include "lua.h"

#define LUA_COLIBNAME "coroutine"
#define LUA_TABLIBNAME "table"
#define LUA_MATHLIBNAME "math"
#define LUA_STRLIBNAME "string"

// Global functions, `coroutine', `_LOADED' and the registry names of the
// type tables.
int luaopen_base(lua_State* L);
// `table'; leaves the table on the stack.
int luaopen_table(lua_State* L);
// `math' and the global __pow; leaves the table on the stack.
int luaopen_math(lua_State* L);
// `string', which also becomes the type table of strings; leaves the table
// on the stack.
int luaopen_string(lua_State* L);
#endif
