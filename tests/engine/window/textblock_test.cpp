// Text windows from scripts over the real layout: the built fonts, line
// breaks, bounds, links under the mouse, hover, scrolling, drawing and
// what a text edit shows of what is typed.
#include <algorithm>
#include <climits>
#include <memory>

#include "engine/text/mvec.h"
#include "support/text_fixture.h"
#include "engine/window/textgraphicblock.h"
#include "support/window_fixture.h"

using namespace wintest;

namespace {

class TextBlockTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    fonts.reset(new skvtext::TTestFonts);
    fonts->CopyBuilt("default.mvec", "default.mvec");
    fonts->CopyBuilt("serif.mvec", "serif.mvec");
    InstallTextGraphicBlocks();
  }
  void TearDown() override {
    SetTextBlockFactory(TTextBlockFactory());
    draw.reset();
    fonts.reset();
    WindowFixture::TearDown();
  }
  // One text window made by the window script from a Text table.
  TText* MakeText(const std::string& fields) {
    EXPECT_TRUE(Run("MakeDialog{ Text{ name='t', " + fields + " } }")) << fields;
    return CastToText(root->FindChild("t"));
  }
  static const TTextGraphic* Graphic(TText* t) {
    auto* b = dynamic_cast<TTextGraphicBlock*>(t ? t->GetBlock() : nullptr);
    return b ? b->GetGraphic() : nullptr;
  }
  // The width in pixels of a text laid out on one line.
  int WidthOf(const std::string& label) {
    TFontSpec f;
    f.mFace = kDefaultFontName;
    TTextGraphicBlock b(str(label.c_str()), 2000, 100, 0, f);
    TRect r;
    b.GetBounds(&r);
    return r.mX2 - r.mX1;
  }
  // Rows of ink the rasteriser made for one draw of a window.
  std::pair<int, int> InkRows(TText* t) {
    if (!draw) draw.reset(new skvtext::TCapturingDraw);
    draw->runs.clear();
    draw->vertices.clear();
    t->Draw();
    std::pair<int, int> rows(INT_MAX, INT_MIN);
    for (const TMiniVecRun& r : draw->runs) rows.first = std::min(rows.first, r.y), rows.second = std::max(rows.second, r.y);
    return rows;
  }

  std::unique_ptr<skvtext::TTestFonts> fonts;
  std::unique_ptr<skvtext::TCapturingDraw> draw;
};

}  // namespace

TEST_F(TextBlockTest, ScriptTextsLayOutInTheBuiltFonts) {
  const int word = WidthOf("word");
  ASSERT_GT(word, 10);
  struct {
    std::string fields;
    int lines;
    int height;  // of the bounds
  } cases[] = {
      {"label='#Title', w=200, h=20", 1, 16},
      {"label='#one<br>two<br/>three', w=200, h=80", 3, 48},
      {"label='#a\\nb', w=200, h=80", 2, 32},
      // A box one word wide: every space breaks the line and is dropped.
      {"label='#word word word', h=80, w=" + std::to_string(word + 2), 3, 48},
      {"label='#Big', w=200, h=40, font={ 'fonts/serif.mvec', 24, Color(255, 0, 0) }", 1, 24},
      {"label='#<font size=\"30\">x</font><br>y', w=200, h=80", 2, 46},
      // Typed mark-up that does not close stays text.
      {"label='#a<b', w=200, h=20", 1, 16},
  };
  for (auto& c : cases) {
    TText* t = MakeText(c.fields);
    ASSERT_NE(Graphic(t), nullptr) << c.fields;
    EXPECT_EQ(t->GetLineCount(), c.lines) << c.fields;
    TRect r;
    t->GetTextBounds(&r);
    EXPECT_EQ(r.mY2 - r.mY1, c.height) << c.fields;
    EXPECT_GT(r.mX2, r.mX1) << c.fields;
    EXPECT_LE(r.mX2, t->GetWidth()) << c.fields;
    wm->PopModal();
  }
}

