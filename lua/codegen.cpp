// Instruction emission and expression lowering for one function.
//
// Jump lists are chained through a side array (`link_`, one entry per
// instruction) rather than through the jump offsets, so a jump's offset is
// written once, when its target is known.
#include "codegen.h"
#include "calls.h"
#include "table.h"
#include "allocator.h"
#include "function.h"
#include "vm.h"

#include <climits>

namespace {

constexpr int kMaxCode = INT_MAX - 2;

// Makes room for an entry at index used. luaM_growaux updates size through its pointer, so old is
// saved first to know which slots need the fill.
template <typename T>
void growArray(lua_State* L, T*& array, int used, int& size, int limit, const char* what, T fill) {
  if (used + 1 <= size) return;
  int old = size;
  array = static_cast<T*>(luaM_growaux(L, array, &size, sizeof(T), limit, what));
  for (int i = old; i < size; i++) array[i] = fill;
}

}  // namespace

FunctionBuilder::FunctionBuilder(Lexer* lx, FunctionBuilder* up) : outer(up), lex(lx), L(lx->L) {}

// The prototype and the constant index table are pushed on the Lua stack to stay reachable by the
// collector during compilation; finish() pops both.
void FunctionBuilder::start() {
  proto = luaF_newproto(L);
  proto->source = lex->chunk;
  proto->frameSize = 2;
  setObject(L->top, proto, LUA_TPROTO);
  bumpTop(L);
  constantIndex_ = luaH_new(L, 0, 0);
  setTable(L->top, constantIndex_);
  bumpTop(L);
}

// While code is being built, the counts in proto are capacities, and pc, nConstants and the like
// are the used lengths. Here each array is trimmed and its count becomes the real length. The
// closing RETURN also gives jumps still waiting in pendingHere_ a place to land.
Proto* FunctionBuilder::finish() {
  emitABC(OP_RETURN, 0, 1, 0);
  Proto* f = proto;
  resizeBlocks<Instruction>(L, f->instructions, static_cast<size_t>(f->instructionCount), static_cast<size_t>(pc));
  f->instructionCount = pc;
  resizeBlocks<int>(L, f->lines, static_cast<size_t>(f->lineCount), static_cast<size_t>(pc));
  f->lineCount = pc;
  resizeBlocks<Value>(L, f->constants, static_cast<size_t>(f->constantCount), static_cast<size_t>(nConstants));
  f->constantCount = nConstants;
  resizeBlocks<Proto*>(L, f->children, static_cast<size_t>(f->childCount), static_cast<size_t>(nProtos));
  f->childCount = nProtos;
  resizeBlocks<LocalVarInfo>(L, f->localVars, static_cast<size_t>(f->localVarCount), static_cast<size_t>(nLocVars));
  f->localVarCount = nLocVars;
  resizeBlocks<StringObj*>(L, f->upvalueNames, static_cast<size_t>(f->upvalueNameCount), static_cast<size_t>(nUpvalues));
  f->upvalueNameCount = nUpvalues;
  f->upvalueCount = static_cast<uint8_t>(nUpvalues);
  luaV_prepareCode(L, f);
  L->top -= 2;
  return f;
}

int FunctionBuilder::addLocalRecord(StringObj* name) {
  growArray<LocalVarInfo>(L, proto->localVars, nLocVars, proto->localVarCount, kMaxCode, "too many local variables",
                    LocalVarInfo{nullptr, 0, 0});
  proto->localVars[nLocVars] = LocalVarInfo{name, 0, 0};
  return nLocVars++;
}

// Stores at index nUpvalues but leaves the counter alone, so the caller must advance it.
void FunctionBuilder::addUpvalueName(StringObj* name) {
  growArray<StringObj*>(L, proto->upvalueNames, nUpvalues, proto->upvalueNameCount, kMaxUpvalues, "upvalues", nullptr);
  proto->upvalueNames[nUpvalues] = name;
}

int FunctionBuilder::addProto(Proto* p) {
  growArray<Proto*>(L, proto->children, nProtos, proto->childCount, kInsBxMax, "constant table overflow", nullptr);
  proto->children[nProtos] = p;
  return nProtos++;
}

// --- emission --------------------------------------------------------------

