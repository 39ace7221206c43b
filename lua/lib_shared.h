// Small helpers that more than one library needs (defined in lib_aux.cpp).
#ifndef SKV_LUA_LIB_SHARED_H
#define SKV_LUA_LIB_SHARED_H
#include "lua.h"

namespace skvlib {
// Pushes a new empty table whose keys are weak.
void PushWeakKeyedTable(lua_State* L);
// Where a list keeps its size: its "n" field, the registry's table of
// sizes, or nowhere (the size is where its first hole is).
enum class SizeHome { kField, kSizes, kNone };
// The index of the table of sizes luaL_setn keeps (registry slot 2).
constexpr int kSizesIndex = lua_registryref(2);
// The size a list declares (its "n" field, else the size set by
// luaL_setn), or -1 when it declares none. `nKey` is an index holding the
// string "n" (a library keeps it as an upvalue), or 0 to make it.
int DeclaredSize(lua_State* L, int t, SizeHome* home = nullptr, int nKey = 0);
// luaL_getn, saying where the size was found.
int ListSize(lua_State* L, int t, SizeHome* home, int nKey);
// luaL_setn for a list whose size ListSize found at `home` (kSizes only
// when the table of sizes exists).
void StoreListSize(lua_State* L, int t, int n, SizeHome home, int nKey);
// luaL_loadfile, also telling whether a failure was a refused file (one
// that is there but must not be read) rather than a missing one.
int LoadNamedFile(lua_State* L, const char* filename, bool* refused);
}  // namespace skvlib
#endif
