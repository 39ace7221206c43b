// The base library: the global functions every script sees (printing,
// conversions with wide strings, metatables and environments, raw access,
// protected calls, loading, require and proxies), plus the registry names
// of the type tables.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "lauxlib.h"
#include "lib_coroutine.h"
#include "lib_shared.h"
#include "lualib.h"

namespace {

// ------------------------------------------------------------ text forms

// The identity text "<kind>: <address>" of a collectable value.
std::string IdentityText(const char* kind, const void* p) {
  char text[64];
  snprintf(text, sizeof text, "%.40s: %p", kind, p);
  return text;
}

void PushWidened(lua_State* L, const std::string& text) {
  std::vector<lua_WChar> units(text.size() + 1);
  for (size_t i = 0; i < text.size(); i++) units[i] = static_cast<unsigned char>(text[i]);
  lua_pushlwstring(L, units.data(), text.size());
}

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units as the terminal's UTF-8; a surrogate without its partner
// becomes the replacement character.
std::string UnitsAsUtf8(const lua_WChar* w, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    unsigned u = w[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00u));
      i++;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

int BaseTostring(lua_State* L) {
  luaL_checkany(L, 1);
  if (luaL_callmeta(L, 1, "__tostring")) return 1;
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      lua_pushvalue(L, 1);
      lua_tostring(L, -1);  // a number turns into its text
      break;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
    case LUA_TNIL: lua_pushlstring(L, "nil", 3); break;
    case LUA_TWSTRING: {
      // Each unit keeps only its low byte.
      size_t n = lua_strlen(L, 1);
      const lua_WChar* w = lua_towstring(L, 1);
      std::string bytes(n, '\0');
      for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>(w[i] & 0xFF);
      lua_pushlstring(L, bytes.data(), n);
      break;
    }
    case LUA_TTABLE: lua_pushstring(L, IdentityText("table", lua_topointer(L, 1)).c_str()); break;
    case LUA_TFUNCTION: lua_pushstring(L, IdentityText("function", lua_topointer(L, 1)).c_str()); break;
    case LUA_TTHREAD: lua_pushstring(L, IdentityText("thread", lua_topointer(L, 1)).c_str()); break;
    default: lua_pushstring(L, IdentityText("userdata", lua_touserdata(L, 1)).c_str()); break;
  }
  return 1;
}

int BaseTowstring(lua_State* L) {
  switch (lua_type(L, 1)) {
    case LUA_TWSTRING: lua_pushvalue(L, 1); break;
    case LUA_TNIL: PushWidened(L, "nil"); break;
    case LUA_TNUMBER:
      lua_pushvalue(L, 1);
      lua_towstring(L, -1);  // converts the copy, not the argument
      break;
    case LUA_TSTRING: {
      size_t n;
      const char* s = lua_tostring(L, 1);
      n = lua_strlen(L, 1);
      // Bytes widen with their sign, as a signed char would.
      std::vector<lua_WChar> units(n + 1);
      for (size_t i = 0; i < n; i++) units[i] = static_cast<lua_WChar>(static_cast<signed char>(s[i]));
      lua_pushlwstring(L, units.data(), n);
      break;
    }
    case LUA_TTABLE: PushWidened(L, IdentityText("table", lua_topointer(L, 1))); break;
    case LUA_TFUNCTION: PushWidened(L, IdentityText("function", lua_topointer(L, 1))); break;
    case LUA_TUSERDATA: PushWidened(L, IdentityText("userdata", lua_touserdata(L, 1))); break;
    case LUA_TTHREAD: PushWidened(L, IdentityText("thread", lua_topointer(L, 1))); break;
    default: luaL_argerror(L, 1, "value expected");
  }
  return 1;
}

