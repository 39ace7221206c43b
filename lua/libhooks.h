// What a host may plug into the standard libraries: the generator behind
// math.random. It is process-wide, like lua_setallocator: set it once,
// before the states that should use it run scripts. A null hook puts the
// library's own back.
#ifndef SKV_LUA_LIBHOOKS_H
#define SKV_LUA_LIBHOOKS_H

// ---- Random numbers ------------------------------------------------------------

// The largest number a generator gives; math.random() is draw() % 32767 /
// 32767, so a generator of 0..32767 yields [0, 1).
#define LUA_RANDOM_MAX 32767

// One number of 0..LUA_RANDOM_MAX, and restarting the sequence from a seed.
typedef int (*lua_RandomDraw)();
typedef void (*lua_RandomSeed)(unsigned seed);

// math.random draws from `draw`, math.randomseed calls `seed`. Until a host
// sets both (and after a call with either one null) the library uses a
// 15-bit generator of its own, started as if seeded with 1.
void luaL_setrandom(lua_RandomDraw draw, lua_RandomSeed seed);

#endif
