// The string library: slicing and case, repetition, searching and
// substitution (patterns live in pattern.cpp), format with the engine's
// added options, escape expansion (lualex) and binary pack/unpack. The
// library table is also the type table of strings, so strings have its
// functions as methods.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "lauxlib.h"
#include "lualib.h"
#include "pattern.h"

namespace {

using skvpattern::Matcher;
using skvpattern::Pattern;

// Largest string the library builds in one piece; lengths beyond it do not
// survive the 32-bit integer conversions scripts apply to them.
constexpr size_t kMaxResultBytes = 0x7FFFFFFF;

// A 1-based position that may count from the end (-1 is the last byte).
long FromEnd(long pos, size_t len) { return pos >= 0 ? pos : static_cast<long>(len) + pos + 1; }

// The low 32 bits of a number truncated toward zero (0 for NaN).
uint32_t Low32(lua_Number x) {
  // NaN is the one value that differs from itself; it is caught first because converting it to an
  // integer is undefined.
  if (x != x) return 0;
  lua_Number t = std::trunc(x);
  // Values near or past the 64-bit range are first reduced modulo 2^32, which keeps their low 32
  // bits and makes the int64_t cast below defined. Smaller ones go through the signed cast
  // directly, so -1 gives 0xFFFFFFFF and 4294967297 gives 1.
  if (std::fabs(t) >= 9.0e18) t = std::fmod(t, 4294967296.0);
  return static_cast<uint32_t>(static_cast<int64_t>(t));
}

uint32_t CheckLow32(lua_State* L, int arg) { return Low32(luaL_checknumber(L, arg)); }

// Appends the low count bytes of value, taking them by shifts so that the result does not depend
// on the host's byte order. For 0x01020304 and count 4, little-endian gives 04 03 02 01 and
// big-endian 01 02 03 04.
void AddBytes(luaL_Buffer* b, uint64_t value, int count, bool bigEndian) {
  for (int i = 0; i < count; i++) {
    int shift = bigEndian ? (count - 1 - i) * 8 : i * 8;
    luaL_putchar(b, static_cast<char>((value >> shift) & 0xFF));
  }
}

// ------------------------------------------------------ simple functions

int StrLen(lua_State* L) {
  size_t len;
  luaL_checklstring(L, 1, &len);
  lua_pushnumber(L, static_cast<lua_Number>(len));
  return 1;
}

int StrSub(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  // Both ends become 1-based inclusive positions before clamping. For "hello" with -3 and -2 they
  // become 3 and 4, so two bytes are taken from offset 2, "ll". Clamping must come after the
  // conversion, because a negative position is only meaningful relative to len.
  long first = FromEnd(luaL_checklong(L, 2), len);
  long last = FromEnd(luaL_optlong(L, 3, -1), len);
  if (first < 1) first = 1;
  if (last > static_cast<long>(len)) last = static_cast<long>(len);
  if (first > last)
    lua_pushlstring(L, "", 0);
  else
    lua_pushlstring(L, s + first - 1, static_cast<size_t>(last - first + 1));
  return 1;
}

// Builds the result one buffer-load at a time: luaL_prepbuffer hands out room for LUAL_BUFFERSIZE
// bytes, the converted bytes are written straight into it, and luaL_addsize records how many were
// used. The pointer has to be fetched again for each load. Bytes pass through unsigned char
// because the ctype functions are undefined for negative values other than EOF.
template <int (*Convert)(int)>
int MapBytes(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (len > 0) {
    char* out = luaL_prepbuffer(&b);
    size_t n = len < LUAL_BUFFERSIZE ? len : LUAL_BUFFERSIZE;
    for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(Convert(static_cast<unsigned char>(s[i])));
    luaL_addsize(&b, n);
    s += n;
    len -= n;
  }
  luaL_pushresult(&b);
  return 1;
}

int StrRep(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  lua_Number count = std::trunc(luaL_checknumber(L, 2));
  // Written as a negated comparison so that a NaN count also takes this exit. The len test also
  // keeps the division below from dividing by zero.
  if (!(count >= 1) || len == 0) {
    lua_pushlstring(L, "", 0);
    return 1;
  }
  // Refuse an impossible result before spending any time on it.
  if (count > static_cast<lua_Number>(kMaxResultBytes / len))
    return luaL_error(L, "memory allocation error: block too big");
  // The product cannot overflow, since count was just checked against kMaxResultBytes / len.
  size_t total = len * static_cast<size_t>(count);
  if (total <= LUAL_BUFFERSIZE) {
    char out[LUAL_BUFFERSIZE];
    // total is a multiple of len, so the last copy ends exactly at total. Small results need no
    // scratch allocation.
    for (size_t at = 0; at < total; at += len) memcpy(out + at, s, len);
    lua_pushlstring(L, out, total);
    return 1;
  }
  // Fill a scratch block by doubling the copied prefix, then intern it.
  char* out = static_cast<char*>(lua_newuserdata(L, total));
  // The block is a userdata, so the collector frees it even if creating the string below raises an
  // error. With len 3 the filled part grows 3, 6, 12, 24 and so on; the last copy is cut to what
  // remains. Source and destination do not overlap, because n is at most done.
  memcpy(out, s, len);
  for (size_t done = len; done < total;) {
    size_t n = done < total - done ? done : total - done;
    memcpy(out + done, out, n);
    done += n;
  }
  lua_pushlstring(L, out, total);
  // Drops the scratch userdata from under the result.
  lua_remove(L, -2);
  return 1;
}

int StrByte(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  long pos = FromEnd(luaL_optlong(L, 2, 1), len);
  // A position outside the string gives no value at all, not nil; an empty string therefore
  // returns nothing for the default position 1.
  if (pos < 1 || pos > static_cast<long>(len)) return 0;
  lua_pushnumber(L, static_cast<unsigned char>(s[pos - 1]));
  return 1;
}

int StrChar(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; i++) {
    int c = luaL_checkint(L, i);
    // The round trip through unsigned char rejects whatever lies outside 0 to 255: 256 becomes 0
    // and -1 becomes 255, and neither equals the original.
    luaL_argcheck(L, static_cast<unsigned char>(c) == c, i, "invalid value");
    luaL_putchar(&b, static_cast<char>(c));
  }
  luaL_pushresult(&b);
  return 1;
}

