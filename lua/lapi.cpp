// The C interface: stack access, conversions, tables, calls and loading.
#include <cstdio>
#include "parser.h"
#include "lstate.h"
#include "table.h"
#include "vm.h"
#include "lundump.h"
#include "stream.h"

// Turns an index into a value's address: positive ones count from base, negative ones from top,
// and the pseudo-indices reach the registry, the globals, registry[n] and the running C function's
// upvalues. Null means no value, as for a positive index at or above top. Ordinary indices give
// addresses inside the stack, which go stale if the stack is reallocated.
static TValue* index2adr(lua_State* L, int idx) {
  if (idx > 0) {
    TValue* o = L->base + (idx - 1);
    return o >= L->top ? nullptr : o;
  }
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  if (idx == LUA_REGISTRYINDEX) return registry(L);
  if (idx == LUA_GLOBALSINDEX) return gt(L);
  if (idx < LUA_REGISTRYREFBASE) {
    // Read-only view of registry[n].
    return const_cast<TValue*>(luaH_getnum(hvalue(registry(L)), LUA_REGISTRYREFBASE - idx));
  }
  Closure* func = clvalue(L->ci->func);
  // Upvalue 1 has the index LUA_GLOBALSINDEX - 1, so n counts from 1 and the array is read at n -
  // 1.
  int n = LUA_GLOBALSINDEX - idx;
  if (!func->isC || n > func->nupvalues) return nullptr;
  return &func->cupvalue()[n - 1];
}

// Replaces null with the shared nil object, so callers can test the type without a null check.
// They must not write through the result.
static TValue* index2adrnil(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  return o ? o : const_cast<TValue*>(luaO_nilobject);
}

// Pushes always find room: a host function may push past its guaranteed
// slots.
static void checkpush(lua_State* L) {
  if (L->top >= L->stack_last - 1) luaD_growstack(L, 1);
  // Raises the frame's limit along with top, so that the new slot lies inside the current call's
  // range.
  if (L->top >= L->ci->top) L->ci->top = L->top + 1;
}

static void pushobj(lua_State* L, const TValue* o) {
  // The copy is taken first because o may point into the stack, which checkpush can move.
  TValue v = *o;
  checkpush(L);
  setobj(L->top, &v);
  L->top++;
}

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
  lua_CFunction old = G(L)->panic;
  G(L)->panic = panicf;
  return old;
}

// Collection gets its chance before the thread exists, since no stack slot refers to the new
// thread until it is pushed.
lua_State* lua_newthread(lua_State* L) {
  luaC_checkGC(L);
  lua_State* L1 = luaE_newthread(L);
  checkpush(L);
  setthvalue(L->top, L1);
  L->top++;
  return L1;
}

int lua_gettop(lua_State* L) { return static_cast<int>(L->top - L->base); }

// A non-negative idx becomes the new height, with nil filling any added slots. A negative one is
// relative to top: -1 changes nothing, and -2 drops one value.
void lua_settop(lua_State* L, int idx) {
  if (idx >= 0) {
    while (L->top < L->base + idx) {
      checkpush(L);
      setnilvalue(L->top++);
    }
    L->top = L->base + idx;
  } else {
    L->top += idx + 1;
  }
}

void lua_remove(lua_State* L, int idx) {
  StkId p = index2adr(L, idx);
  while (++p < L->top) setobj(p - 1, p);
  L->top--;
}

// Uses the free slot at top as scratch space. With a, b, c and a target of 1, each value moves up
// one slot, c is picked up from the slot at top, and the result is c, a, b.
void lua_insert(lua_State* L, int idx) {
  StkId p = index2adr(L, idx);
  for (StkId q = L->top; q > p; q--) setobj(q, q - 1);
  setobj(p, L->top);
}

void lua_replace(lua_State* L, int idx) {
  setobj(index2adr(L, idx), L->top - 1);
  L->top--;
}

void lua_pushvalue(lua_State* L, int idx) { pushobj(L, index2adrnil(L, idx)); }

// Returns 0 without growing anything when the frame would exceed LUA_MAXCSTACK slots. Otherwise
// both the stack and the frame limit cover size more values.
int lua_checkstack(lua_State* L, int size) {
  if ((L->top - L->base + size) > LUA_MAXCSTACK) return 0;
  luaD_checkstack(L, size);
  if (L->ci->top < L->top + size) L->ci->top = L->top + size;
  return 1;
}

