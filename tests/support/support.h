// Test helpers: temporary folders, PNG files, screenshots of the X server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skvtest {

// A new empty folder under /tmp, named after the prefix.
std::filesystem::path MakeTempDir(const std::string& prefix);

// The built pack seen from a test's own assets folder: every entry linked,
// but "metro" made a folder of links, so that what a test's registry writes
// there (its copy of the campaign) stays in the test's folder.
void LinkPack(const std::filesystem::path& pack, const std::filesystem::path& assets);

// Writes width x height RGBA pixels (4 bytes each, rows top first) as PNG.
bool WritePngRgba(const std::string& path, int width, int height, const uint8_t* rgba);
// A solid RGB image (opaque).
bool WriteSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b);

// The whole screen of the X server in DISPLAY as a PNG (xwd, netpbm).
bool ScreenshotPng(const std::string& path);
// Reads a PNG as RGBA rows (top first); false when it cannot be read.
bool ReadPngRgba(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba);

// A platform clock the test moves by hand: SetPlatformTimeSource(&FakeNow).
inline int32_t& FakeTime() {
  static int32_t now = 10000;
  return now;
}
inline int32_t FakeNow() { return FakeTime(); }

}  // namespace skvtest
