// Closures, upvalues and function prototypes.
#ifndef SKV_LUA_FUNCTION_H
#define SKV_LUA_FUNCTION_H
#include "state.h"

Closure* luaF_newCclosure(lua_State* L, int nelems);
Closure* luaF_newLclosure(lua_State* L, int nelems, const Value* e);
// The open upvalue of a stack slot, made when the slot has none.
UpvalueCell* luaF_findupval(lua_State* L, StackSlot level);
// Closes the open upvalues at or above `level`: they keep their value.
void luaF_close(lua_State* L, StackSlot level);
Proto* luaF_newproto(lua_State* L);
void luaF_freeproto(lua_State* L, Proto* f);
void luaF_freeclosure(lua_State* L, Closure* c);
// The name of the n-th local active at instruction pc, or null.
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);
#endif
