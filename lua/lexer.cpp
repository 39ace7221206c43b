// The scanner: one token per call, reading characters from the input
// stream and keeping the raw text of names, numbers and strings for
// messages.
#include "lexer.h"
#include "calls.h"
#include "strtable.h"

#include <cstdio>

namespace {

// Turns the characters of a script into tokens on demand and raises syntax errors with chunk name,
// line and nearby text. lexer_advance takes the held look-ahead or calls luaX_lex, which picks a
// scanning routine by the first character. The routines gather text in one shared buffer, emptied
// at the start of each scan, and leave ch on the first character after the token. luaX_init must
// run before names are scanned, because reserved words are recognised by the index it stores on
// their strings. The table below must follow the TokenKind order from kTokAnd on, as it is indexed
// by position.
const char* const kTokenText[] = {
    "and", "break", "continue", "do", "else", "elseif", "end", "false", "for", "function", "if",
    "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    "*name", "..", "...", "==", ">=", "<=", "~=", "*number", "*string", "*wstring", "<<", ">>",
    "<eof>"};

// Two below the largest 32-bit int, so line can pass the limit by one and be reported without
// overflowing.
constexpr int kMaxLines = 2147483645;
constexpr size_t kChunkIdSize = 80;

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isNameStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(int c) { return isNameStart(c) || isDigit(c); }
int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Growth doubles the needed size, and the >= keeps one byte spare. The buffer may move, so
// pointers into it do not survive a later put.
void reserve(Lexer* lx, size_t extra) {
  if (lx->textLen + extra >= lx->text->size) luaZ_openspace(lx->L, lx->text, (lx->textLen + extra) * 2);
}

void put(Lexer* lx, int c) {
  reserve(lx, 1);
  lx->text->buffer[lx->textLen++] = static_cast<char>(c);
}

void putUnit(Lexer* lx, unsigned unit) {
  reserve(lx, sizeof(lua_WChar));
  lua_WChar u = static_cast<lua_WChar>(unit);
  memcpy(lx->text->buffer + lx->textLen, &u, sizeof u);
  lx->textLen += sizeof u;
}

// The raw text as a C string (the terminator is not counted).
const char* rawText(Lexer* lx) {
  reserve(lx, 1);
  lx->text->buffer[lx->textLen] = '\0';
  return lx->text->buffer;
}

void step(Lexer* lx) { lx->ch = stream_char(lx->in); }

void keep(Lexer* lx) {
  put(lx, lx->ch);
  step(lx);
}

void countLine(Lexer* lx) {
  step(lx);
  lx->line++;
  luaX_checklimit(lx, lx->line, kMaxLines, "lines in a chunk");
}

// A scanning error names the token being read: its raw text for the kinds
// that have one, else the token's own text.
[[noreturn]] void scanError(Lexer* lx, const char* msg, int kind) {
  const char* near = (kind == kTokName || kind == kTokNumber || kind == kTokString) ? rawText(lx)
                                                                                   : luaX_token2str(lx, kind);
  luaX_errorline(lx, msg, near, lx->line);
}

// A long bracket body; the opening "[[" has been kept. Without `out` the
// text is a comment and is not kept.
void scanLongBracket(Lexer* lx, TokenValue* out) {
  // Inner pairs nest: for [[a[[b]]c]] depth runs 1, 2, 1, 0 and the string is a[[b]]c, the 11 kept
  // characters less the two pairs at the ends. A single bracket is plain text.
  int depth = 1;
  step(lx);  // the second '['
  if (lx->ch == '\n') countLine(lx);
  for (;;) {
    int c = lx->ch;
    if (c == kEndOfStream) {
      scanError(lx, out ? "unfinished long string" : "unfinished long comment", kTokEos);
    } else if (c == '\n') {
      if (out) put(lx, '\n');
      countLine(lx);
    } else if (c == '[' || c == ']') {
      if (out) put(lx, c);
      step(lx);
      if (lx->ch == c) {
        if (out) put(lx, c);
        step(lx);
        depth += c == '[' ? 1 : -1;
        if (depth == 0) break;
      }
    } else {
      if (out) put(lx, c);
      step(lx);
    }
  }
  if (out) out->str = luaS_newlstr(lx->L, lx->text->buffer + 2, lx->textLen - 4);
}

// The character after a backslash, as one code; -1 when the escape was a
// line break (already stored) or the input ended. `wide` allows up to four
// hexadecimal digits.
int scanEscape(Lexer* lx, bool wide) {
  int c = lx->ch;
  switch (c) {
    case 'a': step(lx); return 7;
    case 'b': step(lx); return 8;
    case 'f': step(lx); return 12;
    case 'n': step(lx); return 10;
    case 'r': step(lx); return 13;
    case 't': step(lx); return 9;
    case 'v': step(lx); return 11;
    // Left to the caller, whose loop sees the end of input on its next pass and raises the error.
    case kEndOfStream: return -1;
    case '\n':
      // The break is returned as code 10 for the caller to store; countLine already steps over it.
      countLine(lx);
      return '\n';
    case 'x': {
      step(lx);
      int digits = 0, value = 0, d;
      // Stops at the first non-hex character or at the digit limit: \x41 gives 4 * 16 + 1 = 65.
      // With no digit at all the result is a plain x.
      while (digits < (wide ? 4 : 2) && (d = hexValue(lx->ch)) >= 0) {
        value = value * 16 + d;
        digits++;
        step(lx);
      }
      return digits == 0 ? 'x' : value;
    }
    default:
      break;
  }
  if (!isDigit(c)) {
    step(lx);
    return c;
  }
  int value = 0;
  // At most three digits are read, so \1234 is code 123 followed by the character 4, and the value
  // cannot exceed 999 before the range test.
  for (int digits = 0; digits < 3 && isDigit(lx->ch); digits++) {
    value = value * 10 + (lx->ch - '0');
    step(lx);
  }
  if (value > 255) {
    if (wide) luaX_errorline(lx, "escape sequence too large", "\"", lx->line);
    scanError(lx, "escape sequence too large", kTokString);
  }
  return value;
}

void scanQuoted(Lexer* lx, TokenValue* out) {
  int quote = lx->ch;
  keep(lx);
  while (lx->ch != quote) {
    int c = lx->ch;
    if (c == kEndOfStream) scanError(lx, "unfinished string", kTokEos);
    if (c == '\n') scanError(lx, "unfinished string", kTokString);
    if (c != '\\') {
      keep(lx);
      continue;
    }
    step(lx);
    int e = scanEscape(lx, false);
    if (e >= 0) put(lx, e);
  }
  keep(lx);
  out->str = luaS_newlstr(lx->L, lx->text->buffer + 1, lx->textLen - 2);
}

// L"...": the raw text is a unit array starting with the quote.
void scanWide(Lexer* lx, TokenValue* out) {
  lx->textLen = 0;
  putUnit(lx, '"');
  step(lx);
  while (lx->ch != '"') {
    int c = lx->ch;
    if (c == kEndOfStream || c == '\n') luaX_errorline(lx, "unfinished string", "\"", lx->line);
    if (c != '\\') {
      putUnit(lx, static_cast<unsigned>(c));
      step(lx);
      continue;
    }
    step(lx);
    int e = scanEscape(lx, true);
    if (e >= 0) putUnit(lx, static_cast<unsigned>(e));
  }
  step(lx);
  const lua_WChar* units = reinterpret_cast<const lua_WChar*>(lx->text->buffer) + 1;
  // Only the opening quote was stored: for two characters textLen covers three units, and the
  // minus one leaves two.
  out->str = luaS_newlwstr(lx->L, units, lx->textLen / sizeof(lua_WChar) - 1);
}

// "0x" and up to eight digits, read as a signed 32-bit value; the caller
// has kept the '0' and stands on the 'x'.
void scanHex(Lexer* lx, TokenValue* out) {
  keep(lx);
  uint32_t value = 0;
  int d;
  for (int digits = 0; digits < 8 && (d = hexValue(lx->ch)) >= 0; digits++) {
    value = value * 16 + static_cast<uint32_t>(d);
    keep(lx);
  }
  // The digits are gathered unsigned and then read as signed: 0xFFFFFFFF becomes -1, while
  // 0x7FFFFFFF stays 2147483647.
  out->num = static_cast<lua_Number>(static_cast<int32_t>(value));
}

// A decimal number; with `pointSeen` the caller has kept a leading point.
void scanDecimal(Lexer* lx, TokenValue* out, bool pointSeen) {
  bool fraction = pointSeen;
  if (!pointSeen) {
    while (isDigit(lx->ch)) keep(lx);
    if (lx->ch == '.') {
      fraction = true;
      keep(lx);
      // Without this test 1..2 would be read as 1. and then .2 instead of being reported.
      if (lx->ch == '.') {
        keep(lx);
        scanError(lx, "ambiguous syntax (decimal point x string concatenation)", kTokNumber);
      }
    }
  }
  while (isDigit(lx->ch)) keep(lx);
  if (lx->ch == 'e' || lx->ch == 'E') {
    fraction = true;
    keep(lx);
    if (lx->ch == '+' || lx->ch == '-') keep(lx);
    while (isDigit(lx->ch)) keep(lx);
  }
  if (!luaO_str2d(rawText(lx), &out->num))
    scanError(lx, fraction ? "malformed number" : "malformed integer", kTokNumber);
}

int scanName(Lexer* lx, TokenValue* out) {
  while (isNameChar(lx->ch)) keep(lx);
  StringObj* ts = luaS_newlstr(lx->L, lx->text->buffer, lx->textLen);
  // Names are interned, so a reserved word comes back as the very string luaX_init tagged. Index 1
  // gives 257, which is kTokAnd; index 0 means an ordinary name.
  if (ts->keywordIndex > 0) return kTokAnd - 1 + ts->keywordIndex;
  out->str = ts;
  return kTokName;
}

// One of c, c followed by '=' (`withEq`), or c doubled (`doubled`).
int scanOperator(Lexer* lx, int withEq, int doubled) {
  int c = lx->ch;
  step(lx);
  if (withEq && lx->ch == '=') {
    step(lx);
    return withEq;
  }
  if (doubled && lx->ch == c) {
    step(lx);
    return doubled;
  }
  return c;
}

}  // namespace

