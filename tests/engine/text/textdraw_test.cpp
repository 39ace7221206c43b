// Drawing laid-out text: glyph placement against the rasteriser's own runs,
// scrolling, highlighted links, bold and outline strokes, underline,
// cursor and rotation.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "support/text_fixture.h"
#include "engine/text/textgraphic.h"

using namespace skvtext;

namespace {
const char kChars[] = "abcdefghijklmnopqrstuvwxyzW ";

struct TExtent {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  void Add(const TMiniVecRun& r) {
    x0 = std::min(x0, r.x1), x1 = std::max(x1, r.x2), y0 = std::min(y0, r.y), y1 = std::max(y1, r.y + 1);
  }
};

class TextDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMVecFont::SetNormalMetrics();
    fonts.reset(new TTestFonts);
    fonts->Write("fonts/default.mvec", BoxFont(kChars, 10, 8, 2));
    draw.reset(new TCapturingDraw);
  }
  void TearDown() override {
    draw.reset();
    fonts.reset();
  }
  TTextGraphic* Make(const char* text, int w = 400, int h = 300) {
    text_.reset(TTextGraphic::Create(text, w, h, 0, "fonts/default.mvec", 10, TColor(1, 1, 1, 1)));
    return text_.get();
  }
  void DrawAt(const TRect& dest, float alpha = 1.0f) {
    draw->runs.clear();
    draw->vertices.clear();
    text_->Draw(dest, 1.0f, 0, alpha, boost::shared_ptr<TTexture>());
  }
  // The colour (no alpha) of the vertices of the runs in a coverage row.
  std::map<uint32_t, int> ColoursOfRow(int row) {
    std::map<uint32_t, int> c;
    for (size_t i = 0; i < draw->runs.size(); ++i)
      if (draw->runs[i].row == row) c[draw->vertices[2 * i].diffuse & 0xFFFFFF]++;
    return c;
  }
  TExtent ExtentOfRow(int row) {
    TExtent e;
    for (const TMiniVecRun& r : draw->runs)
      if (r.row == row) e.Add(r);
    return e;
  }

  std::unique_ptr<TTestFonts> fonts;
  std::unique_ptr<TCapturingDraw> draw;
  TTextHolder text_;
};
}  // namespace

TEST_F(TextDrawTest, GlyphsLandWhereTheRasteriserPutsTheirPrograms) {
  Make("ab");
  DrawAt(TRect(10, 20, 410, 320));
  // Line origin: x 1.5 px in, baseline at the ascent (31 quarters); the
  // rasteriser's origin is truncated to whole pixels: (11, 27).
  TMVecFont* font = fonts->Cache()->GetFont(kDefaultFontName);
  TCapturingDraw direct;
  direct.SetScale(3.2f, 3.2f);
  direct.SetTarget(11.5f, 27.75f, TTextureRef());
  direct.DrawPath(font->GetProgram(font->FindGlyph('a')), 0, 0);
  direct.DrawPath(font->GetProgram(font->FindGlyph('b')), 32, 0);
  direct.End();
  ASSERT_EQ(draw->runs.size(), direct.runs.size());
  for (size_t i = 0; i < direct.runs.size(); ++i) {
    EXPECT_EQ(draw->runs[i].x1, direct.runs[i].x1);
    EXPECT_EQ(draw->runs[i].x2, direct.runs[i].x2);
    EXPECT_EQ(draw->runs[i].y, direct.runs[i].y);
    EXPECT_EQ(draw->runs[i].coverage, direct.runs[i].coverage);
  }
  EXPECT_EQ(draw->vertices.size(), 2 * draw->runs.size());  // everything reached the display
  // Drawn the same way again: every glyph comes from the span cache.
  int before = draw->GetRasterisedCount();
  DrawAt(TRect(10, 20, 410, 320));
  EXPECT_EQ(draw->GetRasterisedCount(), before);
}

