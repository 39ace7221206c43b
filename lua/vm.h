// The interpreter and the value operations it shares with the C interface.
#ifndef SKV_LUA_VM_H
#define SKV_LUA_VM_H
#include "state.h"
#include "opcodes.h"

// The loop addresses constants through their address less kConstantOperandBase values,
// so that an operand field of kConstantOperandBase + k is the bias plus the field. Kept
// as an address, not a pointer: a function without constants has none to
// point below.
inline uintptr_t biasedConstants(const Proto* p) {
  return reinterpret_cast<uintptr_t>(p->constants) - kConstantOperandBase * sizeof(Value);
}

// Conversions; the number form goes to `scratch` when the value is a string.
const Value* luaV_tonumber(const Value* obj, Value* scratch);
int luaV_tostring(lua_State* L, StackSlot obj);
int luaV_towstring(lua_State* L, StackSlot obj);

int luaV_lessthan(lua_State* L, const Value* l, const Value* r);
// Equality of two values of the same type, `__eq` included.
int luaV_equalObj(lua_State* L, const Value* a, const Value* b);
inline bool rawValuesEqual(lua_State* L, const Value* a, const Value* b) {
  return tagOf(a) == tagOf(b) && luaV_equalObj(L, a, b);
}

// Indexing with the metamethod and type-table rules; `loop` counts the
// steps already taken.
Value luaV_gettable(lua_State* L, const Value* t, const Value* key, int loop = 0);
void luaV_settable(lua_State* L, const Value* t, const Value* key, const Value* val);

// Joins the `total` values ending at base + last into base + last - total + 1.
void luaV_concat(lua_State* L, int total, int last);

// Makes the words the loop runs for a complete function: each instruction
// with the handler chosen for it, which may already know that an operand
// is a register, a constant or a string key.
void luaV_prepareCode(lua_State* L, Proto* p);

// Runs the script function of the current call record until it returns.
void luaV_execute(lua_State* L);
#endif
