// Test helpers: temporary folders, PNG files, screenshots of the X server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/testfiles/pngfile.h"

namespace skvtest {

using testfiles::MakeTempDir;
using testfiles::ReadPngRgba;
using testfiles::WritePngRgba;
using testfiles::WriteSolidPng;

// The built pack seen from a test's own assets folder: every entry linked,
// but "metro" made a folder of links, so that what a test's registry writes
// there (its copy of the campaign) stays in the test's folder.
void LinkPack(const std::filesystem::path& pack, const std::filesystem::path& assets);

// The whole screen of the X server in DISPLAY as a PNG (xwd, netpbm).
bool ScreenshotPng(const std::string& path);

// A platform clock the test moves by hand: SetPlatformTimeSource(&FakeNow).
inline int32_t& FakeTime() {
  static int32_t now = 10000;
  return now;
}
inline int32_t FakeNow() { return FakeTime(); }

}  // namespace skvtest
