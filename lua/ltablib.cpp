// Table library.
#include "lauxlib.h"
#include "lualib.h"

namespace {

// Offers list and table helpers to scripts as host functions, with the table at stack index 1 and
// raw access to its elements. Most work from the size given by luaL_getn, and insert and remove
// store the new size before shifting elements. Sorting keeps values on the stack and addresses
// them from the top, so its pushes and pops must balance exactly. luaopen_table registers the
// whole set.
#define aux_getn(L, n) (luaL_checktype(L, n, LUA_TTABLE), luaL_getn(L, n))

int luaB_foreachi(lua_State* L) {
  // The size is read once, so elements the callback appends are not visited.
  int n = aux_getn(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, 2);
    lua_pushnumber(L, i);
    lua_rawgeti(L, 1, i);
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

int luaB_foreach(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushnil(L);
  for (;;) {
    if (lua_next(L, 1) == 0) return 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -3);
    // The first push copied the key from -3; now that everything has moved down by one, -3 is the
    // value.
    lua_pushvalue(L, -3);
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    // Drops the result and the value but leaves the key, which lua_next needs for the next step.
    lua_pop(L, 2);
  }
}

int luaB_getn(lua_State* L) {
  lua_pushnumber(L, aux_getn(L, 1));
  return 1;
}

int luaB_setn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_setn(L, 1, luaL_checkint(L, 2));
  return 0;
}

int luaB_tinsert(lua_State* L) {
  int v = lua_gettop(L);
  int e = aux_getn(L, 1) + 1;
  int pos;
  if (v == 2) {
    pos = e;
  } else {
    pos = luaL_checkint(L, 2);
    if (pos > e) e = pos;
    v = 3;
  }
  luaL_setn(L, 1, e);
  // Shifts from the end so nothing is overwritten before it is copied. Inserting at 2 in a list of
  // 3 copies t[3] to t[4], then t[2] to t[3].
  while (--e >= pos) {
    lua_rawgeti(L, 1, e);
    lua_rawseti(L, 1, e + 1);
  }
  lua_pushvalue(L, v);
  lua_rawseti(L, 1, pos);
  return 0;
}

int luaB_tremove(lua_State* L) {
  int e = aux_getn(L, 1);
  int pos = luaL_optint(L, 2, e);
  if (e == 0) return 0;
  luaL_setn(L, 1, e - 1);
  // Pushed before the shift overwrites it; it stays on the stack as the result.
  lua_rawgeti(L, 1, pos);
  for (; pos < e; pos++) {
    lua_rawgeti(L, 1, pos + 1);
    lua_rawseti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_rawseti(L, 1, e);
  return 1;
}

int str_concat(lua_State* L) {
  luaL_Buffer b;
  size_t lsep;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = luaL_optint(L, 3, 1);
  int last = luaL_optint(L, 4, luaL_getn(L, 1));
  luaL_buffinit(L, &b);
  for (; i <= last; i++) {
    lua_rawgeti(L, 1, i);
    luaL_argcheck(L, lua_isstring(L, -1), 1, "table contains non-strings");
    luaL_addvalue(&b);
    if (i != last) luaL_addlstring(&b, sep, lsep);
  }
  luaL_pushresult(&b);
  return 1;
}

// ---- quicksort

void set2(lua_State* L, int i, int j) {
  lua_rawseti(L, 1, i);
  lua_rawseti(L, 1, j);
}

int sort_comp(lua_State* L, int a, int b) {
  if (!lua_isnil(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    // Both indices must be negative. The function and the first operand now lie above b, so -2 has
    // become -4.
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    int res = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
  }
  return lua_lessthan(L, a, b);
}

void auxsort(lua_State* L, int l, int u) {
  while (l < u) {
    lua_rawgeti(L, 1, l);
    lua_rawgeti(L, 1, u);
    if (sort_comp(L, -1, -2)) set2(L, l, u);
    else lua_pop(L, 2);
    if (u - l == 1) break;
    int i = (l + u) / 2;
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, l);
    if (sort_comp(L, -2, -1)) {
      set2(L, i, l);
    } else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, u);
      if (sort_comp(L, -1, -2)) set2(L, i, u);
      else lua_pop(L, 2);
    }
    if (u - l == 2) break;
    // The median of three becomes the pivot: one copy stays on the stack, another goes to t[u -
    // 1], where it stops the upward scan.
    lua_rawgeti(L, 1, i);
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, u - 1);
    set2(L, i, u - 1);
    i = l;
    int j = u - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), sort_comp(L, -1, -2)) {
        if (i > u) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), sort_comp(L, -3, -1)) {
        if (j < l) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3);
        break;
      }
      set2(L, i, j);
    }
    lua_rawgeti(L, 1, u - 1);
    lua_rawgeti(L, 1, i);
    set2(L, u - 1, i);
    // Recurses into the smaller side and loops on the larger, which keeps the depth logarithmic.
    // For 1..10 with the pivot at 4, it recurses on 1..3 and continues with 5..10.
    if (i - l < u - i) {
      j = l;
      i = i - 1;
      l = i + 2;
    } else {
      j = i + 1;
      i = u;
      u = j - 2;
    }
    auxsort(L, j, i);
  }
}

int luaB_sort(lua_State* L) {
  int n = aux_getn(L, 1);
  luaL_checkstack(L, 40, "");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  // Makes index 2 exist, as nil or the function, because sort_comp tests it to choose the
  // comparison.
  lua_settop(L, 2);
  auxsort(L, 1, n);
  return 0;
}

const luaL_reg tab_funcs[] = {{"concat", str_concat}, {"foreach", luaB_foreach},
                              {"foreachi", luaB_foreachi}, {"getn", luaB_getn},
                              {"setn", luaB_setn}, {"sort", luaB_sort},
                              {"insert", luaB_tinsert}, {"remove", luaB_tremove},
                              {nullptr, nullptr}};
}  // namespace

int luaopen_table(lua_State* L) {
  luaL_openlib(L, LUA_TABLIBNAME, tab_funcs, 0);
  return 1;
}
