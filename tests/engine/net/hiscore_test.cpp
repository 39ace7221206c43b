// The local high-score tables: order, limits, the file round trip, and
// damaged files kept aside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/os/secretstore.h"
#include "engine/net/hiscoreclient.h"
#include "engine/base/log.h"
#include "support/secret_session.h"
#include "support/hostile_files.h"
#include "support/old_hiscore_file.h"

namespace {
using hiscoretest::TSecretSession;

class HiscoreTest : public ::testing::Test {
 protected:
  // The file's XML, deciphered.
  std::string PlainText() const {
    std::string bytes = hostile::Read(File());
    if (bytes.size() <= 8) return "";
    TCrypt crypt;
    crypt.SetKey(GetCipherKeyText());
    int n = (int)bytes.size() - 8;
    std::vector<uint8_t> out((size_t)n + 8);
    int written = 0;
    if (crypt.Decipher((const uint8_t*)bytes.data(), n, out.data(), (int)out.size(), false, &written) != 0) return "";
    return std::string((const char*)out.data(), strnlen((const char*)out.data(), (size_t)written));
  }
  // A file as written before passwords went to the secret store.
  void WriteOldFile(const std::string& xml) const {
    const std::string old = OldHiscoreFile(xml);
    ASSERT_FALSE(old.empty());
    hostile::Write(File(), old);
  }

  std::unique_ptr<THiscoreClient> Client(bool save = true) {
    auto c = std::make_unique<THiscoreClient>("vornet", GetCipherKeyText(), "1.0.0", save, str(dir.c_str()));
    c->SetString(THiscoreClient::kPlayer, "Ada");
    c->SetString(THiscoreClient::kGameType, "classic");
    return c;
  }
  // Every local row of the current table as "rank:score:gameData".
  static std::vector<std::string> Rows(const THiscoreClient& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.GetLocalCount(true); ++i) {
      int rank = 0, score = 0;
      str name, data;
      bool anonymous = false;
      EXPECT_TRUE(c.GetRow(true, i, &rank, &name, &anonymous, &score, &data));
      EXPECT_TRUE(anonymous);
      out.push_back(std::to_string(rank) + ":" + std::to_string(score) + ":" + data.c_str());
    }
    return out;
  }
  std::string File() const { return dir + "/hiscore.dat"; }
  std::string Log() const { return folder.Log(); }

  TSecretSession secrets{TSecretSession::Kind::kNone};  // tests that need a store start their own
  hostile::TLogFolder folder{"skv_hiscore"};
  const std::string& dir = folder.Path();
};
}  // namespace

TEST_F(HiscoreTest, ScoresAreOrderedAndEqualOnesKeepTheirArrival) {
  auto c = Client(false);
  EXPECT_EQ(c->GetLocalCount(true), 0);
  c->AddScore(80, "first", nullptr);
  c->AddScore(100, "second", nullptr);
  c->AddScore(80, "third", nullptr);
  c->AddScore(90, nullptr, nullptr);
  EXPECT_EQ(Rows(*c), (std::vector<std::string>{"1:100:second", "2:90:", "3:80:first", "4:80:third"}));
  int rank = 0;
  str name;
  EXPECT_TRUE(c->GetRow(true, 1, &rank, &name, nullptr, nullptr, nullptr));
  EXPECT_STREQ(name.c_str(), "Ada");
  EXPECT_FALSE(c->GetRow(true, 4, &rank, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(c->GetRow(true, -1, &rank, nullptr, nullptr, nullptr, nullptr));
  // Each game type has its own table.
  c->SetString(THiscoreClient::kGameType, "city");
  EXPECT_EQ(c->GetLocalCount(true), 0);
}

TEST_F(HiscoreTest, AFullTableDropsItsLowestRowOrRefusesTheScore) {
  auto c = Client(false);
  for (int i = 0; i < THiscoreClient::kMaxRows; ++i) c->AddScore(1000 - i, nullptr, nullptr);  // 1000 .. 501
  ASSERT_EQ(c->GetLocalCount(true), THiscoreClient::kMaxRows);
  struct Case {
    int score;
    const char* first;  // rank:score of the first row afterwards
    const char* last;   // and of the last
  } cases[] = {
      {501, "1:1000:", "500:501:"},   // not above any row: unchanged
      {100, "1:1000:", "500:501:"},
      {502, "1:1000:", "500:502:"},   // above the lowest: the lowest drops
      {2000, "1:2000:", "500:502:"},  // everything moves down one
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.score);
    c->AddScore(k.score, nullptr, nullptr);
    std::vector<std::string> rows = Rows(*c);
    ASSERT_EQ(rows.size(), (size_t)THiscoreClient::kMaxRows);
    EXPECT_EQ(rows.front(), k.first);
    EXPECT_EQ(rows.back(), k.last);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].substr(0, rows[i].find(':')), std::to_string(i + 1));
  }
}

