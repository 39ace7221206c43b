#include "host/win32/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace host {
namespace {
std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::string Home() {
  const char* h = std::getenv("HOME");
  return (h && *h) ? h : "/tmp";
}

std::string gProgramOverride;
}  // namespace

void OverrideProgramPath(const std::string& path) { gProgramOverride = path; }

std::string ProgramPath() {
  if (!gProgramOverride.empty()) return gProgramOverride;
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if ((size_t)n < buf.size()) return std::string(buf.data(), (size_t)n);
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "./";
  return p.substr(0, slash + 1);
}

std::string UserDataFolder() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && *x == '/') return WithSlash(x);
  return Home() + "/.local/share/";
}

std::string CommonDataFolder() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') return WithSlash(x);
  return Home() + "/.config/";
}

bool MakeFolders(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if ((i == path.size() || path[i] == '/') && !cur.empty()) {
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) cur += path[i];
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ToHostPath(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}
}  // namespace host
