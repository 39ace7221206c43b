// Reading a binary chunk. Nothing in the file is trusted: every count and
// size is checked against what the input really holds before memory is
// committed to it, nesting is bounded, and each function's code passes a
// checker that keeps every operand inside its frame, constants and code.
#include <vector>
#include "chunk.h"
#include "debug.h"
#include "calls.h"
#include "vm.h"
#include "allocator.h"
#include "strtable.h"
#include "function.h"

namespace {

// Nested function records deeper than this are rejected; the compiler
// never produces them (it limits nesting far below this).
const int kMaxNesting = 200;
// Blocks are read at most this large at a time, so a false size fails at
// the end of the input rather than after allocating it.
const size_t kReadPiece = 1 << 16;

struct LoadState {
  lua_State* L;
  InputStream* Z;
  ScratchBuffer* b;
  int swap;
  const char* name;
  int depth;
};

[[noreturn]] void error(LoadState* S, const char* fmt) { luaG_runerror(S->L, fmt, S->name); }

[[noreturn]] void unexpectedEOZ(LoadState* S) { luaG_runerror(S->L, "unexpected end of file in %s", S->name); }

void loadblock(LoadState* S, void* b, size_t size) {
  if (luaZ_read(S->Z, b, size) != 0) unexpectedEOZ(S);
}

int loadbyte(LoadState* S) {
  int c = stream_byte(S->Z);
  if (c == kEndOfStream) unexpectedEOZ(S);
  return c;
}

void swapbytes(void* p, size_t n) {
  unsigned char* c = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n / 2; i++) {
    unsigned char t = c[i];
    c[i] = c[n - 1 - i];
    c[n - 1 - i] = t;
  }
}

void loadvector(LoadState* S, void* b, size_t n, size_t size) {
  loadblock(S, b, n * size);
  if (S->swap && size > 1) {
    unsigned char* p = static_cast<unsigned char*>(b);
    for (size_t i = 0; i < n; i++) swapbytes(p + i * size, size);
  }
}

int loadint(LoadState* S) {
  int x;
  loadvector(S, &x, 1, sizeof x);
  return x;
}

uint32_t loadsize(LoadState* S) {
  uint32_t x;
  loadvector(S, &x, 1, sizeof x);
  return x;
}

lua_Number loadnumber(LoadState* S) {
  lua_Number x;
  loadvector(S, &x, 1, sizeof x);
  return x;
}

// A count that must not be negative.
int loadcount(LoadState* S) {
  int x = loadint(S);
  if (x < 0) error(S, "bad integer in %s");
  return x;
}

// Reads n elements of the given size into a vector that grows only as
// the input delivers them.
template <typename T>
void loadelements(LoadState* S, std::vector<T>& out, size_t n) {
  out.clear();
  size_t per = kReadPiece / sizeof(T);
  while (out.size() < n) {
    size_t m = n - out.size();
    if (m > per) m = per;
    size_t at = out.size();
    out.resize(at + m);
    loadvector(S, out.data() + at, m, sizeof(T));
  }
}

// A string of the given size (terminator included) into the state buffer.
char* loadbytes(LoadState* S, size_t size) {
  size_t have = 0;
  char* buf = nullptr;
  while (have < size) {
    size_t m = size - have;
    if (m > kReadPiece) m = kReadPiece;
    buf = luaZ_openspace(S->L, S->b, have + m);
    loadblock(S, buf + have, m);
    have += m;
  }
  return buf;
}

StringObj* loadstring(LoadState* S, bool constant) {
  uint32_t size = loadsize(S);
  if (size == 0) {
    if (constant) error(S, "bad string constant in %s");
    return nullptr;
  }
  char* s = loadbytes(S, size);
  return luaS_newlstr(S->L, s, size - 1);
}

StringObj* loadwstring(LoadState* S) {
  int count = loadint(S);
  if (count <= 0) error(S, "bad wide string constant in %s");
  std::vector<lua_WChar> units;
  loadelements(S, units, static_cast<size_t>(count));
  return luaS_newlwstr(S->L, units.data(), static_cast<size_t>(count) - 1);
}

// --- the code checker -------------------------------------------------

bool checkreg(const Proto* f, int r) { return r >= 0 && r < f->frameSize; }
bool checkrk(const Proto* f, int r) { return IsConstantOperand(r) ? r - kConstantOperandBase < f->constantCount : r < f->frameSize; }
bool checkjump(const Proto* f, int pc, int offset) {
  long dest = static_cast<long>(pc) + 1 + offset;
  return dest >= 0 && dest < f->instructionCount;
}

