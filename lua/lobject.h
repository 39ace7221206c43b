// Tagged values and the collectable objects behind them.
#ifndef SKV_LOBJECT_H
#define SKV_LOBJECT_H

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

// The common head of the collectable structs below. They derive from it, which is what lets the
// value macros cast a GCObject pointer to the type the tag names.
struct GCObject {
  GCObject* gcnext;
  uint8_t tt;
  uint8_t marked;
};

struct TString;
struct Table;
struct Closure;
struct Udata;
struct Proto;
struct UpVal;

// Nothing in the union tells which member is live; the tag beside it in TValue does, so read it
// only after checking the tag.
union Value {
  GCObject* gc;
  void* p;
  lua_Number n;
  int b;
};

struct TValue {
  Value value;
  int tt;
};
typedef TValue* StkId;

#define ttype(o) ((o)->tt)
#define ttisnil(o) (ttype(o) == LUA_TNIL)
#define ttisnumber(o) (ttype(o) == LUA_TNUMBER)
#define ttisstring(o) (ttype(o) == LUA_TSTRING)
#define ttiswstring(o) (ttype(o) == LUA_TWSTRING)
#define ttistable(o) (ttype(o) == LUA_TTABLE)
#define ttisfunction(o) (ttype(o) == LUA_TFUNCTION)
#define ttisboolean(o) (ttype(o) == LUA_TBOOLEAN)
#define ttisuserdata(o) (ttype(o) == LUA_TUSERDATA)
#define ttisthread(o) (ttype(o) == LUA_TTHREAD)
#define ttislightuserdata(o) (ttype(o) == LUA_TLIGHTUSERDATA)
// Depends on the numbering: tags from LUA_TSTRING up carry an object. Dead keys are left out
// because their pointer may no longer lead to one.
#define iscollectable(o) (ttype(o) >= LUA_TSTRING && ttype(o) != LUA_TDEADKEY)

#define gcvalue(o) ((o)->value.gc)
#define pvalue(o) ((o)->value.p)
#define nvalue(o) ((o)->value.n)
#define tsvalue(o) (reinterpret_cast<TString*>((o)->value.gc))
#define uvalue(o) (reinterpret_cast<Udata*>((o)->value.gc))
#define clvalue(o) (reinterpret_cast<Closure*>((o)->value.gc))
#define hvalue(o) (reinterpret_cast<Table*>((o)->value.gc))
#define bvalue(o) ((o)->value.b)
#define thvalue(o) (reinterpret_cast<lua_State*>((o)->value.gc))

// Only nil and false count as false; the number 0 and the empty string are true.
#define l_isfalse(o) (ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0))

inline void setnilvalue(TValue* o) { o->tt = LUA_TNIL; o->value.gc = nullptr; }
inline void setnvalue(TValue* o, lua_Number x) { o->tt = LUA_TNUMBER; o->value.n = x; }
// The pointer is cleared first because b covers only part of the union, and stale bytes would
// otherwise remain in the rest.
inline void setbvalue(TValue* o, int x) { o->tt = LUA_TBOOLEAN; o->value.gc = nullptr; o->value.b = x; }
inline void setpvalue(TValue* o, void* x) { o->tt = LUA_TLIGHTUSERDATA; o->value.p = x; }
inline void setgcvalue(TValue* o, GCObject* x, int tt) { o->tt = tt; o->value.gc = x; }
// Takes the tag from the string itself, so narrow and wide strings both keep theirs. The argument
// x is evaluated twice.
#define setsvalue(o, x) setgcvalue(o, reinterpret_cast<GCObject*>(x), (x)->tt)
#define sethvalue(o, x) setgcvalue(o, reinterpret_cast<GCObject*>(x), LUA_TTABLE)
#define setclvalue(o, x) setgcvalue(o, reinterpret_cast<GCObject*>(x), LUA_TFUNCTION)
#define setuvalue(o, x) setgcvalue(o, reinterpret_cast<GCObject*>(x), LUA_TUSERDATA)
#define setthvalue(o, x) setgcvalue(o, reinterpret_cast<GCObject*>(x), LUA_TTHREAD)
#define setobj(d, s) (*(d) = *(s))

