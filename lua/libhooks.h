// What a host may plug into the standard libraries: the generator behind
// math.random and the file opening behind luaL_loadfile (loadfile, dofile,
// require). Both are process-wide, like lua_setallocator: set them once,
// before the states that should use them run scripts. A null hook puts the
// library's own back.
#ifndef SKV_LUA_LIBHOOKS_H
#define SKV_LUA_LIBHOOKS_H
#include <cstdio>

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

// ---- Opening script files ------------------------------------------------------

// How an opening ended. A file that is missing (or cannot be opened at all)
// lets require go on to the next place of its path; a refused one (there,
// but not a regular file, or too large) stops require with the reason.
enum lua_FileOpen { LUA_FILE_OPENED, LUA_FILE_MISSING, LUA_FILE_REFUSED };

// Opens `filename` for reading in binary mode. On success returns
// LUA_FILE_OPENED with the file in *file (the loader closes it with
// fclose); otherwise leaves *file alone and may point *why at a short
// reason ("not a regular file"), which must stay valid until the opener is
// called again; left null, the loader says "no such file" or "refused".
typedef lua_FileOpen (*lua_FileOpener)(const char* filename, FILE** file, const char** why);

// The most bytes the loader reads from one file, whoever opened it: a file
// that grows past it while being read is refused too.
#define LUA_FILE_LIMIT (16 * 1024 * 1024)

// luaL_loadfile opens named files through `opener` (reading the standard
// input, when given no name, is not affected). The library's own opener
// takes regular files of at most LUA_FILE_LIMIT bytes; a folder counts as
// missing, a FIFO, a device or a larger file is refused.
void luaL_setfileopener(lua_FileOpener opener);

#endif