int FunctionBuilder::emit(Instruction i, int line) {
  // Jumps left by patchHere() target whatever comes next, which is this instruction, so they are
  // resolved to pc. Emptying the list keeps a later emit from moving them again.
  int pending = pendingHere_;
  pendingHere_ = kNoJump;
  patch(pending, pc);
  growArray<Instruction>(L, proto->instructions, pc, proto->instructionCount, kMaxCode, "code size overflow", 0);
  growArray<int>(L, proto->lines, pc, proto->lineCount, kMaxCode, "code size overflow", 0);
  proto->instructions[pc] = i;
  proto->lines[pc] = line;
  if (static_cast<int>(link_.size()) <= pc) link_.resize(static_cast<size_t>(pc) + 1);
  link_[static_cast<size_t>(pc)] = kNoJump;
  return pc++;
}

int FunctionBuilder::emitABC(OpCode op, int a, int b, int c) { return emit(MakeInsABC(op, a, b, c), lex->prevLine); }

int FunctionBuilder::emitABx(OpCode op, int a, int bx) {
  return emit(MakeInsABx(op, a, static_cast<unsigned>(bx)), lex->prevLine);
}

void FunctionBuilder::setLine(int line) { proto->lines[pc - 1] = line; }

void FunctionBuilder::loadNil(int from, int n) { emitABC(OP_LOADNIL, from, from + n - 1, 0); }

// --- jumps -----------------------------------------------------------------

int FunctionBuilder::jump() { return emitABx(OP_JMP, 0, kInsJumpBias); }

int FunctionBuilder::label() {
  lastTarget_ = pc;
  return pc;
}

// Appends j, which may itself head a list, by hanging it on the last link. j must not be in the
// list already, or the chain would loop.
void FunctionBuilder::addJump(int& list, int j) {
  if (j == kNoJump) return;
  if (list == kNoJump) {
    list = j;
    return;
  }
  int last = list;
  while (link_[static_cast<size_t>(last)] != kNoJump) last = link_[static_cast<size_t>(last)];
  link_[static_cast<size_t>(last)] = j;
}

// A conditional jump is a test instruction with a JMP right behind it, as condJump() emits them.
// Returns the test's position for such a pair and j itself for a plain jump.
int FunctionBuilder::controlPc(int j) const {
  if (j > 0 && OpcodeHasFlag(InsOp(proto->instructions[j - 1]), kFlagTest)) return j - 1;
  return j;
}

void FunctionBuilder::setTarget(int j, int target) {
  // Offsets count from the instruction after the jump: a jump at 5 to target 9 stores 3.
  int offset = target - (j + 1);
  if (offset > kInsJumpBias || offset < -kInsJumpBias) luaX_syntaxerror(lex, "control structure too long");
  InsSetJump(at(j), offset);
}

// Points each jump of the list at its target. A TEST whose polarity is the
// list's and that is asked for a value (reg >= 0) copies its operand into
// reg on the way to valueTarget; every other jump goes to otherTarget and
// copies nothing.
void FunctionBuilder::resolveJumps(int list, bool polarity, int reg, int valueTarget, int otherTarget) {
  while (list != kNoJump) {
    int next = link_[static_cast<size_t>(list)];
    Instruction& control = at(controlPc(list));
    bool isTest = InsOp(control) == OP_TEST;
    bool carries = reg >= 0 && isTest && (InsC(control) != 0) == polarity;
    // A test that carries nothing gets A equal to B, which turns its copy into a move onto itself.
    if (isTest) InsSetA(control, carries ? reg : InsB(control));
    setTarget(list, carries ? valueTarget : otherTarget);
    link_[static_cast<size_t>(list)] = kNoJump;
    list = next;
  }
}

// Tells whether each exit can deliver its operand as the result. Comparisons, plain jumps and a
// TEST of the other polarity cannot. An empty list gives true.
bool FunctionBuilder::allCarryValue(int list, bool polarity) const {
  for (; list != kNoJump; list = link_[static_cast<size_t>(list)]) {
    Instruction control = proto->instructions[controlPc(list)];
    if (InsOp(control) != OP_TEST || (InsC(control) != 0) != polarity) return false;
  }
  return true;
}

