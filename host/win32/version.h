// The version resource: file version and product name, from the build.
#pragma once

#include <string>

namespace host {
std::string FileVersion();   // "1.0.0"
std::string ProductName();   // "Skyvolt"
std::string CompanyName();   // "Quellor"
}  // namespace host
