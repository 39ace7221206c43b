// Recursive-descent parser; it drives the code generator statement by
// statement, in one pass.
#include "parser.h"

#include <climits>
#include <cmath>

#include "codegen.h"
#include "strtable.h"

namespace {

// Turns the token stream from the lexer into a Proto, emitting instructions as it reads and
// building no syntax tree. Parser holds the lexer and a pointer to the builder of the function now
// being compiled; a nested function swaps that pointer for its own builder and puts it back when
// its body ends. Expressions travel as Expr values that stay open until a caller decides where the
// result goes, which lets a trailing call yield as many values as its context wants. Scopes are
// Block records linked through the builder, and jumps whose target is still unknown are gathered
// in lists and patched when the target is reached. Code order is therefore parse order, except for
// a `while` condition, which is moved behind its body.
constexpr int kMaxDepth = 200;
// Sits between `*` (7) and `^` (left 10), so `-a^b` is -(a^b) while `-a*b` is (-a)*b.
constexpr int kUnaryPriority = 8;
constexpr int kMaxWhileCondition = 100;
constexpr int kMaxLoopCount = 100;
constexpr int kMaxSizeHint = 1 << 24;

// subexpr takes an operator when its `left` is above the current limit, and parses the right
// operand with `right` as the new limit. Equal numbers group to the left: in `a-b-c` the second
// `-` has 6, not above 6, so `a-b` is finished first. A smaller `right` groups to the right: in
// `a..b..c` the second `..` has 5, above 4, and joins the right operand.
struct Priority {
  int left, right;
};
// Indexed by BinaryOp.
constexpr Priority kPriority[] = {
    {6, 6}, {6, 6}, {7, 7}, {7, 7},  // + - * /
    {8, 8}, {8, 8}, {8, 8}, {8, 8},  // & | << >>
    {10, 9}, {5, 4},  // ^ ..
    {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},  // ~= == < <= > >=
    {2, 2}, {1, 1}  // and or
};

BinaryOp binaryOpOf(int tok) {
  switch (tok) {
    case '+': return BinaryOp::Add;
    case '-': return BinaryOp::Sub;
    case '*': return BinaryOp::Mul;
    case '/': return BinaryOp::Div;
    case '&': return BinaryOp::BitAnd;
    case '|': return BinaryOp::BitOr;
    case kTokShl: return BinaryOp::Shl;
    case kTokShr: return BinaryOp::Shr;
    case '^': return BinaryOp::Pow;
    case kTokConcat: return BinaryOp::Concat;
    case kTokNe: return BinaryOp::Ne;
    case kTokEq: return BinaryOp::Eq;
    case '<': return BinaryOp::Lt;
    case kTokLe: return BinaryOp::Le;
    case '>': return BinaryOp::Gt;
    case kTokGe: return BinaryOp::Ge;
    case kTokAnd: return BinaryOp::And;
    case kTokOr: return BinaryOp::Or;
    default: return BinaryOp::None;
  }
}

// Tests without consuming, so the construct that opened the block checks for its own closing word.
// End of input counts too, which stops the statement loop and lets closeWith report what was left
// open.
bool blockEnds(int tok) {
  return tok == kTokElse || tok == kTokElseif || tok == kTokEnd || tok == kTokUntil || tok == kTokEos;
}

// Relies on the order of ExprKind: the kinds from Local to Indexed must stay together and be
// exactly the ones a value can be stored to.
bool isAssignable(ExprKind k) { return k >= ExprKind::Local && k <= ExprKind::Indexed; }

// `fn` is the innermost function being compiled and its `outer` links lead to the enclosing ones.
// The current token is in `lex`; a method starts on the first token of its construct unless its
// caller has already skipped the keyword, and ends on the token after it.
class Parser {
 public:
  Lexer lex{};
  FunctionBuilder* fn = nullptr;

  void statements();
  // Ends scopes from the newest local down, stamping the current pc as the end of each record. It
  // emits nothing and leaves freeReg alone; leaveBlock does those parts.
  void endLocals(int level) {
    while (fn->nActive > level) fn->localRecord(--fn->nActive).endPc = fn->pc;
  }

 private:
  int depth_ = 0;