// Writer callback for lua_dump; out is the std::string that StrDump passes along, and successive
// pieces are appended in the order they arrive.
int AppendChunk(lua_State*, const void* p, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
  return 1;
}

int StrDump(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // Extra arguments are dropped because lua_dump works on the function at the top of the stack.
  lua_settop(L, 1);
  // Collected aside: the writer runs while the function is on top.
  std::string chunk;
  if (lua_dump(L, AppendChunk, &chunk) == 0) luaL_error(L, "unable to dump given function");
  lua_pushlstring(L, chunk.data(), chunk.size());
  return 1;
}

// ------------------------------------------------------------ searching

// Start offset of a search: 1-based, may count from the end, clamped.
size_t SearchStart(lua_State* L, int arg, size_t len) {
  long init = FromEnd(luaL_optlong(L, arg, 1), len) - 1;
  if (init < 0) return 0;
  // A start past the end becomes len rather than a failure, so an empty match at the very end is
  // still possible: searching "abc" for the empty string from 10 starts at offset 3 and reports 4
  // and 3.
  return static_cast<size_t>(init) > len ? len : static_cast<size_t>(init);
}

// Strips a leading '^' by moving the caller's pointer and length, so the Pattern is built from the
// remainder. The caller must then honour the returned flag by trying a single position; StrFind
// and StrGsub do so.
bool Anchored(const char*& p, size_t& plen) {
  if (plen > 0 && *p == '^') {
    p++;
    plen--;
    return true;
  }
  return false;
}

int StrFind(lua_State* L) {
  size_t len, plen;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* p = luaL_checklstring(L, 2, &plen);
  size_t init = SearchStart(L, 3, len);
  // Plain text is searched with memmem, without building a Pattern. SearchStart keeps init at or
  // below len, so len - init cannot wrap.
  if (lua_toboolean(L, 4) || skvpattern::IsPlain(p, plen)) {
    const void* hit = plen == 0 ? s + init : memmem(s + init, len - init, p, plen);
    if (hit == nullptr) {
      lua_pushnil(L);
      return 1;
    }
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - s);
    lua_pushnumber(L, static_cast<lua_Number>(at + 1));
    lua_pushnumber(L, static_cast<lua_Number>(at + plen));
    return 2;
  }
  // Must come after the plain test, which looks at the pattern with its '^' still in place.
  bool anchored = Anchored(p, plen);
  Pattern pattern(p, plen);
  Matcher m(L, s, len, pattern);
  const char* end = s + len;
  // The loop has no bound of its own: the end position itself must be tried, since an empty match
  // can occur there, and the test at the bottom then stops before at moves past end. An anchored
  // pattern gets one attempt, at init.
  for (const char* at = s + init;; at++) {
    if (!anchored) at = pattern.NextStart(at, end);
    if (at == nullptr) break;
    if (const char* e = m.MatchAt(at)) {
      lua_pushnumber(L, static_cast<lua_Number>(at - s + 1));
      // e is one past the match, so its 0-based offset equals the 1-based position of the last
      // byte. An empty match therefore reports a last position one less than the first.
      lua_pushnumber(L, static_cast<lua_Number>(e - s));
      return 2 + m.PushCaptures(at, e, false);
    }
    if (anchored || at >= end) break;
  }
  lua_pushnil(L);
  return 1;
}

int NextFound(lua_State* L) {
  size_t len, plen;
  // The iterator behind gfind. Its upvalues are the subject, the pattern and the offset where the
  // next search begins. The closure keeps both strings alive, so the pointers stay valid; the
  // Pattern is built anew on each call.
  const char* s = lua_tostring(L, lua_upvalueindex(1));
  len = lua_strlen(L, lua_upvalueindex(1));
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  plen = lua_strlen(L, lua_upvalueindex(2));
  size_t from = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
  Pattern pattern(p, plen);
  Matcher m(L, s, len, pattern);
  const char* end = s + len;
  for (const char* at = s + from; at <= end; at++) {
    at = pattern.NextStart(at, end);
    if (at == nullptr) break;
    if (const char* e = m.MatchAt(at)) {
      // The new offset is stored before the captures are pushed, leaving them on top of the stack
      // as the results. Without the extra step for empty matches the next call would find the same
      // one again. An empty match at the end stores len + 1, and the following call then skips the
      // loop.
      size_t next = static_cast<size_t>(e - s);
      if (e == at) next++;  // an empty match moves on by one
      lua_pushnumber(L, static_cast<lua_Number>(next));
      lua_replace(L, lua_upvalueindex(3));
      return m.PushCaptures(at, e, true);
    }
  }
  // An offset of len + 1 marks the search as finished, so further calls also return nothing, which
  // ends a for loop.
  lua_pushnumber(L, static_cast<lua_Number>(len + 1));
  lua_replace(L, lua_upvalueindex(3));
  return 0;
}

