// Script functions that capture an engine function, or an object and one
// of its members. A binder pushes a host closure whose one upvalue is a
// userdata record; the thunk reads the record and the marshaller checks
// every argument (first to last), converts them, calls and pushes the
// result. Engine objects travel as boxed pointers whose metatable is
// stored in the registry under a class name.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "engine/script/script.h"
#include "engine/base/str.h"

// A class whose pointers scripts hold: specialise with the registry name
// of its metatable. PushNull: a null pointer is pushed as a boxed null
// pointer (window messages) rather than nil.
template <typename T>
struct LuaClassName;

#define SKV_LUA_CLASS(Type, Name, PushNullBoxed)            \
  template <>                                              \
  struct LuaClassName<Type> {                              \
    static const char* Get() { return Name; }             \
    static constexpr bool kPushNull = PushNullBoxed;      \
  };

namespace luabind {

template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T, typename = void>
struct IsNamedClass : std::false_type {};
template <typename T>
struct IsNamedClass<T*, std::void_t<decltype(LuaClassName<std::remove_cv_t<T>>::Get())>> : std::true_type {};

// The registry entry of a class name equals the value's metatable.
inline bool HasClassMetatable(lua_State* L, int idx, const char* name) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return false;
  if (!lua_getmetatable(L, idx)) return false;
  lua_pushstring(L, name);
  lua_gettable(L, LUA_REGISTRYINDEX);
  bool same = lua_equal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

template <typename T, typename = void>
struct Arg;

template <typename T>
struct Arg<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  // Integers truncate toward zero; out-of-range values clamp.
  static T Get(lua_State* L, int i, bool&) {
    double d = lua_tonumber(L, i);
    if constexpr (std::is_integral_v<T>) {
      if (!(d == d)) return 0;
      if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
      if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
      return static_cast<T>(d);
    } else {
      return static_cast<T>(d);
    }
  }
};

template <>
struct Arg<bool> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool Get(lua_State* L, int i, bool&) { return lua_toboolean(L, i) != 0; }
};

template <>
struct Arg<str> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNONE; }
  static str Get(lua_State* L, int i, bool&) {
    if (lua_type(L, i) == LUA_TNONE) return str();
    return str(lua_tostring(L, i), static_cast<int>(lua_strlen(L, i)));
  }
};

template <>
struct Arg<const char*> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static const char* Get(lua_State* L, int i, bool&) { return lua_tostring(L, i); }
};

// A table argument is valid until the next entry into the script.
template <>
struct Arg<TLuaTable*> {
  static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static TLuaTable* Get(lua_State* L, int i, bool& own) {
    lua_pushvalue(L, i);
    TLuaTable* t = new TLuaTable(L);
    if (TScript* s = TScript::FromState(L))
      s->AutoRelease(t);
    else
      own = true;  // no script to hold it: freed after the call
    return t;
  }
};

template <typename T>
struct Arg<T*, std::enable_if_t<IsNamedClass<T*>::value>> {
  static bool Check(lua_State* L, int i) {
    if (lua_type(L, i) == LUA_TNIL) return true;
    return HasClassMetatable(L, i, LuaClassName<std::remove_cv_t<T>>::Get());
  }
  static T* Get(lua_State* L, int i, bool&) {
    if (lua_type(L, i) == LUA_TNIL) return nullptr;
    return static_cast<T*>(lua_touserdata(L, i));
  }
};

template <typename T>
inline void PushNamed(lua_State* L, T* p) {
  typedef LuaClassName<std::remove_cv_t<T>> N;
  if (p == nullptr && !N::kPushNull) {
    lua_pushnil(L);
    return;
  }
  lua_pushboxedpointer(L, const_cast<void*>(static_cast<const void*>(p)));
  lua_pushstring(L, N::Get());
  lua_gettable(L, LUA_REGISTRYINDEX);
  lua_setmetatable(L, -2);
}

template <typename R>
inline int Push(lua_State* L, R&& r) {
  typedef Plain<R> P;
  if constexpr (std::is_same_v<P, bool>) {
    lua_pushboolean(L, r ? 1 : 0);
  } else if constexpr (std::is_arithmetic_v<P>) {
    lua_pushnumber(L, static_cast<lua_Number>(r));
  } else if constexpr (std::is_same_v<P, str>) {
    lua_pushlstring(L, r.c_str(), static_cast<size_t>(r.length()));
  } else {
    static_assert(IsNamedClass<P>::value, "no script form for this result type");
    PushNamed(L, r);
  }
  return 1;
}

// Checks every argument from the first; the first that fails raises the
// argument error and nothing is called.
template <typename... A, size_t... I>
inline void CheckAll(lua_State* L, int first, std::index_sequence<I...>) {
  int bad = 0;
  ((bad == 0 && !Arg<Plain<A>>::Check(L, first + static_cast<int>(I)) ? (bad = first + static_cast<int>(I)) : 0), ...);
  if (bad) luaL_argerror(L, bad, "bad argument");
}

struct TableOwner {
  TLuaTable* t = nullptr;
  ~TableOwner() { delete t; }
};

template <typename A>
inline Plain<A> GetOne(lua_State* L, int i, TableOwner& owner) {
  bool own = false;
  Plain<A> v = Arg<Plain<A>>::Get(L, i, own);
  if constexpr (std::is_same_v<Plain<A>, TLuaTable*>) {
    if (own) owner.t = v;
  }
  return v;
}

