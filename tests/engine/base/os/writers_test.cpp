// Every file the program writes, with a link planted at its name that
// points at a file of the player's (or of anyone the program may write
// for): the link is replaced by the program's own file, the file it points
// at is never written, and the log is never appended through a link.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/log.h"
#include "engine/base/os/filesave.h"
#include "engine/base/prefs.h"
#include "engine/net/hiscoreclient.h"
#include "game/registry/metrospec.h"
#include "support/hostile_files.h"
#include "support/secret_session.h"

namespace {
class WritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(Data().c_str(), 0700);
    ::mkdir(Program().c_str(), 0700);
    ::mkdir((Program() + "/assets").c_str(), 0700);
    hostile::Write(Program() + "/skyvolt", "program");
    hostile::Write(Victim(), kVictim);
  }
  std::string Data() const { return folder.Path("data"); }
  std::string Program() const { return folder.Path("game"); }
  std::string Victim() const { return folder.Path("victim.txt"); }
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(Data().c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }

  static constexpr const char* kVictim = "the player's own file\n";
  hiscoretest::TSecretSession secrets{hiscoretest::TSecretSession::Kind::kNone};
  hostile::TLogFolder folder{"skv_writers"};
};
}  // namespace

TEST_F(WritersTest, APlantedLinkIsReplacedAndItsTargetNeverWritten) {
  TPrefsFolders folders{str(Data().c_str()), str(Program().c_str())};
  struct Case {
    const char* name;
    const char* file;  // in the data folder
    // Plants the link (after any load) and writes.
    std::function<bool(const std::string& path, const std::function<void()>& plant)> write;
  } cases[] = {
      {"preferences", "prefs.dat",
       [&](const std::string&, const std::function<void()>& plant) {
         TPrefs p(GetCipherKeyText(), true, folders);
         p.SetString("name", "Ada", 0, false);
         plant();
         return p.Save();
       }},
      {"high scores", "hiscore.dat",
       [&](const std::string&, const std::function<void()>& plant) {
         THiscoreClient c("vornet", GetCipherKeyText(), "1.0.0", true, str(Data().c_str()));
         c.SetString(THiscoreClient::kPlayer, "Ada");
         c.SetString(THiscoreClient::kGameType, "classic");
         c.AddScore(70, nullptr, nullptr);  // saved
         ::unlink((Data() + "/hiscore.dat").c_str());
         plant();
         c.AddScore(80, nullptr, nullptr);
         return c.Save();
       }},
      {"campaign copy", "metrospecnew.xml",
       [&](const std::string& path, const std::function<void()>& plant) {
         TMetroSpec spec;
         spec.ParseSource("<MetroSpec><City_00 lots=\"1\"/></MetroSpec>");
         plant();
         return spec.WriteCopy(path.c_str());
       }},
      {"atomic save", "display.xml",
       [&](const std::string& path, const std::function<void()>& plant) {
         plant();
         return WriteFileAtomically(path, "new", 3, "Display settings");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Data() + "/" + c.file;
    EXPECT_TRUE(c.write(path, [&] { ASSERT_EQ(::symlink(Victim().c_str(), path.c_str()), 0); }));
    EXPECT_EQ(hostile::Read(Victim()), kVictim);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DataFiles(), std::vector<std::string>{c.file});  // no temporary left
    ::unlink(path.c_str());
  }
}

// The log is written to while the program runs: a link planted at its name
// afterwards is not followed (the lines go to stderr instead), nor is a
// FIFO put there.
TEST_F(WritersTest, TheLogIsNeverAppendedThroughALink) {
  std::string logs = folder.Path("logs");
  InitLog(str(logs.c_str()));
  LogMessage("first line");
  std::string log = logs + "/logfile.txt";
  ASSERT_NE(hostile::Read(log).find("first line"), std::string::npos);
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_EQ(::symlink(Victim().c_str(), log.c_str()), 0);
  LogMessage("second line");
  EXPECT_EQ(hostile::Read(Victim()), kVictim);
  ::unlink(log.c_str());
  hostile::Make(log, hostile::Kind::kFifo);
  std::unique_ptr<hostile::FifoGuard> guard(new hostile::FifoGuard(log));
  LogMessage("third line");
  EXPECT_FALSE(guard->Fired()) << "the log waited on a FIFO";
  guard.reset();
  ::unlink(log.c_str());
  // A new file is made again once the name is free.
  LogMessage("fourth line");
  struct stat st;
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(hostile::Read(log).find("fourth line"), std::string::npos);
  InitLog(str(folder.Path().c_str()));
}
