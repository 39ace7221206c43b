// The instruction-mode table used by the code generator and the checker.
#include "opcodes.h"

namespace {
constexpr uint8_t OpcodeEntry(int t, int a, int b, int c, int sa, int k, int m) {
  return static_cast<uint8_t>((t << kFlagTest) | (a << kFlagSetsA) | (b << kFlagBRegister) | (c << kFlagBRegOrConst) |
                              (sa << kFlagCRegOrConst) | (k << kFlagBxConstant) | m);
}
// Arguments: test, sets A, B register, B reg-or-constant, C reg-or-constant,
// Bx constant, mode.
constexpr uint8_t kArith = OpcodeEntry(0, 1, 0, 1, 1, 0, kFormatABC);
}  // namespace

const uint8_t kOpcodeFlags[NUM_OPCODES] = {
    OpcodeEntry(0, 1, 1, 0, 0, 0, kFormatABC),   // MOVE
    OpcodeEntry(0, 1, 0, 0, 0, 1, kFormatABx),   // LOADK
    OpcodeEntry(0, 1, 0, 0, 0, 0, kFormatABC),   // LOADBOOL
    OpcodeEntry(0, 1, 1, 0, 0, 0, kFormatABC),   // LOADNIL
    OpcodeEntry(0, 1, 0, 0, 0, 0, kFormatABC),   // GETUPVAL
    OpcodeEntry(0, 1, 0, 0, 0, 1, kFormatABx),   // GETGLOBAL
    OpcodeEntry(0, 1, 1, 0, 1, 0, kFormatABC),   // GETTABLE
    OpcodeEntry(0, 0, 0, 0, 0, 1, kFormatABx),   // SETGLOBAL
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABC),   // SETUPVAL
    OpcodeEntry(0, 0, 0, 1, 1, 0, kFormatABC),   // SETTABLE
    OpcodeEntry(0, 1, 0, 0, 0, 0, kFormatABC),   // NEWTABLE
    OpcodeEntry(0, 1, 1, 0, 1, 0, kFormatABC),   // SELF
    kArith, kArith, kArith, kArith,   // ADD SUB MUL DIV
    kArith, kArith, kArith, kArith,   // BAND BOR SHL SHR
    kArith,                           // POW
    OpcodeEntry(0, 1, 1, 0, 0, 0, kFormatABC),   // UNM
    OpcodeEntry(0, 1, 1, 0, 0, 0, kFormatABC),   // NOT
    OpcodeEntry(0, 1, 1, 0, 1, 0, kFormatABC),   // CONCAT
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatAJump),  // JMP
    OpcodeEntry(1, 0, 0, 1, 1, 0, kFormatABC),   // EQ
    OpcodeEntry(1, 0, 0, 1, 1, 0, kFormatABC),   // LT
    OpcodeEntry(1, 0, 0, 1, 1, 0, kFormatABC),   // LE
    OpcodeEntry(1, 1, 1, 0, 0, 0, kFormatABC),   // TEST
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABC),   // CALL
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABC),   // TAILCALL
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABC),   // RETURN
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatAJump),  // FORLOOP
    OpcodeEntry(1, 0, 0, 0, 0, 0, kFormatABC),   // TFORLOOP
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatAJump),  // TFORPREP
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABx),   // SETLIST
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABx),   // SETLISTO
    OpcodeEntry(0, 0, 0, 0, 0, 0, kFormatABC),   // CLOSE
    OpcodeEntry(0, 1, 0, 0, 0, 0, kFormatABx),   // CLOSURE
};

const char* const kOpcodeNames[NUM_OPCODES] = {
    "MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL", "DIV", "BAND", "BOR",
    "SHL", "SHR", "POW", "UNM", "NOT", "CONCAT", "JMP", "EQ", "LT", "LE", "TEST", "CALL",
    "TAILCALL", "RETURN", "FORLOOP", "TFORLOOP", "TFORPREP", "SETLIST", "SETLISTO", "CLOSE",
    "CLOSURE"};
