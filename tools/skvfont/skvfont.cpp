// skvfont: outline fonts (through FreeType) to our vector font files.
//
//   skvfont [--no-check] INPUT OUTPUT
//
// Every glyph of Latin-1 and the typographic punctuation of the texts is
// written with its metrics and an outline program: quadratic curves stay
// curves, cubic ones are split into quadratics. The rasteriser fills each
// layer by the even-odd rule while outline fonts fill by non-zero winding,
// so a glyph whose contours overlap (a composite, or a contour drawn over
// another) has its contours split over the program's two fill layers so
// that both rules cover the same area.
//
// Afterwards the converter checks itself: a sample of glyphs is drawn at
// 16 and 48 pixels by our rasteriser and by FreeType, and the mean
// coverage difference over the pixels either of them touches must stay
// within kMaxMeanError, or the tool fails.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"

namespace {

// Font units per em in the files we write (coordinates are 1/128 units).
constexpr double kUnitsPerEm = 32.0;
// Mean absolute coverage difference (0..1) allowed against FreeType, over
// the pixels that either rasteriser covers.
constexpr double kMaxMeanError = 0.06;

struct TPoint2 {
  double x, y;
};

// One piece of a contour: a line (no control) or a quadratic curve.
struct TPiece {
  bool curve;
  TPoint2 control, end;
};

struct TContour {
  TPoint2 start;
  std::vector<TPiece> pieces;
  std::vector<TPoint2> polygon;  // flattened, for the overlap analysis
};

struct TDecompose {
  double scale;
  std::vector<TContour> contours;
  TPoint2 current{0, 0};

  TPoint2 Map(const FT_Vector* v) const { return TPoint2{v->x * scale, -v->y * scale}; }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecompose*>(user);
  d->contours.push_back(TContour{d->Map(to), {}, {}});
  d->current = d->Map(to);
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecompose*>(user);
  TPoint2 p = d->Map(to);
  d->contours.back().pieces.push_back(TPiece{false, {0, 0}, p});
  d->current = p;
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecompose*>(user);
  TPoint2 p = d->Map(to);
  d->contours.back().pieces.push_back(TPiece{true, d->Map(control), p});
  d->current = p;
  return 0;
}

TPoint2 Lerp(TPoint2 a, TPoint2 b, double t) { return TPoint2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// A cubic becomes four quadratics: each quarter of the curve (by de
// Casteljau) is close enough to the quadratic through its mid control.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecompose*>(user);
  TPoint2 p0 = d->current, p1 = d->Map(c1), p2 = d->Map(c2), p3 = d->Map(to);
  auto at = [&](double t) {
    TPoint2 a = Lerp(p0, p1, t), b = Lerp(p1, p2, t), c = Lerp(p2, p3, t);
    return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
  };
  auto tangent = [&](double t) {
    double u = 1 - t;
    return TPoint2{3 * (u * u * (p1.x - p0.x) + 2 * u * t * (p2.x - p1.x) + t * t * (p3.x - p2.x)),
                   3 * (u * u * (p1.y - p0.y) + 2 * u * t * (p2.y - p1.y) + t * t * (p3.y - p2.y))};
  };
  const int kParts = 4;
  for (int i = 0; i < kParts; ++i) {
    double t0 = (double)i / kParts, t1 = (double)(i + 1) / kParts;
    TPoint2 a = at(t0), b = at(t1), ta = tangent(t0), tb = tangent(t1);
    double h = (t1 - t0) / 4;
    // The control point from both end tangents, averaged.
    TPoint2 ca{a.x + ta.x * 2 * h, a.y + ta.y * 2 * h}, cb{b.x - tb.x * 2 * h, b.y - tb.y * 2 * h};
    d->contours.back().pieces.push_back(TPiece{true, TPoint2{(ca.x + cb.x) / 2, (ca.y + cb.y) / 2}, b});
  }
  d->current = p3;
  return 0;
}

void Flatten(TContour* c) {
  c->polygon.clear();
  TPoint2 at = c->start;
  c->polygon.push_back(at);
  for (const TPiece& p : c->pieces) {
    if (p.curve) {
      for (int i = 1; i <= 8; ++i) {
        double t = i / 8.0;
        TPoint2 q = Lerp(Lerp(at, p.control, t), Lerp(p.control, p.end, t), t);
        c->polygon.push_back(q);
      }
    } else {
      c->polygon.push_back(p.end);
    }
    at = p.end;
  }
}

// Winding contribution of a closed polygon around a point.
int Winding(const std::vector<TPoint2>& poly, double x, double y) {
  int w = 0;
  size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    TPoint2 a = poly[i], b = poly[(i + 1) % n];
    if ((a.y <= y) != (b.y <= y)) {
      double t = (y - a.y) / (b.y - a.y);
      if (a.x + (b.x - a.x) * t > x) w += b.y > a.y ? 1 : -1;
    }
  }
  return w;
}

