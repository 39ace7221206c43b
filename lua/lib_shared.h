// Small helpers that more than one library needs (defined in lib_aux.cpp).
#ifndef SKV_LUA_LIB_SHARED_H
#define SKV_LUA_LIB_SHARED_H
#include "lua.h"

namespace skvlib {
// Pushes a new empty table whose keys are weak.
void PushWeakKeyedTable(lua_State* L);
}  // namespace skvlib
#endif
