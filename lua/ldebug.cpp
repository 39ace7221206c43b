// Error raising with positions and variable names, and the debug interface.
#include <cstdio>
#include "lopcodes.h"
#include "calls.h"
#include "lstate.h"
#include "vm.h"

// Raises run-time errors with their position, answers queries about active calls, locals and
// upvalues, and checks the bytecode of a function. A type error looks for the operand's name by
// tracing which instruction last set its register, then passes through luaG_runerror, which adds
// chunk and line, to luaG_errormsg, which runs the handler and throws. The query functions depend
// on lua_getstack having stored a call index in the lua_Debug record; index 0 stands for a lost
// tail call. Positions rest on the saved program counter of a Lua call, and host functions have
// none.
#define LUA_IDSIZE 60

static int currentpc(CallInfo* ci) {
  if (!isLua(ci)) return -1;
  // savedpc points at the next instruction to run, so one is subtracted: saved offset 5 means
  // instruction 4 is running.
  return static_cast<int>(ci->savedpc - ci_func(ci)->p->code) - 1;
}

int luaG_currentline(CallInfo* ci) {
  int pc = currentpc(ci);
  if (pc < 0) return -1;
  const Proto* p = ci_func(ci)->p;
  // Gives -1 when the function carries no line information.
  return p->lineinfo && pc < p->sizelineinfo ? p->lineinfo[pc] : -1;
}

static const char* kname(const Proto* p, int c) {
  // Operands from MAXSTACK up name constants, lower ones registers. A register or a constant that
  // is not a string gives "?".
  c = c - MAXSTACK;
  if (c >= 0 && ttisstring(&p->k[c])) return svalue(&p->k[c]);
  return "?";
}

// The instruction that last set register reg before lastpc, following
// forward jumps that stay below lastpc.
static int findsetreg(const Proto* p, int lastpc, int reg) {
  // Stays -1 if nothing before lastpc sets the register.
  int last = -1;
  for (int pc = 0; pc < lastpc; pc++) {
    Instruction i = p->code[pc];
    OpCode op = GET_OPCODE(i);
    int a = GETARG_A(i);
    switch (op) {
      case OP_LOADNIL:
        if (a <= reg && reg <= GETARG_B(i)) last = pc;
        break;
      case OP_TFORLOOP:
        if (reg >= a) last = pc;
        break;
      case OP_CALL:
      case OP_TAILCALL:
        // A call may overwrite its own register and those above it, so it counts as setting them
        // all.
        if (reg >= a) last = pc;
        break;
      case OP_JMP: {
        int dest = pc + 1 + GETARG_sBx(i);
        // One less than the target, as the loop adds one: a jump at 3 with offset 2 goes to 6, so
        // pc becomes 5. Backward jumps and those past lastpc are ignored.
        if (pc < dest && dest <= lastpc) pc = dest - 1;
        break;
      }
      default:
        if (testOpMode(op, OpModesetA) && a == reg) last = pc;
        break;
    }
  }
  return last;
}

// Returns the kind of name and stores the name itself, or returns null if neither the local
// variables nor the setting instruction reveal one.
static const char* getobjname(CallInfo* ci, int stackpos, const char** name) {
  if (!isLua(ci)) return nullptr;
  const Proto* p = ci_func(ci)->p;
  int pc = currentpc(ci);
  *name = luaF_getlocalname(p, stackpos + 1, pc);
  if (*name) return "local";
  int setpc = findsetreg(p, pc, stackpos);
  if (setpc < 0) return nullptr;
  Instruction i = p->code[setpc];
  switch (GET_OPCODE(i)) {
    case OP_GETGLOBAL: {
      int g = GETARG_Bx(i);
      if (!ttisstring(&p->k[g])) return nullptr;
      *name = svalue(&p->k[g]);
      return "global";
    }
    case OP_MOVE: {
      int a = GETARG_A(i);
      int b = GETARG_B(i);
      // The value was copied from register b, so the search goes on there. Requiring b below a
      // makes the register number fall on each step, which ends the recursion.
      if (b < a) return getobjname(ci, b, name);
      break;
    }
    case OP_GETTABLE:
      *name = kname(p, GETARG_C(i));
      return "field";
    case OP_SELF:
      *name = kname(p, GETARG_C(i));
      return "method";
    default: break;
  }
  return nullptr;
}

// Compares addresses slot by slot, because o may point to a constant or an upvalue outside the
// stack. Only after a match is o - L->base a valid register number.
static bool isinstack(CallInfo* ci, const TValue* o) {
  for (StkId p = ci->base; p < ci->top; p++)
    if (o == p) return true;
  return false;
}

void luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
  const char* name = nullptr;
  const char* t = luaT_typenames[ttype(o)];
  const char* kind = isinstack(L->ci, o) ? getobjname(L->ci, static_cast<int>(o - L->base), &name) : nullptr;
  // luaG_runerror does not return, so the shorter message below is reached only when no name was
  // found.
  if (kind) luaG_runerror(L, "attempt to %s %s `%s' (a %s value)", op, kind, name, t);
  luaG_runerror(L, "attempt to %s a %s value", op, t);
}

void luaG_concaterror(lua_State* L, StkId p1, StkId p2) {
  // If the first operand is a string, the second must be the one at fault.
  if (ttisstring(p1)) p1 = p2;
  luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
  TValue temp;
  // Blames the first operand if it does not convert to a number, otherwise the second.
  if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1;
  luaG_typeerror(L, p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
  const char* t1 = luaT_typenames[ttype(p1)];
  const char* t2 = luaT_typenames[ttype(p2)];
  if (t1[2] == t2[2]) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

static void addinfo(lua_State* L, const char* msg) {
  CallInfo* ci = L->ci;
  // In a host function no position is added, and the message already on top stays as it is.
  if (isLua(ci)) {
    char buff[LUA_IDSIZE];
    int line = luaG_currentline(ci);
    luaO_chunkid(buff, getstr(ci_func(ci)->p->source), LUA_IDSIZE);
    luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
  }
}

void luaG_errormsg(lua_State* L) {
  // errfunc is kept as a stack offset, with 0 for no handler, and turned into a pointer only here,
  // since the stack may have moved.
  if (L->errfunc != 0) {
    StkId errfunc = restorestack(L, L->errfunc);
    if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
    // Shifts the message up one slot and puts the handler below it. The call then takes the
    // message as its argument and leaves its result as the new message.
    setobj(L->top, L->top - 1);
    setobj(L->top - 1, errfunc);
    luaD_incrtop(L);
    luaD_call(L, L->top - 2, 1);
  }
  luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  addinfo(L, luaO_pushvfstring(L, fmt, argp));
  va_end(argp);
  luaG_errormsg(L);
}

// ---- code checker for loaded chunks

namespace {

bool checkreg(const Proto* pt, int r) { return r >= 0 && r < pt->maxstacksize; }

bool checkrk(const Proto* pt, int r) {
  // Operand MAXSTACK + 2 is constant 2 and needs at least three constants.
  if (ISK(r)) return r - MAXSTACK < pt->sizek;
  return checkreg(pt, r);
}

bool checkjump(const Proto* pt, int pc, int offset) {
  // Offsets count from the following instruction: at pc 4, offset -5 leads to 0 and passes, -6
  // leads to -1 and fails.
  int dest = pc + 1 + offset;
  return dest >= 0 && dest < pt->sizecode;
}

// A register operand in A, for the instructions that use one.
bool usesAreg(OpCode op) {
  switch (op) {
    case OP_JMP:
    case OP_EQ:
    case OP_LT:
    case OP_LE: return false;
    default: return true;
  }
}

// pc is a reference because a closure instruction also consumes the ones after it. open carries
// over to the next call that the previous instruction left a variable number of results.
bool checkinstruction(const Proto* pt, int& pc, bool& open) {
  Instruction i = pt->code[pc];
  OpCode op = GET_OPCODE(i);
  // Has to come first, as the opcode is used below to look up its modes.
  if (static_cast<int>(op) >= NUM_OPCODES) return false;
  int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
  int bx = GETARG_Bx(i), sbx = GETARG_sBx(i);
  // After an open call only its consumers may follow.
  if (open) {
    // B = 0 means that the operands reach up to the stack top, which is where an open call leaves
    // its results.
    bool consumer = ((op == OP_CALL || op == OP_TAILCALL || op == OP_RETURN) && b == 0) || op == OP_SETLISTO;
    if (!consumer) return false;
    open = false;
  }
  // A return with B = 1 returns no values, so its A is not used as a register.
  if (usesAreg(op) && !checkreg(pt, a) && !(op == OP_RETURN && b == 1)) return false;
  switch (getOpMode(op)) {
    case iABC:
      if (testOpMode(op, OpModeBreg) && !checkreg(pt, b)) return false;
      if (testOpMode(op, OpModeBrk) && !checkrk(pt, b)) return false;
      if (testOpMode(op, OpModeCrk) && !checkrk(pt, c)) return false;
      break;
    case iABx:
      if (testOpMode(op, OpModeK) && bx >= pt->sizek) return false;
      break;
    case iAsBx: break;
  }
  // A test decides whether the jump after it is taken, so that jump has to be there.
  if (testOpMode(op, OpModeT) && (pc + 1 >= pt->sizecode || GET_OPCODE(pt->code[pc + 1]) != OP_JMP)) return false;
  switch (op) {
    case OP_LOADBOOL:
      if (c && pc + 2 > pt->sizecode) return false;
      break;
    case OP_GETUPVAL:
    case OP_SETUPVAL:
      if (b >= pt->nups) return false;
      break;
    case OP_GETGLOBAL:
    case OP_SETGLOBAL:
      if (!ttisstring(&pt->k[bx])) return false;
      break;
    case OP_SELF:
      if (!checkreg(pt, a + 1)) return false;
      break;
    case OP_CONCAT:
      if (b >= c) return false;
      break;
    case OP_JMP:
    case OP_TFORPREP:
      if (!checkjump(pt, pc, sbx)) return false;
      if (op == OP_TFORPREP && !checkreg(pt, a + 1)) return false;
      break;
    case OP_FORLOOP:
      if (!checkjump(pt, pc, sbx) || !checkreg(pt, a + 2)) return false;
      break;
    case OP_TFORLOOP:
      if (!checkreg(pt, a + c + 5)) return false;
      break;
    case OP_CALL:
    case OP_TAILCALL:
      // The function sits in A with b - 1 arguments after it: A = 2 and B = 3 use registers 3 and
      // 4.
      if (b != 0 && !checkreg(pt, a + b - 1)) return false;
      if (c == 0) open = true;
      else if (c > 1 && !checkreg(pt, a + c - 2)) return false;
      break;
    case OP_RETURN:
      if (b > 1 && !checkreg(pt, a + b - 2)) return false;
      break;
    case OP_SETLIST:
      // The mask gives the position within a batch. With a batch size of 32, bx = 34 gives 2 + 1 =
      // 3 values, in the registers after A.
      if (!checkreg(pt, a + (bx & (LFIELDS_PER_FLUSH - 1)) + 1)) return false;
      break;
    case OP_CLOSURE: {
      if (bx >= pt->sizep || pt->p[bx] == nullptr) return false;
      int nup = pt->p[bx]->nups;
      // One capture instruction per upvalue follows, and there must be a further instruction after
      // them.
      if (pc + nup >= pt->sizecode) return false;
      for (int j = 1; j <= nup; j++) {
        Instruction u = pt->code[pc + j];
        if (GET_OPCODE(u) == OP_MOVE) {
          if (!checkreg(pt, GETARG_B(u))) return false;
        } else if (GET_OPCODE(u) == OP_GETUPVAL) {
          if (GETARG_B(u) >= pt->nups) return false;
        } else {
          return false;
        }
      }
      // Skips the captures, which are not run as ordinary instructions; the caller's loop then
      // steps past the last one.
      pc += nup;
      break;
    }
    default: break;
  }
  return true;
}

}  // namespace

// Returns 1 if the code passes and 0 otherwise. Nested functions are not descended into and need a
// check of their own.
int luaG_checkcode(const Proto* pt) {
  if (pt->maxstacksize > MAXSTACK) return 0;
  if (pt->numparams + pt->is_vararg > pt->maxstacksize) return 0;
  // Line information is either complete, one entry per instruction, or absent.
  if (pt->sizelineinfo != pt->sizecode && pt->sizelineinfo != 0) return 0;
  // The size test guards the index of the last instruction. Ending in a return keeps execution
  // from running off the end.
  if (pt->sizecode < 1 || GET_OPCODE(pt->code[pt->sizecode - 1]) != OP_RETURN) return 0;
  bool open = false;
  for (int pc = 0; pc < pt->sizecode; pc++)
    if (!checkinstruction(pt, pc, open)) return 0;
  return open ? 0 : 1;
}

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
  CallInfo* ci;
  for (ci = L->ci; level > 0 && ci > L->base_ci; ci--) {
    level--;
    // Calls lost to tail calls count as levels too. From a Lua function with two of them, level 1
    // drops to 0 and then to -2; a negative level is stored below as index 0.
    if (!(ci->state & CI_C)) level -= ci->tailcalls;
  }
  if (level > 0 || ci == L->base_ci) return 0;
  ar->i_ci = level < 0 ? 0 : static_cast<int>(ci - L->base_ci);
  return 1;
}

static void funcinfo(lua_Debug* ar, StkId func) {
  Closure* cl = clvalue(func);
  if (cl->isC) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->what = "C";
  } else {
    ar->source = getstr(cl->p->source);
    ar->linedefined = cl->p->lineDefined;
    ar->what = ar->linedefined == 0 ? "main" : "Lua";
  }
  luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

static const char* getfuncname(CallInfo* ci, const char** name) {
  if (ci->state & CI_C) {
  }
  CallInfo* prev = ci - 1;
  // After a tail call the frame below is not the real caller, so its current instruction says
  // nothing about this function's name.
  if (!isLua(prev) || ci->tailcalls > 0) return nullptr;
  Instruction i = ci_func(prev)->p->code[currentpc(prev)];
  if (GET_OPCODE(i) == OP_CALL || GET_OPCODE(i) == OP_TAILCALL) return getobjname(prev, GETARG_A(i), name);
  return nullptr;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
  StkId f;
  CallInfo* ci = nullptr;
  // With `>' the function is taken from the stack top and popped, and ar need not be filled in.
  if (*what == '>') {
    f = L->top - 1;
    if (!ttisfunction(f)) luaG_runerror(L, "value for `lua_getinfo' is not a function");
    what++;
    L->top--;
  } else if (ar->i_ci != 0) {
    ci = L->base_ci + ar->i_ci;
    f = ci->func;
  } else {
    f = nullptr;
  }
  TValue fv;
  // Works on a copy, since option `f' pushes onto the stack and may overwrite the popped slot or
  // move the stack. f itself then serves only as a null test.
  if (f) fv = *f;
  int status = 1;
  for (; *what; what++) {
    switch (*what) {
      case 'S':
        if (f) {
          funcinfo(ar, &fv);
        } else {
          ar->source = "=(tail call)";
          ar->linedefined = -1;
          ar->what = "tail";
          luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
        }
        break;
      case 'l': ar->currentline = ci ? luaG_currentline(ci) : -1; break;
      case 'u': ar->nups = f ? clvalue(&fv)->nupvalues : 0; break;
      case 'n':
        ar->namewhat = ci ? getfuncname(ci, &ar->name) : nullptr;
        if (ar->namewhat == nullptr) {
          ar->namewhat = "";
          ar->name = nullptr;
        }
        break;
      case 'f':
        if (f) setobj(L->top, &fv);
        else setnilvalue(L->top);
        luaD_incrtop(L);
        break;
      // An unknown option makes the result 0, but the remaining ones are still handled.
      default: status = 0;
    }
  }
  return status;
}

// Pushes the value and returns its name; if there is no such local, nothing is pushed. Locals are
// numbered from 1, so number n lives at base + n - 1.
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
  CallInfo* ci = L->base_ci + ar->i_ci;
  if (ar->i_ci == 0 || !isLua(ci)) return nullptr;
  const char* name = luaF_getlocalname(ci_func(ci)->p, n, currentpc(ci));
  if (name) {
    setobj(L->top, ci->base + (n - 1));
    luaD_incrtop(L);
  }
  return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
  CallInfo* ci = L->base_ci + ar->i_ci;
  // The value is popped even when no local matches. Its slot is still readable just above the new
  // top.
  L->top--;
  if (ar->i_ci == 0 || !isLua(ci)) return nullptr;
  const char* name = luaF_getlocalname(ci_func(ci)->p, n, currentpc(ci));
  if (name) setobj(ci->base + (n - 1), L->top);
  return name;
}

