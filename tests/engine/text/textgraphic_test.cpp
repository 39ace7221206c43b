// The layout of marked-up text: runs, wrap, breaks, alignment, every tag,
// font changes inside a line, links, the measuring calls and the mends for
// outside text.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/text_fixture.h"
#include "engine/text/textgraphic.h"

using namespace skvtext;

namespace {
const char kGraphicChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 <>\\/='";

// Box glyphs 10 units wide and advancing 10; ascent 8, descent 2. At size
// 10 (line fraction 0.8) a font unit is 3.2 quarter pixels: every glyph
// advances 32 quarters (8 px), and a line's first glyph starts 4 quarters in.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMVecFont::SetNormalMetrics();
    fonts.reset(new TTestFonts);
    fonts->Write("fonts/default.mvec", BoxFont(kGraphicChars, 10, 8, 2));
    // A face with only a few glyphs, twice as wide.
    fonts->Write("fonts/big.mvec", BoxFont("WXYy ", 20, 8, 2));
  }
  void TearDown() override { fonts.reset(); }

  TTextGraphic* Make(const char* text, int w = 400, int h = 300, int flags = 0, const char* face = "fonts/default.mvec",
                     int size = 10) {
    text_.reset(TTextGraphic::Create(text, w, h, flags, face, size, TColor(0, 1, 0, 1)));
    return text_.get();
  }
  const TTextLine& Line(int i) { return *text_->GetLines()[(size_t)i]; }
  const TTextRun& Run(int line, int run) { return Line(line).mRuns[(size_t)run]; }
  // The text of a run, as the drawing reads it.
  std::string RunText(int line, int run) {
    const TTextRun& r = Run(line, run);
    std::string t = text_->GetText().c_str();
    std::string out;
    for (int i = r.mFirst; i >= 0 && i <= r.mLast && i < (int)t.size(); ++i) {
      if (t[(size_t)i] == '\\' && i + 1 < (int)t.size()) ++i;
      out += t[(size_t)i];
    }
    return out;
  }
  std::string LineText(int line) {
    std::string s;
    for (size_t r = 0; r < Line(line).mRuns.size(); ++r) s += RunText(line, (int)r);
    return s;
  }

  std::unique_ptr<TTestFonts> fonts;
  TTextHolder text_;
};
}  // namespace

TEST_F(LayoutTest, ABoldWordMakesThreeRunsOnOneLine) {
  Make("a<b>b</b>c");
  ASSERT_EQ(text_->GetLineCount(), 1);
  ASSERT_EQ(Line(0).mRuns.size(), 3u);
  EXPECT_EQ(RunText(0, 0), "a");
  EXPECT_EQ(RunText(0, 1), "b");
  EXPECT_EQ(RunText(0, 2), "c");
  EXPECT_EQ(Run(0, 0).mBold, 0);
  EXPECT_EQ(Run(0, 1).mBold, 1);
  EXPECT_EQ(Run(0, 2).mBold, 0);
  // Pen: 4 + 32 per glyph, runs measured in pixels from the line's start.
  EXPECT_EQ(Run(0, 0).mXStart, 0);
  EXPECT_EQ(Run(0, 0).mXEnd, 9);
  EXPECT_EQ(Run(0, 1).mXStart, 9);
  EXPECT_EQ(Run(0, 1).mXEnd, 17);
  EXPECT_EQ(Run(0, 2).mXEnd, 25);
  EXPECT_FLOAT_EQ(Run(0, 0).mScale, 3.2f);
  EXPECT_EQ(Run(0, 0).mAscent, 31);  // (8 + 1.875) x 3.2
  EXPECT_EQ(Line(0).mHeight, 10);
  EXPECT_FLOAT_EQ(Line(0).mXOffset, 1.5f);  // shift 4 / 4 + 0.5
}