int StrGfind(lua_State* L) {
  // The checks also turn number arguments into strings in their stack slots, so the closure
  // captures real strings. lua_settop then ensures that exactly subject, pattern and the initial
  // offset 0 become the three upvalues.
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, NextFound, 3);
  return 1;
}

// Adds the replacement text for one match found at [at, e).
void AddReplacement(lua_State* L, Matcher& m, luaL_Buffer* b, const char* at, const char* e) {
  // The function gets the captures as arguments. A string or number result is appended, and
  // luaL_addvalue pops it; for another result the match is replaced by nothing. Both paths must
  // leave the stack level as it was, because the buffer may keep pieces of its own there.
  if (lua_type(L, 3) == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    int n = m.PushCaptures(at, e, true);
    lua_call(L, n, 1);
    if (lua_isstring(L, -1))
      luaL_addvalue(b);
    else
      lua_pop(L, 1);
    return;
  }
  size_t rlen;
  // Read before the length: lua_tostring converts a number replacement to a string in place, and
  // the length is that of the converted text.
  const char* r = lua_tostring(L, 3);
  rlen = lua_strlen(L, 3);
  const char* rend = r + rlen;
  while (r < rend) {
    const char* pct = skvpattern::FindByte(r, rend, '%');
    if (pct == nullptr) pct = rend;
    luaL_addlstring(b, r, static_cast<size_t>(pct - r));
    if (pct == rend) break;
    r = pct + 1;
    // A lone '%' at the very end of the replacement is kept as it is.
    if (r == rend) {
      luaL_putchar(b, '%');
      break;
    }
    char c = *r++;
    if (c == '0') {
      luaL_addlstring(b, at, static_cast<size_t>(e - at));
    } else if (isdigit(static_cast<unsigned char>(c))) {
      // Capture numbers are 1-based in the text and 0-based in Matcher, so "%1" asks for capture
      // 0.
      const char* text;
      size_t len;
      if (m.CaptureText(c - '1', at, e, text, len)) {
        luaL_addlstring(b, text, len);
      } else {
        m.PushCapture(c - '1', at, e);  // a position: its number as text
        luaL_addvalue(b);
      }
    } else {
      // Another character after '%' stands for itself, which is how "%%" yields one '%'.
      luaL_putchar(b, c);
    }
  }
}

// Alternates between copying unmatched bytes and adding replacements until the limit is reached or
// no match can begin. Returns the new string and the number of matches replaced.
int StrGsub(lua_State* L) {
  size_t len, plen;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* p = luaL_checklstring(L, 2, &plen);
  int rtype = lua_type(L, 3);
  luaL_argcheck(L, rtype == LUA_TNUMBER || rtype == LUA_TSTRING || rtype == LUA_TFUNCTION, 3,
                "string or function expected");
  // The default limit is the largest possible number of matches: one starting at each byte plus an
  // empty one at the end.
  long most = luaL_optlong(L, 4, static_cast<long>(len) + 1);
  bool anchored = Anchored(p, plen);
  Pattern pattern(p, plen);
  Matcher m(L, s, len, pattern);
  const char* end = s + len;
  const char* at = s;
  long count = 0;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (count < most) {
    const char* candidate = anchored ? at : pattern.NextStart(at, end);
    if (candidate == nullptr) break;  // no further match can begin
    // Bytes that NextStart skipped cannot begin a match, but they still belong in the result.
    luaL_addlstring(&b, at, static_cast<size_t>(candidate - at));
    at = candidate;
    const char* e = m.MatchAt(at);
    if (e != nullptr) {
      count++;
      AddReplacement(L, m, &b, at, e);
    }
    // A non-empty match resumes right after itself. Otherwise one byte is copied and stepped over,
    // so the loop makes progress even on empty matches: replacing "x*" by "-" in "abc" gives
    // "-a-b-c-" with a count of 4, the last match being the empty one at the end.
    if (e != nullptr && e > at) {
      at = e;
    } else {
      if (at == end) break;
      luaL_putchar(&b, *at++);
    }
    if (anchored) break;
  }
  // Whatever follows the last match is copied unchanged, including when the limit stopped the loop
  // early.
  luaL_addlstring(&b, at, static_cast<size_t>(end - at));
  luaL_pushresult(&b);
  lua_pushnumber(L, static_cast<lua_Number>(count));
  return 2;
}

// --------------------------------------------------------------- format

constexpr size_t kMaxItem = 20;     // longest format item, '%' to letter
// Width and precision have at most two digits, so the widest numeric item stays below this: the
// largest double under "%.99f" needs 309 digits, a point, 99 decimals and perhaps a sign, 410
// bytes in all.
constexpr size_t kItemOutput = 512; // room for one converted item

// The part of a format item between '%' and its letter.
struct FormatItem {
  char directive[kMaxItem + 2];  // "%", flags, width, precision, letter, NUL
  size_t directiveLen;
  bool hasPrecision;
  bool bare;  // nothing between '%' and the letter
};

