// The coroutine functions (create, resume, yield, wrap, status); the base
// library installs them as the table `coroutine'.
#ifndef SKV_LUA_LIB_COROUTINE_H
#define SKV_LUA_LIB_COROUTINE_H
#include "lua.h"

namespace skvlib {
// Creates or fills the global table `coroutine'; leaves the stack as it was.
void OpenCoroutines(lua_State* L);
}  // namespace skvlib
#endif
