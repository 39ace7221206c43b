// Tag methods: event names and the lookup through metatables and the
// per-type tables.
#include "lstate.h"
#include "table.h"

// Names the value types and finds the metatables and handlers that give values their behaviour.
// luaT_init must run before lookups that use the tmname strings. The type names are indexed by
// type tag, so their order must follow the LUA_T constants.
const char* const luaT_typenames[] = {"nil", "boolean", "userdata", "number", "string", "table",
                                      "function", "userdata", "thread", "wstring", "proto", "upval"};

void luaT_init(lua_State* L) {
  static const char* const names[] = {"__index", "__newindex", "__gc", "__mode", "__eq",
                                      "__add", "__sub", "__mul", "__div", "__pow",
                                      "__unm", "__lt", "__le", "__concat", "__call"};
  // Position ties each name to its event, so names must keep the order of TMS.
  for (int i = 0; i < TM_N; i++) {
    G(L)->tmname[i] = luaS_new(L, names[i]);
    G(L)->tmname[i]->marked |= FIXEDBIT;
  }
}

// The events __index to __eq remember their absence in the flags byte.
const TValue* luaT_gettm(Table* events, TMS event, TString* ename) {
  const TValue* tm = luaH_getstr(events, ename);
  if (ttisnil(tm)) {
    // Sets one bit per missing event, for example 1 << 4 for event 4; luaH_set clears them all.
    if (event <= TM_EQ) events->flags = static_cast<uint8_t>(events->flags | (1u << event));
    return nullptr;
  }
  return tm;
}

const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event) {
  switch (ttype(o)) {
    case LUA_TTABLE: {
      Table* mt = hvalue(o)->metatable;
      return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject;
    }
    case LUA_TUSERDATA: {
      Table* mt = uvalue(o)->metatable;
      return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject;
    }
    default:
      return &G(L)->typetables[ttype(o)];
  }
}

Table* luaT_getmetatableany(lua_State* L, const TValue* o) {
  switch (ttype(o)) {
    case LUA_TTABLE: return hvalue(o)->metatable;
    case LUA_TUSERDATA: return uvalue(o)->metatable;
    default: {
      const TValue* tt = &G(L)->typetables[ttype(o)];
      // A type without a table in its entry has no metatable, reported as null.
      return ttistable(tt) ? hvalue(tt) : nullptr;
    }
  }
}
