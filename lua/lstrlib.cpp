// The string library: slicing and case, pattern matching (find, gfind,
// gsub), format with the binary and literal options, escape expansion
// (lualex) and binary packing (pack, unpack). It is also the type table of
// strings, so strings have these functions as methods.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Implements functions that take arguments from the Lua stack, push results and return their
// count. The search functions fill a MatchState and call match, which recurses through the capture
// and repetition helpers; level and depth must be cleared before every fresh attempt. Formatting
// copies plain text, lets scanformat isolate an item, then hands it to snprintf or to a literal or
// binary writer. Packing and unpacking both walk a code string, Packer appending bytes and Reader
// consuming them, so the two must agree on widths and byte order.
typedef unsigned char uchar;

// Integer arguments clamped to a range that index arithmetic can use
// safely; huge or NaN values never reach an int conversion.
long long clampint(lua_Number n) {
  // NaN is the one value that differs from itself, and it becomes 0 here.
  if (!(n == n)) return 0;
  if (n > 2147483647.0) return 2147483647LL;
  if (n < -2147483648.0) return -2147483648LL;
  return static_cast<long long>(n);
}

long long checkint(lua_State* L, int arg) { return clampint(luaL_checknumber(L, arg)); }
long long optint(lua_State* L, int arg, long long def) {
  return lua_isnoneornil(L, arg) ? def : checkint(L, arg);
}

// A negative position counts from the end.
long long posrelat(long long pos, size_t len) {
  // With length 5, -1 gives 5 and -7 gives -1. The result can still lie outside the string, so
  // callers clamp or test it.
  return pos >= 0 ? pos : static_cast<long long>(len) + pos + 1;
}

// 32-bit truncation toward zero, the low word of out-of-range values.
uint32_t touint32(lua_Number n) {
  if (!(n == n) || std::isinf(n)) return 0;
  double t = std::trunc(n);
  // fmod keeps the sign of its first argument, so a negative remainder needs one addition of 2^32.
  // For example, 4294967297 gives 1, and -1.5 is cut to -1 and gives 4294967295.
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

int str_len(lua_State* L) {
  size_t l;
  luaL_checklstring(L, 1, &l);
  lua_pushnumber(L, static_cast<lua_Number>(l));
  return 1;
}

int str_sub(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  long long start = posrelat(checkint(L, 2), l);
  long long end = posrelat(optint(L, 3, -1), l);
  // For "hello" with arguments 2 and -2 the bounds resolve to 2 and 4, giving "ell". Both ends are
  // clamped before the comparison, so the pointer arithmetic below stays inside the string.
  if (start < 1) start = 1;
  if (end > static_cast<long long>(l)) end = static_cast<long long>(l);
  if (start <= end)
    lua_pushlstring(L, s + start - 1, static_cast<size_t>(end - start + 1));
  else
    lua_pushliteral(L, "");
  return 1;
}

int str_case(lua_State* L, bool upper) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  std::string out(s, l);
  // The uchar conversion matters because toupper and tolower are defined only for unsigned char
  // values and EOF, while a plain char may be negative.
  for (char& c : out) c = static_cast<char>(upper ? toupper(uchar(c)) : tolower(uchar(c)));
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}
int str_lower(lua_State* L) { return str_case(L, false); }
int str_upper(lua_State* L) { return str_case(L, true); }

int str_rep(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  long long n = checkint(L, 2);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (l == 0) n = 0;  // nothing to repeat, however often
  // A zero or negative count never enters the loop and gives the empty string.
  for (long long i = 0; i < n; i++) luaL_addlstring(&b, s, l);
  luaL_pushresult(&b);
  return 1;
}

int str_byte(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  long long pos = posrelat(optint(L, 2, 1), l);
  // A position outside the string returns no value at all, rather than nil.
  if (pos <= 0 || pos > static_cast<long long>(l)) return 0;
  lua_pushnumber(L, uchar(s[pos - 1]));
  return 1;
}

int str_char(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; i++) {
    long long c = checkint(L, i);
    // The comparison with the truncated argument catches NaN, which clampint turns into 0 and the
    // range test alone would accept. A fraction is allowed: 65.9 is written as byte 65.
    luaL_argcheck(L, c >= 0 && c <= 255 && static_cast<lua_Number>(c) == std::trunc(lua_tonumber(L, i)), i,
                  "invalid value");
    luaL_putchar(&b, static_cast<uchar>(c));
  }
  luaL_pushresult(&b);
  return 1;
}

// The buffer travels through the ud pointer, so successive chunks of the dump are appended in the
// order they arrive.
int dumpwriter(lua_State*, const void* p, size_t size, void* ud) {
  luaL_addlstring(static_cast<luaL_Buffer*>(ud), static_cast<const char*>(p), size);
  return 1;
}

int str_dump(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // lua_dump works on the function at the top of the stack, so surplus arguments are dropped
  // first.
  lua_settop(L, 1);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (!lua_dump(L, dumpwriter, &b)) luaL_error(L, "unable to dump given function");
  luaL_pushresult(&b);
  return 1;
}

// ---------------------------------------------------------------------
// Pattern matching.

const int kMaxCaptures = 32;
// Both markers are stored in a capture's len. They are negative so that they can't be mistaken for
// a real length, which is 0 or more.
const int kCapUnfinished = -1;
const int kCapPosition = -2;
// Nested matcher calls grow with the pattern; a bound keeps a hostile
// pattern from exhausting the native stack.
const int kMaxMatchDepth = 5000;
const char kEsc = '%';
// A pattern without any of these characters is searched as plain text by str_find, bypassing the
// matcher.
const char kSpecials[] = "^$*+?.([%-";

// State of one search. src_init stays at the start of the whole subject even when the search
// begins later, so position captures count from there. The ends are pointers, not terminators, so
// subject and pattern may contain zero bytes. Entries of capture below level are in use, either
// closed, open or position markers.
struct MatchState {
  const char* src_init;
  const char* src_end;
  const char* p_end;
  lua_State* L;
  int level;
  int depth;
  struct {
    const char* init;
    long len;
  } capture[kMaxCaptures];
};

