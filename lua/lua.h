// The script language as the host sees it: states and threads, a stack of
// values per call, conversions, tables, calls, loading, coroutines, the
// collector and the debug interface.
#ifndef SKV_LUA_H
#define SKV_LUA_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Types and fixed numbers --------------------------------------------------

struct lua_State;
typedef struct lua_State lua_State;
typedef double lua_Number;
typedef uint16_t lua_WChar;  // one unit of a wide string

// A host function: arguments on its stack, returns how many results it left.
typedef int (*lua_CFunction)(lua_State* L);
// Chunk input: the next block and its size (null or 0 at the end).
typedef const char* (*lua_Chunkreader)(lua_State* L, void* ud, size_t* sz);
// Chunk output: 0 on success.
typedef int (*lua_Chunkwriter)(lua_State* L, const void* p, size_t sz, void* ud);
// Memory: resizes a block; new size 0 frees it, null answers a failure.
typedef void* (*lua_Alloc)(void* ud, void* block, size_t oldsize, size_t newsize);

#define LUA_VERSION "Lua 5.0.2"

// Value types (lua_type); LUA_TNONE names an index with no value.
#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7
#define LUA_TTHREAD 8
#define LUA_TWSTRING 9

// Call and load status.
#define LUA_ERRRUN 1
#define LUA_ERRFILE 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
#define LUA_ERRERR 5

// All results of a call.
#define LUA_MULTRET (-1)
// Stack slots a host function may use without lua_checkstack.
#define LUA_MINSTACK 20

// Pseudo-indices: the registry, the globals, the running host function's
// upvalues, and read-only registry entries (registry[n] at lua_registryref(n)).
#define LUA_REGISTRYINDEX (-10000)
#define LUA_GLOBALSINDEX (-10001)
#define lua_upvalueindex(i) (LUA_GLOBALSINDEX - (i))
#define LUA_REGISTRYREFBASE (-40000)
#define lua_registryref(n) (LUA_REGISTRYREFBASE - (n))

// ---- States and threads -----------------------------------------------------

// The allocator that states made afterwards use (null restores the process one).
void lua_setallocator(lua_Alloc f, void* ud);
void lua_getallocator(lua_Alloc* f, void** ud);
lua_State* lua_open(void);
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);
const char* lua_version(void);

// ---- The stack ----------------------------------------------------------------

int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_remove(lua_State* L, int idx);
void lua_insert(lua_State* L, int idx);
void lua_replace(lua_State* L, int idx);
int lua_checkstack(lua_State* L, int sz);
void lua_xmove(lua_State* from, lua_State* to, int n);
#define lua_pop(L, n) lua_settop(L, -(n)-1)

// ---- Reading values ---------------------------------------------------------

int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
int lua_isnumber(lua_State* L, int idx);
int lua_isstring(lua_State* L, int idx);
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
#define lua_isfunction(L, n) (lua_type(L, n) == LUA_TFUNCTION)
#define lua_istable(L, n) (lua_type(L, n) == LUA_TTABLE)
#define lua_islightuserdata(L, n) (lua_type(L, n) == LUA_TLIGHTUSERDATA)
#define lua_isnil(L, n) (lua_type(L, n) == LUA_TNIL)
#define lua_isboolean(L, n) (lua_type(L, n) == LUA_TBOOLEAN)
#define lua_iswstring(L, n) (lua_type(L, n) == LUA_TWSTRING)
#define lua_isnone(L, n) (lua_type(L, n) == LUA_TNONE)
#define lua_isnoneornil(L, n) (lua_type(L, n) <= 0)

int lua_equal(lua_State* L, int idx1, int idx2);
int lua_rawequal(lua_State* L, int idx1, int idx2);
int lua_lessthan(lua_State* L, int idx1, int idx2);

lua_Number lua_tonumber(lua_State* L, int idx);
int lua_toboolean(lua_State* L, int idx);
// A number is converted in place to a (narrow or wide) string.
const char* lua_tostring(lua_State* L, int idx);
const lua_WChar* lua_towstring(lua_State* L, int idx);
size_t lua_strlen(lua_State* L, int idx);  // bytes, or units of a wide string
lua_CFunction lua_tocfunction(lua_State* L, int idx);
// A boxed pointer gives the pointer it holds.
void* lua_touserdata(lua_State* L, int idx);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);

// ---- Pushing values ---------------------------------------------------------

void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
void lua_pushboolean(lua_State* L, int b);
void lua_pushlstring(lua_State* L, const char* s, size_t l);
void lua_pushstring(lua_State* L, const char* s);
#define lua_pushliteral(L, s) lua_pushlstring(L, "" s, sizeof(s) - 1)
void lua_pushlwstring(lua_State* L, const lua_WChar* s, size_t l);
void lua_pushwstring(lua_State* L, const lua_WChar* s);
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
#define lua_pushcfunction(L, f) lua_pushcclosure(L, f, 0)
void lua_pushlightuserdata(lua_State* L, void* p);
void lua_pushboxedpointer(lua_State* L, void* p);
void* lua_newuserdata(lua_State* L, size_t sz);
#define lua_boxpointer(L, u) (*(void**)(lua_newuserdata(L, sizeof(void*))) = (u))
#define lua_unboxpointer(L, i) (*(void**)(lua_touserdata(L, i)))
// The running host function's upvalues; returns their count.
int lua_pushupvalues(lua_State* L);

