#include "host/win32/instance.h"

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

int Connect(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = Address(name, &addr);
  if (connect(fd, (sockaddr*)&addr, len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

std::string AbstractName(const char* kind, const std::string& name) {
  std::string full = std::string("skyvolt/") + kind + "/" + name;
  if (full.size() <= kMaxName) return full;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
  return std::string("skyvolt/") + kind + "/#" + hex + "/" + name.substr(name.size() - 60);
}

HANDLE CreateInstanceMutex(const char* name) {
  int fd = BindListening(AbstractName("mutex", name ? name : ""));
  if (fd < 0) {
    SetLastError(errno == EADDRINUSE ? ERROR_ALREADY_EXISTS : (DWORD)errno);
    return (HANDLE)(intptr_t)-2;  // a handle that owns nothing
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
  close(fd);
  return true;
}

bool AskWindowClass(const std::string& className, char request) {
  int fd = Connect(AbstractName("window", className));
  if (fd < 0) return false;
  bool ok = send(fd, &request, 1, MSG_NOSIGNAL) == 1;
  close(fd);
  return ok;
}
}  // namespace host
