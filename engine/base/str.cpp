/*
 * Implements text handles that hold either no buffer or a counted pointer to one; no buffer and a
 * zero first byte both read as empty text. The length is not stored, so length() walks to the
 * terminator on each call. Changing methods go through Detach or Reserve before they touch bytes,
 * and buffer sizes pass CheckedSize, which throws before the characters are allocated. The
 * reference count is a plain integer, so strings that share a buffer must not be copied or
 * released on several threads at once.
 */
#include "engine/base/str.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/log.h"

namespace {
const char kStrSource[] = "src/core/str";
const char kEmpty[] = "";
constexpr int kMinCapacity = 16;
constexpr int kFormatBuffer = 4096;

int32_t gGrowthLimit = 1 << 30;

// The cast matters: toupper is undefined for negative values, which a plain char above 127 can be.
inline char Upper(char c) { return (char)std::toupper((unsigned char)c); }

// A buffer size, or the failure: sizes are counted in 64 bits so that no
// sum of lengths wraps before it is checked.
int32_t CheckedSize(int64_t bytes) {
  if (bytes < 0 || bytes > gGrowthLimit) {
    LogMessage("str: a buffer of %lld bytes is over the limit of %d bytes", (long long)bytes,
               (int)gGrowthLimit);
    throw std::bad_alloc();
  }
  return (int32_t)bytes;
}
}  // namespace

int32_t str::SetGrowthLimit(int32_t bytes) {
  int32_t old = gGrowthLimit;
  // The floor matches the smallest buffer the size constructor makes, so an empty buffer always
  // passes the check.
  gGrowthLimit = bytes < kMinCapacity ? kMinCapacity : bytes;
  return old;
}

int32_t str::GrowthLimit() { return gGrowthLimit; }

TStrData::TStrData(const char* p) : mRefCount(1) {
  if (p) {
    size_t n = std::strlen(p) + 1;
    mCapacity = CheckedSize((int64_t)n);
    mChars = new char[n];
    std::memcpy(mChars, p, n);
  } else {
    mChars = new char[kMinCapacity];
    mChars[0] = 0;
    mCapacity = kMinCapacity;
  }
}

TStrData::TStrData(int32_t size) : mRefCount(1) {
  mCapacity = CheckedSize(std::max<int32_t>(size, kMinCapacity));
  mChars = new char[mCapacity];
  mChars[0] = 0;
}

TStrData::~TStrData() {
  SKV_ASSERT_AT(mRefCount == 0, kStrSource, 66);
  delete[] mChars;
}

str::str(const char* p) : mData(new TStrData(p)) {}

str::str(const char* p, int n) {
  if (n < 0) n = 0;
  mData = new TStrData(CheckedSize((int64_t)n + 1));
  if (n > 0 && p) std::memcpy(mData->mChars, p, n);
  mData->mChars[n] = 0;
}

str::str(const str& other) : mData(other.mData) {
  if (mData) ++mData->mRefCount;
}

str& str::operator=(const str& other) {
  // Two handles on one buffer need no work, and skipping them avoids a release and a new count on
  // the same data.
  if (this == &other || mData == other.mData) return *this;
  Release();
  mData = other.mData;
  if (mData) ++mData->mRefCount;
  return *this;
}

str& str::operator=(str&& other) noexcept {
  if (this != &other) {
    Release();
    mData = other.mData;
    other.mData = nullptr;
  }
  return *this;
}

str& str::operator=(const char* p) { return *this = str(p); }

void str::Release() {
  if (!mData) return;
  if (--mData->mRefCount == 0) delete mData;
  mData = nullptr;
}

void str::Detach() {
  if (!mData || mData->mRefCount <= 1) return;
  // The copy keeps the old capacity, so room reserved earlier survives the split. The shared count
  // is lowered only after the allocation, so a throw leaves this string as it was.
  TStrData* copy = new TStrData(mData->mCapacity);
  std::memcpy(copy->mChars, mData->mChars, std::strlen(mData->mChars) + 1);
  --mData->mRefCount;
  mData = copy;
}

int str::length() const { return mData ? (int)std::strlen(mData->mChars) : 0; }

const char* str::c_str() const { return mData ? mData->mChars : kEmpty; }

char str::at(int i) const {
  if (!mData || i < 0 || i >= length()) return 0;
  return mData->mChars[i];
}

