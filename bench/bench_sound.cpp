// Sound: the cost of mixing and refilling 32 streams, as a share of one
// core, and whether streams keep ahead of the play cursor while another
// thread holds the manager's lock in 200 ms bursts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/dsound/mixer.h"
#include "host/win32/clock.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"
#include "tools/testfiles/oggmaker.h"

namespace {

constexpr int kStreams = 32;

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// 32 different 4-second tones in a temporary assets folder.
struct Files {
  std::string dir;
  Files() {
    char tmpl[] = "/tmp/skv_bench_sound_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = std::string(tmpl) + "/";
    for (int i = 0; i < kStreams; ++i)
      WriteBytes(dir + "m" + std::to_string(i) + ".ogg", MakeOgg({44100, 2, 0, 4.0, 0, 200.0 + 25 * i, 0.02}));
  }
  ~Files() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
};

Files& GetFiles() {
  static Files f;
  return f;
}

struct Rig {
  TStandaloneSoundHost host;
  TSoundManager* manager = nullptr;
  std::vector<TSoundRef> sounds;

  Rig(bool worker, bool preload) {
    host.mAssetsFolder = GetFiles().dir.c_str();
    SetSoundHost(&host);
    host::dsound::SetOutput(host::dsound::Output::kManual);
    host::dsound::ResetStats();
    manager = new TSoundManager(&host);
    manager->SetWorkerEnabled(worker);
    host.mManager = manager;
    if (!manager->Init()) std::abort();
    for (int i = 0; i < kStreams; ++i) {
      TSoundRef s = TSound::Get(("m" + std::to_string(i) + ".ogg").c_str(), preload, kSoundGroupMusic);
      if (!s || s->Play(true) < 0) std::abort();
      sounds.push_back(s);
    }
  }
  ~Rig() {
    sounds.clear();
    delete manager;
    host.mManager = nullptr;
    SetSoundHost(nullptr);
    host::dsound::SetOutput(host::dsound::Output::kDefault);
  }
};

// One iteration is one second of audio: 100 pulls of 10 ms and the worker's
// update every 50 ms, on the fake clock so nothing waits.
void MixOneSecond(benchmark::State& state, bool preload) {
  GetFiles();
  host::UseFakeClock(true);
  host::SetFakeTime(10000);
  {
    Rig rig(false, preload);
    std::vector<int16_t> chunk(441 * 2);
    int ms = 0;
    for (auto _ : state) {
      for (int step = 0; step < 100; ++step) {
        host::dsound::Pull(chunk.data(), 441);
        benchmark::DoNotOptimize(chunk.data());
        host::AdvanceFakeTime(10);
        ms += 10;
        if (ms % 50 == 0) rig.manager->Update();
      }
    }
    // CPU seconds per second of audio: the share of one core.
    state.counters["core_share"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate |
                                                                                       benchmark::Counter::kInvert);
    state.counters["underrun_frames"] = (double)host::dsound::GetStats().underrunFrames;
  }
  host::UseFakeClock(false);
}

void BM_Mix32StreamedOgg(benchmark::State& state) { MixOneSecond(state, false); }
void BM_Mix32PreloadedOgg(benchmark::State& state) { MixOneSecond(state, true); }

// Ten seconds of real time: a device thread pulls 10 ms every 10 ms, the
// real worker refills, and another thread holds the manager's lock for
// 200 ms at a time with 50 ms between.
void BM_LockBurstsTenSeconds(benchmark::State& state) {
  GetFiles();
  for (auto _ : state) {
    Rig rig(true, false);
    std::atomic<bool> done{false};
    std::thread device([&] {
      std::vector<int16_t> chunk(441 * 2);
      auto next = std::chrono::steady_clock::now();
      while (!done) {
        host::dsound::Pull(chunk.data(), 441);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
    std::thread locker([&] {
      while (!done) {
        rig.manager->Lock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rig.manager->Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    done = true;
    device.join();
    locker.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    host::dsound::Stats st = host::dsound::GetStats();
    state.counters["underrun_frames"] = (double)st.underrunFrames;
    state.counters["frames_mixed"] = (double)st.framesMixed;
    state.counters["streams_playing"] = st.playing;
    state.counters["core_share"] = (ProcessCpuSeconds() - cpu0) / wall;
  }
}

}  // namespace

BENCHMARK(BM_Mix32StreamedOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix32PreloadedOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockBurstsTenSeconds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
