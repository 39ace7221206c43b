// The version resource: file version and product name, from the build.
#pragma once

#include <string>

namespace host {
std::string FileVersion();   // "1.0.0"
std::string ProductName();   // "Skyvolt"
std::string CompanyName();   // "Quellor"
// The file version's four parts (major, minor, patch, build); false when
// the program carries no version resource.
bool GetFileVersion(unsigned parts[4]);
// Tests: pretend the program has no version resource.
void OverrideVersionResource(bool present);
}  // namespace host