// Layers of each contour (0: the first fill layer, 1: the second) so that
// even-odd per layer gives the non-zero area of the whole glyph.
std::vector<int> ChooseLayers(std::vector<TContour>& contours, int* mismatches) {
  size_t n = contours.size();
  std::vector<int> layer(n, 0);
  *mismatches = 0;
  if (n < 2) return layer;
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (TContour& c : contours) {
    Flatten(&c);
    for (const TPoint2& p : c.polygon)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const int kGrid = 48;
  std::vector<uint32_t> parity;
  std::vector<bool> inside;
  bool differs = false;
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      // Off the lattice of the outline's points, so no sample sits on an edge.
      double x = x0 + (x1 - x0) * (i + 0.5137) / kGrid, y = y0 + (y1 - y0) * (j + 0.4711) / kGrid;
      uint32_t bits = 0;
      int total = 0;
      for (size_t c = 0; c < n && c < 32; ++c) {
        int w = Winding(contours[c].polygon, x, y);
        total += w;
        if (w & 1) bits |= 1u << c;
      }
      bool in = total != 0;
      if (in != (__builtin_popcount(bits) & 1)) differs = true;
      parity.push_back(bits);
      inside.push_back(in);
    }
  if (!differs) return layer;
  auto count = [&](uint32_t mask) {
    int bad = 0;
    for (size_t k = 0; k < parity.size(); ++k) {
      bool a = __builtin_popcount(parity[k] & ~mask) & 1, b = __builtin_popcount(parity[k] & mask) & 1;
      if ((a || b) != inside[k]) ++bad;
    }
    return bad;
  };
  uint32_t best = 0;
  int bestBad = count(0);
  if (n <= 14) {
    for (uint32_t m = 1; m < (1u << n) && bestBad; m += 2) {  // contour 0 stays on layer 0
      int bad = count(m);
      if (bad < bestBad) best = m, bestBad = bad;
    }
  } else {
    for (bool better = true; better && bestBad;) {
      better = false;
      for (size_t c = 1; c < n && c < 32; ++c) {
        int bad = count(best ^ (1u << c));
        if (bad < bestBad) best ^= 1u << c, bestBad = bad, better = true;
      }
    }
  }
  for (size_t c = 0; c < n && c < 32; ++c) layer[c] = (best >> c) & 1;
  *mismatches = bestBad;
  return layer;
}

int16_t Coord(double v) {
  long r = std::lround(v * 128.0);
  return (int16_t)std::clamp(r, -32768L, 32767L);
}

void Put16(std::vector<uint8_t>* out, int v) {
  out->push_back((uint8_t)(v & 0xFF));
  out->push_back((uint8_t)((v >> 8) & 0xFF));
}

void PutPoint(std::vector<uint8_t>* out, uint8_t op, TPoint2 p) {
  out->push_back(op);
  Put16(out, Coord(p.x));
  Put16(out, Coord(p.y));
}

void PutContour(std::vector<uint8_t>* out, const TContour& c) {
  PutPoint(out, kMvecMove, c.start);
  TPoint2 at = c.start;
  for (const TPiece& p : c.pieces) {
    if (p.curve) {
      out->push_back(kMvecCurve);
      Put16(out, Coord(p.control.x));
      Put16(out, Coord(p.control.y));
      Put16(out, Coord(p.end.x));
      Put16(out, Coord(p.end.y));
    } else {
      PutPoint(out, kMvecLine, p.end);
    }
    at = p.end;
  }
  // Contours are closed explicitly.
  if (Coord(at.x) != Coord(c.start.x) || Coord(at.y) != Coord(c.start.y)) PutPoint(out, kMvecLine, c.start);
}

struct TGlyphOut {
  uint32_t code;
  int16_t left, right, top, bottom, advance;
  std::vector<uint8_t> program;
};

