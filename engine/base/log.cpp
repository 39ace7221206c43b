#include "engine/base/log.h"

#include "engine/base/os/filesave.h"
#include "engine/base/os/oslog.h"
#include "host/win32/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {
constexpr unsigned kWrapAt = 102400;
constexpr unsigned kWrapTo = 51200;
constexpr size_t kMaxMessage = 19999;
const char kBanner[] = "\n\n\n\n ****************** LOG WRAP AROUND ******************\n\n\n\n";

str gLogPath;
unsigned gWritePos = 0;
// The log file stays open between lines; every line is flushed to the
// system as it is written, so a crash or an exit loses none.
FILE* gFile = nullptr;
dev_t gFileDevice = 0;
ino_t gFileInode = 0;
// Worker threads log rarely, but a line must never interleave with another.
std::mutex gLogLock;

void LogOsLine(const char* line) { LogMessage("%s", line); }

void CloseLogFile() {
  if (gFile) std::fclose(gFile);
  gFile = nullptr;
}

// The open log file, opened again when the path names another file now
// (the old one was removed or replaced).
FILE* LogFile() {
  if (gLogPath.empty()) return nullptr;
  struct stat now;
  bool same = lstat(gLogPath.c_str(), &now) == 0 && now.st_dev == gFileDevice && now.st_ino == gFileInode;
  if (gFile && same) return gFile;
  CloseLogFile();
  // Never through a link planted at the log's name, never into a FIFO or
  // a device: then the lines go to stderr.
  bool created = false;
  int fd = OpenKeptFile(gLogPath.c_str(), &created);
  if (fd >= 0) {
    gFile = fdopen(fd, "r+");
    if (!gFile) ::close(fd);
  }
  // A new file starts at its beginning, not after a hole.
  if (created) gWritePos = 0;
  struct stat opened;
  if (gFile && fstat(fileno(gFile), &opened) == 0) {
    gFileDevice = opened.st_dev;
    gFileInode = opened.st_ino;
  }
  return gFile;
}

// The file calls below the log report through it from the start.
const bool kOsLogInstalled = (SetOsLogSink(&LogOsLine), true);

}  // namespace

void InitLog(const str& folder) {
  SetOsLogSink(&LogOsLine);
  std::lock_guard<std::mutex> lock(gLogLock);
  CloseLogFile();
  std::string dir = folder.c_str();
  if (dir.empty()) {
    // No folder: keep logging to the console rather than to the root.
    gLogPath = str();
    gWritePos = 0;
    return;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  host::MakeFolders(dir);
  gLogPath = str((dir + "/logfile.txt").c_str());
  std::remove(gLogPath.c_str());
  gWritePos = 0;
}

const str& GetLogPath() { return gLogPath; }
unsigned GetLogWritePosition() { return gWritePos; }
void SetLogWritePosition(unsigned pos) { gWritePos = pos; }

void LogMessage(const char* format, ...) {
  char message[kMaxMessage + 1];
  va_list ap;
  va_start(ap, format);
  int n = format ? std::vsnprintf(message, sizeof message, format, ap) : 0;
  va_end(ap);
  if (n <= 0) message[0] = 0;

  time_t now = std::time(nullptr);
  char stamp[64];
  if (!ctime_r(&now, stamp)) stamp[0] = 0;
  stamp[strcspn(stamp, "\n")] = 0;

  std::lock_guard<std::mutex> lock(gLogLock);
  FILE* f = LogFile();
  if (!f) {
    // No log file (hosted, or before start-up): the line goes to stderr
    // rather than to a fixed file in a shared folder.
    std::fprintf(stderr, "%s: %s\n", stamp, message);
    return;
  }
  if (gWritePos > kWrapAt) {
    std::fseek(f, kWrapTo, SEEK_SET);
    gWritePos = kWrapTo;
    std::fputs(kBanner, f);
  } else {
    std::fseek(f, gWritePos, SEEK_SET);
  }
  std::fprintf(f, "%s: %s\n", stamp, message);
  long pos = std::ftell(f);
  if (pos >= 0) gWritePos = (unsigned)pos;
  std::fflush(f);
}

void AssertFailed(const char* condition, const char* file, int line) {
  LogMessage("ASSERT(%s) FAILED!! %s, %d", condition, file, line);
}

void OnBoostException(const std::exception& e) {
  LogMessage("BOOST exception thrown: %s", e.what());
  AssertFailed("0", "debug", 114);
}
