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

#include "opcodes.h"
#include "stream.h"
#include "strtable.h"
#include "function.h"
#include "metamethods.h"
#include "collector.h"
#include "allocator.h"

namespace {

constexpr int kMaxIndexChain = 100;

// A metamethod from a metatable, with the absence cache of the first events.
inline const Value* eventIn(lua_State* L, Table* mt, MetaEvent event) {
  if (mt == nullptr || (event <= EV_EQ && (mt->absentEvents & (1u << event)))) return nullptr;
  return luaT_gettm(mt, event, globalOf(L)->eventNames[event]);
}

inline bool isFalse(const Value* v) { return isNil(v) || (isBoolean(v) && boolOf(v) == 0); }

// The value slot of an integer key in the array part, or null.
inline Value* arraySlot(Table* h, lua_Number n) {
  if (!(n >= 1 && n <= h->arraySize)) return nullptr;  // also keeps the conversion defined
  int i = static_cast<int>(n);
  return static_cast<lua_Number>(i) == n ? &h->arrayPart[i - 1] : nullptr;
}

// Raw read for the keys the loop sees most; other keys take the general path.
inline const Value* rawRead(Table* h, const Value* key) {
  if (isNumber(key)) {
    if (Value* slot = arraySlot(h, numberOf(key))) return slot;
  } else if (isString(key)) {
    return luaH_getstr(h, stringOf(key));
  }
  return luaH_get(h, key);
}

// Calls f(a, b) and gives its one result.
Value callForResult(lua_State* L, const Value* f, const Value* a, const Value* b) {
  Value fn = *f, x = *a, y = *b;
  ensureStack(L, 3);
  StackSlot top = L->top;
  top[0] = fn;
  top[1] = x;
  top[2] = y;
  L->top = top + 3;
  callValue(L, top, 1);
  L->top--;
  return *L->top;
}

void callForNothing(lua_State* L, const Value* f, const Value* a, const Value* b, const Value* c) {
  Value fn = *f, x = *a, y = *b, z = *c;
  ensureStack(L, 4);
  StackSlot top = L->top;
  top[0] = fn;
  top[1] = x;
  top[2] = y;
  top[3] = z;
  L->top = top + 4;
  callValue(L, top, 0);
}

// The binary metamethod of the first operand, or of the second when the
// first has none; false when it is not a function.
bool binaryEvent(lua_State* L, const Value* a, const Value* b, MetaEvent event, Value* result) {
  const Value* tm = luaT_gettmbyobj(L, a, event);
  if (isNil(tm)) tm = luaT_gettmbyobj(L, b, event);
  if (!isFunction(tm)) return false;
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

MetaEvent eventOfArith(OpCode op) {
  switch (op) {
    case OP_ADD: return EV_ADD;
    case OP_SUB: return EV_SUB;
    case OP_MUL: return EV_MUL;
    case OP_DIV: return EV_DIV;
    default: return EV_POW;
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
Value arithSlow(lua_State* L, const Value* b, const Value* c, OpCode op) {
  Value nb, nc, result;
  const Value* x = luaV_tonumber(b, &nb);
  const Value* y = x ? luaV_tonumber(c, &nc) : nullptr;
  if (y != nullptr) {
    if (op != OP_POW) {
      setNumber(&result, arithmetic(op, numberOf(x), numberOf(y)));
      return result;
    }
    // Converted operands of `^` go to the power function of the globals.
    Value px = *x, py = *y;
    const Value* power = isTable(globalsOf(L)) ? luaH_getstr(tableOf(globalsOf(L)), internLiteral(L, "__pow")) : nilValue();
    if (!isFunction(power)) luaG_runerror(L, "`__pow' (`^' operator) is not a function");
    return callForResult(L, power, &px, &py);
  }
  if (!binaryEvent(L, b, c, eventOfArith(op), &result)) luaG_aritherror(L, b, c);
  return result;
}

// Bytes compared in the C library's collation, across embedded zeros.
int collate(const StringObj* a, const StringObj* b) {
  const char* l = const_cast<StringObj*>(a)->bytes();
  const char* r = const_cast<StringObj*>(b)->bytes();
  size_t ll = a->length, lr = b->length;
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
int orderEvent(lua_State* L, const Value* a, const Value* b, MetaEvent event) {
  const Value* tm = luaT_gettmbyobj(L, a, event);
  if (isNil(tm)) return -1;
  Value f = *tm;
  if (!luaO_rawequalObj(&f, luaT_gettmbyobj(L, b, event))) return -1;
  Value r = callForResult(L, &f, a, b);
  return isFalse(&r) ? 0 : 1;
}

int lessEqual(lua_State* L, const Value* a, const Value* b) {
  if (tagOf(a) != tagOf(b)) luaG_ordererror(L, a, b);
  if (isNumber(a)) return numberOf(a) <= numberOf(b);
  if (isString(a)) return collate(stringOf(a), stringOf(b)) <= 0;
  int r = orderEvent(L, a, b, EV_LE);
  if (r >= 0) return r;
  r = orderEvent(L, b, a, EV_LT);
  if (r >= 0) return 1 - r;
  luaG_ordererror(L, a, b);
}

// The `__eq` both metatables agree on, or null.
const Value* sharedEq(lua_State* L, Table* m1, Table* m2) {
  const Value* tm = eventIn(L, m1, EV_EQ);
  if (tm == nullptr || m1 == m2) return tm;
  const Value* other = eventIn(L, m2, EV_EQ);
  return other != nullptr && luaO_rawequalObj(tm, other) ? tm : nullptr;
}

bool asText(lua_State* L, StackSlot o, bool wide) {
  if (wide) return isWString(o) || luaV_towstring(L, o);
  return isString(o) || luaV_tostring(L, o);
}

void forLoopSlow(lua_State* L, StackSlot ra) {
  Value scratch;
  if (!isNumber(ra)) luaG_runerror(L, "`for' initial value must be a number");
  const Value* n = luaV_tonumber(ra + 1, &scratch);
  if (n == nullptr) luaG_runerror(L, "`for' limit must be a number");
  setNumber(ra + 1, numberOf(n));
  n = luaV_tonumber(ra + 2, &scratch);
  if (n == nullptr) luaG_runerror(L, "`for' step must be a number");
  setNumber(ra + 2, numberOf(n));
}

}  // namespace

const Value* luaV_tonumber(const Value* obj, Value* scratch) {
  lua_Number num;
  if (isNumber(obj)) return obj;
  bool ok = isString(obj) ? luaO_str2d(stringBytes(obj), &num) != 0
                            : isWString(obj) && luaO_wstr2d(stringOf(obj)->units(), &num) != 0;
  if (!ok) return nullptr;
  setNumber(scratch, num);
  return scratch;
}

int luaV_tostring(lua_State* L, StackSlot obj) {
  if (!isNumber(obj)) return 0;
  char text[32];
  formatNumber(text, numberOf(obj));
  setString(obj, internCString(L, text));
  return 1;
}

int luaV_towstring(lua_State* L, StackSlot obj) {
  if (!isNumber(obj)) return 0;
  char text[32];
  formatNumber(text, numberOf(obj));
  lua_WChar units[32];
  size_t n = 0;
  for (; text[n] != '\0'; n++) units[n] = static_cast<unsigned char>(text[n]);
  setString(obj, luaS_newlwstr(L, units, n));
  return 1;
}

int luaV_lessthan(lua_State* L, const Value* a, const Value* b) {
  if (tagOf(a) != tagOf(b)) luaG_ordererror(L, a, b);
  if (isNumber(a)) return numberOf(a) < numberOf(b);
  if (isString(a)) return collate(stringOf(a), stringOf(b)) < 0;
  int r = orderEvent(L, a, b, EV_LT);
  if (r >= 0) return r;
  luaG_ordererror(L, a, b);
}

int luaV_equalObj(lua_State* L, const Value* a, const Value* b) {
  const Value* tm;
  switch (tagOf(a)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return numberOf(a) == numberOf(b);
    case LUA_TBOOLEAN: return boolOf(a) == boolOf(b);
    case LUA_TLIGHTUSERDATA: return pointerOf(a) == pointerOf(b);
    case LUA_TTABLE:
      if (tableOf(a) == tableOf(b)) return 1;
      tm = sharedEq(L, tableOf(a)->metatable, tableOf(b)->metatable);
      break;
    case LUA_TUSERDATA:
      if (userdataOf(a) == userdataOf(b)) return 1;
      tm = sharedEq(L, userdataOf(a)->metatable, userdataOf(b)->metatable);
      break;
    default: return gcOf(a) == gcOf(b);
  }
  if (tm == nullptr) return 0;
  Value r = callForResult(L, tm, a, b);
  return !isFalse(&r);
}

Value luaV_gettable(lua_State* L, const Value* t, const Value* key, int loop) {
  Value obj = *t, k = *key;
  const Value* named = t;  // the operand errors talk about
  for (; loop < kMaxIndexChain; loop++, named = &obj) {
    const Value* handler;
    if (isTable(&obj)) {
      Table* h = tableOf(&obj);
      const Value* v = rawRead(h, &k);
      if (!isNil(v)) return *v;
      handler = eventIn(L, h->metatable, EV_INDEX);
      if (handler == nullptr) return *v;
    } else {
      handler = luaT_gettmbyobj(L, &obj, EV_INDEX);
      if (isNil(handler)) {
        // No handler: the metatable or type table is read instead.
        Table* mt = luaT_getmetatableany(L, &obj);
        if (mt == nullptr) luaG_typeerror(L, named, "index");
        setTable(&obj, mt);
        continue;
      }
    }
    if (isFunction(handler)) return callForResult(L, handler, &obj, &k);
    obj = *handler;
  }
  luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State* L, const Value* t, const Value* key, const Value* val) {
  Value obj = *t, k = *key, v = *val;
  const Value* named = t;
  for (int loop = 0; loop < kMaxIndexChain; loop++, named = &obj) {
    const Value* handler;
    if (isTable(&obj)) {
      Table* h = tableOf(&obj);
      Value* slot = luaH_set(L, h, &k);
      h->absentEvents = 0;  // it may be a metatable: forget cached absences
      if (!isNil(slot) || (handler = eventIn(L, h->metatable, EV_NEWINDEX)) == nullptr) {
        *slot = v;
        return;
      }
    } else {
      handler = luaT_gettmbyobj(L, &obj, EV_NEWINDEX);
      if (isNil(handler)) luaG_typeerror(L, named, "index");
    }
    if (isFunction(handler)) {
      callForNothing(L, handler, &obj, &k, &v);
      return;
    }
    obj = *handler;
  }
  luaG_runerror(L, "loop in settable");
}

namespace {

// Joins the run of narrow strings and numbers that ends at `last` (at most
// `total` operands) into one string at the run's first slot, and returns
// how many it joined; numbers are formatted straight into the result, not
// made strings of their own first. 0 when the last two operands are not
// such a pair, or the last is empty (the general path handles those).
int joinNarrowRun(lua_State* L, int total, int last) {
  auto isText = [](const Value* o) { return isString(o) || isNumber(o); };
  StackSlot top = L->base + last + 1;
  if (!isText(top - 1) || !isText(top - 2) || (isString(top - 1) && stringOf(top - 1)->length == 0)) return 0;
  constexpr int kMostNumbers = 16;
  char numbers[kMostNumbers][32];
  size_t numberLength[kMostNumbers];
  int numberCount = 0, joined = 0;
  uint64_t length = 0;
  for (; joined < total && isText(top - joined - 1); joined++) {
    const Value* o = top - joined - 1;
    if (isString(o)) {
      length += stringOf(o)->length;
      continue;
    }
    if (numberCount == kMostNumbers) break;  // the rest joins in the next round
    formatNumber(numbers[numberCount], numberOf(o));
    numberLength[numberCount] = strlen(numbers[numberCount]);
    length += numberLength[numberCount++];
  }
  if (length >= 4294967294u) luaG_runerror(L, "string size overflow");
  char* out = luaZ_openspace(L, &globalOf(L)->scratch, static_cast<size_t>(length));
  top = L->base + last + 1;
  size_t used = 0;
  for (int i = joined; i > 0; i--) {
    const Value* o = top - i;
    if (isString(o)) {
      memcpy(out + used, stringOf(o) + 1, stringOf(o)->length);
      used += stringOf(o)->length;
    } else {
      numberCount--;  // numbers were met from the top down
      memcpy(out + used, numbers[numberCount], numberLength[numberCount]);
      used += numberLength[numberCount];
    }
  }
  setString(top - joined, luaS_newlstr(L, out, used));
  return joined;
}

}  // namespace

void luaV_concat(lua_State* L, int total, int last) {
  // The last string operand decides between narrow and wide joining.
  bool wide = false;
  for (int i = last; i > last - total; i--) {
    const Value* o = L->base + i;
    if (isString(o)) break;
    if (isWString(o)) {
      wide = true;
      break;
    }
  }
  const size_t unit = wide ? sizeof(lua_WChar) : 1;
  while (total > 1) {
    StackSlot top = L->base + last + 1;
    int joined = wide ? 0 : joinNarrowRun(L, total, last);
    if (joined > 0) {
      total -= joined - 1;
      last -= joined - 1;
      continue;
    }
    joined = 2;
    if (!asText(L, top - 2, wide) || !asText(L, top - 1, wide)) {
      Value r;
      if (!binaryEvent(L, top - 2, top - 1, EV_CONCAT, &r)) luaG_concaterror(L, top - 2, top - 1);
      L->base[last - 1] = r;
    } else if (stringOf(top - 1)->length > 0) {
      uint64_t length = stringOf(top - 1)->length + static_cast<uint64_t>(stringOf(top - 2)->length);
      while (joined < total && asText(L, top - joined - 1, wide)) {
        length += stringOf(top - joined - 1)->length;
        joined++;
      }
      if (length >= 4294967294u || length * unit >= 4294967294u) luaG_runerror(L, "string size overflow");
      char* out = luaZ_openspace(L, &globalOf(L)->scratch, static_cast<size_t>(length * unit));
      top = L->base + last + 1;
      size_t used = 0;
      for (int i = joined; i > 0; i--) {
        StringObj* piece = stringOf(top - i);
        memcpy(out + used, piece + 1, piece->length * unit);
        used += piece->length * unit;
      }
      StringObj* s = wide ? luaS_newlwstr(L, reinterpret_cast<const lua_WChar*>(out), used / unit)
                        : luaS_newlstr(L, out, used);
      setString(L->base + last + 1 - joined, s);
    }
    // (an empty last operand leaves the one before it, now text, as the result)
    total -= joined - 1;
    last -= joined - 1;
  }
}

namespace {

// Handlers beyond the instruction set: an instruction whose operands are
// known when the function is complete runs a handler that does not test
// them again (register or constant; a constant string as the key).
enum RunOp {
  RUN_ADD_RR = NUM_OPCODES, RUN_ADD_RK, RUN_ADD_KR,
  RUN_SUB_RR, RUN_SUB_RK, RUN_SUB_KR,
  RUN_MUL_RR, RUN_MUL_RK, RUN_MUL_KR,
  RUN_DIV_RR, RUN_DIV_RK, RUN_DIV_KR,
  // Comparisons also know whether the jump after them runs on true or false.
  RUN_EQ_RR, RUN_EQ_RK, RUN_EQ_KR, RUN_NE_RR, RUN_NE_RK, RUN_NE_KR,
  RUN_LT_RR, RUN_LT_RK, RUN_LT_KR, RUN_NLT_RR, RUN_NLT_RK, RUN_NLT_KR,
  RUN_LE_RR, RUN_LE_RK, RUN_LE_KR, RUN_NLE_RR, RUN_NLE_RK, RUN_NLE_KR,
  RUN_GETFIELD, RUN_SETFIELD, RUN_SELFNAMED,
  // RETURN of exactly one value.
  RUN_RETURN1,
  RUN_COUNT
};

bool isStringConstant(const Proto* p, int rk) {
  return IsConstantOperand(rk) && rk - kConstantOperandBase < p->constantCount && isString(&p->constants[rk - kConstantOperandBase]);
}

int handlerFor(const Proto* p, Instruction i) {
  OpCode op = InsOp(i);
  int family;
  switch (op) {
    case OP_ADD: family = RUN_ADD_RR; break;
    case OP_SUB: family = RUN_SUB_RR; break;
    case OP_MUL: family = RUN_MUL_RR; break;
    case OP_DIV: family = RUN_DIV_RR; break;
    case OP_EQ: family = RUN_EQ_RR; break;
    case OP_LT: family = RUN_LT_RR; break;
    case OP_LE: family = RUN_LE_RR; break;
    case OP_GETTABLE: return isStringConstant(p, InsC(i)) ? static_cast<int>(RUN_GETFIELD) : op;
    case OP_SETTABLE: return isStringConstant(p, InsB(i)) ? static_cast<int>(RUN_SETFIELD) : op;
    case OP_SELF: return isStringConstant(p, InsC(i)) ? static_cast<int>(RUN_SELFNAMED) : op;
    case OP_RETURN: return InsB(i) == 2 ? static_cast<int>(RUN_RETURN1) : op;
    default: return op;
  }
  bool kb = IsConstantOperand(InsB(i)), kc = IsConstantOperand(InsC(i));
  if (kb && kc) return op;  // rare: both constants go through the general handler
  // Arithmetic and order handlers with a constant operand take it to be a
  // number and test only the register; any other constant stays general.
  if (op != OP_EQ && (kb || kc)) {
    int k = (kb ? InsB(i) : InsC(i)) - kConstantOperandBase;
    if (k >= p->constantCount || !isNumber(&p->constants[k])) return op;
  }
  int variant = (kc ? 1 : 0) + (kb ? 2 : 0);
  if (op == OP_EQ || op == OP_LT || op == OP_LE) {
    // A names the outcome that takes the jump; one that is neither stays general.
    if (InsA(i) > 1) return op;
    if (InsA(i) == 0) variant += 3;
  }
  return family + variant;
}

}  // namespace

void luaV_prepareCode(lua_State* L, Proto* p) {
  size_t n = static_cast<size_t>(p->instructionCount);
  CodeWord* words = allocBlocks<CodeWord>(L, n + kCodeHeaderWords) + kCodeHeaderWords;
  for (size_t j = 0; j < n; j++) {
    Instruction i = p->instructions[j];
    CodeWord& w = words[j];
    w.a = static_cast<uint16_t>(InsA(i) * sizeof(Value));
    w.handler = static_cast<uint16_t>(handlerFor(p, i));
    TInsFormat format = OpcodeFormat(InsOp(i));
    if (format == kFormatABC) {
      w.b = static_cast<uint16_t>(InsB(i) * sizeof(Value));
      w.c = static_cast<uint16_t>(InsC(i) * sizeof(Value));
    } else {
      // Bx, or the jump already without its bias.
      int32_t bx = format == kFormatAJump ? InsJump(i) : InsBx(i);
      memcpy(&w.b, &bx, sizeof bx);
    }
  }
  if (p->runCode != nullptr) freeBlocks<CodeWord>(L, p->runCode - kCodeHeaderWords, n + kCodeHeaderWords);
  p->runCode = words;
  p->entryBytes = p->isVararg ? INT32_MAX : static_cast<int32_t>((p->frameSize + 1) * sizeof(Value));
  CodeHeader* header = reinterpret_cast<CodeHeader*>(words) - 1;
  header->biasedConstants = biasedConstants(p);
  header->entryBytes = p->entryBytes;
  header->paramCount = p->paramCount;
  header->frameSize = p->frameSize;
  header->unused = 0;
}

// The Bx or jump operand of a word.
inline int32_t codeBx(const CodeWord* w) {
  int32_t bx;
  memcpy(&bx, &w->b, sizeof bx);
  return bx;
}

// Register and operand access inside the loop. `CUR` is the word of the
// running instruction; its operands are read from it where a handler needs
// them.
#define CUR (pc[-1])
#define REG(n) (base + (n))
#define LIKELY(c) __builtin_expect(static_cast<bool>(c), 1)
// Constants are addressed through an address biased by kConstantOperandBase values, so that a
// register or constant operand is the base or the bias plus the operand's
// byte offset.
static_assert(sizeof(Value) == 16, "operand offsets assume 16-byte values");
#define AT_OFFSET(from, off) reinterpret_cast<Value*>((from) + (off))
#define OPERAND_AT(off) \
  AT_OFFSET(static_cast<size_t>(off) >= kConstantOperandBase * sizeof(Value) ? kbias : reinterpret_cast<uintptr_t>(base), off)
#define RA() AT_OFFSET(reinterpret_cast<uintptr_t>(base), CUR.a)
#define RB() AT_OFFSET(reinterpret_cast<uintptr_t>(base), CUR.b)
#define OPERAND_B() static_cast<const Value*>(OPERAND_AT(CUR.b))
#define OPERAND_C() static_cast<const Value*>(OPERAND_AT(CUR.c))
// Operands whose kind the handler already knows.
#define REG_B() static_cast<const Value*>(AT_OFFSET(reinterpret_cast<uintptr_t>(base), CUR.b))
#define REG_C() static_cast<const Value*>(AT_OFFSET(reinterpret_cast<uintptr_t>(base), CUR.c))
#define CONST_B() static_cast<const Value*>(AT_OFFSET(kbias, CUR.b))
#define CONST_C() static_cast<const Value*>(AT_OFFSET(kbias, CUR.c))
#define CONSTANT(n) (reinterpret_cast<const Value*>(kbias + kConstantOperandBase * sizeof(Value)) + (n))
// Operand fields as numbers.
#define ARG_A() static_cast<int>(CUR.a / sizeof(Value))
#define ARG_B() static_cast<int>(CUR.b / sizeof(Value))
#define ARG_C() static_cast<int>(CUR.c / sizeof(Value))
#define ARG_BX() codeBx(&CUR)
// Before anything that can raise an error or call out: the frame records
// where it is. After it: the stack and the call records may have moved.
#define SAVE_PC() (ci->savedPc = pc)
#define RELOAD() (ci = L->callRecord, base = ci->base)
#define NEXT()                        \
  do {                                \
    int handler = pc->handler;        \
    pc++;                             \
    goto* kHandlers[handler];         \
  } while (0)
// Continues with the script frame of record `ci`.
#define RESUME_RECORD()           \
  do {                            \
    kbias = ci->biasedConstants;  \
    base = ci->base;              \
    pc = ci->savedPc;             \
    NEXT();                       \
  } while (0)
// Calls the host function at `ra` whose arguments end at `argTop`, when
// the stack and the call records have the room the general path
// (beginCall) would make: its record is filled here and it is called
// straight away, then the loop continues with the next instruction.
#define CALL_HOST(argTop, wanted)                                              \
  do {                                                                         \
    StackSlot argEnd_ = (argTop);                                              \
    int wanted_ = (wanted);                                                    \
    lua_CFunction f_ = closureOf(ra)->hostFunction;                            \
    L->top = argEnd_;                                                          \
    CallRecord* host_ = ci + 1;                                                \
    L->callRecord = host_;                                                     \
    host_->func = ra;                                                          \
    host_->base = ra + 1;                                                      \
    host_->top = argEnd_ + LUA_MINSTACK;                                       \
    host_->savedPc = nullptr;                                                  \
    host_->tailCalls = 0;                                                      \
    setStateAndWanted(host_, stateAndWanted(REC_HOST, wanted_));               \
    L->base = ra + 1;                                                          \
    int n_ = f_(L);                                                            \
    if (n_ < 0) return; /* lua_yield's answer: lua_resume completes the call */ \
    if (wanted_ == 1 && n_ > 0) {                                              \
      /* one result asked for and given: finishCall's work, inline */          \
      CallRecord* done_ = L->callRecord;                                       \
      *done_->func = L->top[-n_];                                              \
      ci = done_ - 1;                                                          \
      L->callRecord = ci;                                                      \
      base = ci->base;                                                         \
      L->base = base;                                                          \
      L->top = ci->top;                                                        \
      NEXT();                                                                  \
    }                                                                          \
    finishCall(L, wanted_, L->top - n_);                                       \
    RELOAD();                                                                  \
    if (wanted_ >= 0) L->top = ci->top;                                        \
    NEXT();                                                                    \
  } while (0)
// The jump that follows a test instruction.
#define TAKE_JUMP() (pc += codeBx(pc) + 1)
// A comparison: the following jump runs when its outcome equals `jumpOn`
// (A, or the value its handler was chosen for).
#define BRANCH(outcome, jumpOn)       \
  do {                                \
    if ((outcome) != (jumpOn)) {      \
      pc++;                           \
    } else {                          \
      TAKE_JUMP();                    \
    }                                 \
    NEXT();                           \
  } while (0)

void luaV_execute(lua_State* L) {
  static void* const kHandlers[RUN_COUNT] = {
      &&op_move, &&op_loadk, &&op_loadbool, &&op_loadnil, &&op_getupval, &&op_getglobal,
      &&op_gettable, &&op_setglobal, &&op_setupval, &&op_settable, &&op_newtable, &&op_self,
      &&op_add, &&op_sub, &&op_mul, &&op_div, &&op_bitwise, &&op_bitwise, &&op_bitwise,
      &&op_bitwise, &&op_pow, &&op_unm, &&op_not, &&op_concat, &&op_jmp, &&op_eq, &&op_lt,
      &&op_le, &&op_test, &&op_call, &&op_tailcall, &&op_return, &&op_forloop, &&op_tforloop,
      &&op_tforprep, &&op_setlist, &&op_setlist, &&op_close, &&op_closure,
      &&op_add_rr, &&op_add_rk, &&op_add_kr, &&op_sub_rr, &&op_sub_rk, &&op_sub_kr,
      &&op_mul_rr, &&op_mul_rk, &&op_mul_kr, &&op_div_rr, &&op_div_rk, &&op_div_kr,
      &&op_eq_rr, &&op_eq_rk, &&op_eq_kr, &&op_ne_rr, &&op_ne_rk, &&op_ne_kr,
      &&op_lt_rr, &&op_lt_rk, &&op_lt_kr, &&op_nlt_rr, &&op_nlt_rk, &&op_nlt_kr,
      &&op_le_rr, &&op_le_rk, &&op_le_kr, &&op_nle_rr, &&op_nle_rk, &&op_nle_kr,
      &&op_getfield, &&op_setfield, &&op_selfnamed, &&op_return1};
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == RUN_COUNT, "one handler per run code");
  CallRecord* ci;
  uintptr_t kbias;
  StackSlot base;
  const CodeWord* pc;
  StackSlot ra;

enter_frame:
  ci = L->callRecord;
  kbias = biasedConstants(closureOf(ci->func)->proto);
  base = ci->base;
  pc = ci->savedPc;
  NEXT();

op_move:
  ra = RA();
  *ra = *RB();
  NEXT();
op_loadk:
  ra = RA();
  *ra = *CONSTANT(ARG_BX());
  NEXT();
op_loadbool:
  ra = RA();
  setBool(ra, ARG_B());
  if (ARG_C()) pc++;
  NEXT();
op_loadnil:
  ra = RA();
  for (StackSlot p = RB(); p >= ra; p--) setNil(p);
  NEXT();
op_getupval:
  ra = RA();
  *ra = *closureOf(ci->func)->lupvalue()[ARG_B()]->slot;
  NEXT();
op_getglobal: {
  ra = RA();
  const Value* name = CONSTANT(ARG_BX());
  Closure* cl = closureOf(ci->func);
  if (isTable(&cl->env)) {
    Table* g = tableOf(&cl->env);
    const Value* v = luaH_getstr(g, stringOf(name));
    if (!isNil(v) || eventIn(L, g->metatable, EV_INDEX) == nullptr) {
      *ra = *v;
      NEXT();
    }
  }
  SAVE_PC();
  Value v = luaV_gettable(L, &cl->env, name);
  RELOAD();
  *RA() = v;
  NEXT();
}
op_gettable: {
  ra = RA();
  StackSlot rb = RB();
  const Value* key = OPERAND_C();
  if (isTable(rb)) {
    Table* h = tableOf(rb);
    const Value* v = rawRead(h, key);
    if (!isNil(v) || eventIn(L, h->metatable, EV_INDEX) == nullptr) {
      *ra = *v;
      NEXT();
    }
  }
  SAVE_PC();
  Value v = luaV_gettable(L, rb, key);
  RELOAD();
  *RA() = v;
  NEXT();
}
op_setglobal:
  ra = RA();
  SAVE_PC();
  luaV_settable(L, &closureOf(ci->func)->env, CONSTANT(ARG_BX()), ra);
  RELOAD();
  NEXT();
op_setupval: {
  ra = RA();
  UpvalueCell* uv = closureOf(ci->func)->lupvalue()[ARG_B()];
  *uv->slot = *ra;
  NEXT();
}
op_settable: {
  ra = RA();
  const Value* key = OPERAND_B();
  const Value* val = OPERAND_C();
  if (isTable(ra)) {
    Table* h = tableOf(ra);
    // An existing entry is overwritten in place; `__newindex` only matters for new keys.
    Value* slot = isNumber(key) ? arraySlot(h, numberOf(key))
                   : isString(key) ? const_cast<Value*>(luaH_getstr(h, stringOf(key)))
                                     : nullptr;
    if (slot != nullptr && !isNil(slot)) {
      *slot = *val;
      h->absentEvents = 0;
      NEXT();
    }
    if (eventIn(L, h->metatable, EV_NEWINDEX) == nullptr) {
      // A cleared array slot or node is filled in place; a new string key
      // goes in without a second lookup.
      SAVE_PC();
      if (slot == nullptr)
        slot = luaH_set(L, h, key);
      else if (slot == nilValue())
        slot = insertStringKey(L, h, key);
      *slot = *val;
      h->absentEvents = 0;
      NEXT();
    }
  }
  SAVE_PC();
  luaV_settable(L, ra, key, val);
  RELOAD();
  NEXT();
}
op_newtable: {
  ra = RA();
  int b = ARG_B();
  SAVE_PC();
  setTable(ra, luaH_new(L, (b & 7) << (b >> 3), ARG_C()));
  collectIfDue(L);
  RELOAD();
  NEXT();
}
// The usual method lookup: the object, then `__index` tables upwards.
#define SELF_OP(label, fetchC, keyIsString)                  \
  label : {                                                  \
    ra = RA();                                   \
    StackSlot rb = RB();                         \
    const Value* key = fetchC();                            \
    Value object = *rb;                                      \
    if (isTable(rb) && (keyIsString)) {                      \
      Table* h = tableOf(rb);                                \
      for (int depth = 0; depth < 4; depth++) {              \
        const Value* v = luaH_getstr(h, stringOf(key));      \
        if (!isNil(v)) {                                     \
          ra[1] = object;                                    \
          *ra = *v;                                          \
          NEXT();                                            \
        }                                                    \
        const Value* up = eventIn(L, h->metatable, EV_INDEX); \
        if (up == nullptr) {                                 \
          ra[1] = object;                                    \
          setNil(ra);                                        \
          NEXT();                                            \
        }                                                    \
        if (!isTable(up)) break;                             \
        h = tableOf(up);                                     \
      }                                                      \
    }                                                        \
    SAVE_PC();                                               \
    Value v = luaV_gettable(L, rb, key);                     \
    RELOAD();                                                \
    ra = RA();                                   \
    ra[1] = object;                                          \
    *ra = v;                                                 \
    NEXT();                                                  \
  }
  SELF_OP(op_self, OPERAND_C, isString(key))
  SELF_OP(op_selfnamed, CONST_C, true)
#undef SELF_OP
op_getfield: {
  ra = RA();
  StackSlot rb = RB();
  const Value* key = CONST_C();
  if (isTable(rb)) {
    Table* h = tableOf(rb);
    const Value* v = luaH_getstr(h, stringOf(key));
    if (!isNil(v) || eventIn(L, h->metatable, EV_INDEX) == nullptr) {
      *ra = *v;
      NEXT();
    }
  }
  SAVE_PC();
  Value v = luaV_gettable(L, rb, key);
  RELOAD();
  *RA() = v;
  NEXT();
}
op_setfield: {
  ra = RA();
  const Value* key = CONST_B();
  const Value* val = OPERAND_C();
  if (isTable(ra)) {
    Table* h = tableOf(ra);
    Value* slot = const_cast<Value*>(luaH_getstr(h, stringOf(key)));
    if (!isNil(slot)) {
      *slot = *val;
      h->absentEvents = 0;
      NEXT();
    }
    if (eventIn(L, h->metatable, EV_NEWINDEX) == nullptr) {
      // A node whose value was cleared is used again; otherwise the key is new.
      SAVE_PC();
      if (slot == nilValue()) slot = insertStringKey(L, h, key);
      *slot = *val;
      h->absentEvents = 0;
      NEXT();
    }
  }
  SAVE_PC();
  luaV_settable(L, ra, key, val);
  RELOAD();
  NEXT();
}

// The number test of an operand: a register's tag, or nothing for a
// constant, which the handler was chosen for only when it is a number.
#define IS_NUMBER(fetch, v) IS_NUMBER_##fetch(v)
#define IS_NUMBER_OPERAND_B(v) isNumber(v)
#define IS_NUMBER_OPERAND_C(v) isNumber(v)
#define IS_NUMBER_REG_B(v) isNumber(v)
#define IS_NUMBER_REG_C(v) isNumber(v)
#define IS_NUMBER_CONST_B(v) true
#define IS_NUMBER_CONST_C(v) true
#define ARITH_OP(label, opcode, expr, fetchB, fetchC) \
  label : {                                             \
    ra = RA();                              \
    const Value* rb = fetchB();                        \
    const Value* rc = fetchC();                        \
    if (LIKELY(IS_NUMBER(fetchB, rb) && IS_NUMBER(fetchC, rc))) { \
      lua_Number x = numberOf(rb), y = numberOf(rc);    \
      setNumber(ra, expr);                              \
      NEXT();                                           \
    }                                                   \
    SAVE_PC();                                          \
    Value v = arithSlow(L, rb, rc, opcode);             \
    RELOAD();                                           \
    *RA() = v;                              \
    NEXT();                                             \
  }
#define ARITH_FAMILY(name, opcode, expr)                    \
  ARITH_OP(op_##name, opcode, expr, OPERAND_B, OPERAND_C)   \
  ARITH_OP(op_##name##_rr, opcode, expr, REG_B, REG_C)      \
  ARITH_OP(op_##name##_rk, opcode, expr, REG_B, CONST_C)    \
  ARITH_OP(op_##name##_kr, opcode, expr, CONST_B, REG_C)
  ARITH_FAMILY(add, OP_ADD, x + y)
  ARITH_FAMILY(sub, OP_SUB, x - y)
  ARITH_FAMILY(mul, OP_MUL, x * y)
  ARITH_FAMILY(div, OP_DIV, x / y)
#undef ARITH_FAMILY
#undef ARITH_OP

op_bitwise: {
  ra = RA();
  const Value* rb = OPERAND_B();
  const Value* rc = OPERAND_C();
  if (!isNumber(rb) || !isNumber(rc)) {
    SAVE_PC();
    luaG_aritherror(L, rb, rc);
  }
  setNumber(ra, bitwise(static_cast<OpCode>(CUR.handler), toUint32(numberOf(rb)), toUint32(numberOf(rc))));
  NEXT();
}
op_pow: {
  ra = RA();
  const Value* rb = OPERAND_B();
  const Value* rc = OPERAND_C();
  if (isNumber(rb) && isNumber(rc)) {
    setNumber(ra, toUint32(numberOf(rb)) ^ toUint32(numberOf(rc)));
    NEXT();
  }
  SAVE_PC();
  Value v = arithSlow(L, rb, rc, OP_POW);
  RELOAD();
  *RA() = v;
  NEXT();
}
op_unm: {
  ra = RA();
  StackSlot rb = RB();
  if (isNumber(rb)) {
    setNumber(ra, -numberOf(rb));
    NEXT();
  }
  Value scratch;
  if (const Value* n = luaV_tonumber(rb, &scratch)) {
    setNumber(ra, -numberOf(n));
    NEXT();
  }
  SAVE_PC();
  Value v;
  if (!binaryEvent(L, rb, nilValue(), EV_UNM, &v)) luaG_aritherror(L, rb, nilValue());
  RELOAD();
  *RA() = v;
  NEXT();
}
op_not:
  ra = RA();
  setBool(ra, isFalse(RB()));
  NEXT();
op_concat: {
  ra = RA();
  int b = ARG_B(), c = ARG_C();
  SAVE_PC();
  luaV_concat(L, c - b + 1, c);
  collectIfDue(L);
  RELOAD();
  *RA() = *REG(b);
  NEXT();
}
op_jmp:
  pc += ARG_BX();
  NEXT();
#define EQ_OP(label, fetchB, fetchC, jumpOn)          \
  label : {                                           \
    const Value* rb = fetchB();                      \
    const Value* rc = fetchC();                      \
    int same;                                         \
    if (tagOf(rb) != tagOf(rc)) {                     \
      same = 0;                                       \
    } else if (isNumber(rb)) {                        \
      same = numberOf(rb) == numberOf(rc);            \
    } else if (isTable(rb) || isUserdata(rb)) {       \
      SAVE_PC();                                      \
      same = luaV_equalObj(L, rb, rc);                \
      RELOAD();                                       \
    } else {                                          \
      same = luaV_equalObj(L, rb, rc); /* raw */      \
    }                                                 \
    BRANCH(same, jumpOn);                             \
  }
  EQ_OP(op_eq, OPERAND_B, OPERAND_C, ARG_A())
  EQ_OP(op_eq_rr, REG_B, REG_C, 1)
  EQ_OP(op_eq_rk, REG_B, CONST_C, 1)
  EQ_OP(op_eq_kr, CONST_B, REG_C, 1)
  EQ_OP(op_ne_rr, REG_B, REG_C, 0)
  EQ_OP(op_ne_rk, REG_B, CONST_C, 0)
  EQ_OP(op_ne_kr, CONST_B, REG_C, 0)
#undef EQ_OP
#define ORDER_OP(label, cmp, slow, fetchB, fetchC, jumpOn) \
  label : {                                           \
    const Value* rb = fetchB();                      \
    const Value* rc = fetchC();                      \
    int holds;                                        \
    if (LIKELY(IS_NUMBER(fetchB, rb) && IS_NUMBER(fetchC, rc))) { \
      holds = numberOf(rb) cmp numberOf(rc);          \
    } else {                                          \
      SAVE_PC();                                      \
      holds = slow(L, rb, rc);                        \
      RELOAD();                                       \
    }                                                 \
    BRANCH(holds, jumpOn);                            \
  }
#define ORDER_FAMILY(name, cmp, slow)                                 \
  ORDER_OP(op_##name, cmp, slow, OPERAND_B, OPERAND_C, ARG_A())   \
  ORDER_OP(op_##name##_rr, cmp, slow, REG_B, REG_C, 1)                \
  ORDER_OP(op_##name##_rk, cmp, slow, REG_B, CONST_C, 1)              \
  ORDER_OP(op_##name##_kr, cmp, slow, CONST_B, REG_C, 1)              \
  ORDER_OP(op_n##name##_rr, cmp, slow, REG_B, REG_C, 0)               \
  ORDER_OP(op_n##name##_rk, cmp, slow, REG_B, CONST_C, 0)             \
  ORDER_OP(op_n##name##_kr, cmp, slow, CONST_B, REG_C, 0)
  ORDER_FAMILY(lt, <, luaV_lessthan)
  ORDER_FAMILY(le, <=, lessEqual)
#undef ORDER_FAMILY
#undef ORDER_OP
op_test: {
  ra = RA();
  StackSlot rb = RB();
  if (static_cast<int>(isFalse(rb)) == ARG_C()) {
    pc++;
  } else {
    *ra = *rb;
    TAKE_JUMP();
  }
  NEXT();
}
op_call: {
  ra = RA();
  int b = ARG_B();
  int wanted = ARG_C() - 1;
  // The arguments end at B, or, for B = 0, at the top an open call left.
  StackSlot argTop = b != 0 ? ra + b : L->top;
  SAVE_PC();
  if (isFunction(ra) && !closureOf(ra)->isHost) {
    // A script function (not vararg) with room on the stack and in the call
    // records is entered here, the frame's registers set up in place;
    // anything else goes through the general call path. (The loop's `ci`
    // is the thread's current record at every instruction.)
    const CodeWord* code = closureOf(ra)->code;
    const CodeHeader* head = codeHeaderOf(code);
    if (ci + 1 != L->recordEnd &&
        reinterpret_cast<char*>(L->stackLimit) - reinterpret_cast<char*>(ra) > static_cast<ptrdiff_t>(head->entryBytes)) {
      L->callRecord = ++ci;
      base = ra + 1;
      StackSlot top = argTop;
      StackSlot argsEnd = base + head->paramCount;
      StackSlot frameTop = base + head->frameSize;
      if (top > argsEnd) top = argsEnd;
      // Missing arguments and the other registers start as nil; the tag is
      // what makes a nil. The first four are cleared without a test: the
      // room test leaves frameTop below stackLimit, and the spare slots
      // past it take what lies beyond the frame.
      static_assert(SPARE_SLOTS >= 3, "four unconditional nils may pass the frame by three slots");
      top[0].tag = LUA_TNIL;
      top[1].tag = LUA_TNIL;
      top[2].tag = LUA_TNIL;
      top[3].tag = LUA_TNIL;
      for (top += 4; top < frameTop; top++) top->tag = LUA_TNIL;
      pc = code;
      kbias = head->biasedConstants;
      ci->func = ra;
      ci->base = base;
      ci->top = frameTop;
      ci->savedPc = pc;
      ci->biasedConstants = kbias;
      ci->tailCalls = 0;
      setStateAndWanted(ci, stateAndWanted(REC_SAVEDPC, wanted));
      L->base = base;
      L->top = frameTop;
      NEXT();
    }
  } else if (isFunction(ra) && ci + 1 != L->recordEnd && L->stackLimit - argTop > LUA_MINSTACK) {
    CALL_HOST(argTop, wanted);
  }
  L->top = argTop;
  int r = beginCall(L, ra, wanted);
  if (r == kEnteredScript) goto enter_frame;
  if (r == kHostYielded) return;
  RELOAD();
  if (wanted >= 0) L->top = ci->top;
  NEXT();
}
op_tailcall: {
  ra = RA();
  int b = ARG_B();
  if (b != 0) L->top = ra + b;
  SAVE_PC();
  if (!isFunction(ra) || closureOf(ra)->isHost) {
    // A host function runs as an ordinary call; the RETURN after it passes
    // its results on.
    if (isFunction(ra) && ci + 1 != L->recordEnd && L->stackLimit - L->top > LUA_MINSTACK) CALL_HOST(L->top, LUA_MULTRET);
    int r = beginCall(L, ra, LUA_MULTRET);
    if (r == kEnteredScript) goto enter_frame;
    if (r == kHostYielded) return;
    RELOAD();
    NEXT();
  }
  // A script function takes over this frame: its results go to our caller.
  if (L->openUpvalues != nullptr && L->openUpvalues->slot >= base) luaF_close(L, base);
  StackSlot dest = ci->func;
  int n = static_cast<int>(L->top - ra);
  for (int j = 0; j < n; j++) dest[j] = ra[j];
  L->top = dest + n;
  int fresh = ci->state & REC_ENTRY;
  int tails = ci->tailCalls;
  int wanted = ci->wantedResults;
  const CodeWord* code = closureOf(dest)->code;
  const CodeHeader* head = codeHeaderOf(code);
  if (reinterpret_cast<char*>(L->stackLimit) - reinterpret_cast<char*>(dest) > static_cast<ptrdiff_t>(head->entryBytes)) {
    // The record is reused in place, as the general path would fill it,
    // and the registers set up as CALL does.
    base = dest + 1;
    StackSlot top = L->top;
    StackSlot argsEnd = base + head->paramCount;
    StackSlot frameTop = base + head->frameSize;
    if (top > argsEnd) top = argsEnd;
    top[0].tag = LUA_TNIL;
    top[1].tag = LUA_TNIL;
    top[2].tag = LUA_TNIL;
    top[3].tag = LUA_TNIL;
    for (top += 4; top < frameTop; top++) top->tag = LUA_TNIL;
    pc = code;
    kbias = head->biasedConstants;
    ci->base = base;
    ci->top = frameTop;
    ci->savedPc = pc;
    ci->biasedConstants = kbias;
    ci->tailCalls = tails + 1;
    ci->state = REC_SAVEDPC | fresh;
    L->base = base;
    L->top = frameTop;
    NEXT();
  }
  L->callRecord--;
  beginCall(L, dest, wanted);
  L->callRecord->state |= fresh;
  L->callRecord->tailCalls = tails + 1;
  goto enter_frame;
}
op_return1:
  ra = RA();
  if (LIKELY(stateAndWantedOf(ci) == stateAndWanted(REC_SAVEDPC, 1) &&
             (L->openUpvalues == nullptr || L->openUpvalues->slot < base))) {
    // The usual return: one value to a script caller that asked for one
    // (a frame the loop was entered with has REC_ENTRY as well).
    *ci->func = *ra;
    L->callRecord = --ci;
    base = ci->base;
    L->base = base;
    L->top = ci->top;
    kbias = ci->biasedConstants;
    pc = ci->savedPc;
    NEXT();
  }
  L->top = ra + 1;
  goto return_results;
op_return:
  ra = RA();
  if (ARG_B() != 0) L->top = ra + ARG_B() - 1;
return_results: {
  if (L->openUpvalues != nullptr && L->openUpvalues->slot >= base) luaF_close(L, base);
  int fresh = ci->state & REC_ENTRY;
  const int asked = ci->wantedResults;
  int wanted = asked;
  // The results replace the function and its arguments.
  StackSlot dest = ci->func;
  StackSlot from = ra;
  L->callRecord = --ci;
  L->base = ci->base;
  if (wanted == 1 && from < L->top) {
    *dest++ = *from;  // the usual case: one result asked for and given
  } else {
    for (; wanted != 0 && from < L->top; wanted--) *dest++ = *from++;
    for (; wanted > 0; wanted--) setNil(dest++);
  }
  L->top = dest;
  if (fresh) return;
  if (asked >= 0) L->top = ci->top;
  RESUME_RECORD();
}
op_forloop: {
  ra = RA();
  // One test for the three tags: any that is not a number leaves a bit set.
  if ((static_cast<unsigned>(ra[0].tag ^ LUA_TNUMBER) | static_cast<unsigned>(ra[1].tag ^ LUA_TNUMBER) |
       static_cast<unsigned>(ra[2].tag ^ LUA_TNUMBER)) != 0) {
    SAVE_PC();
    forLoopSlow(L, ra);
  }
  lua_Number step = numberOf(ra + 2);
  lua_Number next = numberOf(ra) + step;
  lua_Number limit = numberOf(ra + 1);
  // The counter is a number already: only its payload changes.
  if (LIKELY(step > 0)) {
    if (next <= limit) {
      pc += ARG_BX();
      ra->as.n = next;
    }
  } else if (next >= limit) {
    pc += ARG_BX();
    ra->as.n = next;
  }
  NEXT();
}
op_tforloop: {
  ra = RA();
  int nvars = ARG_C() + 1;
  // The library's next and ipairs step over a table are done here: the
  // key slot ra[2] and the one after it take the next key and value.
  // The slot after it is the first variable's neighbour or the start of
  // the call area, inside the frame either way.
  if (isFunction(ra) && isTable(ra + 1) && closureOf(ra)->isHost) {
    lua_CFunction step = closureOf(ra)->hostFunction;
    GlobalState* g = globalOf(L);
    int found = -1;
    if (step == g->nextStepper && step != nullptr) {
      found = luaH_stepNext(tableOf(ra + 1), ra + 2);  // -1: the call below raises the error
    } else if (step == g->indexStepper && step != nullptr && isNumber(ra + 2)) {
      lua_Number n = numberOf(ra + 2);
      if (n > -2147483648.0 && n < 2147483647.0) {
        int at = static_cast<int>(n) + 1;
        const Value* v = luaH_getnum(tableOf(ra + 1), at);
        found = !isNil(v);
        if (found) {
          ra[3] = *v;
          setNumber(ra + 2, at);
        }
      }
    }
    if (found >= 0) {
      if (found == 0) {
        for (int j = 0; j < nvars; j++) setNil(ra + 2 + j);
        pc++;
      } else {
        for (int j = 2; j < nvars; j++) setNil(ra + 2 + j);
        TAKE_JUMP();
      }
      NEXT();
    }
  }
  StackSlot callBase = ra + nvars + 2;
  callBase[0] = ra[0];
  callBase[1] = ra[1];
  callBase[2] = ra[2];
  L->top = callBase + 3;
  SAVE_PC();
  callValue(L, callBase, nvars);
  RELOAD();
  L->top = ci->top;
  ra = RA();
  for (int j = 0; j < nvars; j++) ra[2 + j] = ra[2 + nvars + j];
  if (isNil(ra + 2)) {
    pc++;
  } else {
    TAKE_JUMP();
  }
  NEXT();
}
op_tforprep:
  ra = RA();
  if (isTable(ra)) {
    ra[1] = *ra;
    *ra = isTable(globalsOf(L)) ? *luaH_getstr(tableOf(globalsOf(L)), internLiteral(L, "next")) : *nilValue();
  }
  pc += ARG_BX();
  NEXT();
op_setlist: {
  ra = RA();
  int bx = ARG_BX();
  if (!isTable(ra)) {
    SAVE_PC();
    luaG_runerror(L, "bad code");
  }
  int n;
  if (CUR.handler == OP_SETLIST) {
    n = (bx & (kListItemsPerStore - 1)) + 1;
  } else {
    n = static_cast<int>(L->top - ra) - 1;
    L->top = ci->top;
  }
  int first = bx & ~(kListItemsPerStore - 1);
  Table* h = tableOf(ra);
  SAVE_PC();
  for (int j = 1; j <= n; j++) *luaH_setnum(L, h, first + j) = ra[j];
  NEXT();
}
op_close:
  ra = RA();
  luaF_close(L, ra);
  NEXT();
op_closure: {
  ra = RA();
  Closure* cl = closureOf(ci->func);
  Proto* p = cl->proto->children[ARG_BX()];
  int nup = p->upvalueCount;
  SAVE_PC();
  Closure* made = luaF_newLclosure(L, nup, &cl->env);
  made->proto = p;
  made->code = p->runCode;
  for (int j = 0; j < nup; j++) made->lupvalue()[j] = nullptr;
  setClosure(ra, made);
  for (int j = 0; j < nup; j++, pc++) {
    // The words after CLOSURE name each upvalue (GETUPVAL and MOVE run
    // their own handlers, numbered as their opcodes).
    int src = pc->b / sizeof(Value);
    made->lupvalue()[j] = pc->handler == OP_GETUPVAL ? cl->lupvalue()[src] : luaF_findupval(L, base + src);
  }
  SAVE_PC();
  collectIfDue(L);
  RELOAD();
  NEXT();
}
}
