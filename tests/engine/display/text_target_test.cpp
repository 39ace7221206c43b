// Text drawn into a texture instead of the screen: the pixels of the locked
// surface read back as the coverage of the rasteriser's own runs.
#include <map>

#include "support/display_fixture.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/text/textgraphic.h"
#include "engine/display/texture.h"
#include "support/text_fixture.h"

namespace {
class TextTargetTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Display(false);
    host.in2d = true;
  }
};

// Blue, green, red of a pixel.
uint32_t PixelAt(const uint8_t* p, int pitch, int x, int y) {
  const uint8_t* q = p + (size_t)y * (size_t)pitch + (size_t)x * 4;
  return (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
}
}  // namespace

TEST_F(TextTargetTest, TextDrawnIntoATextureReadsBackAsItsRunsCoverage) {
  TMVecFont::SetNormalMetrics();
  skvtext::TTestFonts fonts;
  fonts.CopyBuilt("default.mvec", "default.mvec");
  skvtext::TCapturingDraw draw;
  TTextureRef target = TTexture::Create(128, 64, false);
  ASSERT_TRUE(target);
  target->Clear();

  TTextGraphic* text = TTextGraphic::Create("Wy<b>g</b>", 128, 64, 0, kDefaultFontName, 24, TColor(1, 1, 1, 1));
  text->Draw(TRect(2, 3, 130, 67), 1.0f, 0, 1.0f, target);
  TTextGraphic::Delete(text);
  ASSERT_FALSE(draw.runs.empty());
  EXPECT_EQ(draw.submits, 0);  // nothing went to the display

  // White over black: every pixel is the alpha of its run, (255 x w) >> 8
  // with w = 16 x coverage up to 16 and 255 past it (overlapping runs),
  // blended over the runs before it.
  std::map<std::pair<int, int>, int> want;
  for (const TMiniVecRun& r : draw.runs)
    for (int x = r.x1; x < r.x2; ++x) {
      if (x < 0 || x >= 128 || r.y < 0 || r.y >= 64) continue;
      int a = (255 * (r.coverage <= 16 ? 16 * r.coverage : 255)) >> 8;
      int& v = want[{x, r.y}];
      v = (255 * a + v * (255 - a)) / 255;
    }
  uint8_t* p = nullptr;
  int w = 0, h = 0, pitch = 0;
  ASSERT_TRUE(target->Lock(&p, &w, &h, &pitch));
  int lit = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      auto it = want.find({x, y});
      int v = it == want.end() ? 0 : it->second;
      ASSERT_EQ(PixelAt(p, pitch, x, y), (uint32_t)(v << 16 | v << 8 | v)) << x << "," << y;
      lit += v > 0;
    }
  target->Unlock();
  EXPECT_GT(lit, 100);
  // The text sits in the destination: nothing left of x 2 or above y 3.
  for (auto& px : want) {
    EXPECT_GE(px.first.first, 2);
    EXPECT_GE(px.first.second, 3);
  }
}
