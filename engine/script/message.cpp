// Messages as script values, and the script's own message copies.
#include "engine/script/message.h"

#include <string>

#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "engine/script/script.h"

namespace {
const char kMetatable[] = "qrMessageMetatable";

int MessageGc(lua_State* L) {
  if (lua_type(L, 1) == LUA_TUSERDATA) delete static_cast<TMessage*>(lua_touserdata(L, 1));
  return 0;
}

int MessageIndex(lua_State* L) {
  TMessage* m = lua_type(L, 1) == LUA_TUSERDATA ? static_cast<TMessage*>(lua_touserdata(L, 1)) : nullptr;
  const char* key = lua_tostring(L, 2);
  // No results reads as nil in the script, the same as an unknown key.
  if (!m || !key) return 0;
  if (std::string(key) == "type") {
    lua_pushnumber(L, m->GetType());
    return 1;
  }
  if (std::string(key) == "name") {
    lua_pushlstring(L, m->GetName().c_str(), (size_t)m->GetName().length());
    return 1;
  }
  lua_pushnil(L);
  return 1;
}
}  // namespace

// Must run before the first PushMessage, which looks the table up by name and would otherwise find
// nil. In each lua_settable with -3, the new table lies below the key and the function.
void CreateMessageMetatable(lua_State* L) {
  lua_pushstring(L, kMetatable);
  lua_newtable(L);
  lua_pushstring(L, "__gc");
  lua_pushcfunction(L, MessageGc);
  lua_settable(L, -3);
  lua_pushstring(L, "__index");
  lua_pushcfunction(L, MessageIndex);
  lua_settable(L, -3);
  lua_settable(L, LUA_REGISTRYINDEX);
}

void PushMessage(lua_State* L, TMessage* message) {
  if (message && message->IsKindOf(TLuaMessage::Id())) {
    TLuaMessage* lm = static_cast<TLuaMessage*>(message);
    // Pushed before the delete, because the message holds a registry reference to the value; after
    // that the stack keeps it alive.
    lm->PushValue();
    delete lm;
    return;
  }
  lua_pushboxedpointer(L, message);
  lua_pushstring(L, kMetatable);
  lua_gettable(L, LUA_REGISTRYINDEX);
  lua_setmetatable(L, -2);
}

bool IsMessageUserdata(lua_State* L, int index) {
  // Nil passes as "no message", so true does not promise a usable pointer.
  if (lua_isnil(L, index)) return true;
  // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack level.
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
  lua_pushstring(L, kMetatable);
  lua_gettable(L, LUA_REGISTRYINDEX);
  // Compares the two tables by identity, so userdata with some other metatable is refused.
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

TMessage* ToMessage(lua_State* L, int index) {
  // Nil needs its own test here, since IsMessageUserdata accepts it.
  if (lua_isnil(L, index) || !IsMessageUserdata(L, index)) return nullptr;
  return static_cast<TMessage*>(lua_touserdata(L, index));
}

TLuaMessage::TLuaMessage(lua_State* L, int index, const TMessage& copyOf)
    : TMessage(copyOf.GetType(), copyOf.GetName(), copyOf.GetTarget()) {
  // TLuaObject takes the top value off the stack, so a copy is pushed and the script's own value
  // stays at its index.
  lua_pushvalue(L, index);
  mValue = new TLuaObject(L);
}

TLuaMessage::~TLuaMessage() { delete mValue; }

void TLuaMessage::PushValue() const { mValue->Push(); }
