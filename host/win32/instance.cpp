#include "host/win32/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "host/win32/window.h"

namespace host {
namespace {
constexpr size_t kMaxName = 100;

socklen_t Address(const std::string& name, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, no file in the file system.
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  return (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

int BindListening(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = Address(name, &addr);
  if (bind(fd, (sockaddr*)&addr, len) != 0 || listen(fd, 8) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Non-blocking, so a peer whose queue is full never stalls us.
int Connect(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = Address(name, &addr);
  if (connect(fd, (sockaddr*)&addr, len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The abstract namespace is shared by every user of the machine: only a
// peer of our own user counts.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}
}  // namespace

std::string AbstractName(const char* kind, const std::string& name) {
  // Per user, as the named objects of a desktop session are.
  std::string user = std::to_string((unsigned long)getuid());
  std::string full = "skyvolt/" + user + "/" + kind + "/" + name;
  if (full.size() <= kMaxName) return full;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
  return "skyvolt/" + user + "/" + kind + "/#" + hex + "/" + name.substr(name.size() - 60);
}

HANDLE CreateInstanceMutex(const char* name) {
  std::string full = AbstractName("mutex", name ? name : "");
  int fd = BindListening(full);
  if (fd < 0) {
    if (errno != EADDRINUSE) {
      SetLastError((DWORD)errno);
      return (HANDLE)(intptr_t)-2;  // a handle that owns nothing
    }
    // Held by a copy of ours, or squatted by another user (who must not
    // keep us from running). A peer we cannot reach is taken as ours.
    int peer = Connect(full);
    bool ours = peer < 0 || SameUser(peer);
    if (peer >= 0) close(peer);
    SetLastError(ours ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return (HANDLE)(intptr_t)-2;
  }
  SetLastError(ERROR_SUCCESS);
  return (HANDLE)(intptr_t)(fd + 1);
}

void CloseInstanceMutex(HANDLE handle) {
  intptr_t v = (intptr_t)handle;
  if (v > 0) close((int)(v - 1));
}

int ListenForWindowClass(const std::string& className) { return BindListening(AbstractName("window", className)); }

bool WindowClassIsListening(const std::string& className) {
  int fd = Connect(AbstractName("window", className));
  if (fd < 0) return false;
  bool ours = SameUser(fd);
  close(fd);
  return ours;
}

bool AskWindowClass(const std::string& className, char request) {
  int fd = Connect(AbstractName("window", className));
  if (fd < 0) return false;
  bool ok = SameUser(fd) && send(fd, &request, 1, MSG_NOSIGNAL) == 1;
  close(fd);
  return ok;
}
}  // namespace host

namespace host {
bool PeerIsSameUser(int fd) { return SameUser(fd); }

const char kDataFolderLockName[] = "skyvolt.lock";

int LockDataFolder(const std::string& folder, std::string* why) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += kDataFolderLockName;
  // Never through a link another user planted.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int e = errno;
    bool readOnly = e == EACCES || e == EROFS;
    // A folder that takes no new files: a lock file left there still counts.
    if (readOnly) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (why) *why = "its lock file " + path + " cannot be made: " + std::strerror(e);
      return readOnly ? kDataFolderReadOnly : kDataFolderNoLock;
    }
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (why)
      *why = e == EWOULDBLOCK ? "another copy of the game holds its lock file " + path
                              : "its lock file " + path + " cannot be locked: " + std::strerror(e);
    return e == EWOULDBLOCK ? kDataFolderInUse : kDataFolderNoLock;
  }
  return fd;
}

void UnlockDataFolder(int fd) {
  if (fd >= 0) close(fd);
}
}  // namespace host
