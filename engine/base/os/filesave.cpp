/*
 * Saves files by replacing them whole, so that a failed save leaves the old content at the path.
 * TSaveFile writes to a randomly named temporary in the same folder: Open creates it, Write fills
 * it, and Commit syncs, closes and renames it over the path, while Abandon deletes it. Other
 * functions open a file that is kept between uses, move a damaged file to a free name, and clear
 * out temporaries left by interrupted saves. The cause of a failed save is remembered per thread.
 */
#include "engine/base/os/filesave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/base/os/oslog.h"

namespace {
constexpr int kMaxKeptCopies = 1000;
constexpr size_t kTemporarySuffix = 6;  // the random letters ending a temporary's name

// "a.xml" gives ".", "/a.xml" gives "/" and "/d/a.xml" gives "/d".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno still holds the cause.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// The rename itself is durable only once the folder is synced.
void SyncFolder(const std::string& path) {
  int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the new file is already in place, so a failure here does not fail the save.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames only when the target name is free; false with EEXIST when taken.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the flag or the call is not supported. Any other error goes back in
  // errno, which KeepFileAside uses to choose its next step.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check, then rename.
  struct stat st;
  // lstat also counts a dangling link as a taken name.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// For base "a.xml" this accepts "a.xml.Qw3rT9". The kept copy "a.xml.bad.10" also ends in six
// characters, "bad.10", and it is the dot among them that saves it from being removed as a
// temporary.
bool IsTemporaryName(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 1 + kTemporarySuffix || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (!std::isalnum((unsigned char)name[i])) return false;
  return true;
}
}  // namespace

namespace {
// Holds the last failure on this thread; a later successful save does not clear it.
thread_local int gLastSaveError = 0;

// A new file beside path under a fresh random name: created exclusively
// (never an existing file, never through a link planted under that name),
// mode 0600 whatever the umask. -1 with errno when none could be made.
int CreateTemporary(const std::string& path, std::string* name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTemporarySuffix];
    if (::getrandom(random, sizeof random, 0) != (ssize_t)sizeof random) return -1;
    std::string candidate = path + ".";
    // The - 1 leaves out the terminating zero, so there are 62 choices: a random byte of 200 gives
    // index 14, the letter "o".
    for (unsigned char r : random) candidate += kLetters[r % (sizeof kLetters - 1)];
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::fchmod(fd, 0600) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(candidate.c_str());
        errno = err;
        return -1;
      }
      *name = candidate;
      return fd;
    }
    // Only a name already taken is worth another try; any other error would most likely repeat.
    if (errno != EEXIST) return -1;
  }
  return -1;
}
}  // namespace

std::string LastSaveError() { return gLastSaveError ? std::strerror(gLastSaveError) : std::string(); }

bool TSaveFile::Open(const std::string& path, const char* what) {
  // Drops an unfinished earlier save of this object, so that its descriptor and temporary are not
  // left behind.
  Abandon();
  mPath = path;
  mWhat = what;
  mFailed = false;
  mError = 0;
  mFd = CreateTemporary(path, &mTemporary);
  if (mFd < 0) {
    gLastSaveError = errno;
    OsLog("%s not saved: cannot create a file beside %s (%s)", what, path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool TSaveFile::Write(const char* bytes, size_t n) {
  if (mFd < 0 || mFailed) return false;
  if (!WriteAll(mFd, bytes, n)) {
    // One failure makes the object refuse further writes, so Commit cannot put a file with a gap
    // in place, and mError keeps the first cause.
    mFailed = true;
    mError = errno;
  }
  return !mFailed;
}

bool TSaveFile::Commit() {
  if (mFd < 0) return false;
  bool ok = !mFailed;
  int err = mError;
  // The data must reach the disk before the rename; otherwise a crash could leave the path naming
  // an incomplete file.
  if (ok && ::fsync(mFd) != 0) {
    ok = false;
    err = errno;
  }
  // close can report a late write error. An earlier error is kept, since it is the real cause.
  if (::close(mFd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  mFd = -1;
  // rename replaces whatever stands at the path, a link included, and
  // never writes through it.
  if (ok && std::rename(mTemporary.c_str(), mPath.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(mTemporary.c_str());
    gLastSaveError = err;
    OsLog("%s not saved to %s (%s)", mWhat.c_str(), mPath.c_str(), std::strerror(err));
    return false;
  }
  SyncFolder(mPath);
  return true;
}

void TSaveFile::Abandon() {
  if (mFd < 0) return;
  ::close(mFd);
  mFd = -1;
  ::unlink(mTemporary.c_str());
}

bool WriteFileAtomically(const std::string& path, const char* bytes, size_t n, const char* what) {
  TSaveFile file;
  if (!file.Open(path, what)) return false;
  // The result can be ignored here: a failed write is remembered, and Commit then returns false.
  file.Write(bytes, n);
  return file.Commit();
}

int OpenKeptFile(const std::string& path, bool* created) {
  *created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL makes this fail if something has taken the name since the first open, so created is
    // true only for a file made here.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    *created = fd >= 0;
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {
// The first copy is "a.xml.bad", the next "a.xml.bad.2", then "a.xml.bad.3".
std::string KeptName(const std::string& path, int i) {
  std::string bad = path + ".bad";
  if (i > 1) bad += "." + std::to_string(i);
  return bad;
}
}  // namespace

// True with an empty keptAs means that there was no file to move. Earlier copies are never
// overwritten by the search for a free name.
bool KeepFileAside(const std::string& path, std::string* keptAs) {
  if (keptAs) keptAs->clear();
  for (int i = 1; i <= kMaxKeptCopies; ++i) {
    std::string bad = KeptName(path, i);
    if (RenameNoReplace(path, bad)) {
      if (keptAs) *keptAs = bad;
      OsLog("Kept the damaged %s as %s", path.c_str(), bad.c_str());
      return true;
    }
    if (errno == ENOENT) return true;  // nothing there to keep
    if (errno != EEXIST) {
      OsLog("Could not keep the damaged %s as %s (%s)", path.c_str(), bad.c_str(), std::strerror(errno));
      return false;
    }
  }
  OsLog("Could not keep the damaged %s: %d earlier copies are in the way", path.c_str(), kMaxKeptCopies);
  return false;
}

void RemoveStaleTemporaries(const std::string& path, int minAgeSeconds) {
  std::string folder = FolderOf(path), base = NameOf(path);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!IsTemporaryName(name, base)) continue;
    std::string full = folder + "/" + name;
    struct stat st;
    // A young temporary may belong to a save still in progress, so only those at least
    // minAgeSeconds old are removed. lstat keeps links from being followed.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < minAgeSeconds) continue;
    if (::unlink(full.c_str()) == 0) OsLog("Removed %s, left behind by a save that did not finish", full.c_str());
  }
  ::closedir(dir);
}