TEST_F(TextDrawTest, LinesOutsideTheDestinationAndPastTheScrollAreNotDrawn) {
  Make("a\nb\nc");
  DrawAt(TRect(0, 0, 400, 25));  // room for two lines of 10
  TExtent e;
  for (const TMiniVecRun& r : draw->runs) e.Add(r);
  EXPECT_LT(e.y1, 21);
  EXPECT_GT(draw->runs.size(), 0u);

  text_->SetFirstLine(3);
  DrawAt(TRect(0, 0, 400, 300));
  EXPECT_EQ(draw->runs.size(), 0u);
  text_->SetFirstLine(2);
  DrawAt(TRect(0, 0, 400, 300));
  EXPECT_GT(draw->runs.size(), 0u);
  EXPECT_LT(draw->runs.back().y, 10);  // line c now stands at the top
}

TEST_F(TextDrawTest, AHighlightedLinkAndItsBoldStrokeTakeTheLinkColour) {
  Make("<a id='go' color='ff0000'><b>ab</b></a>c<a id='go' color='ff0000'>d</a>");
  DrawAt(TRect(0, 0, 400, 300));
  EXPECT_EQ(ColoursOfRow(3).count(0xFF0000), 0u);
  TPoint over(3, 5);
  ASSERT_TRUE(text_->SetHoverLink(&over, 0));
  DrawAt(TRect(0, 0, 400, 300));
  std::map<uint32_t, int> text = ColoursOfRow(3), bold = ColoursOfRow(0);
  EXPECT_GT(text[0xFF0000], 0);  // both runs with the id light up
  EXPECT_GT(text[0xFFFFFF], 0);  // "c" does not
  ASSERT_FALSE(bold.empty());
  for (auto& c : bold) EXPECT_EQ(c.first, 0xFF0000u);
}

TEST_F(TextDrawTest, BoldAndOutlineTogether) {
  Make("<outline color='0000ff' size='2'><b>ab</b></outline>");
  DrawAt(TRect(0, 0, 400, 300));
  std::map<uint32_t, int> outline = ColoursOfRow(0), bold = ColoursOfRow(1);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline.begin()->first, 0x0000FFu);
  ASSERT_EQ(bold.size(), 1u);
  EXPECT_EQ(bold.begin()->first, 0xFFFFFFu);
  // Stroke 0 is outline + bold (2.125 px), stroke 1 the bold width (0.125 px).
  TExtent o = ExtentOfRow(0), b = ExtentOfRow(1), f = ExtentOfRow(3);
  EXPECT_LE(o.x0, f.x0 - 2);
  EXPECT_GE(b.x0, f.x0 - 1);
  EXPECT_GT(o.x1 - o.x0, b.x1 - b.x0 + 2);
}

TEST_F(TextDrawTest, UnderlineCursorAndRotation) {
  // The underline of an italic run is not sheared: a bar 2 px below the
  // baseline from the run's start along its advance (2 x 8 px).
  Make("<i><u>ab</u></i>");
  DrawAt(TRect(0, 0, 400, 300));
  int baseline = (int)(text_->GetLines()[0]->mAscent / 4.0f);
  TExtent under;
  for (const TMiniVecRun& r : draw->runs)
    if (r.y == baseline + 2) under.Add(r);
  ASSERT_NE(under.x0, INT_MAX);
  EXPECT_EQ(under.x1 - under.x0, 17);  // 64 quarters and the end quarter
  EXPECT_EQ(under.y1 - under.y0, 1);

  // The cursor: a bar 3 quarters wide from the descent to the ascent line.
  Make("a<cursor>");
  DrawAt(TRect(0, 0, 400, 300));
  TExtent all;
  for (const TMiniVecRun& r : draw->runs) all.Add(r);
  Make("a");
  DrawAt(TRect(0, 0, 400, 300));
  TExtent glyph;
  for (const TMiniVecRun& r : draw->runs) glyph.Add(r);
  EXPECT_GE(all.x1, glyph.x1);
  EXPECT_GT(all.y1, glyph.y1);  // reaches down to the descent

  // Turned by 90 degrees the pen runs down the screen.
  Make("abcd");
  text_->SetRotation(90, 0, 0);
  DrawAt(TRect(100, 100, 500, 400));
  TExtent turned;
  for (const TMiniVecRun& r : draw->runs) turned.Add(r);
  EXPECT_GT(turned.y1 - turned.y0, 30);
  EXPECT_LT(turned.x1 - turned.x0, 12);
}
