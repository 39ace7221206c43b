// Auxiliary library: argument checks, errors, references, buffers, loading.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "lauxlib.h"

// Slots 1 and 2 of a reference table are set aside for the free list and the size table, so the
// first reference handed out is 3.
#define RESERVED_REFS 2
#define FREELIST_REF 1
#define ARRAYSIZE_REF 2

// Makes a relative index absolute, so it stays correct while more values are pushed. With four
// values, -1 becomes 4 + -1 + 1 = 4; pseudo-indices pass through unchanged.
static int abs_index(lua_State* L, int i) {
  return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1;
}

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
  lua_Debug ar;
  lua_getstack(L, 0, &ar);
  lua_getinfo(L, "n", &ar);
  if (ar.namewhat && strcmp(ar.namewhat, "method") == 0) {
    // In a method call, self is argument 1 but is not written in the parentheses, so argument 2 is
    // reported as #1 and a bad self gets its own message.
    narg--;
    if (narg == 0) return luaL_error(L, "calling `%s' on bad self (%s)", ar.name, extramsg);
  }
  if (ar.name == nullptr) ar.name = "?";
  return luaL_error(L, "bad argument #%d to `%s' (%s)", narg, ar.name, extramsg);
}

int luaL_typerror(lua_State* L, int narg, const char* tname) {
  const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, lua_typename(L, lua_type(L, narg)));
  return luaL_argerror(L, narg, msg);
}

static void tag_error(lua_State* L, int narg, int tag) { luaL_typerror(L, narg, lua_typename(L, tag)); }

// Pushes exactly one string, empty when no line is known. luaL_error needs this, because it always
// joins two values.
void luaL_where(lua_State* L, int level) {
  lua_Debug ar;
  if (lua_getstack(L, level, &ar)) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
      return;
    }
  }
  lua_pushliteral(L, "");
}

// Puts the position of the function at level 1 before the formatted message, then raises the
// result as an error.
int luaL_error(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  luaL_where(L, 1);
  lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  lua_concat(L, 2);
  return lua_error(L);
}

// The list must end with a null pointer. Returns the position of the first match, or -1.
int luaL_findstring(const char* name, const char* const list[]) {
  for (int i = 0; list[i]; i++)
    if (strcmp(list[i], name) == 0) return i;
  return -1;
}

// Registers the table in both directions: the name finds the table for luaL_getmetatable, and the
// table finds the name for luaL_checkudata. If the name is already taken it returns 0. Either way
// the registered value is left on top.
int luaL_newmetatable(lua_State* L, const char* tname) {
  lua_pushstring(L, tname);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return 0;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushstring(L, tname);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, -1);
  lua_pushstring(L, tname);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 1;
}

void luaL_getmetatable(lua_State* L, const char* tname) {
  lua_pushstring(L, tname);
  lua_rawget(L, LUA_REGISTRYINDEX);
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
  const char* tn;
  if (!lua_getmetatable(L, ud)) return nullptr;
  // Swaps the metatable for the name registered under it. An unregistered metatable gives nil,
  // which fails the comparison below.
  lua_rawget(L, LUA_REGISTRYINDEX);
  tn = lua_tostring(L, -1);
  if (tn && strcmp(tn, tname) == 0) {
    lua_pop(L, 1);
    return lua_touserdata(L, ud);
  }
  lua_pop(L, 1);
  return nullptr;
}

void luaL_checkstack(lua_State* L, int space, const char* mes) {
  if (!lua_checkstack(L, space)) luaL_error(L, "stack overflow (%s)", mes);
}

