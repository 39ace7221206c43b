// Tables: an array part for the keys 1..n and a hash part of chained nodes.
#ifndef SKV_LUA_TABLE_H
#define SKV_LUA_TABLE_H
#include "lstate.h"

Table* luaH_new(lua_State* L, int narray, int lnhash);
void luaH_free(lua_State* L, Table* t);
// Reads give luaO_nilobject for an absent key.
const TValue* luaH_get(Table* t, const TValue* key);
const TValue* luaH_getnum(Table* t, int key);
const TValue* luaH_getstr(Table* t, TString* key);
const TValue* luaH_getwstr(Table* t, TString* key);
// The value slot of a key, created when absent ("table index is nil" and
// "table index is NaN" for keys that cannot be stored).
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
TValue* luaH_setnum(lua_State* L, Table* t, int key);
// The entry after the one whose key is at `key`: key and value go to key
// and key + 1; 0 at the end.
int luaH_next(lua_State* L, Table* t, StkId key);
Node* luaH_mainposition(const Table* t, const TValue* key);
#endif
