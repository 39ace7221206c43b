// Files that a damaged disk, a crash or a hostile user may leave where the
// engine expects its own: shared by the tests of every file reader.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log.h"

namespace hostile {

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// "<a>" nested depth times, then the closing tags.
inline std::string Nested(int depth, const char* name = "a") {
  std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
  std::string s;
  s.reserve((open.size() + close.size()) * (size_t)depth);
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Bytes from a fixed seed, so a failure can be replayed.
inline std::string Random(size_t n, uint32_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s[i] = (char)(seed >> 24);
  }
  return s;
}

// The kinds of damage a file reader meets; Make puts one at path.
enum class Kind { kFifo, kDevZero, kFolder, kNested, kHuge, kRandom };

struct Case {
  const char* name;
  Kind kind;
  const char* logged;  // what the log line says, beside the file's name
};

inline void Make(const std::string& path, Kind kind, size_t hugeBytes = 0) {
  ::unlink(path.c_str());
  switch (kind) {
    case Kind::kFifo: ::mkfifo(path.c_str(), 0600); break;
    case Kind::kDevZero: {
      int rc = ::symlink("/dev/zero", path.c_str());
      (void)rc;  // the test's own check of the result shows a failure
      break;
    }
    case Kind::kFolder: ::mkdir(path.c_str(), 0700); break;
    case Kind::kNested: Write(path, Nested(200000)); break;
    case Kind::kHuge: Write(path, std::string(hugeBytes, ' ') + "<Settings LowMemoryVideo=\"1\"/>"); break;
    case Kind::kRandom: Write(path, Random(4096, 7)); break;
  }
}

// Removes what Make left, whatever its kind.
inline void Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
}

// A reader blocked on a FIFO would hang the test for ever: after a long
// grace period this opens the FIFO's other end, so that the reader sees the
// end of its input and the test can report the hang as a failure.
class FifoGuard {
 public:
  explicit FifoGuard(const std::string& path) : mThread([this, path] { Watch(path); }) {}
  ~FifoGuard() {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mDone = true;
    }
    mWake.notify_all();
    mThread.join();
  }
  bool Fired() const { return mFired; }

 private:
  void Watch(const std::string& path) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mWake.wait_for(lock, std::chrono::seconds(20), [this] { return mDone; })) return;
    mFired = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }

  std::mutex mLock;
  std::condition_variable mWake;
  bool mDone = false;
  std::atomic<bool> mFired{false};
  std::thread mThread;
};

// The log written since a position taken with GetLogWritePosition.
inline std::string LogSince(unsigned start) {
  std::string all = Read(GetLogPath().c_str());
  return start < all.size() ? all.substr(start) : std::string();
}

// A fresh folder that holds the log for one test; removed with everything
// in it at the end.
class TLogFolder {
 public:
  explicit TLogFolder(const char* prefix = "skv_test") {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    mPath = ::mkdtemp(name.data()) ? name.data() : "/tmp";
    InitLog(str(mPath.c_str()));
    mLogStart = GetLogWritePosition();
  }
  ~TLogFolder() {
    int rc = std::system(("rm -rf '" + mPath + "'").c_str());
    (void)rc;
  }
  TLogFolder(const TLogFolder&) = delete;
  TLogFolder& operator=(const TLogFolder&) = delete;

  const std::string& Path() const { return mPath; }
  std::string Path(const std::string& name) const { return mPath + "/" + name; }
  std::string Log() const { return LogSince(mLogStart); }
  // Lines of this folder's log that contain the needle.
  int CountLines(const std::string& needle) const {
    std::string log = Log();
    int n = 0;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      if (log.substr(at, end - at).find(needle) != std::string::npos) ++n;
      at = end + 1;
    }
    return n;
  }

 private:
  std::string mPath;
  unsigned mLogStart = 0;
};

}  // namespace hostile