template <typename F, typename... A, size_t... I>
inline int Invoke(lua_State* L, int first, F call, std::index_sequence<I...> seq) {
  CheckAll<A...>(L, first, seq);
  TableOwner owners[sizeof...(A) + 1];
  std::tuple<Plain<A>...> args{GetOne<A>(L, first + static_cast<int>(I), owners[I])...};
  typedef decltype(std::apply(call, args)) R;
  if constexpr (std::is_void_v<R>) {
    std::apply(call, args);
    return 0;
  } else {
    return Push(L, std::apply(call, args));
  }
}

template <typename R, typename... A>
struct FreeRecord {
  R (*fn)(A...);
};

template <typename T, typename M>
struct MemberRecord {
  T* object;
  M member;
  ptrdiff_t offset;  // added to the object for a member of another base
  T* Target() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset); }
};

template <typename R, typename... A>
int FreeThunk(lua_State* L) {
  auto* rec = static_cast<FreeRecord<R, A...>*>(lua_touserdata(L, lua_upvalueindex(1)));
  auto fn = rec->fn;
  return Invoke<decltype(fn), A...>(L, 1, fn, std::index_sequence_for<A...>{});
}

template <typename T, typename M, typename R, typename... A>
int MemberThunk(lua_State* L) {
  auto* rec = static_cast<MemberRecord<T, M>*>(lua_touserdata(L, lua_upvalueindex(1)));
  T* obj = rec->Target();
  M m = rec->member;
  auto call = [obj, m](auto&&... a) -> R { return (obj->*m)(std::forward<decltype(a)>(a)...); };
  return Invoke<decltype(call), A...>(L, 1, call, std::index_sequence_for<A...>{});
}

template <typename T>
int RawThunk(lua_State* L) {
  typedef int (T::*M)(lua_State*);
  auto* rec = static_cast<MemberRecord<T, M>*>(lua_touserdata(L, lua_upvalueindex(1)));
  return (rec->Target()->*(rec->member))(L);
}

template <typename T, typename M, typename R, typename... A>
void PushMember(lua_State* L, T* object, M member, ptrdiff_t offset) {
  auto* rec = static_cast<MemberRecord<T, M>*>(lua_newuserdata(L, sizeof(MemberRecord<T, M>)));
  new (rec) MemberRecord<T, M>{object, member, offset};
  lua_pushcclosure(L, &MemberThunk<T, M, R, A...>, 1);
}

}  // namespace luabind

// Pushes a closure calling a free function.
template <typename R, typename... A>
void LuaBindFunction(lua_State* L, R (*fn)(A...)) {
  auto* rec = static_cast<luabind::FreeRecord<R, A...>*>(lua_newuserdata(L, sizeof(luabind::FreeRecord<R, A...>)));
  rec->fn = fn;
  lua_pushcclosure(L, &luabind::FreeThunk<R, A...>, 1);
}

// Pushes a closure calling a member of an object; offset is added to the
// object pointer first (a member reached through another base).
template <typename T, typename R, typename... A>
void LuaBindMethod(lua_State* L, T* object, R (T::*member)(A...), ptrdiff_t offset = 0) {
  luabind::PushMember<T, R (T::*)(A...), R, A...>(L, object, member, offset);
}
template <typename T, typename R, typename... A>
void LuaBindMethod(lua_State* L, T* object, R (T::*member)(A...) const, ptrdiff_t offset = 0) {
  luabind::PushMember<T, R (T::*)(A...) const, R, A...>(L, object, member, offset);
}

// Pushes a closure calling a member that reads and pushes the stack itself.
template <typename T>
void LuaBindRaw(lua_State* L, T* object, int (T::*member)(lua_State*)) {
  typedef int (T::*M)(lua_State*);
  auto* rec = static_cast<luabind::MemberRecord<T, M>*>(lua_newuserdata(L, sizeof(luabind::MemberRecord<T, M>)));
  new (rec) luabind::MemberRecord<T, M>{object, member, 0};
  lua_pushcclosure(L, &luabind::RawThunk<T>, 1);
}

// Stores the closure that a binder pushes as a global.
template <typename Binder>
void LuaSetGlobalClosure(lua_State* L, const char* name, Binder&& bind) {
  lua_pushstring(L, name);
  bind();
  lua_settable(L, LUA_GLOBALSINDEX);
}

// The marshaller of a free function taking one str.
int LuaCallStrFunction(void (*fn)(str), lua_State* L, int first);

namespace luabind {
inline int StrFunctionThunk(lua_State* L) {
  auto* rec = static_cast<FreeRecord<void, str>*>(lua_touserdata(L, lua_upvalueindex(1)));
  return LuaCallStrFunction(rec->fn, L, 1);
}
}  // namespace luabind

// A free function taking one str goes through its own marshaller.
inline void LuaBindFunction(lua_State* L, void (*fn)(str)) {
  auto* rec = static_cast<luabind::FreeRecord<void, str>*>(lua_newuserdata(L, sizeof(luabind::FreeRecord<void, str>)));
  rec->fn = fn;
  lua_pushcclosure(L, &luabind::StrFunctionThunk, 1);
}