// The characters every font carries: Latin-1 and the punctuation, quotes,
// dashes and signs of the texts.
std::vector<uint32_t> CharacterSet() {
  std::vector<uint32_t> codes;
  for (uint32_t c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
  for (uint32_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
  const uint32_t extra[] = {0x152,  0x153,  0x160,  0x161,  0x178,  0x17D,  0x17E,  0x192,  0x2C6,
                            0x2DC,  0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
                            0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122};
  codes.insert(codes.end(), std::begin(extra), std::end(extra));
  return codes;
}

bool ConvertGlyph(FT_Face face, uint32_t code, double scale, TGlyphOut* out, int* overlapFaults) {
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (!index) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
  FT_GlyphSlot g = face->glyph;
  if (g->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  out->code = code;
  out->advance = Coord(g->metrics.horiAdvance * scale);
  out->program.clear();
  FT_Outline& o = g->outline;
  if (o.n_contours == 0) {
    out->left = out->right = out->top = out->bottom = 0;
    out->program.push_back(kMvecEnd);
    return true;
  }
  FT_BBox box;
  FT_Outline_Get_BBox(&o, &box);
  out->left = Coord(box.xMin * scale);
  out->right = Coord(box.xMax * scale);
  out->top = Coord(-box.yMax * scale);
  out->bottom = Coord(-box.yMin * scale);

  FT_Outline_Funcs funcs{};
  funcs.move_to = &MoveTo;
  funcs.line_to = &LineTo;
  funcs.conic_to = &ConicTo;
  funcs.cubic_to = &CubicTo;
  TDecompose d{scale, {}, {0, 0}};
  if (FT_Outline_Decompose(&o, &funcs, &d)) return false;
  int bad = 0;
  std::vector<int> layers = ChooseLayers(d.contours, &bad);
  if (bad) {
    ++*overlapFaults;
    std::fprintf(stderr, "skvfont: U+%04X: overlapping contours not fully separable (%d samples)\n", code, bad);
  }
  for (int l = 0; l < 2; ++l) {
    bool any = false;
    for (size_t c = 0; c < d.contours.size(); ++c) {
      if (layers[c] != l) continue;
      if (!any) {
        if (l == 1) out->program.push_back(kMvecLayer);
        out->program.push_back(kMvecColorA);
        out->program.push_back(1);  // the text colour
        any = true;
      }
      PutContour(&out->program, d.contours[c]);
    }
  }
  out->program.push_back(kMvecEnd);
  return true;
}

std::vector<uint8_t> WriteFont(const std::vector<TGlyphOut>& glyphs) {
  std::vector<uint8_t> file = {'M', 'V', 'C', '4'};
  Put16(&file, (int)glyphs.size());
  file.resize(kMvecHeaderSize + kMvecRecordSize * glyphs.size(), 0);
  std::map<std::vector<uint8_t>, uint32_t> shared;  // identical programs are written once
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const TGlyphOut& g = glyphs[i];
    uint32_t offset;
    auto it = shared.find(g.program);
    if (it != shared.end()) {
      offset = it->second;
    } else {
      offset = (uint32_t)file.size();
      file.insert(file.end(), g.program.begin(), g.program.end());
      shared[g.program] = offset;
    }
    uint8_t* r = file.data() + kMvecHeaderSize + kMvecRecordSize * i;
    int16_t f[5] = {g.left, g.right, g.top, g.bottom, g.advance};
    for (int k = 0; k < 4; ++k) r[k] = (uint8_t)(g.code >> (8 * k));
    for (int k = 0; k < 5; ++k) r[4 + 2 * k] = (uint8_t)(f[k] & 0xFF), r[5 + 2 * k] = (uint8_t)((f[k] >> 8) & 0xFF);
    for (int k = 0; k < 4; ++k) r[14 + k] = (uint8_t)(offset >> (8 * k));
  }
  return file;
}

// Mean coverage difference of one glyph at one size over the pixels that
// either rasteriser covers; -1 when neither covers any.
double CompareGlyph(FT_Face face, const TMVecFont& font, int index, int pixels) {
  FT_UInt ftIndex = FT_Get_Char_Index(face, font.GetCode(index));
  if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels) || FT_Load_Glyph(face, ftIndex, FT_LOAD_NO_HINTING))
    return -1;
  // Our rasteriser samples each sub-scanline at its top and counts both end
  // quarters of a run: its pixels see the outline half a sub-scanline lower
  // and a quarter pixel wider to the right. FreeType's outline gets the
  // same (26.6 units, y up), so the check measures the outline and its
  // fill, not that sampling convention.
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_EmboldenXY(&face->glyph->outline, 16, 0);
    FT_Outline_Translate(&face->glyph->outline, 0, -8);
  }
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return -1;
  const FT_Bitmap& bm = face->glyph->bitmap;
  std::map<std::pair<int, int>, double> theirs, ours;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) {
      unsigned char v = bm.buffer[r * (unsigned)bm.pitch + c];
      if (v) theirs[{(int)c + face->glyph->bitmap_left, (int)r - face->glyph->bitmap_top}] = v / 255.0;
    }
  TMiniVecDraw draw;
  std::vector<TMiniVecRun> runs;
  draw.SetRunObserver(&runs);
  float s = (float)(pixels * 4 / kUnitsPerEm);
  draw.SetScale(s, s);
  draw.DrawPath(font.GetProgram(index), 0, 0);
  for (const TMiniVecRun& run : runs)
    for (int x = run.x1; x < run.x2; ++x) {
      double& v = ours[{x, run.y}];
      v = std::min(1.0, v + run.coverage / 16.0);
    }
  std::map<std::pair<int, int>, bool> all;
  for (auto& t : theirs) all[t.first] = true;
  for (auto& t : ours) all[t.first] = true;
  if (all.empty()) return -1;
  double sum = 0;
  for (auto& a : all) {
    auto i = theirs.find(a.first), j = ours.find(a.first);
    sum += std::fabs((i == theirs.end() ? 0 : i->second) - (j == ours.end() ? 0 : j->second));
  }
  return sum / (double)all.size();
}