void FunctionBuilder::patch(int list, int target) { resolveJumps(list, false, -1, target, target); }

// Writes no offsets yet: the list waits in pendingHere_ until the next emit(), and until then
// takePending() can still claim it for another target.
void FunctionBuilder::patchHere(int list) {
  label();
  addJump(pendingHere_, list);
}

int FunctionBuilder::takePending() {
  int list = pendingHere_;
  pendingHere_ = kNoJump;
  return list;
}

// Copies the instructions from start onward and drops them by lowering pc. Links are kept as
// absolute positions, so a chain has to stay wholly inside the slice.
FunctionBuilder::Slice FunctionBuilder::cut(int start) {
  Slice s;
  s.start = start;
  for (int i = start; i < pc; i++) {
    s.code.push_back(proto->instructions[i]);
    s.lines.push_back(proto->lines[i]);
    s.links.push_back(link_[static_cast<size_t>(i)]);
  }
  pc = start;
  return s;
}

// Relative jump offsets inside the slice survive the move, but links are absolute and get shifted.
// A slice cut at 10 and pasted at 25 has offset 15, so a link to 12 becomes 27.
int FunctionBuilder::paste(const Slice& s) {
  int offset = pc - s.start;
  for (size_t i = 0; i < s.code.size(); i++) {
    int at = emit(s.code[i], s.lines[i]);
    link_[static_cast<size_t>(at)] = s.links[i] == kNoJump ? kNoJump : s.links[i] + offset;
  }
  return offset;
}

// --- registers and constants ---------------------------------------------------

void FunctionBuilder::needStack(int n) {
  // frameSize is a high-water mark and does not shrink when registers are freed. Registers must
  // stay below kConstantOperandBase because operands from there on mean constants.
  int top = freeReg + n;
  if (top > proto->frameSize) {
    if (top >= kConstantOperandBase) luaX_syntaxerror(lex, "function or expression too complex");
    proto->frameSize = static_cast<uint8_t>(top);
  }
}

void FunctionBuilder::reserve(int n) {
  needStack(n);
  freeReg += n;
}

// Locals (below nActive) and constant operands are ignored, so callers may pass either. For a
// temporary only the counter drops, so each must be released once, in stack fashion.
void FunctionBuilder::freeRegister(int reg) {
  if (reg >= nActive && reg < kConstantOperandBase) freeReg--;
}

void FunctionBuilder::release(const Expr& e) {
  if (e.kind == ExprKind::InRegister) freeRegister(e.index);
}

// constantIndex_ maps a constant to its position, so a repeated key returns the entry it already
// has. nil cannot be a table key and is appended without a lookup; toOperand() remembers its
// position in nilConstant_.
int FunctionBuilder::addConstant(const Value& key, const Value& value) {
  Value* slot = nullptr;
  if (!isNil(&key)) {
    slot = luaH_set(L, constantIndex_, &key);
    if (isNumber(slot)) return static_cast<int>(numberOf(slot));
  }
  Value nil;
  setNil(&nil);
  growArray<Value>(L, proto->constants, nConstants, proto->constantCount, kInsBxMax, "constant table overflow", nil);
  proto->constants[nConstants] = value;
  if (slot) setNumber(slot, nConstants);
  return nConstants++;
}

int FunctionBuilder::numberConstant(lua_Number n) {
  Value v;
  setNumber(&v, n);
  return addConstant(v, v);
}

int FunctionBuilder::stringConstant(StringObj* s) {
  Value v;
  setString(&v, s);
  return addConstant(v, v);
}

int luaK_wstringK(FunctionBuilder* fn, StringObj* s) { return fn->stringConstant(s); }

// --- expressions -------------------------------------------------------------

void FunctionBuilder::setResults(Expr& e, int n) {
  if (e.kind != ExprKind::Call) return;
  Instruction& call = at(e.index);
  // C holds the count plus one: one result gives 2, and -1 for an open count gives 0.
  InsSetC(call, n + 1);
  if (n == 1) {
    e.kind = ExprKind::InRegister;
    e.index = InsA(call);
  }
}

