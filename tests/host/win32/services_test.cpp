/*
 * Checks the host layer's versions of Win32 services: time, random numbers, GUIDs, folder lookup
 * and version strings. The tests call the functions directly and compare the results with fixed
 * values, the password database or the build's version macro. The fake clock, the environment
 * variables and the program path outlive the call that sets them, so a value left behind reaches
 * later tests in the same process. Two of the folder tests also work on real directories under
 * /tmp.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "host/win32/clock.h"
#include "host/win32/crt.h"
#include "host/win32/folders.h"
#include "host/win32/guid.h"
#include "host/win32/version.h"
#include "skv_version.h"

TEST(HostClockTest, FakeClockIsSettableAndSleepAdvancesIt) {
  host::UseFakeClock(true);
  host::SetFakeTime(0xfffffff0u);
  EXPECT_EQ(timeGetTime(), 0xfffffff0u);
  Sleep(0x20);
  EXPECT_EQ(timeGetTime(), 0x10u);  // wraps; readings compare by difference
  // Unsigned subtraction undoes the wrap: 0x10 - 0xfffffff0 is 0x20 modulo 2^32, the time slept.
  EXPECT_EQ((int32_t)(timeGetTime() - 0xfffffff0u), 0x20);
  host::AdvanceFakeTime(5);
  EXPECT_EQ(GetTickCount(), 0x15u);
  // Back to the real clock, or later readings in this process would stay at the fake value.
  host::UseFakeClock(false);
  DWORD a = timeGetTime();
  DWORD b = timeGetTime();
  // The signed difference holds even if the counter wraps between the two readings, where b >= a
  // would fail.
  EXPECT_GE((int32_t)(b - a), 0);
}

TEST(HostCrtTest, RandStaysIn15Bits) {
  host::crt_srand(1);
  int first = host::crt_rand();
  EXPECT_EQ(first, 41);  // the classic generator's first value for seed 1
  for (int i = 0; i < 10000; ++i) {
    int v = host::crt_rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, host::kRandMax);
  }
  host::crt_srand(1);
  EXPECT_EQ(host::crt_rand(), first);
}

TEST(HostGuidTest, RandomAndFormatted) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), 0);
    std::string t = host::GuidText(g);
    // Two braces, 32 hex digits and four hyphens make 38 characters. The version digit comes after
    // the brace, eight digits, a hyphen, four digits and a hyphen, so its index is 15.
    ASSERT_EQ(t.size(), 38u);
    EXPECT_EQ(t[0], '{');
    EXPECT_EQ(t[37], '}');
    EXPECT_EQ(t[15], '4');  // version 4
    seen.insert(t);
  }
  // The set drops duplicates, so a size of 100 means no GUID came up twice.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_NE(CoCreateGuid(nullptr), 0);
}

TEST(HostFoldersTest, XdgFoldersAndProgramFolder) {
  std::string prog = host::ProgramFolder();
  ASSERT_FALSE(prog.empty());
  EXPECT_EQ(prog.back(), '/');
  EXPECT_EQ(prog[0], '/');

  // One value lacks the final slash and the other has it; both results must end in exactly one.
  setenv("XDG_DATA_HOME", "/tmp/xdgdata", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/xdgconf/", 1);
  EXPECT_EQ(host::UserDataFolder(), "/tmp/xdgdata/");
  EXPECT_EQ(host::CommonDataFolder(), "/tmp/xdgconf/");
  // A relative XDG value is ignored, as the XDG rules say.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/player", 1);
  EXPECT_EQ(host::UserDataFolder(), "/home/player/.local/share/");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(host::CommonDataFolder(), "/home/player/.config/");
  unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(host::ToHostPath("assets\\metro\\a.png"), "assets/metro/a.png");
  char tmpl[] = "/tmp/skvfoldXXXXXX";
  std::string base = mkdtemp(tmpl);
  EXPECT_TRUE(host::MakeFolders(base + "/a/b/c"));
  EXPECT_TRUE(host::MakeFolders(base + "/a/b/c"));
  std::system(("rm -rf " + base).c_str());
}

// Without HOME the data goes to the user's home from the password database,
// never to a folder any local user could make first.
TEST(HostFoldersTest, WithoutHomeTheHomeComesFromThePasswordDatabase) {
  const char* saved = std::getenv("HOME");
  // Copied because later setenv and unsetenv calls may invalidate the pointer from getenv; from
  // here on saved only tells whether HOME was set.
  std::string home = saved ? saved : "";
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  std::string own = entry->pw_dir;
  for (const char* value : {(const char*)nullptr, ""}) {
    SCOPED_TRACE(value ? "HOME empty" : "HOME unset");
    if (value)
      setenv("HOME", value, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(host::UserDataFolder(), own + "/.local/share/");
    EXPECT_EQ(host::CommonDataFolder(), own + "/.config/");
  }
  if (saved)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
}

// A data folder another user owns or may write to is no place for a
// player's data; a "\" in the program's own folder is a real name.
TEST(HostFoldersTest, PrivateFoldersAndTheProgramFoldersOwnName) {
  char tmpl[] = "/tmp/skvprivXXXXXX";
  std::string base = mkdtemp(tmpl);
  struct TCase {
    const char* name;
    mode_t mode;
    bool otherOwner;  // root only: the folder given to "nobody"
    bool isPrivate;
    const char* reason;
  } cases[] = {
      {"ours, 0700", 0700, false, true, ""},
      {"ours, 0755", 0755, false, true, ""},
      {"others may write", 0777, false, false, "other users can write to it"},
      {"the group may write", 0770, false, false, "other users can write to it"},
      {"someone else's", 0700, true, false, "it belongs to another user (nobody)"},
  };
  passwd* nobody = getpwnam("nobody");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder away takes root and an existing nobody account; without both the case is
    // skipped.
    if (c.otherOwner && (geteuid() != 0 || !nobody)) continue;
    std::string folder = base + "/" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The umask reduces the mode given to mkdir, so chmod sets the exact bits: under umask 022 a
    // 0777 folder would come out as 0755 and count as private.
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    std::string why;
    EXPECT_EQ(host::FolderIsPrivate(folder, &why), c.isPrivate);
    EXPECT_EQ(why, c.reason);
  }
  std::string why;
  EXPECT_FALSE(host::FolderIsPrivate(base + "/missing", &why));
  EXPECT_NE(why.find("cannot be read"), std::string::npos);

  host::OverrideProgramPath("/opt/sky\\volt/skyvolt");
  // The backslash inside the overridden program folder stays, while those after that prefix become
  // slashes. The relative path below has no such prefix, so all its backslashes change.
  EXPECT_EQ(host::ToHostPath("/opt/sky\\volt/assets\\menu\\main.lua"), "/opt/sky\\volt/assets/menu/main.lua");
  EXPECT_EQ(host::ToHostPath("assets\\menu\\main.lua"), "assets/menu/main.lua");
  host::OverrideProgramPath("");
  std::system(("rm -rf " + base).c_str());
}

TEST(HostVersionTest, FromTheBuild) {
  EXPECT_EQ(host::FileVersion(), SKV_VERSION_STRING);
  EXPECT_EQ(host::ProductName(), "Skyvolt");
  EXPECT_EQ(host::CompanyName(), "Quellor");
}
