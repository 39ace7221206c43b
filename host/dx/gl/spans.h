// Text as the GL back end draws it: the lines of a text laid into one
// picture on the CPU, kept as a texture while the same text comes again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "surface.h"

namespace host::dx {

// One line of a composed picture: pixels x1 up to x2 of row y, its alpha
// and the index of its colour in its list's colours.
struct TSpan {
  int16_t x1, x2, y;
  uint8_t alpha, colour;
};

// Spans in a buffer that grows without clearing what it adds, and the
// colours (without alpha) they name.
struct TSpanList {
  std::unique_ptr<TSpan[]> spans;
  size_t size = 0, capacity = 0;
  std::vector<uint32_t> colours;
  const TSpan* begin() const { return spans.get(); }
  const TSpan* end() const { return spans.get() + size; }
  void Clear() {
    size = 0;
    colours.clear();
  }
  // Room for n more after the ones kept.
  TSpan* Room(size_t n) {
    if (size + n > capacity) {
      size_t c = std::max(size + n, capacity * 2);
      std::unique_ptr<TSpan[]> bigger(new TSpan[c]);
      if (size) std::memcpy(bigger.get(), spans.get(), size * sizeof(TSpan));
      spans = std::move(bigger);
      capacity = c;
    }
    return spans.get();
  }
  bool operator==(const TSpanList& o) const {
    return size == o.size && colours == o.colours &&
           (size == 0 || std::memcmp(spans.get(), o.spans.get(), size * sizeof(TSpan)) == 0);
  }
};

// A composed picture kept as a texture: drawn again as it is while a batch
// brings exactly its spans (the same text at the same place, frame after
// frame), composed and uploaded again only when they change.
struct TTextPicture {
  TGlSurface layer;  // the texture, at least w x h
  TSpanList spans;
  int left = 0, top = 0, w = 0, h = 0;
  // Lines all of one colour keep only their alpha, drawn in that colour:
  // a quarter of the bytes to send and for the display to read.
  bool alphaOnly = false;
  uint32_t colour = 0;
  GLint format = 0;         // of the texture
  std::vector<RECT> quads;  // the parts with ink, in picture pixels
  uint64_t used = 0;        // when it was last drawn (0: holds nothing)
};

}  // namespace host::dx