TEST_F(TextBlockTest, TheScriptsDefaultFaceIsTheDefaultFontQuietly) {
  TText* t = MakeText("label='#Plain', w=200, h=20");
  const TTextGraphic* g = Graphic(t);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GetLineCount(), 1);
  TMVecFont* def = fonts->Cache()->GetFont(kDefaultFontName);
  ASSERT_GT(def->GetGlyphCount(), 0);
  for (const TTextRun& run : g->GetLines()[0]->mRuns) {
    EXPECT_EQ(run.mFont, def);
    EXPECT_EQ(run.mRequestedFont, nullptr);
  }
  EXPECT_FALSE(Logged("Font name outside")) << LogText();
  EXPECT_FALSE(Logged("Font not found")) << LogText();
  for (const std::string& name : fonts->opened) EXPECT_EQ(name, kDefaultFontName);

  // Faces that scripts and mark-up name are still files of the font folder.
  struct {
    std::string fields;
    const char* logged;
  } refused[] = {
      {"label='#<font face=\"font.mvec\">x</font>', w=200, h=20", "Mark-up font face outside the fonts folder ignored: font.mvec"},
      {"label='#x', w=200, h=20, font={ '../x.mvec', 16, Color(0, 0, 0) }", "Font name outside the fonts folder: ../x.mvec"},
      {"label='#x', w=200, h=20, font={ 'fonts/none.mvec', 16, Color(0, 0, 0) }", ""},
  };
  for (auto& c : refused) {
    TText* r = MakeText(c.fields);
    ASSERT_NE(Graphic(r), nullptr);
    EXPECT_EQ(r->GetLineCount(), 1) << c.fields;  // the default font stands in
    if (*c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.fields;
    }
    wm->PopModal();
  }
  for (const std::string& name : fonts->opened) EXPECT_EQ(name.rfind("fonts/", 0), 0u) << name;
}

TEST_F(TextBlockTest, LinksAreFoundHighlightedAndPressTheirButton) {
  ASSERT_TRUE(Run(
      "MakeDialog{ Button{ name='go', x=0, y=200, w=20, h=20 },"
      "  Text{ name='t', x=10, y=10, w=300, h=60, padding=4,"
      "        label='#Press <a id=\"go\" color=\"#ff0000\">here</a> now<br>next' } }"));
  TText* t = CastToText(root->FindChild("t"));
  const TTextGraphic* g = Graphic(t);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GetLineCount(), 2);
  const TTextLine& line = *g->GetLines()[0];
  int linkMid = -1, plainMid = -1;
  for (const TTextRun& run : line.mRuns) {
    int mid = (int)(line.mX + line.mXOffset) + (run.mXStart + run.mXEnd) / 2;
    if (run.mLinkId == "go")
      linkMid = mid;
    else if (run.mXEnd > run.mXStart && plainMid < 0)
      plainMid = mid;
  }
  ASSERT_GT(linkMid, plainMid);
  ASSERT_GE(plainMid, 0);

  struct {
    int x, y;
    const char* link;
  } points[] = {
      {linkMid, 8, "go"},  {plainMid, 8, ""},  {linkMid, 0, "go"},
      {linkMid, 15, "go"}, {linkMid, 17, ""},  // the padding below a line belongs to the next one
      {linkMid, 25, ""},   {linkMid, 55, ""},
  };
  for (auto& p : points)
    EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(p.x, p.y), t->GetPadding()), p.link) << p.x << "," << p.y;

  // The mouse over the link highlights it, in the link's colour; off the
  // link the whole text is back in the text colour (green).
  struct {
    int x;
    const char* hover;
    bool red;
  } moves[] = {{plainMid, "", false}, {linkMid, "go", true}, {plainMid, "", false}};
  for (auto& m : moves) {
    Send(kEventMouseMove, 10 + m.x, 18);
    EXPECT_EQ(g->GetHoverLink(), m.hover) << m.x;
    InkRows(t);
    bool red = false, green = false;
    for (const auto& v : draw->vertices) {
      red = red || (v.diffuse & 0xFFFFFF) == 0xFF0000;
      green = green || (v.diffuse & 0xFFFFFF) == 0x00FF00;
    }
    EXPECT_EQ(red, m.red) << m.x;
    EXPECT_TRUE(green) << m.x;
  }

  // A click on the link presses the button of that name (its press waits
  // in the dialog's queue).
  const std::string presses =
      "qn = 0 for i = 1, table.getn(gMessageQueue) do if gMessageQueue[i].type == kButtonPress then qn = qn + 1 end end";
  Click(10 + plainMid, 18);
  Idle();
  ASSERT_TRUE(Run(presses));
  EXPECT_EQ(Number("qn"), 0);
  Click(10 + linkMid, 18);
  Idle();
  ASSERT_TRUE(Run(presses));
  EXPECT_EQ(Number("qn"), 1);
}

