// Base library and the coroutine functions.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include "lauxlib.h"
#include "lualib.h"

namespace {

// Writes a wide piece as UTF-8 (pairs of surrogates joined).
void write_wide(const lua_WChar* s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint32_t c = s[i];
    // A high surrogate is joined only when a low one follows. A lone surrogate drops through and
    // is written as three bytes like other units below 0x10000.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which the last branch writes as F0 9F
      // 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      i++;
    }
    char out[4];
    int len;
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      len = 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      len = 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (c >> 18));
      out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
      len = 4;
    }
    fwrite(out, 1, static_cast<size_t>(len), stdout);
  }
}

// Converts each argument through the global `towstring' or `tostring', so a script that replaces
// these globals changes what print shows.
int luaB_print(lua_State* L) {
  int n = lua_gettop(L);
  // Both converters stay on top of the stack for the whole loop, `towstring' at -2 and `tostring'
  // at -1. The pop that ends each round brings them back to those places.
  lua_getglobal(L, "towstring");
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    bool wide = lua_iswstring(L, i) != 0;
    lua_pushvalue(L, wide ? -2 : -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (i > 1) fputs("\t", stdout);
    if (wide) {
      const lua_WChar* s = lua_iswstring(L, -1) ? lua_towstring(L, -1) : nullptr;
      if (s == nullptr) return luaL_error(L, "`tostring' must return a string to `print'");
      write_wide(s, lua_strlen(L, -1));
    } else {
      // A number is accepted as a result too. lua_tostring turns that slot into a string, so it
      // has to run before lua_strlen measures it.
      const char* s = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
      if (s == nullptr) return luaL_error(L, "`tostring' must return a string to `print'");
      fwrite(s, 1, lua_strlen(L, -1), stdout);
    }
    lua_pop(L, 1);
  }
  fputs("\n", stdout);
  return 0;
}

// Base 10 leaves the conversion to lua_isnumber and lua_tonumber; other bases parse the text with
// strtoul. Text that is not a numeral as a whole gives nil, not an error.
int luaB_tonumber(lua_State* L) {
  int base = luaL_optint(L, 2, 10);
  if (base == 10) {
    luaL_checkany(L, 1);
    if (lua_isnumber(L, 1)) {
      lua_pushnumber(L, lua_tonumber(L, 1));
      return 1;
    }
  } else {
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    char narrow[100];
    const char* s1;
    if (lua_iswstring(L, 1)) {
      size_t n = lua_strlen(L, 1);
      // narrow needs one byte for the terminator, so 99 units is the longest wide text that gets
      // parsed.
      if (n >= 100) {
        lua_pushnil(L);
        return 1;
      }
      const lua_WChar* w = lua_towstring(L, 1);
      for (size_t i = 0; i < n; i++) narrow[i] = static_cast<char>(w[i] & 0xFF);
      narrow[n] = '\0';
      s1 = narrow;
    } else {
      s1 = luaL_checkstring(L, 1);
    }
    char* s2;
    unsigned long n = strtoul(s1, &s2, base);
    // Equal pointers mean strtoul found no digits. Otherwise only spaces may follow the numeral:
    // "ff " in base 16 gives 255, while "12x" in base 8 stops at the x and gives nil.
    if (s1 != s2) {
      while (isspace(static_cast<unsigned char>(*s2))) s2++;
      if (*s2 == '\0') {
        // An unsigned 32-bit reading: larger values saturate.
        if (n > 0xFFFFFFFFul) n = 0xFFFFFFFFul;
        lua_pushnumber(L, static_cast<lua_Number>(n));
        return 1;
      }
    }
  }
  lua_pushnil(L);
  return 1;
}