// Reads flags, width and precision after the '%' at f; returns the letter's
// position.
const char* ReadItem(lua_State* L, const char* f, const char* end, FormatItem& item) {
  const char* start = f;  // on the '%'
  const char* p = f + 1;
  // Catches positional items such as "%1$d", which would otherwise be read as width 1 followed by
  // a letter '$'.
  if (p + 1 < end && isdigit(static_cast<unsigned char>(*p)) && p[1] == '$')
    luaL_error(L, "obsolete option (d$) to `format'");
  while (p < end && memchr("-+ #0", *p, 5) != nullptr) p++;
  // Takes at most two digits each for width and precision. A third digit is left in place and
  // reported below, so "%123d" is an error; this is what bounds the size of a converted item.
  for (int i = 0; i < 2 && p < end && isdigit(static_cast<unsigned char>(*p)); i++) p++;
  item.hasPrecision = p < end && *p == '.';
  if (item.hasPrecision) {
    p++;
    for (int i = 0; i < 2 && p < end && isdigit(static_cast<unsigned char>(*p)); i++) p++;
  }
  if (p < end && isdigit(static_cast<unsigned char>(*p)))
    luaL_error(L, "invalid format (width or precision too long)");
  // The flag loop has no limit of its own, so this check is what keeps the copy within directive:
  // at most 20 characters plus the terminator. luaL_error does not return, so the lines below can
  // rely on it.
  if (static_cast<size_t>(p - start) + 1 > kMaxItem) luaL_error(L, "invalid format (too long)");
  if (p == end) luaL_error(L, "invalid option to `format'");
  item.directiveLen = static_cast<size_t>(p - start) + 1;
  memcpy(item.directive, start, item.directiveLen);
  item.directive[item.directiveLen - 1] = *p;
  item.directive[item.directiveLen] = '\0';
  item.bare = item.directiveLen == 2;
  return p;
}

// Writes the digits backwards from the end of the array, avoiding printf for a plain %d. Twelve
// bytes suffice, as the longest value, -2147483648, takes eleven characters.
void AddInt(luaL_Buffer* b, int32_t v) {
  char digits[12];
  char* q = digits + sizeof digits;
  // Negating in unsigned arithmetic is defined even for the smallest int32_t, whose magnitude
  // 2147483648 does not fit in the signed type.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    *--q = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--q = '-';
  luaL_addlstring(b, q, static_cast<size_t>(digits + sizeof digits - q));
}

// A string argument that is either narrow or wide, as the caller asks.
struct TextArg {
  // CheckText sets one of the two pointers and leaves the other null. The text belongs to the Lua
  // string at the argument's stack slot, so that value must stay there while the pointer is used.
  const char* bytes = nullptr;
  const lua_WChar* units = nullptr;
  // Counts characters: bytes for narrow text, units for wide.
  size_t len = 0;
};

TextArg CheckText(lua_State* L, int arg, bool wide) {
  TextArg t;
  if (wide)
    t.units = luaL_checklwstring(L, arg, &t.len);
  else
    t.bytes = luaL_checklstring(L, arg, &t.len);
  return t;
}

// %q: a quoted literal the lexer reads back to the same bytes.
void AddQuoted(lua_State* L, luaL_Buffer* b, int arg) {
  size_t len;
  const char* s = luaL_checklstring(L, arg, &len);
  luaL_putchar(b, '"');
  for (size_t i = 0; i < len; i++) {
    char c = s[i];
    switch (c) {
      case '"':
      case '\\':
      // A newline is written as a backslash followed by the real newline, which the lexer accepts
      // inside a quoted string.
      case '\n':
        luaL_putchar(b, '\\');
        luaL_putchar(b, c);
        break;
      case '\r': luaL_addlstring(b, "\\r", 2); break;
      // Three digits are needed: with a shorter escape, a digit following the zero byte would be
      // read as part of it.
      case '\0': luaL_addlstring(b, "\\000", 4); break;
      default: luaL_putchar(b, c);
    }
  }
  luaL_putchar(b, '"');
}

// The escape letter of units 7 to 13, or 0.
char ControlEscape(unsigned unit) {
  // Ordered by code, so the unit minus 7 is the index: a tab, 9, picks index 2, 't'.
  static const char kLetters[] = "abtnvfr";
  return unit >= 7 && unit <= 13 ? kLetters[unit - 7] : 0;
}

// %Q: a script literal; wide strings get the L prefix.
void AddLiteral(lua_State* L, luaL_Buffer* b, int arg) {
  bool wide = lua_type(L, arg) == LUA_TWSTRING;
  TextArg text = CheckText(L, arg, wide);
  size_t len = text.len;
  const lua_WChar* units = text.units;
  const char* bytes = text.bytes;
  if (wide) luaL_putchar(b, 'L');
  luaL_putchar(b, '"');
  for (size_t i = 0; i < len; i++) {
    unsigned v = wide ? units[i] : static_cast<unsigned char>(bytes[i]);
    char esc = ControlEscape(v);
    if (esc != 0) {
      luaL_putchar(b, '\\');
      luaL_putchar(b, esc);
    } else if (v == '"' || v == '\\') {
      luaL_putchar(b, '\\');
      luaL_putchar(b, static_cast<char>(v));
    } else if (v < 256 && isprint(static_cast<int>(v))) {
      luaL_putchar(b, static_cast<char>(v));
    } else {
      // Room for the longer form, "\x" and four digits, plus the terminator. The digit counts
      // match the maximum StrLualex reads in each mode, two for narrow and four for wide, so a
      // following character that happens to be a hex digit is not swallowed.
      char hex[8];
      int n = snprintf(hex, sizeof hex, wide ? "\\x%04x" : "\\x%02x", v);
      luaL_addlstring(b, hex, static_cast<size_t>(n));
    }
  }
  luaL_putchar(b, '"');
}

