/*
 * Finds the program and the per-user folders from /proc, the environment and the password
 * database, and checks or creates folders. The two data folder functions try their own XDG
 * variable first and fall back to Home(), passing an empty home on as an empty result.
 * ProgramFolder() cuts the file name off ProgramPath(), and ToHostPath() asks it which prefix to
 * leave alone, so an override of the program path reaches all three.
 */
#include "host/win32/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {
namespace {
std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// Without HOME the password database names the user's home: never a
// shared folder, which any local user could make first.
std::string Home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  std::vector<char> buf(4096);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit: the buffer doubles from 4096 bytes, and the tries end once
  // it has reached 1 MiB.
  while (getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
  return "";
}

std::string gProgramOverride;
}  // namespace

void OverrideProgramPath(const std::string& path) { gProgramOverride = path; }

std::string ProgramPath() {
  if (!gProgramOverride.empty()) return gProgramOverride;
  // Read once: every file opened asks for it.
  static const std::string self = [] {
    std::vector<char> buf(256);
    for (;;) {
      ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string();
      // readlink cuts a long path without an error, so a full buffer may hold only part of it; a
      // shorter result is known to be whole.
      if ((size_t)n < buf.size()) return std::string(buf.data(), (size_t)n);
      buf.resize(buf.size() * 2);
    }
  }();
  return self;
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "./";
  return p.substr(0, slash + 1);
}

std::string UserDataFolder() {
  const char* x = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, as the XDG rules ask; it would change meaning with the current
  // folder.
  if (x && *x == '/') return WithSlash(x);
  std::string home = Home();
  return home.empty() ? std::string() : home + "/.local/share/";
}

std::string CommonDataFolder() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') return WithSlash(x);
  std::string home = Home();
  return home.empty() ? std::string() : home + "/.config/";
}

// The checks stop at the first failure and describe that one; why may be null and is left alone on
// success.
bool FolderIsPrivate(const std::string& path, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (why) *why = std::string("it cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = "it is not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    if (why) {
      std::vector<char> buf(4096);
      passwd entry{};
      passwd* found = nullptr;
      getpwuid_r(st.st_uid, &entry, buf.data(), buf.size(), &found);
      *why = "it belongs to another user (" +
             (found && found->pw_name ? std::string(found->pw_name) : std::to_string((unsigned long)st.st_uid)) + ")";
    }
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = "other users can write to it";
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    // Each "/" and the end of the path close one prefix: "/a/b" makes "/a", then "/a/b". The empty
    // prefix before a leading "/" is skipped.
    if ((i == path.size() || path[i] == '/') && !cur.empty()) {
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) cur += path[i];
  }
  // EEXIST also comes back for a plain file of that name, so the end result is checked to be a
  // folder. An empty path makes nothing and fails here.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ToHostPath(const std::string& path) {
  std::string p = path;
  // The program's own folder is a real name, a "\" in it too.
  const std::string own = ProgramFolder();
  size_t keep = (!own.empty() && p.compare(0, own.size(), own) == 0) ? own.size() : 0;
  for (size_t i = keep; i < p.size(); ++i)
    if (p[i] == '\\') p[i] = '/';
  return p;
}

}  // namespace host
