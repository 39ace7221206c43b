// Files that matter are never written in place: a crash in the middle of a
// write must leave the old file or the new one, never half of either.
#pragma once

#include <cstddef>
#include <string>

// Writes the bytes to a temporary file beside path ("<path>.XXXXXX", mode
// 0600), syncs it and renames it over path. On failure the old file stays,
// no temporary is left, and a line "<what> not saved ..." is logged. The
// temporary is always a new file (created exclusively, never through a
// link), and the rename replaces a link at path rather than writing
// through it.
bool WriteFileAtomically(const std::string& path, const char* bytes, size_t n, const char* what);
// The reason of the last failed WriteFileAtomically or TSaveFile on this
// thread ("Permission denied", ...).
std::string LastSaveError();

// The same save for a file written as it arrives (a download): Write
// appends to the temporary, Commit syncs and renames it over the path; a
// save never committed is removed, and the old file stays.
class TSaveFile {
 public:
  TSaveFile() = default;
  ~TSaveFile() { Abandon(); }
  TSaveFile(const TSaveFile&) = delete;
  TSaveFile& operator=(const TSaveFile&) = delete;

  bool Open(const std::string& path, const char* what);
  bool Write(const char* bytes, size_t n);
  bool Commit();
  void Abandon();
  bool IsOpen() const { return mFd >= 0; }

 private:
  int mFd = -1;
  bool mFailed = false;
  int mError = 0;
  std::string mPath, mTemporary, mWhat;
};

// Opens the file that the program keeps writing while it runs (the log)
// for reading and writing: the regular file at path, or a new one (mode
// 0600) when there is none. Never through a link, never anything but a
// regular file: -1 then. *created tells whether it is new.
int OpenKeptFile(const std::string& path, bool* created);

// Moves a damaged file out of the way under the first free name of
// "<path>.bad", "<path>.bad.2", "<path>.bad.3", ..., never over an earlier
// copy. True when path is gone afterwards (or was never there).
bool KeepFileAside(const std::string& path, std::string* keptAs = nullptr);

// Removes the temporaries of WriteFileAtomically for path that a crash left
// behind: regular files "<path>.XXXXXX" older than minAgeSeconds (younger
// ones may belong to a save still in progress). Each removal is logged.
void RemoveStaleTemporaries(const std::string& path, int minAgeSeconds = 60);
