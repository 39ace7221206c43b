// The interning string table of narrow and wide strings, and userdata blocks.
#ifndef SKV_LUA_STRTABLE_H
#define SKV_LUA_STRTABLE_H
#include <cstring>

#include "state.h"

// Rehashes the table into `newsize` buckets; with `mayfail` a failed
// allocation keeps the old table.
void luaS_resize(lua_State* L, int newsize, bool mayfail = false);
StringObj* luaS_newlstr(lua_State* L, const char* str, size_t l);
StringObj* luaS_newlwstr(lua_State* L, const lua_WChar* str, size_t l);
inline StringObj* internCString(lua_State* L, const char* s) { return luaS_newlstr(L, s, strlen(s)); }
#define internLiteral(L, s) (luaS_newlstr(L, "" s, sizeof(s) - 1))
// A userdata of `s` bytes (rounded up to even), with the userdata type table.
UserBlock* luaS_newudata(lua_State* L, size_t s);
void freeAllStrings(lua_State* L);
// Walks over every string (resize, sweep, close) fetch the first string of
// a bucket some way ahead early: strings sit in hash order in the buckets,
// so each one read is otherwise a cache miss of its own, one after the other.
inline void prefetchBucketAhead(const StringTable& table, int i) {
  constexpr int kAhead = 32;
  if (i + kAhead < table.size && table.buckets[i + kAhead] != nullptr) __builtin_prefetch(table.buckets[i + kAhead], 1);
}
// Bytes a string or userdata occupies, as freed.
size_t stringBlockSize(const StringObj* ts);
size_t userdataBlockSize(const UserBlock* u);
#endif
