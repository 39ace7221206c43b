/*
 * Maps values to their metamethods. initEventNames must run first, because luaT_gettmbyobj
 * searches metatables by the names it stores in the global state. Tables and userdata carry their
 * own metatable, while other values share one entry per type tag. luaT_gettm reports a missing
 * event as null, but luaT_gettmbyobj reports it as a nil value.
 */
#include "metamethods.h"

#include "strtable.h"
#include "table.h"

const char* const kTypeNames[] = {"nil", "boolean", "userdata", "number", "string", "table",
                                      "function", "userdata", "thread", "wstring", "proto", "upval"};

void initEventNames(lua_State* L) {
  // The position in this list is the event's number, so the order must match MetaEvent.
  static const char* const kEvents[EV_COUNT] = {"__index", "__newindex", "__gc", "__mode", "__eq",
                                            "__add", "__sub", "__mul", "__div", "__pow",
                                            "__unm", "__lt", "__le", "__concat", "__call"};
  for (int e = 0; e < EV_COUNT; e++) {
    StringObj* name = internCString(L, kEvents[e]);
    name->mark |= FIXEDBIT;  // never collected
    globalOf(L)->eventNames[e] = name;
  }
}

const Value* luaT_gettm(Table* events, MetaEvent event, StringObj* ename) {
  const Value* tm = luaH_getstr(events, ename);
  if (!isNil(tm)) return tm;
  // Only events up to EV_EQ have a bit in this byte-sized cache; later ones are searched again
  // each time.
  if (event <= EV_EQ) events->absentEvents = static_cast<uint8_t>(events->absentEvents | (1u << event));
  return nullptr;
}

Table* luaT_getmetatableany(lua_State* L, const Value* o) {
  if (isTable(o)) return tableOf(o)->metatable;
  if (isUserdata(o)) return userdataOf(o)->metatable;
  const Value* typeTable = &globalOf(L)->typeTables[tagOf(o)];
  return isTable(typeTable) ? tableOf(typeTable) : nullptr;
}

const Value* luaT_gettmbyobj(lua_State* L, const Value* o, MetaEvent event) {
  if (!isTable(o) && !isUserdata(o)) return &globalOf(L)->typeTables[tagOf(o)];
  Table* mt = luaT_getmetatableany(L, o);
  return mt != nullptr ? luaH_getstr(mt, globalOf(L)->eventNames[event]) : nilValue();
}