bool SelfCheck(FT_Face face, const std::vector<uint8_t>& file, const char* name) {
  TMVecFont font;
  if (!font.Parse(file.data(), file.size()) || font.GetGlyphCount() == 0) {
    std::fprintf(stderr, "skvfont: %s: the written font does not load\n", name);
    return false;
  }
  bool ok = true;
  const int kSizes[2] = {16, 48};
  std::string report;
  for (int size : kSizes) {
    double sum = 0, worst = 0;
    int n = 0;
    uint32_t worstCode = 0;
    // Every third glyph: letters, digits, punctuation, accented and composite letters.
    for (int i = 0; i < font.GetGlyphCount(); i += 3) {
      double e = CompareGlyph(face, font, i, size);
      if (e < 0) continue;
      sum += e;
      ++n;
      if (e > worst) worst = e, worstCode = font.GetCode(i);
    }
    double mean = n ? sum / n : 0;
    char line[160];
    std::snprintf(line, sizeof line, "%s%d px %.4f (worst U+%04X %.4f)", report.empty() ? "" : ", ", size, mean,
                  worstCode, worst);
    report += line;
    if (mean > kMaxMeanError) ok = false;
  }
  std::printf("skvfont: %s: mean coverage error against FreeType (bound %.2f): %s\n", name, kMaxMeanError,
              report.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = true;
  int a = 1;
  if (a < argc && std::strcmp(argv[a], "--no-check") == 0) check = false, ++a;
  if (argc - a != 2) {
    std::fprintf(stderr, "usage: skvfont [--no-check] INPUT OUTPUT\n");
    return 2;
  }
  const char* input = argv[a];
  const char* output = argv[a + 1];
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, input, 0, &face)) {
    std::fprintf(stderr, "skvfont: cannot open %s\n", input);
    return 1;
  }
  double scale = kUnitsPerEm / face->units_per_EM;
  std::vector<TGlyphOut> glyphs;
  int overlapFaults = 0;
  for (uint32_t code : CharacterSet()) {
    TGlyphOut g;
    if (ConvertGlyph(face, code, scale, &g, &overlapFaults)) glyphs.push_back(std::move(g));
  }
  std::sort(glyphs.begin(), glyphs.end(), [](const TGlyphOut& x, const TGlyphOut& y) { return x.code < y.code; });
  bool haveW = false, haveY = false;
  for (const TGlyphOut& g : glyphs) haveW |= g.code == 'W', haveY |= g.code == 'y';
  if (!haveW || !haveY || glyphs.size() > 65535) {
    std::fprintf(stderr, "skvfont: %s lacks 'W' or 'y' (the line metrics need both)\n", input);
    return 1;
  }
  std::vector<uint8_t> file = WriteFont(glyphs);
  bool ok = !check || SelfCheck(face, file, output);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!ok) {
    std::fprintf(stderr, "skvfont: %s: coverage differs from FreeType beyond the bound\n", output);
    return 1;
  }
  std::string tmp = std::string(output) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  bool written = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
  if (f && std::fclose(f) != 0) written = false;
  if (!written || std::rename(tmp.c_str(), output) != 0) {
    std::fprintf(stderr, "skvfont: cannot write %s\n", output);
    std::remove(tmp.c_str());
    return 1;
  }
  if (overlapFaults) std::printf("skvfont: %s: %d glyphs with overlaps approximated\n", output, overlapFaults);
  return 0;
}
