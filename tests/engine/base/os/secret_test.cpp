// Secrets of the preferences (the guest's lobby password) in the desktop
// secret store: with gnome-keyring on a private session bus, and with no
// store at all. prefs.dat holds a marker at most, never the secret.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "engine/base/cipher.h"
#include "engine/base/os/secretstore.h"
#include "engine/base/prefs.h"
#include "support/gamemain_fixture.h"
#include "support/secret_session.h"
#include "support/hostile_files.h"

namespace {
using hiscoretest::TSecretSession;

class PrefsSecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(Data().c_str(), 0700);
    ::mkdir(Program().c_str(), 0700);
    ::mkdir((Program() + "/assets").c_str(), 0700);
    hostile::Write(Program() + "/skyvolt", "program");
  }
  std::string Data() const { return dir + "/data"; }
  std::string Program() const { return dir + "/game"; }
  std::unique_ptr<TPrefs> Prefs() {
    return std::make_unique<TPrefs>(GetCipherKeyText(), true,
                                    TPrefsFolders{str(Data().c_str()), str(Program().c_str())});
  }
  // What the file holds under the name, as the preferences read it.
  std::string InFile(const char* name) { return Prefs()->GetString(name, "", -1).c_str(); }

  hostile::TLogFolder folder{"skv_prefs_secret"};
  const std::string& dir = folder.Path();
};
}  // namespace

TEST_F(PrefsSecretTest, ASecretGoesToTheStoreAndTheFileHoldsItsMarker) {
  TSecretSession keyring(TSecretSession::Kind::kKeyring);
  ASSERT_TRUE(keyring.Running());
  EXPECT_TRUE(Prefs()->SetSecret("mpGuestSecret", "guest 64"));
  EXPECT_EQ(InFile("mpGuestSecret"), "{secret-store}");
  EXPECT_EQ(std::string(Prefs()->GetSecret("mpGuestSecret").c_str()), "guest 64");
  std::string kept;
  auto prefs = Prefs();
  EXPECT_EQ(LookupSecret(TSecretKey{"prefs", "mpGuestSecret", prefs->GetPath().c_str()}, &kept), TSecretResult::kOk);
  EXPECT_EQ(kept, "guest 64");
  // Emptied, it leaves the store and the file.
  EXPECT_TRUE(prefs->SetSecret("mpGuestSecret", ""));
  EXPECT_EQ(InFile("mpGuestSecret"), "");
  EXPECT_EQ(LookupSecret(TSecretKey{"prefs", "mpGuestSecret", prefs->GetPath().c_str()}, &kept),
            TSecretResult::kNotFound);
  EXPECT_EQ(folder.Log().find("guest 64"), std::string::npos);
}

TEST_F(PrefsSecretTest, WithoutAStoreNothingIsKeptAndTheLogSaysSoOnce) {
  TSecretSession none(TSecretSession::Kind::kNone);
  EXPECT_FALSE(Prefs()->SetSecret("mpGuestSecret", "guest 64"));
  EXPECT_FALSE(Prefs()->SetSecret("mpGuestSecret", "guest 65"));
  EXPECT_EQ(InFile("mpGuestSecret"), "");
  EXPECT_EQ(std::string(Prefs()->GetSecret("mpGuestSecret").c_str()), "");
  EXPECT_EQ(folder.CountLines("Preferences: no secret store is running; mpGuestSecret is not remembered"), 1);
  EXPECT_EQ(folder.Log().find("guest 6"), std::string::npos);
}

// A prefs.dat of an older version, with the secret in it: read once, the
// secret is moved to the store and the file written again without it; the
// other settings stay. Without a store the file keeps it: nothing leaves
// the file before the store holds it.
TEST_F(PrefsSecretTest, ASecretInAnOldFileIsMovedOut) {
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "with a store" : "without a store");
    TSecretSession session(store ? TSecretSession::Kind::kKeyring : TSecretSession::Kind::kNone);
    ASSERT_EQ(session.Running(), store);
    {
      auto old = Prefs();
      old->SetString("mpGuestSecret", "old guest", -1, false);
      old->SetString("fullscreen", "1", -1, true);
    }
    ASSERT_EQ(InFile("mpGuestSecret"), "old guest");
    EXPECT_EQ(std::string(Prefs()->GetSecret("mpGuestSecret").c_str()), "old guest");
    EXPECT_EQ(InFile("mpGuestSecret"), store ? "{secret-store}" : "old guest");
    EXPECT_EQ(InFile("fullscreen"), "1");
    EXPECT_EQ(std::string(Prefs()->GetSecret("mpGuestSecret").c_str()), "old guest");
  }
}

namespace {
class GuestSecretStartTest : public gamemaintest::GameMainTest {};
}  // namespace

// The game's start moves a guest secret an older version left in
// prefs.dat into the secret store; with none running prefs.dat keeps it.
TEST_F(GuestSecretStartTest, TheStartMovesAnOldGuestSecretOut) {
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "with a store" : "without a store");
    TSecretSession session(store ? TSecretSession::Kind::kKeyring : TSecretSession::Kind::kNone);
    ASSERT_EQ(session.Running(), store);
    TPrefsFolders folders{str(UserFolder().c_str()), str(mProgramDir.string().c_str())};
    {
      TPrefs old(GetCipherKeyText(), true, folders);
      old.SetString("mpGuestSecret", "old guest", -1, true);
    }
    host::sim::Reset();
    std::string seen;
    Run("skyvolt", [&](TGameMain& game) {
      ASSERT_TRUE(ToMenu(game));
      seen = TProfileManager::Get()->GetPrefs()->GetString("mpGuestSecret", "", -1).c_str();
    });
    EXPECT_EQ(seen, store ? "{secret-store}" : "old guest");
    TPrefs after(GetCipherKeyText(), true, folders);
    EXPECT_EQ(std::string(after.GetString("mpGuestSecret", "", -1).c_str()), store ? "{secret-store}" : "old guest");
    EXPECT_EQ(std::string(after.GetSecret("mpGuestSecret").c_str()), "old guest");
    EXPECT_EQ(LogText().find("old guest"), std::string::npos);
  }
}
