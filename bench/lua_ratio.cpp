// Times seven kinds of script work in our interpreter and in the reference
// interpreter (the `lua5.1` program, or the one named by the first
// argument) on the same scripts, and prints our time over theirs per kind.
// The two interpreters take turns, eleven runs each; times are CPU seconds
// (user and system), so that other work on the machine disturbs them less
// than wall time. Two ratios are printed: best over best, and the median of
// the ratios of the runs taken in turn (a pair shares the machine's state). The reference runs as a child
// process (its start-up included), ours in this process with the libraries
// a script host opens.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "lua/lualib.h"

namespace {

constexpr int kRuns = 11;
const char* const kKinds[] = {"calls", "numeric", "tables", "strings", "methods", "scene", "lists"};

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

int OpenLibs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
  luaopen_string(L);
  luaopen_math(L);
  return 0;
}

// Seconds for one run of the script in our interpreter; negative on failure.
double RunOurs(const std::string& path) {
  double start = CpuSeconds();
  lua_State* L = lua_open();
  if (L == nullptr) return -1;
  lua_cpcall(L, OpenLibs, nullptr);
  lua_settop(L, 0);
  int status = luaL_loadfile(L, path.c_str());
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) fprintf(stderr, "%s: %s\n", path.c_str(), lua_tostring(L, -1));
  lua_close(L);
  double secs = CpuSeconds() - start;
  return status == 0 ? secs : -1;
}

double RunReference(const char* program, const std::string& path) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execlp(program, program, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s %s failed\n", program, path.c_str());
    return -1;
  }
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Timing {
  double ours = -1, ref = -1;  // best of each
  double medianRatio = 0;      // median of the pairs' ratios
};

// Both interpreters, the runs alternating.
bool TimePair(const std::string& path, const char* reference, Timing* t) {
  std::vector<double> ratios;
  for (int i = 0; i < kRuns; i++) {
    double a = RunOurs(path);
    double b = RunReference(reference, path);
    if (a < 0 || b <= 0) return false;
    if (t->ours < 0 || a < t->ours) t->ours = a;
    if (t->ref < 0 || b < t->ref) t->ref = b;
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  t->medianRatio = ratios[ratios.size() / 2];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* reference = argc > 1 ? argv[1] : "lua5.1";
  int failures = 0;
  printf("%-8s %12s %12s %10s %12s\n", "kind", "ours (cpu s)", "ref (cpu s)", "best/best", "median pair");
  for (const char* kind : kKinds) {
    std::string path = std::string(SKV_BENCH_SCRIPTS) + "/" + kind + ".lua";
    Timing t;
    if (!TimePair(path, reference, &t)) {
      printf("%-8s %12s\n", kind, "failed");
      failures++;
      continue;
    }
    printf("%-8s %12.3f %12.3f %10.2f %12.2f\n", kind, t.ours, t.ref, t.ours / t.ref, t.medianRatio);
  }
  return failures == 0 ? 0 : 1;
}
