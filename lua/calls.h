// Calls, stack growth, errors as exceptions, protected execution and
// coroutines.
#ifndef SKV_LUA_CALLS_H
#define SKV_LUA_CALLS_H
#include "state.h"

// Stack room: grows the stack when fewer than n slots remain above the top.
void luaD_growstack(lua_State* L, int n);
inline void luaD_checkstack(lua_State* L, int n) {
  if (L->stackLimit - L->top <= n) luaD_growstack(L, n);
}
inline void luaD_incrtop(lua_State* L) {
  luaD_checkstack(L, 1);
  L->top++;
}
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_reallocCI(lua_State* L, int newsize);
// Shrinking during collection: a failed allocation leaves the arrays as they are.
void luaD_tryshrink(lua_State* L1, lua_State* L);
// The next call record, the array grown when full ("stack overflow" past the limit).
CallRecord* luaD_growCI(lua_State* L);

// What luaD_precall did: entered a script function (the caller runs it),
// ran a host function, or the host function yielded.
constexpr int PCRLUA = 0;
constexpr int PCRC = 1;
constexpr int PCRYIELD = 2;
int luaD_precall(lua_State* L, StackSlot func, int nresults);
// Moves the results of the current call to its function slot and leaves it.
void luaD_poscall(lua_State* L, int wanted, StackSlot firstResult);
// A call through the runtime's call path (counted, cannot yield).
void luaD_call(lua_State* L, StackSlot func, int nResults);

[[noreturn]] void luaD_throw(lua_State* L, int errcode);
void luaD_seterrorobj(lua_State* L, int errcode, StackSlot oldtop);
typedef void (*Pfunc)(lua_State* L, void* ud);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
int luaD_protectedparser(lua_State* L, struct InputStream* z, int bin);
#endif