int luaB_error(lua_State* L) {
  int level = luaL_optint(L, 2, 1);
  luaL_checkany(L, 1);
  // Level 0 or a message that is not a string is raised unchanged. Otherwise the position from
  // luaL_where is put in front; numbers count as strings here and get it too.
  if (!lua_isstring(L, 1) || level == 0) {
    lua_pushvalue(L, 1);
  } else {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int luaB_getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  // luaL_getmetafield pushes the field only when it exists. The top is therefore either the
  // `__metatable' value or the metatable itself, and that is what gets returned.
  luaL_getmetafield(L, 1, "__metatable");
  return 1;
}

int luaB_setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  // A missing second argument has type none, not nil, and fails here, so removing a metatable
  // takes an explicit nil.
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
  // Dropping extra arguments puts the new metatable on top, where lua_setmetatable takes it from.
  // The table left below it is the result.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// Pushes the function that argument 1 names, either directly or as a stack level; the default
// level 1 is the caller of getfenv or setfenv.
void getfunc(lua_State* L) {
  if (lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
  } else {
    lua_Debug ar;
    int level = luaL_optint(L, 1, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (lua_getstack(L, level, &ar) == 0) luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    // A level that stands for a lost tail call has no function, and lua_getinfo pushes nil for it.
    if (lua_isnil(L, -1)) luaL_error(L, "no function environment for tail call at level %d", level);
  }
}

// Leaves two values on the stack, the environment and above it its raw `__fenv' field. Callers
// have to pop according to the result.
int aux_getfenv(lua_State* L) {
  lua_getfenv(L, -1);
  lua_pushliteral(L, "__fenv");
  lua_rawget(L, -2);
  return !lua_isnil(L, -1);
}

int luaB_getfenv(lua_State* L) {
  getfunc(L);
  // Popping the nil field uncovers the environment. When `__fenv' is set, its value is returned in
  // place of the real environment.
  if (!aux_getfenv(L)) lua_pop(L, 1);
  return 1;
}

int luaB_setfenv(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  getfunc(L);
  if (aux_getfenv(L)) luaL_error(L, "`setfenv' cannot change a protected environment");
  else lua_pop(L, 2);
  lua_pushvalue(L, 2);
  // Level 0 replaces the global table of the running thread instead of one function's environment.
  // In the other case the function lies just below the new table, at -2.
  if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) lua_replace(L, LUA_GLOBALSINDEX);
  else if (lua_setfenv(L, -2) == 0) luaL_error(L, "`setfenv' cannot change environment of given function");
  return 0;
}

int luaB_rawequal(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int luaB_rawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int luaB_rawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  // lua_rawset pops key and value, which leaves the table on top as the result.
  lua_rawset(L, 1);
  return 1;
}

int luaB_gcinfo(lua_State* L) {
  lua_pushnumber(L, lua_getgccount(L));
  lua_pushnumber(L, lua_getgcthreshold(L));
  return 2;
}

int luaB_collectgarbage(lua_State* L) {
  lua_setgcthreshold(L, luaL_optint(L, 1, 0));
  return 0;
}

int luaB_type(lua_State* L) {
  // The check tells a missing argument, which is an error, from an explicit nil, which yields
  // "nil".
  luaL_checkany(L, 1);
  lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
  return 1;
}

int luaB_next(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // This supplies a nil key when none was given, which starts the traversal, and puts the key on
  // top for lua_next.
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int luaB_pairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // The iterator is whatever the global `next' holds at the time of the call, read without
  // metamethods.
  lua_pushliteral(L, "next");
  lua_rawget(L, LUA_GLOBALSINDEX);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// Plays two parts. With one argument it returns itself, the table and 0 for the loop; the loop
// then calls it with table and index. For {"a"} those calls give 1,"a" and then no values, as t[2]
// is nil, which ends the loop.
int luaB_ipairs(lua_State* L) {
  lua_Number i = lua_tonumber(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  // An explicit index 0 is the loop's first step, so the number alone is not enough: lua_isnone
  // shows whether the argument was there.
  if (i == 0 && lua_isnone(L, 2)) {
    lua_pushliteral(L, "ipairs");
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
    return 3;
  }
  i++;
  lua_pushnumber(L, i);
  lua_rawgeti(L, 1, static_cast<int>(i));
  return lua_isnil(L, -1) ? 0 : 2;
}

// On success the loaded chunk is already on top. On failure the message is on top and nil goes
// below it, giving the pair nil, message.
int load_aux(lua_State* L, int status) {
  if (status == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int luaB_loadstring(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  // Without a name the source text itself serves as the chunk name.
  const char* chunkname = luaL_optstring(L, 2, s);
  return load_aux(L, luaL_loadbuffer(L, s, l, chunkname));
}

int luaB_loadfile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  return load_aux(L, luaL_loadfile(L, fname));
}

int luaB_dofile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  // The level is taken before loading, so the results are counted without the arguments: with one
  // argument and two results the top is 3 and 3 - 1 = 2 is returned.
  int n = lua_gettop(L);
  int status = luaL_loadfile(L, fname);
  if (status != 0) lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - n;
}

int luaB_assert(lua_State* L) {
  luaL_checkany(L, 1);
  // The message goes through "%s", so percent signs in it are not read as formats.
  if (!lua_toboolean(L, 1)) return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
  lua_settop(L, 1);
  return 1;
}

int luaB_unpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = luaL_getn(L, 1);
  // Stack room has to be reserved before the loop, which pushes n values without further checks.
  // Holes in the list are pushed as nil.
  luaL_checkstack(L, n, "table too big to unpack");
  for (int i = 1; i <= n; i++) lua_rawgeti(L, 1, i);
  return n;
}

int luaB_pcall(lua_State* L) {
  luaL_checkany(L, 1);
  int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  lua_pushboolean(L, status == 0);
  // The status goes below the results, or below the error message, and so becomes the first value
  // returned.
  lua_insert(L, 1);
  return lua_gettop(L);
}

int luaB_xpcall(lua_State* L) {
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  // Moves the handler below the function, so that it sits at index 1 during the call and the
  // function is called with no arguments. Its slot is later reused for the status.
  lua_insert(L, 1);
  int status = lua_pcall(L, 0, LUA_MULTRET, 1);
  lua_pushboolean(L, status == 0);
  lua_replace(L, 1);
  return lua_gettop(L);
}

int luaB_tostring(lua_State* L) {
  char buff[128];
  luaL_checkany(L, 1);
  // A `__tostring' metamethod takes precedence over the built-in forms for every type.
  if (luaL_callmeta(L, 1, "__tostring")) return 1;
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER: lua_pushstring(L, lua_tostring(L, 1)); return 1;
    case LUA_TSTRING: lua_pushvalue(L, 1); return 1;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); return 1;
    case LUA_TNIL: lua_pushliteral(L, "nil"); return 1;
    case LUA_TWSTRING: {
      size_t n = lua_strlen(L, 1);
      const lua_WChar* w = lua_towstring(L, 1);
      luaL_Buffer b;
      luaL_buffinit(L, &b);
      // Narrowing keeps the low byte of each unit: 0x0141 becomes 0x41, "A".
      for (size_t i = 0; i < n; i++) luaL_putchar(&b, static_cast<char>(w[i] & 0xFF));
      luaL_pushresult(&b);
      return 1;
    }
    case LUA_TTABLE: snprintf(buff, sizeof buff, "table: %p", lua_topointer(L, 1)); break;
    case LUA_TFUNCTION: snprintf(buff, sizeof buff, "function: %p", lua_topointer(L, 1)); break;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: snprintf(buff, sizeof buff, "userdata: %p", lua_touserdata(L, 1)); break;
    case LUA_TTHREAD: snprintf(buff, sizeof buff, "thread: %p", static_cast<void*>(lua_tothread(L, 1))); break;
    default: snprintf(buff, sizeof buff, "?"); break;
  }
  lua_pushstring(L, buff);
  return 1;
}

