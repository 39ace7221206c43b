// Pattern reading and backtracking matching for the string library.
#include "pattern.h"
#include <cctype>
#include <cstring>
#include "lauxlib.h"

namespace skvpattern {

namespace {
// Nesting of backtracking frames one match may use; keeps the native stack
// safe under sanitizers too.
constexpr int kMaxDepth = 5000;
// Work one match may do: far beyond any ordinary script, small enough that
// a runaway pattern fails in well under a second.
constexpr uint64_t kStepBudget = 100000000;

// Negative lengths mark captures without text. A finished capture has a length of zero or more, so
// a plain `len < 0` test catches both of these at once.
constexpr ptrdiff_t kOpenLen = -1;
constexpr ptrdiff_t kPositionLen = -2;

const char kEndsWithPercent[] = "malformed pattern (ends with `%')";
const char kMissingBracket[] = "malformed pattern (missing `]')";
const char kUnbalanced[] = "unbalanced pattern";

// The byte sets of the class letters (%a, %d, ...), built once; an
// upper-case letter is the complement.
struct ClassTable {
  // Indexed by the lower-case letter, then by case: for %D the row is 'd' - 'a' = 3 and the column
  // 1.
  ByteSet sets[26][2];  // [letter - 'a'][complement]
  bool known[26] = {};
  ClassTable() {
    static const struct {
      char letter;
      int (*test)(int);
    } kClasses[] = {{'a', isalpha}, {'c', iscntrl}, {'d', isdigit}, {'l', islower}, {'p', ispunct},
                    {'s', isspace}, {'u', isupper}, {'w', isalnum}, {'x', isxdigit}, {'z', nullptr}};
    for (const auto& k : kClasses) {
      int at = k.letter - 'a';
      known[at] = true;
      ByteSet& in = sets[at][0];
      ByteSet& out = sets[at][1];
      in = ByteSet{};
      out = ByteSet{};
      // Membership is computed here once, so it follows the locale in force when the table is
      // first built. The loop stays within 0..255, the byte values the ctype functions accept. %z
      // has no such function and takes byte 0 alone.
      for (int c = 0; c < 256; c++) {
        bool member = k.test != nullptr ? k.test(c) != 0 : c == 0;
        (member ? in : out).Add(static_cast<unsigned char>(c));
      }
    }
  }
};

const ByteSet* ClassSet(unsigned char letter) {
  static const ClassTable table;
  int lower = tolower(letter);
  // The range test must come before `known` is indexed: a digit or punctuation byte would fall
  // outside the 26 entries.
  if (lower < 'a' || lower > 'z' || !table.known[lower - 'a']) return nullptr;
  return &table.sets[lower - 'a'][isupper(letter) ? 1 : 0];
}

// Fills `out` with the bytes of a class letter; false when it names none.
bool ClassBytes(unsigned char letter, ByteSet& out) {
  const ByteSet* set = ClassSet(letter);
  if (set == nullptr) return false;
  // Or-ing keeps what is already in `out`, so a set such as [%d_] can gather several members. The
  // caller must therefore start from a zeroed set.
  for (int w = 0; w < 8; w++) out.bits[w] |= set->bits[w];
  return true;
}

// Inside brackets a `%` before a byte that names no class stands for that byte, so %] adds ']'
// itself.
void AddClassOrByte(ByteSet& set, unsigned char after) {
  if (!ClassBytes(after, set)) set.Add(after);
}
}  // namespace

bool IsPlain(const char* text, size_t len) {
  // The size leaves out the terminating zero, so a zero byte in the text still counts as plain.
  // Empty text is plain too.
  static const char kSpecials[] = "^$*+?.([%-";
  for (size_t i = 0; i < len; i++)
    if (memchr(kSpecials, text[i], sizeof kSpecials - 1) != nullptr) return false;
  return true;
}

// ------------------------------------------------------------- reading

Pattern::Pattern(const char* p, size_t len) {
  // FindLead inspects the finished item list, so it has to run after Read.
  Read(p, len);
  FindLead();
}

// Turns the text into items from left to right. A malformed piece becomes a Broken item and ends
// the reading, but raises nothing here: "a%" matched against "xyz" fails at the 'a' and never
// reaches the error. Branches that `continue` skip ReadQuantifier, so in "(a)*" the star is read
// next as a literal byte.
void Pattern::Read(const char* p, size_t len) {
  const char* end = p + len;
  auto broken = [this](const char* message) {
    Item it{};
    it.kind = ItemKind::Broken;
    it.message = message;
    items_.push_back(it);
  };
  while (p < end) {
    Item it{};
    it.repeat = Repeat::Once;
    char c = *p;
    if (c == '(') {
      bool position = p + 1 < end && p[1] == ')';
      it.kind = position ? ItemKind::Position : ItemKind::Open;
      p += position ? 2 : 1;
      items_.push_back(it);
      continue;
    }
    if (c == ')') {
      it.kind = ItemKind::Close;
      p++;
      items_.push_back(it);
      continue;
    }
    // An end anchor only as the last byte. In "a$b" the '$' falls through to the last branch and
    // is a literal.
    if (c == '$' && p + 1 == end) {
      it.kind = ItemKind::AtEnd;
      p++;
      items_.push_back(it);
      continue;
    }
    if (c == '%') {
      if (p + 1 == end) {
        broken(kEndsWithPercent);
        return;
      }
      unsigned char next = static_cast<unsigned char>(p[1]);
      if (next == 'b') {
        // All four bytes of %bxy must be present, because p[2] and p[3] are read next.
        if (end - p < 4) {
          broken(kUnbalanced);
          return;
        }
        it.kind = ItemKind::Balance;
        it.a = static_cast<unsigned char>(p[2]);
        it.b = static_cast<unsigned char>(p[3]);
        p += 4;
        items_.push_back(it);
        continue;
      }
      if (isdigit(next)) {
        it.kind = ItemKind::BackRef;
        // Keeps the digit as a character. %0 gets through here too and is turned down by
        // SameAsCapture when it is reached.
        it.a = next;
        p += 2;
        items_.push_back(it);
        continue;
      }
      ByteSet set{};
      if (ClassBytes(next, set)) {
        it.kind = ItemKind::Set;
        it.set = static_cast<uint32_t>(sets_.size());
        sets_.push_back(set);
      } else {
        it.kind = ItemKind::Byte;
        it.a = next;
      }
      p += 2;
      items_.push_back(it);
    } else if (c == '[') {
      ReadSet(p, end);
      // ReadSet adds exactly one item on either path, so back() is its result. On failure it
      // leaves p on the '[', so going on would read the same bracket again.
      if (items_.back().kind == ItemKind::Broken) return;
    } else {
      it.kind = c == '.' ? ItemKind::AnyByte : ItemKind::Byte;
      it.a = static_cast<unsigned char>(c);
      p++;
      items_.push_back(it);
    }
    ReadQuantifier(p, end);
  }
}

// Reads "[...]" starting at p (on the '[') into a bitmap item.
void Pattern::ReadSet(const char*& p, const char* end) {
  const char* q = p + 1;
  bool negate = q < end && *q == '^';
  if (negate) q++;
  const char* first = q;
  // The first member may be ']' itself; after that ']' closes the set.
  const char* close = nullptr;
  // Finds the closing bracket before any member is read. A byte after '%' is stepped over, so in
  // "[%]x]" the first ']' is a member and the second closes. In "[%" the skip reaches `end` and
  // the set counts as unclosed.
  for (const char* r = first; r < end; r++) {
    if (*r == '%') {
      if (++r == end) break;
    } else if (*r == ']' && r > first) {
      close = r;
      break;
    }
  }
  Item it{};
  if (close == nullptr) {
    it.kind = ItemKind::Broken;
    it.message = kMissingBracket;
    items_.push_back(it);
    return;
  }
  ByteSet set{};
  for (const char* r = first; r < close; r++) {
    unsigned char c = static_cast<unsigned char>(*r);
    if (c == '%') {
      // The extra step cannot land on `close`, since the search above already jumped over each
      // escaped byte.
      AddClassOrByte(set, static_cast<unsigned char>(*++r));
    } else if (r + 2 < close && r[1] == '-') {
      unsigned char last = static_cast<unsigned char>(r[2]);
      // "a-c" adds 97, 98 and 99; a reversed range adds nothing. The counter is an int because an
      // unsigned char would wrap at 255 and loop forever.
      for (int x = c; x <= last; x++) set.Add(static_cast<unsigned char>(x));
      r += 2;
    } else {
      set.Add(c);
    }
  }
  if (negate)
    for (uint32_t& w : set.bits) w = ~w;
  it.kind = ItemKind::Set;
  it.repeat = Repeat::Once;
  it.set = static_cast<uint32_t>(sets_.size());
  sets_.push_back(set);
  items_.push_back(it);
  p = close + 1;
}

// Applies to the single-byte item just added. Any other character is left unread for the next
// item, and the repeat stays Once.
void Pattern::ReadQuantifier(const char*& p, const char* end) {
  if (p == end) return;
  Repeat r;
  switch (*p) {
    case '*': r = Repeat::Longest; break;
    case '+': r = Repeat::AtLeastOne; break;
    case '-': r = Repeat::Shortest; break;
    case '?': r = Repeat::Maybe; break;
    default: return;
  }
  items_.back().repeat = r;
  p++;
}

// Finds a byte or set that any match must begin with. Captures are skipped because they consume
// nothing: "(a+)b" leads with 'a'. "a*b" has no lead, since it may also begin with 'b'.
void Pattern::FindLead() {
  size_t i = 0;
  while (i < items_.size() && (items_[i].kind == ItemKind::Open || items_[i].kind == ItemKind::Position)) i++;
  if (i == items_.size()) return;
  const Item& it = items_[i];
  bool needed = it.repeat == Repeat::Once || it.repeat == Repeat::AtLeastOne;
  if ((it.kind == ItemKind::Byte && needed) || it.kind == ItemKind::Balance) {
    lead_ = Lead::Byte;
    leadByte_ = it.a;
  } else if (it.kind == ItemKind::Set && needed) {
    lead_ = Lead::Set;
    leadSet_ = it.set;
  }
}

// Without a lead, `at` comes back even when it equals `end`, so an empty match at the end of the
// subject stays possible. With a lead, nothing can start there and the result is nullptr.
const char* Pattern::NextStart(const char* at, const char* end) const {
  switch (lead_) {
    case Lead::Anywhere: return at;
    case Lead::Byte:
      return FindByte(at, end, static_cast<char>(leadByte_));
    case Lead::Set: {
      const ByteSet& set = sets_[leadSet_];
      while (at < end && !set.Has(static_cast<unsigned char>(*at))) at++;
      return at < end ? at : nullptr;
    }
  }
  return at;
}

// ------------------------------------------------------------ matching

Matcher::Matcher(lua_State* L, const char* subject, size_t len, const Pattern& pattern)
    : L_(L),
      subject_(subject),
      subjectEnd_(subject + len),
      pattern_(pattern),
      items_(pattern.Items().data()),
      itemCount_(pattern.Items().size()) {}

void Matcher::Fail(const char* message) {
  luaL_error(L_, "%s", message);
  __builtin_unreachable();  // luaL_error raises
}

// The total is not reset by MatchAt, so the budget covers all attempts made with one Matcher.
// Loops over the subject are charged by length, not as one step.
void Matcher::Spend(size_t steps) {
  steps_ += steps;
  if (steps_ > kStepBudget) Fail("pattern too complex");
}

inline bool Matcher::Fits(const Item& it, unsigned char c) const {
  switch (it.kind) {
    case ItemKind::Byte: return c == it.a;
    case ItemKind::AnyByte: return true;
    // Callers pass just the three single-byte kinds, so what remains here is a Set.
    default: return pattern_.SetAt(it.set).Has(c);
  }
}

// The end of the longest run of bytes from s that item it accepts.
const char* Matcher::RunOf(const char* s, const Item& it) const {
  const char* p = s;
  switch (it.kind) {
    case ItemKind::AnyByte: return subjectEnd_;
    case ItemKind::Byte:
      while (p < subjectEnd_ && static_cast<unsigned char>(*p) == it.a) p++;
      return p;
    default: {
      const ByteSet& set = pattern_.SetAt(it.set);
      while (p < subjectEnd_ && set.Has(static_cast<unsigned char>(*p))) p++;
      return p;
    }
  }
}

// True when item i is a single byte test that cannot match at s, so trying
// the rest of the pattern there is pointless. Still one step of work.
inline bool Matcher::Excluded(const char* s, size_t i) {
  // Closing a capture consumes nothing: look past it when it will succeed.
  while (i < itemCount_ && items_[i].kind == ItemKind::Close && level_ > 0 && caps_[level_ - 1].len == kOpenLen) i++;
  // With no item left the match succeeds at s, so the attempt must go ahead.
  if (i == itemCount_) return false;
  const Item& it = items_[i];
  bool single = it.kind == ItemKind::Byte || it.kind == ItemKind::Set || it.kind == ItemKind::AnyByte;
  // The other repeats can match zero bytes, so a misfit at s would prove nothing about them.
  if (!single || (it.repeat != Repeat::Once && it.repeat != Repeat::AtLeastOne)) return false;
  Spend(1);
  return s == subjectEnd_ || !Fits(it, static_cast<unsigned char>(*s));
}

const char* Matcher::MatchAt(const char* at) {
  // Drops captures left by an earlier attempt. Those of a successful match stay in place for
  // CaptureText and PushCaptures.
  level_ = 0;
  return Run(at, 0);
}

namespace {
// Restores the depth on each way out of Run, including its many early returns.
struct DepthScope {
  int& depth;
  explicit DepthScope(int& d) : depth(d) { ++depth; }
  ~DepthScope() { --depth; }
};
}  // namespace

// Matches items from i on at s and returns the end of the match. Items without a choice advance s
// and i in the loop; recursion is kept for places where a failure must be undone or another length
// tried. A long literal pattern thus uses a single frame.
const char* Matcher::Run(const char* s, size_t i) {
  DepthScope scope(depth_);
  if (depth_ > kMaxDepth) Fail("pattern too complex");
  Spend(1);
  for (;;) {
    if (i == itemCount_) return s;
    const Item& it = items_[i];
    switch (it.kind) {
      case ItemKind::Open: return OpenCapture(s, i, false);
      case ItemKind::Position: return OpenCapture(s, i, true);
      case ItemKind::Close: return CloseCapture(s, i);
      case ItemKind::AtEnd: return s == subjectEnd_ ? s : nullptr;
      case ItemKind::Broken: Fail(it.message);
      case ItemKind::Balance:
        s = Balanced(s, it);
        if (s == nullptr) return nullptr;
        i++;
        continue;
      case ItemKind::BackRef:
        s = SameAsCapture(s, it);
        if (s == nullptr) return nullptr;
        i++;
        continue;
      default: break;
    }
    // A single-byte item with its repetition.
    switch (it.repeat) {
      case Repeat::Once:
        if (s == subjectEnd_ || !Fits(it, static_cast<unsigned char>(*s))) return nullptr;
        s++;
        i++;
        continue;
      case Repeat::Maybe:
        // Tries with the byte first and goes on without it if the rest fails. For "a?ab" on "ab",
        // taking the 'a' leaves 'b' where 'a' is needed, so the loop resumes at the same s and
        // matches.
        if (s < subjectEnd_ && Fits(it, static_cast<unsigned char>(*s))) {
          if (const char* r = Run(s + 1, i + 1)) return r;
        }
        i++;
        continue;
      case Repeat::Shortest:
        for (;;) {
          // The rest is tried before another byte is taken. For "a-b" on "aab", offsets 0 and 1
          // are excluded without a recursive call, and the rest matches at offset 2.
          if (!Excluded(s, i + 1)) {
            if (const char* r = Run(s, i + 1)) return r;
          }
          if (s == subjectEnd_ || !Fits(it, static_cast<unsigned char>(*s))) return nullptr;
          s++;
        }
      case Repeat::Longest:
      case Repeat::AtLeastOne: {
        const char* stop = RunOf(s, it);
        Spend(static_cast<size_t>(stop - s));
        const char* least = it.repeat == Repeat::AtLeastOne ? s + 1 : s;
        if (stop < least) return nullptr;
        if (i + 1 == itemCount_) return stop;  // nothing follows: longest wins
        // Gives back one byte at a time. For "a*ab" on "aaab" the run stops at 3, where 'b' is not
        // 'a'; at 2 the rest fits and the match ends at 4. Testing for `least` before the
        // decrement keeps `at` from going below it.
        for (const char* at = stop;; at--) {
          if (!Excluded(at, i + 1)) {
            if (const char* r = Run(at, i + 1)) return r;
          }
          if (at == least) return nullptr;
        }
      }
    }
  }
}

const char* Matcher::OpenCapture(const char* s, size_t i, bool position) {
  if (level_ >= kMaxCaptures) Fail("too many captures");
  caps_[level_].begin = s;
  caps_[level_].len = position ? kPositionLen : kOpenLen;
  level_++;
  const char* r = Run(s, i + 1);
  // Undone on failure, so that the next alternative in an outer frame sees the captures as they
  // were.
  if (r == nullptr) level_--;
  return r;
}

const char* Matcher::CloseCapture(const char* s, size_t i) {
  // Picks the innermost capture still open: in "((a)b)" the first ')' closes index 1 and the
  // second finds that one closed and takes index 0. Position captures are passed over.
  int open = level_ - 1;
  while (open >= 0 && caps_[open].len != kOpenLen) open--;
  if (open < 0) Fail("invalid pattern capture");
  caps_[open].len = s - caps_[open].begin;
  const char* r = Run(s, i + 1);
  // Reopened because backtracking may reach this ')' again with a different end.
  if (r == nullptr) caps_[open].len = kOpenLen;
  return r;
}

const char* Matcher::Balanced(const char* s, const Item& it) {
  if (s == subjectEnd_ || static_cast<unsigned char>(*s) != it.a) return nullptr;
  int open = 1;
  for (const char* p = s + 1; p < subjectEnd_; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // The closing byte is tested first, so with equal delimiters, as in %b'', the second quote
    // closes instead of nesting. For %b() on "(a(b)c)d" the count goes 1, 2, 1, 0 and the result
    // is offset 7.
    if (c == it.b) {
      if (--open == 0) {
        Spend(static_cast<size_t>(p - s));
        return p + 1;
      }
    } else if (c == it.a) {
      open++;
    }
  }
  // A failed scan is charged as well, or many hopeless starts could each read the whole subject
  // for free.
  Spend(static_cast<size_t>(subjectEnd_ - s));
  return nullptr;
}

const char* Matcher::SameAsCapture(const char* s, const Item& it) {
  int index = it.a - '1';
  // %1 is index 0, so %0 gives -1 and raises. A capture still open or a position has a negative
  // length and raises as well.
  if (index < 0 || index >= level_ || caps_[index].len < 0) Fail("invalid capture index");
  size_t len = static_cast<size_t>(caps_[index].len);
  if (static_cast<size_t>(subjectEnd_ - s) < len) return nullptr;
  Spend(len);
  return memcmp(caps_[index].begin, s, len) == 0 ? s + len : nullptr;
}

// Valid after a successful MatchAt. The text points into the subject and is not copied, so it
// lasts no longer than the subject does. For a position capture `text` and `len` are left unset.
bool Matcher::CaptureText(int i, const char* begin, const char* end, const char*& text, size_t& len) {
  if (level_ == 0 && i == 0) {
    text = begin;
    len = static_cast<size_t>(end - begin);
    return true;
  }
  if (i < 0 || i >= level_) Fail("invalid capture index");
  const Capture& c = caps_[i];
  // A '(' without its ')' does not stop a match: "(a" matches, and the error comes when the
  // capture is read.
  if (c.len == kOpenLen) Fail("unfinished capture");
  if (c.len == kPositionLen) return false;
  text = c.begin;
  len = static_cast<size_t>(c.len);
  return true;
}

void Matcher::PushCapture(int i, const char* begin, const char* end) {
  if (level_ == 0 && i == 0) {
    lua_pushlstring(L_, begin, static_cast<size_t>(end - begin));
    return;
  }
  if (i < 0 || i >= level_) Fail("invalid capture index");
  const Capture& c = caps_[i];
  if (c.len == kOpenLen) Fail("unfinished capture");
  // Positions count from 1: a capture at subject offset 2 pushes 3.
  if (c.len == kPositionLen)
    lua_pushnumber(L_, static_cast<lua_Number>(c.begin - subject_ + 1));
  else
    lua_pushlstring(L_, c.begin, static_cast<size_t>(c.len));
}

int Matcher::PushCaptures(const char* begin, const char* end, bool wholeIfNone) {
  int n = (level_ == 0 && wholeIfNone) ? 1 : level_;
  // Room for all the values is secured before the first push.
  luaL_checkstack(L_, n, "too many captures");
  for (int i = 0; i < n; i++) PushCapture(i, begin, end);
  return n;
}

}  // namespace skvpattern
