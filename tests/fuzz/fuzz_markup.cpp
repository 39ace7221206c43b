// The mark-up reader and the layout on arbitrary text, with a small font of
// box glyphs (and its missing faces), then the drawing and the link queries
// of what was laid out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/text/textgraphic.h"
#include "engine/display/texture.h"

namespace {
std::vector<uint8_t> BoxFont() {
  const char codes[] = " <>ABCWXYabcxyz";
  size_t n = sizeof codes - 1;
  std::vector<uint8_t> f = {'M', 'V', 'C', '4', (uint8_t)n, 0, 0, 0, 0, 0, 0, 0};
  f.resize(kMvecHeaderSize + kMvecRecordSize * n);
  // One shared program: a box 8 units wide, 8 up and 2 down.
  uint32_t off = (uint32_t)f.size();
  const int16_t box[5][2] = {{0, -1024}, {1024, -1024}, {1024, 256}, {0, 256}, {0, -1024}};
  f.push_back(kMvecColorA);
  f.push_back(1);
  for (int i = 0; i < 5; ++i) {
    f.push_back(i ? kMvecLine : kMvecMove);
    for (int k = 0; k < 2; ++k) {
      f.push_back((uint8_t)(box[i][k] & 0xFF));
      f.push_back((uint8_t)((box[i][k] >> 8) & 0xFF));
    }
  }
  f.push_back(kMvecEnd);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* r = &f[kMvecHeaderSize + kMvecRecordSize * i];
    r[0] = (uint8_t)codes[i];
    const int16_t m[5] = {0, 1024, -1024, 256, 1280};
    for (int k = 0; k < 5; ++k) r[4 + 2 * k] = (uint8_t)(m[k] & 0xFF), r[5 + 2 * k] = (uint8_t)((m[k] >> 8) & 0xFF);
    for (int k = 0; k < 4; ++k) r[14 + k] = (uint8_t)(off >> (8 * k));
  }
  return f;
}

class TQuietDraw : public TMiniVecDraw {
 protected:
  void SubmitLines(const TVertexBatch&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> font = BoxFont();
  static TFontCache* cache = new TFontCache([](const str& name) -> FILE* {
    // Only the default face exists; every other name falls back to it.
    if (std::strcmp(name.c_str(), kDefaultFontName) != 0) return nullptr;
    return fmemopen(font.data(), font.size(), "rb");
  });
  static TQuietDraw* draw = new TQuietDraw;
  TFontCache::SetCurrent(cache);
  TMiniVecDraw::SetCurrent(draw);
  if (size < 2) return 0;
  int width = data[0] * 4, flags = data[1] & 15;
  std::string text((const char*)data + 2, size - 2 > 4096 ? 4096 : size - 2);
  TTextGraphic* t = TTextGraphic::Create(str(text.c_str()), width, 200, flags, kDefaultFontName, 16,
                                         TColor(1, 1, 1, 1));
  t->Draw(TRect(0, 0, 400, 200), 1.0f, 2, 1.0f, TTextureRef());
  TPoint p(data[0], data[1]);
  t->GetLinkAt(p, 2);
  t->SetHoverLink(&p, 2);
  if ((flags & 12) == 0) t->GetMaxScroll(1.0f, 2);  // top-aligned, unrotated text only
  if (data[1] & 16) {
    t->SetRotation((float)data[0], 10, 10);
    t->Draw(TRect(0, 0, 400, 200), 1.5f, 0, 0.5f, TTextureRef());
  }
  TRect b;
  t->GetBounds(&b);
  TTextGraphic::Delete(t);
  // Escaped text lays out as exactly its characters: no tag survives.
  str escaped = EscapeMarkup(str(text.c_str()));
  TTextGraphic* plain = TTextGraphic::Create(escaped, 100000, 200, 0, kDefaultFontName, 16, TColor(1, 1, 1, 1));
  for (auto& line : plain->GetLines())
    for (const TTextRun& r : line->mRuns)
      if (r.mBold || r.mItalic || r.mUnderline || r.mCursor || !r.mLinkId.empty() || (r.mSize != 16 && r.mSize != 0)) __builtin_trap();
  TTextGraphic::Delete(plain);
  return 0;
}
