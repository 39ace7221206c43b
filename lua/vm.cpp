// The interpreter: a threaded dispatch loop over one call frame at a time,
// with the number, array and string-key cases handled in the loop and
// everything else (conversions, metamethods, errors) in out-of-line
// helpers that receive stack addresses, so messages can name variables.
#include "vm.h"
#include "debug.h"
#include "calls.h"
#include "table.h"

#include <cmath>
#include <cstdio>

#include "lopcodes.h"
#include "stream.h"
#include "strtable.h"
#include "function.h"
#include "metamethods.h"

namespace {

constexpr int kMaxIndexChain = 100;

// A metamethod from a metatable, with the absence cache of the first events.
inline const TValue* eventIn(lua_State* L, Table* mt, TMS event) {
  if (mt == nullptr || (event <= TM_EQ && (mt->flags & (1u << event)))) return nullptr;
  return luaT_gettm(mt, event, G(L)->tmname[event]);
}

inline bool isFalse(const TValue* v) { return ttisnil(v) || (ttisboolean(v) && bvalue(v) == 0); }

// The value slot of an integer key in the array part, or null.
inline TValue* arraySlot(Table* h, lua_Number n) {
  int i = static_cast<int>(n);
  if (static_cast<lua_Number>(i) != n || static_cast<unsigned>(i - 1) >= static_cast<unsigned>(h->sizearray))
    return nullptr;
  return &h->array[i - 1];
}

// Raw read for the keys the loop sees most; other keys take the general path.
inline const TValue* rawRead(Table* h, const TValue* key) {
  if (ttisnumber(key)) {
    if (TValue* slot = arraySlot(h, nvalue(key))) return slot;
  } else if (ttisstring(key)) {
    return luaH_getstr(h, tsvalue(key));
  }
  return luaH_get(h, key);
}

// Calls f(a, b) and gives its one result.
TValue callForResult(lua_State* L, const TValue* f, const TValue* a, const TValue* b) {
  TValue fn = *f, x = *a, y = *b;
  luaD_checkstack(L, 3);
  StkId top = L->top;
  top[0] = fn;
  top[1] = x;
  top[2] = y;
  L->top = top + 3;
  luaD_call(L, top, 1);
  L->top--;
  return *L->top;
}

void callForNothing(lua_State* L, const TValue* f, const TValue* a, const TValue* b, const TValue* c) {
  TValue fn = *f, x = *a, y = *b, z = *c;
  luaD_checkstack(L, 4);
  StkId top = L->top;
  top[0] = fn;
  top[1] = x;
  top[2] = y;
  top[3] = z;
  L->top = top + 4;
  luaD_call(L, top, 0);
}

// The binary metamethod of the first operand, or of the second when the
// first has none; false when it is not a function.
bool binaryEvent(lua_State* L, const TValue* a, const TValue* b, TMS event, TValue* result) {
  const TValue* tm = luaT_gettmbyobj(L, a, event);
  if (ttisnil(tm)) tm = luaT_gettmbyobj(L, b, event);
  if (!ttisfunction(tm)) return false;
  *result = callForResult(L, tm, a, b);
  return true;
}

lua_Number arithmetic(OpCode op, lua_Number a, lua_Number b) {
  switch (op) {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    default: return a / b;
  }
}

TMS eventOfArith(OpCode op) {
  switch (op) {
    case OP_ADD: return TM_ADD;
    case OP_SUB: return TM_SUB;
    case OP_MUL: return TM_MUL;
    case OP_DIV: return TM_DIV;
    default: return TM_POW;
  }
}

uint32_t bitwise(OpCode op, uint32_t x, uint32_t y) {
  switch (op) {
    case OP_BAND: return x & y;
    case OP_BOR: return x | y;
    case OP_SHL: return x << (y % 32);
    case OP_SHR: return x >> (y % 32);
    default: return x ^ y;  // POW between numbers
  }
}

// Arithmetic whose operands are not both numbers.
TValue arithSlow(lua_State* L, const TValue* b, const TValue* c, OpCode op) {
  TValue nb, nc, result;
  const TValue* x = luaV_tonumber(b, &nb);
  const TValue* y = x ? luaV_tonumber(c, &nc) : nullptr;
  if (y != nullptr) {
    if (op != OP_POW) {
      setnvalue(&result, arithmetic(op, nvalue(x), nvalue(y)));
      return result;
    }
    // Converted operands of `^` go to the power function of the globals.
    TValue px = *x, py = *y;
    const TValue* power = ttistable(gt(L)) ? luaH_getstr(hvalue(gt(L)), luaS_newliteral(L, "__pow")) : luaO_nilobject;
    if (!ttisfunction(power)) luaG_runerror(L, "`__pow' (`^' operator) is not a function");
    return callForResult(L, power, &px, &py);
  }
  if (op == OP_POW) {
    // `^' looks past a first operand whose lookup gives no function (a
    // number's type table), so 2 ^ t reaches t's `__pow'.
    const TValue* tm = luaT_gettmbyobj(L, b, TM_POW);
    if (!ttisfunction(tm)) tm = luaT_gettmbyobj(L, c, TM_POW);
    if (!ttisfunction(tm)) luaG_aritherror(L, b, c);
    return callForResult(L, tm, b, c);
  }
  if (!binaryEvent(L, b, c, eventOfArith(op), &result)) luaG_aritherror(L, b, c);
  return result;
}

// Bytes compared in the C library's collation, across embedded zeros.
int collate(const TString* a, const TString* b) {
  const char* l = const_cast<TString*>(a)->bytes();
  const char* r = const_cast<TString*>(b)->bytes();
  size_t ll = a->len, lr = b->len;
  for (;;) {
    int c = strcoll(l, r);
    if (c != 0) return c;
    size_t seg = strlen(l);  // both texts agree up to a zero byte here
    if (seg == lr) return seg == ll ? 0 : 1;
    if (seg == ll) return -1;
    seg++;
    l += seg;
    r += seg;
    ll -= seg;
    lr -= seg;
  }
}

// The order metamethod both operands share: 1 or 0 from its result, -1
// when there is none.
int orderEvent(lua_State* L, const TValue* a, const TValue* b, TMS event) {
  const TValue* tm = luaT_gettmbyobj(L, a, event);
  if (ttisnil(tm)) return -1;
  TValue f = *tm;
  if (!luaO_rawequalObj(&f, luaT_gettmbyobj(L, b, event))) return -1;
  TValue r = callForResult(L, &f, a, b);
  return isFalse(&r) ? 0 : 1;
}

int lessEqual(lua_State* L, const TValue* a, const TValue* b) {
  if (ttype(a) != ttype(b)) luaG_ordererror(L, a, b);
  if (ttisnumber(a)) return nvalue(a) <= nvalue(b);
  if (ttisstring(a)) return collate(tsvalue(a), tsvalue(b)) <= 0;
  int r = orderEvent(L, a, b, TM_LE);
  if (r >= 0) return r;
  r = orderEvent(L, b, a, TM_LT);
  if (r >= 0) return 1 - r;
  luaG_ordererror(L, a, b);
}

// The `__eq` both metatables agree on, or null.
const TValue* sharedEq(lua_State* L, Table* m1, Table* m2) {
  const TValue* tm = eventIn(L, m1, TM_EQ);
  if (tm == nullptr || m1 == m2) return tm;
  const TValue* other = eventIn(L, m2, TM_EQ);
  return other != nullptr && luaO_rawequalObj(tm, other) ? tm : nullptr;
}

bool asText(lua_State* L, StkId o, bool wide) {
  if (wide) return ttiswstring(o) || luaV_towstring(L, o);
  return ttisstring(o) || luaV_tostring(L, o);
}

void forLoopSlow(lua_State* L, StkId ra) {
  TValue scratch;
  if (!ttisnumber(ra)) luaG_runerror(L, "`for' initial value must be a number");
  const TValue* n = luaV_tonumber(ra + 1, &scratch);
  if (n == nullptr) luaG_runerror(L, "`for' limit must be a number");
  setnvalue(ra + 1, nvalue(n));
  n = luaV_tonumber(ra + 2, &scratch);
  if (n == nullptr) luaG_runerror(L, "`for' step must be a number");
  setnvalue(ra + 2, nvalue(n));
}

}  // namespace

