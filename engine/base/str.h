// The engine's 8-bit text type: one pointer to a shared, reference-counted
// buffer. Copies share; every change first makes the buffer private.
#pragma once

#include <cstdarg>
#include <cstdint>

struct TStrData {
  char* mChars;
  int32_t mRefCount;
  int32_t mCapacity;

  explicit TStrData(const char* p);   // copy of p; null gives a 16-byte ""
  explicit TStrData(int32_t size);    // capacity max(size, 16), holding ""
  ~TStrData();
  TStrData(const TStrData&) = delete;
  TStrData& operator=(const TStrData&) = delete;
};

class str {
 public:
  static constexpr int npos = -1;
  enum { kIgnoreCase = 1, kAll = 2, kBackwards = 4 };

  str() : mData(nullptr) {}
  str(const char* p);  // NOLINT: implicit like the C string it stands for
  str(const char* p, int n);
  str(const str& other);
  str(str&& other) noexcept : mData(other.mData) { other.mData = nullptr; }
  ~str() { Release(); }

  str& operator=(const str& other);
  str& operator=(str&& other) noexcept;
  str& operator=(const char* p);

  void Release();
  void Detach();

  int length() const;
  const char* c_str() const;
  char at(int i) const;
  int atoi() const;
  double atof() const;
  bool empty() const { return length() == 0; }
  bool HasBuffer() const { return mData != nullptr; }
  int RefCount() const { return mData ? mData->mRefCount : 0; }
  int Capacity() const { return mData ? mData->mCapacity : 0; }

  int compare(const str& other) const;
  bool operator==(const str& o) const { return compare(o) == 0; }
  bool operator!=(const str& o) const { return compare(o) != 0; }
  bool operator<(const str& o) const { return compare(o) < 0; }

  str substr(int start, int count = -1) const;

  int find(char c, int flags = 0, int start = 0) const;
  int find(const char* s, int flags = 0, int start = 0) const;
  int find(const str& s, int flags = 0, int start = 0) const { return find(s.c_str(), flags, start); }

  void Reserve(int n);
  int Write(int index, const char* bytes, int n, bool terminate = true);
  str& operator+=(const str& other);
  str& operator+=(const char* other) { return *this += str(other); }
  str& operator+=(char c);
  str& Replace(const char* from, const char* to, int flags = 0, int start = 0);
  void erase(int start, int count = -1);

  // No buffer grows past this many bytes (terminator included): growing
  // further logs a line and throws std::bad_alloc, so a runaway text fails
  // at once instead of wrapping the 32-bit capacity. Returns the old limit.
  static int32_t SetGrowthLimit(int32_t bytes);
  static int32_t GrowthLimit();

  static str FormatV(const char* format, va_list args);
  static str Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  friend str operator+(const str& a, const str& b);
  friend str operator+(const str& a, char c);

 private:
  TStrData* mData;
};

str operator+(const str& a, const str& b);
str operator+(const str& a, char c);
inline str operator+(const str& a, const char* b) { return a + str(b); }
inline str operator+(const char* a, const str& b) { return str(a) + b; }
