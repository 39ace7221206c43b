/*
 * Tests the helpers that read, set aside, clean up and replace files, using real files of awkward
 * kinds in a temporary folder. That folder also holds the log, so a test can check both what a
 * call left on disk and what it logged. The read test is driven by a table: MakeCase builds the
 * file a row names, and the result, bytes and log are compared with that row. The later tests
 * cover damaged copies, leftover temporaries and atomic writes, with List showing what remains.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/os/filecheck.h"
#include "engine/base/os/filesave.h"
#include "engine/base/log.h"
#include "support/hostile_files.h"

namespace {
class FileCheckTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder.Path(name); }
  std::string Log() const { return folder.Log(); }
  // readdir gives no fixed order, so the names are sorted; the log file shares the folder and is
  // left out.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "logfile.txt") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  hostile::TLogFolder folder{"skv_files"};
  const std::string& dir = folder.Path();
};

struct CheckCase {
  const char* name;
  TFileCheck expected;
  const char* logged;  // empty: nothing is logged
};

// Each case puts one kind of file at "f" (limit 100 bytes).
void MakeCase(const std::string& dir, const std::string& name) {
  // The names must match those in kCheckCases. One that matches no branch creates nothing, which
  // is how "missing" works, so a misspelt name would quietly test a missing file.
  std::string f = dir + "/f";
  if (name == "regular") hostile::Write(f, "hello");
  if (name == "empty") hostile::Write(f, "");
  if (name == "at the limit") hostile::Write(f, std::string(100, 'x'));
  if (name == "over the limit") hostile::Write(f, std::string(101, 'x'));
  if (name == "link to a regular file") {
    hostile::Write(dir + "/target", "hello");
    ASSERT_EQ(symlink((dir + "/target").c_str(), f.c_str()), 0);
  }
  if (name == "fifo") hostile::Make(f, hostile::Kind::kFifo);
  if (name == "link to /dev/zero") hostile::Make(f, hostile::Kind::kDevZero);
  if (name == "folder") hostile::Make(f, hostile::Kind::kFolder);
  if (name == "dangling link") {
    ASSERT_EQ(symlink((dir + "/nowhere").c_str(), f.c_str()), 0);
  }
}

// The limit is inclusive: 100 bytes pass and 101 are refused. A link is judged by what it points
// to.
const CheckCase kCheckCases[] = {
    {"regular", TFileCheck::kOk, ""},
    {"empty", TFileCheck::kOk, ""},
    {"at the limit", TFileCheck::kOk, ""},
    {"link to a regular file", TFileCheck::kOk, ""},
    {"missing", TFileCheck::kMissing, ""},
    {"dangling link", TFileCheck::kMissing, ""},
    {"over the limit", TFileCheck::kTooLarge, "refused: 101 bytes, over the limit of 100"},
    {"fifo", TFileCheck::kNotRegular, "refused: not a regular file"},
    {"link to /dev/zero", TFileCheck::kNotRegular, "refused: not a regular file"},
    {"folder", TFileCheck::kNotRegular, "refused: not a regular file"},
};
}  // namespace

TEST_F(FileCheckTest, OnlyRegularFilesUpToTheLimitAreRead) {
  for (const CheckCase& c : kCheckCases) {
    SCOPED_TRACE(c.name);
    MakeCase(dir, c.name);
    std::string f = Path("f");

    unsigned before = GetLogWritePosition();
    // Both start with values no row expects, so a call that leaves them untouched fails the test;
    // a refused read has to empty the buffer.
    std::string bytes = "stale";
    TFileCheck why = TFileCheck::kUnreadable;
    bool read = ReadCheckedFile(f, 100, &bytes, &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(read, c.expected == TFileCheck::kOk);
    // The file is read back only after a successful check, as reading a FIFO or /dev/zero here
    // might never end.
    EXPECT_EQ(bytes, read ? hostile::Read(f) : std::string());
    std::string log = hostile::LogSince(before);
    if (*c.logged) {
      EXPECT_NE(log.find("File " + f + " " + c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }

    why = TFileCheck::kUnreadable;
    FILE* opened = OpenCheckedFile(f, 100, &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(opened != nullptr, c.expected == TFileCheck::kOk);
    if (opened) std::fclose(opened);

    hostile::Remove(f);
    hostile::Remove(Path("target"));
  }
}

TEST_F(FileCheckTest, BackslashPathsAreOpenedWithSlashes) {
  mkdir(Path("sub").c_str(), 0700);
  hostile::Write(Path("sub/f"), "x");
  std::string bytes;
  // On Linux a backslash is an ordinary character in a file name, so unless it is turned into a
  // slash this would look for a file called "sub\f" in dir.
  EXPECT_TRUE(ReadCheckedFile(dir + "/sub\\f", 10, &bytes));
  EXPECT_EQ(bytes, "x");
}

TEST_F(FileCheckTest, DamagedCopiesAreNumberedAndNeverReplaced) {
  std::string f = Path("prefs.dat");
  const char* expected[] = {"prefs.dat.bad", "prefs.dat.bad.2", "prefs.dat.bad.3"};
  // The first copy gets plain .bad and the second .bad.2; there is no .bad.1. The file is moved,
  // not copied, so each round writes it anew.
  for (int i = 0; i < 3; ++i) {
    hostile::Write(f, "copy " + std::to_string(i));
    std::string kept;
    ASSERT_TRUE(KeepFileAside(f, &kept));
    EXPECT_EQ(kept, Path(expected[i]));
    EXPECT_NE(Log().find("Kept the damaged " + f + " as " + kept), std::string::npos);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hostile::Read(Path(expected[i])), "copy " + std::to_string(i));
  EXPECT_EQ(List(), std::vector<std::string>(expected, expected + 3));
  EXPECT_TRUE(KeepFileAside(f));  // nothing there: nothing to keep
}

TEST_F(FileCheckTest, OnlyStaleTemporariesOfThatFileAreRemoved) {
  // A name goes when it is the file's name, a dot and six letters or digits, and the file is old:
  // a1B2c3 fits, abc12 is too short and ab-c12 has a hyphen.
  struct Entry {
    const char* name;
    bool old;
    bool removed;
  } entries[] = {
      {"prefs.dat.a1B2c3", true, true},   // left by a crash
      {"prefs.dat.Zz9Yy8", false, false}, // a save may be writing it right now
      {"prefs.dat.bad", true, false},     // a kept copy
      {"prefs.dat.bad.2", true, false},
      {"prefs.dat.abc12", true, false},   // five characters: not ours
      {"prefs.dat.ab-c12", true, false},
      {"hiscore.dat.a1B2c3", true, false},
      {"prefs.dat", true, false},
  };
  for (const Entry& e : entries) {
    hostile::Write(Path(e.name), "x");
    if (e.old) {
      struct timeval hourAgo[2];
      gettimeofday(&hourAgo[0], nullptr);
      hourAgo[0].tv_sec -= 3600;
      hourAgo[1] = hourAgo[0];
      ASSERT_EQ(utimes(Path(e.name).c_str(), hourAgo), 0);
    }
  }
  RemoveStaleTemporaries(Path("prefs.dat"));
  std::vector<std::string> left = List();
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    bool there = std::find(left.begin(), left.end(), e.name) != left.end();
    EXPECT_EQ(there, !e.removed);
    // The comma ends the name, so the line about prefs.dat.a1B2c3 does not count as one about
    // prefs.dat.
    EXPECT_EQ(Log().find(Path(e.name) + ", left behind") != std::string::npos, e.removed);
  }
}

TEST_F(FileCheckTest, AtomicWriteReplacesWhatStandsThereWithoutOpeningIt) {
  for (hostile::Kind kind : {hostile::Kind::kFifo, hostile::Kind::kDevZero, hostile::Kind::kRandom}) {
    std::string f = Path("display.xml");
    hostile::Make(f, kind);
    ASSERT_TRUE(WriteFileAtomically(f, "new", 3, "Display settings"));
    struct stat st;
    // lstat does not follow links, so a regular file here means the link itself was replaced, not
    // the device behind it written to.
    ASSERT_EQ(lstat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(hostile::Read(f), "new");
    EXPECT_EQ(List(), std::vector<std::string>{"display.xml"});
  }
}

TEST_F(FileCheckTest, FailedAtomicWriteKeepsTheOldFileAndSaysSo) {
  std::string f = Path("gone/display.xml");  // no such folder
  EXPECT_FALSE(WriteFileAtomically(f, "new", 3, "Display settings"));
  EXPECT_NE(Log().find("Display settings not saved: cannot create a file beside " + f), std::string::npos);
  // The missing folder was not created on the way, and no temporary was left.
  EXPECT_TRUE(List().empty());
}
