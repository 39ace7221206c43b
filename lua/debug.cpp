// Errors that name what went wrong, the debug interface, and the checker
// that vets the code of loaded chunks before it can run.
#include "debug.h"

#include <cstdio>

#include "calls.h"
#include "opcodes.h"
#include "vm.h"
#include "function.h"
#include "metamethods.h"

namespace {

// Puts failures and calls into words a script's author can use, and rejects malformed bytecode.
// For an error, the register of the bad value is traced back to the instruction that filled it,
// which yields a name; the message then gains its source position, passes through the error
// handler if one is set, and is thrown. The lua_ functions offer similar facts to callers:
// lua_getstack stores a call record's number in ar->i_ci, which lua_getlocal, lua_setlocal and,
// without '>', lua_getinfo depend on. CodeChecker stands apart and examines one prototype's
// instructions without running them.
constexpr int kSourceIdSize = 60;

// The instruction a script call is at, or -1.
int pcOf(CallRecord* ci) {
  if (!isScriptRecord(ci)) return -1;
  // savedPc points past the instruction being run, hence the 1 taken off: a savedPc at runCode + 5
  // gives 4. The result also indexes the prototype's instructions and lines.
  return static_cast<int>(ci->savedPc - recordClosure(ci)->proto->runCode) - 1;
}

const char* constantName(const Proto* p, int rk) {
  int k = rk - kConstantOperandBase;
  // An operand below the constant base is a register, which makes k negative; it is tested first
  // so that it never indexes the constants. Such keys have no fixed name and show as "?".
  return k >= 0 && isString(&p->constants[k]) ? stringBytes(&p->constants[k]) : "?";
}

// The last instruction before `limit` that wrote register `reg`, skipping
// over the code that forward jumps below `limit` pass.
int lastWriter(const Proto* p, int limit, int reg) {
  int found = -1;
  for (int pc = 0; pc < limit; pc++) {
    Instruction i = p->instructions[pc];
    OpCode op = InsOp(i);
    int a = InsA(i);
    bool writes;
    switch (op) {
      // One LOADNIL fills the whole range from A to B.
      case OP_LOADNIL: writes = a <= reg && reg <= InsB(i); break;
      case OP_TFORLOOP:
      case OP_CALL:
      // Calls may overwrite everything from A upwards, with the callee's use of the stack or its
      // results.
      case OP_TAILCALL: writes = reg >= a; break;
      case OP_JMP: {
        int target = pc + 1 + InsJump(i);
        // A JMP at 4 with offset 3 goes to 8; with a limit of 10, pc becomes 7 and the loop goes
        // on at 8. Jumps beyond the limit are not followed, since the code behind them leads to
        // the limit.
        if (pc < target && target <= limit) pc = target - 1;
        writes = false;
        break;
      }
      default: writes = OpcodeHasFlag(op, kFlagSetsA) && a == reg; break;
    }
    if (writes) found = pc;
  }
  return found;
}

// What register `reg` of a script call holds, for messages: "local",
// "global", "field" or "method" with its name, or null when unknown.
const char* describeRegister(CallRecord* ci, int reg, const char** name) {
  if (!isScriptRecord(ci)) return nullptr;
  const Proto* p = recordClosure(ci)->proto;
  int pc = pcOf(ci);
  *name = luaF_getlocalname(p, reg + 1, pc);
  if (*name != nullptr) return "local";
  int writer = lastWriter(p, pc, reg);
  if (writer < 0) return nullptr;
  Instruction i = p->instructions[writer];
  switch (InsOp(i)) {
    case OP_GETGLOBAL: {
      const Value* k = &p->constants[InsBx(i)];
      if (!isString(k)) return nullptr;
      *name = stringBytes(k);
      return "global";
    }
    case OP_MOVE:
      // A copy of a lower register: describe that one.
      return InsB(i) < InsA(i) ? describeRegister(ci, InsB(i), name) : nullptr;
    case OP_GETTABLE:
      *name = constantName(p, InsC(i));
      return "field";
    case OP_SELF:
      *name = constantName(p, InsC(i));
      return "method";
    default:
      return nullptr;
  }
}

// The operand of a failing operation can also be a constant or lie outside the stack; only an
// address within the frame can be turned into a register number.
bool inFrame(CallRecord* ci, const Value* o) { return o >= ci->base && o < ci->top; }

void prefixPosition(lua_State* L, const char* msg) {
  CallRecord* ci = L->callRecord;
  // Outside script code the message already on the stack stays as it is. Otherwise the version
  // with position is pushed above it, so either way the text to throw is on top.
  if (!isScriptRecord(ci)) return;
  char where[kSourceIdSize];
  luaO_chunkid(where, textOf(recordClosure(ci)->proto->source), kSourceIdSize);
  pushFormatted(L, "%s:%d: %s", where, currentLine(ci), msg);
}

// --- code checker ------------------------------------------------------------

class CodeChecker {
 public:
  // The checker makes one pass in code order and stops at the first bad instruction. Nested
  // functions are not entered; for them only their presence and their upvalue instructions are
  // checked.
  explicit CodeChecker(const Proto* p) : p_(p) {}

