/*
 * Tests the engine's log by reading back the file it writes. The fixture points InitLog at a fresh
 * temporary folder, the tests log through the functions and macros, and Contents and MessageOf
 * give back the bytes and the text behind the time stamp. The log's file and write position belong
 * to the process, not to the fixture object, so a test that needs an empty log calls InitLog
 * again. The last test runs without the fixture and without a usable log file.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/log.h"

namespace {
// An array and not a pointer, so that sizeof kBanner - 1 is the length of the text without its
// closing zero byte.
const char kBanner[] = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skvlogXXXXXX";
    mDir = mkdtemp(tmpl);
    mFolder = mDir + "/sub/dir";
    InitLog(str(mFolder.c_str()));
  }
  void TearDown() override { std::system(("rm -rf " + mDir).c_str()); }
  std::string Contents() {
    std::ifstream f(mFolder + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string mDir, mFolder;
};

// A line is "<ctime text>: <message>\n"; the ctime text is 24 characters.
std::string MessageOf(const std::string& line) { return line.size() > 26 ? line.substr(26) : ""; }
}  // namespace

TEST_F(LogTest, InitCreatesFolderAndEmptyLog) {
  EXPECT_EQ(std::string(GetLogPath().c_str()), mFolder + "/logfile.txt");
  EXPECT_EQ(GetLogWritePosition(), 0u);
  LogMessage("first %d", 1);
  std::string c = Contents();
  // 24 bytes of time, 2 for ": ", 7 for "first 1" and 1 newline: 34 in all.
  ASSERT_EQ(c.size(), 24u + 2 + 7 + 1);
  EXPECT_EQ(c.substr(24, 2), ": ");
  EXPECT_EQ(MessageOf(c), "first 1\n");
  // A new InitLog starts over.
  InitLog(str(mFolder.c_str()));
  LogMessage("again");
  EXPECT_EQ(MessageOf(Contents()), "again\n");
}

TEST_F(LogTest, FixedFormats) {
  ASSERT(1 == 2);
  SKV_ASSERT_AT(false, "src/core/str", 66);
  TRACE_AT("ThreadProc", "win/thread", 74);
  OnBoostException(std::runtime_error("boom"));
  std::istringstream lines(Contents());
  std::string l;
  std::vector<std::string> got;
  while (std::getline(lines, l)) got.push_back(MessageOf(l + "\n"));
  // Five lines from four calls: OnBoostException writes the exception and then an ASSERT(0) line
  // of its own.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].rfind("ASSERT(1 == 2) FAILED!! ", 0), 0u) << got[0];
  EXPECT_EQ(got[1], "ASSERT(false) FAILED!! src/core/str, 66\n");
  EXPECT_EQ(got[2], "TRACE:ThreadProc win/thread, 74\n");
  EXPECT_EQ(got[3], "BOOST exception thrown: boom\n");
  EXPECT_EQ(got[4], "ASSERT(0) FAILED!! debug, 114\n");
}

TEST_F(LogTest, LongMessagesAreCut) {
  std::string big(30000, 'q');
  LogMessage("%s", big.c_str());
  std::string c = Contents();
  EXPECT_EQ(MessageOf(c), std::string(19999, 'q') + "\n");
}

TEST_F(LogTest, WrapAround) {
  struct Case {
    unsigned pos;
    unsigned expectAt;
    bool banner;
  } cases[] = {{102401, 51200, true}, {102400, 102400, false}, {5000, 5000, false}};
  for (const Case& c : cases) {
    InitLog(str(mFolder.c_str()));
    LogMessage("seed");
    // The seed line is 31 bytes, so the position lies past the end of the file and the next write
    // leaves a gap. 102400 is still written in place; 102401 goes back to 51200.
    SetLogWritePosition(c.pos);
    LogMessage("wrapped");
    std::string s = Contents();
    if (c.banner) {
      ASSERT_GE(s.size(), c.expectAt + sizeof kBanner - 1);
      EXPECT_EQ(s.substr(c.expectAt, sizeof kBanner - 1), kBanner);
      EXPECT_EQ(MessageOf(s.substr(c.expectAt + sizeof kBanner - 1)), "wrapped\n");
    } else {
      EXPECT_EQ(MessageOf(s.substr(c.expectAt)), "wrapped\n") << c.pos;
    }
    EXPECT_EQ(GetLogWritePosition(), (unsigned)s.size()) << c.pos;
  }
}

// Whether the process holds the log file open.
bool HeldOpen(const std::string& path) {
  // /proc shows a removed file as its path plus " (deleted)", so a descriptor left on the old file
  // does not match.
  for (int fd = 0; fd < 1024; ++fd) {
    char link[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, (size_t)n) == path) return true;
  }
  return false;
}

// The file is opened once, not for every line; each line is on disk as
// soon as it is logged, also when the process dies right after it; and a
// file removed under the log is started anew.
TEST_F(LogTest, TheFileStaysOpenAndLosesNoLine) {
  std::string path = mFolder + "/logfile.txt";
  LogMessage("one");
  EXPECT_TRUE(HeldOpen(path));
  EXPECT_EQ(MessageOf(Contents()), "one\n");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LogMessage("last words");
    // abort runs no destructors or exit handlers, so the line is found only if it had already left
    // the process.
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(Contents().find("last words\n"), std::string::npos);

  std::remove(path.c_str());
  InitLog(str(mFolder.c_str()));
  LogMessage("before");
  // Linux keeps a removed file alive behind an open descriptor, so without a new file "after"
  // would go where no path leads.
  std::remove(path.c_str());
  LogMessage("after");
  EXPECT_EQ(MessageOf(Contents()), "after\n");
  EXPECT_TRUE(HeldOpen(path));
}

TEST(LogFallbackTest, NoLogFileGoesToStderr) {
  for (const char* folder : {"/proc/no-such-place", ""}) {  // cannot be created; none given
    InitLog(str(folder));
    testing::internal::CaptureStderr();
    LogMessage("to the console %d", 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("to the console 3\n"), std::string::npos) << folder;
  }
  EXPECT_TRUE(GetLogPath().empty());
}
