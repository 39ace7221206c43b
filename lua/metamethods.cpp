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
    name->marked |= FIXEDBIT;  // never collected
    G(L)->tmname[e] = name;
  }
}

const TValue* luaT_gettm(Table* events, TMS event, TString* ename) {
  const TValue* tm = luaH_getstr(events, ename);
  if (!ttisnil(tm)) return tm;
  if (event <= TM_EQ) events->flags = static_cast<uint8_t>(events->flags | (1u << event));
  return nullptr;
}

Table* luaT_getmetatableany(lua_State* L, const TValue* o) {
  if (ttistable(o)) return hvalue(o)->metatable;
  if (ttisuserdata(o)) return uvalue(o)->metatable;
  const TValue* typeTable = &G(L)->typetables[ttype(o)];
  return ttistable(typeTable) ? hvalue(typeTable) : nullptr;
}

const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event) {
  if (!ttistable(o) && !ttisuserdata(o)) return &G(L)->typetables[ttype(o)];
  Table* mt = luaT_getmetatableany(L, o);
  return mt != nullptr ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject;
}