int BasePrint(lua_State* L) {
  int n = lua_gettop(L);
  lua_pushlstring(L, "towstring", 9);
  lua_gettable(L, LUA_GLOBALSINDEX);
  lua_pushlstring(L, "tostring", 8);
  lua_gettable(L, LUA_GLOBALSINDEX);
  int toWide = n + 1, toNarrow = n + 2;
  std::string line;
  for (int i = 1; i <= n; i++) {
    bool wide = lua_type(L, i) == LUA_TWSTRING;
    lua_pushvalue(L, wide ? toWide : toNarrow);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (i > 1) line.push_back('\t');
    if (wide) {
      if (lua_type(L, -1) != LUA_TWSTRING) luaL_error(L, "`tostring' must return a string to `print'");
      line += UnitsAsUtf8(lua_towstring(L, -1), lua_strlen(L, -1));
    } else {
      const char* s = lua_tostring(L, -1);
      if (s == nullptr) luaL_error(L, "`tostring' must return a string to `print'");
      line.append(s, lua_strlen(L, -1));
    }
    lua_pop(L, 1);
  }
  line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

// ----------------------------------------------------------- conversions

// Reads text as an unsigned 32-bit number in the given base: optional
// blanks and sign, at least one digit, then only blanks. Out-of-range values
// stick at the largest one; a minus sign negates modulo 2^32.
bool ReadInBase(const char* s, int base, uint32_t& out) {
  while (isspace(static_cast<unsigned char>(*s))) s++;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') s++;
  if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
  uint64_t value = 0;
  bool any = false;
  for (;; s++) {
    int c = static_cast<unsigned char>(*s);
    int digit = isdigit(c) ? c - '0' : isalpha(c) ? tolower(c) - 'a' + 10 : 99;
    if (digit >= base) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) value = 0x100000000u;  // saturated
    any = true;
  }
  if (!any) return false;
  while (isspace(static_cast<unsigned char>(*s))) s++;
  if (*s != '\0') return false;
  if (value > 0xFFFFFFFFu) {
    out = 0xFFFFFFFFu;
    return true;
  }
  uint32_t v = static_cast<uint32_t>(value);
  out = negative ? 0u - v : v;
  return true;
}

int BaseTonumber(lua_State* L) {
  int base = luaL_optint(L, 2, 10);
  if (base == 10) {
    luaL_checkany(L, 1);
    if (lua_isnumber(L, 1)) {
      lua_pushnumber(L, lua_tonumber(L, 1));
      return 1;
    }
    lua_pushnil(L);
    return 1;
  }
  luaL_argcheck(L, base >= 2 && base <= 36, 2, "base out of range");
  std::string text;
  if (lua_type(L, 1) == LUA_TWSTRING) {
    size_t n = lua_strlen(L, 1);
    if (n >= 100) {
      lua_pushnil(L);
      return 1;
    }
    const lua_WChar* w = lua_towstring(L, 1);
    for (size_t i = 0; i < n; i++) text.push_back(static_cast<char>(w[i] & 0xFF));
  } else {
    text = luaL_checkstring(L, 1);
  }
  uint32_t value;
  if (ReadInBase(text.c_str(), base, value))
    lua_pushnumber(L, value);
  else
    lua_pushnil(L);
  return 1;
}

int BaseType(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
  return 1;
}

// --------------------------------------------------- errors and checking

int BaseError(lua_State* L) {
  luaL_checkany(L, 1);
  int level = luaL_optint(L, 2, 1);
  lua_settop(L, 1);
  if (level > 0 && lua_isstring(L, 1)) {
    luaL_where(L, level);
    lua_insert(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int BaseAssert(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_toboolean(L, 1)) return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
  lua_settop(L, 1);
  return 1;
}

int BasePcall(lua_State* L) {
  luaL_checkany(L, 1);
  int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  lua_pushboolean(L, status == 0);
  lua_insert(L, 1);
  return lua_gettop(L);
}

int BaseXpcall(lua_State* L) {
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_insert(L, 1);  // the handler goes below the function
  int status = lua_pcall(L, 0, LUA_MULTRET, 1);
  lua_pushboolean(L, status == 0);
  lua_replace(L, 1);
  return lua_gettop(L);
}

// ---------------------------------------------- metatables, environments

// Pushes the `__metatable` field of the value's metatable and answers true,
// or pushes nothing and answers false. Both metatable functions hold the key
// as their upvalue: setmetatable runs once per object made, and interning
// the key on every call cost more than the rest of the call.
bool StandInOf(lua_State* L, int obj) {
  if (lua_getmetatable(L, obj) == 0) return false;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_rawget(L, -2);
  if (lua_type(L, -1) == LUA_TNIL) {
    lua_pop(L, 2);
    return false;
  }
  lua_remove(L, -2);
  return true;
}

int BaseGetmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (lua_getmetatable(L, 1) == 0) {
    lua_pushnil(L);
    return 1;
  }
  StandInOf(L, 1);  // a protected metatable shows its stand-in
  return 1;
}

int BaseSetmetatable(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int t = lua_type(L, 2);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  if (StandInOf(L, 1)) luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// Pushes the function that argument 1 names (a function, or a stack level
// counted from the caller); returns false for level 0, pushing nothing.
bool PushNamedFunction(lua_State* L) {
  if (lua_type(L, 1) == LUA_TFUNCTION) {
    lua_pushvalue(L, 1);
    return true;
  }
  int level = luaL_optint(L, 1, 1);
  luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
  if (level == 0) return false;
  lua_Debug frame;
  if (lua_getstack(L, level, &frame) == 0) luaL_argerror(L, 1, "invalid level");
  lua_getinfo(L, "f", &frame);
  if (lua_type(L, -1) == LUA_TNIL) luaL_error(L, "no function environment for tail call at level %d", level);
  return true;
}

// Pushes the environment of the function on top (replacing it); host
// functions and level 0 use the thread's globals.
void PushEnvironmentOf(lua_State* L, bool haveFunction) {
  if (!haveFunction) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return;
  }
  if (lua_iscfunction(L, -1)) {
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return;
  }
  lua_getfenv(L, -1);
  lua_remove(L, -2);
}

// Pushes the "__fenv" field of the environment on top, raw: an environment
// that holds one shows that value instead of itself and cannot be replaced.
bool PushStandIn(lua_State* L) {
  lua_pushlstring(L, "__fenv", 6);
  lua_rawget(L, -2);
  if (lua_type(L, -1) != LUA_TNIL) return true;
  lua_pop(L, 1);
  return false;
}

int BaseGetfenv(lua_State* L) {
  PushEnvironmentOf(L, PushNamedFunction(L));
  PushStandIn(L);
  return 1;
}

int BaseSetfenv(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  bool haveFunction = PushNamedFunction(L);
  if (haveFunction) lua_pushvalue(L, -1);
  PushEnvironmentOf(L, haveFunction);
  if (PushStandIn(L)) luaL_error(L, "`setfenv' cannot change a protected environment");
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (!haveFunction) {
    lua_replace(L, LUA_GLOBALSINDEX);
    return 0;
  }
  if (lua_setfenv(L, -2) == 0) luaL_error(L, "`setfenv' cannot change environment of given function");
  return 0;
}

// -------------------------------------------------------- raw and tables

int BaseRawequal(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int BaseRawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int BaseRawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1;
}

int BaseNext(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int BasePairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushlstring(L, "next", 4);
  lua_rawget(L, LUA_GLOBALSINDEX);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

int IpairsStep(lua_State* L) {
  int i = static_cast<int>(luaL_checknumber(L, 2)) + 1;
  lua_pushnumber(L, i);
  lua_rawgeti(L, 1, i);
  return lua_type(L, -1) == LUA_TNIL ? 0 : 2;
}

// The step function is made once, ipairs's upvalue: every call hands out
// the same one.
int BaseIpairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushnumber(L, 0);
  return 3;
}

int BaseUnpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = luaL_getn(L, 1);
  luaL_checkstack(L, n, "table too big to unpack");
  for (int i = 1; i <= n; i++) lua_rawgeti(L, 1, i);
  return n;
}