// Host closures' upvalues have no names: "" like any upvalue.
static const char* aux_upvalue(lua_State* L, int funcindex, int n, TValue** val) {
  // Positive indices count from the base of the current call, others back from the top.
  StkId fi = funcindex > 0 ? L->base + (funcindex - 1) : L->top + funcindex;
  if (!ttisfunction(fi)) return nullptr;
  Closure* f = clvalue(fi);
  if (n < 1 || n > f->nupvalues) return nullptr;
  if (f->isC) {
    *val = &f->cupvalue()[n - 1];
    return "";
  }
  Proto* p = f->p;
  if (n > p->sizeupvalues) return nullptr;
  *val = f->lupvalue()[n - 1]->v;
  return getstr(p->upvalues[n - 1]);
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
  TValue* val = nullptr;
  const char* name = aux_upvalue(L, funcindex, n, &val);
  if (name) {
    TValue v = *val;
    setobj(L->top, &v);
    luaD_incrtop(L);
  }
  return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
  TValue* val = nullptr;
  const char* name = aux_upvalue(L, funcindex, n, &val);
  if (name) {
    // Popped only after the lookup, because a negative funcindex is counted with the new value
    // still on the stack. Without a matching upvalue the value stays there, unlike in
    // lua_setlocal.
    L->top--;
    setobj(val, L->top);
  }
  return name;
}
