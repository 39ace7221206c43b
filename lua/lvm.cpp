// The interpreter loop and the operations it shares with the C interface.
#include <cmath>
#include <cstdio>
#include "lopcodes.h"
#include "lstate.h"
#include "stream.h"

// Bounds how many handlers luaV_gettable and luaV_settable follow, so two tables that name each
// other as __index end in a "loop" error instead of spinning forever.
#define MAXTAGLOOP 100

// Returns obj itself when it is already a number, or n filled with the converted value when a
// narrow or wide string parses, or null otherwise. The operand is never changed, and a result that
// points at n lives only as long as the caller's n.
const TValue* luaV_tonumber(const TValue* obj, TValue* n) {
  lua_Number num;
  if (ttisnumber(obj)) return obj;
  if (ttisstring(obj) && luaO_str2d(svalue(obj), &num)) {
    setnvalue(n, num);
    return n;
  }
  if (ttiswstring(obj) && luaO_wstr2d(tsvalue(obj)->units(), &num)) {
    setnvalue(n, num);
    return n;
  }
  return nullptr;
}

// Converts a number in place, overwriting the slot with its text. It returns 0 and leaves the slot
// alone for any other type, strings included, so callers test for a string first, as tostr does.
int luaV_tostring(lua_State* L, StkId obj) {
  if (!ttisnumber(obj)) return 0;
  char s[32];
  luaO_fmtnum(s, nvalue(obj));
  setsvalue(obj, luaS_new(L, s));
  return 1;
}

int luaV_towstring(lua_State* L, StkId obj) {
  if (!ttisnumber(obj)) return 0;
  char s[32];
  luaO_fmtnum(s, nvalue(obj));
  lua_WChar w[32];
  size_t n = strlen(s);
  // The formatted digits are widened one byte to one unit. The length n is passed on separately,
  // so w needs no terminator.
  for (size_t i = 0; i < n; i++) w[i] = static_cast<unsigned char>(s[i]);
  setsvalue(obj, luaS_newlwstr(L, w, n));
  return 1;
}

TValue luaV_callTMres(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2) {
  // The arguments may point into the Lua stack, which luaD_checkstack can move, so they are copied
  // before the stack is grown.
  TValue fv = *f, a = *p1, b = *p2;
  luaD_checkstack(L, 3);
  setobj(L->top, &fv);
  setobj(L->top + 1, &a);
  setobj(L->top + 2, &b);
  L->top += 3;
  luaD_call(L, L->top - 3, 1);
  // The single result sits just below the top. It is popped and returned by value, so no pointer
  // into the stack escapes.
  L->top--;
  return *L->top;
}

static void callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, const TValue* p3) {
  TValue fv = *f, a = *p1, b = *p2, c = *p3;
  luaD_checkstack(L, 4);
  setobj(L->top, &fv);
  setobj(L->top + 1, &a);
  setobj(L->top + 2, &b);
  setobj(L->top + 3, &c);
  L->top += 4;
  luaD_call(L, L->top - 4, 0);
}

// Follows the __index chain on local copies and returns the value itself, since a handler may move
// the stack. A raw non-nil field wins; a function handler is called with the current object and
// the key; any other handler becomes the next object to index.
TValue luaV_gettable(lua_State* L, const TValue* t0, const TValue* key0) {
  TValue t = *t0, key = *key0;
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(&t)) {
      Table* h = hvalue(&t);
      const TValue* res = luaH_get(h, &key);
      if (!ttisnil(res)) return *res;
      tm = fasttm(L, h->metatable, TM_INDEX);
      if (tm == nullptr) return *luaO_nilobject;
    } else {
      tm = luaT_gettmbyobj(L, &t, TM_INDEX);
      if (ttisnil(tm)) {
        // The metatable or type table itself serves as the index table.
        Table* mt = luaT_getmetatableany(L, &t);
        // Only the first round can report the caller's own operand; later rounds have just the
        // local copy of a handler to name.
        if (mt == nullptr) luaG_typeerror(L, loop == 0 ? t0 : &t, "index");
        sethvalue(&t, mt);
        continue;
      }
    }
    if (ttisfunction(tm)) return luaV_callTMres(L, tm, &t, &key);
    t = *tm;
  }
  luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State* L, const TValue* t0, const TValue* key0, const TValue* val0) {
  TValue t = *t0, key = *key0, val = *val0;
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(&t)) {
      Table* h = hvalue(&t);
      // The slot for the key is obtained before __newindex is consulted. A non-nil old value means
      // a plain overwrite, and the handler is then not looked up at all.
      TValue* oldval = luaH_set(L, h, &key);
      h->flags = 0;
      if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
        setobj(oldval, &val);
        return;
      }
    } else {
      tm = luaT_gettmbyobj(L, &t, TM_NEWINDEX);
      if (ttisnil(tm)) luaG_typeerror(L, loop == 0 ? t0 : &t, "index");
    }
    if (ttisfunction(tm)) {
      callTM(L, tm, &t, &key, &val);
      return;
    }
    t = *tm;
  }
  luaG_runerror(L, "loop in settable");
}

