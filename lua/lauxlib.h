// Helpers that host functions build on: argument checking, error raising,
// metatables by name, references, table sizes, string building and loading
// chunks. Everything here goes through the public interface of lua.h.
#ifndef SKV_LAUXLIB_H
#define SKV_LAUXLIB_H
#include <cstdio>
#include "lua.h"

// One entry of a function list for luaL_openlib; the list ends with a null
// name.
struct luaL_reg {
  const char* name;
  lua_CFunction func;
};
typedef struct luaL_reg luaL_reg;

#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)

// --- registration and metatables ---
void luaL_openlib(lua_State* L, const char* libname, const luaL_reg* l, int nup);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
int luaL_newmetatable(lua_State* L, const char* tname);
void luaL_getmetatable(lua_State* L, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);

// --- argument checks and errors ---
int luaL_typerror(lua_State* L, int narg, const char* tname);
int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
const lua_WChar* luaL_checklwstring(lua_State* L, int numArg, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);
void luaL_where(lua_State* L, int lvl);
int luaL_error(lua_State* L, const char* fmt, ...);
int luaL_findstring(const char* st, const char* const lst[]);

#define luaL_argcheck(L, cond, numarg, extramsg) \
  if (!(cond)) luaL_argerror(L, numarg, extramsg)
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), NULL))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), NULL))
#define luaL_checkwstring(L, n) (luaL_checklwstring(L, (n), NULL))
#define luaL_checkint(L, n) ((int)luaL_checknumber(L, n))
#define luaL_checklong(L, n) ((long)luaL_checknumber(L, n))
#define luaL_optint(L, n, d) ((int)luaL_optnumber(L, n, (lua_Number)(d)))
#define luaL_optlong(L, n, d) ((long)luaL_optnumber(L, n, (lua_Number)(d)))

// --- references and list sizes ---
int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);
int luaL_getn(lua_State* L, int t);
void luaL_setn(lua_State* L, int t, int n);

#define lua_ref(L, lock) \
  ((lock) ? luaL_ref(L, LUA_REGISTRYINDEX) \
          : (lua_pushstring(L, "unlocked references are obsolete"), lua_error(L), 0))
#define lua_unref(L, ref) luaL_unref(L, LUA_REGISTRYINDEX, (ref))
#define lua_getref(L, ref) lua_rawgeti(L, LUA_REGISTRYINDEX, ref)

// --- string building ---
// Text collects in the inline area; a full area becomes a string piece on
// the stack (a wide string in wide mode) and the pieces are joined by
// luaL_pushresult. Between init and pushresult the buffer owns the stack
// slots above the level it started at.
#define LUAL_BUFFERSIZE 512

struct luaL_Buffer {
  char* cursor;     // next free byte of area
  int pieces;       // finished pieces on the stack
  int wide;         // 1: area holds 16-bit units, pieces are wide strings
  lua_State* L;
  char area[LUAL_BUFFERSIZE];
};
typedef struct luaL_Buffer luaL_Buffer;

void luaL_buffinit(lua_State* L, luaL_Buffer* B);
void luaL_wbuffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffer(luaL_Buffer* B);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addlwstring(luaL_Buffer* B, const lua_WChar* s, size_t l);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);

inline void luaL_putchar(luaL_Buffer* B, char c) {
  if (B->cursor == B->area + LUAL_BUFFERSIZE) luaL_prepbuffer(B);
  *B->cursor++ = c;
}
// Marks n bytes written at the pointer luaL_prepbuffer gave as used.
inline void luaL_addsize(luaL_Buffer* B, size_t n) { B->cursor += n; }

// --- loading and running chunks ---
int luaL_loadfile(lua_State* L, const char* filename);
int luaL_loadbuffer(lua_State* L, const char* buff, size_t sz, const char* name);
int lua_dofile(lua_State* L, const char* filename);
int lua_dostring(lua_State* L, const char* str);
int lua_dobuffer(lua_State* L, const char* buff, size_t sz, const char* n);
#endif