const TValue* luaV_tonumber(const TValue* obj, TValue* scratch) {
  lua_Number num;
  if (ttisnumber(obj)) return obj;
  bool ok = ttisstring(obj) ? luaO_str2d(svalue(obj), &num) != 0
                            : ttiswstring(obj) && luaO_wstr2d(tsvalue(obj)->units(), &num) != 0;
  if (!ok) return nullptr;
  setnvalue(scratch, num);
  return scratch;
}

int luaV_tostring(lua_State* L, StkId obj) {
  if (!ttisnumber(obj)) return 0;
  char text[32];
  luaO_fmtnum(text, nvalue(obj));
  setsvalue(obj, luaS_new(L, text));
  return 1;
}

int luaV_towstring(lua_State* L, StkId obj) {
  if (!ttisnumber(obj)) return 0;
  char text[32];
  luaO_fmtnum(text, nvalue(obj));
  lua_WChar units[32];
  size_t n = 0;
  for (; text[n] != '\0'; n++) units[n] = static_cast<unsigned char>(text[n]);
  setsvalue(obj, luaS_newlwstr(L, units, n));
  return 1;
}

int luaV_lessthan(lua_State* L, const TValue* a, const TValue* b) {
  if (ttype(a) != ttype(b)) luaG_ordererror(L, a, b);
  if (ttisnumber(a)) return nvalue(a) < nvalue(b);
  if (ttisstring(a)) return collate(tsvalue(a), tsvalue(b)) < 0;
  int r = orderEvent(L, a, b, TM_LT);
  if (r >= 0) return r;
  luaG_ordererror(L, a, b);
}

