// The join-link registration: the rows it writes, the desktop file the
// registration turns into, and a game that starts the same when nothing
// may be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "host/reg/backend.h"
#include "host/reg/sim/sim.h"
#include "host/win32/folders.h"
#include "support/hostile_files.h"
#include "support/support.h"
#include "game/registry/urlprotocol.h"

namespace {

using host::reg::TDesktopEntry;
using host::reg::TRow;
using host::reg::TSimBackend;

// Each test runs against a simulated back end that records registry rows and the desktop entries
// made from them. The back end, the remembered values and the program path are shared by the whole
// process, so TearDown resets them all.
class UrlProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values are remembered between calls, since an entry is put together from several rows. One
    // left from an earlier test could complete an entry too soon.
    host::reg::ForgetValues();
    auto sim = std::make_unique<TSimBackend>();
    // The pointer is taken before the move, which leaves sim null. The registration owns the back
    // end, so mSim must not be used after TearDown replaces it.
    mSim = sim.get();
    host::reg::InstallBackend(std::move(sim));
  }
  void TearDown() override {
    host::reg::InstallBackend(nullptr);
    host::reg::ForgetValues();
    host::OverrideProgramPath("");
  }
  TSimBackend* mSim = nullptr;
};

TEST_F(UrlProtocolTest, WritesTheSchemeRowsAndTheDesktopFileForTheRunningProgram) {
  host::OverrideProgramPath("/opt/sky volt/bin/skyvolt");
  RegisterUrlProtocol("skv");

  // Rows are compared by position, so the order of writing counts. The command comes last and
  // completes the entry, which is why six rows install just one.
  const std::vector<TRow> want = {
      {"qrgskv", "", "URL:Quellor Game"},
      {"qrgskv", "URL Protocol", ""},
      {"qrgskv\\DefaultIcon", "", "/opt/sky volt/bin/skyvolt"},
      {"qrgskv\\shell", "", ""},
      {"qrgskv\\shell\\open", "", ""},
      {"qrgskv\\shell\\open\\command", "", "\"/opt/sky volt/bin/skyvolt\" -nostart -mult /url %1"},
  };
  std::vector<TRow> rows = mSim->Rows();
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rows[i].key, want[i].key) << i;
    EXPECT_EQ(rows[i].name, want[i].name) << i;
    EXPECT_EQ(rows[i].data, want[i].data) << i;
  }

  std::vector<TDesktopEntry> installed = mSim->Installed();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].scheme, "qrgskv");
  EXPECT_EQ(installed[0].fileName, "skyvolt-qrgskv.desktop");
  // The label loses its "URL:" prefix, and the registry's %1 becomes %u, the desktop format's
  // field for a single link.
  EXPECT_EQ(installed[0].text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quellor Game\n"
            "Exec=\"/opt/sky volt/bin/skyvolt\" -nostart -mult /url %u\n"
            "NoDisplay=true\n"
            "Terminal=false\n"
            "MimeType=x-scheme-handler/qrgskv;\n");
}

TEST_F(UrlProtocolTest, NamesTheRunningProgramByDefault) {
  RegisterUrlProtocol("skv");
  std::vector<TDesktopEntry> installed = mSim->Installed();
  ASSERT_EQ(installed.size(), 1u);
  // The link leads to the test binary itself. Its path is expected without quotes, so the test
  // must be built in a folder whose name needs none.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(installed[0].text.find("Exec=" + self + " -nostart -mult /url %u\n"), std::string::npos)
      << installed[0].text;
}

TEST_F(UrlProtocolTest, ASecondStartWritesTheSameAgain) {
  host::OverrideProgramPath("/usr/games/skyvolt");
  RegisterUrlProtocol("skv");
  RegisterUrlProtocol("skv");
  std::vector<TRow> rows = mSim->Rows();
  // The simulator appends rather than replaces: two starts of six rows give twelve, and row i
  // pairs with row i + 6.
  ASSERT_EQ(rows.size(), 12u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(rows[i].data, rows[i + 6].data);
  std::vector<TDesktopEntry> installed = mSim->Installed();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed[0].text, installed[1].text);
}

TEST_F(UrlProtocolTest, AUserWithoutWriteRightsGetsNoHandlerAndNoError) {
  mSim->Fail(host::reg::TSimFault::kAccessDenied);
  RegisterUrlProtocol("skv");
  EXPECT_TRUE(mSim->Rows().empty());
  EXPECT_TRUE(mSim->Installed().empty());
}

TEST_F(UrlProtocolTest, AKeyWithoutItsCommandInstallsNothing) {
  host::OverrideProgramPath("/usr/games/skyvolt");
  mSim->Fail(host::reg::TSimFault::kNone, 0);
  // The marker and the label alone install nothing; the entry appears once the command row
  // arrives, whichever of the other two came first.
  SetRegistryValue(HKEY_CLASSES_ROOT, "qrgskv", "URL Protocol", "");
  SetRegistryValue(HKEY_CLASSES_ROOT, "qrgskv", nullptr, "URL:Quellor Game");
  EXPECT_EQ(mSim->Rows().size(), 2u);
  EXPECT_TRUE(mSim->Installed().empty());
  SetRegistryValue(HKEY_CLASSES_ROOT, "qrgskv\\shell\\open\\command", nullptr, "\"/usr/games/skyvolt\" %1");
  EXPECT_EQ(mSim->Installed().size(), 1u);
}

