// Files that matter are never written in place: a crash in the middle of a
// write must leave the old file or the new one, never half of either.
#pragma once

#include <cstddef>
#include <string>

// Writes the bytes to a temporary file beside path ("<path>.XXXXXX", mode
// 0600), syncs it and renames it over path. On failure the old file stays,
// no temporary is left, and a line "<what> not saved ..." is logged.
bool WriteFileAtomically(const std::string& path, const char* bytes, size_t n, const char* what);

// Moves a damaged file out of the way under the first free name of
// "<path>.bad", "<path>.bad.2", "<path>.bad.3", ..., never over an earlier
// copy. True when path is gone afterwards (or was never there).
bool KeepFileAside(const std::string& path, std::string* keptAs = nullptr);

// Removes the temporaries of WriteFileAtomically for path that a crash left
// behind: regular files "<path>.XXXXXX" older than minAgeSeconds (younger
// ones may belong to a save still in progress). Each removal is logged.
void RemoveStaleTemporaries(const std::string& path, int minAgeSeconds = 60);