void pushwide(lua_State* L, const char* s) {
  lua_WChar w[128];
  size_t n = strlen(s);
  // Text beyond 127 characters is cut. Bytes are widened without sign here, unlike in
  // luaB_towstring.
  if (n > 127) n = 127;
  for (size_t i = 0; i < n; i++) w[i] = static_cast<unsigned char>(s[i]);
  lua_pushlwstring(L, w, n);
}

int luaB_towstring(lua_State* L) {
  char buff[128];
  switch (lua_type(L, 1)) {
    case LUA_TWSTRING: lua_pushvalue(L, 1); return 1;
    case LUA_TNIL: pushwide(L, "nil"); return 1;
    case LUA_TNUMBER: {
      // The conversion works on a copy, which becomes the result, so the argument slot is left
      // alone.
      lua_pushvalue(L, 1);
      lua_towstring(L, -1);
      return 1;
    }
    case LUA_TSTRING: {
      size_t n = lua_strlen(L, 1);
      const char* s = lua_tostring(L, 1);
      luaL_Buffer b;
      luaL_wbuffinit(L, &b);
      for (size_t i = 0; i < n; i++) {
        // The byte is widened with its sign: 0x41 stays 0x0041, but 0xE9 becomes 0xFFE9.
        lua_WChar c = static_cast<lua_WChar>(static_cast<int16_t>(static_cast<signed char>(s[i])));
        luaL_addlwstring(&b, &c, 1);
      }
      luaL_pushresult(&b);
      return 1;
    }
    case LUA_TTABLE: snprintf(buff, sizeof buff, "%.40s: %p", "table", lua_topointer(L, 1)); break;
    case LUA_TFUNCTION: snprintf(buff, sizeof buff, "function: %p", lua_topointer(L, 1)); break;
    case LUA_TUSERDATA: snprintf(buff, sizeof buff, "userdata: %p", lua_touserdata(L, 1)); break;
    case LUA_TTHREAD: snprintf(buff, sizeof buff, "thread: %p", static_cast<void*>(lua_tothread(L, 1))); break;
    // Kinds with no case above, booleans and light userdata among them, end in an argument error.
    default: return luaL_argerror(L, 1, "value expected");
  }
  pushwide(L, buff);
  return 1;
}

