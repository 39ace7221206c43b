#include "metamethods.h"

#include "strtable.h"
#include "table.h"

const char* const luaT_typenames[] = {"nil", "boolean", "userdata", "number", "string", "table",
                                      "function", "userdata", "thread", "wstring", "proto", "upval"};

void luaT_init(lua_State* L) {
  static const char* const kEvents[TM_N] = {"__index", "__newindex", "__gc", "__mode", "__eq",
                                            "__add", "__sub", "__mul", "__div", "__pow",
                                            "__unm", "__lt", "__le", "__concat", "__call"};
  for (int e = 0; e < TM_N; e++) {
    TString* name = luaS_new(L, kEvents[e]);
    name->mark |= FIXEDBIT;  // never collected
    globalOf(L)->eventNames[e] = name;
  }
}

const Value* luaT_gettm(Table* events, TMS event, TString* ename) {
  const Value* tm = luaH_getstr(events, ename);
  if (!isNil(tm)) return tm;
  if (event <= TM_EQ) events->flags = static_cast<uint8_t>(events->flags | (1u << event));
  return nullptr;
}

Table* luaT_getmetatableany(lua_State* L, const Value* o) {
  if (isTable(o)) return tableOf(o)->metatable;
  if (isUserdata(o)) return userdataOf(o)->metatable;
  const Value* typeTable = &globalOf(L)->typeTables[tagOf(o)];
  return isTable(typeTable) ? tableOf(typeTable) : nullptr;
}

const Value* luaT_gettmbyobj(lua_State* L, const Value* o, TMS event) {
  if (!isTable(o) && !isUserdata(o)) return &globalOf(L)->typeTables[tagOf(o)];
  Table* mt = luaT_getmetatableany(L, o);
  return mt != nullptr ? luaH_getstr(mt, globalOf(L)->eventNames[event]) : nilValue();
}
