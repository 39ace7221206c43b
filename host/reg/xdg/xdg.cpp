// The game's back end: a registered URL protocol becomes a desktop file in
// the user's applications folder, and the desktop's MIME handler database
// (xdg-mime, where it is installed) is told to open the scheme with it.
// Failures are ignored: the game starts the same without a handler.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/reg/backend.h"
#include "host/win32/folders.h"
#include "host/win32/terminate.h"

extern char** environ;

namespace host::reg {
namespace {

bool WriteAtomically(const std::string& path, const std::string& text) {
  // A fresh file of a new name (created exclusively, so never through a
  // link or a file planted in its place), renamed over the old one.
  std::string name = path + ".XXXXXX";
  std::vector<char> temporaryName(name.begin(), name.end());
  temporaryName.push_back('\0');
  int fd = ::mkostemp(temporaryName.data(), O_CLOEXEC);
  if (fd < 0) return false;
  std::string temporary = temporaryName.data();
  if (::fchmod(fd, 0644) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

// The program of that name in PATH, or "".
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

// Runs a program with its arguments, no shell between; waits a few
// seconds at most so that a hanging helper cannot hold up the start.
void RunQuietly(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until && !host::TerminationRequested()) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class TXdgBackend : public TBackend {
 public:
  const char* Name() const override { return "xdg"; }
  bool SetValue(const TRow&) override { return true; }
  void Install(const TDesktopEntry& entry) override {
    std::string folder = host::UserDataFolder() + "applications/";
    if (!host::MakeFolders(folder) || !WriteAtomically(folder + entry.fileName, entry.text)) return;
    std::string mime = FindInPath("xdg-mime");
    if (!mime.empty()) RunQuietly(mime, {"xdg-mime", "default", entry.fileName, "x-scheme-handler/" + entry.scheme});
  }
};

}  // namespace

std::unique_ptr<TBackend> MakeXdgBackend() { return std::make_unique<TXdgBackend>(); }

}  // namespace host::reg