void lua_xmove(lua_State* from, lua_State* to, int n) {
  if (from == to) return;
  luaD_checkstack(to, n);
  // The values remain readable above the lowered top, so they can be copied from there in their
  // original order.
  from->top -= n;
  for (int i = 0; i < n; i++) {
    setobj(to->top, from->top + i);
    to->top++;
  }
  if (to->top >= to->ci->top) to->ci->top = to->top;
}

int lua_type(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  return o == nullptr ? LUA_TNONE : ttype(o);
}

const char* lua_typename(lua_State*, int t) { return t == LUA_TNONE ? "no value" : luaT_typenames[t]; }

int lua_iscfunction(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  return o != nullptr && ttisfunction(o) && clvalue(o)->isC;
}

int lua_isnumber(lua_State* L, int idx) {
  // A converted string goes into this local, so the test leaves the stack value as it was.
  TValue n;
  StkId o = index2adr(L, idx);
  return o != nullptr && luaV_tonumber(o, &n) != nullptr;
}

// Numbers count as strings here because lua_tostring and lua_towstring can convert them.
int lua_isstring(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TWSTRING;
}

int lua_isuserdata(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  return o != nullptr && (ttisuserdata(o) || ttislightuserdata(o));
}

int lua_rawequal(lua_State* L, int index1, int index2) {
  StkId o1 = index2adr(L, index1);
  StkId o2 = index2adr(L, index2);
  return o1 && o2 && luaO_rawequalObj(o1, o2);
}

int lua_equal(lua_State* L, int index1, int index2) {
  StkId o1 = index2adr(L, index1);
  StkId o2 = index2adr(L, index2);
  return o1 && o2 && luaV_equal(L, o1, o2);
}

int lua_lessthan(lua_State* L, int index1, int index2) {
  StkId o1 = index2adr(L, index1);
  StkId o2 = index2adr(L, index2);
  if (!o1 || !o2) return 0;
  // Compares copies, so the operands do not depend on stack addresses while luaV_lessthan runs.
  TValue a = *o1, b = *o2;
  return luaV_lessthan(L, &a, &b);
}

lua_Number lua_tonumber(lua_State* L, int idx) {
  TValue n;
  StkId o = index2adr(L, idx);
  const TValue* r = o ? luaV_tonumber(o, &n) : nullptr;
  return r ? nvalue(r) : 0;
}

int lua_toboolean(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  return o != nullptr && !l_isfalse(o);
}

// A number is converted in its own stack slot, so the value at idx is a string afterwards. This
// matters to a caller walking a table with lua_next, since changing a key in place breaks the
// traversal.
const char* lua_tostring(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  if (o == nullptr) return nullptr;
  if (ttisstring(o)) return svalue(o);
  if (ttisnumber(o)) {
    luaC_checkGC(L);
    // Looked up again so that the conversion does not use an address taken before the collection
    // step.
    o = index2adr(L, idx);
    luaV_tostring(L, o);
    return svalue(o);
  }
  return nullptr;
}

// Numbers are converted in place, as in lua_tostring, but a narrow string is not widened: it gives
// null.
const lua_WChar* lua_towstring(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  if (o == nullptr) return nullptr;
  if (ttiswstring(o)) return tsvalue(o)->units();
  if (ttisnumber(o)) {
    luaV_towstring(L, o);
    return tsvalue(o)->units();
  }
  return nullptr;
}

// Counts bytes for a narrow string and units for a wide one. A number is first turned into a
// narrow string in its slot.
size_t lua_strlen(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  if (o == nullptr) return 0;
  if (ttisstring(o) || ttiswstring(o)) return tsvalue(o)->len;
  if (ttisnumber(o)) {
    luaV_tostring(L, o);
    return tsvalue(o)->len;
  }
  return 0;
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  return (o == nullptr || !ttisfunction(o) || !clvalue(o)->isC) ? nullptr : clvalue(o)->f;
}

void* lua_touserdata(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  if (o == nullptr) return nullptr;
  if (ttisuserdata(o)) {
    Udata* u = uvalue(o);
    // A boxed block holds just a pointer, put there by lua_pushboxedpointer, so the caller gets
    // that pointer and not the block's address.
    if (u->len == UDATA_BOXED) return *static_cast<void**>(u->block());
    return u->block();
  }
  if (ttislightuserdata(o)) return pvalue(o);
  return nullptr;
}

lua_State* lua_tothread(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  return (o == nullptr || !ttisthread(o)) ? nullptr : thvalue(o);
}

const void* lua_topointer(lua_State* L, int idx) {
  StkId o = index2adr(L, idx);
  if (o == nullptr) return nullptr;
  switch (ttype(o)) {
    case LUA_TTABLE:
    case LUA_TFUNCTION:
    case LUA_TTHREAD: return gcvalue(o);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
  }
}

