// Shapes of generated code that the language's rules fix.
#include "opcodes.h"
#include "state.h"
#include "lua_fixture.h"

namespace {

// Leaves the closure on the stack, which keeps the returned prototype alive; callers that compile
// again pop it or leave it to the state's closing.
Proto* Compile(lua_State* L, const char* src) {
  EXPECT_EQ(luaL_loadbuffer(L, src, strlen(src), "=c"), 0) << lua_tostring(L, -1);
  return closureOf(L->top - 1)->proto;
}

int Count(const Proto* p, OpCode op) {
  int n = 0;
  for (int i = 0; i < p->instructionCount; i++) n += InsOp(p->instructions[i]) == op;
  return n;
}

}  // namespace

TEST_F(LuaTest, ShiftOfConstantsIsNotFolded) {
  Proto* p = Compile(L, "local a = 1 << 3");
  ASSERT_EQ(Count(p, OP_SHL), 1);
  // Both operands sit in the instruction itself as constants, so no load precedes the shift and it
  // comes first.
  Instruction i = p->instructions[0];
  EXPECT_EQ(InsOp(i), OP_SHL);
  EXPECT_TRUE(IsConstantOperand(InsB(i)));
  EXPECT_TRUE(IsConstantOperand(InsC(i)));
  // Unary minus of a numeric constant is folded.
  p = Compile(L, "local a = -5");
  EXPECT_EQ(Count(p, OP_UNM), 0);
}

TEST_F(LuaTest, ConstructorHintsSizeTheTable) {
  struct Case {
    const char* src;
    int minarray;
    int minhash;
  };
  // The first hint sizes the hash part and the second the array part, so a lone &5 asks for no
  // array. Sizes are lower bounds, except that 0 must be exact.
  const Case cases[] = {
      {"local t = {&5 &10}", 10, 5},
      {"local t = {&5}", 0, 5},
      {"local t = {1, 2, 3, a = 1}", 3, 1},
      {"local t = {&1 &2 1, 2, 3, 4, a = 1, b = 2, [3] = 1}", 4, 2},
      {"local t = {}", 0, 0},
  };
  for (const Case& c : cases) {
    Proto* p = Compile(L, c.src);
    Instruction i = p->instructions[0];
    ASSERT_EQ(InsOp(i), OP_NEWTABLE) << c.src;
    // B holds the array size in a packed byte form, while C holds the base-2 logarithm of the hash
    // size.
    int b = InsB(i), cc = InsC(i);
    EXPECT_GE(sizeFromByte(b), c.minarray) << c.src;
    // C of 0 means no hash part, not 1 << 0 = 1 entry. A hint of 5 needs C of at least 3, giving
    // 8.
    EXPECT_GE(cc == 0 ? 0 : (1 << cc), c.minhash) << c.src;
    if (c.minarray == 0) {
      EXPECT_EQ(b, 0) << c.src;
    }
    if (c.minhash == 0) {
      EXPECT_EQ(cc, 0) << c.src;
    }
    lua_pop(L, 1);
  }
}

TEST_F(LuaTest, ContinueClosesOnlyWhatItLeaves) {
  // A plain continue leaves no CLOSE behind even with captured locals.
  Proto* p = Compile(L, "for i = 1, 2 do local v = i f = function() return v end continue end");
  int closes_plain = Count(p, OP_CLOSE);
  lua_pop(L, 1);
  p = Compile(L, "for i = 1, 2 do local v = i f = function() return v end end");
  // Comparing with the same loop without continue cancels out the CLOSE that the block's normal
  // end may need.
  EXPECT_EQ(closes_plain, Count(p, OP_CLOSE));
  lua_pop(L, 1);
  // continue 2 out of an inner loop with a captured local closes it.
  p = Compile(L, "for i = 1, 2 do for j = 1, 2 do local v = j f = function() return v end continue 2 end end");
  int closes_continue2 = Count(p, OP_CLOSE);
  lua_pop(L, 1);
  p = Compile(L, "for i = 1, 2 do for j = 1, 2 do local v = j f = function() return v end end end");
  // The jump skips the block's normal end, so it needs exactly one CLOSE of its own.
  EXPECT_EQ(closes_continue2, Count(p, OP_CLOSE) + 1);
}

TEST_F(LuaTest, BitwiseOperatorsUseTheirOwnInstructions) {
  Proto* p = Compile(L, "local a, b = 1, 2 local c = a & b local d = a | b local e = a >> b local f = a ^ b");
  EXPECT_EQ(Count(p, OP_BAND), 1);
  EXPECT_EQ(Count(p, OP_BOR), 1);
  EXPECT_EQ(Count(p, OP_SHR), 1);
  // The caret is exponentiation here, not exclusive or.
  EXPECT_EQ(Count(p, OP_POW), 1);
  // Pins the opcode numbering, so inserting or removing an instruction shows up here.
  EXPECT_EQ(static_cast<int>(OP_POW), 20);
  EXPECT_EQ(NUM_OPCODES, 39);
}
