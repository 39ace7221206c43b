// The engine's folder calls: where the process stands, what a path is, and
// the entries of a folder. Everything above this folder asks here instead of
// calling the system itself.
#pragma once

#include <string>

// The process's current folder; empty when it cannot be read.
std::string CurrentFolder();
bool ChangeFolder(const std::string& folder);
// The real path of a file, links followed; empty when it does not resolve.
std::string RealPath(const std::string& path);

enum class TPathKind { kMissing, kFile, kFolder, kOther };
// What a path names, and for a regular file its size in bytes.
TPathKind GetPathKind(const std::string& path, long long* size = nullptr);
inline bool IsRegularFile(const std::string& path) { return GetPathKind(path) == TPathKind::kFile; }

// The entries of a folder in the order the system gives them, "." and ".."
// left out.
class TFolderReader {
 public:
  TFolderReader() {}
  ~TFolderReader();
  TFolderReader(const TFolderReader&) = delete;
  TFolderReader& operator=(const TFolderReader&) = delete;

  bool Open(const std::string& folder);
  // The next entry's name; false at the end.
  bool Next(std::string* name);
  void Close();

 private:
  void* mDir = nullptr;
};
