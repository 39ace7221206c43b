// Pattern matching for the string library: a pattern is first turned into
// a list of items (literal byte, any byte, byte set as a bitmap, captures,
// balance, back reference, end anchor), then matched by backtracking over
// that list. Each match has a depth cap and a step budget, so a hostile
// pattern fails with "pattern too complex" instead of hanging or
// exhausting the native stack.
#ifndef SKV_LUA_PATTERN_H
#define SKV_LUA_PATTERN_H
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "lua.h"

namespace skvpattern {

// The first `c` in [at, end), or null. The first bytes are looked at here:
// the searches of formats, replacements and subjects with many matches
// mostly end within a few bytes, where a call to memchr costs more.
inline const char* FindByte(const char* at, const char* end, char c) {
  for (int k = 0; k < 16; k++, at++) {
    if (at >= end) return nullptr;
    if (*at == c) return at;
  }
  return static_cast<const char*>(memchr(at, c, static_cast<size_t>(end - at)));
}

constexpr int kMaxCaptures = 32;

struct ByteSet {
  uint32_t bits[8];
  bool Has(unsigned char c) const { return (bits[c >> 5] >> (c & 31)) & 1u; }
  void Add(unsigned char c) { bits[c >> 5] |= 1u << (c & 31); }
};

enum class ItemKind : uint8_t {
  Byte,      // one literal byte
  AnyByte,   // '.'
  Set,       // a class or a bracket set
  Open,      // '('
  Position,  // '()'
  Close,     // ')'
  Balance,   // %bxy
  BackRef,   // %1 .. %9
  AtEnd,     // '$' as the last pattern character
  Broken,    // a malformed piece: raises its message when reached
};

enum class Repeat : uint8_t { Once, Longest, AtLeastOne, Shortest, Maybe };

struct Item {
  ItemKind kind;
  Repeat repeat;
  unsigned char a;  // the byte; the opening byte of %b; the capture digit
  unsigned char b;  // the closing byte of %b
  uint32_t set;     // index into the pattern's byte sets
  const char* message;
};

// A list that keeps its first N elements inline: most patterns are short,
// and reading them must not allocate.
template <typename T, size_t N>
class ShortList {
 public:
  void push_back(const T& v) {
    if (spill_.empty() && size_ < N) {
      inline_[size_++] = v;
      return;
    }
    if (spill_.empty()) spill_.assign(inline_, inline_ + size_);
    spill_.push_back(v);
    size_++;
  }
  const T* data() const { return spill_.empty() ? inline_ : spill_.data(); }
  T* data() { return spill_.empty() ? inline_ : spill_.data(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }

 private:
  T inline_[N];
  std::vector<T> spill_;
  size_t size_ = 0;
};

class Pattern {
 public:
  // Reads the pattern text (the caller has taken off a leading '^').
  Pattern(const char* text, size_t len);
  const ShortList<Item, 16>& Items() const { return items_; }
  const ByteSet& SetAt(uint32_t i) const { return sets_[i]; }
  // The first place at or after `at` where a match may begin: a pattern
  // whose first byte is fixed (a byte or a set) skips ahead to it. nullptr
  // when no match can begin before `end`.
  const char* NextStart(const char* at, const char* end) const;

 private:
  void Read(const char* p, size_t len);
  void ReadSet(const char*& p, const char* end);
  void ReadQuantifier(const char*& p, const char* end);
  void FindLead();
  enum class Lead : uint8_t { Anywhere, Byte, Set };
  Lead lead_ = Lead::Anywhere;
  unsigned char leadByte_ = 0;
  uint32_t leadSet_ = 0;
  ShortList<Item, 16> items_;
  ShortList<ByteSet, 4> sets_;
};

class Matcher {
 public:
  Matcher(lua_State* L, const char* subject, size_t len, const Pattern& pattern);
  // Tries to match at subject offset `at`; the end of the match or nullptr.
  const char* MatchAt(const char* at);
  int Captures() const { return level_; }
  // The bytes of capture i (capture 0 is the whole match when there are
  // none); false for a position capture, which has no text.
  bool CaptureText(int i, const char* begin, const char* end, const char*& text, size_t& len);
  // Pushes capture i; with no captures, capture 0 is the whole match.
  void PushCapture(int i, const char* begin, const char* end);
  // Pushes every capture (or the whole match when there are none and
  // wholeIfNone); returns the count pushed.
  int PushCaptures(const char* begin, const char* end, bool wholeIfNone);
  const char* Subject() const { return subject_; }
  const char* SubjectEnd() const { return subjectEnd_; }

 private:
  struct Capture {
    const char* begin;
    ptrdiff_t len;
  };
  const char* Run(const char* s, size_t item);
  const char* OpenCapture(const char* s, size_t item, bool position);
  const char* CloseCapture(const char* s, size_t item);
  const char* Balanced(const char* s, const Item& it);
  const char* SameAsCapture(const char* s, const Item& it);
  bool Fits(const Item& it, unsigned char c) const;
  bool Excluded(const char* s, size_t i);
  const char* RunOf(const char* s, const Item& it) const;
  void Spend(size_t steps);
  [[noreturn]] void Fail(const char* message);

  lua_State* L_;
  const char* subject_;
  const char* subjectEnd_;
  const Pattern& pattern_;
  const Item* items_;
  size_t itemCount_;
  int level_ = 0;
  int depth_ = 0;
  uint64_t steps_ = 0;
  Capture caps_[kMaxCaptures];
};

// True when the text holds none of the characters that make a pattern.
bool IsPlain(const char* text, size_t len);

}  // namespace skvpattern
#endif