int str::atoi() const { return mData ? std::atoi(mData->mChars) : 0; }

double str::atof() const { return mData ? std::atof(mData->mChars) : 0.0; }

int str::compare(const str& other) const {
  if (mData == other.mData) return 0;
  // A string without a buffer equals one that holds "", and sorts before any text that is not
  // empty.
  if (!mData) return other.mData->mChars[0] ? -1 : 0;
  if (!other.mData) return mData->mChars[0] ? 1 : 0;
  return std::strcmp(mData->mChars, other.mData->mChars);
}

str str::substr(int start, int count) const {
  int len = length();
  int n = 0;
  // A count of -1 means up to the end; other negative counts, zero, or a start outside the text
  // give "". On "hello", start 1 and count 3 give n = 3 and "ell"; count 9 is cut to the 4
  // characters left.
  if (start >= 0 && start < len && count != 0 && (count > 0 || count == -1)) {
    n = (count == -1 || count > len - start) ? len - start : count;
  }
  str result;
  result.mData = new TStrData(n + 1);
  if (n > 0) std::memcpy(result.mData->mChars, mData->mChars + start, n);
  result.mData->mChars[n] = 0;
  return result;
}

int str::find(char c, int flags, int start) const {
  int len = length();
  if (!mData || start >= len) return npos;
  if (start < 0) start = 0;
  const char* t = mData->mChars;
  bool nocase = flags & kIgnoreCase;
  auto same = [&](char a) { return nocase ? Upper(a) == Upper(c) : a == c; };
  if (flags & kBackwards) {
    // Backwards, start is the number of characters skipped at the end, while the result still
    // counts from the front. In "abcabc" a search for 'b' with start 2 begins at index 3 and finds
    // 1.
    for (int i = len - start - 1; i >= 0; --i)
      if (same(t[i])) return i;
  } else {
    for (int i = start; i < len; ++i)
      if (same(t[i])) return i;
  }
  return npos;
}

int str::find(const char* s, int flags, int start) const {
  int len = length();
  if (!mData || start >= len) return npos;
  if (!s) s = kEmpty;
  if (start < 0) start = 0;
  int slen = (int)std::strlen(s);
  const char* t = mData->mChars;
  bool nocase = flags & kIgnoreCase;
  auto matchAt = [&](int i) {
    for (int k = 0; k < slen; ++k) {
      char a = t[i + k], b = s[k];
      if (nocase ? Upper(a) != Upper(b) : a != b) return false;
    }
    return true;
  };
  // The last index where the whole of s still fits; it is negative when s is longer than the text,
  // and then neither loop runs. For "bc" in "abcabc" it is 4, which is where a backward search
  // begins.
  int last = len - slen;
  if (flags & kBackwards) {
    for (int i = last - start; i >= 0; --i)
      if (matchAt(i)) return i;
  } else {
    for (int i = start; i <= last; ++i)
      if (matchAt(i)) return i;
  }
  return npos;
}

void str::Reserve(int n) {
  Detach();
  if (mData && mData->mCapacity >= n) return;
  // The new buffer is made before the old one is released, so a size over the limit throws with
  // the text intact. A string without a buffer gets one here, even for a small n.
  TStrData* grown = new TStrData(n);
  if (mData) {
    std::memcpy(grown->mChars, mData->mChars, std::strlen(mData->mChars) + 1);
    Release();
  }
  mData = grown;
}

int str::Write(int index, const char* bytes, int n, bool terminate) {
  Detach();
  // The caller writes at or before the end; checking only against the
  // buffer keeps repeated appends linear (no strlen per call).
  if (index < 0) index = 0;
  if (!mData && index > 0) index = 0;
  // An index outside the buffer falls back to the end of the text. One inside the buffer but past
  // the terminator is taken as given, so the caller must keep track of the end.
  if (mData && index >= mData->mCapacity) index = length();
  if (n < 0) n = 0;
  int32_t needed = CheckedSize((int64_t)index + n + 1);
  if (mData) {
    int64_t cap = mData->mCapacity;
    if (cap < needed) {
      // Doubling stops at the limit, which still holds what is needed.
      while (cap < needed) cap *= 2;
      // With capacity 16, index 14 and 10 bytes, 25 are needed and the buffer doubles once to 32.
      // The 64-bit capacity lets the doubling pass the limit without overflow before it is cut
      // back.
      Reserve((int)std::min<int64_t>(cap, gGrowthLimit));
    }
  } else {
    Reserve(needed);
  }
  if (n > 0) std::memmove(mData->mChars + index, bytes, n);
  if (terminate) mData->mChars[index + n] = 0;
  return index + n;
}

