// Files of the platform: the assets folder first, then the plain name; the
// data folders; listing a folder's files.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/base/os/filecheck.h"
#include "engine/base/os/folders.h"
#include "host/win32/folders.h"
#include "host/win32/version.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdata.h"

FILE* TPlatformData::OpenFile(const str& name, str* fullPath) {
  // Cleared first, so that every failing return leaves an empty path. On success the caller owns
  // the open file.
  if (fullPath) *fullPath = str();
  if (name.empty()) return nullptr;
  std::string n = host::ToHostPath(name.c_str());
  // Plain joining works because mAssetsFolder ends in "/": "/g/assets/" and "a/b.png" give
  // "/g/assets/a/b.png".
  std::string inAssets = mAssetsFolder + n;
  if (FILE* f = OpenCheckedFile(inAssets, kMediaFileLimit)) {
    if (fullPath) *fullPath = str(inAssets.c_str());
    return f;
  }
  FILE* f = OpenCheckedFile(n, kMediaFileLimit);
  if (!f) return nullptr;
  if (fullPath) {
    if (!n.empty() && n[0] == '/') {
      *fullPath = str(n.c_str());
    } else {
      // The name was opened relative to the folder we are in now (the
      // program's), so that is the folder its path names.
      std::string folder = CurrentFolder();
      if (folder.empty()) folder = mStartFolder;
      // The empty test must precede back(), which is undefined on an empty string.
      if (folder.empty() || folder.back() != '/') folder += '/';
      *fullPath = str((folder + n).c_str());
    }
  }
  return f;
}

// Opens the file once to learn its path, then answers from the cache without touching the disk.
// Only successes are stored, so a missing file is searched for again on each call and is found if
// it appears later.
str TPlatformData::FindFile(const str& name) {
  auto it = mPathCache.find(name);
  if (it != mPathCache.end() && !it->second.empty()) return it->second;
  str path;
  FILE* f = OpenFile(name, &path);
  if (!f) return str();
  std::fclose(f);
  mPathCache[name] = path;
  return path;
}

// Returns 0 when done, -1 on failure, or the buffer size needed. A path of 40 characters needs 41
// with its terminator; a length of 40 returns 41, with nothing written and no folder made.
int GetUserDataFolder(bool common, const char* product, char* out, int length) {
  if (!product || !out) return -1;
  std::string base = common ? host::CommonDataFolder() : host::UserDataFolder();
  if (base.empty()) return -1;
  if (base.back() != '/') base += '/';
  std::string path = base + host::CompanyName() + "/" + host::ToHostPath(product) + "/";
  int need = (int)path.size() + 1;
  if (length < need) return need;
  if (!host::MakeFolders(path)) return -1;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

TDirIterator::~TDirIterator() {
  delete static_cast<TFolderReader*>(mDir);
}

bool TDirIterator::Open(const char* folder) {
  // The old reader is dropped and the pointer cleared before anything can fail, so a failed Open
  // leaves an empty iterator and nothing to delete twice.
  delete static_cast<TFolderReader*>(mDir);
  mDir = nullptr;
  mHave = false;
  std::string f = host::ToHostPath(folder ? std::string(folder).substr(0, 255) : std::string());
  if (f.empty()) f = ".";
  mFolder = str(f.c_str());
  TFolderReader* reader = new TFolderReader();
  if (!reader->Open(f)) {
    delete reader;
    return false;
  }
  mDir = reader;
  // Reads one file ahead: NextFile hands out the stored name, then fetches its successor.
  SkipFolders();
  return true;
}

void TDirIterator::SkipFolders() {
  mHave = false;
  TFolderReader* reader = static_cast<TFolderReader*>(mDir);
  if (!reader) return;
  std::string name;
  while (reader->Next(&name)) {
    std::string full = std::string(mFolder.c_str());
    // back() needs a non-empty folder, which Open ensures by turning "" into ".".
    if (full.back() != '/') full += '/';
    full += name;
    TPathKind kind = GetPathKind(full);
    if (kind == TPathKind::kMissing || kind == TPathKind::kFolder) continue;
    mCurrent = str(name.c_str());
    mHave = true;
    return;
  }
}

bool TDirIterator::NextFile(char* buffer, int length) {
  if (!mHave || !buffer || length <= 0) return false;
  int n = mCurrent.length();
  // Leaves room for the terminator: "readme.txt" in a buffer of 5 comes out as "read". The rest is
  // lost, as the iterator then moves on.
  if (n > length - 1) n = length - 1;
  std::memcpy(buffer, mCurrent.c_str(), (size_t)n);
  buffer[n] = 0;
  SkipFolders();
  return true;
}