TEST_F(LayoutTest, FontTagsChangeSizeAndColourAndPopBackToTheBase) {
  Make("a<font size='20' color='#ff0000'>b</font>c</font>d");
  ASSERT_EQ(text_->GetLineCount(), 1);
  ASSERT_EQ(Line(0).mRuns.size(), 4u);
  EXPECT_EQ(Run(0, 1).mSize, 20);
  EXPECT_FLOAT_EQ(Run(0, 1).mColor.r, 1.0f);
  EXPECT_FLOAT_EQ(Run(0, 1).mColor.g, 0.0f);
  EXPECT_EQ(Run(0, 2).mSize, 10);
  EXPECT_FLOAT_EQ(Run(0, 2).mColor.g, 1.0f);
  EXPECT_EQ(Run(0, 3).mSize, 10);  // the extra closing tag changed nothing
  EXPECT_EQ(Line(0).mHeight, 20);   // the tallest run
  EXPECT_EQ(Line(0).mAscent, Run(0, 1).mAscent);
}

TEST_F(LayoutTest, AlignmentTagsEndLinesAndApplyToTheLinesAfterThem) {
  Make("<center>x</center>y", 100);
  ASSERT_EQ(text_->GetLineCount(), 3);
  EXPECT_EQ(Line(0).mHeight, 0);
  EXPECT_EQ(LineText(1), "x");
  EXPECT_EQ(Line(1).mX, 50);
  EXPECT_FLOAT_EQ(Line(1).mXOffset, -4.5f + 1.5f);
  EXPECT_EQ(Line(2).mX, 0);
  EXPECT_FLOAT_EQ(Line(2).mXOffset, 1.5f);

  Make("<right>ab</right>c", 100, 300, kHAlignCenter);
  EXPECT_EQ(Line(1).mX, 100);
  EXPECT_FLOAT_EQ(Line(1).mXOffset, -17 + 1.5f);
  EXPECT_EQ(Line(2).mX, 50);  // back to the block's own alignment

  Make("<left>a", 100, 300, kHAlignRight);
  EXPECT_EQ(Line(1).mX, 0);
}

