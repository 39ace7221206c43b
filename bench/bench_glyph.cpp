// Glyph rasterising: printable ASCII of DejaVu Sans at 16 px through our
// rasteriser with an empty span cache and through FreeType (a glyph loaded
// from the font and rendered, its usual way; and its renderer alone on
// outlines loaded and scaled beforehand), then the cached replay, then a
// page of 2,000 characters laid out and drawn. Prints:
//   glyph_us=<ours> freetype_us=<FreeType load and render>
//   glyph_faults_per_round=<minor page faults inside our timed rounds>
//   freetype_render_only_us=<FreeType's renderer alone>
//   replay_us=<cached replay> speedup=<ours / replay>
//   page_raster_ms=<layout and rasterising of the page, cached, lines
//     counted and not drawn> page_cold_ms=<the same, first draw>
//   page_ms=<layout and draw of the page on the screen back end, cached,
//     until the display has finished it> page_process_ms=<the same in the
//     CPU time of every thread> (with --screen, under an X server: the GL
//     display of the game)
// The glyph figures are the best of many rounds, the four kinds taking
// turns round by round so that they meet the same machine state; all in
// CPU time (the page on the screen in the CPU time of the drawing thread).
//
//   bench_glyph [--screen]
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/displayhandler.h"
#include "host/dx/gl/gl.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdisplay.h"
#include "engine/text/textgraphic.h"
#include "engine/display/texture.h"

namespace {
// Minor page faults of the process so far: a span-cache block taken from
// fresh pages inside a timed round costs its first touches there.
long MinorFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Lines are counted, not drawn: the display's share is not the rasteriser's.
class TCountingDraw : public TMiniVecDraw {
 public:
  long lines = 0;

 protected:
  void SubmitLines(const TVertexBatch& batch) override { lines += batch.GetCount() / 2; }
};

FILE* OpenFont(const str& name) {
  std::string n = name.c_str();
  return std::fopen((std::string(SKV_FONTS_DIR) + "/" + n.substr(6)).c_str(), "rb");
}

// The page: about 2,000 visible characters of running text with some mark-up.
std::string MakePage(int* visible) {
  const char* words[] = {"Drop", "the", "checker", "into", "a", "column;", "four", "in", "a", "row", "score,",
                         "and", "the", "<b>city</b>", "grows", "one", "lot", "at", "a", "time."};
  std::string page;
  *visible = 0;
  for (int i = 0; *visible < 2000; ++i) {
    std::string w = words[i % 20];
    page += w + " ";
    *visible += (int)w.size() + 1 - (w[0] == '<' ? 7 : 0);
  }
  return page;
}

// Lays the page out and draws it once; the seconds it took on that clock.
double DrawPage(const std::string& page, clockid_t clock) {
  double t0 = CpuSeconds(clock);
  TTextGraphic* text = TTextGraphic::Create(str(page.c_str()), 780, 580, 0, kDefaultFontName, 16, TColor(0, 0, 0, 1));
  text->Draw(TRect(10, 10, 790, 590), 1.0f, 0, 1.0f, TTextureRef());
  double t = CpuSeconds(clock) - t0;
  TTextGraphic::Delete(text);
  return t;
}

// The page on the screen back end: the game's GL display, the rasteriser
// calibrated on it, lines drawn through the display handler inside frames.
// The time inside the display's draw calls is kept apart: under Xvfb the
// GL driver rasterises in software on the CPU. Reading the thread's clock
// is a system call, two for every batch of lines: the share is measured in
// rounds of its own, so that the page's figures do not carry those calls.
class TTimedDraw : public TMiniVecDraw {
 public:
  double submitSeconds = 0;
  bool timed = false;

