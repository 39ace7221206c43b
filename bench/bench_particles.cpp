// Particles per frame: 10,000 live particles of a scripted effect updated
// (script step and every queued action) and drawn each frame at 800 x 600
// through the display handler the engine installs, on the back end the
// host picks: GL under an X server (Xvfb will do) when SKYVOLT_HOST is
// unset, the scripted back end with SKYVOLT_HOST=sim.
// Prints particles_frame_ms= with the mean time of the particles' share of
// a frame (update and draw calls, with the GL queue finished so that the
// drawing is counted); the frame's begin and present are run but timed
// apart (present_ms). particles_cpu_ms= is the process CPU time of the same
// share, every thread counted (steadier than the clock on a busy machine).
// With SKV_BENCH_PNG=FILE one more frame, drawn on black after the timed
// ones, is saved there as PNG; the effect draws from a fixed seed, so two
// builds' frames can be compared.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "backbuffer_png.h"
#include "engine/display/dx3ddisplayhandler.h"
#include "host/dx/gl/gl.h"
#include "host/dx/sim/sim.h"
#include "host/win32/folders.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdisplay.h"
#include "engine/base/random.h"

namespace {
// Born once in a spread, then moving, ageing, fading and falling forever.
const char kEffect[] =
    "function Init()\n"
    "  SetNumParticles(10000); SetTexture('none.png'); SetBlendMode(kBlendAdditive)\n"
    "  InitPosition('vRange', Vec3(0, 0, 0), Vec3(800, 600, 0))\n"
    "  InitVelocity('vRange', Vec3(-40, -40, 0), Vec3(40, 40, 0))\n"
    "  InitScale('fRange', 4, 12); InitExtra1('fRange', 0, 1)\n"
    "  born = false\n"
    "end\n"
    "function Update(ms)\n"
    "  if not born then CreateParticles(10000); born = true end\n"
    "  Gravity(5); Do('move'); DoAge('iAge'); DoUp('vRotate', 0.1, 0.5)\n"
    "  DoColor('cFade', Color(1, 0.8, 0.2, 1), 60000, Color(0.2, 0.4, 1, 0))\n"
    "end\n";

benchmark::State* gState = nullptr;

void Body(TPlatform* p, const char*) {
  benchmark::State& state = *gState;
  p->SetDisplay(800, 600, false);
  if (!p->GetDisplayHandler() || !p->GetDisplayHandler()->IsDeviceReady()) {
    state.SkipWithError("no display (run under an X server, or with SKYVOLT_HOST=sim)");
    return;
  }
  host::dx::TGlBackend* gl = host::dx::GetGlBackend();
  if (gl) gl->SetSwapInterval(0);
  TLuaParticleSystem effect;
  // The same particles in every run.
  GetParticleGenerator()->Seed(20261216);
  if (!effect.Load("fx/bench.lua")) {
    state.SkipWithError("the effect does not load");
    return;
  }
  effect.Update(16);
  if (effect.GetParticleCount(0) != 10000) {
    state.SkipWithError("not 10,000 particles");
    return;
  }
  // Process CPU time (every thread, the GL driver's included) of the same share.
  auto cpu = [] {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
  };
  double total = 0, device = 0, cpuTotal = 0;
  int frames = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    p->BeginDraw(true);
    p->Begin2d();
    if (gl) gl->Finish();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpu();
    effect.Update(16);
    effect.Draw(TVec2(0, 0));
    if (gl) gl->Finish();
    auto end = std::chrono::steady_clock::now();
    cpuTotal += cpu() - cpuStart;
    p->End2d();
    p->EndDraw(true);
    if (gl) gl->Finish();
    auto presented = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(s);
    total += s;
    device += std::chrono::duration<double>((start - begin) + (presented - end)).count();
    frames++;
    // The scripted back end keeps a journal of draws; empty, it costs the
    // same in every frame.
    if (!gl) host::dx::DefaultSim().ClearJournal();
  }
  if (const char* png = std::getenv("SKV_BENCH_PNG")) {
    // One more frame on black, untimed: the frames above add up to white.
    TDx3DDisplayHandler* h = dynamic_cast<TDx3DDisplayHandler*>(GetDisplayHandler());
    if (h && p->BeginDraw(true)) {
      h->FillRect(0, 0, -1, -1, TColor(0, 0, 0, 1), TTextureRef());
      p->Begin2d();
      effect.Draw(TVec2(0, 0));
      p->End2d();
      p->EndDraw(true);
    }
    if (!h || !SaveBackBufferPng(png)) std::fprintf(stderr, "bench_particles: the frame could not be saved to %s\n", png);
  }
  state.counters["live"] = effect.GetParticleCount(0);
  state.counters["present_ms"] = frames ? device * 1000.0 / frames : 0.0;
  std::printf("particles_frame_ms=%.3f\n", frames ? total * 1000.0 / frames : 0.0);
  std::printf("particles_cpu_ms=%.3f\n", frames ? cpuTotal * 1000.0 / frames : 0.0);
}

void BM_ParticlesFrame(benchmark::State& state) {
  char tmpl[] = "/tmp/skv_bench_particles_XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string cmd = "mkdir -p '" + root + "/assets/fx'";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("no folder");
  std::ofstream(root + "/assets/fx/bench.lua") << kEffect;
  std::ofstream(root + "/skyvolt") << "#!";
  // Its own program and data folders: a benchmark leaves the player's alone.
  host::OverrideProgramPath(root + "/skyvolt");
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  TPlatformFactories f;
  f.display = &CreatePlatformDisplay;
  SetPlatformFactories(f);
  gState = &state;
  RunEngine(nullptr, nullptr, "", SW_SHOWNORMAL, &Body, true);
  gState = nullptr;
  cmd = "rm -rf '" + root + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench_particles: %s stays\n", root.c_str());
}

}  // namespace

BENCHMARK(BM_ParticlesFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