TEST_F(LayoutTest, WordWrapAndBreaks) {
  struct Case {
    const char* name;
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      // 120 quarters hold three glyphs (100); the fourth starts a new line.
      {"a word wider than the box", "abcdefgh", 30, {"abc", "def", "gh"}},
      {"the space at the break is dropped", "abc def", 30, {"abc", "def"}},
      {"the break goes back to the last space", "ab cdefg", 30, {"ab", "cde", "fg"}},
      {"a line feed ends the line", "ab\ncd", 400, {"ab", "cd"}},
      {"br and /p end lines", "a<br>b</p>c", 400, {"a", "b", "c"}},
      {"the last character stays even when it overflows", "abcd", 30, {"abcd"}},
      {"a glyph wider than the box still takes a line", "abcd", 4, {"a", "b", "cd"}},
      {"a space before a tag in another run", "ab c<b>defg</b>", 50, {"ab", "cdefg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.text, c.width);
    ASSERT_EQ(text_->GetLineCount(), (int)c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(LineText((int)i), c.lines[i]);
  }
  // The run after the rewound space keeps its state: c plain, defg bold once.
  Make("ab c<b>defg</b>", 50);
  ASSERT_EQ(Line(1).mRuns.size(), 2u);
  EXPECT_EQ(Run(1, 0).mBold, 0);
  EXPECT_EQ(RunText(1, 1), "defg");
  EXPECT_EQ(Run(1, 1).mBold, 1);
}

TEST_F(LayoutTest, BreakPadEscapesAndQuotes) {
  Make("<br pad='6'>x");
  ASSERT_EQ(text_->GetLineCount(), 2);
  EXPECT_EQ(Line(0).mHeight, 16);
  EXPECT_EQ(Line(1).mHeight, 10);

  Make("\\<b>x");
  ASSERT_EQ(Line(0).mRuns.size(), 1u);
  EXPECT_EQ(RunText(0, 0), "<b>x");
  EXPECT_EQ(Run(0, 0).mBold, 0);

  Make("ab\\");  // a lone backslash at the end shows nothing
  EXPECT_EQ(Run(0, 0).mXEnd, 17);
  Make("a\\\\b");
  EXPECT_EQ(RunText(0, 0), "a\\b");

  Make("<font size='20'>a");
  EXPECT_EQ(Run(0, 1).mSize, 20);
  Make("<font size=\"20\" face='fonts/big.mvec'>X");
  EXPECT_EQ(Run(0, 1).mSize, 20);
  EXPECT_EQ(Run(0, 1).mXEnd - Run(0, 1).mXStart, 33);  // (4 + 20 units x 6.4 quarters) / 4
}

TEST_F(LayoutTest, EveryTagWithItsAttributes) {
  Make("<a id='go' color='0000ff'>g</a><i>i</i><u>u</u>c<cursor><outline color='ff0000'>o</outline>"
       "<outline size='3'>p</outline>q<tab pos='100'>t");
  const TTextLine& l = Line(0);
  auto find = [&](const char* s) -> const TTextRun& {
    for (size_t r = 0; r < l.mRuns.size(); ++r)
      if (RunText(0, (int)r) == s) return l.mRuns[r];
    ADD_FAILURE() << "no run " << s;
    return l.mRuns[0];
  };
  EXPECT_EQ(std::string(find("g").mLinkId.c_str()), "go");
  EXPECT_FLOAT_EQ(find("g").mLinkColor.b, 1.0f);
  EXPECT_TRUE(find("i").mLinkId.empty());
  EXPECT_FLOAT_EQ(find("i").mLinkColor.g, 1.0f);  // after </a>: the font colour
  EXPECT_EQ(find("i").mItalic, 1);
  EXPECT_EQ(find("u").mUnderline, 1);
  EXPECT_EQ(find("u").mItalic, 0);
  EXPECT_EQ(find("c").mCursor, 1);
  EXPECT_FLOAT_EQ(find("o").mOutlineWidth, 2.0f);
  EXPECT_FLOAT_EQ(find("o").mOutlineColor.r, 1.0f);
  EXPECT_FLOAT_EQ(find("p").mOutlineWidth, 3.0f);
  EXPECT_EQ(find("q").mTabPosition, 400);
  EXPECT_EQ(find("t").mXStart, 100);
  // The italic run starts where the pen stood, then moves it right by
  // descent x scale / 3 (2.13 quarters).
  EXPECT_EQ(find("i").mXStart, 9);
  EXPECT_EQ(find("i").mXEnd, 17);

  Make("<a id='x'>k</a>");
  EXPECT_FLOAT_EQ(Run(0, 1).mLinkColor.g, 1.0f);  // no colour: the font's
}

TEST_F(LayoutTest, FontsChangeInsideALineAndMissingGlyphsComeFromTheDefault) {
  Make("a<font face='fonts/big.mvec'>XaY</font>b");
  ASSERT_EQ(text_->GetLineCount(), 1);
  std::vector<std::string> texts;
  for (size_t r = 0; r < Line(0).mRuns.size(); ++r) texts.push_back(RunText(0, (int)r));
  std::vector<std::string> want = {"a", "X", "a", "Y", "b"};
  EXPECT_EQ(texts, want);
  TMVecFont* big = fonts->Cache()->GetFont("fonts/big.mvec");
  TMVecFont* def = fonts->Cache()->GetFont(kDefaultFontName);
  EXPECT_EQ(Run(0, 1).mFont, big);
  EXPECT_EQ(Run(0, 2).mFont, def);
  EXPECT_EQ(Run(0, 2).mRequestedFont, big);
  EXPECT_EQ(Run(0, 3).mFont, big);
  // 20-unit glyphs at size 10: 64 quarters each.
  EXPECT_EQ(Run(0, 1).mXEnd - Run(0, 1).mXStart, 16);
  // A character in neither font is skipped without advance.
  Make("a\xE2\x82\xAC" "b");
  EXPECT_EQ(LineText(0), "a\xE2\x82\xAC" "b");
  EXPECT_EQ(Run(0, 0).mXEnd, 17);
}

TEST_F(LayoutTest, OutsideTextIsShownNotInterpreted) {
  TLogWatch log;
  struct Case {
    const char* name;
    const char* text;
    std::string shown;
  } cases[] = {
      {"an unknown tag vanishes", "<script>a<zzz id='x'>b", "ab"},
      {"an unclosed bracket", "a<b", "a<b"},
      {"escaped mark-up", nullptr, "<b>x\\<i>"},
      {"a stray lead byte before an escaped tag", "\xC2\\<b>x", "\xC2<b>x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    str text = c.text ? str(c.text) : EscapeMarkup("<b>x\\<i>");
    text_.reset(TTextGraphic::Create(text, 400, 300, 0, "fonts/default.mvec", 10, TColor(0, 0, 0, 1)));
    EXPECT_EQ(LineText(0), c.shown);
    for (const TTextRun& r : Line(0).mRuns) {
      EXPECT_EQ(r.mBold, 0);
      EXPECT_EQ(r.mItalic, 0);
    }
  }
  // A tag is known by its name's beginning: the pack's "<bold>" is bold.
  Make("w<bold>x</bold>y<img>z");
  ASSERT_EQ(Line(0).mRuns.size(), 4u);
  EXPECT_EQ(LineText(0), "wxyz");
  EXPECT_EQ(Run(0, 1).mBold, 1);
  EXPECT_EQ(Run(0, 2).mBold, 0);
  EXPECT_EQ(Run(0, 3).mItalic, 1);
  // A face outside the fonts folder is ignored; sizes stop at 512.
  Make("<font face='/etc/passwd' size='99999'>a");
  EXPECT_EQ(Run(0, 1).mFont, fonts->Cache()->GetFont(kDefaultFontName));
  EXPECT_EQ(Run(0, 1).mSize, kMaxFontSize);
  EXPECT_TRUE(log.Has("Mark-up font face outside the fonts folder ignored: /etc/passwd"));
  for (const std::string& n : fonts->opened) EXPECT_EQ(n.find("passwd"), std::string::npos);
  Make("<font size='-5'>a<outline size='100000'>b");
  EXPECT_EQ(Run(0, 1).mSize, 0);
  EXPECT_FLOAT_EQ(Run(0, 2).mOutlineWidth, (float)kMaxFontSize);
  // Deep nesting stays inside the stacks.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "<font size='12'><center>";
  deep += "z";
  for (int i = 0; i < 40; ++i) deep += "</center></font>";
  deep += "w";
  Make(deep.c_str());
  EXPECT_EQ(LineText(text_->GetLineCount() - 1), "w");
  EXPECT_EQ(Line(text_->GetLineCount() - 1).mRuns.back().mSize, 10);
}

TEST_F(LayoutTest, MeasuringCalls) {
  Make("ab\ncdef", 400, 300, kHAlignCenter);
  TRect b;
  text_->GetBounds(&b);
  EXPECT_EQ(b.mX1, 200);  // the lines' anchor
  EXPECT_EQ(b.mX2, 233);  // and the wider line's pen: 4 + 4 x 32 quarters
  EXPECT_EQ(b.mY1, 0);
  EXPECT_EQ(b.mY2, 20);
  EXPECT_EQ(text_->GetLineCount(), 2);

  Make("ab", 400, 300, kVAlignBottom);
  text_->GetBounds(&b);
  EXPECT_EQ(b.mY1, 300);
  EXPECT_FLOAT_EQ(text_->GetVerticalOffset(), -10);
  Make("ab", 400, 300, kVAlignCenter);
  EXPECT_FLOAT_EQ(text_->GetVerticalOffset(), -5);

  // Lines 20 high with spacing 2 in a box 30 high.
  struct Scroll {
    const char* text;
    int max;
  } scrolls[] = {{"a", 0}, {"a\nb", 1}, {"a\nb\nc", 2}, {"<font size='40'>a\nb", 2}};
  for (const Scroll& s : scrolls) {
    SCOPED_TRACE(s.text);
    Make(s.text, 400, 30, 0, "fonts/default.mvec", 20);
    EXPECT_EQ(text_->GetMaxScroll(1.0f, 2), s.max);
  }
}

TEST_F(LayoutTest, LinksAndTheirHitRectangles) {
  Make("ab<a id='one'>cd</a>\n<a id='two'>ef</a>gh");
  // Lines start 1.5 px in: line 0 runs "ab" 1.5..18.5, "cd" 18.5..34.5;
  // line 1 "ef" 1.5..18.5, then "gh".
  struct Hit {
    int x, y;
    const char* link;
  } hits[] = {{5, 5, ""},     {18, 5, ""},  {19, 5, "one"}, {34, 9, "one"}, {35, 5, ""}, {5, 10, "two"},
              {5, 19, "two"}, {20, 15, ""}, {5, 25, ""},    {-3, 5, ""},    {19, -1, ""}};
  for (const Hit& h : hits)
    EXPECT_EQ(std::string(text_->GetLinkAt(TPoint(h.x, h.y), 0).c_str()), h.link) << h.x << "," << h.y;
  // With spacing 4 the gap 10..13 belongs to the lower line.
  EXPECT_EQ(std::string(text_->GetLinkAt(TPoint(5, 12), 4).c_str()), "two");
  EXPECT_EQ(std::string(text_->GetLinkAt(TPoint(19, 9), 4).c_str()), "one");

  TPoint over(19, 5);
  EXPECT_TRUE(text_->SetHoverLink(&over, 0));
  EXPECT_FALSE(text_->SetHoverLink(&over, 0));
  EXPECT_EQ(std::string(text_->GetHoverLink().c_str()), "one");
  EXPECT_TRUE(text_->SetHoverLink(nullptr, 0));
  EXPECT_TRUE(text_->GetHoverLink().empty());

  // Scrolled by one line, the first line on screen is the second.
  text_->SetFirstLine(1);
  EXPECT_EQ(std::string(text_->GetLinkAt(TPoint(5, 5), 0).c_str()), "two");
}

TEST_F(LayoutTest, EmptyTextAndFontsWithoutGlyphs) {
  Make("");
  EXPECT_EQ(text_->GetLineCount(), 0);
  TRect b;
  text_->GetBounds(&b);
  EXPECT_EQ(b, TRect(0, 0, 0, 0));
  EXPECT_EQ(text_->GetMaxScroll(1, 0), 0);
  EXPECT_TRUE(text_->GetLinkAt(TPoint(1, 1), 0).empty());

  fonts->Write("fonts/none.mvec", MakeFont({}));
  fonts->Write("fonts/flat.mvec", MakeFont({{'W', 0, 1, 0, 0, 1, {}}, {'a', 0, 1, 0, 0, 1, {}}}));
  for (const char* face : {"fonts/none.mvec", "fonts/flat.mvec"}) {
    SCOPED_TRACE(face);
    Make("a b\nc", 400, 300, kHAlignCenter, face);
    EXPECT_LE(text_->GetLineCount(), 2);
    for (auto& l : text_->GetLines())
      for (const TTextRun& r : l->mRuns) EXPECT_TRUE(std::isfinite(r.mScale));
  }
  // Text set again only lays out when it changed; the colour likewise.
  Make("ab");
  text_->SetText("ab");
  EXPECT_EQ(text_->GetLineCount(), 1);
  text_->SetColor(TColor(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(Run(0, 0).mColor.r, 1.0f);
}

TEST(Utf8Test, DecodingStaysInsideTheText) {
  struct Case {
    const char* bytes;
    int length;
    uint32_t code;
    int end;
  } cases[] = {{"A", 1, 'A', 0},           {"\xC3\xA9", 2, 0xE9, 1},        {"\xE2\x82\xAC", 3, 0x20AC, 2},
               {"\xF0\x9F\x98\x80", 4, 0x1F600, 3}, {"\xE2\x82", 2, 0xFFFD, 1}, {"\xF0", 1, 0xFFFD, 0},
               {"\xC2<", 2, 0xFFFD, 0}, {"\xE2\x82\\", 3, 0xFFFD, 1},
               {"\x80", 1, 0x80, 0}};
  for (const Case& c : cases) {
    int i = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, c.length, &i), c.code) << c.bytes;
    EXPECT_EQ(i, c.end);
  }
  EXPECT_EQ(std::string(EscapeMarkup("a<b>\\c").c_str()), "a\\<b>\\\\c");
  EXPECT_EQ(RoundQuarter(2.5f), 3);
  EXPECT_EQ(RoundQuarter(-2.5f), -3);
  EXPECT_EQ(RoundQuarter(1e30f), INT_MAX);
}