// Upvalue 1 is a table whose keys are the metatables made here. It is how a genuine proxy is told
// from other userdata.
int luaB_newproxy(lua_State* L) {
  // Fixes the layout: the argument is at 1 and the new userdata at 2, where lua_setmetatable below
  // expects it.
  lua_settop(L, 1);
  lua_newuserdata(L, 0);
  if (lua_toboolean(L, 1) == 0) return 1;
  if (lua_isboolean(L, 1)) {
    lua_newtable(L);
    // For true, a fresh metatable is recorded as a key in the upvalue table; the original stays on
    // the stack for lua_setmetatable.
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1));
  } else {
    int validproxy = 0;
    if (lua_getmetatable(L, 1)) {
      // Replaces the metatable on the stack with its record. An unknown metatable yields nil, so
      // validproxy becomes 0 and the check below raises an error.
      lua_rawget(L, lua_upvalueindex(1));
      validproxy = lua_toboolean(L, -1);
      lua_pop(L, 1);
    }
    luaL_argcheck(L, validproxy, 1, "boolean or proxy expected");
    lua_getmetatable(L, 1);
  }
  lua_setmetatable(L, 2);
  return 1;
}

// ---- require

#define LUA_PATH_DEFAULT "?;?.lua"

// Looks in the global first, then the environment variable, then the default. After the pop a
// string from the global is kept alive by the global alone.
const char* getpath(lua_State* L) {
  lua_getglobal(L, "LUA_PATH");
  const char* path = lua_tostring(L, -1);
  lua_pop(L, 1);
  if (path == nullptr) path = getenv("LUA_PATH");
  if (path == nullptr) path = LUA_PATH_DEFAULT;
  return path;
}

// Pushes one component and returns a pointer to its end, to be passed back in. "?;?.lua" yields
// "?", then "?.lua", then null. A trailing semicolon yields one empty component.
const char* pushnextpath(lua_State* L, const char* path) {
  if (*path == '\0') return nullptr;
  if (*path == ';') path++;
  const char* l = strchr(path, ';');
  if (l == nullptr) l = path + strlen(path);
  lua_pushlstring(L, path, static_cast<size_t>(l - path));
  return l;
}