void luaX_init(lua_State* L) {
  for (int i = 0; i < kReservedWords; i++) {
    StringObj* ts = internCString(L, kTokenText[i]);
    // FIXEDBIT keeps the sweep from freeing these strings; if one were lost, its word would come
    // back as an ordinary name.
    ts->mark |= FIXEDBIT;
    ts->keywordIndex = static_cast<uint8_t>(i + 1);
  }
}

// Prepares the scanner but reads no token, so tok is meaningful only after lexer_advance. The text
// buffer is not set here and must be in place before scanning.
void luaX_setinput(lua_State* L, Lexer* lex, InputStream* z, StringObj* source) {
  lex->L = L;
  lex->in = z;
  lex->chunk = source;
  lex->line = 1;
  lex->prevLine = 1;
  lex->textLen = 0;
  lex->hasAhead = false;
  step(lex);
  // A first line starting with # is skipped up to its newline, which stays for luaX_lex to count.
  if (lex->ch == '#') {
    while (lex->ch != '\n' && lex->ch != kEndOfStream) step(lex);
  }
}

int luaX_lex(Lexer* lx, TokenValue* val) {
  lx->textLen = 0;
  for (;;) {
    int c = lx->ch;
    switch (c) {
      case '\n':
        countLine(lx);
        continue;
      case ' ': case '\t': case '\v': case '\f': case '\r':
        step(lx);
        continue;
      case '-':
        step(lx);
        if (lx->ch != '-') return '-';
        step(lx);
        if (lx->ch == '[') {
          step(lx);
          if (lx->ch == '[') {
            scanLongBracket(lx, nullptr);
            continue;
          }
        }
        while (lx->ch != '\n' && lx->ch != kEndOfStream) step(lx);
        continue;
      case '[':
        step(lx);
        if (lx->ch != '[') return '[';
        // One bracket has been passed and ch is the second, yet both go into the text now, since
        // scanLongBracket cuts two characters from each end.
        put(lx, '[');
        put(lx, '[');
        scanLongBracket(lx, val);
        return kTokString;
      case '"': case '\'':
        scanQuoted(lx, val);
        return kTokString;
      case '=': return scanOperator(lx, kTokEq, 0);
      case '~': return scanOperator(lx, kTokNe, 0);
      case '<': return scanOperator(lx, kTokLe, kTokShl);
      case '>': return scanOperator(lx, kTokGe, kTokShr);
      case '.':
        step(lx);
        if (lx->ch == '.') {
          step(lx);
          if (lx->ch != '.') return kTokConcat;
          step(lx);
          return kTokDots;
        }
        if (!isDigit(lx->ch)) return '.';
        put(lx, '.');
        scanDecimal(lx, val, true);
        return kTokNumber;
      case kEndOfStream:
        return kTokEos;
      default:
        break;
    }
    if (isDigit(c)) {
      if (c == '0') {
        keep(lx);
        if (lx->ch == 'x') {
          scanHex(lx, val);
          return kTokNumber;
        }
      }
      scanDecimal(lx, val, false);
      return kTokNumber;
    }
    // An L may open a wide string or begin a name. It has been stepped over by the time this is
    // known, so for a name it is added to the text by hand.
    if (c == 'L') {
      step(lx);
      if (lx->ch == '"') {
        scanWide(lx, val);
        return kTokWString;
      }
      put(lx, 'L');
      return scanName(lx, val);
    }
    if (isNameStart(c)) return scanName(lx, val);
    // What gets past this test lies between 32 and 254 and cannot clash with the token codes that
    // start at 257.
    if (c >= 255 || c < 32 || c == 127) {
      const char* code = pushFormatted(lx->L, "char(%d)", c);
      luaX_errorline(lx, c >= 255 ? "invalid wide char" : "invalid control char", code, lx->line);
    }
    step(lx);
    return c;
  }
}

