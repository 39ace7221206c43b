// Glyph rasterising: printable ASCII of DejaVu Sans at 16 px through our
// rasteriser with an empty span cache and through FreeType (a glyph loaded
// and rendered, its usual way; and its renderer alone on outlines loaded
// beforehand), then the cached replay, then a page of 2,000 characters laid
// out and drawn. Prints:
//   glyph_us=<ours> freetype_us=<FreeType load and render>
//   freetype_render_only_us=<FreeType's renderer alone>
//   replay_us=<cached replay> speedup=<ours / replay>
//   page_ms=<layout and draw of the page, cached> page_cold_ms=<first draw>
// Each figure is the best of several rounds, in CPU time of this process.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "displayhandler.h"
#include "minivecdraw.h"
#include "mvec.h"
#include "textgraphic.h"
#include "texture.h"

namespace {
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Lines are counted, not drawn: the display's share is not the rasteriser's.
class TCountingDraw : public TMiniVecDraw {
 public:
  long lines = 0;

 protected:
  void SubmitLines(const TVertexBatch& batch) override { lines += batch.GetCount() / 2; }
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(n > 0 ? (size_t)n : 0);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}
}  // namespace

int main() {
  const std::string ours = std::string(SKV_FONTS_DIR) + "/default.mvec";
  const std::string theirs = std::string(SKV_DEJAVU_DIR) + "/DejaVuSans.ttf";
  std::vector<uint8_t> bytes = ReadFile(ours);
  TMVecFont font;
  if (bytes.empty() || !font.Parse(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "bench_glyph: cannot load %s\n", ours.c_str());
    return 1;
  }
  std::vector<const uint8_t*> programs;
  for (uint32_t c = 0x21; c <= 0x7E; ++c) programs.push_back(font.GetProgram(font.FindGlyph(c)));
  const int kGlyphs = (int)programs.size();
  const int kRounds = 200;
  const float kScale = 16 * 4 / 32.0f;  // 16 px to the em

  // Ours, every glyph a cache miss: a fresh rasteriser each round, first
  // warmed on the same glyphs at another sub-pixel phase (other keys), so
  // its arrays are as warm as in a running game.
  double best = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    TCountingDraw draw;
    draw.SetScale(kScale, kScale);
    for (int i = 0; i < kGlyphs; ++i) draw.DrawPath(programs[(size_t)i], 1, 0);
    int before = draw.GetRasterisedCount();
    double t0 = CpuSeconds();
    for (int i = 0; i < kGlyphs; ++i) draw.DrawPath(programs[(size_t)i], 0, 0);
    draw.Flush();
    double t = CpuSeconds() - t0;
    if (draw.GetRasterisedCount() - before != kGlyphs) {
      std::fprintf(stderr, "bench_glyph: a glyph came from the span cache\n");
      return 1;
    }
    if (t < best) best = t;
  }
  double oursUs = best / kGlyphs * 1e6;

  // Replay from the span cache.
  TCountingDraw warm;
  warm.SetScale(kScale, kScale);
  for (int i = 0; i < kGlyphs; ++i) warm.DrawPath(programs[(size_t)i], 0, 0);
  best = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    double t0 = CpuSeconds();
    for (int i = 0; i < kGlyphs; ++i) warm.DrawPath(programs[(size_t)i], 0, 0);
    warm.Flush();
    double t = CpuSeconds() - t0;
    if (t < best) best = t;
  }
  double replayUs = best / kGlyphs * 1e6;

  // FreeType: outlines loaded and scaled once, then rendered each round.
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, theirs.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, 16)) {
    std::fprintf(stderr, "bench_glyph: cannot open %s\n", theirs.c_str());
    return 1;
  }
  std::vector<FT_Glyph> outlines;
  for (uint32_t c = 0x21; c <= 0x7E; ++c) {
    FT_Glyph g = nullptr;
    if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING) == 0 && FT_Get_Glyph(face->glyph, &g) == 0) outlines.push_back(g);
  }
  best = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    double t0 = CpuSeconds();
    for (FT_Glyph g : outlines) {
      FT_Glyph bitmap = g;
      if (FT_Glyph_To_Bitmap(&bitmap, FT_RENDER_MODE_NORMAL, nullptr, 0) == 0) FT_Done_Glyph(bitmap);
    }
    double t = CpuSeconds() - t0;
    if (t < best) best = t;
  }
  double ftRenderUs = best / (double)outlines.size() * 1e6;

  // FreeType's usual way to a glyph image: load the glyph and render it.
  best = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    double t0 = CpuSeconds();
    for (uint32_t c = 0x21; c <= 0x7E; ++c) FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
    double t = CpuSeconds() - t0;
    if (t < best) best = t;
  }
  double ftUs = best / kGlyphs * 1e6;
  for (FT_Glyph g : outlines) FT_Done_Glyph(g);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // A page of 2,000 characters, laid out and drawn.
  TFontCache cache([&](const str& name) -> FILE* {
    std::string n = name.c_str();
    return std::fopen((std::string(SKV_FONTS_DIR) + "/" + n.substr(6)).c_str(), "rb");
  });
  TFontCache::SetCurrent(&cache);
  TCountingDraw pageDraw;
  TMiniVecDraw::SetCurrent(&pageDraw);
  const char* words[] = {"Drop", "the", "checker", "into", "a", "column;", "four", "in", "a", "row", "score,",
                         "and", "the", "<b>city</b>", "grows", "one", "lot", "at", "a", "time."};
  std::string page;
  int visible = 0;
  for (int i = 0; visible < 2000; ++i) {
    std::string w = words[i % 20];
    page += w + " ";
    visible += (int)w.size() + 1 - (w[0] == '<' ? 7 : 0);
  }
  double cold = 0;
  best = 1e9;
  for (int r = 0; r < 50; ++r) {
    double t0 = CpuSeconds();
    TTextGraphic* text = TTextGraphic::Create(str(page.c_str()), 780, 580, 0, kDefaultFontName, 16,
                                              TColor(0, 0, 0, 1));
    text->Draw(TRect(10, 10, 790, 590), 1.0f, 0, 1.0f, TTextureRef());
    double t = CpuSeconds() - t0;
    if (r == 0) cold = t;
    if (r > 0 && t < best) best = t;
    TTextGraphic::Delete(text);
  }
  TMiniVecDraw::SetCurrent(nullptr);
  TFontCache::SetCurrent(nullptr);

  std::printf("glyph_us=%.3f freetype_us=%.3f\n", oursUs, ftUs);
  std::printf("freetype_render_only_us=%.3f (outlines loaded and scaled beforehand)\n", ftRenderUs);
  std::printf("replay_us=%.3f speedup=%.1f\n", replayUs, oursUs / replayUs);
  std::printf("page_ms=%.3f page_cold_ms=%.3f (%d characters, %ld lines drawn in the last round)\n", best * 1e3,
              cold * 1e3, visible, pageDraw.lines / 50);
  return 0;
}