// ------------------------------------------------------------- collector

int BaseCollectgarbage(lua_State* L) {
  lua_setgcthreshold(L, luaL_optint(L, 1, 0));
  return 0;
}

int BaseGcinfo(lua_State* L) {
  lua_pushnumber(L, lua_getgccount(L));
  lua_pushnumber(L, lua_getgcthreshold(L));
  return 2;
}

// --------------------------------------------------------------- loading

// The result of a load: the function, or nil and the message.
int LoadResult(lua_State* L, int status) {
  if (status == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int BaseLoadstring(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* name = luaL_optstring(L, 2, s);
  return LoadResult(L, luaL_loadbuffer(L, s, len, name));
}

int BaseLoadfile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  return LoadResult(L, luaL_loadfile(L, name));
}

int BaseDofile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfile(L, name) != 0) lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// The search path of require: LUA_PATH as a global, else from the
// environment, else the current folder.
std::string RequirePath(lua_State* L) {
  lua_pushlstring(L, "LUA_PATH", 8);
  lua_rawget(L, LUA_GLOBALSINDEX);
  std::string path;
  if (lua_type(L, -1) == LUA_TSTRING) {
    path = lua_tostring(L, -1);
  } else {
    const char* env = getenv("LUA_PATH");
    path = env != nullptr ? env : "?;?.lua";
  }
  lua_pop(L, 1);
  return path;
}

int BaseRequire(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_pushlstring(L, "_LOADED", 7);
  lua_rawget(L, LUA_GLOBALSINDEX);
  int loaded = 2;
  if (lua_type(L, loaded) != LUA_TTABLE) return luaL_error(L, "`_LOADED' is not a table");
  lua_pushvalue(L, 1);
  lua_rawget(L, loaded);
  if (lua_toboolean(L, -1)) return 1;  // already there
  lua_pop(L, 1);

  std::string path = RequirePath(L);
  bool found = false;
  for (size_t at = 0; at <= path.size() && !found;) {
    size_t stop = path.find(';', at);
    if (stop == std::string::npos) stop = path.size();
    std::string file;
    for (size_t i = at; i < stop; i++) {
      if (path[i] == '?')
        file += name;
      else
        file.push_back(path[i]);
    }
    at = stop + 1;
    if (file.empty()) continue;
    bool refused;
    int status = skvlib::LoadNamedFile(L, file.c_str(), &refused);
    if (status == 0) {
      found = true;
    } else if (status == LUA_ERRFILE && !refused) {
      lua_pop(L, 1);  // not there: try the next place
    } else {
      return luaL_error(L, "error loading package `%s' (%s)", name, lua_tostring(L, -1));
    }
  }
  if (!found) return luaL_error(L, "could not load package `%s' from path `%s'", name, path.c_str());

  // Run the package with _REQUIREDNAME naming it, then put the old value back.
  lua_pushlstring(L, "_REQUIREDNAME", 13);
  lua_rawget(L, LUA_GLOBALSINDEX);
  int previous = lua_gettop(L);
  lua_insert(L, previous - 1);  // below the chunk
  lua_pushlstring(L, "_REQUIREDNAME", 13);
  lua_pushvalue(L, 1);
  lua_rawset(L, LUA_GLOBALSINDEX);
  lua_call(L, 0, 1);
  lua_pushlstring(L, "_REQUIREDNAME", 13);
  lua_pushvalue(L, -3);
  lua_rawset(L, LUA_GLOBALSINDEX);
  if (lua_type(L, -1) == LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, -2);
  lua_rawset(L, loaded);
  return 1;
}