// ---- Tables, metatables, type tables and environments ---------------------------

void lua_newtable(lua_State* L);
void lua_gettable(lua_State* L, int idx);
void lua_settable(lua_State* L, int idx);
void lua_rawget(lua_State* L, int idx);
void lua_rawset(lua_State* L, int idx);
void lua_rawgeti(lua_State* L, int idx, int n);
void lua_rawseti(lua_State* L, int idx, int n);
int lua_next(lua_State* L, int idx);
// Raw number entries without going through the stack: whether t[k] is a
// number (stored in *n when it is), and t[k] = n; `key` is the index of k.
int lua_rawgetnumber(lua_State* L, int idx, int key, lua_Number* n);
void lua_rawsetnumber(lua_State* L, int idx, int key, lua_Number n);
// List work for the libraries, raw like lua_rawgeti: how many values t[1],
// t[2], ... come before the first nil, and moving the values of
// t[from .. from + count - 1] to t[to .. to + count - 1] as if through a
// copy (the ranges may overlap; a nil moved onto an absent key adds none).
int lua_rawcount(lua_State* L, int idx);
// The size a list at idx declares, read in one step: the number in its
// field named by the string at nKey when that number is not negative
// (returns 1), else the number the table at `sizes` (if it is one) holds
// under the list (returns 2), else none (returns 0). *n gets the number
// converted to int.
int lua_rawlistsize(lua_State* L, int idx, int nKey, int sizes, int* n);
// Stores n as that size: in the field (where = 1), else under the list in
// the table at `sizes`, which must be a table.
void lua_rawsetlistsize(lua_State* L, int idx, int nKey, int sizes, int where, int n);
// table.insert(t, v) and table.remove(t) of a list that declares its size
// (as above), each in one step: push stores the value on top (popping it)
// at size + 1 and counts it, returning 1; pop counts one less and pushes
// the last value, clearing its key, returning 1 (0 for an empty list, with
// nothing pushed). Both leave a list without a declared size (or with a
// negative one) alone: push returns 0, pop -1.
int lua_rawlistpush(lua_State* L, int idx, int nKey, int sizes);
int lua_rawlistpop(lua_State* L, int idx, int nKey, int sizes);
void lua_rawmove(lua_State* L, int idx, int from, int to, int count);
// Host functions that a generic for runs itself when it iterates a table
// with them, instead of calling them: `next` must do for a table and a key
// what lua_next does (push the next key and value, or one nil at the end),
// `inext` what an ipairs step does (for a number i, push i + 1 and the raw
// t[i + 1], or nothing when that is nil). Any other iterator, or one given
// something that is not a table, is called as usual. Null leaves one out.
void lua_setloopsteppers(lua_State* L, lua_CFunction next, lua_CFunction inext);
#define lua_getregistry(L) lua_pushvalue(L, LUA_REGISTRYINDEX)
#define lua_getglobal(L, s) (lua_pushstring(L, s), lua_gettable(L, LUA_GLOBALSINDEX))
#define lua_setglobal(L, s) (lua_pushstring(L, s), lua_insert(L, -2), lua_settable(L, LUA_GLOBALSINDEX))
#define lua_register(L, n, f) (lua_pushstring(L, n), lua_pushcfunction(L, f), lua_settable(L, LUA_GLOBALSINDEX))

// Tables and userdata have a metatable; other values answer their type table.
int lua_getmetatable(lua_State* L, int objindex);
int lua_setmetatable(lua_State* L, int objindex);
void lua_gettypetable(lua_State* L, int tag);
void lua_settypetable(lua_State* L, int tag);
void lua_getfenv(lua_State* L, int idx);
int lua_setfenv(lua_State* L, int idx);

// ---- Calls, errors and chunks --------------------------------------------------

void lua_call(lua_State* L, int nargs, int nresults);
int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc);
int lua_cpcall(lua_State* L, lua_CFunction func, void* ud);
int lua_error(lua_State* L);
void lua_concat(lua_State* L, int n);
int lua_load(lua_State* L, lua_Chunkreader reader, void* dt, const char* chunkname);
// Writes the script function on top as a binary chunk; 0 when it is not
// a script function without upvalues.
int lua_dump(lua_State* L, lua_Chunkwriter writer, void* data);

// ---- Coroutines ---------------------------------------------------------------

int lua_resume(lua_State* L, int narg);
int lua_yield(lua_State* L, int nresults);
// True while the thread's current call is suspended in a yield.
int lua_issuspended(lua_State* L);
// Host-level calls (lua_call, lua_pcall, metamethods) active in this
// thread; a host function may yield only when it is 0.
int lua_getccalls(lua_State* L);

// ---- Collector (figures in kilobytes) -------------------------------------------

int lua_getgcthreshold(lua_State* L);
int lua_getgccount(lua_State* L);
void lua_setgcthreshold(lua_State* L, int newthreshold);

// ---- Debug interface (there are no hooks) -----------------------------------------

struct lua_Debug {
  int event;
  const char* name;  // 'n'
  const char* namewhat;  // 'n': "global", "local", "field", "method" or ""
  const char* what;  // 'S': "Lua", "C", "main" or "tail"
  const char* source;  // 'S'
  int currentline;  // 'l'
  int nups;  // 'u'
  int linedefined;  // 'S'
  char short_src[60];  // 'S'
  int i_ci;  // the call record found by lua_getstack
};
typedef struct lua_Debug lua_Debug;
int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);

#endif