void pushcomposename(lua_State* L) {
  const char* path = lua_tostring(L, -1);
  const char* wild;
  // Counts the pieces to join, starting with the tail after the last mark. With the name m,
  // "?.lua" gives "", "m" and ".lua", so n is 3 and the result is "m.lua".
  int n = 1;
  while ((wild = strchr(path, '?')) != nullptr) {
    luaL_checkstack(L, 3, "too many marks in a path component");
    lua_pushlstring(L, path, static_cast<size_t>(wild - path));
    lua_pushvalue(L, 1);
    path = wild + 1;
    n += 2;
  }
  lua_pushstring(L, path);
  lua_concat(L, n);
}

int luaB_require(lua_State* L) {
  const char* path;
  int status = LUA_ERRFILE;
  luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getglobal(L, "_LOADED");
  if (!lua_istable(L, 2)) return luaL_error(L, "`_LOADED' is not a table");
  path = getpath(L);
  lua_pushvalue(L, 1);
  lua_rawget(L, 2);
  // A true value recorded for this name means the package is loaded, and that value is returned
  // without running the file again.
  if (lua_toboolean(L, -1)) return 1;
  // Only a file error moves on to the next component; a syntax error, for example, ends the search
  // and is reported below.
  while (status == LUA_ERRFILE) {
    // Drops the component, file name and message of the previous try. Slots 1 to 3 hold the name,
    // `_LOADED' and the old record.
    lua_settop(L, 3);
    if ((path = pushnextpath(L, path)) == nullptr) break;
    pushcomposename(L);
    status = luaL_loadfile(L, lua_tostring(L, -1));
  }
  switch (status) {
    case 0: {
      // The old `_REQUIREDNAME' is kept below the chunk during the call and put back afterwards,
      // so a nested require does not disturb the outer one.
      lua_getglobal(L, "_REQUIREDNAME");
      lua_insert(L, -2);
      lua_pushvalue(L, 1);
      lua_setglobal(L, "_REQUIREDNAME");
      lua_call(L, 0, 1);
      lua_insert(L, -2);
      lua_setglobal(L, "_REQUIREDNAME");
      // A chunk that returns nothing is recorded as true, so the next require finds it. A chunk
      // that returns false is recorded as false and will run again.
      if (lua_isnil(L, -1)) {
        lua_pushboolean(L, 1);
        lua_replace(L, -2);
      }
      lua_pushvalue(L, 1);
      lua_pushvalue(L, -2);
      lua_rawset(L, 2);
      return 1;
    }
    case LUA_ERRFILE:
      // path is null once the list has run out, so the search path is fetched anew for the
      // message.
      return luaL_error(L, "could not load package `%s' from path `%s'", lua_tostring(L, 1), getpath(L));
    default:
      return luaL_error(L, "error loading package `%s' (%s)", lua_tostring(L, 1), lua_tostring(L, -1));
  }
}

const luaL_reg base_funcs[] = {
    {"error", luaB_error}, {"getmetatable", luaB_getmetatable}, {"setmetatable", luaB_setmetatable},
    {"getfenv", luaB_getfenv}, {"setfenv", luaB_setfenv}, {"next", luaB_next},
    {"ipairs", luaB_ipairs}, {"pairs", luaB_pairs}, {"print", luaB_print},
    {"tonumber", luaB_tonumber}, {"tostring", luaB_tostring}, {"towstring", luaB_towstring},
    {"type", luaB_type}, {"assert", luaB_assert}, {"unpack", luaB_unpack},
    {"rawequal", luaB_rawequal}, {"rawget", luaB_rawget}, {"rawset", luaB_rawset},
    {"pcall", luaB_pcall}, {"xpcall", luaB_xpcall}, {"collectgarbage", luaB_collectgarbage},
    {"gcinfo", luaB_gcinfo}, {"loadfile", luaB_loadfile}, {"dofile", luaB_dofile},
    {"loadstring", luaB_loadstring}, {"require", luaB_require}, {nullptr, nullptr}};

// ---- coroutines