TEST_F(TextBlockTest, ScrollingMovesTheFirstLineTheLinksAndTheDrawing) {
  struct {
    int h, padding, maxScroll;
  } cases[] = {
      {50, 0, 2},   // 16-pixel lines: the last three fit
      {50, 2, 3},   // 18-pixel lines: only the last two
      {200, 0, 0},  // everything fits
      {10, 0, 5},   // not even the last line fits
  };
  for (auto& c : cases) {
    TText* t = MakeText("label='#1<br>2<br>3<br><a id=\"four\">4</a><br>5', w=100, h=" + std::to_string(c.h) +
                        ", padding=" + std::to_string(c.padding));
    ASSERT_EQ(t->GetLineCount(), 5);
    EXPECT_EQ(t->GetMaxScroll(), c.maxScroll) << c.h << " " << c.padding;
    wm->PopModal();
  }

  TText* t = MakeText("label='#1<br>2<br>3<br><a id=\"four\">4</a><br>5', x=20, y=30, w=100, h=50");
  ASSERT_EQ(t->GetMaxScroll(), 2);
  EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(3, 8), 0), "");
  EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(3, 56), 0), "four");
  std::pair<int, int> top = InkRows(t);
  ASSERT_LE(top.first, top.second);
  EXPECT_GE(top.first, 30);
  // Lines 1 to 3; the fourth would pass the bottom.
  EXPECT_GT(top.second, 30 + 32);
  EXPECT_LT(top.second, 30 + 48);

  t->SetScroll(1.0f, 0);
  EXPECT_EQ(t->GetBlock()->GetScroll(), 2);
  EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(3, 8), 0), "");
  EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(3, 24), 0), "four");
  t->SetScroll(0.5f, 0);
  EXPECT_EQ(t->GetBlock()->GetScroll(), 1);
  EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(3, 8), 0), "");
  EXPECT_EQ(t->GetBlock()->GetLinkAt(TPoint(3, 40), 0), "four");

  // From the last line only that line is drawn, at the top.
  t->GetBlock()->SetScroll(4);
  std::pair<int, int> last = InkRows(t);
  ASSERT_LE(last.first, last.second);
  EXPECT_GE(last.first, 30);
  EXPECT_LT(last.second, 30 + 16);
  // A block scrolled past its last line draws nothing.
  t->GetBlock()->SetScroll(5);
  std::pair<int, int> none = InkRows(t);
  EXPECT_GT(none.first, none.second);
}

TEST_F(TextBlockTest, ATextEditShowsWhatIsTypedAsText) {
  ASSERT_TRUE(Run("MakeDialog{ TextEdit{ name='e', x=0, y=0, w=300, h=20, length=20 } }"));
  TTextEdit* e = CastToTextEdit(root->FindChild("e"));
  ASSERT_NE(e, nullptr);
  const TTextGraphic* g = Graphic(e);
  ASSERT_NE(g, nullptr);
  wm->SetFocus(e);

  int lastWidth = 0;
  for (char c : std::string("a<b>c<br>\\")) {
    Char((unsigned char)c);
    EXPECT_EQ(e->GetLineCount(), 1) << e->GetText().c_str();
    TRect r;
    e->GetTextBounds(&r);
    EXPECT_GT(r.mX2 - r.mX1, lastWidth) << e->GetText().c_str();  // every character shows
    lastWidth = r.mX2 - r.mX1;
  }
  EXPECT_EQ(e->GetText(), "a<b>c<br>\\");
  for (const TTextRun& run : g->GetLines()[0]->mRuns) EXPECT_EQ(run.mBold, 0);

  // The caret in its visible half: one cursor mark, still one line.
  bool cursor = false;
  for (int step = 0; step < 4 && !cursor; step++) {
    Idle(200);
    for (const TTextRun& run : g->GetLines()[0]->mRuns) cursor = cursor || run.mCursor;
  }
  EXPECT_TRUE(cursor);
  EXPECT_EQ(e->GetLineCount(), 1);

  // A password edit lays out its stars, not the letters.
  ASSERT_TRUE(Run("MakeDialog{ TextEdit{ name='p', w=300, h=20, password=true } }"));
  TTextEdit* p = CastToTextEdit(root->FindChild("p"));
  wm->SetFocus(p);
  Type("WWW");
  EXPECT_EQ(p->GetText(), "WWW");
  TRect stars;
  p->GetTextBounds(&stars);
  TRect www;
  e->SetText("WWW");
  e->SetEditable(false);
  e->UpdateDisplay();
  e->GetTextBounds(&www);
  EXPECT_LT(stars.mX2 - stars.mX1, www.mX2 - www.mX1);
  EXPECT_EQ(p->GetBlock()->GetText().find("W"), str::npos);
}