str& str::operator+=(const str& other) {
  // The extra reference also makes Reserve move this string to a new buffer when both are the
  // same, so the bytes copied from keep are not the ones being overwritten.
  str keep(other);  // other may be this very string
  int len = length(), olen = keep.length();
  Reserve(CheckedSize((int64_t)len + olen + 1));
  std::memcpy(mData->mChars + len, keep.c_str(), olen + 1);
  return *this;
}

str& str::operator+=(char c) {
  char buf[2] = {c, 0};
  return *this += str(buf);
}

str operator+(const str& a, const str& b) {
  int la = a.length(), lb = b.length();
  str r;
  r.mData = new TStrData(CheckedSize((int64_t)la + lb + 1));
  std::memcpy(r.mData->mChars, a.c_str(), la);
  std::memcpy(r.mData->mChars + la, b.c_str(), lb + 1);
  return r;
}

str operator+(const str& a, char c) {
  int la = a.length();
  str r;
  r.mData = new TStrData(CheckedSize((int64_t)la + 2));
  std::memcpy(r.mData->mChars, a.c_str(), la);
  r.mData->mChars[la] = c;
  r.mData->mChars[la + 1] = 0;
  return r;
}

str& str::Replace(const char* from, const char* to, int flags, int start) {
  if (!from || !*from) return *this;
  if (!to) to = kEmpty;
  if (!mData) return *this;
  // Copies guard against from/to pointing into this string's own buffer.
  str fromCopy(from), toCopy(to);
  int flen = fromCopy.length(), tlen = toCopy.length();
  // Done once ahead of the loop, as the loop shifts bytes in place and other strings may share
  // them.
  Detach();
  // Backwards, the next start (pos + length of to) counts from the end, so
  // text put in may be found again; a text that keeps making new matches
  // would grow for ever. A backward pass replaces at most as often as the
  // text had characters at the start.
  int budget = length();
  for (;;) {
    int pos = find(fromCopy.c_str(), flags & (kIgnoreCase | kBackwards), start);
    if (pos == npos) break;
    start = pos + tlen;
    int len = length();
    if (tlen > flen) Reserve(CheckedSize((int64_t)len + (tlen - flen) + 1));
    // Fetched again on each round, because Reserve may have replaced the buffer.
    char* t = mData->mChars;
    // The tail moves together with its terminator before the new text goes in. Turning "-" into
    // "--" in "a-b-c" first moves 5 - 1 - 1 + 1 = 4 bytes from index 2 to 3; the next search
    // starts at 3, past the inserted text.
    if (tlen != flen) std::memmove(t + pos + tlen, t + pos + flen, len - pos - flen + 1);
    std::memcpy(t + pos, toCopy.c_str(), tlen);
    if (!(flags & kAll)) break;
    if ((flags & kBackwards) && --budget == 0) break;
  }
  return *this;
}

void str::erase(int start, int count) {
  int len = length();
  if (!mData || start < 0 || start >= len) return;
  Detach();
  char* t = mData->mChars;
  if (count < 0 || start + count >= len) {
    t[start] = 0;
  } else {
    // The extra byte is the terminator: erasing 2 characters at 1 from "hello" moves 3 bytes, "lo"
    // and the zero, leaving "hlo".
    std::memmove(t + start, t + start + count, len - start - count + 1);
  }
}

str str::FormatV(const char* format, va_list args) {
  char buf[kFormatBuffer];
  // Output longer than 4095 characters is cut to fit the buffer, without an error.
  int n = std::vsnprintf(buf, sizeof buf, format ? format : "", args);
  if (n < 0) buf[0] = 0;
  return str(buf);
}

str str::Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  str r = FormatV(format, ap);
  va_end(ap);
  return r;
}

// The result is built in full before it replaces the old text, so an argument may point into this
// string's own buffer.
void str::Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  *this = FormatV(format, ap);
  va_end(ap);
}
