// Tokens of 8-bit or 16-bit script source.
#ifndef SKV_LUA_LEXER_H
#define SKV_LUA_LEXER_H
#include "stream.h"

// Token codes: a single character is its own code; the rest start at 257,
// the reserved words first, in the order of their reserved-word byte.
enum TokenKind : int {
  kTokAnd = 257, kTokBreak, kTokContinue, kTokDo, kTokElse, kTokElseif, kTokEnd, kTokFalse,
  kTokFor, kTokFunction, kTokIf, kTokIn, kTokLocal, kTokNil, kTokNot, kTokOr, kTokRepeat,
  kTokReturn, kTokThen, kTokTrue, kTokUntil, kTokWhile,
  kTokName, kTokConcat, kTokDots, kTokEq, kTokGe, kTokLe, kTokNe, kTokNumber, kTokString,
  kTokWString, kTokShl, kTokShr, kTokEos
};
constexpr int kReservedWords = kTokWhile - kTokAnd + 1;

struct TokenValue {
  lua_Number num;
  StringObj* str;
};

struct Lexer {
  lua_State* L;
  InputStream* in;
  ScratchBuffer* text;  // raw text of the latest name, number or string (units for wide literals)
  size_t textLen;
  StringObj* chunk;  // chunk name for messages
  int ch;  // character under the read position
  int line;  // line of `ch`
  int prevLine;  // line of the token consumed last
  int tok;  // current token
  TokenValue val;
  bool hasAhead;
  int aheadTok;
  TokenValue aheadVal;
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, Lexer* lex, InputStream* z, StringObj* source);
// Scans one token; its value goes to `val`.
int luaX_lex(Lexer* lex, TokenValue* val);
// Moves to the next token (the look-ahead first, when one is held).
void lexer_advance(Lexer* lex);
// The token after the current one, scanned once and held.
int lexer_peek(Lexer* lex);
const char* luaX_token2str(Lexer* lex, int token);
void luaX_checklimit(Lexer* lex, int val, int limit, const char* what);
[[noreturn]] void luaX_syntaxerror(Lexer* lex, const char* msg);
[[noreturn]] void luaX_errorline(Lexer* lex, const char* msg, const char* token, int line);
#endif
