/*
 * Wraps the POSIX calls for paths and folders, turning failures into empty strings, false or
 * kMissing. A TFolderReader holds one open directory at a time: Open, then Next until it gives
 * false, then Close or the destructor.
 */
#include "engine/base/os/folders.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool ChangeFolder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

TPathKind GetPathKind(const std::string& path, long long* size) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing, as does a path in a folder that may
  // not be searched.
  if (::stat(path.c_str(), &st) != 0) return TPathKind::kMissing;
  if (size) *size = (long long)st.st_size;
  if (S_ISREG(st.st_mode)) return TPathKind::kFile;
  if (S_ISDIR(st.st_mode)) return TPathKind::kFolder;
  return TPathKind::kOther;
}

TFolderReader::~TFolderReader() { Close(); }

bool TFolderReader::Open(const std::string& folder) {
  Close();
  mDir = opendir(folder.c_str());
  return mDir != nullptr;
}

bool TFolderReader::Next(std::string* name) {
  DIR* dir = static_cast<DIR*>(mDir);
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    *name = e->d_name;
    return true;
  }
  return false;
}

void TFolderReader::Close() {
  if (mDir) closedir(static_cast<DIR*>(mDir));
  // Cleared so that Open or the destructor can call Close again without closing twice.
  mDir = nullptr;
}
