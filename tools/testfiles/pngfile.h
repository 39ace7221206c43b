// PNG files and temporary folders for the tests and the benchmarks: what
// they save for people to look at and what they read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// A new empty folder under /tmp, named after the prefix.
std::filesystem::path MakeTempDir(const std::string& prefix);

// Writes width x height RGBA pixels (4 bytes each, rows top first) as PNG.
bool WritePngRgba(const std::string& path, int width, int height, const uint8_t* rgba);
// A solid RGB image (opaque).
bool WriteSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b);
// Reads a PNG as RGBA rows (top first); false when it cannot be read.
bool ReadPngRgba(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba);

}  // namespace testfiles