int luaV_equalObj(lua_State* L, const TValue* a, const TValue* b) {
  const TValue* tm;
  switch (ttype(a)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(a) == nvalue(b);
    case LUA_TBOOLEAN: return bvalue(a) == bvalue(b);
    case LUA_TLIGHTUSERDATA: return pvalue(a) == pvalue(b);
    case LUA_TTABLE:
      if (hvalue(a) == hvalue(b)) return 1;
      tm = sharedEq(L, hvalue(a)->metatable, hvalue(b)->metatable);
      break;
    case LUA_TUSERDATA:
      if (uvalue(a) == uvalue(b)) return 1;
      tm = sharedEq(L, uvalue(a)->metatable, uvalue(b)->metatable);
      break;
    default: return gcvalue(a) == gcvalue(b);
  }
  if (tm == nullptr) return 0;
  TValue r = callForResult(L, tm, a, b);
  return !isFalse(&r);
}

TValue luaV_gettable(lua_State* L, const TValue* t, const TValue* key, int loop) {
  TValue obj = *t, k = *key;
  const TValue* named = t;  // the operand errors talk about
  for (; loop < kMaxIndexChain; loop++, named = &obj) {
    const TValue* handler;
    if (ttistable(&obj)) {
      Table* h = hvalue(&obj);
      const TValue* v = rawRead(h, &k);
      if (!ttisnil(v)) return *v;
      handler = eventIn(L, h->metatable, TM_INDEX);
      if (handler == nullptr) return *v;
    } else {
      handler = luaT_gettmbyobj(L, &obj, TM_INDEX);
      if (ttisnil(handler)) {
        // No handler: the metatable or type table is read instead.
        Table* mt = luaT_getmetatableany(L, &obj);
        if (mt == nullptr) luaG_typeerror(L, named, "index");
        sethvalue(&obj, mt);
        continue;
      }
    }
    if (ttisfunction(handler)) return callForResult(L, handler, &obj, &k);
    obj = *handler;
  }
  luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State* L, const TValue* t, const TValue* key, const TValue* val) {
  TValue obj = *t, k = *key, v = *val;
  const TValue* named = t;
  for (int loop = 0; loop < kMaxIndexChain; loop++, named = &obj) {
    const TValue* handler;
    if (ttistable(&obj)) {
      Table* h = hvalue(&obj);
      TValue* slot = luaH_set(L, h, &k);
      h->flags = 0;  // it may be a metatable: forget cached absences
      if (!ttisnil(slot) || (handler = eventIn(L, h->metatable, TM_NEWINDEX)) == nullptr) {
        *slot = v;
        return;
      }
    } else {
      handler = luaT_gettmbyobj(L, &obj, TM_NEWINDEX);
      if (ttisnil(handler)) luaG_typeerror(L, named, "index");
    }
    if (ttisfunction(handler)) {
      callForNothing(L, handler, &obj, &k, &v);
      return;
    }
    obj = *handler;
  }
  luaG_runerror(L, "loop in settable");
}