void luaL_checktype(lua_State* L, int narg, int t) {
  if (lua_type(L, narg) != t) tag_error(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
  const char* s = lua_tostring(L, narg);
  if (!s) tag_error(L, narg, LUA_TSTRING);
  // The length is read after lua_tostring, when a number argument has already become a string in
  // its slot.
  if (len) *len = lua_strlen(L, narg);
  return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
  if (lua_isnoneornil(L, narg)) {
    if (len) *len = def ? strlen(def) : 0;
    return def;
  }
  return luaL_checklstring(L, narg, len);
}

const lua_WChar* luaL_checklwstring(lua_State* L, int narg, size_t* len) {
  const lua_WChar* s = lua_towstring(L, narg);
  if (!s) tag_error(L, narg, LUA_TWSTRING);
  if (len) *len = lua_strlen(L, narg);
  return s;
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
  lua_Number d = lua_tonumber(L, narg);
  // lua_tonumber also gives 0 for a failed conversion, so only a zero needs the second test.
  if (d == 0 && !lua_isnumber(L, narg)) tag_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) {
  if (lua_isnoneornil(L, narg)) return def;
  return luaL_checknumber(L, narg);
}

// On success only the field is left on the stack, because the metatable beneath it is removed. On
// failure nothing is left and the result is 0.
int luaL_getmetafield(lua_State* L, int obj, const char* event) {
  if (!lua_getmetatable(L, obj)) return 0;
  lua_pushstring(L, event);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    return 0;
  }
  lua_remove(L, -2);
  return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
  // Needed because the pushed field would shift a negative index before the object itself is
  // pushed.
  obj = abs_index(L, obj);
  if (!luaL_getmetafield(L, obj, event)) return 0;
  lua_pushvalue(L, obj);
  lua_call(L, 1, 1);
  return 1;
}

// Expects nup shared upvalues on top of the stack, with the target table just below them if
// libname is null. Each function gets its own copies of those values. At the end the originals are
// popped and the library table stays on the stack.
void luaL_openlib(lua_State* L, const char* libname, const luaL_reg* l, int nup) {
  if (libname) {
    lua_pushstring(L, libname);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, libname);
      lua_pushvalue(L, -2);
      lua_settable(L, LUA_GLOBALSINDEX);
    }
    // Moves the table below the upvalues, the same layout as with a null libname.
    lua_insert(L, -(nup + 1));
  }
  for (; l->name; l++) {
    lua_pushstring(L, l->name);
    // Each push moves the next upvalue to the same relative index. With two, -3 is first u1 and
    // then u2.
    for (int i = 0; i < nup; i++) lua_pushvalue(L, -(nup + 1));
    lua_pushcclosure(L, l->func, nup);
    lua_settable(L, -(nup + 3));
  }
  lua_pop(L, nup);
}

// ---- explicit table sizes

static int checkint(lua_State* L, int topop) {
  int n = static_cast<int>(lua_tonumber(L, -1));
  if (n == 0 && !lua_isnumber(L, -1)) n = -1;
  lua_pop(L, topop);
  return n;
}

// Leaves the registry's table of sizes on the stack, creating it on first use. That table is its
// own metatable with weak keys, so recording a size does not keep the measured table alive.
static void getsizes(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ARRAYSIZE_REF);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "__mode");
    lua_pushliteral(L, "k");
    lua_rawset(L, -3);
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, ARRAYSIZE_REF);
  }
}

