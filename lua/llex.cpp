// The lexer. Characters are bytes, or 16-bit little-endian units in a
// source that began with a byte-order mark.
#include <cctype>
#include <cstdio>
#include "llex.h"
#include "lparser.h"

// Turns a stream of characters into tokens, one luaX_lex call per token. LexState carries
// everything between calls: current holds the next character not yet consumed, buff and nbuff
// gather the token's text, and linenumber counts line breaks. luaX_init must already have marked
// the reserved words, or they would come back as plain names, and luaX_setinput must load the
// first character before any token is read. Errors end in luaX_errorline, which throws. The order
// of token2string has to match the token codes, because both directions of the mapping count from
// FIRST_RESERVED.
static const char* const token2string[] = {
    "and", "break", "continue", "do", "else", "elseif", "end", "false", "for", "function",
    "if", "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until",
    "while", "*name", "..", "...", "==", ">=", "<=", "~=", "*number", "*string", "*wstring",
    "<<", ">>", "<eof>"};

// Relies on strings being interned: when luaX_lex later builds the same text it gets this same
// object back, mark included. FIXEDBIT keeps the collector from freeing it and losing the mark.
// The index is stored plus one because zero means an ordinary name, so "and" gets 1 and "break"
// gets 2.
void luaX_init(lua_State* L) {
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString* ts = luaS_new(L, token2string[i]);
    ts->marked |= FIXEDBIT;
    ts->reserved = static_cast<uint8_t>(i + 1);
  }
}

#define MAXSRC 80

void luaX_checklimit(LexState* ls, int val, int limit, const char* msg) {
  if (val > limit) {
    msg = luaO_pushfstring(ls->L, "too many %s (limit=%d)", msg, limit);
    luaX_syntaxerror(ls, msg);
  }
}

// The finished message is left on top of the stack for luaD_throw. MAXSRC bounds only the chunk
// name; the token text may be of any length.
void luaX_errorline(LexState* ls, const char* s, const char* token, int line) {
  lua_State* L = ls->L;
  char buff[MAXSRC];
  luaO_chunkid(buff, getstr(ls->source), MAXSRC);
  luaO_pushfstring(L, "%s:%d: %s near `%s'", buff, line, s, token);
  luaD_throw(L, LUA_ERRSYNTAX);
}

static void save(LexState* ls, int c);

// The zero ends the text for use as a C string, and stepping nbuff back keeps it out of the token,
// so more characters can still be saved. The pointer holds only until the next save, which may
// move the buffer.
static const char* buffer_text(LexState* ls) {
  save(ls, '\0');
  ls->nbuff--;
  return ls->buff->buffer;
}

[[noreturn]] static void luaX_error(LexState* ls, const char* s, const char* token) {
  luaX_errorline(ls, s, token, ls->linenumber);
}

// Strings and numbers are quoted as they were typed, since their raw characters are still in the
// buffer; a wide string falls to the default and shows as `*wstring'.
void luaX_syntaxerror(LexState* ls, const char* msg) {
  const char* lasttoken;
  switch (ls->t.token) {
    case TK_NAME: lasttoken = getstr(ls->t.seminfo.ts); break;
    case TK_STRING:
    case TK_NUMBER: lasttoken = buffer_text(ls); break;
    default: lasttoken = luaX_token2str(ls, ls->t.token); break;
  }
  luaX_error(ls, msg, lasttoken);
}

// A single-character token becomes a new string on the Lua stack, while the others point into the
// static table and push nothing.
const char* luaX_token2str(LexState* ls, int token) {
  if (token < FIRST_RESERVED) {
    return luaO_pushfstring(ls->L, "%c", token);
  }
  return token2string[token - FIRST_RESERVED];
}

static void save(LexState* ls, int c) {
  // Doubling plus 32 also works from an empty buffer: the size goes 0, 32, 96, 224.
  if (ls->nbuff + 1 > ls->buff->size) luaZ_openspace(ls->L, ls->buff, ls->buff->size * 2 + 32);
  ls->buff->buffer[ls->nbuff++] = static_cast<char>(c);
}

// Low byte first, so 'A' is stored as 0x41 0x00, the same order in which next reads wide sources.
static void savewide(LexState* ls, int c) {
  save(ls, c & 0xFF);
  save(ls, (c >> 8) & 0xFF);
}