  int tok() const { return lex.tok; }
  void next() { lexer_advance(&lex); }
  bool accept(int t) {
    if (lex.tok != t) return false;
    next();
    return true;
  }
  [[noreturn]] void error(const char* msg) { luaX_syntaxerror(&lex, msg); }
  [[noreturn]] void expected(int t) {
    error(pushFormatted(lex.L, "`%s' expected", luaX_token2str(&lex, t)));
  }
  void expect(int t) {
    if (!accept(t)) expected(t);
  }
  // The closing word of a construct opened at `line`.
  void closeWith(int what, int opener, int line) {
    if (accept(what)) return;
    // When the opener is on the current line, naming that line would add nothing, so the short
    // message is used.
    if (line == lex.line) expected(what);
    error(pushFormatted(lex.L, "`%s' expected (to close `%s' at line %d)", luaX_token2str(&lex, what),
                           luaX_token2str(&lex, opener), line));
  }
  StringObj* name() {
    if (lex.tok != kTokName) error("<name> expected");
    // Must be read before next(), which replaces the token's value.
    StringObj* ts = lex.val.str;
    next();
    return ts;
  }
  Expr nameConstant() { return Expr(ExprKind::Constant, fn->stringConstant(name())); }
  // Counts nested statement lists and subexpressions together. Each level is also a level of
  // native recursion, so the limit of 200 bounds the C++ stack that deeply nested source can use.
  void enterLevel() {
    if (++depth_ > kMaxDepth) error("too many syntax levels");
  }
  void leaveLevel() { depth_--; }

  // Blocks and locals.
  void enterBlock(Block& b, bool loop) {
    // The Block is a local of the calling method, so leaveBlock has to run before that method
    // returns or fn->block would dangle. Saving nActive marks which registers lie outside the
    // block.
    b = Block{fn->block, kNoJump, kNoJump, fn->nActive, false, loop};
    fn->block = &b;
  }
  // The order matters. Locals end first, then captured ones are closed from the first register of
  // the block, then their registers are released. Breaks are patched last and so land after the
  // OP_CLOSE, which is why loopExit emits its own close for a break. Pending continues are not
  // handled here; each loop patches them itself.
  void leaveBlock() {
    Block* b = fn->block;
    fn->block = b->outer;
    endLocals(b->activeOutside);
    if (b->captured) fn->emitABC(OP_CLOSE, b->activeOutside, 0, 0);
    fn->freeReg = fn->nActive;
    fn->patchHere(b->breaks);
  }
  // Reserves a slot `n` places above the active locals without making the name visible; lookup
  // stops at nActive. activateLocals must follow once the initial values are compiled, so in
  // `local x = x` the right-hand side still finds the outer x.
  void declareLocal(StringObj* localName, int n) {
    luaX_checklimit(&lex, fn->nActive + n + 1, kMaxLocals, "local variables");
    fn->activeVar[fn->nActive + n] = fn->addLocalRecord(localName);
  }
  void declareLocal(const char* localName, int n) { declareLocal(internCString(lex.L, localName), n); }
  // Assumes the slots were filled by declareLocal with n counting up from 0, and that their values
  // occupy, or will occupy, the matching registers.
  void activateLocals(int n) {
    for (int i = 0; i < n; i++) fn->localRecord(fn->nActive++).firstPc = fn->pc;
  }

  // Variables.
  ExprKind lookup(FunctionBuilder* f, StringObj* localName, int& index, bool here);
  int upvalueOf(FunctionBuilder* f, bool fromLocal, int index, StringObj* localName);
  // A global is addressed by the constant index of its name; a local by its register and an
  // upvalue by its slot.
  void variable(Expr& e, StringObj* localName) {
    int index = 0;
    ExprKind k = lookup(fn, localName, index, true);
    e = k == ExprKind::Global ? Expr(ExprKind::Global, fn->stringConstant(localName)) : Expr(k, index);
  }

  // Expressions.
  BinaryOp subexpr(Expr& e, int limit);
  // The lowest left priority is 1, so a limit of -1 accepts every binary operator.
  void expr(Expr& e) { subexpr(e, -1); }
  void valueToNext() {
    Expr e;
    expr(e);
    fn->toNextRegister(e);
  }
  int exprList(Expr& e);
  void simple(Expr& e);
  void primary(Expr& e);
  void suffixed(Expr& e);
  void field(Expr& e);
  void bracketKey(Expr& k);
  void callArgs(Expr& f);
  void constructor(Expr& t);
  int sizeHint();
  void functionBody(Expr& e, bool isMethod, int line);
  void parameters();
  void adjustValues(int nvars, int nexps, Expr& e);

