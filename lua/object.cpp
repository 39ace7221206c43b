// Number syntax and formatting, formatted messages and chunk names.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calls.h"
#include "state.h"
#include "strtable.h"

const Value kNilValue = {{nullptr}, LUA_TNIL};

int luaO_log2(unsigned int x) { return x == 0 ? -1 : 31 - __builtin_clz(x); }

// x as a three-bit mantissa m and five-bit exponent e with m * 2^e >= x,
// the smallest such pair.
int luaO_int2fb(unsigned int x) {
  int e = 0;
  uint64_t m = x;
  while (m >= 8) {
    e++;
    m = (static_cast<uint64_t>(x) + (uint64_t{1} << e) - 1) >> e;
  }
  return (e << 3) | static_cast<int>(m);
}

int luaO_rawequalObj(const Value* a, const Value* b) {
  if (tagOf(a) != tagOf(b)) return 0;
  switch (tagOf(a)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return numberOf(a) == numberOf(b);
    case LUA_TBOOLEAN: return boolOf(a) == boolOf(b);
    case LUA_TLIGHTUSERDATA: return pointerOf(a) == pointerOf(b);
    default: return gcOf(a) == gcOf(b);
  }
}

namespace {

bool isSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }

// Decimal syntax only (the C library would also read hex, inf and nan):
// blanks, sign, digits with an optional point, optional exponent, blanks.
bool isDecimal(const char* s) {
  auto at = [&] { return static_cast<unsigned char>(*s); };
  while (isSpace(at())) s++;
  if (*s == '+' || *s == '-') s++;
  int digits = 0;
  for (; isDigit(at()); s++) digits++;
  if (*s == '.') {
    for (s++; isDigit(at()); s++) digits++;
  }
  if (digits == 0) return false;
  if (*s == 'e' || *s == 'E') {
    s++;
    if (*s == '+' || *s == '-') s++;
    if (!isDigit(at())) return false;
    while (isDigit(at())) s++;
  }
  while (isSpace(at())) s++;
  return *s == '\0';
}

int hexDigit(unsigned c) {
  if (isDigit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// An exponent after e or p: optional sign and decimal digits (capped).
int readExponent(const lua_WChar*& s) {
  int sign = 1;
  if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
  int e = 0;
  for (; isDigit(*s); s++) {
    e = e * 10 + (*s - '0');
    if (e > 100000) e = 100000;
  }
  return sign * e;
}

}  // namespace

int luaO_str2d(const char* s, lua_Number* result) {
  if (!isDecimal(s)) return 0;
  *result = strtod(s, nullptr);
  return 1;
}

int luaO_wstr2d(const lua_WChar* s, lua_Number* result) {
  const lua_WChar* start = s;
  double whole = 0, fraction = 0, radix = 10;
  int exponent = 0;
  bool negative = false;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // Hexadecimal: digits, then a fraction, and only after one a power of two.
    radix = 2;
    s += 2;
    for (int d; (d = hexDigit(*s)) >= 0; s++) whole = whole * 16 + d;
    if (*s == '.') {
      double weight = 1.0 / 16;
      for (int d; (d = hexDigit(*++s)) >= 0; weight /= 16) fraction += d * weight;
      if (*s == 'p' || *s == 'P') exponent = readExponent(++s);
    }
  } else {
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    for (; isDigit(*s); s++) whole = whole * 10 + (*s - '0');
    if (*s == '.') {
      double weight = 0.1;
      for (s++; isDigit(*s); s++, weight /= 10) fraction += (*s - '0') * weight;
    }
    if (*s == 'e' || *s == 'E') exponent = readExponent(++s);
  }
  if (s == start) return 0;
  while (*s != 0 && *s < 256 && isSpace(*s)) s++;
  if (*s != 0) return 0;
  double r = whole + fraction;
  if (exponent > 0) r *= pow(radix, exponent);
  if (exponent < 0) r /= pow(radix, -exponent);
  *result = negative ? -r : r;
  return 1;
}

uint32_t toUint32(lua_Number n) {
  if (!(n > -9223372036854775808.0 && n < 9223372036854775808.0)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(n)));
}

// "%.14g"; whole numbers below 1e14 (keys, counters) are written directly,
// which gives the same text.
void formatNumber(char* buf, lua_Number n) {
  if (n > -1e14 && n < 1e14 && n == static_cast<lua_Number>(static_cast<long long>(n)) && !(n == 0 && std::signbit(n))) {
    long long v = static_cast<long long>(n);
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char digits[20];
    int len = 0;
    do {
      digits[len++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    char* out = buf;
    if (v < 0) *out++ = '-';
    while (len > 0) *out++ = digits[--len];
    *out = '\0';
    return;
  }
  snprintf(buf, 32, "%.14g", n);
}

// The message is built here and pushed as one string.
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  std::string text;
  char piece[48];
  for (const char* p = fmt; *p != '\0'; p++) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    char directive = *++p;
    switch (directive) {
      case 's': {
        const char* s = va_arg(argp, const char*);
        text += s != nullptr ? s : "(null)";
        break;
      }
      case 'c': text += static_cast<char>(va_arg(argp, int)); break;
      case 'd':
        snprintf(piece, sizeof piece, "%d", va_arg(argp, int));
        text += piece;
        break;
      case 'f':
        formatNumber(piece, va_arg(argp, double));
        text += piece;
        break;
      case 'p':
        snprintf(piece, sizeof piece, "%" PRIxPTR, reinterpret_cast<uintptr_t>(va_arg(argp, void*)));
        text += piece;
        break;
      case '%': text += '%'; break;
      case '\0':  // a lone % at the end
        text += '%';
        p--;
        break;
      default:
        text += '%';
        text += directive;
        break;
    }
  }
  setString(L->top, luaS_newlstr(L, text.data(), text.size()));
  bumpTop(L);
  return stringBytes(L->top - 1);
}

const char* pushFormatted(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return msg;
}

// A chunk name for messages, in `size` bytes: "=name" as the name, "@file"
// as the file (its end when too long), any other source as [string "..."]
// with its first line.
void luaO_chunkid(char* out, const char* source, int size) {
  size_t room = static_cast<size_t>(size);
  if (*source == '=') {
    snprintf(out, room, "%s", source + 1);
    return;
  }
  if (*source == '@') {
    const char* file = source + 1;
    size_t len = strlen(file);
    size_t keep = room - sizeof(" `...' ");
    if (len > keep) {
      snprintf(out, keep + 8, "...%s", file + (len - keep));
    } else {
      snprintf(out, room, "%s", file);
    }
    return;
  }
  size_t line = strcspn(source, "\n");
  long space = static_cast<long>(room) - static_cast<long>(sizeof(" [string \"...\"] "));
  size_t keep = space < 0 ? 0 : static_cast<size_t>(space);
  if (line > keep) line = keep;
  bool cut = source[line] != '\0';
  snprintf(out, room, "[string \"%.*s%s\"]", static_cast<int>(line), source, cut ? "..." : "");
}
