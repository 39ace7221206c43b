// Every file the engine reads from disk goes through here: only regular
// files are opened (a FIFO, a device or a folder would hang or flood the
// reader), only up to a size that fits the file's purpose, and every refusal
// is logged with the file's name. A missing file is not a refusal: it is
// reported, but not logged, since most files are optional.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class TFileCheck { kOk, kMissing, kNotRegular, kTooLarge, kUnreadable };

// Size caps by purpose.
constexpr int64_t kSettingsFileLimit = 64 * 1024;         // one-element settings, install key
constexpr int64_t kDataFileLimit = 4 * 1024 * 1024;       // XML data, preferences, string table
constexpr int64_t kScriptFileLimit = 16 * 1024 * 1024;    // script sources and chunks
constexpr int64_t kMediaFileLimit = 256 * 1024 * 1024;    // images and sounds

// Opens the file for reading in binary mode, or null (with the reason in why).
FILE* OpenCheckedFile(const std::string& path, int64_t maxBytes, TFileCheck* why = nullptr);

// Reads the whole file under the same rule; a file that grows past the cap
// while it is read is refused too.
bool ReadCheckedFile(const std::string& path, int64_t maxBytes, std::string* bytes,
                     TFileCheck* why = nullptr);
