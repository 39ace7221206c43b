// Feeds outside bytes to the image loaders (downloaded room icons and
// asset files reach them) and to the RIFF palette reader.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/display/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* pixels = nullptr;
  uint8_t* palette = nullptr;
  int w = 0, h = 0, side = 0;
  bool alpha = false;
  // The second half doubles as a palette file for palette images.
  const uint8_t* riff = data + size / 2;
  size_t riffSize = size - size / 2;
  for (bool indices : {false, true}) {
    if (LoadPngImageFromMemory(data, size, &pixels, &w, &h, &side, &alpha, riff, riffSize, &palette, indices)) {
      // Touch the corners of the buffer the loader claims to have made.
      volatile uint8_t sink = pixels[0];
      sink = pixels[(size_t)side * side * (indices ? 1 : 4) - 1];
      (void)sink;
    }
    FreeImage(pixels);
    FreeImage(palette);
    pixels = palette = nullptr;
  }
  if (LoadJpegImageFromMemory(data, size, &pixels, &w, &h, &side)) {
    volatile uint8_t sink = pixels[(size_t)side * side * 4 - 1];
    (void)sink;
  }
  FreeImage(pixels);
  uint8_t rgb[256][3];
  ReadRiffPalette(data, size, rgb, 256);
  return 0;
}
