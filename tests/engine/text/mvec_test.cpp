// Font files: the converted fonts, damaged files, the glyph search, line
// metrics and the font cache.
#include <gtest/gtest.h>

#include <map>

#include "support/text_fixture.h"

using namespace skvtext;

namespace {
// Builds small fonts in memory, or reads the converted ones from disk, and checks what TMVecFont
// makes of them and what TFontCache hands out. A font gets its state from Parse, so the tests
// parse first and then query glyph indexes, programs and metrics by index. The metrics mode is
// shared by the whole class and read while a font is parsed, so tests that switch it hold a guard
// and choose the mode before parsing. The cache tests work on files written through TTestFonts,
// whose list of opened names shows what the cache really asked for.
class MetricsGuard {
 public:
  // Starting from normal metrics keeps a mode left by earlier code out of the test. Declare the
  // guard before SetCompactMetrics, or this constructor undoes the switch.
  MetricsGuard() { TMVecFont::SetNormalMetrics(); }
  // Runs even when a failed ASSERT returns early from the test, so the compact mode can't leak
  // into later ones.
  ~MetricsGuard() { TMVecFont::SetNormalMetrics(); }
};
}  // namespace

TEST(FontFileTest, TheConvertedFontsLoadWithLatin1AndTheirMetrics) {
  MetricsGuard guard;
  TMVecFont::SetCompactMetrics();
  for (const char* face : {"default.mvec", "arial.mvec", "sans.mvec", "sansbold.mvec", "serif.mvec", "mono.mvec"}) {
    SCOPED_TRACE(face);
    std::vector<uint8_t> bytes = ReadBytes(FontsDir() + "/" + face);
    ASSERT_FALSE(bytes.empty()) << "not built: " << FontsDir();
    TMVecFont font;
    ASSERT_TRUE(font.Parse(bytes.data(), bytes.size()));
    for (uint32_t c = 0x20; c <= 0xFF; ++c) {
      // Skips 0x7F to 0x9F, the delete and control codes, which have no printable shape.
      if (c < 0x7F || c >= 0xA0) {
        EXPECT_GE(font.FindGlyph(c), 0) << c;
      }
    }
    // Punctuation beyond Latin-1: the dashes, curly quotes, ellipsis and euro sign.
    for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u, 0x20ACu})
      EXPECT_GE(font.FindGlyph(c), 0) << c;
    // 32 units to the em: 'W' reaches about 0.73 em up, 'y' 0.24 em down.
    EXPECT_NEAR(font.GetAscent(), 23.3, 1.0);
    // At 32 units to the em, 0.24 em is about 7.7 units, and the tolerance of one unit leaves room
    // for differences between faces.
    EXPECT_NEAR(font.GetDescent(), 7.5, 1.0);
    int w = font.FindGlyph('W');
    // Equality must pass, since in a monospaced face 'W' and 'i' (0x69) advance alike.
    EXPECT_GE(font.GetAdvance(w), font.GetAdvance(font.FindGlyph(0x69)));
    EXPECT_EQ(font.GetProgram(w)[0], kMvecColorA);  // plain glyphs start in the text colour
    // A no-break space differs from a space only in line breaking, so both must move the pen
    // equally.
    EXPECT_EQ(font.GetAdvance(font.FindGlyph(' ')), font.GetAdvance(font.FindGlyph(0xA0)));
  }
}

