// The stop-the-world collector (collector.cpp).
#ifndef SKV_LUA_COLLECTOR_H
#define SKV_LUA_COLLECTOR_H
#include "state.h"

// Puts a new object on the collector's lists (inline: every object made
// passes here).
inline void luaC_link(lua_State* L, Collectable* o, uint8_t tt) {
  o->tag = tt;
  o->mark = 0;
  Collectable** list = tt == LUA_TTHREAD ? &globalOf(L)->allThreads : &globalOf(L)->allObjects;
  o->gcnext = *list;
  *list = o;
}
void luaC_collectgarbage(lua_State* L);
void runAllFinalizers(lua_State* L);
void freeAllObjects(lua_State* L);
void collectIfDue(lua_State* L);

#endif
