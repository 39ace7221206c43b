// The stop-the-world collector (lgc.cpp).
#ifndef SKV_LUA_COLLECTOR_H
#define SKV_LUA_COLLECTOR_H
#include "state.h"

void luaC_link(lua_State* L, Collectable* o, uint8_t tt);
void luaC_collectgarbage(lua_State* L);
void runAllFinalizers(lua_State* L);
void freeAllObjects(lua_State* L);
void collectIfDue(lua_State* L);

#endif