// Turns a variable reference into a value. Loads are emitted with 0 in A as a placeholder; a
// Relocatable expression keeps the instruction's position in index, and intoRegister() fills in A
// once the destination is known.
void FunctionBuilder::resolveVariable(Expr& e) {
  switch (e.kind) {
    case ExprKind::Local:
      e.kind = ExprKind::InRegister;
      break;
    case ExprKind::Upvalue:
      e.index = emitABC(OP_GETUPVAL, 0, e.index, 0);
      e.kind = ExprKind::Relocatable;
      break;
    case ExprKind::Global:
      e.index = emitABx(OP_GETGLOBAL, 0, e.index);
      e.kind = ExprKind::Relocatable;
      break;
    case ExprKind::Indexed:
      freeRegister(e.key);
      freeRegister(e.index);
      e.index = emitABC(OP_GETTABLE, 0, e.index, e.key);
      e.kind = ExprKind::Relocatable;
      break;
    case ExprKind::Call:
      setResults(e, 1);
      break;
    default:
      break;
  }
}

// Puts the value (not its pending jumps) into reg.
void FunctionBuilder::intoRegister(Expr& e, int reg) {
  resolveVariable(e);
  switch (e.kind) {
    case ExprKind::Nil: loadNil(reg, 1); break;
    case ExprKind::True:
    case ExprKind::False: emitABC(OP_LOADBOOL, reg, e.kind == ExprKind::True, 0); break;
    case ExprKind::Constant: emitABx(OP_LOADK, reg, e.index); break;
    case ExprKind::Relocatable: InsSetA(at(e.index), reg); break;
    case ExprKind::InRegister:
      if (reg != e.index) emitABC(OP_MOVE, reg, e.index, 0);
      break;
    default:
      return;  // no value yet (Void, Jump)
  }
  e.kind = ExprKind::InRegister;
  e.index = reg;
}

void FunctionBuilder::anyRegisterNoJumps(Expr& e) {
  if (e.kind == ExprKind::InRegister) return;
  reserve(1);
  intoRegister(e, freeReg - 1);
}

// Trace for a < b: LT at 0, its JMP at 1, LOADBOOL false at 2, which skips the next instruction,
// and LOADBOOL true at 3. A true comparison jumps to 3; a false one falls through to 2 and skips
// to 4, which is done.
void FunctionBuilder::toRegister(Expr& e, int reg) {
  intoRegister(e, reg);
  if (e.kind == ExprKind::Jump) addJump(e.onTrue, e.index);
  if (e.hasJumps()) {
    int loadFalse = kNoJump, loadTrue = kNoJump;
    if (!allCarryValue(e.onTrue, true) || !allCarryValue(e.onFalse, false)) {
      // Some exits only know the truth value: give them a boolean.
      int skip = e.kind == ExprKind::Jump ? kNoJump : jump();
      loadFalse = emitABC(OP_LOADBOOL, reg, 0, 1);
      loadTrue = emitABC(OP_LOADBOOL, reg, 1, 0);
      patchHere(skip);
    }
    int done = label();
    resolveJumps(e.onFalse, false, reg, done, loadFalse);
    resolveJumps(e.onTrue, true, reg, done, loadTrue);
  }
  e.onTrue = e.onFalse = kNoJump;
  e.kind = ExprKind::InRegister;
  e.index = reg;
}

void FunctionBuilder::toNextRegister(Expr& e) {
  resolveVariable(e);
  // Releasing before reserving lets a value in the topmost temporary keep its place: with freeReg
  // at 6 and the value in 5, register 5 is handed out again and no MOVE is emitted.
  release(e);
  reserve(1);
  toRegister(e, freeReg - 1);
}

int FunctionBuilder::toAnyRegister(Expr& e) {
  resolveVariable(e);
  if (e.kind == ExprKind::InRegister) {
    if (!e.hasJumps()) return e.index;
    if (e.index >= nActive) {  // a temporary: the jumps may land their values there
      toRegister(e, e.index);
      return e.index;
    }
  }
  // Reached also by a local with pending jumps: landing their values in its own register would
  // overwrite the variable.
  toNextRegister(e);
  return e.index;
}

void FunctionBuilder::toValue(Expr& e) {
  if (e.hasJumps()) {
    toAnyRegister(e);
  } else {
    resolveVariable(e);
  }
}