 protected:
  void SubmitLines(const TVertexBatch& batch) override {
    if (!timed) {
      TMiniVecDraw::SubmitLines(batch);
      return;
    }
    double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    TMiniVecDraw::SubmitLines(batch);
    submitSeconds += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
  }
};
double gScreenMs = -1, gScreenSubmitMs = -1, gScreenProcessMs = -1;
void ScreenBody(TPlatform* p, const char*) {
  p->SetDisplay(800, 600, false);
  host::dx::TGlBackend* gl = host::dx::GetGlBackend();
  if (!gl || !p->GetDisplayHandler() || !p->GetDisplayHandler()->IsDeviceReady()) {
    std::fprintf(stderr, "bench_glyph: no GL display (run under an X server without SKYVOLT_HOST)\n");
    return;
  }
  gl->SetSwapInterval(0);
  TFontCache cache(&OpenFont);
  TFontCache::SetCurrent(&cache);
  TTimedDraw draw;
  draw.Calibrate();
  TMiniVecDraw::SetCurrent(&draw);
  int visible = 0;
  std::string page = MakePage(&visible);
  double best = 1e9, bestProcess = 1e9, bestTimed = 1e9;
  // Rounds take turns: the page's figures, then the draw calls' share.
  for (int r = 0; r < 100; ++r) {
    draw.timed = r % 2 == 1;
    if (!p->BeginDraw(true)) continue;
    p->Begin2d();
    gl->Finish();
    draw.submitSeconds = 0;
    double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), p0 = CpuSeconds();
    DrawPage(page, CLOCK_THREAD_CPUTIME_ID);
    draw.End();
    // The display may hold the lines back: what it does with them counts,
    // and the driver's own threads finishing them count in the process's.
    gl->Finish();
    double t = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    double process = CpuSeconds() - p0;
    p->End2d();
    p->EndDraw(true);
    if (r < 2) continue;  // the first of each kind makes the caches
    if (draw.timed) {
      if (t < bestTimed) {
        bestTimed = t;
        gScreenSubmitMs = draw.submitSeconds * 1e3;
      }
    } else {
      best = std::min(best, t);
      bestProcess = std::min(bestProcess, process);
    }
  }
  gl->Finish();
  TMiniVecDraw::SetCurrent(nullptr);
  TFontCache::SetCurrent(nullptr);
  if (best < 1e9) gScreenMs = best * 1e3;
  if (bestProcess < 1e9) gScreenProcessMs = bestProcess * 1e3;
}

int RunOnScreen() {
  // Its own data folders: a benchmark leaves the player's log alone.
  char dir[] = "/tmp/skv_bench_glyph_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("XDG_DATA_HOME", dir, 1);
  setenv("XDG_CONFIG_HOME", dir, 1);
  TPlatformFactories f;
  f.display = &CreatePlatformDisplay;
  SetPlatformFactories(f);
  RunEngine(nullptr, nullptr, "", SW_SHOWNORMAL, &ScreenBody, true);
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "bench_glyph: %s stays\n", dir);
  return gScreenMs < 0 ? 1 : 0;
}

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