  bool run() {
    // Registers must lie below the constant base, or an operand could mean both a register and a
    // constant.
    if (p_->frameSize > kConstantOperandBase) return false;
    // A vararg function needs one register beyond its parameters.
    if (p_->paramCount + p_->isVararg > p_->frameSize) return false;
    // No line records at all is accepted; otherwise there must be one for each instruction.
    if (p_->lineCount != 0 && p_->lineCount != p_->instructionCount) return false;
    // The count is tested first, so an empty function does not lead to index -1.
    if (p_->instructionCount < 1 || InsOp(p_->instructions[p_->instructionCount - 1]) != OP_RETURN) return false;
    for (pc_ = 0; pc_ < p_->instructionCount; pc_++) {
      if (!instruction()) return false;
    }
    return !openCall_;
  }

 private:
  bool reg(int r) const { return r >= 0 && r < p_->frameSize; }
  // An operand of the base plus 3 means constant 3 and needs at least four constants.
  bool regOrConstant(int r) const { return IsConstantOperand(r) ? r - kConstantOperandBase < p_->constantCount : reg(r); }
  bool target(int offset) const {
    // Offsets count from the following instruction: 0 goes on to the next one and -1 jumps to
    // itself.
    int dest = pc_ + 1 + offset;
    return dest >= 0 && dest < p_->instructionCount;
  }
  bool upvalue(int n) const { return n < p_->upvalueCount; }

