// What a player waits for: from starting the program to the main menu's
// first drawn frame, on two cores, under the X server in DISPLAY (run it
// inside xvfb-run). A first start asks for the player's name, so a player
// is made once, untimed, by typing it (bench/seed_player.sh, with xdotool);
// each timed run then starts from a copy of those data folders, without
// their log, and the window is closed. The time is taken from the fork to
// the log line the menu writes when it has drawn its first frame.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {
const char kFirstFrame[] = "Main menu: first frame drawn";

bool LogHas(const std::string& path, const char* text) {
  std::ifstream f(path);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str().find(text) != std::string::npos;
}

void StartupToMenu(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X server: run under xvfb-run");
    return;
  }
  namespace fs = std::filesystem;
  const std::string seed = "/tmp/skv_bench_startup_" + std::to_string(getpid()) + "_seed";
  fs::remove_all(seed);
  std::string make = std::string("bash '") + SKV_SOURCE_DIR + "/bench/seed_player.sh' '" + SKV_PROGRAM + "' '" + seed +
                     "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    fs::remove_all(seed);
    state.SkipWithError("no player could be made (bench/seed_player.sh needs xdotool)");
    return;
  }
  fs::remove(seed + "/data/Quellor/Skyvolt/logfile.txt");
  int run = 0;
  for (auto _ : state) {
    std::string root = "/tmp/skv_bench_startup_" + std::to_string(getpid()) + "_" + std::to_string(run++);
    fs::remove_all(root);
    fs::copy(seed, root, fs::copy_options::recursive);
    std::string log = root + "/data/Quellor/Skyvolt/logfile.txt";
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      cpu_set_t cores;
      CPU_ZERO(&cores);
      CPU_SET(0, &cores);
      CPU_SET(1, &cores);
      sched_setaffinity(0, sizeof cores, &cores);
      setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
      unsetenv("SKYVOLT_HOST");
      // Several runs may overlap the previous one's shut-down.
      execl(SKV_PROGRAM, SKV_PROGRAM, "--multiple", (char*)nullptr);
      _exit(127);
    }
    bool drawn = false;
    double seconds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      if (LogHas(log, kFirstFrame)) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        drawn = true;
        break;
      }
      int status;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (child > 0) {
      kill(child, SIGTERM);
      int status;
      for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    fs::remove_all(root);
    if (!drawn) {
      state.SkipWithError("the menu never drew a frame");
      break;
    }
    state.SetIterationTime(seconds);
  }
  fs::remove_all(seed);
}
BENCHMARK(StartupToMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