void luaV_concat(lua_State* L, int total, int last) {
  // The last string operand decides between narrow and wide joining.
  bool wide = false;
  for (int i = last; i > last - total; i--) {
    const TValue* o = L->base + i;
    if (ttisstring(o)) break;
    if (ttiswstring(o)) {
      wide = true;
      break;
    }
  }
  const size_t unit = wide ? sizeof(lua_WChar) : 1;
  while (total > 1) {
    StkId top = L->base + last + 1;
    int joined = 2;
    if (!asText(L, top - 2, wide) || !asText(L, top - 1, wide)) {
      TValue r;
      if (!binaryEvent(L, top - 2, top - 1, TM_CONCAT, &r)) luaG_concaterror(L, top - 2, top - 1);
      L->base[last - 1] = r;
    } else if (tsvalue(top - 1)->len > 0) {
      uint64_t length = tsvalue(top - 1)->len + static_cast<uint64_t>(tsvalue(top - 2)->len);
      while (joined < total && asText(L, top - joined - 1, wide)) {
        length += tsvalue(top - joined - 1)->len;
        joined++;
      }
      if (length >= 4294967294u || length * unit >= 4294967294u) luaG_runerror(L, "string size overflow");
      char* out = luaZ_openspace(L, &G(L)->buff, static_cast<size_t>(length * unit));
      top = L->base + last + 1;
      size_t used = 0;
      for (int i = joined; i > 0; i--) {
        TString* piece = tsvalue(top - i);
        memcpy(out + used, piece + 1, piece->len * unit);
        used += piece->len * unit;
      }
      TString* s = wide ? luaS_newlwstr(L, reinterpret_cast<const lua_WChar*>(out), used / unit)
                        : luaS_newlstr(L, out, used);
      setsvalue(L->base + last + 1 - joined, s);
    }
    // (an empty last operand leaves the one before it, now text, as the result)
    total -= joined - 1;
    last -= joined - 1;
  }
}

// Register and operand access inside the loop.
#define REG(n) (base + (n))
#define OPERAND(n) (ISK(n) ? k + ((n) - MAXSTACK) : base + (n))
// Before anything that can raise an error or call out: the frame records
// where it is. After it: the stack and the call records may have moved.
#define SAVE_PC() (ci->savedpc = pc)
#define RELOAD() (ci = L->ci, base = ci->base)
#define NEXT()                         \
  do {                                 \
    i = *pc++;                         \
    ra = base + GETARG_A(i);           \
    goto* kHandlers[GET_OPCODE(i)];    \
  } while (0)
// The jump that follows a test instruction.
#define TAKE_JUMP() (pc += GETARG_sBx(*pc) + 1)