  bool instruction() {
    Instruction i = p_->instructions[pc_];
    OpCode op = InsOp(i);
    if (static_cast<int>(op) >= NUM_OPCODES) return false;
    int a = InsA(i), b = InsB(i), c = InsC(i), bx = InsBx(i);
    if (openCall_) {
      // Only an instruction that takes all values up to the top may follow an open call.
      bool takesAll = ((op == OP_CALL || op == OP_TAILCALL || op == OP_RETURN) && b == 0) || op == OP_SETLISTO;
      if (!takesAll) return false;
      openCall_ = false;
    }
    // In these instructions A is not a register: comparisons keep the expected outcome there, JMP
    // does not use it, and a RETURN with B of 1 returns no values.
    bool aIsRegister = op != OP_JMP && op != OP_EQ && op != OP_LT && op != OP_LE && !(op == OP_RETURN && b == 1);
    if (aIsRegister && !reg(a)) return false;
    if (OpcodeFormat(op) == kFormatABC) {
      if (OpcodeHasFlag(op, kFlagBRegister) && !reg(b)) return false;
      if (OpcodeHasFlag(op, kFlagBRegOrConst) && !regOrConstant(b)) return false;
      if (OpcodeHasFlag(op, kFlagCRegOrConst) && !regOrConstant(c)) return false;
    } else if (OpcodeFormat(op) == kFormatABx && OpcodeHasFlag(op, kFlagBxConstant) && bx >= p_->constantCount) {
      return false;
    }
    // A test and the JMP behind it work as a pair, so the JMP must be there.
    if (OpcodeHasFlag(op, kFlagTest) && (pc_ + 1 >= p_->instructionCount || InsOp(p_->instructions[pc_ + 1]) != OP_JMP)) return false;
    switch (op) {
      case OP_LOADBOOL: return c == 0 || pc_ + 2 <= p_->instructionCount;
      case OP_GETUPVAL:
      case OP_SETUPVAL: return upvalue(b);
      case OP_GETGLOBAL:
      case OP_SETGLOBAL: return isString(&p_->constants[bx]);
      case OP_SELF: return reg(a + 1);
      case OP_CONCAT: return b < c;
      case OP_JMP: return target(InsJump(i));
      case OP_TFORPREP: return target(InsJump(i)) && reg(a + 1);
      case OP_FORLOOP: return target(InsJump(i)) && reg(a + 2);
      case OP_TFORLOOP: return reg(a + c + 5);  // the generator call sits above the variables
      case OP_CALL:
      case OP_TAILCALL:
        // B is the argument count plus one, 0 meaning up to the top. With A 3 and B 3 the
        // arguments are in 4 and 5, and 3 + 3 - 1 gives that last register.
        if (b != 0 && !reg(a + b - 1)) return false;
        if (c == 0) openCall_ = true;
        // C is the result count plus one. With A 3 and C 3 two results land in 3 and 4, and 3 + 3
        // - 2 gives 4.
        return c <= 1 || reg(a + c - 2);
      // B is the value count plus one: A 2 and B 4 return registers 2 to 4, the highest being 2 +
      // 4 - 2.
      case OP_RETURN: return b <= 1 || reg(a + b - 2);
      // The low bits of Bx plus one give the number of items, which lie in the registers right
      // above A.
      case OP_SETLIST: return reg(a + (bx & (kListItemsPerStore - 1)) + 1);
      case OP_CLOSURE: return closure(bx);
      default: return true;
    }
  }

  // The nested function and the MOVE or GETUPVAL that names each of its upvalues.
  bool closure(int bx) {
    if (bx >= p_->childCount || p_->children[bx] == nullptr) return false;
    int nup = p_->children[bx]->upvalueCount;
    if (pc_ + nup >= p_->instructionCount) return false;
    for (int j = 1; j <= nup; j++) {
      Instruction u = p_->instructions[pc_ + j];
      bool ok = (InsOp(u) == OP_MOVE && reg(InsB(u))) || (InsOp(u) == OP_GETUPVAL && upvalue(InsB(u)));
      if (!ok) return false;
    }
    // Those instructions only describe upvalues, so the main loop must not check them as code.
    // With a CLOSURE at 10 and two upvalues, 11 and 12 are passed over and 13 comes next.
    pc_ += nup;
    return true;
  }

  const Proto* p_;
  int pc_ = 0;
  bool openCall_ = false;  // the last call left all its results on the stack
};

// --- debug interface helpers ---------------------------------------------------

void describeFunction(lua_Debug* ar, const Value* func) {
  Closure* cl = closureOf(func);
  if (cl->isHost) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->what = "C";
  } else {
    ar->source = textOf(cl->proto->source);
    ar->linedefined = cl->proto->firstLine;
    // A first line of 0 marks the main function of a chunk.
    ar->what = ar->linedefined == 0 ? "main" : "Lua";
  }
  luaO_chunkid(ar->short_src, ar->source, kSourceIdSize);
}

