// Event names and the lookup of metamethods through metatables and the
// per-type tables.
#ifndef SKV_LUA_METAMETHODS_H
#define SKV_LUA_METAMETHODS_H
#include "state.h"

void initEventNames(lua_State* L);
// The event's value in a metatable, or null; the absence of the first
// events is remembered in the metatable's flags.
const Value* luaT_gettm(Table* events, MetaEvent event, StringObj* ename);
// For a table or userdata its metatable's event value; for any other value
// its type table itself (nil for nil).
const Value* luaT_gettmbyobj(lua_State* L, const Value* o, MetaEvent event);
Table* luaT_getmetatableany(lua_State* L, const Value* o);
extern const char* const kTypeNames[];
#endif