void luaL_setn(lua_State* L, int t, int n) {
  t = abs_index(L, t);
  lua_pushliteral(L, "n");
  lua_rawget(L, t);
  // A table that already has a numeric n field of at least 0 has it updated; others get their size
  // recorded outside the table.
  if (checkint(L, 1) >= 0) {
    lua_pushliteral(L, "n");
    lua_pushnumber(L, n);
    lua_rawset(L, t);
  } else {
    getsizes(L);
    lua_pushvalue(L, t);
    lua_pushnumber(L, n);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
}

// Tries the n field, then the recorded size, and only then counts elements up to the first nil. If
// slots 1 and 2 are filled and 3 is nil, the loop stops at 3 and returns 2.
int luaL_getn(lua_State* L, int t) {
  int n;
  t = abs_index(L, t);
  lua_pushliteral(L, "n");
  lua_rawget(L, t);
  if ((n = checkint(L, 1)) >= 0) return n;
  getsizes(L);
  lua_pushvalue(L, t);
  lua_rawget(L, -2);
  if ((n = checkint(L, 2)) >= 0) return n;
  // The counted size is not recorded, so each later call counts again until luaL_setn is used.
  for (n = 1;; n++) {
    lua_rawgeti(L, t, n);
    if (lua_isnil(L, -1)) break;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return n - 1;
}

// ---- buffers

#define bufflen(B) ((B)->p - (B)->buffer)
#define bufffree(B) ((size_t)(LUAL_BUFFERSIZE - bufflen(B)))
#define LIMIT (LUA_MINSTACK / 2)

// Pushes the buffered bytes as one string piece and adds it to lvl, the number of pieces on the
// stack. A wide buffer holds two bytes per unit, hence l / 2. With nothing buffered, no piece is
// pushed.
static int emptybuffer(luaL_Buffer* B) {
  size_t l = bufflen(B);
  if (l == 0) return 0;
  if (B->wide) lua_pushlwstring(B->L, reinterpret_cast<const lua_WChar*>(B->buffer), l / 2);
  else lua_pushlstring(B->L, B->buffer, l);
  B->p = B->buffer;
  B->lvl++;
  return 1;
}

static size_t piecelen(lua_State* L, int idx) { return lua_strlen(L, idx) * (lua_iswstring(L, idx) ? 2 : 1); }

// Joins top pieces while the joined part is longer than the next piece down, or while LIMIT or
// more pieces would remain. This bounds stack use and avoids copying long pieces over and over.
// With fewer than LIMIT pieces of 100, 30 and 40 bytes, 40 and 30 merge into 70, and the 100 stays
// apart.
static void adjuststack(luaL_Buffer* B) {
  if (B->lvl > 1) {
    lua_State* L = B->L;
    int toget = 1;
    size_t toplen = piecelen(L, -1);
    do {
      size_t l = piecelen(L, -(toget + 1));
      if (B->lvl - toget + 1 >= LIMIT || toplen > l) {
        toplen += l;
        toget++;
      } else {
        break;
      }
    } while (toget < B->lvl);
    lua_concat(L, toget);
    B->lvl = B->lvl - toget + 1;
  }
}

// Returns the start of an empty buffer, so the caller may write up to LUAL_BUFFERSIZE bytes.
char* luaL_prepbuffer(luaL_Buffer* B) {
  if (emptybuffer(B)) adjuststack(B);
  return B->buffer;
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
  while (l--) luaL_putchar(B, *s++);
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, strlen(s)); }

void luaL_addlwstring(luaL_Buffer* B, const lua_WChar* s, size_t l) {
  while (l--) {
    // Flushes early so that a two-byte unit is never split between pieces.
    if (bufffree(B) < 2) luaL_prepbuffer(B);
    memcpy(B->p, s++, 2);
    B->p += 2;
  }
}

void luaL_pushresult(luaL_Buffer* B) {
  emptybuffer(B);
  if (B->lvl == 0) {
    if (B->wide) lua_pushlwstring(B->L, nullptr, 0);
    else lua_pushlstring(B->L, nullptr, 0);
  } else if (B->lvl > 1) {
    lua_concat(B->L, B->lvl);
  }
  // The result is now the buffer's only piece on the stack.
  B->lvl = 1;
}

// Takes the value on top of the stack. It is copied into the buffer only if it fits and has the
// same width; otherwise it stays on the stack as a piece of its own.
void luaL_addvalue(luaL_Buffer* B) {
  lua_State* L = B->L;
  bool wide = lua_iswstring(L, -1) != 0;
  size_t vl = lua_strlen(L, -1);
  if (wide == (B->wide != 0) && vl * (wide ? 2 : 1) <= bufffree(B)) {
    if (wide) memcpy(B->p, lua_towstring(L, -1), vl * 2);
    else memcpy(B->p, lua_tostring(L, -1), vl);
    B->p += vl * (wide ? 2 : 1);
    lua_pop(L, 1);
  } else {
    // Buffered bytes came before the value, so their piece is moved beneath it to keep the order.
    if (emptybuffer(B)) lua_insert(L, -2);
    B->lvl++;
    adjuststack(B);
  }
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
  B->L = L;
  B->p = B->buffer;
  B->lvl = 0;
  B->wide = 0;
}

void luaL_wbuffinit(lua_State* L, luaL_Buffer* B) {
  luaL_buffinit(L, B);
  B->wide = 1;
}

// ---- references

int luaL_ref(lua_State* L, int t) {
  int ref;
  t = abs_index(L, t);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  lua_rawgeti(L, t, FREELIST_REF);
  ref = static_cast<int>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  if (ref != 0) {
    lua_rawgeti(L, t, ref);
    // The freed slot held the next free key, which now heads the list.
    lua_rawseti(L, t, FREELIST_REF);
  } else {
    ref = luaL_getn(L, t);
    if (ref < RESERVED_REFS) ref = RESERVED_REFS;
    ref++;
    luaL_setn(L, t, ref);
  }
  lua_rawseti(L, t, ref);
  return ref;
}

// Links the key into the free list. Releasing 3 and then 4 stores 3 in slot 4 and 4 in slot 1, so
// luaL_ref hands out 4 first. Negative references are ignored.
void luaL_unref(lua_State* L, int t, int ref) {
  if (ref >= 0) {
    t = abs_index(L, t);
    lua_rawgeti(L, t, FREELIST_REF);
    lua_rawseti(L, t, ref);
    lua_pushnumber(L, ref);
    lua_rawseti(L, t, FREELIST_REF);
  }
}

// ---- loading

namespace {
struct LoadF {
  FILE* f;
  char buff[LUAL_BUFFERSIZE];
};

const char* getF(lua_State*, void* ud, size_t* size) {
  LoadF* lf = static_cast<LoadF*>(ud);
  // A null return tells the loader that the input has ended; so does a read that yields no bytes.
  if (feof(lf->f)) return nullptr;
  *size = fread(lf->buff, 1, LUAL_BUFFERSIZE, lf->f);
  return *size > 0 ? lf->buff : nullptr;
}

int errfile(lua_State* L, int fnameindex) {
  // Skips the = or @ that luaL_loadfile puts before the name.
  const char* filename = lua_tostring(L, fnameindex) + 1;
  lua_pushfstring(L, "cannot read %s: %s", filename, strerror(errno));
  lua_remove(L, fnameindex);
  return LUA_ERRFILE;
}

struct LoadS {
  const char* s;
  size_t size;
};

// Hands over the whole buffer in one call, then clears size so that the next call reports the end.
const char* getS(lua_State*, void* ud, size_t* size) {
  LoadS* ls = static_cast<LoadS*>(ud);
  if (ls->size == 0) return nullptr;
  *size = ls->size;
  ls->size = 0;
  return ls->s;
}
}  // namespace

int luaL_loadfile(lua_State* L, const char* filename) {
  LoadF lf;
  int fnameindex = lua_gettop(L) + 1;
  if (filename == nullptr) {
    lua_pushliteral(L, "=stdin");
    lf.f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    lf.f = fopen(filename, "r");
  }
  if (lf.f == nullptr) return errfile(L, fnameindex);
  // Peeks at the first character and puts it back for the loader.
  int c = ungetc(getc(lf.f), lf.f);
  // A first character that is not text makes the file be reopened in binary mode. Standard input
  // has no name to reopen, so it is left as it is.
  if (!(isspace(c) || isprint(c)) && lf.f != stdin) {
    fclose(lf.f);
    lf.f = fopen(filename, "rb");
    if (lf.f == nullptr) return errfile(L, fnameindex);
  }
  int status = lua_load(L, getF, &lf, lua_tostring(L, -1));
  int readstatus = ferror(lf.f);
  if (lf.f != stdin) fclose(lf.f);
  if (readstatus) {
    // Drops whatever lua_load left above the chunk name, because errfile expects the name at this
    // index and pushes its own message.
    lua_settop(L, fnameindex);
    return errfile(L, fnameindex);
  }
  lua_remove(L, fnameindex);
  return status;
}

int luaL_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name) {
  LoadS ls{buff, size};
  return lua_load(L, getS, &ls, name);
}

static void callalert(lua_State* L, int status) {
  if (status != 0) {
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1)) {
      // Places the handler beneath the error message, as lua_call expects. Both branches remove
      // the message from the stack.
      lua_insert(L, -2);
      lua_call(L, 1, 0);
    } else {
      fprintf(stderr, "%s\n", lua_tostring(L, -2));
      lua_pop(L, 2);
    }
  }
}

// Runs the chunk only if it loaded, keeping all its results on the stack. Load and run errors are
// reported the same way, and the status is returned.
static int aux_do(lua_State* L, int status) {
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  callalert(L, status);
  return status;
}

int lua_dofile(lua_State* L, const char* filename) { return aux_do(L, luaL_loadfile(L, filename)); }

int lua_dobuffer(lua_State* L, const char* buff, size_t size, const char* name) {
  return aux_do(L, luaL_loadbuffer(L, buff, size, name));
}

// The source text also serves as the chunk's name.
int lua_dostring(lua_State* L, const char* str) { return lua_dobuffer(L, str, strlen(str), str); }