void lua_pushnil(lua_State* L) {
  checkpush(L);
  setnilvalue(L->top++);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
  checkpush(L);
  setnvalue(L->top++, n);
}

// Collection and stack growth both come before the string is made. Once it exists it is stored at
// once, with no step in between that could collect it while nothing refers to it.
void lua_pushlstring(lua_State* L, const char* s, size_t len) {
  luaC_checkGC(L);
  checkpush(L);
  TString* ts = luaS_newlstr(L, s, len);
  setsvalue(L->top, ts);
  L->top++;
}

void lua_pushstring(lua_State* L, const char* s) {
  if (s == nullptr) lua_pushnil(L);
  else lua_pushlstring(L, s, strlen(s));
}

void lua_pushlwstring(lua_State* L, const lua_WChar* s, size_t len) {
  luaC_checkGC(L);
  checkpush(L);
  TString* ts = luaS_newlwstr(L, s, len);
  setsvalue(L->top, ts);
  L->top++;
}

void lua_pushwstring(lua_State* L, const lua_WChar* s) {
  if (s == nullptr) {
    lua_pushnil(L);
    return;
  }
  size_t n = 0;
  while (s[n]) n++;
  lua_pushlwstring(L, s, n);
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  luaC_checkGC(L);
  checkpush(L);
  return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* ret = lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
  luaC_checkGC(L);
  Closure* cl = luaF_newCclosure(L, n);
  cl->f = fn;
  setobj(&cl->g, gt(L));
  // The upvalues stay on the stack until the closure has been allocated, and are then copied with
  // the deepest one first. With n = 2, the value pushed first becomes upvalue 1.
  L->top -= n;
  for (int i = 0; i < n; i++) setobj(&cl->cupvalue()[i], L->top + i);
  checkpush(L);
  setclvalue(L->top, cl);
  L->top++;
}

void lua_pushboolean(lua_State* L, int b) {
  checkpush(L);
  setbvalue(L->top++, b != 0);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
  checkpush(L);
  setpvalue(L->top++, p);
}

void lua_pushboxedpointer(lua_State* L, void* p) {
  luaC_checkGC(L);
  checkpush(L);
  Udata* u = luaS_newudata(L, sizeof(void*));
  // Overwrites the block's real length with a marker that lua_touserdata checks.
  u->len = UDATA_BOXED;
  *static_cast<void**>(u->block()) = p;
  setuvalue(L->top, u);
  L->top++;
}

void lua_gettable(lua_State* L, int idx) {
  StkId t = index2adrnil(L, idx);
  // The result is held in a local and top is read again afterwards, because a metamethod may run
  // and move the stack. The result then takes the key's slot.
  TValue v = luaV_gettable(L, t, L->top - 1);
  setobj(L->top - 1, &v);
}

