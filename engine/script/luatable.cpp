// References to script values kept in the registry, typed field reads of
// referenced tables, and the stack guard the accessors share.
#include <cstdio>

#include "lua/lauxlib.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/script/script.h"

// Records the stack height for Restore to return to. A null state gives a guard that does nothing.
LuaStackGuard::LuaStackGuard(lua_State* L) : mState(L), mTop(L ? lua_gettop(L) : 0) {}

void LuaStackGuard::Restore() {
  if (mState) lua_settop(mState, mTop);
}

// Takes the value on top of the stack and stores it in the registry under this object's address.
// The object must therefore stay at that address. lua_insert puts the key below the value, the
// order lua_rawset expects.
TLuaObject::TLuaObject(lua_State* L) : mState(L) {
  lua_pushlightuserdata(L, this);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

TLuaObject::~TLuaObject() {
  lua_pushlightuserdata(mState, this);
  // Storing nil removes the entry, so this reference no longer keeps the value alive. The Lua
  // state must still be open here.
  lua_pushnil(mState);
  lua_rawset(mState, LUA_REGISTRYINDEX);
}

void TLuaObject::Push() const {
  lua_pushlightuserdata(mState, const_cast<TLuaObject*>(this));
  lua_rawget(mState, LUA_REGISTRYINDEX);
}

str TLuaObject::GetString() const {
  LuaStackGuard guard(mState);
  Push();
  const char* s = lua_tostring(mState, -1);
  // lua_tostring converts a number in place, but only the pushed copy; the referenced value stays
  // a number. Other types give null, hence "".
  return s ? str(s, static_cast<int>(lua_strlen(mState, -1))) : str();
}

double TLuaObject::GetNumber() const {
  LuaStackGuard guard(mState);
  Push();
  return lua_tonumber(mState, -1);
}

TLuaTable::TLuaTable(lua_State* L) : TLuaObject(L) {
  // The base constructor took the value off the stack, so it is pushed again for the check.
  Push();
  if (!lua_istable(L, -1)) AssertFailed("lua_istable(state,-1)", "src/core/luatable", 35);
  lua_pop(L, 1);
}

// Leaves exactly one value, the field or nil, whatever the reference holds. The stack goes from
// table, to table and name, to table and value, to value alone.
void TLuaTable::PushField(const char* name) const {
  Push();
  if (!lua_istable(mState, -1)) {
    // A reference made from another value reads as empty.
    lua_pop(mState, 1);
    lua_pushnil(mState);
    return;
  }
  lua_pushstring(mState, name);
  lua_gettable(mState, -2);
  lua_remove(mState, -2);
}

void TLuaTable::PushFieldAt(double index) const {
  Push();
  // Tested first because lua_gettable raises a script error on most values that are not tables.
  if (!lua_istable(mState, -1)) {
    lua_pop(mState, 1);
    lua_pushnil(mState);
    return;
  }
  lua_pushnumber(mState, index);
  lua_gettable(mState, -2);
  lua_remove(mState, -2);
}

namespace {
// A string field gives its text, a number its "%.14g" text, others "".
str FieldText(lua_State* L) {
  int t = lua_type(L, -1);
  if (t == LUA_TSTRING) return str(lua_tostring(L, -1), static_cast<int>(lua_strlen(L, -1)));
  if (t == LUA_TNUMBER) return str::Format("%.14g", lua_tonumber(L, -1));
  return str();
}
}  // namespace

str TLuaTable::GetString(const char* name, const str& def) const {
  LuaStackGuard guard(mState);
  PushField(name);
  // Only nil selects the default: a field holding a table or a boolean gives "", not def.
  return lua_isnil(mState, -1) ? def : FieldText(mState);
}

str TLuaTable::GetStringAt(double index, const str& def) const {
  LuaStackGuard guard(mState);
  PushFieldAt(index);
  return lua_isnil(mState, -1) ? def : FieldText(mState);
}

double TLuaTable::GetNumber(const char* name, double def) const {
  LuaStackGuard guard(mState);
  PushField(name);
  // Text is converted where possible: "12" gives 12, while "abc" gives 0 and not def.
  return lua_isnil(mState, -1) ? def : lua_tonumber(mState, -1);
}

double TLuaTable::GetNumberAt(double index, double def) const {
  LuaStackGuard guard(mState);
  PushFieldAt(index);
  return lua_isnil(mState, -1) ? def : lua_tonumber(mState, -1);
}

bool TLuaTable::GetBool(const char* name, bool def) const {
  LuaStackGuard guard(mState);
  PushField(name);
  // Lua's truth rule applies, so 0 and "" count as true and only a stored false gives false.
  return lua_isnil(mState, -1) ? def : lua_toboolean(mState, -1) != 0;
}

// Null for a missing field or one that is not a table; otherwise the caller owns the new object.
TLuaTable* TLuaTable::GetTable(const char* name) const {
  LuaStackGuard guard(mState);
  PushField(name);
  if (!lua_istable(mState, -1)) return nullptr;
  return new TLuaTable(mState);
}

TLuaTable* TLuaTable::GetTableAt(double index) const {
  LuaStackGuard guard(mState);
  PushFieldAt(index);
  if (!lua_istable(mState, -1)) return nullptr;
  return new TLuaTable(mState);
}

// One step of a walk. Start with a null key; each call deletes the old key object, sets the next
// and returns a value the caller must delete. At the end both are null, but a caller that stops
// early still has the key to delete.
TLuaObject* TLuaTable::GetNext(TLuaObject*& key) const {
  LuaStackGuard guard(mState);
  Push();
  if (key)
    key->Push();
  else
    lua_pushnil(mState);
  // Deleted only after its value was pushed: the stack now keeps that value alive for lua_next.
  delete key;
  key = nullptr;
  if (!lua_istable(mState, -2)) return nullptr;
  if (!lua_next(mState, -2)) return nullptr;
  // lua_next leaves the key below the value, and each TLuaObject takes the top entry, so the value
  // must be wrapped first.
  TLuaObject* value = new TLuaObject(mState);
  key = new TLuaObject(mState);
  return value;
}

void TLuaTable::AutoRelease() {
  // The owner is found in the registry, where scripts cannot replace it.
  TScript* owner = TScript::FromState(mState);
  SKV_ASSERT_AT(owner != nullptr, "src/core/luatable", 120);
  if (owner) owner->AutoRelease(this);
}

double TWindowStyle::GetNumber(const char* name, double def) const {
  if (!mTable) return def;
  lua_State* L = mTable->GetState();
  LuaStackGuard guard(L);
  TScript* script = TScript::FromState(L);
  if (!script) return mTable->GetNumber(name, def);
  mTable->Push();
  return script->GetNumber(name, def);
}
