// Instruction layout and the instruction set.
#ifndef SKV_LUA_OPCODES_H
#define SKV_LUA_OPCODES_H
#include "value.h"

enum TInsFormat { kFormatABC, kFormatABx, kFormatAJump };

// An instruction is one 32-bit word: the opcode in the low 6 bits, then C
// (9 bits), B (9 bits) and A (8 bits); B and C read together are Bx, and a
// jump stores its signed distance in Bx with a bias.
constexpr int kInsOpBits = 6, kInsCBits = 9, kInsBBits = 9, kInsABits = 8;
constexpr int kInsBxBits = kInsCBits + kInsBBits;
constexpr int kInsCShift = kInsOpBits;
constexpr int kInsBShift = kInsCShift + kInsCBits;
constexpr int kInsBxShift = kInsCShift;
constexpr int kInsAShift = kInsBShift + kInsBBits;

constexpr int kInsAMax = (1 << kInsABits) - 1;
constexpr int kInsBMax = (1 << kInsBBits) - 1;
constexpr int kInsCMax = (1 << kInsCBits) - 1;
constexpr int kInsBxMax = (1 << kInsBxBits) - 1;
constexpr int kInsJumpBias = kInsBxMax >> 1;

// The bits of a field `width` wide starting at bit `shift`.
constexpr Instruction InsFieldBits(int width, int shift) {
  return static_cast<Instruction>(~(~Instruction(0) << width)) << shift;
}
inline int InsField(Instruction i, int width, int shift) {
  return static_cast<int>((i >> shift) & InsFieldBits(width, 0));
}
inline void InsPutField(Instruction& i, int width, int shift, Instruction value) {
  i = (i & ~InsFieldBits(width, shift)) | ((value << shift) & InsFieldBits(width, shift));
}

enum OpCode : int;
inline OpCode InsOp(Instruction i) { return static_cast<OpCode>(InsField(i, kInsOpBits, 0)); }
inline int InsA(Instruction i) { return InsField(i, kInsABits, kInsAShift); }
inline int InsB(Instruction i) { return InsField(i, kInsBBits, kInsBShift); }
inline int InsC(Instruction i) { return InsField(i, kInsCBits, kInsCShift); }
inline int InsBx(Instruction i) { return InsField(i, kInsBxBits, kInsBxShift); }
inline int InsJump(Instruction i) { return InsBx(i) - kInsJumpBias; }

inline void InsSetOp(Instruction& i, int op) { InsPutField(i, kInsOpBits, 0, Instruction(op)); }
inline void InsSetA(Instruction& i, int a) { InsPutField(i, kInsABits, kInsAShift, Instruction(a)); }
inline void InsSetB(Instruction& i, int b) { InsPutField(i, kInsBBits, kInsBShift, Instruction(b)); }
inline void InsSetC(Instruction& i, int c) { InsPutField(i, kInsCBits, kInsCShift, Instruction(c)); }
inline void InsSetBx(Instruction& i, int bx) { InsPutField(i, kInsBxBits, kInsBxShift, Instruction(bx)); }
inline void InsSetJump(Instruction& i, int jump) { InsSetBx(i, jump + kInsJumpBias); }

constexpr Instruction MakeInsABC(int op, int a, int b, int c) {
  return Instruction(op) | (Instruction(a) << kInsAShift) | (Instruction(b) << kInsBShift) |
         (Instruction(c) << kInsCShift);
}
constexpr Instruction MakeInsABx(int op, int a, int bx) {
  return Instruction(op) | (Instruction(a) << kInsAShift) | (Instruction(bx) << kInsBxShift);
}

// No register: the value goes nowhere.
constexpr int kNoRegister = kInsAMax;
// Operands from here up name constants; registers stay below.
constexpr int kConstantOperandBase = 250;
constexpr bool IsConstantOperand(int operand) { return operand >= kConstantOperandBase; }

enum OpCode : int {
  OP_MOVE, OP_LOADK, OP_LOADBOOL, OP_LOADNIL, OP_GETUPVAL, OP_GETGLOBAL, OP_GETTABLE,
  OP_SETGLOBAL, OP_SETUPVAL, OP_SETTABLE, OP_NEWTABLE, OP_SELF,
  OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_BAND, OP_BOR, OP_SHL, OP_SHR, OP_POW,
  OP_UNM, OP_NOT, OP_CONCAT, OP_JMP, OP_EQ, OP_LT, OP_LE, OP_TEST,
  OP_CALL, OP_TAILCALL, OP_RETURN, OP_FORLOOP, OP_TFORLOOP, OP_TFORPREP,
  OP_SETLIST, OP_SETLISTO, OP_CLOSE, OP_CLOSURE
};
#define NUM_OPCODES (static_cast<int>(OP_CLOSURE) + 1)

// Flags per instruction: mode, test, sets A, and what B/C/Bx name.
enum TOpcodeFlag {
  kFlagBRegister = 2, kFlagBRegOrConst, kFlagCRegOrConst, kFlagSetsA, kFlagBxConstant, kFlagTest
};
extern const uint8_t kOpcodeFlags[NUM_OPCODES];
extern const char* const kOpcodeNames[NUM_OPCODES];
inline TInsFormat OpcodeFormat(int op) { return static_cast<TInsFormat>(kOpcodeFlags[op] & 3); }
inline bool OpcodeHasFlag(int op, int flag) { return (kOpcodeFlags[op] >> flag) & 1; }

// Items flushed per SETLIST.
constexpr int kListItemsPerStore = 32;
#endif