TEST_F(UrlProtocolTest, AFailedKeyCreationLeavesTheRestOfThePathUnwritten) {
  HKEY key = nullptr;
  SetRegistryValue(nullptr, "a\\b", nullptr, "x");  // no parent: every call fails
  EXPECT_TRUE(mSim->Rows().empty());
  // No call ever opened key, so it is still null and the write must report an error. The size 2
  // counts the x and its terminating zero.
  EXPECT_NE(RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE*)"x", 2), ERROR_SUCCESS);
}

// Program paths with characters a desktop file's Exec line must quote.
TEST(DesktopEntryTest, QuotesTheProgramPathAsTheDesktopFormatWants) {
  // Two layers of escaping add up. Inside quotes a backslash goes before $, ` and \, and then the
  // file format doubles each backslash. So $ gets two in the file, and a single backslash in the
  // path becomes four. A percent sign is doubled without needing quotes, while an apostrophe needs
  // quotes but no escape.
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/games/skyvolt", "/usr/games/skyvolt"},
      {"/home/a b/skyvolt", "\"/home/a b/skyvolt\""},
      {"/home/100%/skyvolt", "/home/100%%/skyvolt"},
      {"/home/$HOME/sky`x`", "\"/home/\\\\$HOME/sky\\\\`x\\\\`\""},
      {"/home/back\\slash/skyvolt", "\"/home/back\\\\\\\\slash/skyvolt\""},
      {"/home/it's/skyvolt", "\"/home/it's/skyvolt\""},
  };
  for (const Case& c : cases) {
    TDesktopEntry e;
    // The path always arrives in quotes, as in a registry command, and the entry decides afresh
    // whether to keep them: the first case comes out bare.
    ASSERT_TRUE(host::reg::MakeDesktopEntry("qrgskv", "Quellor Game",
                                            std::string("\"") + c.path + "\" -nostart -mult /url %1", &e))
        << c.path;
    EXPECT_NE(e.text.find(std::string("Exec=") + c.exec + " -nostart -mult /url %u\n"), std::string::npos)
        << c.path << "\n" << e.text;
  }
}

// The scheme becomes part of the file name and of the MimeType line, so spaces and path steps are
// refused. A newline in the label or command would start another line in the file, such as a
// second Exec.
TEST(DesktopEntryTest, RefusesWhatCannotBeWrittenSafely) {
  TDesktopEntry e;
  EXPECT_FALSE(host::reg::MakeDesktopEntry("qrg skv", "L", "\"/a\" %1", &e));
  EXPECT_FALSE(host::reg::MakeDesktopEntry("../x", "L", "\"/a\" %1", &e));
  EXPECT_FALSE(host::reg::MakeDesktopEntry("", "L", "\"/a\" %1", &e));
  EXPECT_FALSE(host::reg::MakeDesktopEntry("qrgskv", "L\nExec=evil", "\"/a\" %1", &e));
  EXPECT_FALSE(host::reg::MakeDesktopEntry("qrgskv", "L", "\"/a\nb\" %1", &e));
  EXPECT_FALSE(host::reg::MakeDesktopEntry("qrgskv", "L", "", &e));
}

// The game's back end: the file in the user's applications folder and the
// MIME database helper run with its arguments (no shell between).
TEST(XdgBackendTest, WritesTheDesktopFileAndAsksXdgMimeToUseIt) {
  std::filesystem::path dir = skvtest::MakeTempDir("skv_reg");
  std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  std::string args = (dir / "args").string();
  // This script replaces the real xdg-mime by coming first in PATH. It writes each argument on its
  // own line, so a wrongly split or joined argument would show.
  hostile::Write((bin / "xdg-mime").string(),
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args + "'\n");
  ::chmod((bin / "xdg-mime").c_str(), 0755);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate what getenv returned. Later oldData is only
  // tested for null, which tells an unset variable from an empty one.
  std::string savedData = oldData ? oldData : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

  host::reg::ForgetValues();
  host::reg::InstallBackend(host::reg::MakeXdgBackend());
  // This call takes the full scheme, label and program path, and the command's switches are added
  // behind it. It must run while the back end is installed and both variables point into the
  // temporary folder.
  RegisterUrlScheme("qrgskv", "Quellor Game", "/usr/games/skyvolt");
  host::reg::InstallBackend(nullptr);
  host::reg::ForgetValues();

  ::setenv("PATH", oldPath.c_str(), 1);
  if (oldData) ::setenv("XDG_DATA_HOME", savedData.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");

  std::string file = hostile::Read((dir / "data/applications/skyvolt-qrgskv.desktop").string());
  EXPECT_NE(file.find("Exec=/usr/games/skyvolt -nostart -mult /url %u\n"), std::string::npos) << file;
  EXPECT_NE(file.find("MimeType=x-scheme-handler/qrgskv;\n"), std::string::npos) << file;
  // The file is read at once, so the helper must have finished by the time the registration
  // returns.
  EXPECT_EQ(hostile::Read(args), "default\nskyvolt-qrgskv.desktop\nx-scheme-handler/qrgskv\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