TEST_F(HiscoreTest, TheFileRoundTripsEncipheredAndPrivate) {
  TSecretSession keyring(TSecretSession::Kind::kKeyring);
  ASSERT_TRUE(keyring.Running());
  {
    auto c = Client();
    c->AddScore(70, "level=3", "srv");
    c->AddScore(90, "<&>\"", nullptr);
    c->RememberAccount("ada_l", "secret pass", true);
    c->SetString(THiscoreClient::kPlayer, "Bob");
    c->AddScore(80, nullptr, nullptr);
    c->SetString(THiscoreClient::kGameType, "city");
    c->AddScore(5, "c", nullptr);
    EXPECT_TRUE(c->Save());
  }
  struct stat st;
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes = hostile::Read(File());
  EXPECT_EQ(bytes.size() % 8, 0u);
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  EXPECT_EQ(bytes.find("Ada"), std::string::npos);
  // Deciphered, the file holds only the marker: the password is in the store.
  std::string plain = PlainText();
  EXPECT_NE(plain.find("name=\"ada_l\""), std::string::npos) << plain;
  EXPECT_NE(plain.find("pass=\"{secret-store}\""), std::string::npos) << plain;
  EXPECT_EQ(plain.find("secret pass"), std::string::npos) << plain;
  std::string inStore;
  EXPECT_EQ(LookupSecret(TSecretKey{"hiscore", "Ada", dir + "/"}, &inStore), TSecretResult::kOk);
  EXPECT_EQ(inStore, "secret pass");

  auto c = Client();
  EXPECT_FALSE(c->WasDamaged());
  EXPECT_EQ(Rows(*c), (std::vector<std::string>{"1:90:<&>\"", "2:80:", "3:70:level=3"}));
  str name, password;
  ASSERT_TRUE(c->GetStoredAccount(&name, &password));
  EXPECT_STREQ(name.c_str(), "ada_l");
  EXPECT_STREQ(password.c_str(), "secret pass");
  int score = 0, rank = 0;
  str data;
  ASSERT_TRUE(c->GetEligibleScore(0, &score, &rank, &data));
  EXPECT_EQ(score, 90);
  EXPECT_EQ(rank, 1);
  c->SetString(THiscoreClient::kPlayer, "Bob");
  EXPECT_FALSE(c->GetStoredAccount(&name, &password));
  c->SetString(THiscoreClient::kGameType, "city");
  EXPECT_EQ(Rows(*c), (std::vector<std::string>{"1:5:c"}));
  ASSERT_TRUE(c->GetEligibleScore(0, &score, &rank, &data));
  EXPECT_EQ(score, 5);
  c->SetString(THiscoreClient::kPlayer, "Ada");
  EXPECT_FALSE(c->GetEligibleScore(0, &score, &rank, &data));  // Ada has no city row
  EXPECT_EQ(Log().find("secret pass"), std::string::npos);
  EXPECT_TRUE(c->CanRememberPasswords());

  // Forgetting the account takes the password out of the store too.
  c->RememberAccount("", "", false);
  EXPECT_TRUE(c->Save());
  EXPECT_EQ(LookupSecret(TSecretKey{"hiscore", "Ada", dir + "/"}, &inStore), TSecretResult::kNotFound);
}

