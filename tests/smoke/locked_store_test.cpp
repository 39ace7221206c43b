// The real program with a locked secret store: a player whose high-score
// password is remembered, a keyring on a private session bus that is then
// locked (the unlock prompt opens on this test's X server and nobody
// answers it). The menu comes once the start has given up on the store, the
// password is not remembered, and SIGTERM ends the program, in the menu
// while the store's request is still open, and during the start-up itself;
// the player's files stay whole. How soon is the benchmark's business: the
// bounds here only tell an end from a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/prefs.h"
#include "engine/net/hiscoreclient.h"
#include "support/hostile_files.h"
#include "support/secret_session.h"

extern char** environ;

namespace {
using hiscoretest::TKeyringBus;
using hiscoretest::TSecretSession;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// An X server of the test's own; its display is in DISPLAY from then on,
// so that the keyring's prompt (started by the bus) finds it.
class TXServer {
 public:
  TXServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    mPid = ::fork();
    if (mPid == 0) {
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp", (char*)nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) {
      mDisplay = ":" + number;
      ::setenv("DISPLAY", mDisplay.c_str(), 1);
    }
  }
  ~TXServer() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    ::waitpid(mPid, nullptr, 0);
  }
  const std::string& Display() const { return mDisplay; }

 private:
  pid_t mPid = -1;
  std::string mDisplay;
};

class LockedStoreSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x.Display().empty()) << "no X server";
    ASSERT_TRUE(keyring.Running());
    // The program from a folder of its own, beside the built pack: an
    // instance of its own, whatever else runs.
    std::filesystem::create_directories(Work() + "/program");
    std::error_code e;
    std::filesystem::create_hard_link(SKV_PROGRAM, Work() + "/program/skyvolt", e);
    if (e) std::filesystem::copy_file(SKV_PROGRAM, Work() + "/program/skyvolt");
    std::filesystem::create_directory_symlink(std::filesystem::path(SKV_PROGRAM).parent_path() / "assets",
                                              Work() + "/program/assets");
    std::filesystem::create_directories(Data());
    // A player who is remembered, so that the start reads her account.
    TPrefs prefs(GetCipherKeyText(), true, TPrefsFolders{str(Data().c_str()), str((Work() + "/program").c_str())});
    prefs.SetString("name", "Ada", 0, true);
    prefs.SetInt("curuser", 0, -1, true);
    THiscoreClient scores("vornet", GetCipherKeyText(), "1.0.0", true, str(Data().c_str()));
    scores.SetString(THiscoreClient::kPlayer, "Ada");
    scores.SetString(THiscoreClient::kGameType, "classic");
    scores.AddScore(120, "", "");
    scores.RememberAccount("ada", "secret pw", true);
    ASSERT_TRUE(scores.Save());
    str name, pass;
    ASSERT_TRUE(scores.GetStoredAccount(&name, &pass));
    ASSERT_EQ(pass, "secret pw");
  }
  void TearDown() override {
    if (mPid > 0) {
      ::kill(mPid, SIGKILL);
      ::waitpid(mPid, nullptr, 0);
    }
  }

  std::string Work() const { return work.Path(); }
  std::string Data() const { return Work() + "/data/Quellor/Skyvolt"; }
  std::string GameLog() const { return hostile::Read(Data() + "/logfile.txt"); }

  // Starts the program on the GL back end with the given session bus.
  void Start(const std::string& bus) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("SKYVOLT_HOST=", 0) == 0 || v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 ||
          v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    env.push_back("XDG_DATA_HOME=" + Work() + "/data");
    env.push_back("XDG_CONFIG_HOME=" + Work() + "/config");
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = Work() + "/program/skyvolt";
    std::remove((Data() + "/logfile.txt").c_str());
    mStarted = Clock::now();
    mPid = ::fork();
    if (mPid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      char* argv[] = {exe.data(), nullptr};
      ::execve(exe.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  // Seconds until the log holds the text, or -1 (the program ended, or
  // it never came within the limit).
  double WaitLog(const std::string& text, double limit = 90) {
    while (Since(mStarted) < limit) {
      if (GameLog().find(text) != std::string::npos) return Since(mStarted);
      if (::waitpid(mPid, &mStatus, WNOHANG) == mPid) {
        mPid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  // SIGTERM, then the seconds until the process is gone (-1: still there
  // after a minute, far past any machine's slowness).
  double Terminate() {
    auto sent = Clock::now();
    ::kill(mPid, SIGTERM);
    while (Since(sent) < 60) {
      if (::waitpid(mPid, &mStatus, WNOHANG) == mPid) {
        mPid = -1;
        return Since(sent);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // The program ended by itself (0), or its termination watch cut an end
  // that outlasted the grace (128 + SIGTERM): never a crash.
  void ExpectEndedCleanly() {
    ASSERT_TRUE(WIFEXITED(mStatus)) << "ended by signal " << (WIFSIGNALED(mStatus) ? WTERMSIG(mStatus) : 0);
    EXPECT_TRUE(WEXITSTATUS(mStatus) == 0 || WEXITSTATUS(mStatus) == 128 + SIGTERM) << WEXITSTATUS(mStatus);
  }
  // The player's files, read back without a store: whole, with her.
  void ExpectFilesWhole() {
    TPrefs prefs(GetCipherKeyText(), false, TPrefsFolders{str(Data().c_str()), str((Work() + "/program").c_str())});
    EXPECT_EQ(prefs.GetString("name", "", 0), "Ada");
    TSecretSession none(TSecretSession::Kind::kNone);
    THiscoreClient scores("vornet", GetCipherKeyText(), "1.0.0", false, str(Data().c_str()));
    scores.SetString(THiscoreClient::kPlayer, "Ada");
    scores.SetString(THiscoreClient::kGameType, "classic");
    EXPECT_EQ(scores.GetLocalCount(true), 1);
    str name, pass;
    EXPECT_TRUE(scores.GetStoredAccount(&name, &pass));
    EXPECT_EQ(name, "ada");
    EXPECT_FALSE(std::filesystem::exists(Data() + "/hiscore.dat.bad"));
    EXPECT_FALSE(std::filesystem::exists(Data() + "/prefs.dat.bad"));
  }

  hostile::TLogFolder work{"skv_locked_smoke"};
  TXServer x;
  TSecretSession keyring{TSecretSession::Kind::kKeyring};
  pid_t mPid = -1;
  int mStatus = 0;
  Clock::time_point mStarted;
};
}  // namespace

TEST_F(LockedStoreSmokeTest, TheMenuComesAndSigtermEndsTheProgramInEveryState) {
  const std::string kMenu = "Main menu: first frame drawn";
  // A start without any store.
  Start("unix:path=/nonexistent/skv-no-bus");
  ASSERT_GE(WaitLog(kMenu), 0) << GameLog();
  double end = Terminate();
  EXPECT_GE(end, 0) << "SIGTERM in the menu, no store";
  ExpectEndedCleanly();

  ASSERT_TRUE(TKeyringBus::Get().Lock());

  // Locked: the menu comes; the lookup gave up and left its request open.
  Start(TKeyringBus::Get().Address());
  ASSERT_GE(WaitLog(kMenu), 0) << "no menu with the keyring locked\n" << GameLog();
  std::string log = GameLog();
  // The start went on once the store's wait was over, not when it answered.
  size_t gaveUp = log.find("Secret store: no answer within");
  EXPECT_NE(gaveUp, std::string::npos) << log;
  EXPECT_LT(gaveUp, log.find(kMenu)) << log;
  size_t first = log.find("passwords are not remembered");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("passwords are not remembered", first + 1), std::string::npos) << "said more than once";
  EXPECT_EQ(log.find("secret pw"), std::string::npos);
  // The menu keeps drawing: the program is not stuck.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::waitpid(mPid, &mStatus, WNOHANG), 0);
  end = Terminate();
  EXPECT_GE(end, 0) << "SIGTERM in the menu with the store's request open did not end the program";
  ExpectEndedCleanly();
  ExpectFilesWhole();

  // SIGTERM during the start, while the start waits on the store (or
  // earlier, or just after): it ends all the same.
  for (double after : {0.3, 1.5}) {
    SCOPED_TRACE(after);
    Start(TKeyringBus::Get().Address());
    ASSERT_GE(WaitLog("Common data dir:"), 0) << GameLog();
    std::this_thread::sleep_for(std::chrono::duration<double>(after));
    end = Terminate();
    EXPECT_GE(end, 0) << "SIGTERM during the start did not end the program\n" << GameLog();
    ExpectEndedCleanly();
    ExpectFilesWhole();
  }
}