int main(int argc, char** argv) {
  bool screen = argc == 2 && std::strcmp(argv[1], "--screen") == 0;
  if (argc > 2 || (argc == 2 && !screen)) {
    std::fprintf(stderr, "usage: bench_glyph [--screen]\n");
    return 2;
  }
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
  const int kRounds = 300;
  const float kScale = 16 * 4 / 32.0f;  // 16 px to the em

  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, theirs.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, 16)) {
    std::fprintf(stderr, "bench_glyph: cannot open %s\n", theirs.c_str());
    return 1;
  }
  // Glyph indices looked up once, as our programs are: both sides then
  // start from the outline stored in the font.
  std::vector<FT_UInt> indices;
  std::vector<FT_Glyph> outlines;
  for (uint32_t c = 0x21; c <= 0x7E; ++c) {
    indices.push_back(FT_Get_Char_Index(face, c));
    FT_Glyph g = nullptr;
    if (FT_Load_Glyph(face, indices.back(), FT_LOAD_NO_HINTING) == 0 && FT_Get_Glyph(face->glyph, &g) == 0)
      outlines.push_back(g);
  }

  TCountingDraw warm;
  warm.SetScale(kScale, kScale);
  for (int i = 0; i < kGlyphs; ++i) warm.DrawPath(programs[(size_t)i], 0, 0);

  double bestOurs = 1e9, bestReplay = 1e9, bestRender = 1e9, bestLoad = 1e9;
  long oursFaults = 0;
  for (int r = 0; r < kRounds; ++r) {
    // Ours, every glyph a cache miss: a fresh rasteriser each round, first
    // warmed on the same glyphs at another sub-pixel phase (other keys), so
    // its arrays are as warm as in a running game.
    {
      TCountingDraw draw;
      draw.SetScale(kScale, kScale);
      for (int i = 0; i < kGlyphs; ++i) draw.DrawPath(programs[(size_t)i], 1, 0);
      int before = draw.GetRasterisedCount();
      long faults = MinorFaults();
      double t0 = CpuSeconds();
      for (int i = 0; i < kGlyphs; ++i) draw.DrawPath(programs[(size_t)i], 0, 0);
      draw.Flush();
      double t = CpuSeconds() - t0;
      oursFaults += MinorFaults() - faults;
      if (draw.GetRasterisedCount() - before != kGlyphs) {
        std::fprintf(stderr, "bench_glyph: a glyph came from the span cache\n");
        return 1;
      }
      bestOurs = std::min(bestOurs, t);
    }
    // Replay from the span cache.
    {
      double t0 = CpuSeconds();
      for (int i = 0; i < kGlyphs; ++i) warm.DrawPath(programs[(size_t)i], 0, 0);
      warm.Flush();
      bestReplay = std::min(bestReplay, CpuSeconds() - t0);
    }
    // FreeType's renderer alone, on outlines loaded and scaled beforehand.
    {
      double t0 = CpuSeconds();
      for (FT_Glyph g : outlines) {
        FT_Glyph bitmap = g;
        if (FT_Glyph_To_Bitmap(&bitmap, FT_RENDER_MODE_NORMAL, nullptr, 0) == 0) FT_Done_Glyph(bitmap);
      }
      bestRender = std::min(bestRender, CpuSeconds() - t0);
    }
    // FreeType's usual way to a glyph image: load the glyph and render it.
    {
      double t0 = CpuSeconds();
      for (FT_UInt g : indices) FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
      bestLoad = std::min(bestLoad, CpuSeconds() - t0);
    }
  }
  double oursUs = bestOurs / kGlyphs * 1e6, replayUs = bestReplay / kGlyphs * 1e6;
  double ftRenderUs = bestRender / (double)outlines.size() * 1e6, ftUs = bestLoad / kGlyphs * 1e6;
  for (FT_Glyph g : outlines) FT_Done_Glyph(g);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // A page of 2,000 characters, laid out and rasterised (lines counted).
  TFontCache cache(&OpenFont);
  TFontCache::SetCurrent(&cache);
  TCountingDraw pageDraw;
  TMiniVecDraw::SetCurrent(&pageDraw);
  int visible = 0;
  std::string page = MakePage(&visible);
  double cold = 0, best = 1e9;
  for (int r = 0; r < 50; ++r) {
    double t = DrawPage(page, CLOCK_PROCESS_CPUTIME_ID);
    if (r == 0) cold = t;
    if (r > 0 && t < best) best = t;
  }
  TMiniVecDraw::SetCurrent(nullptr);
  TFontCache::SetCurrent(nullptr);

  std::printf("glyph_us=%.3f freetype_us=%.3f\n", oursUs, ftUs);
  std::printf("glyph_faults_per_round=%.1f (page faults in our timed rounds; above 0 they are in glyph_us)\n",
              (double)oursFaults / kRounds);
  std::printf("freetype_render_only_us=%.3f (outlines loaded and scaled beforehand)\n", ftRenderUs);
  std::printf("replay_us=%.3f speedup=%.1f\n", replayUs, oursUs / replayUs);
  std::printf("page_raster_ms=%.3f page_cold_ms=%.3f (%d characters, %ld lines in the last round, counted)\n",
              best * 1e3, cold * 1e3, visible, pageDraw.lines / 50);
  if (screen) {
    if (RunOnScreen() != 0) return 1;
    std::printf("page_ms=%.3f (the same page on the GL display, CPU time of the drawing thread; %.3f of it in the "
                "display's draw calls, in rounds that time them) page_process_ms=%.3f (every thread, the driver's "
                "included)\n",
                gScreenMs, gScreenSubmitMs, gScreenProcessMs);
  }
  return 0;
}
