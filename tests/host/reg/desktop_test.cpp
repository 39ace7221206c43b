// The desktop file of the join link: its Exec line read back as a desktop
// reads it gives the program and its switches exactly, for any folder the
// program lies in; and the file is written without following a link
// planted beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/registry/urlprotocol.h"
#include "host/reg/backend.h"
#include "support/hostile_files.h"
#include "support/support.h"

namespace {

// An Exec value as a desktop takes it apart: first the string escapes of
// the file, then the quoting of the arguments, then the field codes ("%%"
// is a "%"; the link's "%u" stays as it is).
std::vector<std::string> ReadExec(const std::string& value, bool* ok) {
  *ok = true;
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    char c = value[++i];
    switch (c) {
      case 's': unescaped += ' '; break;
      case 'n': unescaped += '\n'; break;
      case 't': unescaped += '\t'; break;
      case 'r': unescaped += '\r'; break;
      case '\\': unescaped += '\\'; break;
      default: unescaped += '\\'; unescaped += c; break;
    }
  }
  static const std::string kReserved = "\t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  std::string cur;
  bool any = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == ' ') {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else if (c == '"') {
      any = true;
      for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        if (unescaped[i] == '\\') {
          char next = i + 1 < unescaped.size() ? unescaped[i + 1] : 0;
          if (next != '"' && next != '`' && next != '$' && next != '\\') *ok = false;
          ++i;
        }
        cur += unescaped[i];
      }
      if (i >= unescaped.size()) *ok = false;  // no closing quote
    } else {
      if (kReserved.find(c) != std::string::npos) *ok = false;  // must have been quoted
      any = true;
      cur += c;
    }
  }
  if (any) args.push_back(cur);
  for (std::string& a : args) {
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
      out += a[i];
    }
    a = out;
  }
  return args;
}

std::string ExecOf(const std::string& file) {
  size_t at = file.find("\nExec=");
  if (at == std::string::npos) return "";
  at += 6;
  return file.substr(at, file.find('\n', at) - at);
}

const char* const kFolders[] = {
    "/usr/games",
    "/home/a b",
    "/home/ann \"the\" player",
    "/home/\"",
    "/home/q\"uote\" -script=menu/credits.lua \"x",
    "/home/$(touch /tmp/skv_pwned)/`id`",
    "/home/back\\slash\\\"/and quote",
    "/home/100% sure/it's",
    "/home/semi;colon|pipe&amp>gt<lt~tilde*star?q#hash",
    "/home/%u %1 %%",
};

// Each folder name, through the registration's own rows and the desktop
// back end, gives a file whose Exec line is the program, the switches and
// the link's place, nothing else.
TEST(DesktopFileTest, ExecLineReadsBackAsTheProgramAndItsSwitches) {
  std::filesystem::path dir = skvtest::MakeTempDir("skv_desktop");
  const char* oldData = std::getenv("XDG_DATA_HOME");
  std::string savedData = oldData ? oldData : "";
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("PATH", (dir / "nothing").c_str(), 1);  // no xdg-mime: the file only
  for (const char* folder : kFolders) {
    SCOPED_TRACE(folder);
    std::string program = std::string(folder) + "/skyvolt";
    std::filesystem::remove_all(dir / "data");
    host::reg::ForgetValues();
    host::reg::InstallBackend(host::reg::MakeXdgBackend());
    RegisterUrlScheme("qrgskv", "Quellor Game", program);
    host::reg::InstallBackend(nullptr);
    host::reg::ForgetValues();
    std::string file = hostile::Read((dir / "data/applications/skyvolt-qrgskv.desktop").string());
    ASSERT_FALSE(file.empty());
    bool ok = false;
    std::vector<std::string> args = ReadExec(ExecOf(file), &ok);
    EXPECT_TRUE(ok) << ExecOf(file);
    EXPECT_EQ(args, (std::vector<std::string>{program, "-nostart", "-mult", "/url", "%u"})) << ExecOf(file);
    EXPECT_NE(file.find("MimeType=x-scheme-handler/qrgskv;\n"), std::string::npos);
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  if (oldData) ::setenv("XDG_DATA_HOME", savedData.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
}

// The Windows command alone splits at every quote; the program's path, as
// the registration wrote it, is taken whole.
TEST(DesktopFileTest, TheProgramsPathIsOneArgumentWhateverItHolds) {
  struct Case {
    std::string command, program;
    std::vector<std::string> args;
  } cases[] = {
      {"\"/a/skyvolt\" -nostart -mult /url %1", "/a/skyvolt", {"/a/skyvolt", "-nostart", "-mult", "/url", "%1"}},
      {"\"/a \"b\"/skyvolt\" -mult /url %1", "/a \"b\"/skyvolt", {"/a \"b\"/skyvolt", "-mult", "/url", "%1"}},
      {"\"/a\" b\" -x", "/a\" b", {"/a\" b", "-x"}},
      // Without the program (or another one) the command is split as before.
      {"\"/a b/skyvolt\" %1", "", {"/a b/skyvolt", "%1"}},
      {"\"/a/skyvolt\" %1", "/b/skyvolt", {"/a/skyvolt", "%1"}},
      {"\"/a/sky\"volt %1", "/a/sky", {"/a/skyvolt", "%1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::reg::SplitOpenCommand(c.command, c.program), c.args) << c.command;
}

// A link planted where the file is written (its old fixed temporary name,
// or the file itself) is never followed: what it points at stays as it was.
TEST(DesktopFileTest, APlantedLinkIsNotFollowed) {
  std::filesystem::path dir = skvtest::MakeTempDir("skv_desktop_link");
  std::filesystem::path apps = dir / "data/applications";
  std::filesystem::create_directories(apps);
  std::string victim = (dir / "victim").string();
  hostile::Write(victim, "keep me");
  std::filesystem::create_symlink(victim, apps / "skyvolt-qrgskv.desktop.tmp");
  const char* oldData = std::getenv("XDG_DATA_HOME");
  std::string savedData = oldData ? oldData : "";
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("PATH", (dir / "nothing").c_str(), 1);
  for (int round = 0; round < 2; ++round) {
    host::reg::ForgetValues();
    host::reg::InstallBackend(host::reg::MakeXdgBackend());
    RegisterUrlScheme("qrgskv", "Quellor Game", "/usr/games/skyvolt");
    host::reg::InstallBackend(nullptr);
    host::reg::ForgetValues();
    EXPECT_EQ(hostile::Read(victim), "keep me");
    std::string file = (apps / "skyvolt-qrgskv.desktop").string();
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(ExecOf(hostile::Read(file)), "/usr/games/skyvolt -nostart -mult /url %u");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The second round: the file itself is a planted link.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
  }
  // No temporary is left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(apps))
    entries += e.path().filename().string().rfind("skyvolt-qrgskv.desktop.", 0) == 0 &&
               e.path().filename() != "skyvolt-qrgskv.desktop.tmp";
  EXPECT_EQ(entries, 0);
  ::setenv("PATH", oldPath.c_str(), 1);
  if (oldData) ::setenv("XDG_DATA_HOME", savedData.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
}

}  // namespace