// How the caller named the function running in `ci`.
const char* callerName(CallRecord* ci, const char** name) {
  CallRecord* caller = ci - 1;
  // After a tail call the record below is not the one that made the call, so its current
  // instruction would give a wrong name.
  if (!isScriptRecord(caller) || ci->tailCalls > 0) return nullptr;
  Instruction call = recordClosure(caller)->proto->instructions[pcOf(caller)];
  // A function can also be started by another kind of instruction, such as one that invokes a
  // metamethod; its A does not name the function then.
  if (InsOp(call) != OP_CALL && InsOp(call) != OP_TAILCALL) return nullptr;
  return describeRegister(caller, InsA(call), name);
}

// The n-th upvalue slot of the function at a stack index, with its name.
const char* upvalueSlot(lua_State* L, int funcindex, int n, Value** slot) {
  // Positive indexes count from 1 at the frame's base, negative ones back from the top.
  StackSlot fi = funcindex > 0 ? L->base + (funcindex - 1) : L->top + funcindex;
  if (!isFunction(fi)) return nullptr;
  Closure* f = closureOf(fi);
  if (n < 1 || n > f->upvalueCount) return nullptr;
  if (f->isHost) {
    *slot = &f->cupvalue()[n - 1];
    return "";  // host upvalues have no names
  }
  // There can be fewer names than upvalues; an upvalue without a name record is treated as not
  // found.
  if (n > f->proto->upvalueNameCount) return nullptr;
  *slot = f->lupvalue()[n - 1]->slot;
  return textOf(f->proto->upvalueNames[n - 1]);
}

}  // namespace

int currentLine(CallRecord* ci) {
  int pc = pcOf(ci);
  if (pc < 0) return -1;
  const Proto* p = recordClosure(ci)->proto;
  // Yields -1 as well when the prototype has no line record for the instruction.
  return p->lines != nullptr && pc < p->lineCount ? p->lines[pc] : -1;
}

void luaG_typeerror(lua_State* L, const Value* o, const char* op) {
  const char* type = kTypeNames[tagOf(o)];
  const char* name = nullptr;
  // The distance from the frame's base is the register number. Calling an unset global foo ends up
  // as "attempt to call global `foo' (a nil value)".
  const char* kind = inFrame(L->callRecord, o) ? describeRegister(L->callRecord, static_cast<int>(o - L->base), &name) : nullptr;
  if (kind != nullptr) luaG_runerror(L, "attempt to %s %s `%s' (a %s value)", op, kind, name, type);
  luaG_runerror(L, "attempt to %s a %s value", op, type);
}

void luaG_concaterror(lua_State* L, StackSlot p1, StackSlot p2) { luaG_typeerror(L, isString(p1) ? p2 : p1, "concatenate"); }

