// The math library. Most entries wrap one C math function of one or two
// numbers through a template; random numbers come from the generator the
// host installs (luaL_setrandom), else from a small one of our own.
#include <cmath>
#include <cstdint>
#include "lauxlib.h"
#include "libhooks.h"
#include "lualib.h"

namespace {

// The library's own generator: a 32-bit xorshift whose top 15 bits are the
// number. The seed is spread over the state by a multiplication so that
// neighbouring seeds start far apart; a zero state (which xorshift never
// leaves) is replaced.
uint32_t gOwnState = 0;

void OwnSeed(unsigned seed) {
  uint32_t s = (static_cast<uint32_t>(seed) + 0x9E3779B9u) * 0x85EBCA6Bu;
  s ^= s >> 15;
  gOwnState = s != 0 ? s : 0x6C078965u;
}

int OwnDraw() {
  if (gOwnState == 0) OwnSeed(1);
  uint32_t x = gOwnState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  gOwnState = x;
  return static_cast<int>(x >> 17);
}

lua_RandomDraw gDraw = OwnDraw;
lua_RandomSeed gSeed = OwnSeed;

constexpr lua_Number kDegreesPerRadian = 57.29577951308232;
constexpr lua_Number kRadiansPerDegree = 0.017453292519943295;

template <double (*F)(double)>
int Unary(lua_State* L) {
  lua_pushnumber(L, F(luaL_checknumber(L, 1)));
  return 1;
}

template <double (*F)(double, double)>
int Binary(lua_State* L) {
  lua_pushnumber(L, F(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
  return 1;
}

double Degrees(double x) { return x * kDegreesPerRadian; }
double Radians(double x) { return x * kRadiansPerDegree; }
double Abs(double x) { return std::fabs(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Exp(double x) { return std::exp(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Remainder(double x, double y) { return std::fmod(x, y); }
double Power(double x, double y) { return std::pow(x, y); }

int MathFrexp(lua_State* L) {
  int exponent;
  lua_pushnumber(L, std::frexp(luaL_checknumber(L, 1), &exponent));
  lua_pushnumber(L, exponent);
  return 2;
}

int MathLdexp(lua_State* L) {
  lua_pushnumber(L, std::ldexp(luaL_checknumber(L, 1), luaL_checkint(L, 2)));
  return 1;
}

// min and max: the first argument wins ties.
template <bool Larger>
int Extreme(lua_State* L) {
  int n = lua_gettop(L);
  lua_Number best = luaL_checknumber(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number v = luaL_checknumber(L, i);
    if (Larger ? v > best : v < best) best = v;
  }
  lua_pushnumber(L, best);
  return 1;
}

int MathRandom(lua_State* L) {
  lua_Number r = static_cast<lua_Number>(gDraw() % LUA_RANDOM_MAX) / LUA_RANDOM_MAX;
  switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); break;
    case 1: {
      int upper = luaL_checkint(L, 1);
      luaL_argcheck(L, upper >= 1, 1, "interval is empty");
      lua_pushnumber(L, std::floor(r * upper) + 1);
      break;
    }
    case 2: {
      int lower = luaL_checkint(L, 1);
      int upper = luaL_checkint(L, 2);
      luaL_argcheck(L, lower <= upper, 2, "interval is empty");
      lua_pushnumber(L, std::floor(r * (upper - lower + 1)) + lower);
      break;
    }
    default: return luaL_error(L, "wrong number of arguments");
  }
  return 1;
}

int MathRandomseed(lua_State* L) {
  gSeed(static_cast<unsigned>(luaL_checkint(L, 1)));
  return 0;
}

const luaL_reg kMathFunctions[] = {
    {"abs", Unary<Abs>},
    {"sin", Unary<Sin>},
    {"cos", Unary<Cos>},
    {"tan", Unary<Tan>},
    {"asin", Unary<Asin>},
    {"acos", Unary<Acos>},
    {"atan", Unary<Atan>},
    {"atan2", Binary<Atan2>},
    {"ceil", Unary<Ceil>},
    {"floor", Unary<Floor>},
    {"mod", Binary<Remainder>},
    {"sqrt", Unary<Sqrt>},
    {"pow", Binary<Power>},
    {"log", Unary<Log>},
    {"log10", Unary<Log10>},
    {"exp", Unary<Exp>},
    {"deg", Unary<Degrees>},
    {"rad", Unary<Radians>},
    {"frexp", MathFrexp},
    {"ldexp", MathLdexp},
    {"min", Extreme<false>},
    {"max", Extreme<true>},
    {"random", MathRandom},
    {"randomseed", MathRandomseed},
    {nullptr, nullptr},
};

}  // namespace

void luaL_setrandom(lua_RandomDraw draw, lua_RandomSeed seed) {
  bool both = draw != nullptr && seed != nullptr;
  gDraw = both ? draw : OwnDraw;
  gSeed = both ? seed : OwnSeed;
}

int luaopen_math(lua_State* L) {
  luaL_openlib(L, LUA_MATHLIBNAME, kMathFunctions, 0);
  lua_pushlstring(L, "pi", 2);
  lua_pushnumber(L, 3.14159265358979323846);
  lua_settable(L, -3);
  // The `^' operator falls back on the global __pow for non-numbers.
  lua_pushlstring(L, "__pow", 5);
  lua_pushlstring(L, "pow", 3);
  lua_gettable(L, -3);
  lua_settable(L, LUA_GLOBALSINDEX);
  return 1;
}
