// A secret store whose keyring is locked: every call that needs what it
// holds waits on the unlock prompt (under this test's X server the prompt
// opens and nobody answers it). The calls give up after a few seconds, the
// calls after them answer at once, and the high-score client starts
// without the password, saying once that it is not remembered.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/os/secretstore.h"
#include "engine/net/hiscoreclient.h"
#include "support/hostile_files.h"
#include "support/old_hiscore_file.h"
#include "support/secret_session.h"

namespace {
using hiscoretest::TKeyringBus;
using hiscoretest::TSecretSession;

// Far above the store's own time-out, far below for ever: a call that
// takes longer hangs the game.
constexpr auto kHang = std::chrono::seconds(20);

// Runs the call on a thread of its own and gives its seconds, or -1 when
// it has not come back by kHang (the thread is then left where it hangs).
template <class F>
double Seconds(F call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  auto start = std::chrono::steady_clock::now();
  std::thread([call, done]() mutable {
    call();
    done->set_value();
  }).detach();
  if (ended.wait_for(kHang) != std::future_status::ready) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LockedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyring.Running());
  }
  std::unique_ptr<THiscoreClient> Client() {
    auto c = std::make_unique<THiscoreClient>("vornet", GetCipherKeyText(), "1.0.0", true, str(dir.c_str()));
    c->SetString(THiscoreClient::kPlayer, "Ada");
    c->SetString(THiscoreClient::kGameType, "classic");
    return c;
  }

  TSecretSession keyring{TSecretSession::Kind::kKeyring};
  hostile::TLogFolder folder{"skv_locked_store"};
  const std::string& dir = folder.Path();
};
}  // namespace

TEST_F(LockedStoreTest, CallsGiveUpAndTheCallsAfterThemAnswerAtOnce) {
  TSecretKey key{"prefs", "mpGuestSecret", dir};
  ASSERT_EQ(StoreSecret(key, "Skyvolt mpGuestSecret", "guest 64"), TSecretResult::kOk);
  ASSERT_TRUE(TKeyringBus::Get().Lock());

  TSecretResult found = TSecretResult::kOk;
  std::string secret = "unchanged";
  double first = Seconds([&] { found = LookupSecret(key, &secret); });
  ASSERT_GE(first, 0) << "the lookup waits on the unlock prompt for ever";
  EXPECT_LT(first, 10);
  EXPECT_EQ(found, TSecretResult::kNoStore);
  EXPECT_EQ(secret, "");
  // The prompt still waits: the next calls do not wait on it again.
  TSecretResult stored = TSecretResult::kOk, cleared = TSecretResult::kOk;
  double next = Seconds([&] {
    found = LookupSecret(key, &secret);
    stored = StoreSecret(TSecretKey{"hiscore", "Ada", dir}, "label", "pw");
    cleared = ClearSecret(key);
  });
  ASSERT_GE(next, 0);
  EXPECT_LT(next, 0.5);
  EXPECT_EQ(found, TSecretResult::kNoStore);
  EXPECT_EQ(stored, TSecretResult::kNoStore);
  EXPECT_EQ(cleared, TSecretResult::kNoStore);
  EXPECT_NE(folder.Log().find("Secret store: no answer within"), std::string::npos) << folder.Log();
  EXPECT_EQ(folder.Log().find("guest 64"), std::string::npos);
}

// The high-score client reads its remembered account at start-up: with the
// keyring locked it starts without the password, says so once, and keeps
// the marker, so that the password is there again once the store is.
TEST_F(LockedStoreTest, TheHiscoreClientStartsWithoutThePassword) {
  {
    auto c = Client();
    c->RememberAccount("ada", "secret pw", true);
    ASSERT_TRUE(c->Save());
    str name, pass;
    ASSERT_TRUE(c->GetStoredAccount(&name, &pass));
    ASSERT_EQ(pass, "secret pw");
  }
  ASSERT_TRUE(TKeyringBus::Get().Lock());

  std::unique_ptr<THiscoreClient> c;
  double start = Seconds([&] { c = Client(); });
  ASSERT_GE(start, 0) << "loading the high scores waits on the unlock prompt for ever";
  EXPECT_LT(start, 10);
  str name, pass;
  double rest = Seconds([&] {
    c->GetStoredAccount(&name, &pass);
    EXPECT_FALSE(c->CanRememberPasswords());
    c->AddScore(100, "", "");
  });
  ASSERT_GE(rest, 0);
  EXPECT_LT(rest, 0.5);
  EXPECT_EQ(name, "ada");
  EXPECT_EQ(pass, "");
  EXPECT_EQ(folder.CountLines("passwords are not remembered"), 1) << folder.Log();
  EXPECT_EQ(folder.Log().find("secret pw"), std::string::npos);
  // The scores were saved, the marker with them.
  std::unique_ptr<THiscoreClient> again;
  ASSERT_GE(Seconds([&] { again = Client(); }), 0);
  EXPECT_EQ(again->GetLocalCount(true), 1);
}

// A hiscore.dat of an older version holds a remembered password itself. At
// start the client moves it to the store; a store that gives no answer has
// not taken it, so the file keeps it, and the next start still has it.
TEST_F(LockedStoreTest, APasswordTheFileHeldStaysInItWhenTheStoreDoesNotAnswer) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<user player=\"Ada\" name=\"ada\" pass=\"old pw\"/>"
      "<score name=\"classic\"><row rank=\"1\" score=\"70\" submit=\"0\" name=\"Ada\"/></score>";
  const std::string old = OldHiscoreFile(xml);
  ASSERT_FALSE(old.empty());
  hostile::Write(dir + "/hiscore.dat", old);
  ASSERT_TRUE(TKeyringBus::Get().Lock());
  // A first call waits on the unlock prompt and gives up: the store has not
  // answered since.
  std::string ignored;
  ASSERT_GE(Seconds([&] { LookupSecret(TSecretKey{"hiscore", "Bob", dir}, &ignored); }), 0);

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    std::unique_ptr<THiscoreClient> c;
    ASSERT_GE(Seconds([&] { c = Client(); }), 0) << "the start waits on the unlock prompt for ever";
    str name, pass;
    ASSERT_TRUE(c->GetStoredAccount(&name, &pass));
    EXPECT_EQ(name, "ada");
    EXPECT_EQ(pass, "old pw");
    EXPECT_EQ(c->GetLocalCount(true), 1);
  }
  EXPECT_NE(folder.Log().find("the secret store did not take the remembered passwords; they stay in"),
            std::string::npos)
      << folder.Log();
  EXPECT_EQ(folder.Log().find("old pw"), std::string::npos);
}