TEST(FontFileTest, DamagedFilesAreRejectedWithALogLine) {
  TLogWatch log;
  std::vector<uint8_t> good = BoxFont("AW", 10, 8, 2);
  // Takes the file by value, so each case damages its own copy and good stays intact for the last
  // check. Calls can be nested to patch two bytes.
  auto at = [](std::vector<uint8_t> f, size_t i, uint8_t v) {
    f[i] = v;
    return f;
  };
  // Programs follow the header and the two records. The first begins with a two-byte colour
  // instruction, so firstProgram + 2 is the next opcode, which one case below overwrites.
  size_t firstProgram = kMvecHeaderSize + 2 * kMvecRecordSize;
  std::vector<uint8_t> noEnd = good;
  noEnd.resize(noEnd.size() - 1);  // the last program loses its end
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 3);  // a line's operands run past the file
  std::vector<uint8_t> longer = BoxFont("AW", 10, 8, 2);
  // A record holds its program's offset from byte 14, low byte first. The cases below therefore
  // write the file size into bytes 14 and 15 for an offset just past the end, and raise byte 17
  // for one far outside.
  longer[kMvecHeaderSize + kMvecRecordSize + 14] = (uint8_t)(longer.size() - 2);  // starts two bytes before the end
  std::vector<uint8_t> unsorted = MakeFont({{'W', 0, 1, -1, 0, 1, {}}, {'A', 0, 1, -1, 0, 1, {}}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* log;
  } cases[] = {
      {"bad magic", at(good, 3, '3'), "bad magic"},
      {"too short for a header", std::vector<uint8_t>(good.begin(), good.begin() + 5), "bad magic"},
      {"glyph count past the data", at(good, 4, 40), "glyph count past the data"},
      {"records cut off", std::vector<uint8_t>(good.begin(), good.begin() + kMvecHeaderSize + 20),
       "glyph count past the data"},
      {"offset outside the file", at(good, kMvecHeaderSize + 17, 0x7F), "outline offset outside the file"},
      {"offset just past the end", at(at(good, kMvecHeaderSize + 14, (uint8_t)good.size()), kMvecHeaderSize + 15,
                                      (uint8_t)(good.size() >> 8)),
       "outline offset outside the file"},
      {"a program without an end", noEnd, "without an end"},
      {"a program longer than its glyph", cut, "without an end"},
      {"a program starting inside the last bytes", longer, "without an end"},
      {"an unknown opcode", at(good, firstProgram + 2, 9), "without an end"},
      {"codes out of order", unsorted, "out of order"},
  };
  // A rejected font must behave as an empty one: no glyphs, no program even at index 0, and zero
  // metrics.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMVecFont font;
    EXPECT_FALSE(font.Parse(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(font.GetGlyphCount(), 0);
    EXPECT_EQ(font.FindGlyph('A'), -1);
    EXPECT_EQ(font.GetProgram(0), nullptr);
    EXPECT_EQ(font.GetAscent() + font.GetDescent(), 0.0f);
    EXPECT_TRUE(log.Has(c.log));
  }
  // The undamaged bytes load, so the rejections above come from the damage and not from the way
  // the font is built.
  TMVecFont ok;
  EXPECT_TRUE(ok.Parse(good.data(), good.size()));
  EXPECT_EQ(ok.GetGlyphCount(), 2);
}

TEST(FontFileTest, GlyphSearchAndOutOfRangeIndexes) {
  std::vector<uint8_t> f = BoxFont("BDFHW", 4, 8, 2);
  TMVecFont font;
  ASSERT_TRUE(font.Parse(f.data(), f.size()));
  struct {
    uint32_t code;
    int index;
  } cases[] = {{'B', 0}, {'D', 1}, {'W', 4}, {'A', -1}, {'C', -1}, {'G', -1}, {'Z', -1}, {0xFFFFFFFFu, -1}};
  // The absent codes fall before the first glyph ('A'), in gaps between glyphs ('C', 'G') and
  // after the last ('Z', 0xFFFFFFFF), the places where a search can end without a match.
  for (auto c : cases) EXPECT_EQ(font.FindGlyph(c.code), c.index) << c.code;
  // Index -1 is what FindGlyph returns for a missing glyph, and 5 is one past the last of five.
  // The scale falls back to 1, which changes nothing when multiplied, while the distances fall
  // back to 0.
  for (int bad : {-1, 5, 1000}) {
    EXPECT_EQ(font.GetAdvance(bad), 0.0f);
    EXPECT_EQ(font.GetLeft(bad), 0.0f);
    EXPECT_EQ(font.GetRight(bad), 0.0f);
    EXPECT_EQ(font.GetProgram(bad), nullptr);
    EXPECT_EQ(font.GetGlyphScale(bad), 1.0f);
  }
}

TEST(FontFileTest, LineMetricsAndTheGlyphSqueeze) {
  MetricsGuard guard;
  // 'W' top -1280 (10 units); the deepest glyph below 128 is '_' at 5
  // units, which does not count; 'g' at 2.5 does; 'T' is 12.5 units tall.
  std::vector<uint8_t> f = MakeFont({{'T', 0, 1, -12.5, 0, 1, {}},
                                     {'W', 0, 1, -10, 0, 1, {}},
                                     {'_', 0, 1, 0, 5, 1, {}},
                                     {'g', 0, 1, -5, 2.5, 1, {}},
                                     {0x100, 0, 1, 0, 9, 1, {}}});
  TMVecFont font;
  ASSERT_TRUE(font.Parse(f.data(), f.size()));
  EXPECT_FLOAT_EQ(font.GetAscent(), 10.0f);
  EXPECT_FLOAT_EQ(font.GetDescent(), 2.5f);
  // Ascent and descent make 12.5 units, which are 0.8 of a line: 12.5 / 0.8 = 15.625, leaving
  // 3.125 spare. This margin is three quarters of that and the other one a quarter.
  EXPECT_FLOAT_EQ(font.GetMargin(true), 2.34375f);
  EXPECT_FLOAT_EQ(font.GetMargin(false), 0.78125f);
  EXPECT_FLOAT_EQ(TMVecFont::GetLineFraction(), 0.8f);
  // 'T' is taller than ascent plus this margin, 10 + 2.34375 = 12.34375, so it is squeezed to that
  // height. 'W' fits and keeps scale 1.
  EXPECT_FLOAT_EQ(font.GetGlyphScale(font.FindGlyph('T')), 12.34375f / 12.5f);
  EXPECT_FLOAT_EQ(font.GetGlyphScale(font.FindGlyph('W')), 1.0f);

  // Compact metrics: descent from 'y' (here missing: the first glyph, 'T',
  // stands in), and only for fonts loaded afterwards.
  TMVecFont::SetCompactMetrics();
  // The font parsed earlier keeps its margin, although the line fraction, being static, changes at
  // once.
  EXPECT_FLOAT_EQ(font.GetMargin(true), 2.34375f);
  TMVecFont compact;
  ASSERT_TRUE(compact.Parse(f.data(), f.size()));
  EXPECT_FLOAT_EQ(TMVecFont::GetLineFraction(), 0.9f);
  EXPECT_FLOAT_EQ(compact.GetDescent(), 0.0f);
  // The line is 10 / 0.9 units high, and the margin is 0.05 of it, half of the spare tenth.
  EXPECT_FLOAT_EQ(compact.GetMargin(true), 10.0f * 0.05f / 0.9f);
}

TEST(FontFileTest, FontsWithoutWOrWithoutGlyphsNeverIndexMinusOneOrDivideByZero) {
  MetricsGuard guard;
  TMVecFont::SetCompactMetrics();
  std::vector<uint8_t> noW = MakeFont({{'a', 0, 1, -6, 0, 1, {}}, {'b', 0, 1, -9, 0, 1, {}}});
  TMVecFont a;
  ASSERT_TRUE(a.Parse(noW.data(), noW.size()));
  EXPECT_FLOAT_EQ(a.GetAscent(), 6.0f);  // the first glyph stands in for 'W' and 'y'
  EXPECT_FLOAT_EQ(a.GetDescent(), 0.0f);

  std::vector<uint8_t> empty = MakeFont({});
  TMVecFont e;
  // A file with zero glyphs is valid, unlike the damaged ones, so Parse succeeds and the metrics
  // have to cope with having no first glyph to stand in.
  ASSERT_TRUE(e.Parse(empty.data(), empty.size()));
  EXPECT_EQ(e.GetGlyphCount(), 0);
  EXPECT_EQ(e.GetAscent(), 0.0f);
  EXPECT_EQ(e.GetMargin(true), 0.0f);

  // Every glyph on the baseline: no height at all, and no NaN scales.
  std::vector<uint8_t> flat = MakeFont({{'W', 0, 1, 0, 0, 1, {}}, {'y', 0, 1, 0, 0, 1, {}}});
  TMVecFont z;
  ASSERT_TRUE(z.Parse(flat.data(), flat.size()));
  // Dividing a zero height by a zero height would give NaN, which compares unequal to everything
  // and so would fail here.
  EXPECT_EQ(z.GetGlyphScale(0), 1.0f);
  EXPECT_EQ(z.GetGlyphScale(1), 1.0f);
}

TEST(FontCacheTest, MissingFontsShareTheDefaultAndNamesStayInTheFontsFolder) {
  TLogWatch log;
  TTestFonts fonts;
  fonts.Write("fonts/default.mvec", BoxFont("AW", 10, 8, 2));
  fonts.Write("fonts/other.mvec", BoxFont("BW", 10, 8, 2));
  TFontCache* cache = fonts.Cache();

  TMVecFont* other = cache->GetFont("fonts/other.mvec");
  // Only other.mvec has 'B', so finding it shows that the named file was loaded and not the
  // default.
  EXPECT_GE(other->FindGlyph('B'), 0);
  EXPECT_EQ(cache->GetFont("fonts/other.mvec"), other);

  TMVecFont* missing = cache->GetFont("fonts/missing.mvec");
  // The same pointer comes back for a repeated missing name, a second missing name and the
  // default's own name, so one font object serves them all.
  EXPECT_EQ(cache->GetFont("fonts/missing.mvec"), missing);
  EXPECT_EQ(cache->GetFont("fonts/missing2.mvec"), missing);
  EXPECT_EQ(cache->GetFont(kDefaultFontName), missing);
  EXPECT_GE(missing->FindGlyph('A'), 0);  // the default font's glyphs
  int defaultOpens = 0;
  for (const std::string& n : fonts.opened) defaultOpens += n == "fonts/default.mvec";
  EXPECT_EQ(defaultOpens, 1);

  // Names that leave the fonts folder are never opened.
  fonts.opened.clear();
  // Covers climbing out, absolute paths, a '..' inside the folder, a wrong extension, no folder,
  // no file name and a folder in the wrong case.
  for (const char* bad : {"../secret.mvec", "fonts/../../etc/passwd", "/etc/passwd", "fonts/a/../b.mvec",
                          "fonts/x.txt", "font.mvec", "fonts/", "fonts/..mvec", "FONTS/x.mvec"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TFontCache::IsFontName(bad));
    TMVecFont* f = cache->GetFont(bad);
    // Even a refused name yields a font, so callers need no null check.
    ASSERT_NE(f, nullptr);
  }
  // The list was cleared before the loop, so it holds only what the refused names caused to be
  // opened; nothing but the default is allowed there.
  for (const std::string& n : fonts.opened) EXPECT_EQ(n, "fonts/default.mvec");
  EXPECT_TRUE(log.Has("Font name outside the fonts folder: ../secret.mvec"));
  EXPECT_TRUE(TFontCache::IsFontName("fonts\\default.mvec"));
  EXPECT_TRUE(TFontCache::IsFontName("fonts/Sans-Bold_2.mvec"));
}

TEST(FontCacheTest, NoDefaultFileGivesAnEmptyFontAndALogLine) {
  TLogWatch log;
  TTestFonts fonts;
  // No file was written, so both the requested font and the default are missing.
  TMVecFont* f = fonts.Cache()->GetFont("fonts/none.mvec");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetGlyphCount(), 0);
  EXPECT_TRUE(log.Has("Font not found: fonts/none.mvec"));
  fonts.Cache()->Clear();
  EXPECT_EQ(fonts.Cache()->GetCount(), 0);
}

