// Value utilities: number syntax, number formatting, formatted messages,
// chunk names for messages.
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "lstate.h"
#include "calls.h"
#include "vm.h"
#include "strtable.h"

// Converts between numbers and text and builds the messages the rest of the library shows. Narrow
// text goes through a syntax check and then strtod, while wide text is parsed by hand. Message
// pieces are pushed on the Lua stack and concatenated there, so the result is an ordinary Lua
// string that lives as long as its stack slot.
const TValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// Rounds down, so 10 gives 3. Zero is handled apart because __builtin_clz is undefined for it.
int luaO_log2(unsigned int x) { return x == 0 ? -1 : 31 - __builtin_clz(x); }

// Encodes x as (mantissa 3 bits, exponent 5 bits), rounding up.
int luaO_int2fb(unsigned int x) {
  // For 9, one round gives x = 5 and m = 1, encoded as 13; fb2int turns that into 5 << 1 = 10.
  // Values below 8 are stored exactly.
  int m = 0;
  while (x >= 8) {
    x = (x + 1) >> 1;
    m++;
  }
  return (m << 3) | static_cast<int>(x);
}

// No metamethods are consulted. Collectable values, strings among them, are equal only if they are
// the same object, and a NaN differs from itself.
int luaO_rawequalObj(const TValue* t1, const TValue* t2) {
  if (ttype(t1) != ttype(t2)) return 0;
  switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    default: return gcvalue(t1) == gcvalue(t2);
  }
}

// Decimal syntax only: glibc's strtod would also take hex, inf and nan.
static bool decimal_syntax(const char* s) {
  while (isspace(static_cast<unsigned char>(*s))) s++;
  if (*s == '+' || *s == '-') s++;
  bool digits = false;
  while (isdigit(static_cast<unsigned char>(*s))) { s++; digits = true; }
  if (*s == '.') {
    s++;
    while (isdigit(static_cast<unsigned char>(*s))) { s++; digits = true; }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (!digits) return false;
  if (*s == 'e' || *s == 'E') {
    s++;
    if (*s == '+' || *s == '-') s++;
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
    while (isdigit(static_cast<unsigned char>(*s))) s++;
  }
  while (isspace(static_cast<unsigned char>(*s))) s++;
  return *s == '\0';
}

int luaO_str2d(const char* s, lua_Number* result) {
  if (!decimal_syntax(s)) return 0;
  *result = strtod(s, nullptr);
  return 1;
}

static int hexdigit(lua_WChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static int wide_exponent(const lua_WChar*& s, int* sign) {
  *sign = 1;
  if (*s == '+') s++;
  else if (*s == '-') { *sign = -1; s++; }
  int e = 0;
  // The cap keeps e from overflowing on a long row of digits; powers that large are already
  // infinite as a double.
  while (*s >= '0' && *s <= '9') { e = e * 10 + (*s - '0'); if (e > 100000) e = 100000; s++; }
  return e;
}

int luaO_wstr2d(const lua_WChar* s, lua_Number* result) {
  const lua_WChar* start = s;
  double ipart = 0, frac = 0;
  int e = 0, esign = 1;
  double base = 10;
  bool neg = false;
  // Hex form: the exponent after p is a power of two and is read only after a point, so 0x1.8p1 is
  // 1.5 * 2 = 3.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 2;
    s += 2;
    for (int d; (d = hexdigit(*s)) >= 0; s++) ipart = ipart * 16 + d;
    if (*s == '.') {
      s++;
      double w = 1.0 / 16;
      for (int d; (d = hexdigit(*s)) >= 0; s++, w /= 16) frac += d * w;
      if (*s == 'p' || *s == 'P') { s++; e = wide_exponent(s, &esign); }
    }
  } else {
    if (*s == '+') s++;
    else if (*s == '-') { neg = true; s++; }
    while (*s >= '0' && *s <= '9') ipart = ipart * 10 + (*s++ - '0');
    if (*s == '.') {
      s++;
      double w = 0.1;
      for (; *s >= '0' && *s <= '9'; s++, w /= 10) frac += (*s - '0') * w;
    }
    if (*s == 'e' || *s == 'E') { s++; e = wide_exponent(s, &esign); }
  }
  if (s == start) return 0;
  while (*s != 0 && *s < 256 && isspace(*s)) s++;
  if (*s != 0) return 0;
  double r = ipart + frac;
  // Negative exponents divide by the positive power, which is exact for small powers of ten: 25e-1
  // is 25 / 10.
  if (e != 0) r = esign > 0 ? r * pow(base, e) : r / pow(base, e);
  *result = neg ? -r : r;
  return 1;
}

uint32_t luaO_touint32(lua_Number n) {
  // The range is tested before the cast, which would be undefined outside it; written as a
  // negation, the test also catches NaN.
  if (!(n > -9223372036854775808.0 && n < 9223372036854775808.0)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(n)));
}

