// Calls, stack growth, errors as exceptions, protected execution and
// coroutines.
#ifndef SKV_LUA_CALLS_H
#define SKV_LUA_CALLS_H
#include "state.h"

// Stack room: grows the stack when fewer than n slots remain above the top.
void growStack(lua_State* L, int n);
inline void ensureStack(lua_State* L, int n) {
  if (L->stackLimit - L->top <= n) growStack(L, n);
}
inline void bumpTop(lua_State* L) {
  ensureStack(L, 1);
  L->top++;
}
void resizeStack(lua_State* L, int newsize);
void resizeCallRecords(lua_State* L, int newsize);
// Shrinking during collection: a failed allocation leaves the arrays as they are.
void shrinkStacks(lua_State* L1, lua_State* L);
// The next call record, the array grown when full ("stack overflow" past the limit).
CallRecord* nextCallRecord(lua_State* L);

// What beginCall did: entered a script function (the caller runs it),
// ran a host function, or the host function yielded.
constexpr int kEnteredScript = 0;
constexpr int kRanHost = 1;
constexpr int kHostYielded = 2;
int beginCall(lua_State* L, StackSlot func, int nresults);
// Moves the results of the current call to its function slot and leaves it.
void finishCall(lua_State* L, int wanted, StackSlot firstResult);
// A call through the runtime's call path (counted, cannot yield).
void callValue(lua_State* L, StackSlot func, int nResults);

[[noreturn]] void raiseStatus(lua_State* L, int errcode);
void placeError(lua_State* L, int errcode, StackSlot oldtop);
typedef void (*GuardedBody)(lua_State* L, void* ud);
int runGuarded(lua_State* L, GuardedBody func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
int runCatching(lua_State* L, GuardedBody f, void* ud);
int parseGuarded(lua_State* L, struct InputStream* z, int bin);
#endif