TEST_F(HiscoreTest, WithoutASecretStoreNoPasswordIsRemembered) {
  {
    auto c = Client();
    EXPECT_FALSE(c->CanRememberPasswords());
    c->RememberAccount("ada_l", "secret pass", true);
    c->AddScore(70, nullptr, nullptr);
    c->AddScore(60, nullptr, nullptr);
    // Remembered for this run only.
    str name, password;
    ASSERT_TRUE(c->GetStoredAccount(&name, &password));
    EXPECT_STREQ(password.c_str(), "secret pass");
  }
  std::string plain = PlainText();
  EXPECT_NE(plain.find("pass=\"\""), std::string::npos) << plain;
  EXPECT_EQ(plain.find("secret pass"), std::string::npos) << plain;
  auto c = Client();
  str name, password;
  ASSERT_TRUE(c->GetStoredAccount(&name, &password));
  EXPECT_STREQ(name.c_str(), "ada_l");
  EXPECT_STREQ(password.c_str(), "");
  EXPECT_EQ(folder.CountLines("HiScores: no secret store is running; passwords are not remembered"), 1);
  EXPECT_EQ(Log().find("secret pass"), std::string::npos);
}

// A file written before passwords went to the store is read once, its
// password moved to the store, and written back without it. Without a
// store the file keeps it: nothing leaves the file before the store holds
// it.
TEST_F(HiscoreTest, AFileHoldingAPasswordIsMovedToTheStore) {
  const std::string old =
      "<?xml version=\"1.0\"?>\n<user player=\"Ada\" name=\"ada_l\" pass=\"old pass\"/>"
      "<score name=\"classic\"><row rank=\"1\" score=\"70\" submit=\"0\" name=\"Ada\"/></score>";
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "with a store" : "without a store");
    std::unique_ptr<TSecretSession> keyring;
    if (store) {
      keyring = std::make_unique<TSecretSession>(TSecretSession::Kind::kKeyring);
      ASSERT_TRUE(keyring->Running());
    }
    WriteOldFile(old);
    ASSERT_NE(PlainText().find("old pass"), std::string::npos);
    {
      auto c = Client();
      str name, password;
      ASSERT_TRUE(c->GetStoredAccount(&name, &password));
      EXPECT_STREQ(password.c_str(), "old pass");
    }
    std::string plain = PlainText();
    EXPECT_EQ(plain.find("old pass") == std::string::npos, store) << plain;
    EXPECT_NE(plain.find("score=\"70\""), std::string::npos) << plain;  // the scores stay
    EXPECT_NE(plain.find(store ? "pass=\"{secret-store}\"" : "pass=\"old pass\""), std::string::npos) << plain;
    auto c = Client();
    str name, password;
    ASSERT_TRUE(c->GetStoredAccount(&name, &password));
    EXPECT_STREQ(password.c_str(), "old pass");
    EXPECT_EQ(Rows(*c), (std::vector<std::string>{"1:70:"}));
  }
}

TEST_F(HiscoreTest, ADamagedFileIsKeptAsideAndReplaced) {
  {
    auto c = Client();
    c->AddScore(70, "kept", nullptr);
  }
  const std::string good = hostile::Read(File());
  ASSERT_GT(good.size(), 16u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"body byte", std::string(good).replace(3, 1, 1, (char)(good[3] ^ 1)), "Checksum did not match!"},
      {"check byte", std::string(good).replace(good.size() - 1, 1, 1, (char)(good.back() ^ 1)),
       "Checksum did not match!"},
      {"cut short", good.substr(0, good.size() - 1), "Checksum did not match!"},
      {"one more block", good + std::string(8, 'x'), "Checksum did not match!"},
      {"random", hostile::Random(800, 3), "Checksum did not match!"},
      {"huge", std::string((size_t)kDataFileLimit + 8, 'h'), "The file is too large."},
  };
  int kept = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    hostile::Write(File(), k.bytes);
    auto c = Client();
    EXPECT_TRUE(c->WasDamaged());
    EXPECT_EQ(c->GetLocalCount(true), 0);
    // The line names the file.
    EXPECT_NE(Log().find(std::string("HiScores: ") + k.logged + " Ignoring saved score data in " + File() + "."),
              std::string::npos)
        << Log();
    c->AddScore(10, "new", nullptr);
    std::string copy = File() + ".bad" + (kept ? "." + std::to_string(kept + 1) : "");
    EXPECT_TRUE(hostile::Read(copy) == k.bytes) << copy;
    ++kept;
    auto again = Client();
    EXPECT_FALSE(again->WasDamaged());
    EXPECT_EQ(Rows(*again), (std::vector<std::string>{"1:10:new"}));
  }
}