// %b with its letter: raw little-endian bytes of the number.
void AddRaw(lua_State* L, luaL_Buffer* b, char letter, int arg) {
  switch (letter) {
    case 'F': {
      double d = luaL_checknumber(L, arg);
      // The bit pattern is copied into an integer so that AddBytes can emit it low byte first
      // whatever the host's order.
      uint64_t bits;
      memcpy(&bits, &d, sizeof bits);
      AddBytes(b, bits, 8, false);
      break;
    }
    case 'f': {
      float f = static_cast<float>(luaL_checknumber(L, arg));
      uint32_t bits;
      memcpy(&bits, &f, sizeof bits);
      AddBytes(b, bits, 4, false);
      break;
    }
    // The integer forms differ only in how many low bytes they keep: 258 gives 02 01 00 00 as 'd',
    // 02 01 as 'w' and 02 as 'b'.
    case 'd': AddBytes(b, CheckLow32(L, arg), 4, false); break;
    case 'w': AddBytes(b, CheckLow32(L, arg), 2, false); break;
    case 'b': AddBytes(b, CheckLow32(L, arg), 1, false); break;
    default: break;
  }
}

void AddPrintf(luaL_Buffer* b, const char* directive, ...) {
  char out[kItemOutput];
  va_list args;
  va_start(args, directive);
  int n = vsnprintf(out, sizeof out, directive, args);
  va_end(args);
  // vsnprintf returns the length it wanted to write, so a cut result contributes only the bytes
  // that fit before the terminator. Using this count instead of strlen keeps a zero byte produced
  // by %c.
  if (n < 0) return;
  luaL_addlstring(b, out, static_cast<size_t>(n) < sizeof out ? static_cast<size_t>(n) : sizeof out - 1);
}

