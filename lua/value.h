// Script values and the collectable objects behind them.
#ifndef SKV_LUA_VALUE_H
#define SKV_LUA_VALUE_H

#include <cstdint>
#include <cstring>
#include "lua.h"

// Tags beyond the value types: objects that are never values.
#define LUA_TPROTO 10
#define LUA_TUPVAL 11
// A hash key whose value was removed and whose object may be gone.
#define LUA_TDEADKEY 12

#define NUMTAGS 11

typedef uint32_t Instruction;

struct GCObject {
  GCObject* gcnext;
  uint8_t tag;
  uint8_t mark;
};

struct TString;
struct Table;
struct Closure;
struct Udata;
struct Proto;
struct UpVal;

// A script value: a type tag and its payload. Tags 4 and up (but not
// LUA_TDEADKEY) carry a collectable object.
union Payload {
  GCObject* gc;
  void* p;
  lua_Number n;
  int b;
};

struct Value {
  Payload as;
  int tag;
};
typedef Value* StackSlot;

inline int tagOf(const Value* o) { return o->tag; }
inline bool isNil(const Value* o) { return o->tag == LUA_TNIL; }
inline bool isNumber(const Value* o) { return o->tag == LUA_TNUMBER; }
inline bool isString(const Value* o) { return o->tag == LUA_TSTRING; }
inline bool isWString(const Value* o) { return o->tag == LUA_TWSTRING; }
inline bool isTable(const Value* o) { return o->tag == LUA_TTABLE; }
inline bool isFunction(const Value* o) { return o->tag == LUA_TFUNCTION; }
inline bool isBoolean(const Value* o) { return o->tag == LUA_TBOOLEAN; }
inline bool isUserdata(const Value* o) { return o->tag == LUA_TUSERDATA; }
inline bool isThread(const Value* o) { return o->tag == LUA_TTHREAD; }
inline bool isLightUserdata(const Value* o) { return o->tag == LUA_TLIGHTUSERDATA; }
inline bool isCollectable(const Value* o) { return o->tag >= LUA_TSTRING && o->tag != LUA_TDEADKEY; }
inline bool isFalsy(const Value* o) { return o->tag == LUA_TNIL || (o->tag == LUA_TBOOLEAN && o->as.b == 0); }

inline GCObject* gcOf(const Value* o) { return o->as.gc; }
inline void* pointerOf(const Value* o) { return o->as.p; }
inline lua_Number numberOf(const Value* o) { return o->as.n; }
inline int boolOf(const Value* o) { return o->as.b; }
#define stringOf(o) (reinterpret_cast<TString*>((o)->as.gc))
#define userdataOf(o) (reinterpret_cast<Udata*>((o)->as.gc))
#define closureOf(o) (reinterpret_cast<Closure*>((o)->as.gc))
#define tableOf(o) (reinterpret_cast<Table*>((o)->as.gc))
#define threadOf(o) (reinterpret_cast<lua_State*>((o)->as.gc))

inline void setNil(Value* o) {
  o->tag = LUA_TNIL;
  o->as.gc = nullptr;
}
inline void setNumber(Value* o, lua_Number x) {
  o->tag = LUA_TNUMBER;
  o->as.n = x;
}
inline void setBool(Value* o, int x) {
  o->tag = LUA_TBOOLEAN;
  o->as.gc = nullptr;
  o->as.b = x;
}
inline void setPointer(Value* o, void* x) {
  o->tag = LUA_TLIGHTUSERDATA;
  o->as.p = x;
}
inline void setObject(Value* o, GCObject* x, int tag) {
  o->tag = tag;
  o->as.gc = x;
}
#define setString(o, x) setObject(o, reinterpret_cast<GCObject*>(x), (x)->tag)
#define setTable(o, x) setObject(o, reinterpret_cast<GCObject*>(x), LUA_TTABLE)
#define setClosure(o, x) setObject(o, reinterpret_cast<GCObject*>(x), LUA_TFUNCTION)
#define setUserdata(o, x) setObject(o, reinterpret_cast<GCObject*>(x), LUA_TUSERDATA)
#define setThread(o, x) setObject(o, reinterpret_cast<GCObject*>(x), LUA_TTHREAD)
inline void copyValue(Value* d, const Value* s) { *d = *s; }

// Narrow (tag 4) and wide (tag 9) strings share one layout; the characters
// follow the header with one terminating zero character.
struct TString : GCObject {
  uint8_t reserved;
  uint32_t hash;
  size_t len;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  lua_WChar* units() { return reinterpret_cast<lua_WChar*>(this + 1); }
};
inline char* textOf(TString* ts) { return ts->bytes(); }
#define stringBytes(o) (stringOf(o)->bytes())

struct Udata : GCObject {
  Table* metatable;
  size_t len;  // even; 1 flags a boxed pointer
  void* block() { return reinterpret_cast<void*>(this + 1); }
};
#define UDATA_BOXED 1

struct LocVar {
  TString* varname;
  int startpc;
  int endpc;
};

struct Proto : GCObject {
  Value* k;
  Instruction* code;
  Proto** p;
  int* lineinfo;
  LocVar* locvars;
  TString** upvalues;
  TString* source;
  int sizeupvalues;
  int sizek;
  int sizecode;
  int sizelineinfo;
  int sizep;
  int sizelocvars;
  int lineDefined;
  GCObject* grayNext;
  uint8_t nups;
  uint8_t numparams;
  uint8_t is_vararg;
  uint8_t maxstacksize;
};

struct UpVal : GCObject {
  Value* v;  // the stack slot while open, else &value
  Value value;
  UpVal* opennext;  // the owning thread's open list
};

struct Closure : GCObject {
  uint8_t isC;
  uint8_t nupvalues;
  GCObject* grayNext;
  Value g;  // environment
  lua_CFunction f;  // host closures
  Proto* p;  // script closures
  // Host closures hold values, script closures pointers to upvalues.
  Value* cupvalue() { return reinterpret_cast<Value*>(this + 1); }
  UpVal** lupvalue() { return reinterpret_cast<UpVal**>(this + 1); }
};

struct Node {
  Value key;
  Value val;
  Node* next;
};

struct Table : GCObject {
  uint8_t flags;  // absent-metamethod cache
  uint8_t lsizenode;
  uint8_t builtInLog;  // log2 of the nodes allocated with the table, 0 for none
  Table* metatable;
  Value* array;
  Node* node;
  Node* firstfree;
  GCObject* grayNext;
  int sizearray;
};

// The value every absent entry reads as.
extern const Value kNilValue;
inline const Value* nilValue() { return &kNilValue; }

int luaO_log2(unsigned int x);
int luaO_int2fb(unsigned int x);
// The size a table-constructor byte stands for.
inline int luaO_fb2int(int x) { return (x & 7) << (x >> 3); }
int luaO_rawequalObj(const Value* t1, const Value* t2);
int luaO_str2d(const char* s, lua_Number* result);
int luaO_wstr2d(const lua_WChar* s, lua_Number* result);
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, int len);
// Truncation toward zero to the low 32 bits; out-of-range and NaN give 0.
uint32_t luaO_touint32(lua_Number n);
void luaO_fmtnum(char* buf, lua_Number n);

#endif
