// Frame time at 800 x 600 on the GL back end: a full-screen backdrop and N
// rotated, alpha-blended 64 x 64 sprites, drawn through the display
// handler as the game draws. Runs under an X server (Xvfb will do).
//
//   bench_frame --quads N --frames F [--png FILE] [--parts] [--via-texture]
// prints "frame_ms=<mean milliseconds per frame>" and "cpu_ms=" (process
// CPU time per frame, every thread counted: steadier on a busy machine). With --parts it also
// times the same frame with less in it, to show where the time goes:
// "present_ms=" (an empty frame: begin, present, swap) and "backdrop_ms="
// (the backdrop alone). --via-texture draws every frame into a texture
// copied to the window, as when the window's back buffer is not kept.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backbuffer_png.h"
#include "engine/display/dx3ddisplayhandler.h"
#include "host/dx/gl/gl.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdisplay.h"
#include "engine/base/random.h"
#include "engine/display/texture.h"

namespace {
int gQuads = 200, gFrames = 200;
std::string gPng;
bool gParts = false;
bool gViaTexture = false;
int gResult = 0;

// Fills a texture through its lock: f(x, y) gives A8R8G8B8.
template <class F>
bool Paint(const TTextureRef& t, F f) {
  uint8_t* p = nullptr;
  int w = 0, h = 0, pitch = 0;
  if (!t || !t->Lock(&p, &w, &h, &pitch) || !p) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = f(x, y);
      std::memcpy(p + (size_t)y * pitch + (size_t)x * 4, &c, 4);
    }
  t->Unlock();
  return true;
}

void Body(TPlatform* p, const char*) {
  p->SetDisplay(800, 600, false);
  host::dx::TGlBackend* gl = host::dx::GetGlBackend();
  if (!gl || !p->GetDisplayHandler() || !p->GetDisplayHandler()->IsDeviceReady()) {
    std::fprintf(stderr, "bench_frame: no GL display (run under an X server without SKYVOLT_HOST)\n");
    gResult = 1;
    return;
  }
  gl->SetSwapInterval(0);
  gl->AllowWindowFramebuffer(!gViaTexture);
  TTextureRef backdrop = TTexture::Create(800, 600, false);
  TTextureRef sprite = TTexture::Create(64, 64, true);
  bool painted = Paint(backdrop, [](int x, int y) {
    return 0xff000000u | ((uint32_t)(x * 255 / 800) << 16) | ((uint32_t)(y * 255 / 600) << 8) | 0x60u;
  }) && Paint(sprite, [](int x, int y) {
    // A soft disc: opaque in the middle, fading to nothing at the rim.
    float dx = x - 31.5f, dy = y - 31.5f, r = std::sqrt(dx * dx + dy * dy) / 32.0f;
    uint32_t a = r >= 1 ? 0 : (uint32_t)((1 - r * r) * 255);
    return (a << 24) | 0xffd040u;
  });
  if (!painted) {
    std::fprintf(stderr, "bench_frame: textures could not be made\n");
    gResult = 1;
    return;
  }
  struct TQuad {
    float x, y, angle, spin;
  };
  std::vector<TQuad> quads((size_t)gQuads);
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (uint32_t)n);
  };
  for (TQuad& q : quads) q = {(float)next(800), (float)next(600), next(628) / 100.0f, (next(200) - 100) / 1000.0f};

  auto frame = [&](bool withBackdrop, bool withSprites) {
    if (!p->BeginDraw(true)) return false;
    p->Begin2d();
    if (withBackdrop) backdrop->DrawSprite(400, 300, 1, 1, 0, 0);
    for (TQuad& q : quads) {
      if (!withSprites) break;
      q.angle += q.spin;
      sprite->DrawSprite(q.x, q.y, 0.9f, 1, q.angle, 0);
    }
    p->End2d();
    p->EndDraw(true);
    return true;
  };
  double cpuMs = 0, drawsPerFrame = 0;  // process CPU (user + system, every thread) per frame of the last timing
  auto cpuNow = [] {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  // Mean milliseconds per frame, or a negative number when frames failed.
  auto time = [&](bool withBackdrop, bool withSprites) {
    for (int i = 0; i < 10; ++i) frame(withBackdrop, withSprites);  // warm up: uploads, first frames
    gl->Finish();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuNow();
    long long calls = gl->DeviceDrawCalls();
    int drawn = 0;
    for (int i = 0; i < gFrames; ++i) drawn += frame(withBackdrop, withSprites) ? 1 : 0;
    gl->Finish();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpuMs = (cpuNow() - cpuStart) / gFrames;
    drawsPerFrame = (double)(gl->DeviceDrawCalls() - calls) / gFrames;
    if (drawn != gFrames) {
      std::fprintf(stderr, "bench_frame: only %d of %d frames were drawn\n", drawn, gFrames);
      return -1.0;
    }
    return ms / gFrames;
  };
  double ms = time(true, true);
  if (ms < 0) {
    gResult = 1;
    return;
  }
  std::printf("frame_ms=%.3f\ncpu_ms=%.3f\n", ms, cpuMs);
  if (gParts) std::printf("draw_calls=%.1f\n", drawsPerFrame);
  if (!gPng.empty() && !SaveBackBufferPng(gPng)) {
    std::fprintf(stderr, "bench_frame: cannot write %s\n", gPng.c_str());
    gResult = 1;
  }
  if (gParts) {
    double present = time(false, false), alone = time(true, false);
    if (present < 0 || alone < 0) {
      gResult = 1;
      return;
    }
    std::printf("present_ms=%.3f\nbackdrop_ms=%.3f\n", present, alone);
  }
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--quads" && hasValue) gQuads = std::atoi(argv[++i]);
    else if (a == "--frames" && hasValue) gFrames = std::atoi(argv[++i]);
    else if (a == "--png" && hasValue) gPng = argv[++i];
    else if (a == "--parts") gParts = true;
    else if (a == "--via-texture") gViaTexture = true;
    else {
      std::fprintf(stderr, "usage: bench_frame --quads N --frames F [--png FILE] [--parts] [--via-texture]\n");
      return 2;
    }
  }
  if (gQuads < 0 || gFrames <= 0) {
    std::fprintf(stderr, "bench_frame: --quads must be 0 or more and --frames more than 0\n");
    return 2;
  }
  // Its own data folders: a benchmark leaves the player's log alone.
  std::string data = testfiles::MakeTempDir("skv_bench_frame").string();
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", data.c_str(), 1);
  TPlatformFactories f;
  f.display = &CreatePlatformDisplay;
  SetPlatformFactories(f);
  RunEngine(nullptr, nullptr, "", SW_SHOWNORMAL, &Body, true);
  std::string cleanup = "rm -rf '" + data + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "bench_frame: %s stays\n", data.c_str());
  return gResult;
}