// An instruction that takes its operands up to the stack top set by the
// open call before it.
bool takesopen(Instruction i) {
  OpCode op = InsOp(i);
  if (op == OP_SETLISTO) return true;
  return (op == OP_CALL || op == OP_TAILCALL || op == OP_RETURN) && InsB(i) == 0;
}
bool leavesopen(Instruction i) {
  OpCode op = InsOp(i);
  return (op == OP_CALL || op == OP_TAILCALL) && InsC(i) == 0;
}

bool checkcode(const Proto* f) {
  if (f->frameSize > kConstantOperandBase) return false;
  if (f->paramCount + f->isVararg > f->frameSize) return false;
  if (f->isVararg > 1) return false;
  if (f->lineCount != 0 && f->lineCount != f->instructionCount) return false;
  if (f->upvalueNameCount != 0 && f->upvalueNameCount != f->upvalueCount) return false;
  if (f->instructionCount <= 0 || InsOp(f->instructions[f->instructionCount - 1]) != OP_RETURN) return false;
  for (int i = 0; i < f->localVarCount; i++)
    if (f->localVars[i].localName == nullptr) return false;
  for (int i = 0; i < f->upvalueNameCount; i++)
    if (f->upvalueNames[i] == nullptr) return false;
  // Jump targets may not land on an instruction that needs an open call
  // right before it.
  std::vector<char> target(static_cast<size_t>(f->instructionCount), 0);
  for (int pc = 0; pc < f->instructionCount; pc++) {
    Instruction i = f->instructions[pc];
    if (InsOp(i) >= NUM_OPCODES) return false;
    if (OpcodeFormat(InsOp(i)) == kFormatAJump && checkjump(f, pc, InsJump(i))) target[static_cast<size_t>(pc + 1 + InsJump(i))] = 1;
    if (InsOp(i) == OP_LOADBOOL && InsC(i) && pc + 2 < f->instructionCount) target[static_cast<size_t>(pc + 2)] = 1;
  }
  for (int pc = 0; pc < f->instructionCount; pc++) {
    Instruction i = f->instructions[pc];
    OpCode op = InsOp(i);
    int a = InsA(i);
    int b = 0, c = 0;
    if (!checkreg(f, a)) return false;
    switch (OpcodeFormat(op)) {
      case kFormatABC:
        b = InsB(i);
        c = InsC(i);
        if (OpcodeHasFlag(op, kFlagBRegister) && !checkreg(f, b)) return false;
        if (OpcodeHasFlag(op, kFlagBRegOrConst) && !checkrk(f, b)) return false;
        if (OpcodeHasFlag(op, kFlagCRegOrConst) && !checkrk(f, c)) return false;
        break;
      case kFormatABx:
        b = InsBx(i);
        if (OpcodeHasFlag(op, kFlagBxConstant) && b >= f->constantCount) return false;
        break;
      case kFormatAJump:
        b = InsJump(i);
        if (!checkjump(f, pc, b)) return false;
        break;
    }
    if (OpcodeHasFlag(op, kFlagTest)) {
      if (pc + 1 >= f->instructionCount || InsOp(f->instructions[pc + 1]) != OP_JMP) return false;
    }
    if (takesopen(i) && (pc == 0 || !leavesopen(f->instructions[pc - 1]) || target[static_cast<size_t>(pc)])) return false;
    if (leavesopen(i) && (pc + 1 >= f->instructionCount || !takesopen(f->instructions[pc + 1]))) return false;
    switch (op) {
      case OP_LOADBOOL:
        if (c && pc + 2 >= f->instructionCount) return false;
        break;
      case OP_NEWTABLE:
        // The array size is a float byte; larger exponents overflow.
        if ((b >> 3) > 28) return false;
        break;
      case OP_LOADNIL:
        if (b < a) return false;
        break;
      case OP_GETUPVAL:
      case OP_SETUPVAL:
        if (b >= f->upvalueCount) return false;
        break;
      case OP_GETGLOBAL:
      case OP_SETGLOBAL:
        if (!isString(&f->constants[b])) return false;
        break;
      case OP_SELF:
        if (!checkreg(f, a + 1)) return false;
        break;
      case OP_CONCAT:
        if (!(b < c) || !checkreg(f, c)) return false;
        break;
      case OP_FORLOOP:
        if (!checkreg(f, a + 2)) return false;
        break;
      case OP_TFORLOOP:
        if (!checkreg(f, a + c + 5)) return false;
        break;
      case OP_TFORPREP:
        if (!checkreg(f, a + 1)) return false;
        break;
      case OP_CALL:
      case OP_TAILCALL:
        if (b != 0 && !checkreg(f, a + b - 1)) return false;
        if (c >= 2 && !checkreg(f, a + c - 2)) return false;
        break;
      case OP_RETURN:
        if (b >= 2 && !checkreg(f, a + b - 2)) return false;
        break;
      case OP_SETLIST:
        if (!checkreg(f, a + (InsBx(i) & (kListItemsPerStore - 1)) + 1)) return false;
        break;
      case OP_CLOSURE: {
        int bx = InsBx(i);
        if (bx >= f->childCount) return false;
        int nup = f->children[bx]->upvalueCount;
        if (pc + nup >= f->instructionCount) return false;
        for (int j = 1; j <= nup; j++) {
          Instruction u = f->instructions[pc + j];
          OpCode uop = InsOp(u);
          if (uop == OP_MOVE) {
            if (!checkreg(f, InsB(u))) return false;
          } else if (uop == OP_GETUPVAL) {
            if (InsB(u) >= f->upvalueCount) return false;
          } else {
            return false;
          }
          if (target[static_cast<size_t>(pc + j)]) return false;
        }
        pc += nup;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// --- function records -------------------------------------------------

Proto* loadfunction(LoadState* S, StringObj* p);

void loadconstants(LoadState* S, Proto* f) {
  int n = loadcount(S);
  // Values are gathered as they arrive, so a false count fails at the end
  // of the input; loading never runs the collector, so the strings they
  // hold stay alive until the prototype owns them.
  std::vector<Value> k;
  for (int i = 0; i < n; i++) {
    int t = loadbyte(S);
    Value v;
    switch (t) {
      case LUA_TNIL: setNil(&v); break;
      case LUA_TNUMBER: setNumber(&v, loadnumber(S)); break;
      case LUA_TSTRING: {
        StringObj* s = loadstring(S, true);
        setString(&v, s);
        break;
      }
      case LUAC_TWSTRING: {
        StringObj* s = loadwstring(S);
        setString(&v, s);
        break;
      }
      default: luaG_runerror(S->L, "bad constant type (%d) in %s", t, S->name);
    }
    k.push_back(v);
  }
  f->constants = allocBlocks<Value>(S->L, static_cast<size_t>(n));
  f->constantCount = n;
  for (int i = 0; i < n; i++) f->constants[i] = k[static_cast<size_t>(i)];
  n = loadcount(S);
  if (n > 0) {
    if (S->depth >= kMaxNesting) error(S, "functions nested too deeply in %s");
    // The array grows with the children read, so a count the chunk does
    // not back costs little. The count is always the array's size, so a
    // failure frees it whole; the collector skips the empty slots.
    for (int i = 0; i < n; i++) {
      if (i == f->childCount) {
        int newcap = i < 4 ? 4 : i * 2;
        if (newcap > n) newcap = n;
        resizeBlocks<Proto*>(S->L, f->children, static_cast<size_t>(i), static_cast<size_t>(newcap));
        for (int j = i; j < newcap; j++) f->children[j] = nullptr;
        f->childCount = newcap;
      }
      S->depth++;
      f->children[i] = loadfunction(S, f->source);
      S->depth--;
    }
  }
}

Proto* loadfunction(LoadState* S, StringObj* p) {
  Proto* f = luaF_newproto(S->L);
  // Anchor the new prototype on the stack while it is filled.
  setObject(S->L->top, f, LUA_TPROTO);
  bumpTop(S->L);
  f->source = loadstring(S, false);
  if (f->source == nullptr) f->source = p;
  f->firstLine = loadcount(S);
  f->upvalueCount = static_cast<uint8_t>(loadbyte(S));
  f->paramCount = static_cast<uint8_t>(loadbyte(S));
  f->isVararg = static_cast<uint8_t>(loadbyte(S));
  f->frameSize = static_cast<uint8_t>(loadbyte(S));
  {
    int n = loadcount(S);
    std::vector<int> lines;
    loadelements(S, lines, static_cast<size_t>(n));
    f->lines = allocBlocks<int>(S->L, static_cast<size_t>(n));
    f->lineCount = n;
    if (n) memcpy(f->lines, lines.data(), sizeof(int) * static_cast<size_t>(n));
  }
  {
    int n = loadcount(S);
    std::vector<LocalVarInfo> vars;
    for (int i = 0; i < n; i++) {
      LocalVarInfo v;
      v.localName = loadstring(S, false);
      v.firstPc = loadcount(S);
      v.endPc = loadcount(S);
      vars.push_back(v);
      // Names are kept alive by the prototype only once stored; a string
      // interned meanwhile cannot be collected since loading never runs
      // the collector.
    }
    f->localVars = allocBlocks<LocalVarInfo>(S->L, static_cast<size_t>(n));
    f->localVarCount = n;
    if (n) memcpy(f->localVars, vars.data(), sizeof(LocalVarInfo) * static_cast<size_t>(n));
  }
  {
    int n = loadcount(S);
    if (n != 0 && n != f->upvalueCount) luaG_runerror(S->L, "bad nupvalues in %s: read %d; expected %d", S->name, n, f->upvalueCount);
    std::vector<StringObj*> names;
    for (int i = 0; i < n; i++) names.push_back(loadstring(S, false));
    f->upvalueNames = allocBlocks<StringObj*>(S->L, static_cast<size_t>(n));
    f->upvalueNameCount = n;
    for (int i = 0; i < n; i++) f->upvalueNames[i] = names[static_cast<size_t>(i)];
  }
  loadconstants(S, f);
  {
    int n = loadcount(S);
    std::vector<Instruction> code;
    loadelements(S, code, static_cast<size_t>(n));
    f->instructions = allocBlocks<Instruction>(S->L, static_cast<size_t>(n));
    f->instructionCount = n;
    if (n) memcpy(f->instructions, code.data(), sizeof(Instruction) * static_cast<size_t>(n));
  }
  if (!luaG_checkcode(f) || !checkcode(f)) error(S, "bad code in %s");
  luaV_prepareCode(S->L, f);
  S->L->top--;
  return f;
}

void testsize(LoadState* S, int s, const char* what) {
  int r = loadbyte(S);
  if (r != s)
    luaG_runerror(S->L, "virtual machine mismatch in %s: size of %s is %d but read %d", S->name, what, s, r);
}

void loadheader(LoadState* S) {
  static const char sig[] = "\033Lua";
  for (int i = 0; i < 4; i++)
    if (loadbyte(S) != static_cast<unsigned char>(sig[i])) error(S, "bad signature in %s");
  int version = loadbyte(S);
  if (version > LUAC_VERSION)
    luaG_runerror(S->L, "%s too new: read version %d.%d; expected at most %d.%d", S->name, version >> 4,
                  version & 15, LUAC_VERSION >> 4, LUAC_VERSION & 15);
  if (version < LUAC_VERSION)
    luaG_runerror(S->L, "%s too old: read version %d.%d; expected at least %d.%d", S->name, version >> 4,
                  version & 15, LUAC_VERSION >> 4, LUAC_VERSION & 15);
  S->swap = (luaU_endianness() != loadbyte(S));
  testsize(S, sizeof(int), "int");
  testsize(S, sizeof(uint32_t), "size_t");
  testsize(S, sizeof(Instruction), "Instruction");
  testsize(S, kInsOpBits, "OP");
  testsize(S, kInsABits, "A");
  testsize(S, kInsBBits, "B");
  testsize(S, kInsCBits, "C");
  testsize(S, sizeof(lua_Number), "number");
  lua_Number x = loadnumber(S);
  // Compared as an integer; a NaN or out-of-range value never matches.
  if (!(x >= 31415926.0 && x < 31415927.0)) error(S, "unknown number format in %s");
}

}  // namespace

Proto* luaU_undump(lua_State* L, InputStream* Z, ScratchBuffer* buff) {
  LoadState S;
  const char* s = Z->name;
  if (*s == '@' || *s == '=')
    S.name = s + 1;
  else if (*s == '\033')
    S.name = "binary string";
  else
    S.name = s;
  S.L = L;
  S.Z = Z;
  S.b = buff;
  S.swap = 0;
  S.depth = 0;
  loadheader(&S);
  // A main function without a source takes the chunk's name, so error
  // messages and the debug interface always have one.
  Proto* f = loadfunction(&S, internCString(L, s));
  // The loaded main function gets a closure without upvalues.
  if (f->upvalueCount != 0) error(&S, "bad code in %s");
  return f;
}
