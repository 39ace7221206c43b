// The desktop secret store a test runs against: none at all (no session
// bus), or a private session bus (dbus-run-session) with gnome-keyring's
// secret service on it, unlocked, its keyring in a folder of its own. The
// test's process finds it through the environment set here. The bus is
// started once per process and ends with it (the process-wide connection
// to a bus cannot be made again); each test keeps its secrets apart by its
// own data folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace hiscoretest {

class TKeyringBus {
 public:
  static const TKeyringBus& Get() {
    static TKeyringBus bus;
    return bus;
  }
  const std::string& Address() const { return mAddress; }
  // Locks the keyring, as a desktop does when its screen locks: a call that
  // needs what it holds then waits on the unlock prompt, which under an X
  // server opens and waits for someone to answer it.
  bool Lock() const {
    if (mAddress.empty()) return false;
    std::string command = "DBUS_SESSION_BUS_ADDRESS='" + mAddress +
                          "' dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

 private:
  TKeyringBus() {
    char tmpl[] = "/tmp/skv_keyring_XXXXXX";
    mFolder = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    int hold[2];
    if (::pipe2(hold, O_CLOEXEC) != 0) return;
    std::string address = mFolder + "/address";
    std::string script =
        "echo -n skv-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
        "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + address + ".part' && mv '" + address + ".part' '" + address +
        "'; read -r _";
    // Everything the child needs is made before the fork: it only execs.
    std::string home = "HOME=" + mFolder, data = "XDG_DATA_HOME=" + mFolder + "/data",
                config = "XDG_CONFIG_HOME=" + mFolder + "/config", runtime = "XDG_RUNTIME_DIR=" + mFolder;
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    mPid = ::fork();
    if (mPid == 0) {
      ::dup2(hold[0], 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("env", "env", "-u", "DBUS_SESSION_BUS_ADDRESS", home.c_str(), data.c_str(), config.c_str(),
               runtime.c_str(), "dbus-run-session", "--", "sh", "-c", script.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    ::close(null);
    ::close(hold[0]);
    mHold = hold[1];
    for (int i = 0; i < 1000 && mAddress.empty(); ++i) {
      std::ifstream in(address);
      std::getline(in, mAddress);
      if (mAddress.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TKeyringBus() {
    if (mPid <= 0) return;
    ::close(mHold);  // the session's shell reads its end: it ends, and the bus with it
    for (int i = 0; i < 300 && ::waitpid(mPid, nullptr, WNOHANG) != mPid; ++i) {
      if (i == 299) {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int rc = std::system(("rm -rf '" + mFolder + "'").c_str());
    (void)rc;
  }

  std::string mFolder, mAddress;
  pid_t mPid = -1;
  int mHold = -1;
};

class TSecretSession {
 public:
  enum class Kind { kNone, kKeyring };

  explicit TSecretSession(Kind kind) {
    char tmpl[] = "/tmp/skv_runtime_XXXXXX";
    mRuntime = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    // An empty runtime folder: no bus socket to be found there.
    ::setenv("XDG_RUNTIME_DIR", mRuntime.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (kind == Kind::kKeyring && !TKeyringBus::Get().Address().empty()) {
      mRunning = true;
      ::setenv("DBUS_SESSION_BUS_ADDRESS", TKeyringBus::Get().Address().c_str(), 1);
    }
  }
  ~TSecretSession() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::rmdir(mRuntime.c_str());
  }
  TSecretSession(const TSecretSession&) = delete;
  TSecretSession& operator=(const TSecretSession&) = delete;

  bool Running() const { return mRunning; }

 private:
  std::string mRuntime;
  bool mRunning = false;
};

}  // namespace hiscoretest
