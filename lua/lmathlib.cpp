// Math library; also installs the power function behind `^' on strings.
#include <cmath>
#include "host/win32/crt.h"
#include "lauxlib.h"
#include "lualib.h"

namespace {

// Offers the C math functions to scripts. Each wrapper reads its arguments from the Lua stack with
// a checking call that raises an error on a wrong type, pushes its results and returns how many
// there are. math_random and math_randomseed share the host's C runtime generator, so its sequence
// is common to all states of the process. luaopen_math registers the list, then adds pi to the
// library table and the power function to the globals.
#define RADIANS_PER_DEGREE 0.017453292519943295
// The two factors are reciprocal: 180 * RADIANS_PER_DEGREE is pi, and pi * DEGREES_PER_RADIAN is
// 180.
#define DEGREES_PER_RADIAN 57.29577951308232

int math_abs(lua_State* L) { lua_pushnumber(L, fabs(luaL_checknumber(L, 1))); return 1; }
int math_sin(lua_State* L) { lua_pushnumber(L, sin(luaL_checknumber(L, 1))); return 1; }
int math_cos(lua_State* L) { lua_pushnumber(L, cos(luaL_checknumber(L, 1))); return 1; }
int math_tan(lua_State* L) { lua_pushnumber(L, tan(luaL_checknumber(L, 1))); return 1; }
int math_asin(lua_State* L) { lua_pushnumber(L, asin(luaL_checknumber(L, 1))); return 1; }
int math_acos(lua_State* L) { lua_pushnumber(L, acos(luaL_checknumber(L, 1))); return 1; }
int math_atan(lua_State* L) { lua_pushnumber(L, atan(luaL_checknumber(L, 1))); return 1; }
int math_atan2(lua_State* L) {
  lua_pushnumber(L, atan2(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  return 1;
}
int math_ceil(lua_State* L) { lua_pushnumber(L, ceil(luaL_checknumber(L, 1))); return 1; }
int math_floor(lua_State* L) { lua_pushnumber(L, floor(luaL_checknumber(L, 1))); return 1; }
// fmod takes the sign of the first argument, so mod(-5, 3) is -2, not 1.
int math_mod(lua_State* L) {
  lua_pushnumber(L, fmod(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  return 1;
}
int math_sqrt(lua_State* L) { lua_pushnumber(L, sqrt(luaL_checknumber(L, 1))); return 1; }
int math_pow(lua_State* L) {
  lua_pushnumber(L, pow(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  return 1;
}
int math_log(lua_State* L) { lua_pushnumber(L, log(luaL_checknumber(L, 1))); return 1; }
int math_log10(lua_State* L) { lua_pushnumber(L, log10(luaL_checknumber(L, 1))); return 1; }
int math_exp(lua_State* L) { lua_pushnumber(L, exp(luaL_checknumber(L, 1))); return 1; }
int math_deg(lua_State* L) { lua_pushnumber(L, luaL_checknumber(L, 1) * DEGREES_PER_RADIAN); return 1; }
int math_rad(lua_State* L) { lua_pushnumber(L, luaL_checknumber(L, 1) * RADIANS_PER_DEGREE); return 1; }
// Splits x into m * 2^e with m from 0.5 up to but not including 1: 8 gives 0.5 and 4. The calls
// stay separate because e is set only once frexp has run.
int math_frexp(lua_State* L) {
  int e;
  lua_pushnumber(L, frexp(luaL_checknumber(L, 1), &e));
  lua_pushnumber(L, e);
  return 2;
}
int math_ldexp(lua_State* L) {
  lua_pushnumber(L, ldexp(luaL_checknumber(L, 1), luaL_checkint(L, 2)));
  return 1;
}

// At least one number is required, since argument 1 is checked even on an empty stack. A NaN in a
// later place loses every comparison and is skipped; as the first argument it stays.
int math_min(lua_State* L) {
  int n = lua_gettop(L);
  lua_Number dmin = luaL_checknumber(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number d = luaL_checknumber(L, i);
    if (d < dmin) dmin = d;
  }
  lua_pushnumber(L, dmin);
  return 1;
}

int math_max(lua_State* L) {
  int n = lua_gettop(L);
  lua_Number dmax = luaL_checknumber(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number d = luaL_checknumber(L, i);
    if (d > dmax) dmax = d;
  }
  lua_pushnumber(L, dmax);
  return 1;
}

int math_random(lua_State* L) {
  // The classic C runtime generator, the one the engine's scripts expect.
  lua_Number r = static_cast<lua_Number>(host::crt_rand() % 32767) / 32767.0;
  // The draw has already happened, so even a call that fails below moves the sequence on.
  switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); break;
    case 1: {
      int u = luaL_checkint(L, 1);
      luaL_argcheck(L, 1 <= u, 1, "interval is empty");
      // r stays below 1, so u itself is the highest result: for u = 6 the product is at most
      // 5.9998, giving 5 + 1.
      lua_pushnumber(L, floor(r * u) + 1);
      break;
    }
    case 2: {
      int l = luaL_checkint(L, 1);
      int u = luaL_checkint(L, 2);
      luaL_argcheck(L, l <= u, 2, "interval is empty");
      // For 3 and 5 the factor is 3, the floor gives 0 to 2, and the result is 3 to 5.
      lua_pushnumber(L, floor(r * (u - l + 1)) + l);
      break;
    }
    default: return luaL_error(L, "wrong number of arguments");
  }
  return 1;
}

int math_randomseed(lua_State* L) {
  // A negative seed wraps, so -1 seeds with 4294967295.
  host::crt_srand(static_cast<unsigned>(luaL_checkint(L, 1)));
  return 0;
}

const luaL_reg mathlib[] = {
    {"abs", math_abs}, {"sin", math_sin}, {"cos", math_cos}, {"tan", math_tan},
    {"asin", math_asin}, {"acos", math_acos}, {"atan", math_atan}, {"atan2", math_atan2},
    {"ceil", math_ceil}, {"floor", math_floor}, {"mod", math_mod}, {"frexp", math_frexp},
    {"ldexp", math_ldexp}, {"sqrt", math_sqrt}, {"min", math_min}, {"max", math_max},
    {"log", math_log}, {"log10", math_log10}, {"exp", math_exp}, {"deg", math_deg},
    {"rad", math_rad}, {"random", math_random}, {"randomseed", math_randomseed},
    {"pow", math_pow}, {nullptr, nullptr}};
}  // namespace

int luaopen_math(lua_State* L) {
  luaL_openlib(L, LUA_MATHLIBNAME, mathlib, 0);
  // luaL_openlib leaves the library table on top; with key and value pushed it sits at -3, and it
  // remains as the single result.
  lua_pushliteral(L, "pi");
  lua_pushnumber(L, M_PI);
  lua_settable(L, -3);
  lua_pushliteral(L, "__pow");
  lua_pushcfunction(L, math_pow);
  lua_settable(L, LUA_GLOBALSINDEX);
  return 1;
}