static void next(LexState* ls) {
  int c = zgetc(ls->z);
  if (c != EOZ && ls->z->wide) {
    int hi = zgetc(ls->z);
    // An odd byte left over at the end of a wide source is dropped and counts as the end of input.
    c = hi == EOZ ? EOZ : (c | (hi << 8));
  }
  ls->current = c;
}

static void save_and_next(LexState* ls) {
  save(ls, ls->current);
  next(ls);
}

static void inclinenumber(LexState* ls) {
  next(ls);
  ++ls->linenumber;
  // The limit stops the count just short of the largest 32-bit int, so the increment above cannot
  // overflow.
  luaX_checklimit(ls, ls->linenumber, 2147483645, "lines in a chunk");
}

void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source) {
  ls->L = L;
  ls->lookahead.token = TK_EOS;
  ls->z = z;
  ls->fs = nullptr;
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->source = source;
  ls->nbuff = 0;
  ls->nestlevel = 0;
  next(ls);
  // Skips a first line that starts with '#', as in a Unix script. The line break itself is left in
  // current, so luaX_lex still counts it and later line numbers stay right.
  if (ls->current == '#') {
    do next(ls);
    while (ls->current != '\n' && ls->current != EOZ);
  }
}

// Plain range tests rather than the cctype functions, because current may be EOZ or a 16-bit unit,
// and because the result must not depend on the locale.
static bool isdig(int c) { return c >= '0' && c <= '9'; }
static bool isalph(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
static int hexval(int c) {
  if (isdig(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static void read_hex(LexState* ls, SemInfo* seminfo) {
  uint32_t v = 0;
  for (int i = 0; i < 8 && hexval(ls->current) >= 0; i++) {
    v = v * 16 + static_cast<uint32_t>(hexval(ls->current));
    save_and_next(ls);
  }
  // The 32 bits are read as signed, so 0xFFFFFFFF gives -1 and 0x7FFFFFFF gives 2147483647.
  seminfo->r = static_cast<lua_Number>(static_cast<int32_t>(v));
}

// `comma` says that luaX_lex has already consumed a leading point, which is put back into the text
// here. `fraction` only chooses the wording of the error message.
static void read_numeral(LexState* ls, bool comma, SemInfo* seminfo) {
  ls->nbuff = 0;
  bool fraction = comma;
  if (comma) save(ls, '.');
  if (!comma && ls->current == '0') {
    save_and_next(ls);
    if (ls->current == 'x') {
      save_and_next(ls);
      read_hex(ls, seminfo);
      return;
    }
  }
  while (isdig(ls->current)) save_and_next(ls);
  if (ls->current == '.') {
    fraction = true;
    save_and_next(ls);
    // Two points after digits, as in 1..2, could be a number followed by a concatenation, so they
    // are refused; 1 ..2 with a space reads as a number and then the operator.
    if (ls->current == '.') {
      save_and_next(ls);
      luaX_error(ls, "ambiguous syntax (decimal point x string concatenation)", buffer_text(ls));
    }
  }
  while (isdig(ls->current)) save_and_next(ls);
  if (ls->current == 'e' || ls->current == 'E') {
    fraction = true;
    save_and_next(ls);
    if (ls->current == '+' || ls->current == '-') save_and_next(ls);
    while (isdig(ls->current)) save_and_next(ls);
  }
  if (!luaO_str2d(buffer_text(ls), &seminfo->r))
    luaX_error(ls, fraction ? "malformed number" : "malformed integer", buffer_text(ls));
}

// Entered with the second bracket in current. A null seminfo means a comment, whose text is not
// kept. `cont` counts inner pairs, so [[a[[b]]c]] is one string, a[[b]]c: the inner opening raises
// it to 1, the first closing pair lowers it to 0, and the next one ends the loop.
static void read_long_string(LexState* ls, SemInfo* seminfo) {
  int cont = 0;
  ls->nbuff = 0;
  save(ls, '[');
  save_and_next(ls);  // the second `['
  // A line break right after the opening is counted but left out of the string.
  if (ls->current == '\n') inclinenumber(ls);
  for (;;) {
    switch (ls->current) {
      case EOZ:
        luaX_error(ls, seminfo ? "unfinished long string" : "unfinished long comment", "<eof>");
      case '[':
        save_and_next(ls);
        if (ls->current == '[') {
          cont++;
          save_and_next(ls);
        }
        continue;
      case ']':
        save_and_next(ls);
        if (ls->current == ']') {
          if (cont == 0) goto endloop;
          cont--;
          save_and_next(ls);
        }
        continue;
      case '\n':
        save(ls, '\n');
        inclinenumber(ls);
        // Emptying the buffer at each line keeps a long comment from growing it.
        if (!seminfo) ls->nbuff = 0;
        continue;
      default:
        if (seminfo) save(ls, ls->current);
        next(ls);
    }
  }
endloop:
  save_and_next(ls);  // the last `]'
  // The buffer holds both pairs of brackets, hence the offset of 2 and the length less 4.
  if (seminfo) seminfo->ts = luaS_newlstr(ls->L, ls->buff->buffer + 2, ls->nbuff - 4);
}

// Reads one escape after the backslash; returns the character or -1 when
// the escape consumed a line break.
static int read_escape(LexState* ls, bool wide) {
  // At the end of input nothing is consumed and -2 comes back, so the caller's loop meets EOZ
  // again and reports the unfinished string. An escaped line break goes through inclinenumber to
  // keep the line count right.
  switch (ls->current) {
    case 'a': next(ls); return '\a';
    case 'b': next(ls); return '\b';
    case 'f': next(ls); return '\f';
    case 'n': next(ls); return '\n';
    case 'r': next(ls); return '\r';
    case 't': next(ls); return '\t';
    case 'v': next(ls); return '\v';
    case '\n': inclinenumber(ls); return '\n';
    case EOZ: return -2;
    case 'x': {
      next(ls);
      // Without a hex digit after it, the escape stands for the letter x itself.
      if (hexval(ls->current) < 0) return 'x';
      int v = 0;
      for (int i = 0; i < (wide ? 4 : 2) && hexval(ls->current) >= 0; i++) {
        v = v * 16 + hexval(ls->current);
        next(ls);
      }
      return v;
    }
    default: {
      if (!isdig(ls->current)) {
        int c = ls->current;
        next(ls);
        return c;
      }
      // Takes at most three decimal digits, so \0651 is the character 65 followed by the digit 1,
      // and \300 is an error.
      int c = 0;
      for (int i = 0; i < 3 && isdig(ls->current); i++) {
        c = 10 * c + (ls->current - '0');
        next(ls);
      }
      if (c > 255) {
        save(ls, '\0');
        // A wide buffer holds zero high bytes that would cut the text short, so only a quote is
        // shown for it.
        luaX_error(ls, "escape sequence too large", wide ? "\"" : ls->buff->buffer);
      }
      return c;
    }
  }
}

// Both delimiters are saved with the text so that error messages show them, then left out by the
// offset of 1 and the length less 2. Passing a length lets a string contain zero bytes.
static void read_string(LexState* ls, int del, SemInfo* seminfo) {
  ls->nbuff = 0;
  save_and_next(ls);
  while (ls->current != del) {
    switch (ls->current) {
      case EOZ: luaX_error(ls, "unfinished string", "<eof>");
      case '\n': luaX_error(ls, "unfinished string", buffer_text(ls));
      case '\\': {
        next(ls);
        int c = read_escape(ls, false);
        if (c == -2) continue;
        save(ls, c);
        break;
      }
      default: save_and_next(ls);
    }
  }
  save_and_next(ls);
  seminfo->ts = luaS_newlstr(ls->L, ls->buff->buffer + 1, ls->nbuff - 2);
}

// Entered with the opening quote in current, after the L. In a byte source each byte becomes one
// 16-bit unit.
static void read_wstring(LexState* ls, SemInfo* seminfo) {
  ls->nbuff = 0;
  savewide(ls, '"');
  next(ls);
  while (ls->current != '"') {
    switch (ls->current) {
      case EOZ:
      case '\n': luaX_error(ls, "unfinished string", "\"");
      case '\\': {
        next(ls);
        int c = read_escape(ls, true);
        if (c == -2) continue;
        savewide(ls, c);
        break;
      }
      default:
        savewide(ls, ls->current);
        next(ls);
    }
  }
  next(ls);
  // Only the opening quote was saved, as one unit: L"ab" leaves 6 bytes, and 6 / 2 - 1 is 2.
  size_t units = ls->nbuff / 2 - 1;
  // The buffer may be unaligned for 16-bit access; copy units out.
  lua_WChar stackbuf[128];
  lua_WChar* w = units <= 128 ? stackbuf : static_cast<lua_WChar*>(luaM_realloc(ls->L, nullptr, 0, units * 2));
  memcpy(w, ls->buff->buffer + 2, units * 2);
  // Creating the string can throw, and the temporary block belongs to no object the collector
  // knows, so it must be freed here before the error goes on.
  try {
    seminfo->ts = luaS_newlwstr(ls->L, w, units);
  } catch (...) {
    if (w != stackbuf) luaM_realloc(ls->L, w, units * 2, 0);
    throw;
  }
  if (w != stackbuf) luaM_realloc(ls->L, w, units * 2, 0);
}

int luaX_lex(LexState* ls, SemInfo* seminfo) {
  for (;;) {
    switch (ls->current) {
      case '\n': inclinenumber(ls); continue;
      case '-':
        next(ls);
        if (ls->current != '-') return '-';
        next(ls);
        // Only two brackets directly after the dashes open a block comment; with one, the rest of
        // the line is skipped.
        if (ls->current == '[') {
          next(ls);
          if (ls->current == '[') {
            read_long_string(ls, nullptr);
            continue;
          }
        }
        while (ls->current != '\n' && ls->current != EOZ) next(ls);
        continue;
      case '[':
        next(ls);
        if (ls->current != '[') return '[';
        read_long_string(ls, seminfo);
        return TK_STRING;
      case '=':
        next(ls);
        if (ls->current != '=') return '=';
        next(ls);
        return TK_EQ;
      case '<':
        next(ls);
        if (ls->current == '=') { next(ls); return TK_LE; }
        if (ls->current == '<') { next(ls); return TK_SHL; }
        return '<';
      case '>':
        next(ls);
        if (ls->current == '=') { next(ls); return TK_GE; }
        if (ls->current == '>') { next(ls); return TK_SHR; }
        return '>';
      case '~':
        next(ls);
        if (ls->current != '=') return '~';
        next(ls);
        return TK_NE;
      case '"':
      case '\'': read_string(ls, ls->current, seminfo); return TK_STRING;
      case '.':
        next(ls);
        if (ls->current == '.') {
          next(ls);
          if (ls->current == '.') {
            next(ls);
            return TK_DOTS;
          }
          return TK_CONCAT;
        }
        if (!isdig(ls->current)) return '.';
        read_numeral(ls, true, seminfo);
        return TK_NUMBER;
      case EOZ: return TK_EOS;
      case 9: case 11: case 12: case 13: case ' ': next(ls); continue;
      default: {
        int c = ls->current;
        if (isdig(c)) {
          read_numeral(ls, false, seminfo);
          return TK_NUMBER;
        }
        if (isalph(c)) {
          // L may start a wide string or a name, and only the next character tells. By then the L
          // has been consumed, so for a name it is saved by hand.
          if (c == 'L') {
            next(ls);
            if (ls->current == '"') {
              read_wstring(ls, seminfo);
              return TK_WSTRING;
            }
            ls->nbuff = 0;
            save(ls, 'L');
          } else {
            ls->nbuff = 0;
          }
          while (isalph(ls->current) || isdig(ls->current)) save_and_next(ls);
          TString* ts = luaS_newlstr(ls->L, ls->buff->buffer, ls->nbuff);
          // Undoes the plus one of luaX_init: "and" has 1 and gives FIRST_RESERVED itself.
          if (ts->reserved > 0) return ts->reserved - 1 + FIRST_RESERVED;
          seminfo->ts = ts;
          return TK_NAME;
        }
        if (c >= 255) luaX_error(ls, "invalid wide char", luaO_pushfstring(ls->L, "char(%d)", c));
        if (c < 32 || c == 127) luaX_error(ls, "invalid control char", luaO_pushfstring(ls->L, "char(%d)", c));
        next(ls);
        return c;
      }
    }
  }
}
