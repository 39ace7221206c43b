// Run-time errors with positions and variable names, the code checker of
// loaded chunks, and the current line of a call.
#ifndef SKV_LUA_DEBUG_H
#define SKV_LUA_DEBUG_H
#include "state.h"

[[noreturn]] void luaG_typeerror(lua_State* L, const Value* o, const char* opname);
[[noreturn]] void luaG_concaterror(lua_State* L, StackSlot p1, StackSlot p2);
[[noreturn]] void luaG_aritherror(lua_State* L, const Value* p1, const Value* p2);
[[noreturn]] void luaG_ordererror(lua_State* L, const Value* p1, const Value* p2);
// Formats the message, prefixes the position in script code, hands it to
// the error handler and throws.
[[noreturn]] void luaG_runerror(lua_State* L, const char* fmt, ...);
// Throws the value on top (after the error handler, when there is one).
[[noreturn]] void luaG_errormsg(lua_State* L);
// 1 when the loaded function's code is safe to run.
int luaG_checkcode(const Proto* pt);
// The source line the call is at, -1 for host functions.
int currentLine(CallRecord* ci);
#endif
