// The table library: list sizes, insertion and removal with shifting,
// iteration helpers, joining into a string and sorting (an in-place heap
// sort, so the worst case stays n log n and no recursion is needed).
#include <cstring>
#include "lauxlib.h"
#include "lib_shared.h"
#include "lualib.h"

namespace {

int ListSize(lua_State* L, int t) {
  luaL_checktype(L, t, LUA_TTABLE);
  return luaL_getn(L, t);
}

// Moves t[from] to t[to] (raw access, as the list functions use).
void MoveSlot(lua_State* L, int t, int from, int to) {
  lua_rawgeti(L, t, from);
  lua_rawseti(L, t, to);
}

int TabGetn(lua_State* L) {
  lua_pushnumber(L, ListSize(L, 1));
  return 1;
}

int TabSetn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_setn(L, 1, luaL_checkint(L, 2));
  return 0;
}

int TabInsert(lua_State* L) {
  int size = ListSize(L, 1);
  int pos;
  int value;
  if (lua_gettop(L) == 2) {
    pos = size + 1;
    value = 2;
  } else {
    pos = luaL_checkint(L, 2);
    value = 3;
  }
  // Inserting past the end grows the list up to the new position.
  int newSize = pos > size ? pos : size + 1;
  luaL_setn(L, 1, newSize);
  for (int i = newSize - 1; i >= pos; i--) MoveSlot(L, 1, i, i + 1);
  lua_pushvalue(L, value);
  lua_rawseti(L, 1, pos);
  return 0;
}

int TabRemove(lua_State* L) {
  int size = ListSize(L, 1);
  if (size == 0) return 0;
  int pos = luaL_optint(L, 2, size);
  luaL_setn(L, 1, size - 1);
  lua_rawgeti(L, 1, pos);  // the result
  for (int i = pos; i < size; i++) MoveSlot(L, 1, i + 1, i);
  lua_pushnil(L);
  lua_rawseti(L, 1, size);
  return 1;
}

int TabForeachi(lua_State* L) {
  int size = ListSize(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  for (int i = 1; i <= size; i++) {
    lua_pushvalue(L, 2);
    lua_pushnumber(L, i);
    lua_rawgeti(L, 1, i);
    lua_call(L, 2, 1);
    if (lua_type(L, -1) != LUA_TNIL) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

int TabForeach(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    // Stack: ..., key, value. Call f(key, value), keep the key for next.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 1);
    if (lua_type(L, -1) != LUA_TNIL) return 1;
    lua_pop(L, 2);
  }
  return 0;
}

int TabConcat(lua_State* L) {
  size_t seplen;
  const char* sep = luaL_optlstring(L, 2, "", &seplen);
  luaL_checktype(L, 1, LUA_TTABLE);
  int first = luaL_optint(L, 3, 1);
  int last;
  // A list from 1 without a declared size ends at its first hole: find it
  // while joining instead of counting first.
  bool toHole = false;
  if (lua_type(L, 4) > LUA_TNIL) {
    last = luaL_checkint(L, 4);
  } else {
    last = skvlib::DeclaredSize(L, 1);
    toHole = last < 0 && first == 1;
    if (last < 0 && !toHole) last = luaL_getn(L, 1);
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = first; toHole || i <= last; i++) {
    lua_rawgeti(L, 1, i);
    // lua_tostring answers for strings and numbers in one call.
    const char* text = lua_tostring(L, -1);
    if (text == nullptr) {
      int t = lua_type(L, -1);
      if (toHole && t == LUA_TNIL) {
        lua_pop(L, 1);
        break;
      }
      luaL_argcheck(L, t == LUA_TWSTRING, 1, "table contains non-strings");
    }
    if (i > first) {
      // The separator goes before the element, which waits on top.
      if (seplen <= LUAL_BUFFERSIZE - static_cast<size_t>(b.cursor - b.area)) {
        memcpy(b.cursor, sep, seplen);
        b.cursor += seplen;
      } else {
        // Adding may push a piece, so the element steps aside meanwhile.
        lua_pop(L, 1);
        luaL_addlstring(&b, sep, seplen);
        lua_rawgeti(L, 1, i);
        text = lua_tostring(L, -1);
      }
    }
    size_t len = text != nullptr ? lua_strlen(L, -1) : 0;
    if (text != nullptr && len <= LUAL_BUFFERSIZE - static_cast<size_t>(b.cursor - b.area)) {
      memcpy(b.cursor, text, len);
      b.cursor += len;
      lua_pop(L, 1);
    } else {
      luaL_addvalue(&b);
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// ---------------------------------------------------------------- sort

class HeapSorter {
 public:
  explicit HeapSorter(lua_State* L) : L_(L), custom_(lua_type(L, 2) != LUA_TNONE && lua_type(L, 2) != LUA_TNIL) {}

  void Sort(int n) {
    for (int root = n / 2; root >= 1; root--) SiftDown(root, n);
    for (int end = n; end > 1; end--) {
      Swap(1, end);
      SiftDown(1, end - 1);
    }
    // A consistent order never puts a later element before an earlier one;
    // one pass over neighbours catches order functions that contradict
    // themselves.
    for (int i = 1; i < n; i++)
      if (Before(i + 1, i)) luaL_error(L_, "invalid order function for sorting");
  }

 private:
  // True when t[i] must come before t[j].
  bool Before(int i, int j) {
    if (custom_) lua_pushvalue(L_, 2);
    lua_rawgeti(L_, 1, i);
    lua_rawgeti(L_, 1, j);
    bool less;
    if (custom_) {
      lua_call(L_, 2, 1);
      less = lua_toboolean(L_, -1) != 0;
      lua_pop(L_, 1);
    } else {
      less = lua_lessthan(L_, -2, -1) != 0;
      lua_pop(L_, 2);
    }
    return less;
  }

  void Swap(int i, int j) {
    lua_rawgeti(L_, 1, i);
    lua_rawgeti(L_, 1, j);
    lua_rawseti(L_, 1, i);
    lua_rawseti(L_, 1, j);
  }

  // Restores the max-heap property below root within t[1..n].
  void SiftDown(int root, int n) {
    for (;;) {
      int child = root * 2;
      if (child > n) return;
      if (child < n && Before(child, child + 1)) child++;
      if (!Before(root, child)) return;
      Swap(root, child);
      root = child;
    }
  }

  lua_State* L_;
  bool custom_;
};

int TabSort(lua_State* L) {
  int n = ListSize(L, 1);
  luaL_checkstack(L, 40, "");
  if (lua_type(L, 2) > LUA_TNIL) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  HeapSorter(L).Sort(n);
  return 0;
}

const luaL_reg kTableFunctions[] = {
    {"concat", TabConcat}, {"foreach", TabForeach}, {"foreachi", TabForeachi}, {"getn", TabGetn},
    {"setn", TabSetn},     {"sort", TabSort},       {"insert", TabInsert},     {"remove", TabRemove},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_table(lua_State* L) {
  luaL_openlib(L, LUA_TABLIBNAME, kTableFunctions, 0);
  return 1;
}
