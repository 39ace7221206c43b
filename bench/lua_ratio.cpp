// Times kinds of script work in our interpreter and in reference
// interpreters on the same plain scripts, and prints our time over theirs
// per kind.
//
//   lua_ratio [--pairs N] [--cpu C] [--busy] [--kind K] [REFERENCE ...]
//
// REFERENCE is a command line split at blanks ("lua5.4", "luajit -joff");
// without one, `lua5.4` and `luajit -joff` are used. Every run is a whole
// process: ours is this program started again with `--run SCRIPT` (the
// libraries a script host opens), a reference is its program with the
// script as argument, and a run's time is the process's CPU time (user and
// system) from the kernel's accounting, start-up included. All runs sit on
// one processor (`--cpu`, else the one this program starts on). A round
// runs ours and then every reference, the first of the round alternating
// between ours and the references, N rounds (7 by default); the figure
// printed per reference is the median over the rounds of our time over its
// time in that round (a round shares the machine's state), next to the
// median times. `--busy` keeps every other processor busy with a spinning
// process while it measures, for the figures under load. This program is
// linked with the C++ run-time built in, so that our start-up, like the
// references', is the C library's alone and not the loading of the C++
// run-time's shared library (some milliseconds a run).
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "lua/lualib.h"

namespace {

const char* const kKinds[] = {"calls", "numeric", "tables", "strings", "methods", "scene", "lists", "keys", "newkeys", "objects"};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

int OpenLibs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
  luaopen_string(L);
  luaopen_math(L);
  return 0;
}

// One run of the script in our interpreter, in this process.
int RunOurs(const char* path) {
  lua_State* L = lua_open();
  if (L == nullptr) return 1;
  lua_cpcall(L, OpenLibs, nullptr);
  lua_settop(L, 0);
  int status = luaL_loadfile(L, path);
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) fprintf(stderr, "%s: %s\n", path, lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}

// CPU seconds of one child process running argv; negative on failure.
double TimeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s %s failed\n", argv[0].c_str(), argv.back().c_str());
    return -1;
  }
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// A spinning process on every processor but `cpu`; their ids.
std::vector<pid_t> StartSpinners(int cpu) {
  std::vector<pid_t> pids;
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  for (int c = 0; c < count; c++) {
    if (c == cpu) continue;
    pid_t pid = fork();
    if (pid == 0) {
      PinTo(c);
      for (;;) __asm__ volatile("");
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

struct KindResult {
  double ours = 0;
  std::vector<double> refs, ratios;  // per reference: median time, median ratio
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--run") == 0) return RunOurs(argv[2]);

  int pairs = 7, cpu = sched_getcpu();
  bool busy = false;
  std::vector<std::string> references, kinds;
  for (int a = 1; a < argc; a++) {
    std::string arg = argv[a];
    if (arg == "--pairs" && a + 1 < argc) {
      pairs = std::max(1, atoi(argv[++a]));
    } else if (arg == "--cpu" && a + 1 < argc) {
      cpu = atoi(argv[++a]);
    } else if (arg == "--busy") {
      busy = true;
    } else if (arg == "--kind" && a + 1 < argc) {
      kinds.push_back(argv[++a]);
    } else {
      references.push_back(arg);
    }
  }
  if (references.empty()) references = {"lua5.4", "luajit -joff"};
  if (kinds.empty()) kinds.assign(std::begin(kKinds), std::end(kKinds));
  if (cpu < 0) cpu = 0;
  PinTo(cpu);

  std::vector<pid_t> spinners;
  if (busy) spinners = StartSpinners(cpu);
  printf("cpu %d, other processors %s, %d rounds, whole-process CPU seconds (medians)\n", cpu,
         busy ? "kept busy" : "left as they are", pairs);

  std::string self = "/proc/self/exe";
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len > 0) self.assign(exe, static_cast<size_t>(len));

  int failures = 0;
  std::vector<std::pair<std::string, KindResult>> results;
  for (const std::string& kind : kinds) {
    std::string path = std::string(SKV_BENCH_SCRIPTS) + "/" + kind + ".lua";
    std::vector<std::string> oursArgv = {self, "--run", path};
    std::vector<double> ours;
    std::vector<std::vector<double>> refTimes(references.size()), ratios(references.size());
    bool ok = TimeProcess(oursArgv) >= 0;  // a warm-up of the file cache
    for (int r = 0; ok && r < pairs; r++) {
      std::vector<double> refRound(references.size());
      double mine = -1;
      if (r % 2 == 0) mine = TimeProcess(oursArgv);
      for (size_t j = 0; j < references.size(); j++) {
        std::vector<std::string> cmd = Words(references[j]);
        cmd.push_back(path);
        refRound[j] = TimeProcess(cmd);
      }
      if (r % 2 == 1) mine = TimeProcess(oursArgv);
      if (mine <= 0) ok = false;
      for (size_t j = 0; ok && j < references.size(); j++) {
        if (refRound[j] <= 0) {
          ok = false;
          break;
        }
        refTimes[j].push_back(refRound[j]);
        ratios[j].push_back(mine / refRound[j]);
      }
      ours.push_back(mine);
    }
    if (!ok) {
      printf("%-8s failed\n", kind.c_str());
      failures++;
      continue;
    }
    KindResult k;
    k.ours = Median(ours);
    for (size_t j = 0; j < references.size(); j++) {
      k.refs.push_back(Median(refTimes[j]));
      k.ratios.push_back(Median(ratios[j]));
    }
    results.emplace_back(kind, k);
    printf("%-8s ours %.3f", kind.c_str(), k.ours);
    for (size_t j = 0; j < references.size(); j++) printf("  %s %.3f", references[j].c_str(), k.refs[j]);
    printf("\n");
    fflush(stdout);
  }

  for (pid_t pid : spinners) kill(pid, SIGKILL);
  for (pid_t pid : spinners) waitpid(pid, nullptr, 0);

  printf("\nmedian of the rounds' ratios, ours / reference\n%-8s", "kind");
  for (const std::string& ref : references) printf(" %14s", ref.c_str());
  printf("\n");
  for (const auto& [kind, k] : results) {
    printf("%-8s", kind.c_str());
    for (double ratio : k.ratios) printf(" %14.2f", ratio);
    printf("\n");
  }
  return failures == 0 ? 0 : 1;
}
