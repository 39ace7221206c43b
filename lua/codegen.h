// Code generation for one function being compiled: instruction emission,
// registers, constants, jump lists and the expression descriptors the
// parser hands over.
#ifndef SKV_LUA_CODEGEN_H
#define SKV_LUA_CODEGEN_H
#include <vector>

#include "lexer.h"
#include "opcodes.h"

constexpr int kNoJump = -1;

// What an expression currently is; the order is fixed.
enum class ExprKind : uint8_t {
  Void,  // no value (empty list)
  Nil,
  True,
  False,
  Constant,  // index: constant
  Local,  // index: register of a local variable
  Upvalue,  // index: upvalue number
  Global,  // index: constant holding the name
  Indexed,  // index: table register; key: register or constant
  Jump,  // index: the JMP of a comparison, taken when the comparison holds
  Relocatable,  // index: instruction whose A is still free
  InRegister,  // index: register holding the value
  Call  // index: the CALL instruction
};

struct Expr {
  ExprKind kind = ExprKind::Void;
  int index = 0;
  int key = 0;
  int onTrue = kNoJump;  // jumps taken when the value is true
  int onFalse = kNoJump;  // jumps taken when the value is false

  Expr() = default;
  Expr(ExprKind k, int i) : kind(k), index(i) {}
  bool hasJumps() const { return onTrue != onFalse; }
};

// A lexical block of the function being compiled.
struct Block {
  Block* outer;
  int breaks;  // jumps to the end of the loop
  int continues;  // jumps to the loop's continue point
  int activeOutside;  // active locals when the block began
  bool captured;  // a local of this block is an upvalue of a closure
  bool loop;
};

// Where a closure's upvalue comes from in the enclosing function.
struct UpvalueSource {
  bool fromLocal;  // a register of the enclosing function, else its upvalue
  int index;
};

enum class BinaryOp {
  Add, Sub, Mul, Div, BitAnd, BitOr, Shl, Shr, Pow, Concat, Ne, Eq, Lt, Le, Gt, Ge, And, Or, None
};
enum class UnaryOp { Minus, Not, None };

constexpr int kMaxLocals = 200;
constexpr int kMaxUpvalues = 32;
constexpr int kMaxParams = 100;

class FunctionBuilder {
 public:
  FunctionBuilder(Lexer* lex, FunctionBuilder* outer);
  // Anchors the prototype and constant table on the stack; `finish` pops them.
  void start();
  Proto* finish();

  Proto* proto = nullptr;
  FunctionBuilder* outer;
  Lexer* lex;
  lua_State* L;
  Block* block = nullptr;
  int pc = 0;
  int freeReg = 0;
  int nActive = 0;  // active locals (they own registers 0 .. nActive-1)
  int nUpvalues = 0;
  UpvalueSource upvalues[kMaxUpvalues];
  int activeVar[kMaxLocals];  // index in the prototype's local records, per register

  // Emission.
  int emit(Instruction i, int line);
  int emitABC(OpCode op, int a, int b, int c);
  int emitABx(OpCode op, int a, int bx);
  void setLine(int line);  // the line of the last instruction
  Instruction& at(int p) { return proto->instructions[p]; }
  void loadNil(int from, int n);

  // Jumps and jump lists.
  int jump();
  int label();
  void addJump(int& list, int j);
  void patch(int list, int target);
  void patchHere(int list);
  int takePending();
  // A stretch of code taken out and emitted again elsewhere (the `while`
  // condition goes after the loop body).
  struct Slice {
    int start = 0;
    std::vector<Instruction> code;
    std::vector<int> lines;
    std::vector<int> links;
  };
  Slice cut(int start);
  int paste(const Slice& s);  // returns how far the code moved

  // Registers.
  void reserve(int n);
  void needStack(int n);
  void release(const Expr& e);

  // Constants.
  int numberConstant(lua_Number n);
  int stringConstant(StringObj* s);

  // Expressions.
  void resolveVariable(Expr& e);
  void toRegister(Expr& e, int reg);
  void toNextRegister(Expr& e);
  int toAnyRegister(Expr& e);
  void toValue(Expr& e);
  int toOperand(Expr& e);  // register or constant operand
  void store(const Expr& var, Expr& value);
  void method(Expr& obj, Expr& key);
  void index(Expr& table, Expr& key);
  void branchIfTrue(Expr& e);
  void branchIfFalse(Expr& e);
  void setResults(Expr& e, int n);  // n results of an open call (LUA_MULTRET for all)
  void unary(UnaryOp op, Expr& e);
  void binaryLeft(BinaryOp op, Expr& e);
  void binaryRight(BinaryOp op, Expr& left, Expr& right);

  // Prototype records: local names, upvalue names, nested functions.
  int addLocalRecord(StringObj* name);
  void addUpvalueName(StringObj* name);
  int addProto(Proto* p);
  LocalVarInfo& localRecord(int reg) { return proto->localVars[activeVar[reg]]; }

  int nLocVars = 0;
  int nConstants = 0;
  int nProtos = 0;

 private:
  int addConstant(const Value& key, const Value& value);
  int condJump(OpCode op, int a, int b, int c);
  int controlPc(int jumpPc) const;
  void setTarget(int jumpPc, int target);
  void resolveJumps(int list, bool polarity, int reg, int valueTarget, int otherTarget);
  bool allCarryValue(int list, bool polarity) const;
  void intoRegister(Expr& e, int reg);
  void anyRegisterNoJumps(Expr& e);
  void invertCondition(const Expr& e);
  int testJump(Expr& e, bool whenTrue);
  void freeRegister(int reg);

  Table* constantIndex_ = nullptr;
  int lastTarget_ = -1;
  int pendingHere_ = kNoJump;  // jumps to the next instruction emitted
  int nilConstant_ = -1;
  std::vector<int> link_;  // per instruction: the next jump in its list
};

int luaK_wstringK(FunctionBuilder* fn, StringObj* s);
#endif