// Tries the left operand's handler and turns to the right one only when the left yields nil. False
// means no function was found and res is untouched. The call can move the stack, so res should be
// a local of the caller, not a stack slot.
static bool call_binTM(lua_State* L, const TValue* p1, const TValue* p2, TValue* res, TMS event) {
  const TValue* tm = luaT_gettmbyobj(L, p1, event);
  if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
  if (!ttisfunction(tm)) return false;
  *res = luaV_callTMres(L, tm, p1, p2);
  return true;
}

// Equality is delegated only when both metatables hold the same handler. A shared metatable
// settles that without a second lookup; otherwise the two handlers must be raw-equal.
static const TValue* get_compTM(lua_State* L, Table* mt1, Table* mt2, TMS event) {
  const TValue* tm1 = fasttm(L, mt1, event);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const TValue* tm2 = fasttm(L, mt2, event);
  if (tm2 == nullptr) return nullptr;
  if (luaO_rawequalObj(tm1, tm2)) return tm1;
  return nullptr;
}

// -1 when the operands have no common order metamethod.
static int call_orderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event) {
  const TValue* tm1 = luaT_gettmbyobj(L, p1, event);
  if (ttisnil(tm1)) return -1;
  TValue f = *tm1;
  const TValue* tm2 = luaT_gettmbyobj(L, p2, event);
  if (!luaO_rawequalObj(&f, tm2)) return -1;
  TValue r = luaV_callTMres(L, &f, p1, p2);
  return !l_isfalse(&r);
}

// Byte-wise comparison in the C library's collation, across embedded zeros.
static int l_strcmp(const TString* ls, const TString* rs) {
  const char* l = const_cast<TString*>(ls)->bytes();
  size_t ll = ls->len;
  const char* r = const_cast<TString*>(rs)->bytes();
  size_t lr = rs->len;
  // Each round compares up to the next zero byte. If those pieces match and neither string ends
  // there, both step past the zero. For "a\0b" against "a" the first pieces match with len 1,
  // which is the right length but not the left (3), so the result is 1: the longer string is
  // greater.
  for (;;) {
    int temp = strcoll(l, r);
    if (temp != 0) return temp;
    size_t len = strlen(l);
    if (len == lr) return len == ll ? 0 : 1;
    if (len == ll) return -1;
    len++;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

// Operands of different types raise an error, so a number is never compared with a numeric string.
// call_orderTM's -1 means "no handler" and must be kept apart from 0, which is a valid false
// answer.
int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r) {
  if (ttype(l) != ttype(r)) luaG_ordererror(L, l, r);
  if (ttisnumber(l)) return nvalue(l) < nvalue(r);
  if (ttisstring(l)) return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
  int res = call_orderTM(L, l, r, TM_LT);
  if (res != -1) return res;
  luaG_ordererror(L, l, r);
}

static int lessequal(lua_State* L, const TValue* l, const TValue* r) {
  if (ttype(l) != ttype(r)) luaG_ordererror(L, l, r);
  if (ttisnumber(l)) return nvalue(l) <= nvalue(r);
  if (ttisstring(l)) return l_strcmp(tsvalue(l), tsvalue(r)) <= 0;
  int res = call_orderTM(L, l, r, TM_LE);
  if (res != -1) return res;
  // Without a usable __le, a <= b is answered as not (b < a), hence the swapped operands and the
  // negated result. This holds only for total orders.
  res = call_orderTM(L, r, l, TM_LT);
  if (res != -1) return !res;
  luaG_ordererror(L, l, r);
}

// Only t1's tag is examined and t2 is read as the same type, so callers must have compared the
// tags beforehand. Strings and functions fall to the default and are equal only when they are the
// same object.
int luaV_equalObj(lua_State* L, const TValue* t1, const TValue* t2) {
  const TValue* tm;
  switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TUSERDATA:
      if (uvalue(t1) == uvalue(t2)) return 1;
      tm = get_compTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
      break;
    case LUA_TTABLE:
      if (hvalue(t1) == hvalue(t2)) return 1;
      tm = get_compTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
      break;
    default: return gcvalue(t1) == gcvalue(t2);
  }
  if (tm == nullptr) return 0;
  TValue r = luaV_callTMres(L, tm, t1, t2);
  return !l_isfalse(&r);
}

