// The rasteriser: coverage of known shapes at every sub-pixel phase, curves,
// strokes, italic, rotation, the span cache and the line batches.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "support/text_fixture.h"
#include "engine/text/textgraphic.h"

using namespace skvtext;

namespace {
typedef std::map<std::pair<int, int>, int> TCoverage;  // (x, y) -> coverage

TCoverage CoverageOf(const std::vector<TMiniVecRun>& runs, int row = -1) {
  TCoverage c;
  for (const TMiniVecRun& r : runs)
    if (row < 0 || r.row == row)
      for (int x = r.x1; x < r.x2; ++x) c[{x, r.y}] += r.coverage;
  return c;
}

int RoundHalfAway(double v) { return v >= 0 ? (int)(v + 0.5) : (int)(v - 0.5); }

// The sampling model, written out plainly: sub-scanline v samples every
// edge with y0 < v <= y1; crossings pair up even-odd; a span covers its
// rounded end quarters and everything between.
TCoverage Model(const std::vector<std::pair<double, double>>& poly, int xPhase, int yPhase) {
  TCoverage c;
  for (int v = -2000; v <= 2000; ++v) {
    std::vector<double> xs;
    for (size_t i = 0; i < poly.size(); ++i) {
      auto a = poly[i], b = poly[(i + 1) % poly.size()];
      if (a.second > b.second) std::swap(a, b);
      int ra = (int)std::floor(a.second), rb = (int)std::floor(b.second);
      if (ra == rb || !(a.second < v && v <= b.second)) continue;
      xs.push_back(a.first + (v - a.second) * (b.first - a.first) / (b.second - a.second) + xPhase);
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      int s = RoundHalfAway(xs[i]), e = RoundHalfAway(xs[i + 1]);
      if (s == e) continue;
      for (int q = s; q <= e; ++q) c[{q >> 2, (v + yPhase) >> 2}] += 1;
    }
  }
  return c;
}

std::vector<uint8_t> PolygonProgram(const std::vector<std::pair<double, double>>& poly) {
  TProgram p;
  p.Colour(1).Move(poly[0].first, poly[0].second);
  for (size_t i = 1; i <= poly.size(); ++i) p.Line(poly[i % poly.size()].first, poly[i % poly.size()].second);
  return p.End().bytes;
}

struct TBox {
  int x0, y0, x1, y1;
};
TBox Extent(const std::vector<TMiniVecRun>& runs, int row = -1) {
  TBox b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const TMiniVecRun& r : runs)
    if (row < 0 || r.row == row)
      b = TBox{std::min(b.x0, r.x1), std::min(b.y0, r.y), std::max(b.x1, r.x2), std::max(b.y1, r.y + 1)};
  return b;
}
}  // namespace

