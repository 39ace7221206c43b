// Tables: an array part for the keys 1..n and a hash part of chained nodes.
#ifndef SKV_LUA_TABLE_H
#define SKV_LUA_TABLE_H
#include "state.h"

Table* luaH_new(lua_State* L, int narray, int lnhash);
void luaH_free(lua_State* L, Table* t);
// Reads give nilValue() for an absent key.
const Value* luaH_get(Table* t, const Value* key);
const Value* luaH_getnum(Table* t, int key);
// String keys are looked up inline: the interpreter does it on every field access.
inline const Value* findStringKey(const Table* t, const StringObj* s, int tag) {
  uint32_t home = s->hashCode & t->nodeMask;
  const Node* n = &t->nodes[home];
  if (tagOf(&n->key) == tag && stringOf(&n->key) == s) return &n->value;
  // A key whose main node this is not was put here only because no key
  // had this main node, and the first key that comes to have it moves the
  // other away: the key is absent, without a walk along the other's chain.
  if ((isString(&n->key) || isWString(&n->key)) && (n->value.keyHash & t->nodeMask) != home) return nilValue();
  for (;;) {
    if (tagOf(&n->key) == tag && stringOf(&n->key) == s) return &n->value;
    if (n->key.chainStep == 0) return nilValue();
    n += n->key.chainStep;
  }
}
inline const Value* luaH_getstr(Table* t, StringObj* key) { return findStringKey(t, key, LUA_TSTRING); }
inline const Value* luaH_getwstr(Table* t, StringObj* key) { return findStringKey(t, key, LUA_TWSTRING); }
// The value slot of a key, created when absent ("table index is nil" and
// "table index is NaN" for keys that cannot be stored).
Value* luaH_set(lua_State* L, Table* t, const Value* key);
Value* luaH_setnum(lua_State* L, Table* t, int key);
// The slot of a new entry for a string key the caller looked up and found
// without a node (the interpreter's field writes).
Value* insertStringKey(lua_State* L, Table* t, const Value* key);
// The entry after the one whose key is at `key`: key and value go to key
// and key + 1; 0 at the end.
int luaH_next(lua_State* L, Table* t, StackSlot key);
// The same step without raising: -1 for a key the table lacks.
int luaH_stepNext(Table* t, StackSlot key);
Node* luaH_mainposition(const Table* t, const Value* key);
// t[to + k] = t[from + k] for k in 0 .. count - 1, as if through a copy;
// the caller keeps both ranges inside int.
void luaH_move(lua_State* L, Table* t, int from, int to, int count);
#endif
