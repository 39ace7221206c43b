/*
 * Pins down the behaviour of str, a string whose copies share one counted buffer until one of them
 * changes. The tests go from empty forms and sharing through searching, replacing and comparing to
 * how the buffer grows. Growth has a limit that is shared by the whole program; the tests that
 * lower it do so through GrowthLimit, which puts the old value back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>

#include "engine/base/log.h"
#include "engine/base/str.h"

TEST(StrTest, EmptyFormsAreEqualButOnlyBuiltOnesHoldABuffer) {
  str none;
  str fromNull((const char*)nullptr);
  str fromEmpty("");
  for (const str* s : {&none, &fromNull, &fromEmpty}) {
    EXPECT_EQ(s->length(), 0);
    EXPECT_STREQ(s->c_str(), "");
  }
  // Equality goes by the text, so having a buffer or not makes no difference.
  EXPECT_EQ(none, fromNull);
  EXPECT_EQ(none, fromEmpty);
  EXPECT_EQ(fromNull, fromEmpty);
  EXPECT_FALSE(none.HasBuffer());
  EXPECT_TRUE(fromNull.HasBuffer());
  EXPECT_EQ(fromNull.Capacity(), 16);
  EXPECT_TRUE(fromEmpty.HasBuffer());
}

TEST(StrTest, CopiesShareUntilOneChanges) {
  str a("hello");
  str b = a;
  EXPECT_EQ(a.RefCount(), 2);
  // The same address shows that the copy shares the buffer.
  EXPECT_EQ(a.c_str(), b.c_str());

  // Every changing operation must leave the other copy untouched.
  struct Case {
    const char* name;
    void (*change)(str&);
    const char* expect;
  } cases[] = {
      {"append", [](str& s) { s += str("!"); }, "hello!"},
      {"append char", [](str& s) { s += 'x'; }, "hellox"},
      {"replace", [](str& s) { s.Replace("l", "L", str::kAll); }, "heLLo"},
      {"erase", [](str& s) { s.erase(1, 2); }, "hlo"},
      {"write", [](str& s) { s.Write(0, "J", 1, false); }, "Jello"},
      {"reserve", [](str& s) { s.Reserve(100); }, "hello"},
      {"printf", [](str& s) { s.Printf("%d", 7); }, "7"},
  };
  for (const Case& c : cases) {
    str x("hello");
    str y = x;
    c.change(y);
    EXPECT_STREQ(x.c_str(), "hello") << c.name;
    EXPECT_STREQ(y.c_str(), c.expect) << c.name;
    // A count of 1 shows that y has let go of the shared buffer. This holds for reserve as well,
    // although it changes no text.
    EXPECT_EQ(x.RefCount(), 1) << c.name;
  }
}

TEST(StrTest, AssignmentAndSelfAppend) {
  str a("abc");
  const str& self = a;  // spelled apart so that the compiler lets it stand
  a = self;
  EXPECT_STREQ(a.c_str(), "abc");
  // The text to append lies in the very buffer that is being changed, so it must stay readable
  // until it has been copied.
  a += a;
  EXPECT_STREQ(a.c_str(), "abcabc");
  str b;
  b = "xyz";
  EXPECT_STREQ(b.c_str(), "xyz");
  EXPECT_STREQ((str("ab") + 'c').c_str(), "abc");
  EXPECT_STREQ((str("ab") + str("cd")).c_str(), "abcd");
  EXPECT_STREQ((str() + str()).c_str(), "");
}

// When searching backwards, start counts characters off the end: in abcabc a start of 1 leaves
// abcab, so bc is found at 1 and not at 4. An empty needle matches at the start position.
TEST(StrTest, Searches) {
  struct Case {
    const char* text;
    const char* needle;  // one character means the character search too
    int flags, start, expect;
  } cases[] = {
      {"abcb", "b", str::kBackwards, 0, 3},
      {"abcb", "b", str::kBackwards, 1, 1},
      {"abc", "a", 0, 10, -1},
      {"abc", "c", 0, 0, 2},
      {"abc", "c", 0, 3, -1},
      {"xabc", "ABC", str::kIgnoreCase, 0, 1},
      {"xabc", "ABC", 0, 0, -1},
      {"abcabc", "bc", 0, 2, 4},
      {"abcabc", "bc", str::kBackwards, 0, 4},
      {"abcabc", "bc", str::kBackwards, 1, 1},
      {"abc", "", 0, 1, 1},
      {"ab", "abc", 0, 0, -1},
      {"", "a", 0, 0, -1},
  };
  for (const Case& c : cases) {
    str s(c.text);
    EXPECT_EQ(s.find(c.needle, c.flags, c.start), c.expect) << c.text << " / " << c.needle;
    if (std::string(c.needle).size() == 1) {
      EXPECT_EQ(s.find(c.needle[0], c.flags, c.start), c.expect) << c.text << " / char " << c.needle;
    }
  }
  EXPECT_EQ(str().find('a'), str::npos);
  EXPECT_EQ(str().find("a"), str::npos);
}

TEST(StrTest, ReplaceAndErase) {
  struct Case {
    const char* text;
    const char *from, *to;
    int flags;
    const char* expect;
    int start;
  } cases[] = {
      {"aXa", "a", "bb", str::kAll, "bbXbb", 0},
      {"aXa", "a", "bb", 0, "bbXa", 0},
      {"aaXaa", "aa", "c", str::kAll, "cXc", 0},
      {"abc", "", "zz", str::kAll, "abc", 0},
      {"AbA", "a", "x", str::kAll | str::kIgnoreCase, "xbx", 0},
      {"aaa", "a", "aa", str::kAll, "aaaaaa", 0},  // the replacement is not searched again
      // Backwards the next start, the match's position plus the length of
      // the replacement, counts from the end: usually past every earlier
      // match, so only the last one changes.
      {"aXa", "a", "bb", str::kBackwards, "aXbb", 0},
      {"aXa", "a", "bb", str::kAll | str::kBackwards, "aXbb", 0},
      {"a.b.c.d", ".", " ", str::kAll | str::kBackwards, "a.b.c d", 0},
      {"aaaa", "a", "b", str::kAll | str::kBackwards, "aaab", 0},
      {"XaXa", "a", "b", str::kAll | str::kBackwards, "XbXa", 1},
      // ... but an early match leaves room for one before it.
      {"abaXXXXXXX", "a", "b", str::kAll | str::kBackwards, "bbbXXXXXXX", 0},
      // A replacement that holds what it replaces is found again; the
      // loop stops after as many replacements as the text had characters.
      {"aXXXX", "a", "aa", str::kAll | str::kBackwards, "aaaaaaXXXX", 0},
  };
  for (const Case& c : cases) {
    // Example for the backward cases: in abaXXXXXXX the a at 2 is replaced first, and the next
    // start is 2 + 1 = 3 from the end. That leaves seven of the ten characters, so the a at 0 is
    // still found. In aXXXX each of the five allowed replacements adds one a, which makes six.
    str s(c.text);
    s.Replace(c.from, c.to, c.flags, c.start);
    EXPECT_STREQ(s.c_str(), c.expect) << c.text << " " << c.from << " -> " << c.to << " flags " << c.flags;
  }
  str shortened("hello world");
  shortened.Replace("world", "w");
  EXPECT_STREQ(shortened.c_str(), "hello w");
  EXPECT_EQ(shortened.length(), 7);

  // A count of -1 erases to the end and a count that is too large stops there. A start outside the
  // text, 5 or -1 here, changes nothing.
  struct EraseCase {
    const char* text;
    int start, count;
    const char* expect;
  } erases[] = {
      {"abc", 1, -1, "a"}, {"abc", 5, 1, "abc"}, {"abcdef", 1, 2, "adef"}, {"abc", 0, 10, ""}, {"abc", -1, 1, "abc"},
  };
  for (const EraseCase& e : erases) {
    str s(e.text);
    s.erase(e.start, e.count);
    EXPECT_STREQ(s.c_str(), e.expect) << e.text << " " << e.start;
  }
}

TEST(StrTest, SubstrAndAt) {
  str s("hello");
  EXPECT_STREQ(s.substr(1, 3).c_str(), "ell");
  EXPECT_STREQ(s.substr(2).c_str(), "llo");
  EXPECT_STREQ(s.substr(2, 100).c_str(), "llo");
  EXPECT_STREQ(s.substr(5, 1).c_str(), "");
  EXPECT_STREQ(s.substr(1, 0).c_str(), "");
  // A start past the end gives an empty string that still holds a buffer, unlike a plain str().
  EXPECT_TRUE(s.substr(9).HasBuffer());
  EXPECT_EQ(s.at(0), 'h');
  // Any index outside the text reads as 0, so a loop may look one past the end.
  EXPECT_EQ(s.at(5), 0);
  EXPECT_EQ(s.at(-1), 0);
  EXPECT_EQ(str().at(0), 0);
  EXPECT_EQ(str("42x").atoi(), 42);
  EXPECT_DOUBLE_EQ(str("2.5").atof(), 2.5);
  EXPECT_EQ(str().atoi(), 0);
}

TEST(StrTest, CompareRules) {
  str none, held(""), a("a"), b("b");
  EXPECT_EQ(none.compare(held), 0);
  EXPECT_EQ(held.compare(none), 0);
  // A string without a buffer sorts like an empty one, before any text.
  EXPECT_GT(a.compare(none), 0);
  EXPECT_LT(none.compare(a), 0);
  EXPECT_LT(a.compare(b), 0);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  str a2 = a;
  EXPECT_EQ(a.compare(a2), 0);
  EXPECT_EQ(str("a"), a);
}

TEST(StrTest, FormattingIsCutAt4095) {
  std::string big(5000, 'x');
  str s = str::Format("%s", big.c_str());
  // Longer output is cut without an error, so callers must not count on getting all of it.
  EXPECT_EQ(s.length(), 4095);
  str t;
  t.Printf("%s-%d", "n", 5);
  EXPECT_STREQ(t.c_str(), "n-5");
}

TEST(StrTest, WriteDoublesCapacity) {
  str s(nullptr, 0);  // capacity 16
  std::string sixteen(16, 'a');
  // 15 characters and the closing zero fill the 16 bytes exactly, so nothing grows yet.
  s.Write(0, sixteen.c_str(), 15);
  EXPECT_EQ(s.Capacity(), 16);
  s.Write(15, "b", 1);  // needs 17: doubles to 32
  EXPECT_EQ(s.Capacity(), 32);
  s.Write(16, "c", 1);
  EXPECT_EQ(s.Capacity(), 32);
  EXPECT_EQ(s.length(), 17);

  str w;
  for (int i = 0; i < 1000; ++i) w.Write(w.length(), "z", 1);
  EXPECT_EQ(w.length(), 1000);
  // 1000 characters and the zero fit in 1024 after doubling; the bound leaves room for one
  // doubling more.
  EXPECT_LE(w.Capacity(), 2048);

  str r("abc");
  r.Reserve(10);  // no doubling below 16
  EXPECT_EQ(r.Capacity(), 16);
  // Above 16 Reserve gives exactly what was asked for, where Write would have doubled to 64.
  r.Reserve(40);
  EXPECT_EQ(r.Capacity(), 40);
  EXPECT_STREQ(r.c_str(), "abc");
}

namespace {
// Lowers the growth limit for one test, so that reaching it needs no gigabyte.
class GrowthLimit {
 public:
  // SetGrowthLimit returns the limit it replaces. The destructor puts that back even when an
  // ASSERT or an exception ends the test early, so later tests are not held to the small limit.
  explicit GrowthLimit(int32_t bytes) : mOld(str::SetGrowthLimit(bytes)) {}
  ~GrowthLimit() { str::SetGrowthLimit(mOld); }

 private:
  int32_t mOld;
};

std::string LogText() {
  std::ifstream f(GetLogPath().c_str(), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
}  // namespace

TEST(StrTest, GrowthStopsAtTheLimitAndFails) {
  char tmpl[] = "/tmp/skv_str_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The refusal is logged, so the log goes to a folder of this test, where LogText can read it.
  InitLog(str(dir.c_str()));
  const int kLimit = 4096;
  GrowthLimit limit(kLimit);
  const std::string chunk(100, 'x');

  struct Case {
    const char* name;
    std::function<void(str&)> grow;  // grows s without end
  } cases[] = {
      {"Write", [&](str& s) { s.Write(s.length(), chunk.c_str(), (int)chunk.size()); }},
      {"+= str", [&](str& s) { s += str(chunk.c_str()); }},
      {"+ str", [&](str& s) { s = s + str(chunk.c_str()); }},
      {"+ char", [&](str& s) { s = s + 'x'; }},
      {"Replace", [&](str& s) { s.Replace("x", "xx", str::kAll); }},
      {"Reserve", [&](str& s) { s.Reserve(s.Capacity() + 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    str s("x");
    int steps = 0;
    bool failed = false;
    while (!failed && steps < 10 * kLimit) {  // bounded: a spin shows as a failure, not a hang
      try {
        // The slowest case adds one character a time and needs about 4,095 steps, well below the
        // bound of 40,960.
        c.grow(s);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      // Checked after the failing step too: a refused growth must not leave a larger capacity
      // behind.
      EXPECT_LE(s.Capacity(), kLimit);
      ++steps;
    }
    EXPECT_TRUE(failed);
    // Replace doubles the text, so it stops at 2048 characters: 4096 and the closing zero would
    // need 4097 bytes. Half the limit is therefore as much as can be asked of all cases.
    EXPECT_GE(s.Capacity(), kLimit / 2);  // it grew until it had to stop
  }
  EXPECT_NE(LogText().find("over the limit of 4096 bytes"), std::string::npos);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(StrTest, DoublingIsCappedAtTheLimit) {
  GrowthLimit limit(3000);
  str s(nullptr, 0);
  std::string bytes(1500, 'y');
  // 1500 characters and the zero need 1501 bytes, and 2048 is the first doubling of 16 that holds
  // them.
  s.Write(0, bytes.c_str(), 1500);     // 16 doubles to 2048
  EXPECT_EQ(s.Capacity(), 2048);
  // 2501 bytes are needed, which the limit of 3000 still allows, so the write succeeds with the
  // capped capacity and does not fail.
  s.Write(1500, bytes.c_str(), 1000);  // 2048 would double to 4096: capped
  EXPECT_EQ(s.Capacity(), 3000);
  EXPECT_EQ(s.length(), 2500);
}

TEST(StrTest, SizesThatWouldWrapFailUnderTheDefaultLimit) {
  // Neither call may touch the bytes: the size is refused first.
  str s("abc");
  // The literal has a single character, so copying this count would read far beyond it. 3 +
  // INT32_MAX does not fit in 32 bits and could wrap to a small or negative size.
  EXPECT_THROW(s.Write(3, "z", INT32_MAX), std::bad_alloc);
  // Here the sum is exactly INT32_MAX, and the closing zero takes it over.
  EXPECT_THROW(s.Write(3, "z", INT32_MAX - 3), std::bad_alloc);
  EXPECT_THROW(s.Reserve(INT32_MAX), std::bad_alloc);
  // A refused call leaves the text as it was.
  EXPECT_STREQ(s.c_str(), "abc");
}
