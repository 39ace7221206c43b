// Small helpers that more than one library needs (defined in lib_aux.cpp).
#ifndef SKV_LUA_LIB_SHARED_H
#define SKV_LUA_LIB_SHARED_H
#include "lua.h"

namespace skvlib {
// Pushes a new empty table whose keys are weak.
void PushWeakKeyedTable(lua_State* L);
// The size a list declares (its "n" field, else the size set by
// luaL_setn), or -1 when its size is where its first hole is.
int DeclaredSize(lua_State* L, int t);
}  // namespace skvlib
#endif