TEST(FontFileTest, OverlappingComponentsStayFilled) {
  // The cedilla of Ç overlaps its C: under one even-odd layer the overlap
  // would be a hole. Every pixel of the C must stay covered in the Ç.
  for (const char* face : {"default.mvec", "sansbold.mvec", "serif.mvec", "mono.mvec"}) {
    SCOPED_TRACE(face);
    std::vector<uint8_t> bytes = ReadBytes(FontsDir() + "/" + face);
    TMVecFont font;
    ASSERT_TRUE(font.Parse(bytes.data(), bytes.size()));
    // Sums the coverage per pixel, using a new rasteriser for each glyph so that runs don't mix.
    // Both glyphs are drawn at the same origin, which lets their pixels be compared by position.
    auto coverage = [&](uint32_t code) {
      TCapturingDraw draw;
      draw.SetScale(6, 6);  // 48 px to the em
      draw.DrawPath(font.GetProgram(font.FindGlyph(code)), 0, 0);
      std::map<std::pair<int, int>, int> c;
      for (const TMiniVecRun& r : draw.runs)
        for (int x = r.x1; x < r.x2; ++x) c[{x, r.y}] += r.coverage;
      return c;
    };
    std::map<std::pair<int, int>, int> plain = coverage('C'), cedilla = coverage(0xC7);
    int lost = 0;
    // Full coverage is 16, from 4 x 4 samples, and layers that overlap can add up to more. Looking
    // up a pixel missing from the Ç inserts it as 0 and counts it as lost, so the size compared
    // below is unchanged whenever nothing was lost.
    for (auto& p : plain)
      if (p.second >= 16 && cedilla[p.first] < 16) ++lost;
    EXPECT_EQ(lost, 0);
    EXPECT_GT(cedilla.size(), plain.size());
  }
}