TEST(RasteriserTest, TheSquareOfSixteenQuartersAtPhaseZero) {
  TCapturingDraw draw;
  std::vector<uint8_t> square = TProgram().Colour(1).Box(0, 0, 16, 16).End().bytes;
  draw.DrawPath(square.data(), 0, 0);
  TCoverage c = CoverageOf(draw.runs);
  const int rows[5][5] = {{12, 12, 12, 12, 3}, {16, 16, 16, 16, 4}, {16, 16, 16, 16, 4}, {16, 16, 16, 16, 4},
                          {4, 4, 4, 4, 1}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ((c[{x, y}]), rows[y][x]) << x << "," << y;
  EXPECT_EQ(c.size(), 25u);
}

TEST(RasteriserTest, SquareTriangleAndCurveAtEverySubPixelPhase) {
  std::vector<std::pair<double, double>> square = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
  std::vector<std::pair<double, double>> triangle = {{0, 0}, {37, 5}, {6, 29}};
  // A quadratic from (0,0) through control (24,0) to (24,24), closed by two
  // lines: drawn as the three chords at t = 1/3, 2/3, 1.
  auto q = [](double t) { return std::make_pair(-24 * t * t + 48 * t, 24 * t * t); };
  std::vector<std::pair<double, double>> chords = {{0, 0}, q(1.0 / 3), q(2.0 / 3), {24, 24}, {0, 24}};
  std::vector<uint8_t> curve = TProgram().Colour(1).Move(0, 0).Curve(24, 0, 24, 24).Line(0, 24).Line(0, 0).End().bytes;
  struct Shape {
    const char* name;
    std::vector<uint8_t> program;
    std::vector<std::pair<double, double>> model;
  } shapes[] = {{"square", PolygonProgram(square), square},
                {"triangle", PolygonProgram(triangle), triangle},
                {"curve", curve, chords}};
  for (const Shape& s : shapes)
    for (int py = 0; py < 4; ++py)
      for (int px = 0; px < 4; ++px) {
        SCOPED_TRACE(std::string(s.name) + " phase " + std::to_string(px) + "," + std::to_string(py));
        TCapturingDraw draw;
        draw.DrawPath(s.program.data(), px, py);
        TCoverage got = CoverageOf(draw.runs), want = Model(s.model, px, py);
        // Crossings are stepped in floats: a crossing right on a half
        // quarter may round the other way, one sample at most per pixel.
        int off = 0, total = 0;
        for (auto& w : want) {
          int d = std::abs(got[w.first] - w.second);
          EXPECT_LE(d, 1) << w.first.first << "," << w.first.second;
          off += d;
          total += w.second;
        }
        EXPECT_EQ(got.size(), want.size());
        EXPECT_LE(off * 100, total);
      }
}

// The y extent of a program's outline points (font units).
std::pair<double, double> PointRange(const uint8_t* p) {
  double lo = 1e9, hi = -1e9;
  auto y = [&](const uint8_t* at) {
    double v = (int16_t)(uint16_t)(at[0] | at[1] << 8) / 128.0;
    lo = std::min(lo, v), hi = std::max(hi, v);
  };
  for (;;) switch (*p) {
      case kMvecLayer: p += 1; break;
      case kMvecColorA: case kMvecColorB: p += 2; break;
      case kMvecMove: case kMvecLine: y(p + 3), p += 5; break;
      case kMvecCurve: y(p + 7), p += 9; break;
      case kMvecDefineColor: p += 4; break;
      default: return {lo, hi};
    }
}

// A glyph of one fill colour is scanned by its own, quicker way; a box of
// colour 0 to its left sends it through the general walk of the edge list.
// The box lights nothing: on the left it cannot pair with a row's odd last
// crossing, and lying inside the glyph's rows it scans no row the glyph
// would not. Both ways must give the same runs.
TEST(RasteriserTest, APlainGlyphGivesTheRunsOfTheGeneralWalk) {
  std::vector<uint8_t> bytes = ReadBytes(FontsDir() + "/default.mvec");
  TMVecFont font;
  ASSERT_TRUE(font.Parse(bytes.data(), bytes.size()));
  struct State {
    float scale;
    bool italic;
  } states[] = {{2, false}, {6, false}, {2, true}, {1.3f, false}};
  int compared = 0;
  for (uint32_t code = 0x21; code <= 0x7E; ++code) {
    const uint8_t* glyph = font.GetProgram(font.FindGlyph(code));
    long length = TMVecFont::ProgramLength(glyph, 1 << 16);
    ASSERT_GT(length, 0);
    auto [lo, hi] = PointRange(glyph);
    if (hi - lo < 3) continue;
    TProgram p;
    p.bytes.assign(glyph, glyph + length - 1);  // without its end
    std::vector<uint8_t> beside = p.Colour(0).Box(-200, lo + 1, -199, hi - 1).End().bytes;
    for (const State& st : states)
      for (int phase = 0; phase < 16; phase += st.scale == 2 && !st.italic ? 1 : 5) {
        SCOPED_TRACE(std::string("glyph ") + (char)code + " scale " + std::to_string(st.scale) + " phase " +
                     std::to_string(phase));
        TCapturingDraw plain, general;
        for (TCapturingDraw* d : {&plain, &general}) {
          d->SetScale(st.scale, st.scale);
          d->SetItalic(st.italic);
        }
        plain.DrawTransient(glyph, 40 + (phase & 3), 80 + (phase >> 2));
        general.DrawTransient(beside.data(), 40 + (phase & 3), 80 + (phase >> 2));
        ASSERT_EQ(plain.runs.size(), general.runs.size());
        for (size_t i = 0; i < plain.runs.size(); ++i) {
          const TMiniVecRun &a = plain.runs[i], &b = general.runs[i];
          ASSERT_TRUE(a.x1 == b.x1 && a.x2 == b.x2 && a.y == b.y && a.coverage == b.coverage && a.row == b.row)
              << "run " << i << ": " << a.x1 << ".." << a.x2 << "," << a.y << " c" << a.coverage << " against "
              << b.x1 << ".." << b.x2 << "," << b.y << " c" << b.coverage;
        }
        compared += !plain.runs.empty();
      }
  }
  EXPECT_GT(compared, 70 * 20);
}

// A plain glyph's crossings are kept row by row in rows of a few places
// that widen when a sub-scanline crosses more edges than a row holds, up to
// a limit past which the edge list scans the glyph. Combs of slanted teeth
// cross each sub-scanline 2 x teeth times: in one rasteriser, drawn from
// the most teeth down, each gives the runs of the general walk.
TEST(RasteriserTest, SubScanlinesCrossingManyEdgesGiveTheRunsOfTheGeneralWalk) {
  TCapturingDraw plain, general;
  for (TCapturingDraw* d : {&plain, &general}) d->SetScale(2, 2);
  for (int teeth : {50, 20, 5, 2}) {
    SCOPED_TRACE(std::to_string(teeth) + " teeth");
    TProgram comb;
    comb.Colour(1);
    for (int t = 0; t < teeth; ++t) {
      double x = 3.1 * t;
      comb.Move(x, -9).Line(x + 1.4, -9).Line(x + 2.2, 3).Line(x + 0.8, 3).Line(x, -9);
    }
    TProgram beside = comb;
    std::vector<uint8_t> glyph = comb.End().bytes;
    std::vector<uint8_t> walked = beside.Colour(0).Box(-200, -8, -199, 2).End().bytes;
    for (int phase = 0; phase < 16; phase += 5) {
      plain.runs.clear();
      general.runs.clear();
      plain.DrawTransient(glyph.data(), 40 + (phase & 3), 80 + (phase >> 2));
      general.DrawTransient(walked.data(), 40 + (phase & 3), 80 + (phase >> 2));
      ASSERT_EQ(plain.runs.size(), general.runs.size()) << "phase " << phase;
      ASSERT_GT(plain.runs.size(), (size_t)teeth);
      for (size_t i = 0; i < plain.runs.size(); ++i) {
        const TMiniVecRun &a = plain.runs[i], &b = general.runs[i];
        ASSERT_TRUE(a.x1 == b.x1 && a.x2 == b.x2 && a.y == b.y && a.coverage == b.coverage && a.row == b.row)
            << "phase " << phase << " run " << i;
      }
    }
  }
}

TEST(RasteriserTest, StrokesWidenTheOutlineAndAZeroFirstStrokeSuppressesTheSecond) {
  std::vector<uint8_t> square = TProgram().Colour(1).Box(0, 0, 32, 32).End().bytes;
  TCapturingDraw plain;
  plain.DrawPath(square.data(), 0, 0);
  TBox fill = Extent(plain.runs, 3);

  TCapturingDraw stroked;
  stroked.SetStroke(0, 2);  // two pixels on each side
  stroked.SetStroke(1, 1);
  stroked.DrawPath(square.data(), 0, 0);
  TBox outer = Extent(stroked.runs, 0), inner = Extent(stroked.runs, 1);
  EXPECT_EQ(Extent(stroked.runs, 3).x0, fill.x0);  // the fill is unchanged, drawn last
  EXPECT_EQ(outer.x0, fill.x0 - 2);
  EXPECT_EQ(outer.y1, fill.y1 + 2);
  EXPECT_EQ(inner.x0, fill.x0 - 1);
  EXPECT_EQ(inner.x1, fill.x1 + 1);

  TCapturingDraw second;
  second.SetStroke(1, 3);
  second.DrawPath(square.data(), 0, 0);
  EXPECT_EQ(CoverageOf(second.runs, 0).size() + CoverageOf(second.runs, 1).size(), 0u);
  EXPECT_EQ(CoverageOf(second.runs), CoverageOf(plain.runs));
}

TEST(RasteriserTest, ItalicShearsAndRotationTurns) {
  // A bar 8 pixels tall above the baseline.
  std::vector<uint8_t> bar = TProgram().Colour(1).Box(0, -32, 8, 0).End().bytes;
  TCapturingDraw upright;
  upright.DrawPath(bar.data(), 0, 0);
  TCapturingDraw italic;
  italic.SetItalic(true);
  italic.DrawPath(bar.data(), 0, 0);
  auto leftOfRow = [](const std::vector<TMiniVecRun>& runs, int y) {
    int x = INT_MAX;
    for (const TMiniVecRun& r : runs)
      if (r.y == y && r.coverage >= 8) x = std::min(x, r.x1);
    return x;
  };
  EXPECT_EQ(leftOfRow(upright.runs, -7), leftOfRow(upright.runs, -1));
  // x -= y / 3: 32 sub-scanlines up moves about 10.7 quarters (2.7 px) right.
  EXPECT_NEAR(leftOfRow(italic.runs, -7) - leftOfRow(italic.runs, -1), 2, 1);

  TCapturingDraw turned;
  turned.SetRotation(0, 1);  // 90 degrees: (x, y) -> (-y, x)
  std::vector<uint8_t> wide = TProgram().Colour(1).Box(0, 0, 40, 8).End().bytes;
  turned.DrawPath(wide.data(), 0, 0);
  TBox b = Extent(turned.runs);
  EXPECT_LE(b.x1 - b.x0, 3);
  EXPECT_GE(b.y1 - b.y0, 10);
  EXPECT_LE(b.x1, 1);
}

TEST(RasteriserTest, TheSpanCacheReplaysWhatAFreshScanGives) {
  std::vector<uint8_t> bytes = ReadBytes(FontsDir() + "/default.mvec");
  TMVecFont font;
  ASSERT_TRUE(font.Parse(bytes.data(), bytes.size()));
  const uint8_t* g = font.GetProgram(font.FindGlyph('g'));
  const float s = 2.0f;  // 16 px to the em

  TCapturingDraw cached;
  cached.SetScale(s, s);
  cached.DrawPath(g, 0, 0);
  std::vector<TMiniVecRun> first = cached.runs;
  cached.runs.clear();
  cached.DrawPath(g, 40, 8);  // same phases, 10 pixels right, 2 down
  EXPECT_EQ(cached.GetRasterisedCount(), 1);
  EXPECT_EQ(cached.GetReplayedCount(), 1);
  std::vector<TMiniVecRun> replayed = cached.runs;

  TCapturingDraw fresh;
  fresh.SetScale(s, s);
  fresh.DrawPath(g, 40, 8);
  ASSERT_EQ(replayed.size(), fresh.runs.size());
  ASSERT_EQ(first.size(), replayed.size());
  for (size_t i = 0; i < replayed.size(); ++i) {
    EXPECT_EQ(replayed[i].x1, fresh.runs[i].x1);
    EXPECT_EQ(replayed[i].x2, fresh.runs[i].x2);
    EXPECT_EQ(replayed[i].y, fresh.runs[i].y);
    EXPECT_EQ(replayed[i].coverage, fresh.runs[i].coverage);
    EXPECT_EQ(replayed[i].x1, first[i].x1 + 10);
    EXPECT_EQ(replayed[i].y, first[i].y + 2);
  }

  // Another phase, scale, stroke, italic or rotation is a new scan.
  cached.DrawPath(g, 41, 8);
  EXPECT_EQ(cached.GetRasterisedCount(), 2);
  cached.SetItalic(true);
  cached.DrawPath(g, 40, 8);
  cached.SetItalic(false);
  cached.SetStroke(0, 1);
  cached.DrawPath(g, 40, 8);
  cached.SetStroke(0, 0);
  cached.SetScale(s, s * 0.9f);
  cached.DrawPath(g, 40, 8);
  cached.SetScale(s, s);
  cached.SetRotation(0.f, 1.f);
  cached.DrawPath(g, 40, 8);
  EXPECT_EQ(cached.GetRasterisedCount(), 6);
  EXPECT_EQ(cached.GetReplayedCount(), 1);
}

TEST(RasteriserTest, AReplayTakesTheColourOfNow) {
  std::vector<uint8_t> square = TProgram().Colour(1).Box(0, 0, 16, 16).End().bytes;
  TCapturingDraw draw;
  draw.SetColor(1, TColor(1, 0, 0, 1), 1.0f);
  draw.DrawPath(square.data(), 0, 0);
  draw.SetColor(1, TColor(0, 0, 1, 1), 0.5f);
  draw.DrawPath(square.data(), 0, 0);
  draw.End();
  ASSERT_EQ(draw.GetReplayedCount(), 1);
  ASSERT_EQ(draw.vertices.size() % 4, 0u);
  size_t half = draw.vertices.size() / 2;
  // Full coverage: alpha a; the second draw is blue at half alpha.
  bool sawRed = false, sawBlue = false;
  for (size_t i = 0; i < draw.vertices.size(); ++i) {
    uint32_t c = draw.vertices[i].diffuse;
    EXPECT_EQ(c & 0xFFFFFF, i < half ? 0xFF0000u : 0x0000FFu);
    sawRed |= c == 0xFFFF0000u;
    sawBlue |= c == 0x7F0000FFu;
  }
  EXPECT_TRUE(sawRed);
  EXPECT_TRUE(sawBlue);
}

TEST(RasteriserTest, RectanglesMadeForOneDrawAreNeverReplayed) {
  TCapturingDraw draw;
  // Both rectangles are built in the same stack buffer.
  TTextGraphic::DrawRect(&draw, 0, 0, 4, 4, 0, 0);
  TCoverage small = CoverageOf(draw.runs);
  draw.runs.clear();
  TTextGraphic::DrawRect(&draw, 0, 0, 12, 8, 0, 0);
  TCoverage big = CoverageOf(draw.runs);
  EXPECT_EQ(draw.GetReplayedCount(), 0);
  EXPECT_EQ(big, Model({{0, 0}, {12, 0}, {12, 8}, {0, 8}}, 0, 0));
  EXPECT_NE(small, big);
}

TEST(RasteriserTest, TheBatchIsDrawnWhenItsLastLineIsFilled) {
  TCapturingDraw draw;
  draw.SetScale(1, 4);
  // One pixel wide, 128 pixel rows and a bit: one run per row.
  std::vector<uint8_t> column = TProgram().Colour(1).Box(0, 0, 3, 128).End().bytes;
  draw.DrawPath(column.data(), 0, 0);
  EXPECT_EQ(draw.runs.size(), 129u);
  EXPECT_EQ(draw.submits, 1);
  EXPECT_EQ(draw.vertices.size(), 256u);
  draw.End();
  EXPECT_EQ(draw.submits, 2);
  EXPECT_EQ(draw.vertices.size(), 258u);
  // Each line: start and end in screen pixels with the sub-pixel offsets.
  float x1, x2, y;
  draw.GetOffsets(&x1, &x2, &y);
  EXPECT_FLOAT_EQ(draw.vertices[2].x, 0 + x1);
  EXPECT_FLOAT_EQ(draw.vertices[3].x, 1 + x2);
  EXPECT_FLOAT_EQ(draw.vertices[2].y, 1 + y);
  EXPECT_FLOAT_EQ(draw.vertices[2].z, 0.1f);
  EXPECT_FLOAT_EQ(draw.vertices[2].rhw, 0.5f);
}

TEST(RasteriserTest, ProgramsStopAtAByteThatIsNoOpcode) {
  TCapturingDraw draw;
  std::vector<uint8_t> p = TProgram().Colour(1).Box(0, 0, 16, 16).bytes;
  p.push_back(0);  // no end opcode: the scan stops here
  p.push_back(5);
  draw.DrawTransient(p.data(), 0, 0);
  EXPECT_EQ(CoverageOf(draw.runs), Model({{0, 0}, {16, 0}, {16, 16}, {0, 16}}, 0, 0));
}