// Narrow (tag 4) and wide (tag 9) strings share one layout; the characters
// follow the header with one terminating zero character.
struct TString : GCObject {
  // Zero for ordinary strings, else the position in the lexer's word list plus one.
  uint8_t reserved;
  uint32_t hash;
  size_t len;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  // Shares its address with bytes(), so the object's tag must decide which of the two to call.
  lua_WChar* units() { return reinterpret_cast<lua_WChar*>(this + 1); }
};
#define getstr(ts) ((ts)->bytes())
#define svalue(o) getstr(tsvalue(o))

struct Udata : GCObject {
  Table* metatable;
  size_t len;  // even; 1 flags a boxed pointer
  // The data follows the header in the same allocation, so a block has to be allocated with both
  // sizes together.
  void* block() { return reinterpret_cast<void*>(this + 1); }
};
#define UDATA_BOXED 1

struct LocVar {
  TString* varname;
  int startpc;
  int endpc;
};

// A compiled function. The arrays are separate blocks with their lengths in the size fields, and
// those lengths are needed to free them, since luaM_realloc takes the old size.
struct Proto : GCObject {
  TValue* k;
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
  GCObject* gclist;
  uint8_t nups;
  uint8_t numparams;
  uint8_t is_vararg;
  uint8_t maxstacksize;
};

struct UpVal : GCObject {
  // Code reads and writes through v in both states, so closing an upvalue means copying the slot
  // into value and pointing v there.
  TValue* v;  // the stack slot while open, else &value
  TValue value;
  UpVal* opennext;  // the owning thread's open list
};

struct Closure : GCObject {
  uint8_t isC;
  uint8_t nupvalues;
  GCObject* gclist;
  TValue g;  // environment
  lua_CFunction f;  // host closures
  Proto* p;  // script closures
  // Host closures hold values, script closures pointers to upvalues.
  TValue* cupvalue() { return reinterpret_cast<TValue*>(this + 1); }
  // Starts at the same address as cupvalue(), so isC must be checked before either is used, and
  // the allocation must have room for nupvalues entries of the matching kind.
  UpVal** lupvalue() { return reinterpret_cast<UpVal**>(this + 1); }
};

struct Node {
  TValue key;
  TValue val;
  Node* next;
};

struct Table : GCObject {
  uint8_t flags;  // absent-metamethod cache
  // Base-2 logarithm of the number of nodes, so that number is a power of two: 3 stands for 8
  // nodes, and 0 for one.
  uint8_t lsizenode;
  Table* metatable;
  TValue* array;
  Node* node;
  Node* firstfree;
  GCObject* gclist;
  int sizearray;
};

#define sizenode(t) (1 << ((t)->lsizenode))
#define gnode(t, i) (&(t)->node[i])

// A shared constant nil that can be pointed to where there is no real slot; it must not be written
// to.
#define luaO_nilobject (&luaO_nilobject_)
extern const TValue luaO_nilobject_;

int luaO_log2(unsigned int x);
int luaO_int2fb(unsigned int x);
// Shifts the low three bits left by the upper five, the reverse of luaO_int2fb up to its rounding.
#define fb2int(x) (((x) & 7) << ((x) >> 3))
int luaO_rawequalObj(const TValue* t1, const TValue* t2);
int luaO_str2d(const char* s, lua_Number* result);
int luaO_wstr2d(const lua_WChar* s, lua_Number* result);
// The result is also left on top of the stack; popping it lets the collector free the text behind
// the returned pointer.
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, int len);
// Truncation toward zero to the low 32 bits; out-of-range and NaN give 0.
uint32_t luaO_touint32(lua_Number n);
void luaO_fmtnum(char* buf, lua_Number n);

#endif
