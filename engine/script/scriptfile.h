// Script files are read like every other file of the engine: regular files
// only, up to a size cap, refusals logged with the file's name.
#pragma once

struct lua_State;

// Loads a script source or binary chunk named "@path" onto the stack, as
// luaL_loadfile does; a file that is missing or refused gives the error
// "cannot read <path>" with status LUA_ERRFILE.
int LoadScriptFile(lua_State* L, const char* path);