  // Statements.
  void block() {
    Block b;
    enterBlock(b, false);
    statements();
    leaveBlock();
  }
  bool statement();
  int condition();
  int condThenBlock();
  void ifStatement(int line);
  void whileStatement(int line);
  void repeatStatement(int line);
  void forStatement(int line);
  void numericFor(StringObj* var, int line);
  void genericFor(StringObj* var);
  void loopBody(int base, int line, int nvars, bool numeric, int prep);
  void functionStatement(int line);
  void localFunction();
  void localStatement();
  void returnStatement();
  void loopExit(bool isBreak);
  void expressionStatement();
  void avoidConflict(std::vector<Expr>& targets, const Expr& local);
};

// Searches from the newest local down, so an inner declaration hides an outer one. Names are
// compared by pointer, which needs equal names to share one StringObj. If `f` has no match, the
// enclosing function is searched with `here` false, and each function on the way back records an
// upvalue, so a name found two levels out passes through the middle function as well.
ExprKind Parser::lookup(FunctionBuilder* f, StringObj* localName, int& index, bool here) {
  if (f == nullptr) return ExprKind::Global;
  for (int reg = f->nActive - 1; reg >= 0; reg--) {
    if (f->localRecord(reg).localName != localName) continue;
    if (!here) {
      // A closure captures it: the declaring block must close it.
      Block* b = f->block;
      while (b && b->activeOutside > reg) b = b->outer;
      // The walk stops at the innermost block whose activeOutside is not above the register. With
      // register 3 and blocks starting at 5, 2 and 0, it marks the one starting at 2. With no such
      // block there is nothing to mark.
      if (b) b->captured = true;
    }
    index = reg;
    return ExprKind::Local;
  }
  ExprKind outerKind = lookup(f->outer, localName, index, false);
  if (outerKind == ExprKind::Global) return ExprKind::Global;
  index = upvalueOf(f, outerKind == ExprKind::Local, index, localName);
  return ExprKind::Upvalue;
}

// Returns the existing slot when the same source is already captured, so two uses of one outer
// variable share an upvalue. `index` is a register of the enclosing function when `fromLocal` is
// set, otherwise an upvalue slot of that function.
int Parser::upvalueOf(FunctionBuilder* f, bool fromLocal, int index, StringObj* localName) {
  for (int i = 0; i < f->nUpvalues; i++) {
    if (f->upvalues[i].fromLocal == fromLocal && f->upvalues[i].index == index) return i;
  }
  luaX_checklimit(&lex, f->nUpvalues + 1, kMaxUpvalues, "upvalues");
  f->addUpvalueName(localName);
  f->upvalues[f->nUpvalues] = UpvalueSource{fromLocal, index};
  return f->nUpvalues++;
}

// Precedence climbing: parses an operand, then keeps absorbing operators that bind tighter than
// `limit`. It returns the first operator it did not take, still unconsumed, so the caller can test
// it against its own limit. For `a + b * c`, `+` parses its right side with limit 6; `*` has left
// 7 and is absorbed there, so the product is built before the sum.
BinaryOp Parser::subexpr(Expr& e, int limit) {
  enterLevel();
  if (tok() == kTokNot || tok() == '-') {
    UnaryOp op = tok() == kTokNot ? UnaryOp::Not : UnaryOp::Minus;
    next();
    subexpr(e, kUnaryPriority);
    fn->unary(op, e);
  } else {
    simple(e);
  }
  BinaryOp op = binaryOpOf(tok());
  while (op != BinaryOp::None && kPriority[static_cast<int>(op)].left > limit) {
    next();
    // Has to run before the right operand is parsed, because code for the left side must come
    // first in the instruction stream.
    fn->binaryLeft(op, e);
    Expr right;
    BinaryOp following = subexpr(right, kPriority[static_cast<int>(op)].right);
    fn->binaryRight(op, e, right);
    op = following;
  }
  leaveLevel();
  return op;
}

// Puts all values but the last into consecutive registers and leaves the last open in `e`. The
// caller then fixes how many results a final call gives, or where a single value goes. Returns the
// number of expressions, not of values.
int Parser::exprList(Expr& e) {
  int n = 1;
  expr(e);
  while (accept(',')) {
    fn->toNextRegister(e);
    expr(e);
    n++;
  }
  return n;
}

// Literals share the next() at the bottom, after their value has been read from the lexer. The
// cases that return early consume their own tokens and must not reach it.
void Parser::simple(Expr& e) {
  switch (tok()) {
    case kTokNumber: e = Expr(ExprKind::Constant, fn->numberConstant(lex.val.num)); break;
    case kTokString: e = Expr(ExprKind::Constant, fn->stringConstant(lex.val.str)); break;
    case kTokWString: e = Expr(ExprKind::Constant, luaK_wstringK(fn, lex.val.str)); break;
    case kTokNil: e = Expr(ExprKind::Nil, 0); break;
    case kTokTrue: e = Expr(ExprKind::True, 0); break;
    case kTokFalse: e = Expr(ExprKind::False, 0); break;
    case '{':
      constructor(e);
      return;
    case kTokFunction:
      next();
      functionBody(e, false, lex.line);
      return;
    default:
      suffixed(e);
      return;
  }
  next();
}

void Parser::primary(Expr& e) {
  if (tok() == kTokName) {
    variable(e, name());
    return;
  }
  if (tok() != '(') error("unexpected symbol");
  int line = lex.line;
  next();
  expr(e);
  closeWith(')', '(', line);
  fn->resolveVariable(e);
}

// Applies suffixes left to right, each one turning `e` into the base of the next: `a.b[1](x)`
// indexes, indexes again, then calls.
void Parser::suffixed(Expr& e) {
  primary(e);
  for (;;) {
    switch (tok()) {
      case '.':
        field(e);
        break;
      case '[': {
        // The table is fixed in a register before the key is parsed, since the key may emit code
        // of its own.
        fn->toAnyRegister(e);
        Expr key;
        bracketKey(key);
        fn->index(e, key);
        break;
      }
      case ':': {
        next();
        Expr key = nameConstant();
        fn->method(e, key);
        callArgs(e);
        break;
      }
      case '(': case '{': case kTokString: case kTokWString:
        // callArgs counts arguments from the register above the function, so the function must sit
        // in the newest register.
        fn->toNextRegister(e);
        callArgs(e);
        break;
      default:
        return;
    }
  }
}

// Skips the current token without looking at it, which lets functionStatement use this for the `:`
// of a method name as well as for `.`.
void Parser::field(Expr& e) {
  fn->toAnyRegister(e);
  next();
  Expr key = nameConstant();
  fn->index(e, key);
}

void Parser::bracketKey(Expr& k) {
  next();
  expr(k);
  fn->toValue(k);
  expect(']');
}

// Expects the function in register f.index with nothing but a possible self argument above it.
// Replaces `f` with an open call whose index is the pc of the OP_CALL, so later code can still
// change its result count.
void Parser::callArgs(Expr& f) {
  int line = lex.line;
  Expr args;
  switch (tok()) {
    case '(':
      // A `(` on a new line could continue the call or begin another statement, so it is refused.
      if (line != lex.prevLine) error("ambiguous syntax (function call x new statement)");
      next();
      if (tok() != ')') {
        exprList(args);
        fn->setResults(args, LUA_MULTRET);
      }
      closeWith(')', '(', line);
      break;
    case '{':
      constructor(args);
      break;
    case kTokString:
      args = Expr(ExprKind::Constant, fn->stringConstant(lex.val.str));
      next();
      break;
    case kTokWString:
      args = Expr(ExprKind::Constant, luaK_wstringK(fn, lex.val.str));
      next();
      break;
    default:
      error("function arguments expected");
  }
  int base = f.index;
  int nargs = LUA_MULTRET;
  if (args.kind != ExprKind::Call) {
    if (args.kind != ExprKind::Void) fn->toNextRegister(args);
    // Counting registers also includes a self argument placed by a method call. With the function
    // in 5 and arguments in 6 and 7, freeReg is 8 and nargs is 2, encoded as 3. A trailing open
    // call keeps nargs at LUA_MULTRET, which encodes as 0.
    nargs = fn->freeReg - (base + 1);
  }
  f = Expr(ExprKind::Call, fn->emitABC(OP_CALL, base, nargs + 1, 2));
  fn->setLine(line);
  fn->freeReg = base + 1;  // the call leaves one value at base
}

// Reads one `&number` hint. Zero, negative and NaN values all fail `n > 0` and give 0, and large
// values are clamped before the cast, which would otherwise overflow int.
int Parser::sizeHint() {
  next();
  if (tok() != kTokNumber) error(pushFormatted(lex.L, "size expected following & (line %d)", lex.line));
  lua_Number n = lex.val.num;
  next();
  if (!(n > 0)) return 0;
  return n > kMaxSizeHint ? kMaxSizeHint : static_cast<int>(n);
}

// Emits OP_NEWTABLE with empty sizes and fills them in at the end, once the entries are counted.
// List items pile up in the registers above the table and are stored in batches; keyed entries are
// stored at once and give their registers back.
void Parser::constructor(Expr& t) {
  int line = lex.line;
  int newTable = fn->emitABC(OP_NEWTABLE, 0, 0, 0);
  t = Expr(ExprKind::Relocatable, newTable);
  fn->toNextRegister(t);  // the table stays in its register while it fills
  expect('{');
  int hashHint = 0, arrayHint = 0;
  if (tok() == '&') {
    hashHint = sizeHint();
    if (tok() == '&') arrayHint = sizeHint();
  }
  int listed = 0, named = 0, unstored = 0;
  Expr item;  // the latest list item, kept open so a final call can give all its results
  // The operand is the zero-based position of the last item listed so far. With 40 items, the
  // first batch of 32 is stored with 31 and the remaining 8 with 39. All registers above the table
  // are then free again.
  auto flushList = [&](OpCode op) {
    fn->emitABx(op, t.index, listed - 1);
    unstored = 0;
    fn->freeReg = t.index + 1;
  };
  do {
    accept(';');
    if (tok() == '}') break;
    // The previous item is closed only when another entry follows. After a trailing separator, as
    // in `{f(),}`, the loop breaks first, so the call is still open and supplies all its results.
    if (item.kind != ExprKind::Void) {
      fn->toNextRegister(item);
      item = Expr();
      if (unstored == kListItemsPerStore) flushList(OP_SETLIST);
    }
    if (tok() == '[' || (tok() == kTokName && lexer_peek(&lex) == '=')) {
      int reg = fn->freeReg;
      Expr key;
      if (tok() == '[') {
        bracketKey(key);
      } else {
        luaX_checklimit(&lex, named, INT_MAX - 2, "items in a constructor");
        key = nameConstant();
        named++;
      }
      expect('=');
      int k = fn->toOperand(key);
      Expr value;
      expr(value);
      fn->emitABC(OP_SETTABLE, t.index, k, fn->toOperand(value));
      // Drops the registers used by the key and value but keeps list items still waiting below
      // them.
      fn->freeReg = reg;
    } else {
      expr(item);
      luaX_checklimit(&lex, listed, kInsBxMax, "items in a constructor");
      listed++;
      unstored++;
    }
  } while (accept(',') || accept(';'));
  closeWith('}', '{', line);
  if (unstored > 0) {
    if (item.kind == ExprKind::Call) {
      fn->setResults(item, LUA_MULTRET);
      flushList(OP_SETLISTO);
    } else {
      // The item is empty here when a keyed entry came last; the earlier items are then already in
      // registers.
      if (item.kind != ExprKind::Void) fn->toNextRegister(item);
      flushList(OP_SETLIST);
    }
  }
  // Hints can only raise the sizes. `named` counts `name = value` entries, not bracketed ones.
  int arraySize = listed > arrayHint ? listed : arrayHint;
  int hashSize = named > hashHint ? named : hashHint;
  InsSetB(fn->at(newTable), arraySize == 0 ? 0 : luaO_int2fb(static_cast<unsigned>(arraySize)));
  // Zero stands for no hash part, so the logarithm is shifted by one: 8 names give 3 + 1 = 4.
  InsSetC(fn->at(newTable), hashSize == 0 ? 0 : luaO_log2(static_cast<unsigned>(hashSize)) + 1);
}

// Compiles the body into a child builder, from the parameter list to `end`, then emits the closure
// in the enclosing function. `fn` must point back to the outer builder before OP_CLOSURE is
// emitted, or the instruction would go into the child's own code.
void Parser::functionBody(Expr& e, bool isMethod, int line) {
  FunctionBuilder child(&lex, fn);
  child.start();
  child.proto->firstLine = line;
  fn = &child;
  expect('(');
  if (isMethod) {
    declareLocal("self", 0);
    activateLocals(1);
  }
  parameters();
  expect(')');
  statements();
  closeWith(kTokEnd, kTokFunction, line);
  endLocals(0);
  Proto* p = child.finish();
  fn = child.outer;
  e = Expr(ExprKind::Relocatable, fn->emitABx(OP_CLOSURE, 0, fn->addProto(p)));
  // The closure instruction reads one pseudo-instruction per upvalue.
  for (int i = 0; i < child.nUpvalues; i++) {
    // Must directly follow OP_CLOSURE, in slot order. OP_MOVE names a register of the enclosing
    // function, OP_GETUPVAL one of its upvalues.
    fn->emitABC(child.upvalues[i].fromLocal ? OP_MOVE : OP_GETUPVAL, 0, child.upvalues[i].index, 0);
  }
}

// `...` ends the list, because the loop stops after it, and adds a hidden local named `arg` behind
// the named parameters.
void Parser::parameters() {
  int n = 0;
  bool vararg = false;
  if (tok() != ')') {
    do {
      if (tok() == kTokName) {
        declareLocal(name(), n++);
      } else if (accept(kTokDots)) {
        vararg = true;
      } else {
        error("<name> or `...' expected");
      }
    } while (!vararg && accept(','));
  }
  if (vararg) declareLocal("arg", n);
  activateLocals(n + (vararg ? 1 : 0));
  Proto* f = fn->proto;
  f->isVararg = vararg ? 1 : 0;
  // Leaves `arg` out but counts self: for `(a, b, ...)` three locals are active and paramCount is
  // 2.
  f->paramCount = static_cast<uint8_t>(fn->nActive - f->isVararg);
  luaX_checklimit(&lex, fn->nActive, kMaxParams, "parameters");
  // Reserves for self as well, since functionBody activates it without taking a register.
  fn->reserve(fn->nActive);
}

// Makes nexps values (the last one `e`, still open) into exactly nvars
// consecutive registers.
void Parser::adjustValues(int nvars, int nexps, Expr& e) {
  int missing = nvars - nexps;
  if (e.kind == ExprKind::Call) {
    // The open call already accounts for one of the wanted values. For `local a, b, c = 1, f()`,
    // missing is 1, the call gives 2 results and one more register is reserved. With more
    // expressions than variables the result count stops at 0.
    int results = missing + 1 > 0 ? missing + 1 : 0;
    fn->setResults(e, results);
    if (results > 1) fn->reserve(results - 1);
    return;
  }
  if (e.kind != ExprKind::Void) fn->toNextRegister(e);
  if (missing > 0) {
    int reg = fn->freeReg;
    fn->reserve(missing);
    fn->loadNil(reg, missing);
  }
}

// Stops after `return`, `break` or `continue`; anything but a closing word after them is then
// reported by the caller's check.
void Parser::statements() {
  enterLevel();
  bool last = false;
  while (!last && !blockEnds(tok())) {
    last = statement();
    accept(';');
    // Temporaries do not outlive a statement, so each one starts with freeReg equal to nActive.
    // returnStatement depends on this.
    fn->freeReg = fn->nActive;
  }
  leaveLevel();
}

// Returns true for a statement that must be the last in its block.
bool Parser::statement() {
  int line = lex.line;
  switch (tok()) {
    case kTokIf: ifStatement(line); return false;
    case kTokWhile: whileStatement(line); return false;
    case kTokDo:
      next();
      block();
      closeWith(kTokEnd, kTokDo, line);
      return false;
    case kTokFor: forStatement(line); return false;
    case kTokRepeat: repeatStatement(line); return false;
    case kTokFunction: functionStatement(line); return false;
    case kTokLocal:
      next();
      if (accept(kTokFunction)) {
        localFunction();
      } else {
        localStatement();
      }
      return false;
    case kTokReturn: returnStatement(); return true;
    case kTokBreak: loopExit(true); return true;
    case kTokContinue: loopExit(false); return true;
    default: expressionStatement(); return false;
  }
}

// The jumps taken when the condition is false.
int Parser::condition() {
  Expr v;
  expr(v);
  // Nil and false behave alike in a test, so the generator has one constant kind to deal with.
  if (v.kind == ExprKind::Nil) v.kind = ExprKind::False;
  fn->branchIfTrue(v);
  return v.onFalse;
}

int Parser::condThenBlock() {
  next();
  int whenFalse = condition();
  expect(kTokThen);
  block();
  return whenFalse;
}

// Each taken branch ends in a jump to the end, emitted before the previous false jumps are
// patched, so that a failed test lands after that jump and on the next test. Without an `else`,
// the last false jumps go straight to the end.
void Parser::ifStatement(int line) {
  int toEnd = kNoJump;
  int whenFalse = condThenBlock();
  while (tok() == kTokElseif) {
    fn->addJump(toEnd, fn->jump());
    fn->patchHere(whenFalse);
    whenFalse = condThenBlock();
  }
  if (tok() == kTokElse) {
    fn->addJump(toEnd, fn->jump());
    fn->patchHere(whenFalse);
    next();
    block();
  } else {
    fn->addJump(toEnd, whenFalse);
  }
  fn->patchHere(toEnd);
  closeWith(kTokEnd, kTokIf, line);
}

// The condition is compiled first, then taken out and emitted again after
// the body, so each iteration runs one test and one jump.
void Parser::whileStatement(int line) {
  next();
  int toCondition = fn->jump();
  int condStart = fn->label();
  Expr v;
  expr(v);
  // Numbers and strings are true in Lua, so a constant condition can be treated as plain true and
  // needs no test.
  if (v.kind == ExprKind::Constant) v.kind = ExprKind::True;
  fn->branchIfFalse(v);
  // The exit jumps must be taken out of the pending list before the cut; otherwise they would
  // attach to the next instruction emitted, which belongs to the body.
  int exits = fn->takePending();
  if (fn->pc - condStart > kMaxWhileCondition) error("`while' condition too complex");
  FunctionBuilder::Slice cond = fn->cut(condStart);
  Block loop;
  enterBlock(loop, true);
  expect(kTokDo);
  int bodyStart = fn->label();
  block();
  fn->patchHere(toCondition);
  // Patched before the paste, so `continue` and the entry jump both land on the first instruction
  // of the condition.
  fn->patchHere(loop.continues);
  loop.continues = kNoJump;
  // Jump positions recorded before the cut are shifted by the distance moved. A condition cut at
  // pc 10 and pasted at 30 moves by 20, so its jump at 12 is now at 32.
  int moved = fn->paste(cond);
  int repeats = v.onTrue == kNoJump ? kNoJump : v.onTrue + moved;
  if (exits != kNoJump) exits += moved;
  closeWith(kTokEnd, kTokWhile, line);
  leaveBlock();
  fn->patch(repeats, bodyStart);
  fn->patchHere(exits);
}

// The body's block is closed before the condition is parsed, so `until` cannot see locals declared
// in the body. Jumps taken when the condition is false go back to the top; `continue` lands on the
// condition.
void Parser::repeatStatement(int line) {
  int top = fn->label();
  Block loop;
  enterBlock(loop, true);
  next();
  block();
  closeWith(kTokUntil, kTokRepeat, line);
  fn->patchHere(loop.continues);
  loop.continues = kNoJump;
  fn->patch(condition(), top);
  leaveBlock();
}

// Blocks of a `for`: the control variables' block holds the loop block,
// which holds the body; `break` leaves through the close of the first.
void Parser::forStatement(int line) {
  Block control;
  enterBlock(control, false);
  next();
  StringObj* var = name();
  if (tok() == '=') {
    numericFor(var, line);
  } else if (tok() == ',' || tok() == kTokIn) {
    genericFor(var);
  } else {
    error("`=' or `in' expected");
  }
  closeWith(kTokEnd, kTokFor, line);
  leaveBlock();
}

// The three control slots are declared first but activated in loopBody, so the start, limit and
// step expressions cannot see the loop variable.
void Parser::numericFor(StringObj* var, int line) {
  int base = fn->freeReg;
  declareLocal(var, 0);
  declareLocal("(for limit)", 1);
  declareLocal("(for step)", 2);
  expect('=');
  valueToNext();
  expect(',');
  valueToNext();
  if (accept(',')) {
    valueToNext();
  } else {
    fn->emitABx(OP_LOADK, fn->freeReg, fn->numberConstant(1));
    fn->reserve(1);
  }
  // The loop instruction steps before it tests: start one step early.
  fn->emitABC(OP_SUB, base, base, base + 2);
  // The jump goes to the loop instruction, which steps and tests before the first pass. For `1,
  // 10, 2` the start becomes -1, and the first step brings it back to 1; a range that is empty
  // never runs the body.
  loopBody(base, line, 3, true, fn->jump());
}

// Generator, state and the first variable take three consecutive registers, with further variables
// above them. The expression list is adjusted to the full count, so variables not given a value
// start as nil.
void Parser::genericFor(StringObj* var) {
  int base = fn->freeReg;
  declareLocal("(for generator)", 0);
  declareLocal("(for state)", 1);
  declareLocal(var, 2);
  int nvars = 3;
  while (accept(',')) declareLocal(name(), nvars++);
  expect(kTokIn);
  int line = lex.line;
  Expr e;
  int nexps = exprList(e);
  adjustValues(nvars, nexps, e);
  fn->needStack(3);  // the generator is called above the variables
  loopBody(base, line, nvars, false, fn->emitABx(OP_TFORPREP, base, kInsJumpBias));
}

// Shared tail of both loops. The control variables are activated before the loop block is entered
// and so belong to the outer block, which leaves the loop block with no locals of its own. `prep`
// is the entry jump, patched to the loop instruction behind the body.
void Parser::loopBody(int base, int line, int nvars, bool numeric, int prep) {
  activateLocals(nvars);
  expect(kTokDo);
  Block loop;
  enterBlock(loop, true);
  int bodyStart = fn->label();
  block();
  fn->patchHere(prep);
  fn->patchHere(loop.continues);
  loop.continues = kNoJump;
  if (numeric) {
    int step = fn->emitABx(OP_FORLOOP, base, kInsJumpBias);
    fn->setLine(line);
    fn->patch(step, bodyStart);
  } else {
    // The operand counts variables beyond the first: `for k, v in` has nvars 4 and encodes 1.
    fn->emitABC(OP_TFORLOOP, base, 0, nvars - 3);
    fn->setLine(line);
    fn->patch(fn->jump(), bodyStart);
  }
  leaveBlock();
}

// Resolves the name path before the body is compiled and stores the closure into it afterwards.
// Only one `:` part is accepted, and it must come last.
void Parser::functionStatement(int line) {
  next();
  Expr target;
  variable(target, name());
  bool isMethod = false;
  while (tok() == '.') field(target);
  if (tok() == ':') {
    isMethod = true;
    field(target);
  }
  Expr body;
  functionBody(body, isMethod, line);
  fn->store(target, body);
  fn->setLine(line);
}

void Parser::localFunction() {
  declareLocal(name(), 0);
  Expr var(ExprKind::Local, fn->freeReg);
  fn->reserve(1);
  activateLocals(1);  // visible inside its own body, for recursion
  Expr body;
  functionBody(body, false, lex.line);
  fn->store(var, body);
  // The local was activated before it had a value; moving the start of its record makes it begin
  // once the closure is stored.
  fn->localRecord(fn->nActive - 1).firstPc = fn->pc;
}

// Names stay invisible until the values are compiled. Without `=`, nexps is 0 and the variables
// are all set to nil.
void Parser::localStatement() {
  int nvars = 0;
  do {
    declareLocal(name(), nvars++);
  } while (accept(','));
  Expr e;
  int nexps = 0;
  if (accept('=')) nexps = exprList(e);
  adjustValues(nvars, nexps, e);
  activateLocals(nvars);
}

// The operand is the count plus one: a bare `return` gives 1, `return x` gives 2, and an open
// final call gives 0. A single value is returned from whatever register it is in; several need
// consecutive registers, which start at nActive.
void Parser::returnStatement() {
  next();
  int first = 0, count = 0;
  if (!blockEnds(tok()) && tok() != ';') {
    Expr e;
    count = exprList(e);
    if (e.kind == ExprKind::Call) {
      fn->setResults(e, LUA_MULTRET);
      // For a lone call, e.index is the pc of its OP_CALL, so the opcode is rewritten in place.
      if (count == 1) InsSetOp(fn->at(e.index), OP_TAILCALL);
      first = fn->nActive;
      count = LUA_MULTRET;
    } else if (count == 1) {
      first = fn->toAnyRegister(e);
    } else {
      fn->toNextRegister(e);
      first = fn->nActive;
    }
  }
  fn->emitABC(OP_RETURN, first, count + 1, 0);
}

// `break` and `continue`, with an optional count of loops.
void Parser::loopExit(bool isBreak) {
  next();
  int count = 1;
  if (tok() == kTokNumber) {
    lua_Number n = lex.val.num;
    if (n != std::floor(n)) error("loop block number must be integer");
    if (n < 1 || n > kMaxLoopCount) error("loop block number out of range");
    count = static_cast<int>(n);
    next();
  }
  bool closeAll = false;  // a captured local between here and the target loop
  bool closeInner = false;  // one inside the loop found before the target
  Block* innerLoop = nullptr;
  Block* loop = nullptr;
  Block* b = fn->block;
  for (int pass = 0; pass < count; pass++) {
    if (loop) {
      innerLoop = loop;
      closeInner = closeAll;
      // Starts the next pass just outside the loop already found, so `break 2` skips the nearest
      // loop and finds the one around it.
      b = loop->outer;
    }
    while (b && !b->loop) {
      closeAll = closeAll || b->captured;
      b = b->outer;
    }
    if (!b) error(isBreak ? "no loop to break" : "no loop to continue");
    loop = b;
  }
  if (isBreak) {
    // The break lands after the close emitted at the end of each block it leaves, so captured
    // locals are closed here, before the jump.
    if (closeAll) fn->emitABC(OP_CLOSE, loop->activeOutside, 0, 0);
    fn->addJump(loop->breaks, fn->jump());
  } else {
    if (closeInner) fn->emitABC(OP_CLOSE, innerLoop->activeOutside, 0, 0);
    fn->addJump(loop->continues, fn->jump());
  }
}

// In `a[i], i = ...` the table and key registers are read after `i` is
// assigned: such a register is copied first and the copy used.
void Parser::avoidConflict(std::vector<Expr>& targets, const Expr& local) {
  int copy = fn->freeReg;
  bool clash = false;
  for (Expr& t : targets) {
    if (t.kind != ExprKind::Indexed) continue;
    if (t.index == local.index) {
      t.index = copy;
      clash = true;
    }
    if (t.key == local.index) {
      t.key = copy;
      clash = true;
    }
  }
  if (clash) {
    fn->emitABC(OP_MOVE, copy, local.index, 0);
    fn->reserve(1);
  }
}

// Parses a call or an assignment; which one is known only after the first suffixed expression. A
// call used as a statement has its results dropped.
void Parser::expressionStatement() {
  Expr first;
  suffixed(first);
  if (first.kind == ExprKind::Call) {
    fn->setResults(first, 0);
    return;
  }
  std::vector<Expr> targets{first};
  for (;;) {
    if (!isAssignable(targets.back().kind)) error("syntax error");
    if (!accept(',')) break;
    Expr more;
    suffixed(more);
    // Only earlier targets need checking. Stores run from the last target to the first, so in `i,
    // a[i] = 1, 2` the table store happens before `i` changes.
    if (more.kind == ExprKind::Local) avoidConflict(targets, more);
    targets.push_back(more);
  }
  expect('=');
  int nvars = static_cast<int>(targets.size());
  Expr e;
  int nexps = exprList(e);
  int i = nvars - 1;
  if (nexps == nvars) {
    fn->setResults(e, 1);
    // With equal counts the last value is stored straight from its open expression, without first
    // going through a new register.
    fn->store(targets[static_cast<size_t>(i--)], e);
  } else {
    adjustValues(nvars, nexps, e);
    // Surplus values are discarded from the top: for `a = 1, 2, 3` freeReg drops by 2 and the
    // first value is on top for the store.
    if (nexps > nvars) fn->freeReg -= nexps - nvars;
  }
  // The values sit in consecutive registers: store from the last down.
  for (; i >= 0; i--) {
    // Depends on store releasing the register it reads, so that each round finds the next value
    // down at freeReg - 1.
    Expr top(ExprKind::InRegister, fn->freeReg - 1);
    fn->store(targets[static_cast<size_t>(i)], top);
  }
}

}  // namespace

// Compiles a whole chunk as a function with no outer builder, so names not found as locals end up
// as globals. The first token must be loaded before statements() runs. A block-ending word with no
// opener, such as a stray `end`, stops the loop and is reported by the end-of-input check.
Proto* luaY_parser(lua_State* L, InputStream* z, ScratchBuffer* buff) {
  Parser p;
  p.lex.text = buff;
  luaX_setinput(L, &p.lex, z, internCString(L, z->name));
  FunctionBuilder main(&p.lex, nullptr);
  main.start();
  p.fn = &main;
  lexer_advance(&p.lex);
  p.statements();
  if (p.lex.tok != kTokEos) luaX_syntaxerror(&p.lex, "<eof> expected");
  p.endLocals(0);
  return main.finish();
}