void lua_rawget(lua_State* L, int idx) {
  StkId t = index2adrnil(L, idx);
  if (!ttistable(t)) luaG_runerror(L, "table expected");
  setobj(L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
  StkId o = index2adrnil(L, idx);
  if (!ttistable(o)) luaG_runerror(L, "table expected");
  // pushobj copies the element before growing the stack.
  pushobj(L, luaH_getnum(hvalue(o), n));
}

void lua_newtable(lua_State* L) {
  luaC_checkGC(L);
  checkpush(L);
  sethvalue(L->top, luaH_new(L, 0, 0));
  L->top++;
}

int lua_getmetatable(lua_State* L, int objindex) {
  StkId obj = index2adr(L, objindex);
  Table* mt = obj ? luaT_getmetatableany(L, obj) : nullptr;
  if (mt == nullptr) return 0;
  checkpush(L);
  sethvalue(L->top, mt);
  L->top++;
  return 1;
}

// Anything other than a function gives the thread's globals, so one value is pushed in either
// case.
void lua_getfenv(lua_State* L, int idx) {
  StkId o = index2adrnil(L, idx);
  if (ttisfunction(o)) pushobj(L, &clvalue(o)->g);
  else pushobj(L, gt(L));
}

// A tag outside 0 to NUMTAGS - 1 pushes nil, so the stack grows by one either way.
void lua_gettypetable(lua_State* L, int tag) {
  if (tag < 0 || tag >= NUMTAGS) lua_pushnil(L);
  else pushobj(L, &G(L)->typetables[tag]);
}

// Pops the value even when it is ignored for not being a table or for a tag out of range.
void lua_settypetable(lua_State* L, int tag) {
  StkId o = L->top - 1;
  if (ttistable(o) && tag >= 0 && tag < NUMTAGS) setobj(&G(L)->typetables[tag], o);
  L->top--;
}

void lua_settable(lua_State* L, int idx) {
  StkId t = index2adrnil(L, idx);
  luaV_settable(L, t, L->top - 2, L->top - 1);
  L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
  StkId t = index2adrnil(L, idx);
  if (!ttistable(t)) luaG_runerror(L, "table expected");
  // luaH_set returns the slot for the key, creating the entry if needed. The value is then copied
  // in while key and value are still on the stack.
  TValue* slot = luaH_set(L, hvalue(t), L->top - 2);
  setobj(slot, L->top - 1);
  L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
  StkId o = index2adrnil(L, idx);
  if (!ttistable(o)) luaG_runerror(L, "table expected");
  setobj(luaH_setnum(L, hvalue(o), n), L->top - 1);
  L->top--;
}

// Nil selects the default metatable instead of clearing the field, and any other non-table raises
// an error. Objects that are neither tables nor userdata give 0, but the value is popped all the
// same.
int lua_setmetatable(lua_State* L, int objindex) {
  TValue* obj = index2adrnil(L, objindex);
  TValue* mt = L->top - 1;
  Table* h = ttisnil(mt) ? G(L)->defaultmeta : (ttistable(mt) ? hvalue(mt) : nullptr);
  int res = 1;
  if (h == nullptr) {
    luaG_runerror(L, "table expected");
  }
  switch (ttype(obj)) {
    case LUA_TTABLE: hvalue(obj)->metatable = h; break;
    case LUA_TUSERDATA: uvalue(obj)->metatable = h; break;
    default: res = 0; break;
  }
  L->top--;
  return res;
}

// The value is popped before the checks, so it is gone whatever the result. Only script functions
// accept a new environment; C functions give 0.
int lua_setfenv(lua_State* L, int idx) {
  StkId o = index2adrnil(L, idx);
  L->top--;
  if (!ttistable(L->top)) return 0;
  if (!ttisfunction(o) || clvalue(o)->isC) return 0;
  setobj(&clvalue(o)->g, L->top);
  return 1;
}

void lua_call(lua_State* L, int nargs, int nresults) {
  // The function lies below its arguments: with nargs = 2 it is at top - 3.
  StkId func = L->top - (nargs + 1);
  luaD_call(L, func, nresults);
  // An open result count can lift top past the frame's limit, so the limit follows it.
  if (nresults == LUA_MULTRET && L->top >= L->ci->top) L->ci->top = L->top;
}

namespace {
// Carries the arguments of lua_pcall through the single pointer that luaD_pcall hands to f_call.
struct CallS {
  StkId func;
  int nresults;
};

void f_call(lua_State* L, void* ud) {
  CallS* c = static_cast<CallS*>(ud);
  luaD_call(L, c->func, c->nresults);
  if (c->nresults == LUA_MULTRET && L->top >= L->ci->top) L->ci->top = L->top;
}

struct CCallS {
  lua_CFunction func;
  void* ud;
};

// Builds the closure inside the protected call, so an allocation error there comes back as a
// status too. The function receives ud as its one argument, and its results are dropped.
void f_Ccall(lua_State* L, void* ud) {
  CCallS* c = static_cast<CCallS*>(ud);
  Closure* cl = luaF_newCclosure(L, 0);
  cl->f = c->func;
  setobj(&cl->g, gt(L));
  setclvalue(L->top, cl);
  incr_top(L);
  setpvalue(L->top, c->ud);
  incr_top(L);
  luaD_call(L, L->top - 2, 0);
}

// Parser state that outlives f_parser, so luaD_protectedparser can free the buffer even after an
// error.
struct SParser {
  InputStream* z;
  Mbuffer buff;
  int bin;
};

void f_parser(lua_State* L, void* ud) {
  SParser* p = static_cast<SParser*>(ud);
  luaC_checkGC(L);
  Proto* tf;
  if (p->bin) {
    tf = luaU_undump(L, p->z, &p->buff);
  } else {
    // A leading byte order mark selects wide source text. Its two bytes are consumed first, so the
    // parser never sees them.
    if (luaZ_lookahead16(p->z) == 0xFEFF) {
      char bom[2];
      luaZ_read(p->z, bom, 2);
      p->z->wide = true;
    }
    tf = luaY_parser(L, p->z, &p->buff);
  }
  // Keeps the new prototype reachable from the stack while the closure is allocated. The closure
  // then takes over the same slot.
  setgcvalue(L->top, tf, LUA_TPROTO);
  incr_top(L);
  Closure* cl = luaF_newLclosure(L, 0, gt(L));
  cl->p = tf;
  setclvalue(L->top - 1, cl);
}
}  // namespace

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
  ptrdiff_t func = 0;
  // The handler is passed as an offset from the stack's start, which stays valid if the stack
  // moves during the call. Zero means no handler.
  if (errfunc != 0) func = savestack(L, index2adrnil(L, errfunc));
  CallS c;
  c.func = L->top - (nargs + 1);
  c.nresults = nresults;
  return luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
}