// A hiscore.dat that is there but cannot be read (a FIFO, a link to a
// device, a folder) may hold every score: no score is saved over it, and
// the trouble is there to tell. A damaged one is kept aside before the
// first save, or when the player is told of it.
TEST_F(HiscoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  struct Case {
    const char* name;
    hostile::Kind kind;
  } cases[] = {
      {"fifo", hostile::Kind::kFifo},
      {"/dev/zero", hostile::Kind::kDevZero},
      {"folder", hostile::Kind::kFolder},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    hostile::Make(File(), k.kind);
    struct stat before;
    ASSERT_EQ(lstat(File().c_str(), &before), 0);
    auto c = Client();
    EXPECT_FALSE(c->WasDamaged());
    EXPECT_EQ(c->GetLoadTrouble().kind, TDataTrouble::kUnreadable);
    EXPECT_EQ(c->GetLoadTrouble().path, File());
    c->AddScore(70, "new", nullptr);
    EXPECT_EQ(c->GetLocalCount(true), 1);  // kept for this run
    EXPECT_FALSE(c->Save());
    struct stat st;
    ASSERT_EQ(lstat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mode, before.st_mode);
    EXPECT_NE(access((File() + ".bad").c_str(), F_OK), 0);
    EXPECT_NE(Log().find("HiScores: " + File() + " cannot be read; it is left as it is"), std::string::npos) << Log();
    hostile::Remove(File());
  }
  // Damaged: moved aside when asked, before any save.
  hostile::Write(File(), hostile::Random(800, 5));
  auto c = Client();
  EXPECT_EQ(c->GetLoadTrouble().kind, TDataTrouble::kDamaged);
  EXPECT_TRUE(c->KeepDamagedFileAside());
  EXPECT_EQ(c->GetLoadTrouble().keptAs, File() + ".bad");
  EXPECT_EQ(hostile::Read(File() + ".bad"), hostile::Random(800, 5));
  EXPECT_NE(access(File().c_str(), F_OK), 0);
}

TEST_F(HiscoreTest, ShortFilesAreAbsentAndStaleTemporariesGo) {
  for (const std::string& bytes : {std::string(), std::string(8, 'x')}) {
    hostile::Write(File(), bytes);
    auto c = Client();
    EXPECT_FALSE(c->WasDamaged());
    EXPECT_EQ(c->GetLocalCount(true), 0);
  }
  std::string stale = File() + ".Ab3dE5";
  hostile::Write(stale, "half");
  struct timeval hourAgo[2];
  gettimeofday(&hourAgo[0], nullptr);
  hourAgo[0].tv_sec -= 3600;
  hourAgo[1] = hourAgo[0];
  ASSERT_EQ(utimes(stale.c_str(), hourAgo), 0);
  auto c = Client();
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
}

TEST_F(HiscoreTest, ForgettingTheAccountAndTheSaveFlag) {
  auto c = Client(false);
  c->RememberAccount("ada_l", "pw", true);
  c->RememberAccount("ada_2", "pw2", true);  // updated, not added
  str name;
  ASSERT_TRUE(c->GetStoredAccount(&name, nullptr));
  EXPECT_STREQ(name.c_str(), "ada_2");
  c->RememberAccount("", "", false);
  EXPECT_FALSE(c->GetStoredAccount(&name, nullptr));
  c->AddScore(1, nullptr, nullptr);
  EXPECT_FALSE(c->Save());
  EXPECT_NE(access(File().c_str(), F_OK), 0);
}