// "%.14g"; whole numbers below 1e14 (the common case: keys, counters) are
// written directly, which gives the same text.
void luaO_fmtnum(char* buf, lua_Number n) {
  // The bounds come first so that the cast is defined. Negative zero goes to snprintf, which keeps
  // its sign, and 1e14 needs 15 digits, so it prints as 1e+14.
  if (n > -1e14 && n < 1e14 && n == static_cast<lua_Number>(static_cast<long long>(n)) && !(n == 0 && std::signbit(n))) {
    long long v = static_cast<long long>(n);
    char digits[20];
    int len = 0;
    // Digits come out lowest first and are copied back in reverse. Negating in unsigned arithmetic
    // avoids signed overflow.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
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
  // The caller's buffer must hold 32 bytes.
  snprintf(buf, 32, "%.14g", n);
}

static void pushstr(lua_State* L, const char* str) {
  setsvalue(L->top, luaS_new(L, str));
  luaD_incrtop(L);
}

// Formats with %s %c %d %f %p %%; the pieces are joined on the stack.
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  // Counts the pieces on the stack apart from the tail: 1 for the empty string, then 2 for each
  // conversion, the text before it and its value. "%s:%d" ends with n = 5 and 6 pieces to join.
  int n = 1;
  pushstr(L, "");
  for (;;) {
    const char* e = strchr(fmt, '%');
    if (e == nullptr) break;
    setsvalue(L->top, luaS_newlstr(L, fmt, static_cast<size_t>(e - fmt)));
    luaD_incrtop(L);
    switch (*(e + 1)) {
      case 's': {
        const char* s = va_arg(argp, char*);
        pushstr(L, s ? s : "(null)");
        break;
      }
      case 'c': {
        char buff[2] = {static_cast<char>(va_arg(argp, int)), 0};
        pushstr(L, buff);
        break;
      }
      case 'd': {
        char buff[32];
        snprintf(buff, sizeof buff, "%d", va_arg(argp, int));
        pushstr(L, buff);
        break;
      }
      case 'f': {
        // Pushed as a number; the concatenation turns it into text.
        setnvalue(L->top, va_arg(argp, double));
        luaD_incrtop(L);
        break;
      }
      case 'p': {
        char buff[32];
        snprintf(buff, sizeof buff, "%" PRIxPTR, reinterpret_cast<uintptr_t>(va_arg(argp, void*)));
        pushstr(L, buff);
        break;
      }
      case '%': pushstr(L, "%"); break;
      default: {
        char buff[3] = {'%', *(e + 1), 0};
        pushstr(L, buff);
        if (*(e + 1) == 0) { n += 2; fmt = e + 1; goto done; }
        break;
      }
    }
    n += 2;
    fmt = e + 2;
  }
  pushstr(L, fmt);
done:
  luaV_concat(L, n + 1, static_cast<int>(L->top - L->base) - 1);
  // The joined string lies in the lowest of the slots, so dropping n leaves it on top.
  L->top -= n;
  return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return msg;
}

// Writes at most bufflen bytes for the sizes used here. The first character picks the form: '='
// shows the rest as given, '@' a file name, anything else the source text itself.
void luaO_chunkid(char* out, const char* source, int bufflen) {
  if (*source == '=') {
    snprintf(out, static_cast<size_t>(bufflen), "%s", source + 1);
    return;
  }
  if (*source == '@') {
    source++;
    int l = static_cast<int>(strlen(source));
    bufflen -= static_cast<int>(sizeof(" `...' "));
    if (l > bufflen) {
      // Keeps the end of a long name, which tells more than its start: with a buffer of 80, 72
      // characters fit, so a name of 100 loses its first 28.
      source += (l - bufflen);
      snprintf(out, static_cast<size_t>(bufflen) + 8, "...%s", source);
    } else {
      strcpy(out, source);
    }
    return;
  }
  size_t len = strcspn(source, "\n");
  bufflen -= static_cast<int>(sizeof(" [string \"...\"] "));
  if (bufflen < 0) bufflen = 0;
  if (len > static_cast<size_t>(bufflen)) len = static_cast<size_t>(bufflen);
  strcpy(out, "[string \"");
  // True when the line was cut or more lines follow: "x=1\ny=2" shows as [string "x=1..."].
  if (source[len] != '\0') {
    strncat(out, source, len);
    strcat(out, "...");
  } else {
    strcat(out, source);
  }
  strcat(out, "\"]");
}