// Gives an operand that is either a register or a constant, told apart by kConstantOperandBase.
// Constants whose index would exceed the field are loaded into a register.
int FunctionBuilder::toOperand(Expr& e) {
  toValue(e);
  if (e.kind == ExprKind::Nil) {
    int k = nilConstant_ >= 0 ? nilConstant_ : nConstants;
    if (k + kConstantOperandBase <= kInsCMax) {
      if (nilConstant_ < 0) {
        Value nil;
        setNil(&nil);
        nilConstant_ = addConstant(nil, nil);
      }
      e.kind = ExprKind::Constant;
      e.index = nilConstant_;
    }
  }
  if (e.kind == ExprKind::Constant && e.index + kConstantOperandBase <= kInsCMax) return e.index + kConstantOperandBase;
  return toAnyRegister(e);
}

void FunctionBuilder::store(const Expr& var, Expr& value) {
  switch (var.kind) {
    case ExprKind::Local:
      release(value);
      toRegister(value, var.index);
      return;
    case ExprKind::Upvalue:
      emitABC(OP_SETUPVAL, toAnyRegister(value), var.index, 0);
      break;
    case ExprKind::Global:
      emitABx(OP_SETGLOBAL, toAnyRegister(value), var.index);
      break;
    case ExprKind::Indexed:
      emitABC(OP_SETTABLE, var.index, var.key, toOperand(value));
      break;
    default:
      break;
  }
  // Frees only the value; the table and key registers of an Indexed target stay reserved.
  release(value);
}

// SELF fills base with the method and base + 1 with the object. The object's register is released
// first so that base can take its place; both slots are reserved before the key, which may need a
// register above them.
void FunctionBuilder::method(Expr& obj, Expr& key) {
  toAnyRegister(obj);
  release(obj);
  int base = freeReg;
  reserve(2);
  emitABC(OP_SELF, base, obj.index, toOperand(key));
  release(key);
  obj = Expr(ExprKind::InRegister, base);
}

void FunctionBuilder::index(Expr& table, Expr& key) {
  table.key = toOperand(key);
  table.kind = ExprKind::Indexed;
}

int FunctionBuilder::condJump(OpCode op, int a, int b, int c) {
  emitABC(op, a, b, c);
  return jump();
}

// A and B both name the operand; resolveJumps() later redirects A if the value is wanted. C is the
// truth value on which the jump is taken.
int FunctionBuilder::testJump(Expr& e, bool whenTrue) {
  anyRegisterNoJumps(e);
  release(e);
  return condJump(OP_TEST, e.index, e.index, whenTrue ? 1 : 0);
}

// Valid only for a Jump expression, whose comparison holds the expected outcome in A. Flipping A
// makes the jump fire on the opposite result.
void FunctionBuilder::invertCondition(const Expr& e) {
  Instruction& control = at(controlPc(e.index));
  InsSetA(control, InsA(control) == 0 ? 1 : 0);
}

// Falls through when e is true and collects the exits for false in onFalse. A Jump expression
// leaves on true, hence the inversion. Earlier true exits join the fall-through.
void FunctionBuilder::branchIfTrue(Expr& e) {
  resolveVariable(e);
  int j;
  switch (e.kind) {
    case ExprKind::Constant:
    case ExprKind::True: j = kNoJump; break;
    case ExprKind::False: j = jump(); break;
    case ExprKind::Jump:
      invertCondition(e);
      j = e.index;
      break;
    default: j = testJump(e, false); break;
  }
  addJump(e.onFalse, j);
  patchHere(e.onTrue);
  e.onTrue = kNoJump;
}

// Mirror of branchIfTrue(): falls through on false, and a Jump needs no inversion since it already
// leaves on true.
void FunctionBuilder::branchIfFalse(Expr& e) {
  resolveVariable(e);
  int j;
  switch (e.kind) {
    case ExprKind::Nil:
    case ExprKind::False: j = kNoJump; break;
    case ExprKind::True: j = jump(); break;
    case ExprKind::Jump: j = e.index; break;
    default: j = testJump(e, true); break;
  }
  addJump(e.onTrue, j);
  patchHere(e.onFalse);
  e.onFalse = kNoJump;
}

