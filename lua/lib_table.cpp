// The table library: list sizes, insertion and removal with shifting,
// iteration helpers, joining into a string and sorting (an in-place heap
// sort, so the worst case stays n log n and no recursion is needed).
#include <climits>
#include <cstdint>
#include <cstring>
#include "lauxlib.h"
#include "lib_shared.h"
#include "lualib.h"

namespace {

// Every function of the library holds the string "n" as its upvalue, so
// reading a list's size does not make the string each time.
constexpr int kNKey = lua_upvalueindex(1);

int ListSize(lua_State* L, int t) {
  luaL_checktype(L, t, LUA_TTABLE);
  skvlib::SizeHome home;
  return skvlib::ListSize(L, t, &home, kNKey);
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

// Moves t[from .. from + count - 1] to start at `to` (one slot up or down).
// A count past int's range only comes from a position near its far end,
// whose shift would run for billions of steps: it is refused.
void ShiftSlots(lua_State* L, int from, int to, int64_t count) {
  if (count <= 0) return;
  if (count > INT_MAX) luaL_error(L, "position out of range");
  lua_rawmove(L, 1, from, to, static_cast<int>(count));
}

int TabInsert(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Appending to a list that declares its size: one step in the core.
  if (lua_gettop(L) == 2 && lua_rawlistpush(L, 1, kNKey, skvlib::kSizesIndex)) return 0;
  skvlib::SizeHome home;
  int size = skvlib::ListSize(L, 1, &home, kNKey);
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
  skvlib::StoreListSize(L, 1, newSize, home, kNKey);
  if (pos < newSize) ShiftSlots(L, pos, pos + 1, static_cast<int64_t>(newSize) - pos);  // t[pos .. newSize - 1] up one
  lua_pushvalue(L, value);
  lua_rawseti(L, 1, pos);
  return 0;
}

int TabRemove(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Taking the last of a list that declares its size: one step too.
  if (lua_gettop(L) == 1) {
    int popped = lua_rawlistpop(L, 1, kNKey, skvlib::kSizesIndex);
    if (popped >= 0) return popped;
  }
  skvlib::SizeHome home;
  int size = skvlib::ListSize(L, 1, &home, kNKey);
  if (size == 0) return 0;
  int pos = luaL_optint(L, 2, size);
  skvlib::StoreListSize(L, 1, size - 1, home, kNKey);
  lua_rawgeti(L, 1, pos);  // the result
  if (pos < size) ShiftSlots(L, pos + 1, pos, static_cast<int64_t>(size) - pos);  // t[pos + 1 .. size] down one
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

// The elements of t[first..last] (or up to the first hole) that concat
// joins; `text` is null for an element that is not a narrow string.
struct JoinRange {
  const char* sep;
  size_t seplen;
  int first;
  int last;
  bool toHole;
};

// Fetches element i on top; false (nothing pushed) at the end of a list
// that ends at its hole. Raises for elements that are not strings.
bool FetchElement(lua_State* L, const JoinRange& r, int i, const char*& text) {
  if (!r.toHole && i > r.last) return false;
  lua_rawgeti(L, 1, i);
  text = lua_tostring(L, -1);  // strings and numbers in one call
  if (text != nullptr) return true;
  int t = lua_type(L, -1);
  if (r.toHole && t == LUA_TNIL) {
    lua_pop(L, 1);
    return false;
  }
  luaL_argcheck(L, t == LUA_TWSTRING, 1, "table contains non-strings");
  return true;
}

// Joins narrow elements into one growing block on the stack: one copy per
// byte and no intermediate strings. False when a wide element turns up.
bool JoinNarrow(lua_State* L, const JoinRange& r) {
  // Short results stay in this local block; longer ones move to a
  // userdata on the stack that grows fourfold.
  char local[4096];
  size_t capacity = sizeof local, used = 0;
  char* block = local;
  lua_pushnil(L);  // the slot of the userdata, once there is one
  int slot = lua_gettop(L);
  const char* text;
  for (int i = r.first; FetchElement(L, r, i, text); i++) {
    if (text == nullptr) return false;
    size_t len = lua_strlen(L, -1);
    size_t need = used + len + (i > r.first ? r.seplen : 0);
    if (need > capacity) {
      while (capacity < need) capacity *= 4;
      char* bigger = static_cast<char*>(lua_newuserdata(L, capacity));
      memcpy(bigger, block, used);
      lua_replace(L, slot);
      block = bigger;
      text = lua_tostring(L, -1);  // the element is still on top
    }
    if (i > r.first) {
      memcpy(block + used, r.sep, r.seplen);
      used += r.seplen;
    }
    memcpy(block + used, text, len);
    used += len;
    lua_pop(L, 1);
  }
  lua_pushlstring(L, block, used);
  return true;
}

// The general join: wide elements become pieces of their own, so the
// buffer's concatenation decides whether they mix.
void JoinWithBuffer(lua_State* L, const JoinRange& r) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  const char* text;
  for (int i = r.first; FetchElement(L, r, i, text); i++) {
    if (i > r.first) {
      lua_pop(L, 1);  // adding may push a piece: the element steps aside
      luaL_addlstring(&b, r.sep, r.seplen);
      FetchElement(L, r, i, text);
    }
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
}

int TabConcat(lua_State* L) {
  JoinRange r;
  r.sep = luaL_optlstring(L, 2, "", &r.seplen);
  luaL_checktype(L, 1, LUA_TTABLE);
  r.first = luaL_optint(L, 3, 1);
  // A list from 1 without a declared size ends at its first hole: find it
  // while joining instead of counting first.
  r.toHole = false;
  if (lua_type(L, 4) > LUA_TNIL) {
    r.last = luaL_checkint(L, 4);
  } else {
    r.last = skvlib::DeclaredSize(L, 1, nullptr, kNKey);
    r.toHole = r.last < 0 && r.first == 1;
    if (r.last < 0 && !r.toHole) r.last = luaL_getn(L, 1);
  }
  lua_settop(L, 4);
  if (JoinNarrow(L, r)) return 1;
  lua_settop(L, 4);
  JoinWithBuffer(L, r);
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
    // Every index the heap touches stays within 1..n whatever the order
    // function answers, so no answer needs a check: an order with ties
    // (`<=`) sorts, and one that contradicts itself leaves some
    // arrangement of the same elements.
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
  lua_pushlstring(L, "n", 1);
  luaL_openlib(L, LUA_TABLIBNAME, kTableFunctions, 1);
  return 1;
}
