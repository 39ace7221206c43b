/*
 * Runs TPrefs against real files in a temporary folder and checks both what a second TPrefs reads
 * back and what lies on disk: the bytes, the mode, the names beside the file and the log lines.
 * The usual path is to set values, save them through the last argument of a setter or through
 * Save, then load the same file with a new object, because loading happens in the constructor.
 * PrefsTest builds a fresh folder tree for each test. The fixtures derived from it add a file
 * form, a kind of damage, or a log whose start position is noted before the test body runs.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/time.h>

#include "engine/base/cipher.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/log.h"
#include "engine/base/prefs.h"
#include "support/hostile_files.h"

namespace {
// Returns an empty string when the file cannot be opened, so a missing and an empty file look
// alike here; tests that care ask Exists as well.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Follows links, so a link that points nowhere counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// opendir decides what the path is: a folder is emptied first, because rmdir takes only an empty
// one, and whatever does not open as a folder is unlinked. That covers a FIFO and a link to a
// device, where the link itself goes and not its target.
void RemoveTree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") RemoveTree(path + "/" + n);
    }
    closedir(d);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Sorted because readdir promises no order, so that callers can compare the result with a fixed
// list. A folder that does not open gives an empty list.
std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own root with an empty data folder and one program folder beside it, so that
// no preferences file exists until the test makes one.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/skv_prefs_XXXXXX";
    root = mkdtemp(tmpl);
    data = root + "/data";
    prog = root + "/game1";
    mkdir(data.c_str(), 0700);
    MakeProgram(prog);
  }
  void TearDown() override { RemoveTree(root); }

  // Makes a folder that DefaultInstallKey accepts as a program folder and answers with its path;
  // for an empty folder it answers "unknown", as the DefaultInstallKey test shows.
  static void MakeProgram(const std::string& dir) {
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/assets").c_str(), 0700);
    WriteFile(dir + "/skyvolt", "program");
  }
  // An empty argument stands for prog, since a default argument cannot name a member of the
  // object.
  TPrefsFolders Folders(const std::string& program = "") const {
    return TPrefsFolders{str(data.c_str()), str((program.empty() ? prog : program).c_str())};
  }
  std::string PrefsPath() const { return data + "/prefs.dat"; }

  std::string root, data, prog;
};

// An empty key selects the plain form of the file, any other key the enciphered one.
struct FormCase {
  const char* name;
  const char* key;
};

class PrefsFormTest : public PrefsTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(PrefsFormTest, RoundTrip) {
  {
    // Only the last setter passes true, so its one save has to carry the three earlier values too.
    // User -1 is the global section; 0 and up are the users.
    TPrefs p(GetParam().key, true, Folders());
    p.SetString("fullscreen", "1", -1, false);
    p.SetInt("curuser", 1, -1, false);
    // The markup characters must be escaped and restored, and the lone byte E9, which is not valid
    // UTF-8, must come back unchanged.
    p.SetString("name", "Ada <&> \"\xE9\"", 0, false);
    p.SetInt("score", -42, 1, true);
  }
  TPrefs q(GetParam().key, true, Folders());
  EXPECT_FALSE(q.WasDamaged());
  EXPECT_STREQ(q.GetString("fullscreen", "0", -1).c_str(), "1");
  EXPECT_EQ(q.GetInt("curuser", 0, -1), 1);
  EXPECT_STREQ(q.GetString("name", "", 0).c_str(), "Ada <&> \"\xE9\"");
  EXPECT_EQ(q.GetInt("score", 0, 1), -42);
  // Users 0 and 1 were written; the global section does not count as a user.
  EXPECT_EQ(q.CountUsers(), 2);
  EXPECT_STREQ(q.GetString("absent", "dflt", 0).c_str(), "dflt");
}

INSTANTIATE_TEST_SUITE_P(Forms, PrefsFormTest,
                         ::testing::Values(FormCase{"Plain", ""}, FormCase{"Enciphered", GetCipherKeyText()}),
                         [](const ::testing::TestParamInfo<FormCase>& i) { return i.param.name; });

TEST_F(PrefsTest, PlainFileIsTheReadableLayoutAndAZeroByte) {
  TPrefs p("", true, Folders());
  p.SetString("fullscreen", "1", -1, true);
  std::string expected = "<>\n    <install\n        qrinstallkey=\"" + prog +
                         "\">\n        <global\n            fullscreen=\"1\">\n        </global>\n"
                         "    </install>\n</>\n";
  // Added on its own because a zero inside the literal would end the string there.
  expected.push_back('\0');
  EXPECT_EQ(ReadFile(PrefsPath()), expected);
}

TEST_F(PrefsTest, EncipheredFileHoldsTheCipherTextAndItsCheck) {
  std::string key = GetCipherKeyText();
  TPrefs p(key.c_str(), true, Folders());
  p.SetString("localGUID", "secret-value", -1, true);
  std::string bytes = ReadFile(PrefsPath());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\0');
  // Neither a value nor a tag name may show in the enciphered file.
  EXPECT_EQ(bytes.find("secret-value"), std::string::npos);
  EXPECT_EQ(bytes.find("install"), std::string::npos);

  TXmlElement outer;
  // Undoes the save by hand: data1 holds the enciphered tree as text, and data2 the decimal check
  // value of the tree before enciphering.
  outer.ParseString(bytes.c_str());
  ASSERT_NE(outer.FindChild("data1"), nullptr);
  ASSERT_NE(outer.FindChild("data2"), nullptr);
  TCrypt crypt;
  crypt.SetKey(key.c_str());
  str plain = crypt.DecipherFromText(outer.FindChild("data1")->GetAttribute("data"));
  EXPECT_NE(std::string(plain.c_str()).find("localGUID=\"secret-value\""), std::string::npos);
  EXPECT_EQ(TPrefs::CheckValue(plain.c_str(), plain.length()),
            outer.FindChild("data2")->GetAttribute("data").atoi());
}

TEST(PrefsCheck, SignedXorOverShiftedBytes) {
  // The shift goes up by 8 for each byte and starts again at 0 after the fourth: bytes 1 to 4 give
  // 0x04030201, and the fifth is XORed into the lowest byte, where 1 ^ 5 = 4.
  const char a[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(TPrefs::CheckValue(a, 5), 0x04030204);
  // FF counts as -1, and -1 shifted by 8 is -256; taken as unsigned it would give 65280. The check
  // is stored in files, so a change of sign handling would make existing files read as damaged.
  const char b[] = {0, (char)0xFF};
  EXPECT_EQ(TPrefs::CheckValue(b, 2), -256);  // sign-extended, then shifted
  EXPECT_EQ(TPrefs::CheckValue(b, 0), 0);
}

// A named edit of the whole file's bytes, made in place between a good save and the next load.
struct Damage {
  const char* name;
  void (*apply)(std::string& file);
};

// Each damage leaves the file unreadable as a whole.
const Damage kDamages[] = {
    {"OneByteOfTheCipherText",
     [](std::string& f) {
       // The first data=" belongs to data1. Its six characters are skipped and the edit lands 14
       // characters into the value; choosing between A and B makes sure that the byte really
       // changes.
       size_t at = f.find("data=\"") + 20;
       f[at] = f[at] == 'A' ? 'B' : 'A';
     }},
    {"CheckValue",
     [](std::string& f) {
       // The last data=" belongs to data2. The digit goes in front of its value, so 57 would
       // become 157 while the cipher text stays intact.
       size_t at = f.rfind("data=\"") + 6;
       f.insert(at, "1");
     }},
    {"NoData2", [](std::string& f) { f = f.substr(0, f.find("<data2")); }},
    {"Truncated", [](std::string& f) { f.resize(f.size() / 2); }},
    {"NotXml", [](std::string& f) { f = "\x01\x02 garbage \xff"; }},
    {"PlainPreferences", [](std::string& f) { f = "<>\n<install qrinstallkey=\"x\"></install>\n</>\n"; }},
};

class PrefsDamageTest : public PrefsTest, public ::testing::WithParamInterface<Damage> {};

// Follows a damaged file through its three stages: the load gives defaults and leaves the file
// alone, the first save moves it aside byte for byte, and the next load finds a sound file.
TEST_P(PrefsDamageTest, ReadsAsEmptyAndKeepsTheFileAside) {
  const char* key = GetCipherKeyText();
  {
    TPrefs p(key, true, Folders());
    p.SetString("fullscreen", "1", -1, false);
    p.SetString("name", "Ada", 0, true);
  }
  std::string file = ReadFile(PrefsPath());
  GetParam().apply(file);
  WriteFile(PrefsPath(), file);

  TPrefs q(key, true, Folders());
  EXPECT_TRUE(q.WasDamaged());
  EXPECT_STREQ(q.GetString("fullscreen", "0", -1).c_str(), "0");
  EXPECT_EQ(q.CountUsers(), 0);
  EXPECT_FALSE(Exists(PrefsPath() + ".bad"));  // nothing moves until something is written

  q.SetString("fullscreen", "2", -1, true);
  EXPECT_EQ(ReadFile(PrefsPath() + ".bad"), file);
  TPrefs r(key, true, Folders());
  EXPECT_FALSE(r.WasDamaged());
  EXPECT_STREQ(r.GetString("fullscreen", "0", -1).c_str(), "2");
}

INSTANTIATE_TEST_SUITE_P(Damages, PrefsDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return i.param.name; });

TEST_F(PrefsTest, MissingOrEmptyFileIsNotDamage) {
  {
    TPrefs p(GetCipherKeyText(), true, Folders());
    EXPECT_FALSE(p.WasDamaged());
    EXPECT_STREQ(p.GetString("x", "d", -1).c_str(), "d");
  }
  WriteFile(PrefsPath(), "");
  TPrefs q(GetCipherKeyText(), true, Folders());
  EXPECT_FALSE(q.WasDamaged());
  // Saves over the empty file: with nothing in it to keep, no .bad copy may appear.
  q.Save();
  EXPECT_FALSE(Exists(PrefsPath() + ".bad"));
}

TEST_F(PrefsTest, SavedFileIsPrivateWhateverTheUmask) {
  // With a umask of 0 the system takes no permission bits away, so a mode of 0600 can only come
  // from the save itself.
  mode_t old = umask(0);
  TPrefs p("", true, Folders());
  EXPECT_TRUE(p.Save());
  // Put back before the ASSERT below, which may leave the test early; the umask belongs to the
  // whole process.
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(PrefsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrefsTest, SaveReplacesTheFileByRename) {
  TPrefs p("", true, Folders());
  p.SetString("v", "old", -1, true);
  // A second link to the old file keeps the old content only if the new one
  // was written elsewhere and renamed over it.
  std::string other = root + "/old-link";
  ASSERT_EQ(link(PrefsPath().c_str(), other.c_str()), 0);
  p.SetString("v", "new", -1, true);
  EXPECT_NE(ReadFile(other).find("v=\"old\""), std::string::npos);
  EXPECT_NE(ReadFile(PrefsPath()).find("v=\"new\""), std::string::npos);
  EXPECT_EQ(List(data), std::vector<std::string>{"prefs.dat"});  // no temporary left
}

TEST_F(PrefsTest, FailedSaveLeavesNoTemporaryAndReportsIt) {
  TPrefs p("", true, Folders());
  // Made after p has loaded. A folder already there at load would count as unreadable preferences,
  // and the save would then be refused without a save trouble of its own.
  mkdir(PrefsPath().c_str(), 0700);  // a folder where the file should go: the rename fails
  p.SetString("v", "1", -1, false);
  EXPECT_FALSE(p.Save());
  // The one name left is the folder made above, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(List(data), std::vector<std::string>{"prefs.dat"});
  EXPECT_EQ(p.GetSaveTrouble().kind, TDataTrouble::kNotSaved);
  EXPECT_EQ(p.GetSaveTrouble().path, PrefsPath());
  EXPECT_EQ(p.GetSaveTrouble().reason, "Is a directory");
}

TEST_F(PrefsTest, SaveFlagOffWritesNothing) {
  TPrefs p("", false, Folders());
  // The setter asks for a save, but the false given to the constructor outranks it, and an
  // explicit Save reports failure.
  p.SetString("v", "1", -1, true);
  EXPECT_FALSE(p.Save());
  EXPECT_FALSE(Exists(PrefsPath()));
}

TEST_F(PrefsTest, TwoInstallationsShareOneFile) {
  std::string prog2 = root + "/game2";
  MakeProgram(prog2);
  {
    TPrefs a("", true, Folders(prog));
    a.SetString("fullscreen", "1", -1, true);
  }
  {
    TPrefs b("", true, Folders(prog2));
    // The file already holds fullscreen for the first installation, yet this one must see its own
    // default.
    EXPECT_STREQ(b.GetString("fullscreen", "0", -1).c_str(), "0");
    b.SetString("fullscreen", "2", -1, true);
  }
  TPrefs a("", true, Folders(prog));
  // The first value survives the save made by b, so a save writes back the sections of other
  // installations along with its own.
  EXPECT_STREQ(a.GetString("fullscreen", "0", -1).c_str(), "1");
  EXPECT_STREQ(a.GetInstallKey().c_str(), prog.c_str());
  TXmlElement tree;
  tree.LoadFile(PrefsPath().c_str());
  int installs = 0;
  str name;
  TXmlElement* child;
  // NextChild goes on from a position kept in the element, so the walk is set to the start first.
  tree.ResetChildren();
  while (tree.NextChild(&name, &child)) installs += name == str("install");
  EXPECT_EQ(installs, 2);
}

TEST_F(PrefsTest, InstallTextSelectsTheSection) {
  {
    TPrefs a("", true, Folders());
    a.SetString("which", "default", -1, true);
  }
  std::string install = prog + "/assets/install.txt";
  WriteFile(install, "portal-7\n");  // the line break is part of the key
  {
    TPrefs b("", true, Folders());
    EXPECT_STREQ(b.GetInstallKey().c_str(), "portal-7\n");
    EXPECT_STREQ(b.GetString("which", "none", -1).c_str(), "none");
    b.SetString("which", "portal", -1, true);
  }
  // The section for portal-7 was added after the default one, which makes it the last in the file
  // and the one chosen here.
  WriteFile(install, "");  // empty: the last install section in the file
  {
    TPrefs c("", true, Folders());
    EXPECT_STREQ(c.GetInstallKey().c_str(), "portal-7\n");
    EXPECT_STREQ(c.GetString("which", "none", -1).c_str(), "portal");
  }
  // Without install.txt the key is the program folder again, and the section written first is
  // still there.
  unlink(install.c_str());
  TPrefs d("", true, Folders());
  EXPECT_STREQ(d.GetString("which", "none", -1).c_str(), "default");
}

TEST_F(PrefsTest, LongPathsAreKeptWhole) {
  std::string deep = data;
  while (deep.size() < 600) deep += "/a-rather-long-folder-name";
  TPrefs p("", true, TPrefsFolders{str(deep.c_str()), str(prog.c_str())});
  p.SetString("v", "1", -1, true);
  EXPECT_TRUE(Exists(deep + "/prefs.dat"));
  EXPECT_STREQ(p.GetPath().c_str(), (deep + "/prefs.dat").c_str());
}

TEST_F(PrefsTest, BackslashFoldersAreOpenedWithSlashes) {
  // A backslash is an ordinary character in a Linux file name, so a path used as it stands would
  // miss the data folder.
  std::string windowsStyle = data;
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  // Only the separators differ: the same file is written.
  TPrefs p("", true, TPrefsFolders{str(windowsStyle.c_str()), str(prog.c_str())});
  p.SetString("v", "1", -1, true);
  EXPECT_TRUE(Exists(PrefsPath()));
}

TEST_F(PrefsTest, DefaultInstallKey) {
  EXPECT_STREQ(TPrefs::DefaultInstallKey(prog.c_str()).c_str(), prog.c_str());
  // A trailing slash is dropped, so both spellings of a folder lead to the same section.
  EXPECT_STREQ(TPrefs::DefaultInstallKey((prog + "/").c_str()).c_str(), prog.c_str());
  std::string empty = root + "/empty";
  mkdir(empty.c_str(), 0700);
  // A folder without the program in it and a folder that does not exist give the same answer.
  EXPECT_STREQ(TPrefs::DefaultInstallKey(empty.c_str()).c_str(), "unknown");
  EXPECT_STREQ(TPrefs::DefaultInstallKey((root + "/none").c_str()).c_str(), "unknown");
}

TEST_F(PrefsTest, UserSections) {
  TPrefs p("", true, Folders());
  EXPECT_EQ(p.CountUsers(), 0);
  EXPECT_EQ(p.GetUserSection(0), nullptr);
  // Writing to a user fills the gap below it, but reading does not: after the read of user 5
  // further down and one deletion the count is 2.
  p.SetString("name", "third", 2, false);  // makes users 0, 1 and 2
  EXPECT_EQ(p.CountUsers(), 3);
  EXPECT_STREQ(p.GetString("name", "-", 2).c_str(), "third");
  EXPECT_STREQ(p.GetString("name", "-", 0).c_str(), "-");
  EXPECT_STREQ(p.GetString("name", "-", 5).c_str(), "-");
  p.SetString("name", "first", 0, false);
  p.SetString("name", "", 1, false);
  EXPECT_STREQ(p.GetString("name", "dflt", 1).c_str(), "dflt");  // empty reads as absent
  // The empty text counts as absent for numbers too, so the default comes back and not 0.
  EXPECT_EQ(p.GetInt("name", 7, 1), 7);

  p.DeleteUser(0);  // later users move down
  EXPECT_EQ(p.CountUsers(), 2);
  // User 2 has become user 1, so an index held across a deletion may name another user.
  EXPECT_STREQ(p.GetString("name", "-", 1).c_str(), "third");
  // An index past the end or below zero is ignored.
  p.DeleteUser(5);
  p.DeleteUser(-1);
  EXPECT_EQ(p.CountUsers(), 2);

  // The global section sits beside the users and is made once.
  TXmlElement* g = p.GetGlobalSection();
  EXPECT_EQ(p.GetGlobalSection(), g);
  EXPECT_EQ(p.CountUsers(), 2);
  EXPECT_FALSE(Exists(PrefsPath()));  // nothing here saves
}
}  // namespace

namespace {
// The file a save of that tree text would write, in either form.
std::string FileFor(const std::string& tree, const char* key) {
  // The check value is taken over the readable tree, not over the cipher text, and the closing
  // zero byte is in both forms but not in the check. A wrong envelope would be damage by itself
  // and hide what the tree is meant to test.
  std::string file;
  if (!*key) {
    file = tree;
  } else {
    TCrypt crypt;
    crypt.SetKey(str(key));
    TXmlElement outer;
    outer.AddChild(str("data1"))->SetAttribute(str("data"), crypt.EncipherToText(str(tree.c_str())));
    outer.AddChild(str("data2"))->SetIntAttribute(str("data"), TPrefs::CheckValue(tree.c_str(), (int)tree.size()));
    file = outer.ToString().c_str();
  }
  file.push_back('\0');
  return file;
}

// Sends the log to root and not to the data folder, so that the log file never shows up in
// List(data).
class PrefsHostileTest : public PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    InitLog(str(root.c_str()));
    // Read after InitLog, so that Log() returns only what is written from here on.
    logStart = GetLogWritePosition();
  }
  std::string Log() const { return hostile::LogSince(logStart); }
  unsigned logStart = 0;
};
}  // namespace

TEST_F(PrefsHostileTest, EveryDamagedFileIsKeptBesideTheEarlierOnes) {
  const char* key = GetCipherKeyText();
  const std::string damaged[] = {"first damaged file", "second damaged file", "third"};
  const char* keptAs[] = {".bad", ".bad.2", ".bad.3"};
  for (int i = 0; i < 3; ++i) {
    // Overwrites the sound file saved by the round before, so each round starts from a new damaged
    // one while the earlier .bad files stay in place.
    WriteFile(PrefsPath(), damaged[i]);
    TPrefs p(key, true, Folders());
    EXPECT_TRUE(p.WasDamaged());
    p.SetString("fullscreen", "1", -1, true);
    EXPECT_NE(Log().find("Kept the damaged " + PrefsPath() + " as " + PrefsPath() + keptAs[i]),
              std::string::npos);
  }
  // Compared after the last round, so a later file that replaced an earlier one would show.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(PrefsPath() + keptAs[i]), damaged[i]);
  TPrefs q(key, true, Folders());
  EXPECT_FALSE(q.WasDamaged());
  EXPECT_STREQ(q.GetString("fullscreen", "0", -1).c_str(), "1");
}

TEST_F(PrefsHostileTest, TemporariesLeftByACrashAreRemovedAtLoad) {
  // Both have the shape of a temporary name, prefs.dat and a six-character suffix; only their age
  // differs.
  std::string stale = PrefsPath() + ".k3Xq9Z", fresh = PrefsPath() + ".m4Yr0A";
  WriteFile(stale, "half a save");
  WriteFile(fresh, "a save in progress");
  // utimes takes the access and the modification time. An hour-old temporary is taken as left
  // behind, while a new one may belong to a save still running and must stay.
  struct timeval hourAgo[2];
  gettimeofday(&hourAgo[0], nullptr);
  hourAgo[0].tv_sec -= 3600;
  hourAgo[1] = hourAgo[0];
  ASSERT_EQ(utimes(stale.c_str(), hourAgo), 0);
  TPrefs p("", true, Folders());
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(fresh));
  EXPECT_NE(Log().find("Removed " + stale), std::string::npos);
}

TEST_F(PrefsHostileTest, BytesAfterAValidFileAreLoggedAndIgnored) {
  for (const char* key : {"", GetCipherKeyText()}) {
    SCOPED_TRACE(*key ? "enciphered" : "plain");
    {
      TPrefs p(key, true, Folders());
      p.SetString("name", "Ada", 0, true);
    }
    // The text is put after the zero byte that ends the data. The tag has 27 characters and junk
    // has 4, which makes the 31 in the log line; the zero byte is not counted.
    WriteFile(PrefsPath(), ReadFile(PrefsPath()) + "<install qrinstallkey=\"x\"/>junk");
    unsigned before = GetLogWritePosition();
    TPrefs q(key, true, Folders());
    EXPECT_FALSE(q.WasDamaged());
    EXPECT_STREQ(q.GetString("name", "", 0).c_str(), "Ada");
    // The install tag in the ignored bytes has the key x, which must not become the section in
    // use.
    EXPECT_EQ(q.GetInstallSection()->GetAttribute(str("qrinstallkey")), str(prog.c_str()));
    EXPECT_NE(hostile::LogSince(before).find(PrefsPath() + ": 31 bytes after the end of its data ignored"),
              std::string::npos);
  }
}

TEST_F(PrefsHostileTest, DeepNestingIsDamageAndNeverReachesTheWriter) {
  // A well-formed file, 40 KB of it nesting 10,000 levels inside a user section.
  std::string tree = "<>\n<install qrinstallkey=\"" + prog + "\">\n<global fullscreen=\"1\"></global>\n<user>" +
                     hostile::Nested(10000, "x") + "</user>\n</install>\n</>\n";
  for (const char* key : {"", GetCipherKeyText()}) {
    SCOPED_TRACE(*key ? "enciphered" : "plain");
    std::string file = FileFor(tree, key);
    WriteFile(PrefsPath(), file);
    TPrefs p(key, true, Folders());
    EXPECT_TRUE(p.WasDamaged());
    EXPECT_EQ(p.CountUsers(), 0);
    EXPECT_NE(Log().find("Preferences file " + PrefsPath() + " is damaged"), std::string::npos);
    ASSERT_TRUE(p.Save());
    // The size shows that nothing of the nested tree was carried into the new file.
    EXPECT_LT(ReadFile(PrefsPath()).size(), 1024u);
    EXPECT_EQ(ReadFile(PrefsPath() + ".bad"), file);
    // Frees the name, so that the second form is kept as .bad again and not as .bad.2.
    unlink((PrefsPath() + ".bad").c_str());
  }
}

// What stands in place of the preferences and cannot be read (a FIFO, a
// link to a device, a folder) may hold every player: it is never written
// over, nothing is saved, and the trouble is there to tell. Damaged data is
// kept aside and a fresh file saved.
TEST_F(PrefsHostileTest, OddFilesInPlaceOfThePreferences) {
  struct Case {
    const char* name;
    hostile::Kind kind;
    bool damaged;  // read but not ours: kept aside; otherwise left as it is
  } cases[] = {
      {"fifo", hostile::Kind::kFifo, false},
      {"/dev/zero", hostile::Kind::kDevZero, false},
      {"folder", hostile::Kind::kFolder, false},
      {"huge", hostile::Kind::kHuge, true},
      {"random", hostile::Kind::kRandom, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Make(PrefsPath(), c.kind, (size_t)kDataFileLimit);
    struct stat before;
    // lstat looks at the link and not at the device behind it, so the comparison further down
    // tells whether the link itself was replaced.
    ASSERT_EQ(lstat(PrefsPath().c_str(), &before), 0);
    unsigned logStart = GetLogWritePosition();
    // Must stand before the load: it tells whether the constructor was left waiting on a FIFO.
    std::unique_ptr<hostile::FifoGuard> guard(new hostile::FifoGuard(PrefsPath()));
    TPrefs p(GetCipherKeyText(), true, Folders());
    EXPECT_FALSE(guard->Fired()) << "the load waited on the file";
    guard.reset();
    EXPECT_EQ(p.WasDamaged(), c.damaged);
    EXPECT_EQ(p.GetLoadTrouble().kind, c.damaged ? TDataTrouble::kDamaged : TDataTrouble::kUnreadable);
    EXPECT_EQ(p.GetLoadTrouble().path, PrefsPath());
    EXPECT_NE(hostile::LogSince(logStart).find(PrefsPath()), std::string::npos);
    // This already tries to save, and for damaged data it is what moves the file aside; the Save
    // below then repeats the result so that it can be checked.
    p.SetString("fullscreen", "1", -1, true);
    EXPECT_EQ(p.Save(), c.damaged);
    struct stat st;
    ASSERT_EQ(lstat(PrefsPath().c_str(), &st), 0);
    if (c.damaged) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(p.GetLoadTrouble().keptAs, PrefsPath() + ".bad");
      EXPECT_TRUE(Exists(PrefsPath() + ".bad"));
      TPrefs q(GetCipherKeyText(), true, Folders());
      EXPECT_STREQ(q.GetString("fullscreen", "0", -1).c_str(), "1");
    } else {
      // The very same thing still stands there, and nothing beside it.
      EXPECT_EQ(st.st_ino, before.st_ino);
      EXPECT_EQ(st.st_mode, before.st_mode);
      EXPECT_EQ(List(data), std::vector<std::string>{"prefs.dat"});
      EXPECT_EQ(p.GetSaveTrouble().kind, TDataTrouble::kNone);  // told once, as unreadable
    }
    // The path may hold a file, a folder, a FIFO or a link, and RemoveTree handles each of them
    // before the next case is made.
    RemoveTree(PrefsPath());
    unlink((PrefsPath() + ".bad").c_str());
  }
}