int StrFormat(lua_State* L) {
  size_t flen;
  const char* f = luaL_checklstring(L, 1, &flen);
  const char* end = f + flen;
  // Advanced before each conversion, so the first item reads argument 2; "%%" is handled earlier
  // and consumes none.
  int arg = 1;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (f < end) {
    const char* pct = skvpattern::FindByte(f, end, '%');
    if (pct == nullptr) {
      luaL_addlstring(&b, f, static_cast<size_t>(end - f));
      break;
    }
    luaL_addlstring(&b, f, static_cast<size_t>(pct - f));
    // Tested before ReadItem, which would treat the second '%' as the item's letter.
    if (pct + 1 < end && pct[1] == '%') {
      luaL_putchar(&b, '%');
      f = pct + 2;
      continue;
    }
    FormatItem item;
    const char* letterAt = ReadItem(L, pct, end, item);
    char letter = *letterAt;
    // Moved past the letter before the switch, because %b takes a further letter from f.
    f = letterAt + 1;
    arg++;
    switch (letter) {
      case 'c': AddPrintf(&b, item.directive, static_cast<int>(luaL_checknumber(L, arg))); break;
      case 'd':
      case 'i': {
        // Numbers wrap to 32 bits instead of failing: 4294967295 prints as -1 here, while -1 under
        // %x below prints as ffffffff.
        int32_t v = static_cast<int32_t>(CheckLow32(L, arg));
        if (item.bare)
          AddInt(&b, v);
        else
          AddPrintf(&b, item.directive, v);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': AddPrintf(&b, item.directive, static_cast<unsigned>(CheckLow32(L, arg))); break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': AddPrintf(&b, item.directive, static_cast<double>(luaL_checknumber(L, arg))); break;
      case 'q': AddQuoted(L, &b, arg); break;
      case 's': {
        size_t len;
        const char* s = luaL_checklstring(L, arg, &len);
        // A bare %s without zero bytes is appended directly, whatever its length. The printf path
        // is left for strings that need a width or precision, and those stay within kItemOutput:
        // either shorter than 100 bytes or cut by a two-digit precision.
        if (item.bare && memchr(s, '\0', len) == nullptr) {
          luaL_addlstring(&b, s, len);
        } else if (!item.hasPrecision && len >= 100) {
          lua_pushvalue(L, arg);  // too long to pad: added unchanged
          luaL_addvalue(&b);
        } else {
          AddPrintf(&b, item.directive, s);
        }
        break;
      }
      case 'B': {
        int t = lua_type(L, arg);
        // An explicit nil counts as false, but a missing argument has a different type code and
        // raises the error.
        if (t != LUA_TBOOLEAN && t != LUA_TNIL) luaL_typerror(L, arg, lua_typename(L, LUA_TBOOLEAN));
        if (lua_toboolean(L, arg))
          luaL_addlstring(&b, "true", 4);
        else
          luaL_addlstring(&b, "false", 5);
        break;
      }
      case 'Q': AddLiteral(L, &b, arg); break;
      case 'b':
        if (f < end) AddRaw(L, &b, *f++, arg);
        break;
      default: luaL_error(L, "invalid option to `format'");
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// --------------------------------------------------------------- lualex

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int StrLualex(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  // A nonzero second argument selects wide output, where each character becomes two bytes, low
  // byte first, in an ordinary byte string.
  bool wide = static_cast<long>(luaL_checknumber(L, 2)) != 0;
  const char* end = s + len;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  auto emit = [&](unsigned v) {
    luaL_putchar(&b, static_cast<char>(v & 0xFF));
    if (wide) luaL_putchar(&b, static_cast<char>((v >> 8) & 0xFF));
  };
  // Pairs of an escape letter and the byte it stands for, so letters sit at even indexes. The
  // lookup below tests for this, since strchr could also land on a value. It excludes a zero
  // character separately because strchr would find the terminator, which is at an even index too.
  static const char kEscapes[] = "a\007b\010f\014n\012r\015t\011v\013";
  while (s < end) {
    char c = *s++;
    if (c != '\\') {
      emit(static_cast<unsigned char>(c));
      continue;
    }
    // A backslash with nothing after it yields a zero character.
    if (s == end) {
      emit(0);
      break;
    }
    c = *s++;
    const char* named = strchr(kEscapes, c);
    if (c != '\0' && named != nullptr && (named - kEscapes) % 2 == 0) {
      emit(static_cast<unsigned char>(named[1]));
    } else if (c == 'x') {
      int most = wide ? 4 : 2, got = 0;
      unsigned v = 0;
      while (got < most && s < end && HexValue(*s) >= 0) {
        v = v * 16 + static_cast<unsigned>(HexValue(*s++));
        got++;
      }
      // Without a hex digit after it, "\x" is just the letter x.
      emit(got > 0 ? v : 'x');
    } else if (isdigit(static_cast<unsigned char>(c))) {
      // Reads up to three decimal digits, the first already in c. Values above 255 wrap, so "\300"
      // gives 44.
      unsigned v = static_cast<unsigned>(c - '0');
      for (int i = 1; i < 3 && s < end && isdigit(static_cast<unsigned char>(*s)); i++)
        v = v * 10 + static_cast<unsigned>(*s++ - '0');
      emit(v % 256);
    } else {
      // Any other escaped character stands for itself, which covers quotes and the backslash.
      emit(static_cast<unsigned char>(c));
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// ---------------------------------------------------------- pack/unpack

size_t ReadCount(const char* fmt, size_t len, size_t& i) {
  // Reads the digits after a code and leaves i on the first non-digit. A missing or zero count
  // means 1. Accumulation stops once nine digits are held, so n cannot overflow, but further
  // digits are still consumed lest they be taken for codes.
  size_t n = 0;
  while (i < len && isdigit(static_cast<unsigned char>(fmt[i]))) {
    if (n < 100000000) n = n * 10 + static_cast<size_t>(fmt[i] - '0');
    i++;
  }
  return n == 0 ? 1 : n;
}

// Applies a code that sets state instead of reading or writing an item
// (blanks, commas, byte order, the wide prefix); false for any other code.
bool ReadSetting(char code, bool& bigEndian, bool& wide) {
  switch (code) {
    case ' ':
    case ',': return true;
    // '=' is the same as '<': little-endian, whatever the host. A byte order stays in force until
    // another one is given, whereas the callers clear the wide flag after the next item.
    case '<':
    case '=': bigEndian = false; return true;
    case '>': bigEndian = true; return true;
    case 'w': wide = true; return true;
    default: return false;
  }
}

[[noreturn]] void BadCode(lua_State* L, char code) {
  char text[16];
  snprintf(text, sizeof text, "bad code `%c'", code);
  // luaL_argerror leaves by raising a Lua error, which is what makes the noreturn promise hold.
  luaL_argerror(L, 1, text);
  __builtin_unreachable();
}

// Collects the packed bytes outside the Lua stack. big is consulted on each Put, so a byte order
// change affects the items after it and not those already written.
struct PackOut {
  std::string bytes;
  bool big = false;
  void Put(uint64_t v, int count) {
    for (int i = 0; i < count; i++) {
      int shift = big ? (count - 1 - i) * 8 : i * 8;
      bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  }
  void PutUnits(const lua_WChar* w, size_t n) {
    for (size_t i = 0; i < n; i++) Put(w[i], 2);
  }
};

// Writes one string code (z, p, P, a, A) of a narrow or wide string.
void PackString(lua_State* L, PackOut& out, char code, bool wide, int arg) {
  TextArg text = CheckText(L, arg, wide);
  size_t len = text.len;
  // The prefix is one, two or four bytes wide for p, P and a; z and A have none. It holds the
  // length in characters, so UnpackString multiplies it by the unit size for wide strings.
  int prefix = code == 'p' ? 1 : code == 'P' ? 2 : code == 'a' ? 4 : 0;
  if (prefix > 0) out.Put(len, prefix);
  if (wide)
    out.PutUnits(text.units, len);
  else
    out.bytes.append(text.bytes, len);
  if (code == 'z') out.Put(0, wide ? 2 : 1);
}

// Reads the format from left to right, consuming one argument per repetition of a code, with
// settings and '@' consuming none. The bytes gather in out and become a Lua string at the end.
int StrPack(lua_State* L) {
  size_t flen;
  const char* fmt = luaL_checklstring(L, 1, &flen);
  PackOut out;
  int arg = 2;
  bool wide = false;
  // The field directive: an open field pads to its width when closed.
  bool fieldDone = false;
  size_t fieldStart = 0, fieldWidth = 0;
  char fieldFill = 0;
  for (size_t i = 0; i < flen;) {
    char code = fmt[i++];
    if (ReadSetting(code, out.big, wide)) continue;
    switch (code) {
      case '@': {
        // The first '@' with a nonzero width opens the field, and the next one closes it by
        // padding with the fill byte. "@8:32b@" writes one byte and then seven bytes of value 32.
        // Contents longer than the width are kept whole.
        size_t width = 0, fill = 0;
        while (i < flen && isdigit(static_cast<unsigned char>(fmt[i]))) width = width * 10 + static_cast<size_t>(fmt[i++] - '0');
        if (i < flen && fmt[i] == ':') {
          i++;
          while (i < flen && isdigit(static_cast<unsigned char>(fmt[i]))) fill = fill * 10 + static_cast<size_t>(fmt[i++] - '0');
        }
        // After one field has been closed, later '@' directives have no effect. The test follows
        // the digit loops so that their numbers are consumed and not mistaken for codes.
        if (fieldDone) continue;
        if (fieldWidth > 0) {
          size_t added = out.bytes.size() - fieldStart;
          if (added < fieldWidth) out.bytes.append(fieldWidth - added, fieldFill);
          fieldDone = true;
        } else {
          if (width > kMaxResultBytes) luaL_error(L, "memory allocation error: block too big");
          fieldStart = out.bytes.size();
          fieldWidth = width;
          fieldFill = static_cast<char>(fill);
        }
        continue;
      }
      default: break;
    }
    // The count repeats the code over successive arguments, so "b3" packs three numbers into a
    // byte each.
    size_t count = ReadCount(fmt, flen, i);
    for (size_t k = 0; k < count; k++, arg++) {
      switch (code) {
        case 'z':
        case 'p':
        case 'P':
        case 'a':
        case 'A': PackString(L, out, code, wide, arg); break;
        case 'f': {
          float v = static_cast<float>(luaL_checknumber(L, arg));
          uint32_t bits;
          memcpy(&bits, &v, sizeof bits);
          out.Put(bits, 4);
          break;
        }
        case 'd':
        case 'n': {
          double v = luaL_checknumber(L, arg);
          uint64_t bits;
          memcpy(&bits, &v, sizeof bits);
          out.Put(bits, 8);
          break;
        }
        case 'c':
        // Signed and unsigned codes write the same bytes; the difference shows when reading. -1 is
        // stored as FF, which StrUnpack returns as -1 for 'c' and 255 for 'b'.
        case 'b': out.Put(CheckLow32(L, arg), 1); break;
        case 'B':
          if (lua_type(L, arg) != LUA_TBOOLEAN) luaL_error(L, "expected a boolean");
          out.Put(lua_toboolean(L, arg) ? 1 : 0, 1);
          break;
        case 'h':
        case 'H': out.Put(CheckLow32(L, arg), 2); break;
        case 'i':
        case 'l':
        case 'I':
        case 'L': out.Put(CheckLow32(L, arg), 4); break;
        default: BadCode(L, code);
      }
      // Checked after each item, so a large count stops soon after the limit is crossed.
      if (out.bytes.size() > kMaxResultBytes) luaL_error(L, "memory allocation error: block too big");
    }
    wide = false;
  }
  lua_pushlstring(L, out.bytes.data(), out.bytes.size());
  return 1;
}

// A read cursor over the data. Take does no bounds check and moves pos, so a successful Has for
// the same number of bytes must come first.
struct UnpackIn {
  const unsigned char* data;
  size_t len;
  size_t pos;
  bool big = false;
  // pos may be len + 1 when the start lay past the data; testing it first keeps len - pos from
  // wrapping. In that state even Has(0) is false.
  bool Has(size_t n) const { return pos <= len && len - pos >= n; }
  uint64_t Take(int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; i++) {
      int shift = big ? (count - 1 - i) * 8 : i * 8;
      v |= static_cast<uint64_t>(data[pos++]) << shift;
    }
    return v;
  }
};

// Reads count wide units into a new wide string on the stack.
void PushUnits(lua_State* L, UnpackIn& in, size_t count) {
  // Units are assembled through Take, which applies the current byte order and makes no demand on
  // the alignment of the data.
  std::vector<lua_WChar> units(count);
  for (size_t i = 0; i < count; i++) units[i] = static_cast<lua_WChar>(in.Take(2));
  lua_pushlwstring(L, units.data(), count);
}

// Reads one string item; false (nothing read) when the data is short.
bool UnpackString(lua_State* L, UnpackIn& in, char code, bool wide, size_t count) {
  size_t unit = wide ? 2 : 1;
  size_t n;
  bool terminated = false;
  if (code == 'z') {
    // One character is enough to start; the string ends at its terminator
    // or, without one, with the data.
    if (!in.Has(unit)) return false;
    size_t at = in.pos;
    // Steps by whole units, so a wide string ends at a unit with both bytes zero and not at a zero
    // byte inside a character.
    for (; in.len - at >= unit; at += unit) {
      if (in.data[at] == 0 && (!wide || in.data[at + 1] == 0)) {
        terminated = true;
        break;
      }
    }
    n = (at - in.pos) / unit;
  } else if (code == 'A') {
    n = count;
  } else {
    int prefix = code == 'p' ? 1 : code == 'P' ? 2 : 4;
    if (!in.Has(static_cast<size_t>(prefix))) return false;
    // The prefix has to be read before the body can be checked. If the body is short, pos goes
    // back to the prefix, so the reported position is the start of the item that could not be
    // read.
    size_t mark = in.pos;
    n = static_cast<size_t>(in.Take(prefix));
    if (!in.Has(n * unit)) {
      in.pos = mark;
      return false;
    }
  }
  if (!in.Has(n * unit)) return false;
  if (wide)
    PushUnits(L, in, n);
  else {
    lua_pushlstring(L, reinterpret_cast<const char*>(in.data + in.pos), n);
    in.pos += n;
  }
  // The terminator is not part of the string but must be stepped over for the next item to start
  // in the right place.
  if (terminated) in.pos += unit;
  return true;
}

int StrUnpack(lua_State* L) {
  size_t len, flen;
  const char* data = luaL_checklstring(L, 1, &len);
  const char* fmt = luaL_checklstring(L, 2, &flen);
  // Starts below 1 are treated as 1; a fractional start is truncated.
  lua_Number start = std::trunc(luaL_optnumber(L, 3, 1));
  // From a start past the data nothing can be read, and the position
  // reported at the end is that start.
  bool beyond = start > static_cast<lua_Number>(len) + 1;
  size_t pos = beyond ? len + 1 : start > 1 ? static_cast<size_t>(start - 1) : 0;
  UnpackIn in{reinterpret_cast<const unsigned char*>(data), len, pos};
  lua_settop(L, 2);
  // Reserves the first result's slot, since the position is known only after the values have been
  // pushed above it.
  lua_pushnil(L);  // replaced by the position at the end
  int first = lua_gettop(L);
  bool wide = false;
  bool stopped = false;
  for (size_t i = 0; i < flen && !stopped;) {
    char code = fmt[i++];
    if (ReadSetting(code, in.big, wide)) continue;
    size_t count = ReadCount(fmt, flen, i);
    // For 'A' the count is the length of one string, in characters, not a repetition: "A5" reads
    // one five-character string, while "b5" reads five numbers.
    size_t repeats = code == 'A' ? 1 : count;
    for (size_t k = 0; k < repeats && !stopped; k++) {
      luaL_checkstack(L, 1, "too many results");
      int size = 0;
      switch (code) {
        case 'z':
        case 'p':
        case 'P':
        case 'a':
        case 'A': stopped = !UnpackString(L, in, code, wide, count); continue;
        case 'f':
        case 'c':
        case 'b':
        case 'B':
        case 'h':
        case 'H':
        case 'i':
        case 'l':
        case 'I':
        case 'L':
        case 'd':
        case 'n': break;
        default: BadCode(L, code);
      }
      size = code == 'd' || code == 'n' ? 8 : (code == 'f' || code == 'i' || code == 'l' || code == 'I' || code == 'L') ? 4
             : (code == 'h' || code == 'H') ? 2 : 1;
      // Short data ends the whole call without an error. The values read so far are returned, and
      // pos still points at the item that did not fit.
      if (!in.Has(static_cast<size_t>(size))) {
        stopped = true;
        continue;
      }
      uint64_t raw = in.Take(size);
      lua_Number v;
      switch (code) {
        case 'f': {
          uint32_t bits = static_cast<uint32_t>(raw);
          float x;
          memcpy(&x, &bits, sizeof x);
          v = x;
          break;
        }
        case 'd':
        case 'n': {
          double x;
          // raw is already in the host's integer form, whichever byte order the data had, so
          // copying its bits gives back the double.
          memcpy(&x, &raw, sizeof x);
          v = x;
          break;
        }
        case 'c': v = static_cast<int8_t>(raw); break;
        case 'h': v = static_cast<int16_t>(raw); break;
        case 'i':
        case 'l': v = static_cast<int32_t>(raw); break;
        case 'B': lua_pushboolean(L, raw != 0); continue;
        default: v = static_cast<lua_Number>(raw); break;
      }
      lua_pushnumber(L, v);
    }
    wide = false;
  }
  // The 1-based position of the first unread byte, usable as the start of another call. With five
  // bytes and "h3", two values are read and the position is 5.
  lua_pushnumber(L, beyond ? start : static_cast<lua_Number>(in.pos + 1));
  lua_replace(L, first);
  // Counts the reserved slot plus the values above it, so the position is returned even when
  // nothing could be read.
  return lua_gettop(L) - first + 1;
}

// Methods called on a string value find these same functions, with the string as argument 1. The
// null pair ends the list for luaL_openlib.
const luaL_reg kStringFunctions[] = {
    {"len", StrLen},       {"sub", StrSub},       {"lower", MapBytes<tolower>},
    {"upper", MapBytes<toupper>}, {"char", StrChar}, {"rep", StrRep},
    {"byte", StrByte},     {"format", StrFormat}, {"dump", StrDump},
    {"find", StrFind},     {"gfind", StrGfind},   {"gsub", StrGsub},
    {"lualex", StrLualex}, {nullptr, nullptr},
};

const luaL_reg kBinaryFunctions[] = {
    {"pack", StrPack},
    {"unpack", StrUnpack},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_string(lua_State* L) {
  luaL_openlib(L, LUA_STRLIBNAME, kStringFunctions, 0);
  // A copy is handed to lua_settypetable, so the library table remains for the next call and as
  // the result.
  lua_pushvalue(L, -1);
  lua_settypetable(L, LUA_TSTRING);
  // With a null name luaL_openlib adds to the table on top of the stack, so pack and unpack join
  // the same table and are also reachable as string methods.
  luaL_openlib(L, nullptr, kBinaryFunctions, 0);
  return 1;
}
