// The font loader on arbitrary bytes; every glyph of a font it accepts is
// then run through the rasteriser, so an accepted program never reads past
// the file.
#include <cstddef>
#include <cstdint>

#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"

namespace {
// Runs are kept nowhere: only the scan matters here.
class TQuietDraw : public TMiniVecDraw {
 protected:
  void SubmitLines(const TVertexBatch&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMVecFont font;
  font.Parse(data, size);
  TQuietDraw draw;
  for (int i = 0; i < font.GetGlyphCount() && i < 64; ++i) {
    const uint8_t* program = font.GetProgram(i);
    if (!program) __builtin_trap();
    font.GetAdvance(i);
    font.GetGlyphScale(i);
    draw.SetScale(2.0f, 2.0f * font.GetGlyphScale(i));
    draw.SetStroke(0, i & 1 ? 1.0f : 0.0f);
    draw.DrawPath(program, i & 3, (i >> 2) & 3);
  }
  draw.End();
  return 0;
}
