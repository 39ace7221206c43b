// Particles per frame: 10,000 live particles of a scripted effect updated
// (script step and every queued action) and drawn into the display device
// each frame, at 800 x 600, with batches drawn through the device as the
// 3-D handler draws them. The device runs on the scripted back end
// (pixels stay in memory) until the screen back end is there; its journal
// is emptied every frame so that it costs the same in each.
// Prints particles_frame_ms= with the mean time of the particles' share of
// a frame (update and draw calls); the frame's begin and present are run
// but timed apart (present_ms), since the scripted back end copies the
// whole back buffer pixel by pixel where a screen back end swaps.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "asset.h"
#include "displayhost.h"
#include "dxdisplayhandler.h"
#include "host/dx/sim/sim.h"
#include "luaparticlesystem.h"
#include "task.h"
#include "tests/sprites/batch_handler.h"

namespace {

class TBenchHost : public TDisplayHost {
 public:
  void MessageBox(const char*, const char*, unsigned, bool) override {}
  void PostQuit(int) override {}
  void ExitProcess(int) override {}
  bool IsActive() override { return true; }
  bool IsForeground() override { return true; }
  bool IsScreenSaver() override { return false; }
  HWND GetGameWindow() override { return (HWND)0x1; }
  HWND GetHostWindow() override { return nullptr; }
  bool IsHostWindowValid() override { return true; }
  bool IsScaled() override { return false; }
  float GetScale() override { return 1.0f; }
  TRect GetClientRectOnScreen() override { return TRect(0, 0, 800, 600); }
  void SetWindowStyle(unsigned, unsigned) override {}
  void SetWindowClientSize(int, int) override {}
  void ShowWindow(bool) override {}
  TRect GetWindowRect() override { return TRect(0, 0, 800, 600); }
  void MoveWindow(int, int) override {}
  TRect GetMonitorArea(const TRect&, bool) override { return TRect(0, 0, 1024, 768); }
  TPoint GetCursorScreenPos() override { return TPoint(); }
  void HideSystemCursor() override {}
  str GetCommonDataFolder() override { return str(folder.c_str()); }
  bool ResolveFile(const str& path, str* resolved) override {
    std::string full = folder + "/assets/" + path.c_str();
    if (access(full.c_str(), R_OK) != 0) return false;
    *resolved = str(full.c_str());
    return true;
  }
  int32_t GetTime() override { return GetPlatformTime(); }
  void Sleep(int ms) override { usleep((useconds_t)ms * 1000); }
  void ReleaseAssets() override { GetAssetCache()->ReleaseAll(); }
  void RestoreAssets() override { GetAssetCache()->RestoreAll(); }
  TTaskList* GetRestoreTasks() override { return &restore; }
  void RaiseDisplayReset() override {}
  bool IsIn2d() override { return in2d; }
  bool CanPresentAfterSetup() override { return false; }

  std::string folder;
  bool in2d = false;
  TTaskList restore;
};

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

void BM_ParticlesFrame(benchmark::State& state) {
  char tmpl[] = "/tmp/skv_bench_particles_XXXXXX";
  TBenchHost host;
  host.folder = mkdtemp(tmpl);
  std::string cmd = "mkdir -p '" + host.folder + "/assets/fx'";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("no folder");
  std::ofstream(host.folder + "/assets/fx/bench.lua") << kEffect;
  char cwd[4096];
  std::string saved = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (chdir(host.folder.c_str()) != 0) state.SkipWithError("no folder");

  TAssetCache cache;
  SetAssetCache(&cache);
  SetDisplayHost(&host);
  host::dx::TSimBackend& sim = host::dx::DefaultSim();
  TDxDisplayHandler* handler = new TBatchDrawingHandler;
  SetDisplayHandler(handler);
  handler->SetDisplay(800, 600, false, false, true, false);

  {
    TLuaParticleSystem effect;
    if (!effect.Load("fx/bench.lua")) state.SkipWithError("the effect does not load");
    effect.Update(16);
    if (effect.GetParticleCount(0) != 10000) state.SkipWithError("not 10,000 particles");
    double total = 0, device = 0;
    int frames = 0;
    for (auto _ : state) {
      auto begin = std::chrono::steady_clock::now();
      handler->BeginDraw(true);
      handler->Begin2d();
      host.in2d = true;
      auto start = std::chrono::steady_clock::now();
      effect.Update(16);
      effect.Draw(TVec2(0, 0));
      auto end = std::chrono::steady_clock::now();
      host.in2d = false;
      handler->End2d();
      handler->EndDraw(true);
      auto presented = std::chrono::steady_clock::now();
      double s = std::chrono::duration<double>(end - start).count();
      state.SetIterationTime(s);
      total += s;
      device += std::chrono::duration<double>((start - begin) + (presented - end)).count();
      frames++;
      sim.ClearJournal();
    }
    state.counters["live"] = effect.GetParticleCount(0);
    state.counters["present_ms"] = frames ? device * 1000.0 / frames : 0.0;
    std::printf("particles_frame_ms=%.3f\n", frames ? total * 1000.0 / frames : 0.0);
  }
  SetDisplayHandler(nullptr);
  delete handler;
  SetDisplayHost(nullptr);
  cache.ReleaseAll();
  SetAssetCache(nullptr);
  if (chdir(saved.c_str()) != 0) state.SkipWithError("cwd");
  cmd = "rm -rf '" + host.folder + "'";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("cleanup");
}

}  // namespace

BENCHMARK(BM_ParticlesFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
