// PNG and JPEG reading into 32-bit pixels (blue, green, red, alpha) inside a
// square buffer whose side is a power of two, the image in its top-left
// corner. Pixels and palettes are allocated with new[]; free them with
// FreeImage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/str.h"

// Images larger than this on either side are refused before any buffer is
// made for them (files come from outside: the assets and downloads).
constexpr int kMaxImageSide = 4096;

// What the game holds of pictures read from files: one picture at most
// kMaxPictureSide on a side, and at most kPictureBudget bytes of them at
// once, counted as the surfaces made for them at 4 bytes a pixel (1 for
// palette indices). The art is drawn for an 800 x 600 screen: the largest
// shipped picture is 800 x 600, and the whole pack at once takes under
// 300 MB of power-of-two surfaces, so the budget leaves room for a picture
// held under two keys (masked, simple) without letting a few small files
// of huge pictures take the process's memory.
constexpr int kMaxPictureSide = 2048;
constexpr int64_t kPictureBudget = int64_t(512) << 20;

// Takes bytes from the picture budget for the picture read from name;
// false, with a log line naming it, when that would pass the budget.
// Main thread only, like all loading.
bool TakePictureBudget(int64_t bytes, const str& name);
void ReturnPictureBudget(int64_t bytes);
// The bytes taken and not yet returned.
int64_t GetPictureBytesHeld();

// The smallest power of two at least n (1 for n <= 1); 0 when n is too big.
uint32_t ImageSide(uint32_t n);

// palette: 256 entries of blue, green, red, alpha, or null when not wanted.
// With indices the pixels are one byte each. A picture wider or taller than
// maxSide is refused with a log line naming it; a damaged file (cut short,
// corrupt data) is refused with a log line naming it and what is wrong.
bool LoadPngImage(const str& path, uint8_t** pixels, int* width, int* height, int* side, bool* alpha,
                  const str& paletteFile, uint8_t** palette, bool indices, int maxSide = kMaxImageSide);
bool LoadJpegImage(const str& path, uint8_t** pixels, int* width, int* height, int* side,
                   int maxSide = kMaxImageSide);

// The same from memory (downloads, tests, fuzzing); the palette file is
// given as its bytes (null: none).
bool LoadPngImageFromMemory(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height, int* side,
                            bool* alpha, const uint8_t* paletteData, size_t paletteSize, uint8_t** palette,
                            bool indices);
bool LoadJpegImageFromMemory(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height,
                             int* side);
void FreeImage(uint8_t* pixels);

// Entries of a RIFF palette file: fills rgb[i] = {red, green, blue} for at
// most max entries and answers their count; -1 when the data is not a RIFF
// palette or is shorter than its header says.
int ReadRiffPalette(const uint8_t* data, size_t size, uint8_t (*rgb)[3], int max);

// Reads a whole file; false when it cannot be opened or is over maxBytes.
bool ReadWholeFile(const str& path, uint8_t** data, size_t* size, size_t maxBytes = 256u << 20);