// ---------------------------------------------------------------- proxies

// newproxy([false | true | proxy]): an empty userdata; true gives it a new
// metatable of its own, a proxy shares that proxy's metatable. Upvalue 1 is
// the weak set of metatables that newproxy made.
int BaseNewproxy(lua_State* L) {
  lua_settop(L, 1);
  lua_newuserdata(L, 0);
  if (!lua_toboolean(L, 1)) return 1;
  if (lua_type(L, 1) == LUA_TBOOLEAN) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1));
  } else {
    bool valid = false;
    if (lua_getmetatable(L, 1)) {
      lua_rawget(L, lua_upvalueindex(1));
      valid = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
    }
    luaL_argcheck(L, valid, 1, "boolean or proxy expected");
    lua_getmetatable(L, 1);
  }
  lua_setmetatable(L, 2);
  return 1;
}

const luaL_reg kBaseFunctions[] = {
    {"error", BaseError},
    {"getfenv", BaseGetfenv},
    {"setfenv", BaseSetfenv},
    {"next", BaseNext},
    {"pairs", BasePairs},
    {"print", BasePrint},
    {"tonumber", BaseTonumber},
    {"tostring", BaseTostring},
    {"towstring", BaseTowstring},
    {"type", BaseType},
    {"assert", BaseAssert},
    {"unpack", BaseUnpack},
    {"rawequal", BaseRawequal},
    {"rawget", BaseRawget},
    {"rawset", BaseRawset},
    {"pcall", BasePcall},
    {"xpcall", BaseXpcall},
    {"collectgarbage", BaseCollectgarbage},
    {"gcinfo", BaseGcinfo},
    {"loadfile", BaseLoadfile},
    {"dofile", BaseDofile},
    {"loadstring", BaseLoadstring},
    {"require", BaseRequire},
    {nullptr, nullptr},
};

// Registry names of the type tables of tags 1 to 9.
const char* const kTypeTableNames[] = {"_boolean", "_lightuserdata", "_number", "_string", "_table",
                                       "_function", "_userdata", "_thread", "_wstring"};

void SetGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_insert(L, -2);
  lua_settable(L, LUA_GLOBALSINDEX);
}

}  // namespace

int luaopen_base(lua_State* L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetGlobal(L, "_G");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_openlib(L, nullptr, kBaseFunctions, 0);
  lua_pop(L, 1);
  lua_pushstring(L, LUA_VERSION);
  SetGlobal(L, "_VERSION");

  // newproxy keeps the metatables it made in a weak-keyed set.
  skvlib::PushWeakKeyedTable(L);
  lua_pushcclosure(L, BaseNewproxy, 1);
  SetGlobal(L, "newproxy");

  const lua_CFunction withKey[] = {BaseGetmetatable, BaseSetmetatable};
  const char* const names[] = {"getmetatable", "setmetatable"};
  for (int j = 0; j < 2; j++) {
    lua_pushliteral(L, "__metatable");
    lua_pushcclosure(L, withKey[j], 1);
    SetGlobal(L, names[j]);
  }

  lua_pushcfunction(L, IpairsStep);
  lua_pushcclosure(L, BaseIpairs, 1);
  SetGlobal(L, "ipairs");

  // Generic for loops step through tables with next and ipairs themselves.
  lua_setloopsteppers(L, BaseNext, IpairsStep);

  skvlib::OpenCoroutines(L);

  lua_newtable(L);
  SetGlobal(L, "_LOADED");

  for (int tag = LUA_TBOOLEAN; tag <= LUA_TWSTRING; tag++) {
    lua_pushstring(L, kTypeTableNames[tag - LUA_TBOOLEAN]);
    lua_gettypetable(L, tag);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  return 0;
}