void luaG_aritherror(lua_State* L, const Value* p1, const Value* p2) {
  Value scratch;
  // Blames the first operand that does not convert to a number. For "10" + nil the string
  // converts, so nil is reported.
  luaG_typeerror(L, luaV_tonumber(p1, &scratch) == nullptr ? p1 : p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State* L, const Value* p1, const Value* p2) {
  const char* t1 = kTypeNames[tagOf(p1)];
  const char* t2 = kTypeNames[tagOf(p2)];
  if (t1[2] == t2[2]) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

void luaG_errormsg(lua_State* L) {
  if (L->errorHandler != 0) {
    StackSlot handler = stackAt(L, L->errorHandler);
    // Without a usable handler the error ends with a status of its own rather than LUA_ERRRUN.
    if (!isFunction(handler)) raiseStatus(L, LUA_ERRERR);
    // The message is copied up first, since its old slot is then taken by the handler. The call
    // consumes both and leaves one result, which is thrown in place of the message.
    L->top[0] = L->top[-1];  // message above, handler below it
    L->top[-1] = *handler;
    bumpTop(L);
    callValue(L, L->top - 2, 1);
  }
  raiseStatus(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  prefixPosition(L, luaO_pushvfstring(L, fmt, argp));
  va_end(argp);
  luaG_errormsg(L);
}

int luaG_checkcode(const Proto* pt) { return CodeChecker(pt).run() ? 1 : 0; }

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
  CallRecord* ci = L->callRecord;
  // Lost tail-call levels count as levels of their own.
  for (; level > 0 && ci > L->firstRecord; ci--) {
    // Each record uses up one level plus its lost tail calls. If the current call has one, level 1
    // drops to -1 and stands for the lost call, stored as 0 in i_ci; level 2 drops to 0 and finds
    // the record below.
    level--;
    if (!(ci->state & REC_HOST)) level -= ci->tailCalls;
  }
  // The first record is only the base of the list and never reported as a level.
  if (level > 0 || ci == L->firstRecord) return 0;
  ar->i_ci = level < 0 ? 0 : static_cast<int>(ci - L->firstRecord);
  return 1;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
  CallRecord* ci = nullptr;
  bool known = true;  // false for a lost tail-call level
  Value func;
  setNil(&func);
  if (*what == '>') {
    StackSlot f = L->top - 1;
    if (!isFunction(f)) luaG_runerror(L, "value for `lua_getinfo' is not a function");
    func = *f;
    // With '>' the function is taken off the stack, and there is no call record, so no line or
    // caller name can be given.
    L->top--;
    what++;
  } else if (ar->i_ci != 0) {
    ci = L->firstRecord + ar->i_ci;
    func = *ci->func;
  } else {
    known = false;
  }
  int status = 1;
  for (; *what != '\0'; what++) {
    switch (*what) {
      case 'S':
        if (known) {
          describeFunction(ar, &func);
        } else {
          ar->source = "=(tail call)";
          ar->linedefined = -1;
          ar->what = "tail";
          luaO_chunkid(ar->short_src, ar->source, kSourceIdSize);
        }
        break;
      case 'l': ar->currentline = ci != nullptr ? currentLine(ci) : -1; break;
      case 'u': ar->nups = known ? closureOf(&func)->upvalueCount : 0; break;
      case 'n':
        ar->namewhat = ci != nullptr ? callerName(ci, &ar->name) : nullptr;
        // Callers get an empty namewhat and a null name when no name is found.
        if (ar->namewhat == nullptr) {
          ar->namewhat = "";
          ar->name = nullptr;
        }
        break;
      case 'f':
        *L->top = func;
        // For a lost tail call this pushes nil, so the stack grows by one in either case.
        bumpTop(L);
        break;
      // An unknown letter only changes the result; the other letters are still handled.
      default: status = 0; break;
    }
  }
  return status;
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
  CallRecord* ci = L->firstRecord + ar->i_ci;
  if (ar->i_ci == 0 || !isScriptRecord(ci)) return nullptr;
  // The n-th local active at the current instruction lives in register n - 1, which is why the
  // slot below is base[n - 1].
  const char* name = luaF_getlocalname(recordClosure(ci)->proto, n, pcOf(ci));
  if (name != nullptr) {
    *L->top = ci->base[n - 1];
    bumpTop(L);
  }
  return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
  CallRecord* ci = L->firstRecord + ar->i_ci;
  // The new value is popped even when no local is found. Nothing is pushed before it is read
  // below, so the slot still holds it.
  L->top--;
  if (ar->i_ci == 0 || !isScriptRecord(ci)) return nullptr;
  const char* name = luaF_getlocalname(recordClosure(ci)->proto, n, pcOf(ci));
  if (name != nullptr) ci->base[n - 1] = *L->top;
  return name;
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
  Value* slot = nullptr;
  const char* name = upvalueSlot(L, funcindex, n, &slot);
  // Host upvalues have an empty name, not a null one, and so are pushed too.
  if (name != nullptr) {
    Value v = *slot;
    *L->top = v;
    bumpTop(L);
  }
  return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
  Value* slot = nullptr;
  // The lookup comes before the pop because a negative index counts with the new value still on
  // the stack: value at -1, function at -2. Unlike in lua_setlocal, the value stays there on
  // failure.
  const char* name = upvalueSlot(L, funcindex, n, &slot);
  if (name != nullptr) {
    L->top--;
    *slot = *L->top;
  }
  return name;
}