void FunctionBuilder::unary(UnaryOp op, Expr& e) {
  if (op == UnaryOp::Minus) {
    toValue(e);
    if (e.kind == ExprKind::Constant && isNumber(&proto->constants[e.index])) {
      e.index = numberConstant(-numberOf(&proto->constants[e.index]));
      return;
    }
    toAnyRegister(e);
    release(e);
    e.index = emitABC(OP_UNM, 0, e.index, 0);
    e.kind = ExprKind::Relocatable;
    return;
  }
  resolveVariable(e);
  switch (e.kind) {
    case ExprKind::Nil:
    case ExprKind::False: e.kind = ExprKind::True; break;
    case ExprKind::Constant:
    case ExprKind::True: e.kind = ExprKind::False; break;
    case ExprKind::Jump: invertCondition(e); break;
    case ExprKind::Relocatable:
    case ExprKind::InRegister:
      anyRegisterNoJumps(e);
      release(e);
      e.index = emitABC(OP_NOT, 0, e.index, 0);
      e.kind = ExprKind::Relocatable;
      break;
    default:
      break;
  }
  // Negation swaps the meaning of the exits. A TEST moved to the other list no longer matches its
  // polarity, so toRegister() loads booleans: not (a and b) yields true or false, not an operand.
  int t = e.onTrue;
  e.onTrue = e.onFalse;
  e.onFalse = t;
}

// Has to run before code for the right operand is emitted, so that the left one is evaluated
// first. For ordinary operators, toOperand() in binaryRight() then finds it already settled.
void FunctionBuilder::binaryLeft(BinaryOp op, Expr& e) {
  switch (op) {
    case BinaryOp::And: branchIfTrue(e); break;
    case BinaryOp::Or: branchIfFalse(e); break;
    case BinaryOp::Concat: toNextRegister(e); break;  // the operands of CONCAT are consecutive
    default: toOperand(e); break;
  }
}

void FunctionBuilder::binaryRight(BinaryOp op, Expr& left, Expr& right) {
  switch (op) {
    case BinaryOp::And: {
      resolveVariable(right);
      addJump(right.onFalse, left.onFalse);
      left = right;
      return;
    }
    case BinaryOp::Or: {
      resolveVariable(right);
      addJump(right.onTrue, left.onTrue);
      left = right;
      return;
    }
    case BinaryOp::Concat: {
      toValue(right);
      if (right.kind == ExprKind::Relocatable && InsOp(at(right.index)) == OP_CONCAT) {
        // The right side already joins the registers after ours: start it at ours.
        release(left);
        // Concatenation groups to the right: with a in 3 and b .. c as CONCAT 4 5, lowering B to 3
        // joins all three at once.
        InsSetB(at(right.index), left.index);
        left.kind = ExprKind::Relocatable;
        left.index = right.index;
      } else {
        toNextRegister(right);
        release(right);
        release(left);
        left.index = emitABC(OP_CONCAT, 0, left.index, right.index);
        left.kind = ExprKind::Relocatable;
      }
      return;
    }
    default:
      break;
  }
  int b = toOperand(left);
  int c = toOperand(right);
  release(right);
  release(left);
  // The arithmetic opcodes have to follow OP_ADD in the same order as BinaryOp lists them up to
  // Pow.
  if (op <= BinaryOp::Pow) {
    left.index = emitABC(static_cast<OpCode>(OP_ADD + static_cast<int>(op)), 0, b, c);
    left.kind = ExprKind::Relocatable;
    return;
  }
  switch (op) {
    case BinaryOp::Ne: left.index = condJump(OP_EQ, 0, b, c); break;
    case BinaryOp::Eq: left.index = condJump(OP_EQ, 1, b, c); break;
    case BinaryOp::Lt: left.index = condJump(OP_LT, 1, b, c); break;
    case BinaryOp::Le: left.index = condJump(OP_LE, 1, b, c); break;
    // a > b is emitted as b < a, and a >= b as b <= a. Swapping the operands, instead of negating
    // the outcome, keeps comparisons with NaN false.
    case BinaryOp::Gt: left.index = condJump(OP_LT, 1, c, b); break;
    default: left.index = condJump(OP_LE, 1, c, b); break;  // Ge
  }
  left.kind = ExprKind::Jump;
}
