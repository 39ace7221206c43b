/*
 * Opens files for reading once the open descriptor has passed the checks for kind and size. Both
 * public functions go through one helper that yields a descriptor or -1: one wraps it in a stream
 * that the caller must close, the other reads it to the end and closes it itself. The optional
 * result is set to success by the helper and overwritten if a later step fails.
 */
#include "engine/base/os/filecheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/win32/folders.h"
#include "engine/base/os/oslog.h"

namespace {
void Report(TFileCheck* why, TFileCheck result) {
  if (why) *why = result;
}

// The descriptor of a regular file of at most maxBytes, or -1.
int OpenRegular(const std::string& path, int64_t maxBytes, TFileCheck* why) {
  std::string host = host::ToHostPath(path);
  // Non-blocking, so that opening a FIFO returns at once instead of waiting
  // for a writer; a regular file ignores the flag.
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may change errno.
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      Report(why, TFileCheck::kMissing);
    } else {
      OsLog("File %s cannot be opened: %s", host.c_str(), std::strerror(err));
      Report(why, TFileCheck::kUnreadable);
    }
    return -1;
  }
  struct stat st;
  // Asking the descriptor, not the path, means that the file checked is the file read, even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    OsLog("File %s cannot be read: %s", host.c_str(), std::strerror(errno));
    ::close(fd);
    Report(why, TFileCheck::kUnreadable);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    OsLog("File %s refused: not a regular file", host.c_str());
    ::close(fd);
    Report(why, TFileCheck::kNotRegular);
    return -1;
  }
  if ((int64_t)st.st_size > maxBytes) {
    OsLog("File %s refused: %lld bytes, over the limit of %lld", host.c_str(), (long long)st.st_size,
               (long long)maxBytes);
    ::close(fd);
    Report(why, TFileCheck::kTooLarge);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  Report(why, TFileCheck::kOk);
  return fd;
}
}  // namespace

FILE* OpenCheckedFile(const std::string& path, int64_t maxBytes, TFileCheck* why) {
  int fd = OpenRegular(path, maxBytes, why);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "rb");
  // A failed fdopen does not take over the descriptor, so it is still ours to close.
  if (!f) {
    OsLog("File %s cannot be read: %s", host::ToHostPath(path).c_str(), std::strerror(errno));
    ::close(fd);
    Report(why, TFileCheck::kUnreadable);
  }
  return f;
}

bool ReadCheckedFile(const std::string& path, int64_t maxBytes, std::string* bytes, TFileCheck* why) {
  bytes->clear();
  int fd = OpenRegular(path, maxBytes, why);
  if (fd < 0) return false;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      OsLog("File %s cannot be read: %s", host::ToHostPath(path).c_str(), std::strerror(errno));
      Report(why, TFileCheck::kUnreadable);
      break;
    }
    if (n == 0) {
      ::close(fd);
      return true;
    }
    // Tested before appending, so the string never outgrows the cap: with a cap of 65536 a full
    // first chunk passes and one more byte is refused.
    if ((int64_t)(bytes->size() + (size_t)n) > maxBytes) {
      OsLog("File %s refused: it grew past the limit of %lld bytes while being read",
                 host::ToHostPath(path).c_str(), (long long)maxBytes);
      Report(why, TFileCheck::kTooLarge);
      break;
    }
    bytes->append(chunk, (size_t)n);
  }
  ::close(fd);
  // Drops what was read so far, so a failure never hands back part of a file.
  bytes->clear();
  return false;
}