void luaV_execute(lua_State* L) {
  static void* const kHandlers[NUM_OPCODES] = {
      &&op_move, &&op_loadk, &&op_loadbool, &&op_loadnil, &&op_getupval, &&op_getglobal,
      &&op_gettable, &&op_setglobal, &&op_setupval, &&op_settable, &&op_newtable, &&op_self,
      &&op_add, &&op_sub, &&op_mul, &&op_div, &&op_bitwise, &&op_bitwise, &&op_bitwise,
      &&op_bitwise, &&op_pow, &&op_unm, &&op_not, &&op_concat, &&op_jmp, &&op_eq, &&op_lt,
      &&op_le, &&op_test, &&op_call, &&op_tailcall, &&op_return, &&op_forloop, &&op_tforloop,
      &&op_tforprep, &&op_setlist, &&op_setlist, &&op_close, &&op_closure};
  CallInfo* ci;
  Closure* cl;
  const TValue* k;
  StkId base;
  const Instruction* pc;
  Instruction i;
  StkId ra;

enter_frame:
  ci = L->ci;
  cl = clvalue(ci->func);
  k = cl->p->k;
  base = ci->base;
  pc = ci->savedpc;
  NEXT();

op_move:
  *ra = *REG(GETARG_B(i));
  NEXT();
op_loadk:
  *ra = k[GETARG_Bx(i)];
  NEXT();
op_loadbool:
  setbvalue(ra, GETARG_B(i));
  if (GETARG_C(i)) pc++;
  NEXT();
op_loadnil:
  for (StkId p = REG(GETARG_B(i)); p >= ra; p--) setnilvalue(p);
  NEXT();
op_getupval:
  *ra = *cl->lupvalue()[GETARG_B(i)]->v;
  NEXT();
op_getglobal: {
  const TValue* name = k + GETARG_Bx(i);
  if (ttistable(&cl->g)) {
    Table* g = hvalue(&cl->g);
    const TValue* v = luaH_getstr(g, tsvalue(name));
    if (!ttisnil(v) || eventIn(L, g->metatable, TM_INDEX) == nullptr) {
      *ra = *v;
      NEXT();
    }
  }
  SAVE_PC();
  TValue v = luaV_gettable(L, &cl->g, name);
  RELOAD();
  *REG(GETARG_A(i)) = v;
  NEXT();
}
op_gettable: {
  StkId rb = REG(GETARG_B(i));
  const TValue* key = OPERAND(GETARG_C(i));
  if (ttistable(rb)) {
    Table* h = hvalue(rb);
    const TValue* v = rawRead(h, key);
    if (!ttisnil(v) || eventIn(L, h->metatable, TM_INDEX) == nullptr) {
      *ra = *v;
      NEXT();
    }
  }
  SAVE_PC();
  TValue v = luaV_gettable(L, rb, key);
  RELOAD();
  *REG(GETARG_A(i)) = v;
  NEXT();
}
op_setglobal:
  SAVE_PC();
  luaV_settable(L, &cl->g, k + GETARG_Bx(i), ra);
  RELOAD();
  NEXT();
op_setupval: {
  UpVal* uv = cl->lupvalue()[GETARG_B(i)];
  *uv->v = *ra;
  NEXT();
}
op_settable: {
  const TValue* key = OPERAND(GETARG_B(i));
  const TValue* val = OPERAND(GETARG_C(i));
  if (ttistable(ra)) {
    Table* h = hvalue(ra);
    // An existing entry is overwritten in place; `__newindex` only matters for new keys.
    TValue* slot = ttisnumber(key) ? arraySlot(h, nvalue(key))
                   : ttisstring(key) ? const_cast<TValue*>(luaH_getstr(h, tsvalue(key)))
                                     : nullptr;
    if (slot != nullptr && !ttisnil(slot)) {
      *slot = *val;
      h->flags = 0;
      NEXT();
    }
    if (eventIn(L, h->metatable, TM_NEWINDEX) == nullptr) {
      SAVE_PC();
      *luaH_set(L, h, key) = *val;
      h->flags = 0;
      NEXT();
    }
  }
  SAVE_PC();
  luaV_settable(L, ra, key, val);
  RELOAD();
  NEXT();
}
op_newtable: {
  int b = GETARG_B(i);
  SAVE_PC();
  sethvalue(ra, luaH_new(L, (b & 7) << (b >> 3), GETARG_C(i)));
  luaC_checkGC(L);
  RELOAD();
  NEXT();
}
op_self: {
  StkId rb = REG(GETARG_B(i));
  const TValue* key = OPERAND(GETARG_C(i));
  TValue object = *rb;
  if (ttistable(rb)) {
    // The usual method lookup: the object, then `__index` tables upwards.
    Table* h = hvalue(rb);
    for (int depth = 0; depth < 4; depth++) {
      const TValue* v = luaH_getstr(h, tsvalue(key));
      if (!ttisnil(v)) {
        ra[1] = object;
        *ra = *v;
        NEXT();
      }
      const TValue* up = eventIn(L, h->metatable, TM_INDEX);
      if (up == nullptr) {
        ra[1] = object;
        setnilvalue(ra);
        NEXT();
      }
      if (!ttistable(up)) break;
      h = hvalue(up);
    }
  }
  SAVE_PC();
  TValue v = luaV_gettable(L, rb, key);
  RELOAD();
  ra = REG(GETARG_A(i));
  ra[1] = object;
  *ra = v;
  NEXT();
}

#define ARITH_OP(label, opcode, expr)                          \
  label : {                                                    \
    const TValue* rb = OPERAND(GETARG_B(i));                   \
    const TValue* rc = OPERAND(GETARG_C(i));                   \
    if (ttisnumber(rb) && ttisnumber(rc)) {                    \
      lua_Number x = nvalue(rb), y = nvalue(rc);               \
      setnvalue(ra, expr);                                     \
      NEXT();                                                  \
    }                                                          \
    SAVE_PC();                                                 \
    TValue v = arithSlow(L, rb, rc, opcode);                   \
    RELOAD();                                                  \
    *REG(GETARG_A(i)) = v;                                     \
    NEXT();                                                    \
  }
  ARITH_OP(op_add, OP_ADD, x + y)
  ARITH_OP(op_sub, OP_SUB, x - y)
  ARITH_OP(op_mul, OP_MUL, x * y)
  ARITH_OP(op_div, OP_DIV, x / y)
#undef ARITH_OP

op_bitwise: {
  const TValue* rb = OPERAND(GETARG_B(i));
  const TValue* rc = OPERAND(GETARG_C(i));
  if (!ttisnumber(rb) || !ttisnumber(rc)) {
    SAVE_PC();
    luaG_aritherror(L, rb, rc);
  }
  setnvalue(ra, bitwise(GET_OPCODE(i), luaO_touint32(nvalue(rb)), luaO_touint32(nvalue(rc))));
  NEXT();
}
op_pow: {
  const TValue* rb = OPERAND(GETARG_B(i));
  const TValue* rc = OPERAND(GETARG_C(i));
  if (ttisnumber(rb) && ttisnumber(rc)) {
    setnvalue(ra, luaO_touint32(nvalue(rb)) ^ luaO_touint32(nvalue(rc)));
    NEXT();
  }
  SAVE_PC();
  TValue v = arithSlow(L, rb, rc, OP_POW);
  RELOAD();
  *REG(GETARG_A(i)) = v;
  NEXT();
}
op_unm: {
  StkId rb = REG(GETARG_B(i));
  if (ttisnumber(rb)) {
    setnvalue(ra, -nvalue(rb));
    NEXT();
  }
  TValue scratch;
  if (const TValue* n = luaV_tonumber(rb, &scratch)) {
    setnvalue(ra, -nvalue(n));
    NEXT();
  }
  SAVE_PC();
  TValue v;
  if (!binaryEvent(L, rb, luaO_nilobject, TM_UNM, &v)) luaG_aritherror(L, rb, luaO_nilobject);
  RELOAD();
  *REG(GETARG_A(i)) = v;
  NEXT();
}
op_not:
  setbvalue(ra, isFalse(REG(GETARG_B(i))));
  NEXT();
op_concat: {
  int b = GETARG_B(i), c = GETARG_C(i);
  SAVE_PC();
  luaV_concat(L, c - b + 1, c);
  luaC_checkGC(L);
  RELOAD();
  *REG(GETARG_A(i)) = *REG(b);
  NEXT();
}
op_jmp:
  pc += GETARG_sBx(i);
  NEXT();
op_eq: {
  const TValue* rb = OPERAND(GETARG_B(i));
  const TValue* rc = OPERAND(GETARG_C(i));
  int same;
  if (ttype(rb) != ttype(rc)) {
    same = 0;
  } else if (ttisnumber(rb)) {
    same = nvalue(rb) == nvalue(rc);
  } else if (ttistable(rb) || ttisuserdata(rb)) {
    SAVE_PC();
    same = luaV_equalObj(L, rb, rc);
    RELOAD();
  } else {
    same = luaV_equalObj(L, rb, rc);  // raw for every other type
  }
  if (same != GETARG_A(i)) {
    pc++;
  } else {
    TAKE_JUMP();
  }
  NEXT();
}
op_lt: {
  const TValue* rb = OPERAND(GETARG_B(i));
  const TValue* rc = OPERAND(GETARG_C(i));
  int holds;
  if (ttisnumber(rb) && ttisnumber(rc)) {
    holds = nvalue(rb) < nvalue(rc);
  } else {
    SAVE_PC();
    holds = luaV_lessthan(L, rb, rc);
    RELOAD();
  }
  if (holds != GETARG_A(i)) {
    pc++;
  } else {
    TAKE_JUMP();
  }
  NEXT();
}
op_le: {
  const TValue* rb = OPERAND(GETARG_B(i));
  const TValue* rc = OPERAND(GETARG_C(i));
  int holds;
  if (ttisnumber(rb) && ttisnumber(rc)) {
    holds = nvalue(rb) <= nvalue(rc);
  } else {
    SAVE_PC();
    holds = lessEqual(L, rb, rc);
    RELOAD();
  }
  if (holds != GETARG_A(i)) {
    pc++;
  } else {
    TAKE_JUMP();
  }
  NEXT();
}
op_test: {
  StkId rb = REG(GETARG_B(i));
  if (static_cast<int>(isFalse(rb)) == GETARG_C(i)) {
    pc++;
  } else {
    *ra = *rb;
    TAKE_JUMP();
  }
  NEXT();
}
op_call: {
  int b = GETARG_B(i);
  int wanted = GETARG_C(i) - 1;
  if (b != 0) L->top = ra + b;
  SAVE_PC();
  if (ttisfunction(ra) && !clvalue(ra)->isC) {
    // A script function with room on the stack and in the call records is
    // entered here; anything else goes through the general call path.
    Closure* callee = clvalue(ra);
    Proto* p = callee->p;
    if (!p->is_vararg && L->ci + 1 != L->end_ci &&
        reinterpret_cast<char*>(L->stack_last) - reinterpret_cast<char*>(ra) >
            static_cast<ptrdiff_t>((p->maxstacksize + 1) * sizeof(TValue))) {
      StkId newBase = ra + 1;
      StkId argsEnd = newBase + p->numparams;
      if (L->top > argsEnd) L->top = argsEnd;  // extra arguments are dropped
      ci = ++L->ci;
      ci->func = ra;
      ci->base = newBase;
      ci->top = newBase + p->maxstacksize;
      ci->savedpc = p->code;
      ci->tailcalls = 0;
      ci->state = CI_SAVEDPC;
      ci->nresults = wanted;
      for (StkId s = L->top; s < ci->top; s++) setnilvalue(s);
      L->base = newBase;
      L->top = ci->top;
      cl = callee;
      k = p->k;
      base = newBase;
      pc = p->code;
      NEXT();
    }
  }
  int r = luaD_precall(L, ra, wanted);
  if (r == PCRLUA) goto enter_frame;
  if (r == PCRYIELD) return;
  RELOAD();
  if (wanted >= 0) L->top = ci->top;
  NEXT();
}
op_tailcall: {
  int b = GETARG_B(i);
  if (b != 0) L->top = ra + b;
  SAVE_PC();
  if (!ttisfunction(ra) || clvalue(ra)->isC) {
    // A host function runs as an ordinary call; the RETURN after it passes
    // its results on.
    int r = luaD_precall(L, ra, LUA_MULTRET);
    if (r == PCRLUA) goto enter_frame;
    if (r == PCRYIELD) return;
    RELOAD();
    NEXT();
  }
  // A script function takes over this frame: its results go to our caller.
  if (L->openupval) luaF_close(L, base);
  StkId dest = ci->func;
  int n = static_cast<int>(L->top - ra);
  for (int j = 0; j < n; j++) dest[j] = ra[j];
  L->top = dest + n;
  int fresh = ci->state & CI_FRESH;
  int tails = ci->tailcalls;
  int wanted = ci->nresults;
  L->ci--;
  luaD_precall(L, dest, wanted);
  L->ci->state |= fresh;
  L->ci->tailcalls = tails + 1;
  goto enter_frame;
}
op_return: {
  int b = GETARG_B(i);
  if (b != 0) L->top = ra + b - 1;
  if (L->openupval != nullptr && L->openupval->v >= base) luaF_close(L, base);
  int fresh = ci->state & CI_FRESH;
  const int asked = ci->nresults;
  int wanted = asked;
  // The results replace the function and its arguments.
  StkId dest = ci->func;
  StkId from = ra;
  ci = --L->ci;
  L->base = ci->base;
  for (; wanted != 0 && from < L->top; wanted--) *dest++ = *from++;
  for (; wanted > 0; wanted--) setnilvalue(dest++);
  L->top = dest;
  if (fresh) return;
  if (asked >= 0) L->top = ci->top;
  cl = clvalue(ci->func);
  k = cl->p->k;
  base = ci->base;
  pc = ci->savedpc;
  NEXT();
}
op_forloop: {
  if (!ttisnumber(ra) || !ttisnumber(ra + 1) || !ttisnumber(ra + 2)) {
    SAVE_PC();
    forLoopSlow(L, ra);
  }
  lua_Number step = nvalue(ra + 2);
  lua_Number next = nvalue(ra) + step;
  lua_Number limit = nvalue(ra + 1);
  if (step > 0 ? next <= limit : next >= limit) {
    pc += GETARG_sBx(i);
    setnvalue(ra, next);
  }
  NEXT();
}
op_tforloop: {
  int nvars = GETARG_C(i) + 1;
  StkId callBase = ra + nvars + 2;
  callBase[0] = ra[0];
  callBase[1] = ra[1];
  callBase[2] = ra[2];
  L->top = callBase + 3;
  SAVE_PC();
  luaD_call(L, callBase, nvars);
  RELOAD();
  L->top = ci->top;
  ra = REG(GETARG_A(i));
  for (int j = 0; j < nvars; j++) ra[2 + j] = ra[2 + nvars + j];
  if (ttisnil(ra + 2)) {
    pc++;
  } else {
    TAKE_JUMP();
  }
  NEXT();
}
op_tforprep:
  if (ttistable(ra)) {
    ra[1] = *ra;
    *ra = ttistable(gt(L)) ? *luaH_getstr(hvalue(gt(L)), luaS_newliteral(L, "next")) : *luaO_nilobject;
  }
  pc += GETARG_sBx(i);
  NEXT();
op_setlist: {
  int bx = GETARG_Bx(i);
  if (!ttistable(ra)) {
    SAVE_PC();
    luaG_runerror(L, "bad code");
  }
  int n;
  if (GET_OPCODE(i) == OP_SETLIST) {
    n = (bx & (LFIELDS_PER_FLUSH - 1)) + 1;
  } else {
    n = static_cast<int>(L->top - ra) - 1;
    L->top = ci->top;
  }
  int first = bx & ~(LFIELDS_PER_FLUSH - 1);
  Table* h = hvalue(ra);
  SAVE_PC();
  for (int j = 1; j <= n; j++) *luaH_setnum(L, h, first + j) = ra[j];
  NEXT();
}
op_close:
  luaF_close(L, ra);
  NEXT();
op_closure: {
  Proto* p = cl->p->p[GETARG_Bx(i)];
  int nup = p->nups;
  SAVE_PC();
  Closure* made = luaF_newLclosure(L, nup, &cl->g);
  made->p = p;
  for (int j = 0; j < nup; j++) made->lupvalue()[j] = nullptr;
  setclvalue(ra, made);
  for (int j = 0; j < nup; j++, pc++) {
    Instruction src = *pc;
    made->lupvalue()[j] = GET_OPCODE(src) == OP_GETUPVAL ? cl->lupvalue()[GETARG_B(src)]
                                                          : luaF_findupval(L, base + GETARG_B(src));
  }
  SAVE_PC();
  luaC_checkGC(L);
  RELOAD();
  NEXT();
}
}