void lexer_advance(Lexer* lex) {
  lex->prevLine = lex->line;
  if (lex->hasAhead) {
    lex->hasAhead = false;
    lex->tok = lex->aheadTok;
    lex->val = lex->aheadVal;
  } else {
    lex->tok = luaX_lex(lex, &lex->val);
  }
}

// Scanning ahead reuses the text buffer and may move line, so after a new peek both belong to the
// look-ahead, while tok and val are untouched.
int lexer_peek(Lexer* lex) {
  if (!lex->hasAhead) {
    lex->aheadTok = luaX_lex(lex, &lex->aheadVal);
    lex->hasAhead = true;
  }
  return lex->aheadTok;
}

const char* luaX_token2str(Lexer* lex, int token) {
  if (token < kTokAnd) return pushFormatted(lex->L, "%c", token);
  return kTokenText[token - kTokAnd];
}

void luaX_checklimit(Lexer* lex, int val, int limit, const char* what) {
  if (val > limit) luaX_syntaxerror(lex, pushFormatted(lex->L, "too many %s (limit=%d)", what, limit));
}

void luaX_syntaxerror(Lexer* lex, const char* msg) { scanError(lex, msg, lex->tok); }

void luaX_errorline(Lexer* lex, const char* msg, const char* token, int line) {
  char where[kChunkIdSize];
  luaO_chunkid(where, textOf(lex->chunk), static_cast<int>(kChunkIdSize));
  // The message is left on the stack, where luaD_seterrorobj takes the top value as the error for
  // this status.
  pushFormatted(lex->L, "%s:%d: %s near `%s'", where, line, msg, token);
  raiseStatus(lex->L, LUA_ERRSYNTAX);
}
