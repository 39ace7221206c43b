// The instruction-mode table used by the code generator and the checker.
#include "opcodes.h"

namespace {
constexpr uint8_t opmode(int t, int a, int b, int c, int sa, int k, int m) {
  return static_cast<uint8_t>((t << OpModeT) | (a << OpModesetA) | (b << OpModeBreg) | (c << OpModeBrk) |
                              (sa << OpModeCrk) | (k << OpModeK) | m);
}
// Arguments: test, sets A, B register, B reg-or-constant, C reg-or-constant,
// Bx constant, mode.
constexpr uint8_t kArith = opmode(0, 1, 0, 1, 1, 0, iABC);
}  // namespace

const uint8_t luaP_opmodes[NUM_OPCODES] = {
    opmode(0, 1, 1, 0, 0, 0, iABC),   // MOVE
    opmode(0, 1, 0, 0, 0, 1, iABx),   // LOADK
    opmode(0, 1, 0, 0, 0, 0, iABC),   // LOADBOOL
    opmode(0, 1, 1, 0, 0, 0, iABC),   // LOADNIL
    opmode(0, 1, 0, 0, 0, 0, iABC),   // GETUPVAL
    opmode(0, 1, 0, 0, 0, 1, iABx),   // GETGLOBAL
    opmode(0, 1, 1, 0, 1, 0, iABC),   // GETTABLE
    opmode(0, 0, 0, 0, 0, 1, iABx),   // SETGLOBAL
    opmode(0, 0, 0, 0, 0, 0, iABC),   // SETUPVAL
    opmode(0, 0, 0, 1, 1, 0, iABC),   // SETTABLE
    opmode(0, 1, 0, 0, 0, 0, iABC),   // NEWTABLE
    opmode(0, 1, 1, 0, 1, 0, iABC),   // SELF
    kArith, kArith, kArith, kArith,   // ADD SUB MUL DIV
    kArith, kArith, kArith, kArith,   // BAND BOR SHL SHR
    kArith,                           // POW
    opmode(0, 1, 1, 0, 0, 0, iABC),   // UNM
    opmode(0, 1, 1, 0, 0, 0, iABC),   // NOT
    opmode(0, 1, 1, 0, 1, 0, iABC),   // CONCAT
    opmode(0, 0, 0, 0, 0, 0, iAsBx),  // JMP
    opmode(1, 0, 0, 1, 1, 0, iABC),   // EQ
    opmode(1, 0, 0, 1, 1, 0, iABC),   // LT
    opmode(1, 0, 0, 1, 1, 0, iABC),   // LE
    opmode(1, 1, 1, 0, 0, 0, iABC),   // TEST
    opmode(0, 0, 0, 0, 0, 0, iABC),   // CALL
    opmode(0, 0, 0, 0, 0, 0, iABC),   // TAILCALL
    opmode(0, 0, 0, 0, 0, 0, iABC),   // RETURN
    opmode(0, 0, 0, 0, 0, 0, iAsBx),  // FORLOOP
    opmode(1, 0, 0, 0, 0, 0, iABC),   // TFORLOOP
    opmode(0, 0, 0, 0, 0, 0, iAsBx),  // TFORPREP
    opmode(0, 0, 0, 0, 0, 0, iABx),   // SETLIST
    opmode(0, 0, 0, 0, 0, 0, iABx),   // SETLISTO
    opmode(0, 0, 0, 0, 0, 0, iABC),   // CLOSE
    opmode(0, 1, 0, 0, 0, 0, iABx),   // CLOSURE
};

const char* const luaP_opnames[NUM_OPCODES] = {
    "MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL", "DIV", "BAND", "BOR",
    "SHL", "SHR", "POW", "UNM", "NOT", "CONCAT", "JMP", "EQ", "LT", "LE", "TEST", "CALL",
    "TAILCALL", "RETURN", "FORLOOP", "TFORLOOP", "TFORPREP", "SETLIST", "SETLISTO", "CLOSE",
    "CLOSURE"};