// Returns the end of the matched text, or null when the pattern from p can't match at s. It is
// declared early because the helpers below call it to match the rest of the pattern.
const char* match(MatchState* ms, const char* s, const char* p);

// Turns a digit character into a capture index, so '1' becomes 0. '0' becomes -1 and raises the
// error, as does a capture that is not yet opened or not yet closed.
int check_capture(MatchState* ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
    return luaL_error(ms->L, "invalid capture index");
  return l;
}

// Searching from the newest capture down pairs each ')' with the innermost open '('. In "((a)b)"
// the first ')' closes index 1 and the second closes index 0. A ')' with nothing open raises the
// error.
int capture_to_close(MatchState* ms) {
  int level = ms->level;
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == kCapUnfinished) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after one single-character item: a plain character, a '%' pair or a
// whole bracket set. It checks that the item is complete, so singlematch can read it without its
// own bounds tests.
const char* classend(MatchState* ms, const char* p) {
  char c = *p++;
  if (c == kEsc) {
    if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (ends with `%%')");
    return p + 1;
  }
  if (c == '[') {
    if (p < ms->p_end && *p == '^') p++;
    do {
      if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (missing `]')");
      // One character is consumed before ']' is tested, so a ']' in first place belongs to the
      // set, as in "[]a]". An escaped character is skipped with its '%', so "%]" does not end the
      // set.
      char d = *p++;
      if (d == kEsc && p < ms->p_end) p++;
    } while (p >= ms->p_end || *p != ']');
    return p + 1;
  }
  return p;
}

// An upper case letter selects the complement of its class, so 'D' accepts whatever 'd' rejects.
// Other characters stand for themselves, which is how "%." matches a dot. c must be in unsigned
// char range for the ctype calls.
bool match_class(int c, int cl) {
  bool res;
  switch (tolower(cl)) {
    case 'a': res = isalpha(c); break;
    case 'c': res = iscntrl(c); break;
    case 'd': res = isdigit(c); break;
    case 'l': res = islower(c); break;
    case 'p': res = ispunct(c); break;
    case 's': res = isspace(c); break;
    case 'u': res = isupper(c); break;
    case 'w': res = isalnum(c); break;
    case 'x': res = isxdigit(c); break;
    case 'z': res = (c == 0); break;
    default: return cl == c;
  }
  return isupper(cl) ? !res : res;
}