int lua_cpcall(lua_State* L, lua_CFunction func, void* ud) {
  CCallS c{func, ud};
  return luaD_pcall(L, f_Ccall, &c, savestack(L, L->top), 0);
}

int luaD_protectedparser(lua_State* L, InputStream* z, int bin) {
  SParser p;
  p.z = z;
  p.bin = bin;
  p.buff.buffer = nullptr;
  p.buff.size = 0;
  int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
  // Runs on success and failure alike, because p owns the buffer and an error skips the rest of
  // f_parser.
  luaM_realloc(L, p.buff.buffer, p.buff.size, 0);
  if (status == 0 && L->top >= L->ci->top) L->ci->top = L->top;
  return status;
}

int lua_load(lua_State* L, lua_Chunkreader reader, void* data, const char* chunkname) {
  InputStream z;
  if (!chunkname) chunkname = "?";
  luaZ_init(&z, reader, data, chunkname, L);
  // Peeks at the first byte without consuming it: 27 selects the precompiled loader, and anything
  // else goes to the parser.
  int c = luaZ_lookahead(&z);
  return luaD_protectedparser(L, &z, c == 27);
}

int lua_getgcthreshold(lua_State* L) { return static_cast<int>(G(L)->GCthreshold >> 10); }
int lua_getgccount(lua_State* L) { return static_cast<int>(G(L)->nblocks >> 10); }

void lua_setgcthreshold(lua_State* L, int newthreshold) {
  if (newthreshold < 0) newthreshold = 0;
  // Thresholds are given in units of 1024 bytes. A value that would overflow when shifted is
  // capped at the largest size_t; with 32 bits, that happens above 4194303.
  if (static_cast<size_t>(newthreshold) > (~static_cast<size_t>(0) >> 10))
    G(L)->GCthreshold = ~static_cast<size_t>(0);
  else
    G(L)->GCthreshold = static_cast<size_t>(newthreshold) << 10;
  luaC_checkGC(L);
  if (G(L)->nblocks >= G(L)->GCthreshold) luaC_collectgarbage(L);
}

const char* lua_version(void) { return LUA_VERSION; }

int lua_error(lua_State* L) { luaG_errormsg(L); }

int lua_next(lua_State* L, int idx) {
  StkId t = index2adrnil(L, idx);
  if (!ttistable(t)) luaG_runerror(L, "table expected");
  checkpush(L);
  int more = luaH_next(L, hvalue(t), L->top - 1);
  // While entries remain, the next key replaces the old one and its value lies just above, so top
  // rises by one. At the end the key is popped and nothing is left.
  if (more) L->top++;
  else L->top--;
  return more;
}

// Joins the top n values into one. A single value stays as it is, and n = 0 pushes an empty
// string, so one result is on the stack in each case.
void lua_concat(lua_State* L, int n) {
  luaC_checkGC(L);
  if (n >= 2) {
    luaV_concat(L, n, static_cast<int>(L->top - L->base) - 1);
    L->top -= (n - 1);
  } else if (n == 0) {
    checkpush(L);
    setsvalue(L->top, luaS_newlstr(L, nullptr, 0));
    L->top++;
  }
}

void* lua_newuserdata(lua_State* L, size_t size) {
  luaC_checkGC(L);
  checkpush(L);
  Udata* u = luaS_newudata(L, size);
  setuvalue(L->top, u);
  L->top++;
  return u->block();
}

int lua_pushupvalues(lua_State* L) {
  Closure* func = clvalue(L->ci->func);
  int n = func->nupvalues;
  // Reserves LUA_MINSTACK slots beyond the upvalues, so the caller still has its usual working
  // room.
  luaD_checkstack(L, n + LUA_MINSTACK);
  for (int i = 0; i < n; i++) {
    setobj(L->top, &func->cupvalue()[i]);
    L->top++;
  }
  if (L->top >= L->ci->top) L->ci->top = L->top;
  return n;
}