// Makes sure the slot holds a string of the chosen width, converting numbers in place. A string of
// the other width is not converted and yields false.
static bool tostr(lua_State* L, StkId o, bool wide) {
  if (wide) return ttiswstring(o) || luaV_towstring(L, o);
  return ttisstring(o) || luaV_tostring(L, o);
}

// Joins the total operands ending at register last and leaves the result in the first of them. It
// works from the right, and each round replaces the n rightmost operands by one value. Slots are
// addressed from L->base again after each call that could move the stack.
void luaV_concat(lua_State* L, int total, int last) {
  // The rightmost string operand decides the width; numbers to its right are passed over because
  // they can take either form.
  bool wide = false;
  for (int i = 0; i < total; i++) {
    StkId o = L->base + last - i;
    if (ttisstring(o)) break;
    if (ttiswstring(o)) {
      wide = true;
      break;
    }
  }
  size_t unit = wide ? 2 : 1;
  do {
    StkId top = L->base + last + 1;
    int n = 2;
    // When the last two operands cannot both be strings, __concat handles just that pair, so n
    // stays 2 and its result joins the next round as the right operand.
    if (!tostr(L, top - 2, wide) || !tostr(L, top - 1, wide)) {
      TValue res;
      if (!call_binTM(L, top - 2, top - 1, &res, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
      top = L->base + last + 1;
      // An empty right operand needs no buffer: the left one, already converted to a string, is
      // the result as it stands.
      setobj(top - 2, &res);
    } else if (tsvalue(top - 1)->len > 0) {
      uint64_t tl = static_cast<uint64_t>(tsvalue(top - 1)->len) + tsvalue(top - 2)->len;
      // Gathers as many further operands to the left as are strings or numbers, so a long chain is
      // copied once rather than pair by pair.
      while (n < total && tostr(L, top - n - 1, wide)) {
        tl += tsvalue(top - n - 1)->len;
        n++;
      }
      // The sum is kept in 64 bits so that it cannot wrap before this test. The limit applies to
      // bytes as well as units, which halves the longest wide string.
      if (tl >= 4294967294u || tl * unit >= 4294967294u) luaG_runerror(L, "string size overflow");
      char* buffer = luaZ_openspace(L, &G(L)->buff, static_cast<size_t>(tl * unit));
      top = L->base + last + 1;
      size_t pos = 0;
      for (int i = n; i > 0; i--) {
        size_t l = tsvalue(top - i)->len * unit;
        memcpy(buffer + pos, tsvalue(top - i) + 1, l);
        pos += l;
      }
      TString* ts = wide ? luaS_newlwstr(L, reinterpret_cast<lua_WChar*>(buffer), pos / 2)
                         : luaS_newlstr(L, buffer, pos);
      top = L->base + last + 1;
      setsvalue(top - n, ts);
    }
    // The n operands became one, so n - 1 disappear: with total 4 and n 3, two operands remain and
    // last moves down by 2.
    total -= n - 1;
    last -= n - 1;
  } while (total > 1);
}

// Works on 32-bit unsigned values, so results lie between 0 and 4294967295. The shift count is
// reduced modulo 32 because a larger one is undefined in C++; 1 << 33 therefore gives 2.
static lua_Number bitop(OpCode op, lua_Number a, lua_Number b) {
  uint32_t x = luaO_touint32(a), y = luaO_touint32(b);
  uint32_t r;
  switch (op) {
    case OP_BAND: r = x & y; break;
    case OP_BOR: r = x | y; break;
    case OP_SHL: r = x << (y % 32); break;
    case OP_SHR: r = x >> (y % 32); break;
    default: r = x ^ y; break;
  }
  return static_cast<lua_Number>(r);
}

static lua_Number arithop(OpCode op, lua_Number a, lua_Number b) {
  switch (op) {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV: return a / b;
    default: return bitop(op, a, b);
  }
}

// Only OP_POW reaches the default, since Arith rejects the bitwise opcodes before asking for an
// event.
static TMS eventof(OpCode op) {
  switch (op) {
    case OP_ADD: return TM_ADD;
    case OP_SUB: return TM_SUB;
    case OP_MUL: return TM_MUL;
    case OP_DIV: return TM_DIV;
    default: return TM_POW;
  }
}

// The slow path of arithmetic: conversions, then metamethods.
static TValue Arith(lua_State* L, const TValue* rb, const TValue* rc, OpCode op) {
  TValue tempb, tempc, res;
  const TValue *b, *c;
  bool bitwise = op == OP_BAND || op == OP_BOR || op == OP_SHL || op == OP_SHR;
  // This point is reached only when some operand is not a number, and bitwise operators neither
  // convert strings nor consult metamethods.
  if (bitwise) luaG_aritherror(L, rb, rc);
  if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
    if (op != OP_POW) {
      setnvalue(&res, arithop(op, nvalue(b), nvalue(c)));
      return res;
    }
    TValue nb = *b, nc = *c;
    // A raw lookup in the global table, so replacing the global __pow changes how converted
    // operands are raised.
    const TValue* f = luaH_getstr(hvalue(gt(L)), luaS_newliteral(L, "__pow"));
    if (!ttisfunction(f)) luaG_runerror(L, "`__pow' (`^' operator) is not a function");
    return luaV_callTMres(L, f, &nb, &nc);
  }
  if (!call_binTM(L, rb, rc, &res, eventof(op))) luaG_aritherror(L, rb, rc);
  return res;
}

#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RC(i) (base + GETARG_C(i))
// An operand of MAXSTACK or more names a constant, a smaller one a register: MAXSTACK + 3 selects
// k[3]. Register forms use the local base, so they must be evaluated again after Protect.
#define RKB(i) (ISK(GETARG_B(i)) ? k + GETARG_B(i) - MAXSTACK : base + GETARG_B(i))
#define RKC(i) (ISK(GETARG_C(i)) ? k + GETARG_C(i) - MAXSTACK : base + GETARG_C(i))
#define KBx(i) (k + GETARG_Bx(i))
#define dojump(pc, i) ((pc) += (i))
// After anything that may call out, the stack and call array may have moved.
#define Protect(x) \
  {                \
    x;             \
    ci = L->ci;    \
    base = ci->base; \
  }

// Runs Lua frames until one marked CI_FRESH returns or a call yields. Calls between Lua functions
// do not recurse in C++: they change L->ci and jump to reentry, which reloads every cached local
// from the frame now current.
void luaV_execute(lua_State* L) {
reentry:
  CallInfo* ci = L->ci;
  Closure* cl = clvalue(ci->func);
  TValue* k = cl->p->k;
  StkId base = ci->base;
  const Instruction* pc = ci->savedpc;
  for (;;) {
    const Instruction i = *pc++;
    // Saved at every fetch, so a frame left by a call or a yield resumes after this instruction
    // when reentry reads savedpc.
    ci->savedpc = pc;
    StkId ra = RA(i);
    switch (GET_OPCODE(i)) {
      case OP_MOVE: setobj(ra, RB(i)); break;
      case OP_LOADK: setobj(ra, KBx(i)); break;
      case OP_LOADBOOL:
        setbvalue(ra, GETARG_B(i));
        // A nonzero C skips the next instruction, so two adjacent loads can form the true and
        // false outcomes of a comparison.
        if (GETARG_C(i)) pc++;
        break;
      case OP_LOADNIL: {
        TValue* rb = RB(i);
        // B is the last register and is included: A = 2 and B = 4 clear registers 4, 3 and 2.
        do {
          setnilvalue(rb--);
        } while (rb >= ra);
        break;
      }
      case OP_GETUPVAL: setobj(ra, cl->lupvalue()[GETARG_B(i)]->v); break;
      case OP_GETGLOBAL: {
        TValue* rb = KBx(i);
        // A present field is read directly. A nil one takes the slow path, where __index may run;
        // its result waits in a local because ra may be stale by then.
        if (ttistable(&cl->g)) {
          const TValue* v = luaH_getstr(hvalue(&cl->g), tsvalue(rb));
          if (!ttisnil(v)) {
            setobj(ra, v);
            break;
          }
        }
        TValue v;
        Protect(v = luaV_gettable(L, &cl->g, rb));
        setobj(RA(i), &v);
        break;
      }
      case OP_GETTABLE: {
        StkId rb = RB(i);
        if (ttistable(rb)) {
          const TValue* v = luaH_get(hvalue(rb), RKC(i));
          if (!ttisnil(v)) {
            setobj(ra, v);
            break;
          }
        }
        TValue v;
        Protect(v = luaV_gettable(L, rb, RKC(i)));
        setobj(RA(i), &v);
        break;
      }
      case OP_SETGLOBAL: Protect(luaV_settable(L, &cl->g, KBx(i), ra)); break;
      case OP_SETUPVAL: {
        UpVal* uv = cl->lupvalue()[GETARG_B(i)];
        setobj(uv->v, ra);
        break;
      }
      case OP_SETTABLE: Protect(luaV_settable(L, ra, RKB(i), RKC(i))); break;
      case OP_NEWTABLE: {
        int b = GETARG_B(i);
        // B holds the array size in the rounded form of luaO_int2fb, so 9 is encoded as 13 and
        // decoded as 10. The table is stored in its register before the collector runs, which
        // keeps it reachable.
        sethvalue(ra, luaH_new(L, fb2int(b), GETARG_C(i)));
        Protect(luaC_checkGC(L));
        break;
      }
      case OP_SELF: {
        StkId rb = RB(i);
        // The object is copied first because the lookup may move the stack, and because ra may be
        // the same register as rb.
        TValue self = *rb;
        TValue v;
        Protect(v = luaV_gettable(L, rb, RKC(i)));
        ra = RA(i);
        setobj(ra + 1, &self);
        setobj(ra, &v);
        break;
      }
      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_BAND:
      case OP_BOR:
      case OP_SHL:
      case OP_SHR:
      case OP_POW: {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        // Two plain numbers are computed on the spot, with no call that could move the stack, so
        // ra is still valid here.
        if (ttisnumber(rb) && ttisnumber(rc)) {
          setnvalue(ra, arithop(GET_OPCODE(i), nvalue(rb), nvalue(rc)));
        } else {
          TValue v;
          Protect(v = Arith(L, rb, rc, GET_OPCODE(i)));
          setobj(RA(i), &v);
        }
        break;
      }
      case OP_UNM: {
        const TValue* rb = RB(i);
        TValue temp;
        const TValue* n = luaV_tonumber(rb, &temp);
        if (n != nullptr) {
          setnvalue(ra, -nvalue(n));
        } else {
          TValue v;
          bool ok;
          Protect(ok = call_binTM(L, rb, luaO_nilobject, &v, TM_UNM));
          // RB is evaluated again because the failed handler search sits inside Protect, which
          // reloads base.
          if (!ok) luaG_aritherror(L, RB(i), luaO_nilobject);
          setobj(RA(i), &v);
        }
        break;
      }
      case OP_NOT: {
        int res = l_isfalse(RB(i));
        setbvalue(ra, res);
        break;
      }
      case OP_CONCAT: {
        int b = GETARG_B(i);
        int c = GETARG_C(i);
        Protect(luaV_concat(L, c - b + 1, c); luaC_checkGC(L));
        // luaV_concat leaves its result in register B, and the copy to A uses the refreshed base.
        setobj(RA(i), base + b);
        break;
      }
      case OP_JMP: dojump(pc, GETARG_sBx(i)); break;
      case OP_EQ: {
        int res;
        Protect(res = equalobj(L, RKB(i), RKC(i)));
        // A is the outcome that takes the branch, and the next instruction holds the jump. On a
        // mismatch that jump is skipped; otherwise it is performed at once, with the extra 1
        // stepping over it: an offset of 5 advances pc by 6.
        if (res != GETARG_A(i)) pc++;
        else dojump(pc, GETARG_sBx(*pc) + 1);
        break;
      }
      case OP_LT: {
        int res;
        Protect(res = luaV_lessthan(L, RKB(i), RKC(i)));
        if (res != GETARG_A(i)) pc++;
        else dojump(pc, GETARG_sBx(*pc) + 1);
        break;
      }
      case OP_LE: {
        int res;
        Protect(res = lessequal(L, RKB(i), RKC(i)));
        if (res != GETARG_A(i)) pc++;
        else dojump(pc, GETARG_sBx(*pc) + 1);
        break;
      }
      case OP_TEST: {
        TValue* rb = RB(i);
        // With C = 1 a true value is copied to A and jumps, as `or' needs; with C = 0 a false
        // value does so, as `and' needs. Otherwise the jump is skipped and A is left alone.
        if (l_isfalse(rb) == GETARG_C(i)) {
          pc++;
        } else {
          setobj(ra, rb);
          dojump(pc, GETARG_sBx(*pc) + 1);
        }
        break;
      }
      case OP_CALL:
      case OP_TAILCALL: {
        int b = GETARG_B(i);
        // B counts the function plus its arguments, so 3 means two arguments. With 0 the preceding
        // instruction left an open list that already ends at L->top.
        if (b != 0) L->top = ra + b;
        if (GET_OPCODE(i) == OP_TAILCALL && ttisfunction(ra) && !clvalue(ra)->isC) {
          // Reuse the frame: the callee returns straight to our caller.
          if (L->openupval) luaF_close(L, base);
          StkId func = ci->func;
          int n = static_cast<int>(L->top - ra);
          // The function and its arguments slide down to the start of the old frame. The ranges
          // may overlap, so copying must run upwards.
          for (int j = 0; j < n; j++) setobj(func + j, ra + j);
          L->top = func + n;
          int fresh = ci->state & CI_FRESH;
          int tail = ci->tailcalls;
          int wanted = ci->nresults;
          L->ci--;
          luaD_precall(L, func, wanted);
          // The callee inherits the fresh mark, so its return leaves this loop exactly where the
          // replaced frame's return would have.
          L->ci->state |= fresh;
          L->ci->tailcalls = tail + 1;
          goto reentry;
        }
        // C is the wanted result count plus one, so 0 asks for all results.
        int nresults = GET_OPCODE(i) == OP_TAILCALL ? LUA_MULTRET : GETARG_C(i) - 1;
        int r = luaD_precall(L, ra, nresults);
        if (r == PCRLUA) goto reentry;
        if (r == PCRYIELD) return;
        ci = L->ci;
        base = ci->base;
        // With a fixed count, top returns to the frame's limit. With an open count it stays put,
        // marking the end of the results for the next instruction.
        if (nresults >= 0) L->top = ci->top;
        break;
      }
      case OP_RETURN: {
        int b = GETARG_B(i);
        if (b != 0) L->top = ra + b - 1;
        if (L->openupval) luaF_close(L, base);
        // The mark and the wanted count are read before luaD_poscall removes the frame; afterwards
        // L->ci is the caller.
        int fresh = ci->state & CI_FRESH;
        int wanted = ci->nresults;
        luaD_poscall(L, wanted, ra);
        if (fresh) return;
        if (wanted >= 0) L->top = L->ci->top;
        goto reentry;
      }
      case OP_FORLOOP: {
        TValue temp;
        const TValue* n;
        if (!ttisnumber(ra)) luaG_runerror(L, "`for' initial value must be a number");
        if ((n = luaV_tonumber(ra + 1, &temp)) == nullptr) luaG_runerror(L, "`for' limit must be a number");
        // Converted limit and step are written back, so later rounds find numbers there.
        setnvalue(ra + 1, nvalue(n));
        if ((n = luaV_tonumber(ra + 2, &temp)) == nullptr) luaG_runerror(L, "`for' step must be a number");
        setnvalue(ra + 2, nvalue(n));
        lua_Number step = nvalue(ra + 2);
        // The index is advanced before the test, so it must enter one step below the first value.
        // Starting at 0 with limit 3 and step 1, the body sees 1, 2 and 3; 4 fails and is not
        // stored. A zero step takes the >= test.
        lua_Number idx = nvalue(ra) + step;
        lua_Number limit = nvalue(ra + 1);
        if (step > 0 ? idx <= limit : idx >= limit) {
          dojump(pc, GETARG_sBx(i));
          setnvalue(ra, idx);
        }
        break;
      }
      case OP_TFORLOOP: {
        int nvar = GETARG_C(i) + 1;
        // Generator, state and control value are copied above the loop variables, so the call does
        // not destroy them. With C = 1 there are two variables at ra + 2 and ra + 3, and the call
        // is built at ra + 4.
        StkId cb = ra + nvar + 2;
        setobj(cb, ra);
        setobj(cb + 1, ra + 1);
        setobj(cb + 2, ra + 2);
        L->top = cb + 3;
        Protect(luaD_call(L, cb, nvar));
        L->top = ci->top;
        ra = RA(i) + 2;
        cb = ra + nvar;
        do {
          nvar--;
          setobj(ra + nvar, cb + nvar);
        } while (nvar > 0);
        // The first variable doubles as the control value; nil there ends the loop by skipping the
        // jump back.
        if (ttisnil(ra)) pc++;
        else dojump(pc, GETARG_sBx(*pc) + 1);
        break;
      }
      case OP_TFORPREP: {
        if (ttistable(ra)) {
          // A bare table in place of a generator becomes the state and the global `next' the
          // generator. The table must be copied before ra is overwritten.
          setobj(ra + 1, ra);
          const TValue* nx = ttistable(gt(L)) ? luaH_getstr(hvalue(gt(L)), luaS_newliteral(L, "next")) : luaO_nilobject;
          setobj(ra, nx);
        }
        dojump(pc, GETARG_sBx(i));
        break;
      }
      case OP_SETLIST:
      case OP_SETLISTO: {
        int bc = GETARG_Bx(i);
        int n;
        if (!ttistable(ra)) luaG_runerror(L, "bad code");
        Table* h = hvalue(ra);
        if (GET_OPCODE(i) == OP_SETLIST) {
          // The low bits of Bx hold the item count less one and the rest the index before the
          // first item. LFIELDS_PER_FLUSH + 2 stores three items, beginning at index
          // LFIELDS_PER_FLUSH + 1.
          n = (bc & (LFIELDS_PER_FLUSH - 1)) + 1;
        } else {
          n = static_cast<int>(L->top - ra) - 1;
          L->top = ci->top;
        }
        bc &= ~(LFIELDS_PER_FLUSH - 1);
        for (; n > 0; n--) setobj(luaH_setnum(L, h, bc + n), ra + n);
        break;
      }
      case OP_CLOSE: luaF_close(L, ra); break;
      case OP_CLOSURE: {
        Proto* p = cl->p->p[GETARG_Bx(i)];
        int nup = p->nups;
        Closure* ncl = luaF_newLclosure(L, nup, &cl->g);
        ncl->p = p;
        setclvalue(ra, ncl);
        // One pseudo-instruction per upvalue follows and is consumed here, never executed.
        // OP_GETUPVAL shares an upvalue of the enclosing closure; the other form captures a
        // register of the current frame.
        for (int j = 0; j < nup; j++, pc++) {
          if (GET_OPCODE(*pc) == OP_GETUPVAL) {
            ncl->lupvalue()[j] = cl->lupvalue()[GETARG_B(*pc)];
          } else {
            ncl->lupvalue()[j] = luaF_findupval(L, base + GETARG_B(*pc));
          }
        }
        ci->savedpc = pc;
        Protect(luaC_checkGC(L));
        break;
      }
    }
  }
}