// p points at '[', ec at the closing ']'.
bool matchbracketclass(int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  // The loop's ++p steps over '[' or '^' at first and over the last item handled afterwards.
  // Leaving the loop means that no item matched, which is a success only for a negated set.
  while (++p < ec) {
    if (*p == kEsc) {
      p++;
      if (match_class(c, uchar(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      p += 2;
      if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
    } else if (uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool singlematch(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case kEsc: return match_class(c, uchar(*(p + 1)));
    // ep comes from classend and is one past the item, so ep - 1 is the closing ']'.
    case '[': return matchbracketclass(c, p, ep - 1);
    default: return uchar(*p) == c;
  }
}

// p points at the two delimiters of a "%b" item. On "(a(b)c)d" with "()", the count goes 1, 2, 1,
// 0 and the result points at 'd'. Null is returned if s is not at the opener or the text ends
// before the count reaches 0.
const char* matchbalance(MatchState* ms, const char* s, const char* p) {
  if (p + 1 >= ms->p_end) luaL_error(ms->L, "unbalanced pattern");
  if (s >= ms->src_end || *s != *p) return nullptr;
  char b = *p, e = *(p + 1);
  int cont = 1;
  while (++s < ms->src_end) {
    // The closer is tested first, so with two equal delimiters the next occurrence closes the item
    // instead of nesting deeper.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

// Greedy repetition: counts as many repeats as possible, then gives them back one at a time until
// the rest of the pattern matches. ep points at the repeat sign, so the rest starts at ep + 1.
const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
  long i = 0;
  while (s + i < ms->src_end && singlematch(uchar(*(s + i)), p, ep)) i++;
  // i must be signed, because zero repeats are also tried and the loop ends when i reaches -1.
  while (i >= 0) {
    const char* res = match(ms, s + i, ep + 1);
    if (res) return res;
    i--;
  }
  return nullptr;
}

// Shortest repetition: tries the rest of the pattern first and takes one more character only when
// that fails. For "a-b" on "aab" the rest is tried at offsets 0, 1 and 2, and matches at 2.
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    const char* res = match(ms, s, ep + 1);
    if (res) return res;
    if (s < ms->src_end && singlematch(uchar(*s), p, ep))
      s++;
    else
      return nullptr;
  }
}

// Opens a capture and matches the rest of the pattern from inside this call, so that a failure can
// be undone here. what is the marker kept in len: unfinished until end_capture sets a length, or
// position for "()".
const char* start_capture(MatchState* ms, const char* s, const char* p, int what) {
  int level = ms->level;
  if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char* res = match(ms, s, p);
  // Dropping the level lets an alternative tried by a caller reuse the slot.
  if (res == nullptr) ms->level--;
  return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p) {
  int l = capture_to_close(ms);
  ms->capture[l].len = static_cast<long>(s - ms->capture[l].init);
  const char* res = match(ms, s, p);
  // The capture is opened again on failure, because backtracking may reach the same ')' later with
  // a different end.
  if (res == nullptr) ms->capture[l].len = kCapUnfinished;
  return res;
}

const char* match_capture(MatchState* ms, const char* s, int l) {
  l = check_capture(ms, l);
  size_t len = static_cast<size_t>(ms->capture[l].len);
  // For a position capture the marker -2 converts to a huge size_t, so the length test fails and a
  // back reference to it never matches. Comparing the remaining length first also keeps memcmp
  // inside the subject.
  if (static_cast<size_t>(ms->src_end - s) >= len && memcmp(ms->capture[l].init, s, len) == 0) return s + len;
  return nullptr;
}

// Counts nested match calls for as long as each one lives. Since the destructor does the
// decrement, every return path in match is covered.
struct DepthGuard {
  MatchState* ms;
  explicit DepthGuard(MatchState* m) : ms(m) {
    if (++ms->depth > kMaxMatchDepth) {
      // The count is cleared before the error is raised. If the error unwinds the stack, the
      // guards of the outer calls find 0 and leave it there instead of going negative.
      ms->depth = 0;
      luaL_error(ms->L, "pattern too complex");
    }
  }
  ~DepthGuard() {
    if (ms->depth > 0) ms->depth--;
  }
};

// Matches the pattern from p against the subject at s. Items that need no backtracking advance s
// and p and loop, so a long literal pattern uses one call; captures, '?' and repetitions recurse.
// For "a+b" on "aab", the first 'a' is taken here, max_expand takes the second, and a nested call
// matches 'b' and returns offset 3.
const char* match(MatchState* ms, const char* s, const char* p) {
  DepthGuard guard(ms);
  for (;;) {
    // An exhausted pattern is a success wherever the subject stands, since a match need not reach
    // the end of the text.
    if (p >= ms->p_end) return s;
    switch (*p) {
      case '(':
        if (p + 1 < ms->p_end && *(p + 1) == ')') return start_capture(ms, s, p + 2, kCapPosition);
        return start_capture(ms, s, p + 1, kCapUnfinished);
      case ')':
        return end_capture(ms, s, p + 1);
      case kEsc:
        if (p + 1 < ms->p_end && *(p + 1) == 'b') {
          s = matchbalance(ms, s, p + 2);
          if (s == nullptr) return nullptr;
          // The item is four characters long: '%', 'b' and the two delimiters that matchbalance
          // has checked for.
          p += 4;
          continue;
        }
        if (p + 1 < ms->p_end && isdigit(uchar(*(p + 1)))) {
          s = match_capture(ms, s, uchar(*(p + 1)));
          if (s == nullptr) return nullptr;
          p += 2;
          continue;
        }
        break;
      case '$':
        // '$' is an anchor only as the last pattern character; elsewhere it drops out of the
        // switch and is matched literally.
        if (p + 1 == ms->p_end) return (s == ms->src_end) ? s : nullptr;
        break;
      default:
        break;
    }
    const char* ep = classend(ms, p);
    // The bounds test must come first, because s may equal src_end, where there is no subject
    // character to read.
    bool m = s < ms->src_end && singlematch(uchar(*s), p, ep);
    char next = ep < ms->p_end ? *ep : '\0';
    switch (next) {
      case '?': {
        // The character is taken first if possible. If the rest then fails, the loop carries on
        // after the '?' without consuming anything.
        if (m) {
          const char* res = match(ms, s + 1, ep + 1);
          if (res) return res;
        }
        p = ep + 1;
        continue;
      }
      case '*':
        return max_expand(ms, s, p, ep);
      case '+':
        // One character is required here, and max_expand then handles zero or more from the next
        // one.
        return m ? max_expand(ms, s + 1, p, ep) : nullptr;
      case '-':
        return min_expand(ms, s, p, ep);
      default:
        if (!m) return nullptr;
        s++;
        p = ep;
        continue;
    }
  }
}

void push_onecapture(MatchState* ms, int i) {
  long l = ms->capture[i].len;
  // Reached when a pattern such as "(a" matches with its parenthesis still open.
  if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
  if (l == kCapPosition)
    lua_pushnumber(ms->L, static_cast<lua_Number>(ms->capture[i].init - ms->src_init + 1));
  else
    lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int push_captures(MatchState* ms, const char* s, const char* e) {
  luaL_checkstack(ms->L, ms->level, "too many captures");
  // A pattern without captures yields the whole match, unless s is null. str_find passes null
  // because it has already pushed the match's bounds.
  if (ms->level == 0 && s) {
    lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
    return 1;
  }
  for (int i = 0; i < ms->level; i++) push_onecapture(ms, i);
  return ms->level;
}

void initmatch(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
  ms->L = L;
  ms->src_init = s;
  ms->src_end = s + ls;
  ms->p_end = p + lp;
  ms->level = 0;
  ms->depth = 0;
}

const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2) {
  if (l2 == 0) return s1;
  // This test must precede the subtraction, which would wrap for a needle longer than the text.
  if (l2 > l1) return nullptr;
  const char* last = s1 + (l1 - l2);
  for (const char* s = s1; s <= last; s++)
    if (*s == *s2 && memcmp(s + 1, s2 + 1, l2 - 1) == 0) return s;
  return nullptr;
}

bool has_specials(const char* p, size_t l) {
  // strchr also finds the terminator of kSpecials, so a zero byte in the pattern has to be
  // excluded explicitly.
  for (size_t i = 0; i < l; i++)
    if (strchr(kSpecials, p[i]) && p[i] != '\0') return true;
  return false;
}

int str_find(lua_State* L) {
  size_t l1, l2;
  const char* s = luaL_checklstring(L, 1, &l1);
  const char* p = luaL_checklstring(L, 2, &l2);
  long long init = posrelat(optint(L, 3, 1), l1) - 1;
  // The start is clamped to the subject, with its end allowed, so that an empty pattern can still
  // match there. For "hello" and -2, posrelat gives 4 and init becomes 3.
  if (init < 0) init = 0;
  else if (init > static_cast<long long>(l1)) init = static_cast<long long>(l1);
  if (lua_toboolean(L, 4) || !has_specials(p, l2)) {
    const char* s2 = lmemfind(s + init, l1 - static_cast<size_t>(init), p, l2);
    if (s2) {
      lua_pushnumber(L, static_cast<lua_Number>(s2 - s + 1));
      lua_pushnumber(L, static_cast<lua_Number>(s2 - s + l2));
      return 2;
    }
  } else {
    MatchState ms;
    bool anchor = (l2 > 0 && *p == '^');
    // The '^' is removed before matching, because match itself treats that character as a literal.
    const char* pp = anchor ? p + 1 : p;
    initmatch(&ms, L, s, l1, pp, l2 - (anchor ? 1 : 0));
    const char* s1 = s + init;
    do {
      ms.level = 0;
      ms.depth = 0;
      const char* e = match(&ms, s1, pp);
      if (e) {
        lua_pushnumber(L, static_cast<lua_Number>(s1 - s + 1));
        // e is one past the match counting from 0, which equals the last matched position counting
        // from 1. An empty match therefore reports an end one less than its start.
        lua_pushnumber(L, static_cast<lua_Number>(e - s));
        return push_captures(&ms, nullptr, nullptr) + 2;
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  lua_pushnil(L);
  return 1;
}

// One iterator step. The subject, pattern and next offset live in upvalues 1 to 3, so every
// iterator made by str_gfind has its own progress. A leading '^' is not stripped, so it matches a
// literal caret.
int gfind_aux(lua_State* L) {
  const char* s = lua_tostring(L, lua_upvalueindex(1));
  size_t ls = lua_strlen(L, lua_upvalueindex(1));
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  size_t lp = lua_strlen(L, lua_upvalueindex(2));
  lua_Number posn = lua_tonumber(L, lua_upvalueindex(3));
  size_t pos = posn < 0 ? 0 : static_cast<size_t>(posn);
  MatchState ms;
  initmatch(&ms, L, s, ls, p, lp);
  // An offset beyond the subject starts past src_end, so the loop is skipped and returning no
  // value ends the iteration.
  for (const char* src = s + (pos > ls ? ls + 1 : pos); src <= ms.src_end; src++) {
    ms.level = 0;
    ms.depth = 0;
    const char* e = match(&ms, src, p);
    if (e) {
      size_t newstart = static_cast<size_t>(e - s);
      // An empty match must move the offset on, or the next call would find it again. With "ab"
      // and an empty pattern the matches are at 0, 1 and 2, and the stored offset 3 then stops the
      // search.
      if (e == src) newstart++;
      lua_pushnumber(L, static_cast<lua_Number>(newstart));
      lua_replace(L, lua_upvalueindex(3));
      return push_captures(&ms, src, e);
    }
  }
  return 0;
}

int str_gfind(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  // Exactly two values must be on the stack, so that with the 0 pushed next they become upvalues
  // 1, 2 and 3.
  lua_settop(L, 2);
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, gfind_aux, 3);
  return 1;
}

bool isnarrowstring(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// Appends the replacement for one match. Stack index 3 is counted from the bottom, so it still
// names the replacement whatever has been pushed above it.
void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  lua_State* L = ms->L;
  if (isnarrowstring(L, 3)) {
    const char* news = lua_tostring(L, 3);
    size_t l = lua_strlen(L, 3);
    for (size_t i = 0; i < l; i++) {
      if (news[i] != kEsc) {
        luaL_putchar(b, news[i]);
        continue;
      }
      i++;
      // A lone '%' at the end of the replacement is dropped.
      if (i >= l) break;
      if (!isdigit(uchar(news[i]))) {
        luaL_putchar(b, news[i]);
      } else {
        // "%1" needs a capture in the pattern, since the whole match is not offered as a
        // substitute here, and "%0" raises an error.
        int level = check_capture(ms, uchar(news[i]));
        push_onecapture(ms, level);
        luaL_addvalue(b);
      }
    }
  } else {
    lua_pushvalue(L, 3);
    int n = push_captures(ms, s, e);
    lua_call(L, n, 1);
    // A result that is neither a narrow string nor a number adds nothing, so the matched text
    // disappears. The value must still be popped to keep the stack level.
    if (isnarrowstring(L, -1))
      luaL_addvalue(b);
    else
      lua_pop(L, 1);
  }
}

int str_gsub(lua_State* L) {
  size_t srcl, lp;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checklstring(L, 2, &lp);
  // The default limit allows one match at each character and one at the end, the largest number
  // possible. A limit of 0 or less copies the subject unchanged.
  long long max_s = optint(L, 4, static_cast<long long>(srcl) + 1);
  luaL_argcheck(L, lua_gettop(L) >= 3 && (isnarrowstring(L, 3) || lua_isfunction(L, 3)), 3,
                "string or function expected");
  bool anchor = (lp > 0 && *p == '^');
  if (anchor) {
    p++;
    lp--;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  MatchState ms;
  initmatch(&ms, L, src, srcl, p, lp);
  long long n = 0;
  while (n < max_s) {
    ms.level = 0;
    ms.depth = 0;
    const char* e = match(&ms, src, p);
    if (e) {
      n++;
      add_s(&ms, &b, src, e);
    }
    // A non-empty match is skipped over; otherwise one subject character is copied so that the
    // loop always advances. For "abc" with an empty pattern and "-", this builds "-a-b-c-" with a
    // count of 4.
    if (e && e > src)
      src = e;
    else if (src < ms.src_end)
      luaL_putchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  // Whatever follows the last attempt, because of the limit or an anchor, is copied as it is.
  luaL_addlstring(&b, src, static_cast<size_t>(ms.src_end - src));
  luaL_pushresult(&b);
  lua_pushnumber(L, static_cast<lua_Number>(n));
  return 2;
}

// ---------------------------------------------------------------------
// format.

const int kMaxFormat = 20;
const char kFlags[] = "-+ #0";

bool isflag(char c) { return c != '\0' && strchr(kFlags, c) != nullptr; }

// Copies the item's flags, width and precision into form ("%" ... with
// the option letter appended) and returns the position of the option.
const char* scanformat(lua_State* L, const char* p, const char* end, char* form, bool* hasprecision) {
  const char* start = p;
  while (p < end && isflag(*p)) p++;
  // Width and precision take at most two digits each, which bounds the output that buff must hold.
  // A third digit is caught by the error check further down.
  if (p < end && isdigit(uchar(*p))) p++;
  if (p < end && isdigit(uchar(*p))) p++;
  if (p < end && *p == '.') {
    p++;
    *hasprecision = true;
    if (p < end && isdigit(uchar(*p))) p++;
    if (p < end && isdigit(uchar(*p))) p++;
  }
  if (p < end && isdigit(uchar(*p))) luaL_error(L, "invalid format (width or precision too long)");
  // With this limit at most 18 characters are copied, and '%', the option and the terminator bring
  // the total to 21, which fits the caller's array.
  if (p - start + 2 > kMaxFormat) luaL_error(L, "invalid format (too long)");
  form[0] = '%';
  size_t n = static_cast<size_t>(p - start);
  memcpy(form + 1, start, n);
  form[n + 1] = (p < end) ? *p : '\0';
  form[n + 2] = '\0';
  return p;
}

void addquoted(lua_State* L, luaL_Buffer* b, int arg) {
  size_t l;
  const char* s = luaL_checklstring(L, arg, &l);
  luaL_putchar(b, '"');
  for (size_t i = 0; i < l; i++) {
    switch (s[i]) {
      case '"':
      case '\\':
      case '\n':
        // A newline is written as a backslash followed by the real line break, so the quoted text
        // spans lines.
        luaL_putchar(b, '\\');
        luaL_putchar(b, s[i]);
        break;
      case '\0':
        // Three digits are written so that a digit following in the text is not read as part of
        // the escape.
        luaL_addlstring(b, "\\000", 4);
        break;
      default:
        luaL_putchar(b, s[i]);
        break;
    }
  }
  luaL_putchar(b, '"');
}

// The escape letter of a control unit, or 0.
char ctlescape(unsigned c) {
  switch (c) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    default: return 0;
  }
}

void addliteral(lua_State* L, luaL_Buffer* b, int arg) {
  char tmp[16];
  if (lua_type(L, arg) == LUA_TWSTRING) {
    size_t l = lua_strlen(L, arg);
    const lua_WChar* w = lua_towstring(L, arg);
    luaL_addlstring(b, "L\"", 2);
    for (size_t i = 0; i < l; i++) {
      unsigned c = w[i];
      char e = ctlescape(c);
      if (e) {
        luaL_putchar(b, '\\');
        luaL_putchar(b, e);
      } else if (c == '"' || c == '\\') {
        luaL_putchar(b, '\\');
        // The value test comes first because isprint is defined only for unsigned char values and
        // EOF.
        luaL_putchar(b, static_cast<char>(c));
      } else if (c >= 256 || !isprint(static_cast<int>(c))) {
        // Four digits are always written for a wide unit, the most that str_lualex reads in wide
        // mode, so a hex digit after it stays separate. The narrow branch uses two for the same
        // reason.
        snprintf(tmp, sizeof tmp, "\\x%04x", c);
        luaL_addstring(b, tmp);
      } else {
        luaL_putchar(b, static_cast<char>(c));
      }
    }
    luaL_putchar(b, '"');
    return;
  }
  size_t l;
  const char* s = luaL_checklstring(L, arg, &l);
  luaL_putchar(b, '"');
  for (size_t i = 0; i < l; i++) {
    unsigned c = uchar(s[i]);
    char e = ctlescape(c);
    if (e) {
      luaL_putchar(b, '\\');
      luaL_putchar(b, e);
    } else if (c == '"' || c == '\\') {
      luaL_putchar(b, '\\');
      luaL_putchar(b, static_cast<char>(c));
    } else if (!isprint(static_cast<int>(c))) {
      snprintf(tmp, sizeof tmp, "\\x%02x", c);
      luaL_addstring(b, tmp);
    } else {
      luaL_putchar(b, static_cast<char>(c));
    }
  }
  luaL_putchar(b, '"');
}

// Shifting the integer instead of copying memory gives the lowest byte first on any host. Writing
// 258 in two bytes gives 2, 1.
void putle(luaL_Buffer* b, uint64_t v, int n) {
  for (int i = 0; i < n; i++) luaL_putchar(b, static_cast<char>((v >> (8 * i)) & 0xff));
}

void addbinary(lua_State* L, luaL_Buffer* b, int arg, char letter) {
  switch (letter) {
    case 'F': {
      double d = luaL_checknumber(L, arg);
      uint64_t u;
      // The bit pattern is copied into an integer of equal size, so putle can write the number's
      // bytes in a fixed order.
      memcpy(&u, &d, 8);
      putle(b, u, 8);
      break;
    }
    case 'f': {
      float f = static_cast<float>(luaL_checknumber(L, arg));
      uint32_t u;
      memcpy(&u, &f, 4);
      putle(b, u, 4);
      break;
    }
    // The integer letters differ only in how many low bytes they keep: 4, 2 or 1. A value of 257
    // under 'b' is written as 1.
    case 'd': putle(b, touint32(luaL_checknumber(L, arg)), 4); break;
    case 'w': putle(b, touint32(luaL_checknumber(L, arg)), 2); break;
    case 'b': putle(b, touint32(luaL_checknumber(L, arg)), 1); break;
    default: break;
  }
}

int str_format(lua_State* L) {
  int arg = 1;
  size_t sfl;
  const char* strfrmt = luaL_checklstring(L, arg, &sfl);
  const char* end = strfrmt + sfl;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (strfrmt < end) {
    if (*strfrmt != '%') {
      luaL_putchar(&b, *strfrmt++);
      continue;
    }
    // After a lone '%' at the end of the format the option reads as '\0' and ends in the invalid
    // option error.
    if (++strfrmt < end && *strfrmt == '%') {
      luaL_putchar(&b, *strfrmt++);
      continue;
    }
    char form[kMaxFormat + 4];
    char buff[512];
    bool hasprecision = false;
    if (strfrmt + 1 < end && isdigit(uchar(*strfrmt)) && *(strfrmt + 1) == '$')
      return luaL_error(L, "obsolete option (d$) to `format'");
    // arg starts at the format itself, so the first item uses argument 2. "%%" consumes no
    // argument.
    arg++;
    strfrmt = scanformat(L, strfrmt, end, form, &hasprecision);
    char opt = strfrmt < end ? *strfrmt++ : '\0';
    int n = 0;
    switch (opt) {
      case 'c':
      case 'd':
      case 'i':
        // The value wraps to 32 bits before it is read as signed, so 4294967295 prints as -1 with
        // "%d". The casts also give snprintf exactly the type its option expects.
        n = snprintf(buff, sizeof buff, form, static_cast<int>(static_cast<int32_t>(touint32(luaL_checknumber(L, arg)))));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        n = snprintf(buff, sizeof buff, form, static_cast<unsigned>(touint32(luaL_checknumber(L, arg))));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        // The largest finite doubles have 309 integer digits, so even with 99 decimals, a point
        // and a sign the text is about 410 characters and fits buff.
        n = snprintf(buff, sizeof buff, form, static_cast<double>(luaL_checknumber(L, arg)));
        break;
      case 'q':
        addquoted(L, &b, arg);
        continue;
      case 'Q':
        addliteral(L, &b, arg);
        continue;
      case 'B': {
        int t = lua_type(L, arg);
        // nil and an absent argument are accepted and print as false.
        if (t != LUA_TBOOLEAN && t != LUA_TNIL && t != LUA_TNONE) luaL_typerror(L, arg, "boolean");
        if (lua_toboolean(L, arg))
          luaL_addlstring(&b, "true", 4);
        else
          luaL_addlstring(&b, "false", 5);
        continue;
      }
      case 'b': {
        char letter = strfrmt < end ? *strfrmt++ : '\0';
        addbinary(L, &b, arg, letter);
        continue;
      }
      case 's': {
        size_t l;
        const char* s = luaL_checklstring(L, arg, &l);
        // A width is at most 99, so it could not pad a string this long. The string is appended
        // through the Lua stack, without passing through buff.
        if (!hasprecision && l >= 100) {
          lua_pushvalue(L, arg);
          luaL_addvalue(&b);
          continue;
        }
        n = snprintf(buff, sizeof buff, form, s);
        break;
      }
      default:
        return luaL_error(L, "invalid option to `format'");
    }
    // The returned length is used rather than a search for a terminator, so a zero byte made by
    // "%c" is kept. The clamps cover a failed or truncated conversion.
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof buff)) n = sizeof buff - 1;
    luaL_addlstring(&b, buff, static_cast<size_t>(n));
  }
  luaL_pushresult(&b);
  return 1;
}

// ---------------------------------------------------------------------
// lualex: backslash escapes of a narrow text, narrow or wide output.

int hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the text once and expands escapes into bytes. In wide mode each character becomes two
// bytes, low byte first, and the result is still a narrow string holding those bytes. The mode
// argument is truncated, so 0.5 selects narrow output.
int str_lualex(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  bool wide = static_cast<long long>(clampint(luaL_checknumber(L, 2))) != 0;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  auto put = [&](unsigned v) {
    luaL_putchar(&b, static_cast<char>(v & 0xff));
    if (wide) luaL_putchar(&b, '\0');
  };
  size_t i = 0;
  while (i < l) {
    char c = s[i++];
    if (c != '\\') {
      put(uchar(c));
      continue;
    }
    if (i >= l) {
      // A backslash with nothing after it produces a zero character.
      put(0);
      break;
    }
    char e = s[i++];
    switch (e) {
      case 'a': put(7); break;
      case 'b': put(8); break;
      case 'f': put(12); break;
      case 'n': put(10); break;
      case 'r': put(13); break;
      case 't': put(9); break;
      case 'v': put(11); break;
      case 'x': {
        size_t maxd = wide ? 4 : 2, nd = 0;
        unsigned v = 0;
        // At most 2 digits are read in narrow mode and 4 in wide mode, so "\x414" gives 'A' and
        // then '4' when narrow, but the single unit 0x0414 when wide.
        while (nd < maxd && i < l && hexval(uchar(s[i])) >= 0) {
          v = v * 16 + static_cast<unsigned>(hexval(uchar(s[i++])));
          nd++;
        }
        if (nd == 0) {
          put('x');
        } else {
          // The bytes are written directly, because put would clear the high byte of a wide unit.
          luaL_putchar(&b, static_cast<char>(v & 0xff));
          if (wide) luaL_putchar(&b, static_cast<char>((v >> 8) & 0xff));
        }
        break;
      }
      default:
        if (isdigit(uchar(e))) {
          unsigned v = static_cast<unsigned>(e - '0');
          // The first digit is already in v, so up to two more are read. "\300" is decimal here
          // and is reduced to 300 - 256 = 44.
          for (int nd = 1; nd < 3 && i < l && isdigit(uchar(s[i])); nd++) v = v * 10 + static_cast<unsigned>(s[i++] - '0');
          put(v % 256);
        } else {
          // Any other character stands for itself, which covers an escaped quote or backslash.
          put(uchar(e));
        }
        break;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// ---------------------------------------------------------------------
// pack and unpack.

struct Packer {
  std::string out;
  bool big = false;
  void put(uint64_t v, int n) {
    for (int i = 0; i < n; i++) {
      // For the value 0x0102 in two bytes, the shifts are 0 then 8 in little-endian order, giving
      // 02 01, and 8 then 0 in big-endian order, giving 01 02.
      int shift = big ? 8 * (n - 1 - i) : 8 * i;
      out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
  }
};

bool isblankcode(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }

// The decimal count after a code; a missing count or 0 means 1.
long long readcount(const char*& f, const char* end) {
  long long n = 0;
  bool any = false;
  while (f < end && isdigit(uchar(*f))) {
    // The value stops growing at nine digits, so it can't overflow, while further digits are still
    // consumed and not mistaken for codes.
    if (n < 100000000) n = n * 10 + (*f - '0');
    f++;
    any = true;
  }
  return (!any || n == 0) ? 1 : n;
}

int badcode(lua_State* L, char c) {
  char msg[32];
  snprintf(msg, sizeof msg, "bad code `%c'", c);
  return luaL_argerror(L, 1, msg);
}

// Walks the codes and takes one argument per repetition. A count therefore repeats the whole code,
// strings included: "A3" packs three strings here, whereas str_unpack reads it as one string of
// three characters.
int str_pack(lua_State* L) {
  size_t fl;
  const char* f = luaL_checklstring(L, 1, &fl);
  const char* end = f + fl;
  int arg = 2;
  Packer pk;
  bool fieldOpen = false, fieldClosed = false;
  size_t fieldStart = 0, fieldWidth = 0;
  int fieldFill = 0;
  bool widePrefix = false;
  while (f < end) {
    char c = *f++;
    if (isblankcode(c)) continue;
    if (c == '@') {
      long long n = -1;
      if (f < end && isdigit(uchar(*f))) {
        n = 0;
        while (f < end && isdigit(uchar(*f))) {
          if (n < 100000000) n = n * 10 + (*f - '0');
          f++;
        }
      }
      int fill = 0;
      if (f < end && *f == ':') {
        f++;
        long long v = 0;
        while (f < end && isdigit(uchar(*f))) {
          if (v < 100000000) v = v * 10 + (*f - '0');
          f++;
        }
        fill = static_cast<int>(v & 0xff);
      }
      // Only the first pair of '@' forms a field. Later ones are parsed, so that their digits
      // don't become codes, and then ignored.
      if (fieldClosed) continue;
      if (fieldOpen) {
        // Padding brings the field up to its width and never cuts it. With "@8:0z@" and "abc" the
        // text takes 4 bytes, so 4 fill bytes follow.
        if (pk.out.size() - fieldStart < fieldWidth) pk.out.append(fieldWidth - (pk.out.size() - fieldStart), static_cast<char>(fieldFill));
        fieldOpen = false;
        fieldClosed = true;
      } else {
        fieldOpen = true;
        fieldStart = pk.out.size();
        fieldWidth = n < 0 ? 0 : static_cast<size_t>(n);
        fieldFill = fill;
      }
      continue;
    }
    if (c == 'w') {
      // The prefix lasts until the next code, across blanks and '@', and that code clears it even
      // if it has no wide form.
      widePrefix = true;
      continue;
    }
    bool wide = widePrefix;
    widePrefix = false;
    long long count = readcount(f, end);
    switch (c) {
      case '<':
      // These continue statements go on to the next code, so a byte order mark takes no argument.
      case '=': pk.big = false; continue;
      case '>': pk.big = true; continue;
      default: break;
    }
    for (long long k = 0; k < count; k++) {
      switch (c) {
        case 'z':
        case 'p':
        case 'P':
        case 'a':
        case 'A': {
          size_t l;
          if (wide) {
            const lua_WChar* w = luaL_checklwstring(L, arg++, &l);
            // The length prefix of a wide string counts units, not bytes. str_unpack relies on
            // this when it works out how much to read.
            if (c == 'p') pk.put(l, 1);
            else if (c == 'P') pk.put(l, 2);
            else if (c == 'a') pk.put(l, 4);
            for (size_t i = 0; i < l; i++) pk.put(w[i], 2);
            if (c == 'z') pk.put(0, 2);
          } else {
            const char* s = luaL_checklstring(L, arg++, &l);
            if (c == 'p') pk.put(l, 1);
            else if (c == 'P') pk.put(l, 2);
            else if (c == 'a') pk.put(l, 4);
            pk.out.append(s, l);
            if (c == 'z') pk.out.push_back('\0');
          }
          break;
        }
        case 'f': {
          float v = static_cast<float>(luaL_checknumber(L, arg++));
          uint32_t u;
          memcpy(&u, &v, 4);
          pk.put(u, 4);
          break;
        }
        case 'd':
        case 'n': {
          double v = luaL_checknumber(L, arg++);
          uint64_t u;
          memcpy(&u, &v, 8);
          pk.put(u, 8);
          break;
        }
        case 'c':
        // Signed and unsigned codes write the same bytes; only str_unpack tells them apart. -1
        // under either code gives 0xff.
        case 'b': pk.put(touint32(luaL_checknumber(L, arg++)), 1); break;
        case 'h':
        case 'H': pk.put(touint32(luaL_checknumber(L, arg++)), 2); break;
        case 'i':
        case 'l':
        case 'I':
        // The long codes are 4 bytes on every platform, whatever the size of a C long.
        case 'L': pk.put(touint32(luaL_checknumber(L, arg++)), 4); break;
        case 'B':
          // No truth conversion is made here: nil or a number raises an error.
          if (lua_type(L, arg) != LUA_TBOOLEAN) luaL_error(L, "expected a boolean");
          pk.put(lua_toboolean(L, arg++) ? 1 : 0, 1);
          break;
        default: return badcode(L, c);
      }
    }
  }
  lua_pushlstring(L, pk.out.data(), pk.out.size());
  return 1;
}

// A cursor over the packed bytes. pos must never exceed len, because has subtracts them. get and
// peek do no checks of their own, so the caller tests the size first.
struct Reader {
  const uchar* d;
  size_t len;
  size_t pos;
  bool big = false;
  // Written as a subtraction so that a large n can't overflow, as pos + n could.
  bool has(size_t n) const { return n <= len - pos; }
  uint64_t get(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
      uint64_t byte = d[pos + i];
      int shift = big ? 8 * (n - 1 - i) : 8 * i;
      v |= byte << shift;
    }
    pos += static_cast<size_t>(n);
    return v;
  }
  // Reads without moving the cursor, so that str_unpack can examine an item and still leave it
  // unread.
  uint64_t peek(size_t at, int n) const {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
      uint64_t byte = d[at + i];
      int shift = big ? 8 * (n - 1 - i) : 8 * i;
      v |= byte << shift;
    }
    return v;
  }
};

// The caller must have checked that 2 * units bytes remain. Units are assembled byte by byte, so
// the data needs no alignment and the chosen byte order applies. The cursor is advanced by get.
void pushwide(lua_State* L, Reader& r, size_t units) {
  std::u16string w;
  w.reserve(units);
  for (size_t i = 0; i < units; i++) w.push_back(static_cast<char16_t>(r.get(2)));
  lua_pushlwstring(L, reinterpret_cast<const lua_WChar*>(w.data()), w.size());
}

int str_unpack(lua_State* L) {
  size_t dl, fl;
  const char* data = luaL_checklstring(L, 1, &dl);
  const char* f = luaL_checklstring(L, 2, &fl);
  const char* end = f + fl;
  // A negative start is not counted from the end; it is clamped to the beginning. A start past the
  // data is clamped to its end.
  long long start = optint(L, 3, 1) - 1;
  if (start < 0) start = 0;
  if (start > static_cast<long long>(dl)) start = static_cast<long long>(dl);
  Reader r{reinterpret_cast<const uchar*>(data), dl, static_cast<size_t>(start)};
  // Reserving the slot first puts the next position ahead of the values in the results.
  lua_pushnil(L);  // the position goes here at the end
  int placeholder = lua_gettop(L);
  bool widePrefix = false;
  bool stop = false;
  // Running out of data is not an error: the loop stops, and the values read so far are returned
  // with the position of the first unread item.
  while (f < end && !stop) {
    char c = *f++;
    if (isblankcode(c)) continue;
    if (c == 'w') {
      widePrefix = true;
      continue;
    }
    bool wide = widePrefix;
    widePrefix = false;
    long long count = readcount(f, end);
    switch (c) {
      case '<':
      case '=': r.big = false; continue;
      case '>': r.big = true; continue;
      default: break;
    }
    if (c == 'A') {
      size_t unit = wide ? 2 : 1;
      size_t n = static_cast<size_t>(count);
      // Dividing the remaining bytes by the unit avoids overflow in n * unit. This break leaves
      // the outer loop, since no inner loop or switch surrounds it.
      if (n > (r.len - r.pos) / unit) break;
      if (wide) pushwide(L, r, n);
      else {
        lua_pushlstring(L, data + r.pos, n);
        r.pos += n;
      }
      continue;
    }
    for (long long k = 0; k < count && !stop; k++) {
      switch (c) {
        case 'z': {
          size_t unit = wide ? 2 : 1;
          // The break here leaves only the switch, so stop is what ends both loops.
          if (!r.has(unit)) { stop = true; break; }
          size_t q = r.pos;
          bool found = false;
          while (r.len - q >= unit) {
            // The scan moves by whole units, so a wide string ends only at a zero unit aligned
            // with its start. In the little-endian bytes 41 00 00 42 00 00 the units are 0x0041,
            // 0x4200 and 0, and the string has two units.
            if (r.peek(q, static_cast<int>(unit)) == 0) { found = true; break; }
            q += unit;
          }
          if (!found) { stop = true; break; }
          size_t n = (q - r.pos) / unit;
          if (wide) pushwide(L, r, n);
          else {
            lua_pushlstring(L, data + r.pos, n);
            r.pos += n;
          }
          // The terminator is skipped but is not part of the pushed string.
          r.pos += unit;
          break;
        }
        case 'p':
        case 'P':
        case 'a': {
          int lb = c == 'p' ? 1 : c == 'P' ? 2 : 4;
          if (!r.has(static_cast<size_t>(lb))) { stop = true; break; }
          // The length is peeked rather than read, so if the body is incomplete the position still
          // points at the prefix and the caller can retry with more data.
          uint64_t n = r.peek(r.pos, lb);
          size_t unit = wide ? 2 : 1;
          if (n > (r.len - r.pos - static_cast<size_t>(lb)) / unit) { stop = true; break; }
          r.pos += static_cast<size_t>(lb);
          if (wide) pushwide(L, r, static_cast<size_t>(n));
          else {
            lua_pushlstring(L, data + r.pos, static_cast<size_t>(n));
            r.pos += static_cast<size_t>(n);
          }
          break;
        }
        case 'f': {
          if (!r.has(4)) { stop = true; break; }
          uint32_t u = static_cast<uint32_t>(r.get(4));
          float v;
          memcpy(&v, &u, 4);
          lua_pushnumber(L, v);
          break;
        }
        case 'd':
        case 'n': {
          if (!r.has(8)) { stop = true; break; }
          uint64_t u = r.get(8);
          double v;
          memcpy(&v, &u, 8);
          lua_pushnumber(L, v);
          break;
        }
        case 'c':
          if (!r.has(1)) { stop = true; break; }
          // The cast decides the sign: byte 0xff gives -1 here and 255 under 'b'. The 2 and 4 byte
          // codes work the same way.
          lua_pushnumber(L, static_cast<int8_t>(r.get(1)));
          break;
        case 'b':
          if (!r.has(1)) { stop = true; break; }
          lua_pushnumber(L, static_cast<uint8_t>(r.get(1)));
          break;
        case 'B':
          if (!r.has(1)) { stop = true; break; }
          lua_pushboolean(L, r.get(1) != 0);
          break;
        case 'h':
          if (!r.has(2)) { stop = true; break; }
          lua_pushnumber(L, static_cast<int16_t>(r.get(2)));
          break;
        case 'H':
          if (!r.has(2)) { stop = true; break; }
          lua_pushnumber(L, static_cast<uint16_t>(r.get(2)));
          break;
        case 'i':
        case 'l':
          if (!r.has(4)) { stop = true; break; }
          lua_pushnumber(L, static_cast<int32_t>(r.get(4)));
          break;
        case 'I':
        case 'L':
          if (!r.has(4)) { stop = true; break; }
          lua_pushnumber(L, static_cast<uint32_t>(r.get(4)));
          break;
        default: return badcode(L, c);
      }
    }
  }
  // The position counts from 1 and names the next unread byte: after 4 bytes read from the start
  // it is 5, ready to be passed back as the third argument.
  lua_pushnumber(L, static_cast<lua_Number>(r.pos + 1));
  lua_replace(L, placeholder);
  // Everything from the placeholder up is returned, so the count includes the position as well as
  // the values.
  return lua_gettop(L) - placeholder + 1;
}

// The null pair marks the end of the list for luaL_openlib, so new functions go before it.
const luaL_reg strlib[] = {
    {"len", str_len},     {"sub", str_sub},       {"lower", str_lower},   {"upper", str_upper},
    {"char", str_char},   {"rep", str_rep},       {"byte", str_byte},     {"format", str_format},
    {"dump", str_dump},   {"find", str_find},     {"gfind", str_gfind},   {"gsub", str_gsub},
    {"lualex", str_lualex}, {nullptr, nullptr}};

const luaL_reg packlib[] = {{"pack", str_pack}, {"unpack", str_unpack}, {nullptr, nullptr}};

}  // namespace

int luaopen_string(lua_State* L) {
  luaL_openlib(L, LUA_STRLIBNAME, strlib, 0);
  lua_pushvalue(L, -1);
  lua_settypetable(L, LUA_TSTRING);
  // This uses the same library name as the first call, so luaL_openlib adds pack and unpack to the
  // existing table.
  luaL_openlib(L, LUA_STRLIBNAME, packlib, 0);
  return 1;
}
