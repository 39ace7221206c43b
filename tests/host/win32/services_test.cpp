#include <gtest/gtest.h>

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
  EXPECT_EQ((int32_t)(timeGetTime() - 0xfffffff0u), 0x20);
  host::AdvanceFakeTime(5);
  EXPECT_EQ(GetTickCount(), 0x15u);
  host::UseFakeClock(false);
  DWORD a = timeGetTime();
  DWORD b = timeGetTime();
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
    ASSERT_EQ(t.size(), 38u);
    EXPECT_EQ(t[0], '{');
    EXPECT_EQ(t[37], '}');
    EXPECT_EQ(t[15], '4');  // version 4
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_NE(CoCreateGuid(nullptr), 0);
}

TEST(HostFoldersTest, XdgFoldersAndProgramFolder) {
  std::string prog = host::ProgramFolder();
  ASSERT_FALSE(prog.empty());
  EXPECT_EQ(prog.back(), '/');
  EXPECT_EQ(prog[0], '/');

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

TEST(HostVersionTest, FromTheBuild) {
  EXPECT_EQ(host::FileVersion(), SKV_VERSION_STRING);
  EXPECT_EQ(host::ProductName(), "Skyvolt");
  EXPECT_EQ(host::CompanyName(), "Quellor");
}