int auxresume(lua_State* L, lua_State* co, int narg) {
  // lua_xmove does not grow the target stack, so room is made first, here and for the results
  // below.
  if (!lua_checkstack(co, narg)) luaL_error(L, "too many arguments to resume");
  lua_xmove(L, co, narg);
  int status = lua_resume(co, narg);
  if (status == 0) {
    // Status 0 covers both a yield and a normal end; whatever is on the coroutine's stack counts
    // as the results.
    int nres = lua_gettop(co);
    if (!lua_checkstack(L, nres)) luaL_error(L, "too many results to resume");
    lua_xmove(co, L, nres);
    return nres;
  }
  lua_xmove(co, L, 1);
  return -1;
}

int luaB_coresume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  int r = auxresume(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  // Puts true below the r results: with r = 2 it moves to -3, and three values are returned.
  lua_insert(L, -(r + 1));
  return r + 1;
}

int luaB_auxwrap(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = auxresume(L, co, lua_gettop(L));
  if (r < 0) {
    // Errors are raised again in the caller instead of returned. A string message gets the
    // caller's position in front, while other values pass unchanged.
    if (lua_isstring(L, -1)) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    lua_error(L);
  }
  return r;
}

int luaB_cocreate(lua_State* L) {
  luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
  lua_State* NL = lua_newthread(L);
  lua_pushvalue(L, 1);
  // The function waits on the new thread's stack for the first resume; the thread is left on top
  // of L as the result.
  lua_xmove(L, NL, 1);
  return 1;
}

int luaB_cowrap(lua_State* L) {
  luaB_cocreate(L);
  lua_pushcclosure(L, luaB_auxwrap, 1);
  return 1;
}

int luaB_yield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int luaB_costatus(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  if (L == co) {
    lua_pushliteral(L, "running");
  } else {
    lua_Debug ar;
    // A coroutine that has not started has no active call, but its function is still on its stack,
    // so it counts as suspended. With no call and an empty stack it is dead.
    if (lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) == 0) lua_pushliteral(L, "dead");
    else lua_pushliteral(L, "suspended");
  }
  return 1;
}

const luaL_reg co_funcs[] = {{"create", luaB_cocreate}, {"wrap", luaB_cowrap},
                             {"resume", luaB_coresume}, {"yield", luaB_yield},
                             {"status", luaB_costatus}, {nullptr, nullptr}};

}  // namespace

int luaopen_base(lua_State* L) {
  // This key and the global table stay on the stack while the fields are filled in, until the last
  // lua_rawset uses them.
  lua_pushliteral(L, "_G");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_openlib(L, nullptr, base_funcs, 0);
  lua_pushliteral(L, "_VERSION");
  lua_pushliteral(L, LUA_VERSION);
  lua_rawset(L, -3);
  lua_pushliteral(L, "newproxy");
  lua_newtable(L);
  // The table serves as its own metatable. Its weak keys keep the record from holding unused proxy
  // metatables alive.
  lua_pushvalue(L, -1);
  lua_setmetatable(L, -2);
  lua_pushliteral(L, "__mode");
  lua_pushliteral(L, "k");
  lua_rawset(L, -3);
  lua_pushcclosure(L, luaB_newproxy, 1);
  lua_rawset(L, -3);
  // Index -1 is both the table and the value, with "_G" as the key below it: the global table is
  // stored in itself.
  lua_rawset(L, -1);
  luaL_openlib(L, LUA_COLIBNAME, co_funcs, 0);
  // luaB_require raises an error if this table is missing.
  lua_newtable(L);
  lua_setglobal(L, "_LOADED");
  static const char* const names[] = {"_boolean", "_lightuserdata", "_number", "_string", "_table",
                                      "_function", "_userdata", "_thread", "_wstring"};
  // Names are matched to type tags by position, tag 1 with "_boolean", so the array has to follow
  // the numbering of the tags.
  for (int tag = 1; tag <= 9; tag++) {
    lua_pushstring(L, names[tag - 1]);
    lua_gettypetable(L, tag);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  return 0;
}
