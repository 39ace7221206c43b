// Times five kinds of script work in our interpreter and in the reference
// interpreter (the `lua5.1` program, or the one named by the first
// argument) on the same scripts, and prints our time over theirs per kind.
// Each figure is the best of five runs; the reference runs as a child
// process, ours in this process with the libraries a script host opens.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

constexpr int kRuns = 5;
const char* const kKinds[] = {"calls", "numeric", "tables", "strings", "methods"};

using Clock = std::chrono::steady_clock;

int OpenLibs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
  luaopen_string(L);
  luaopen_math(L);
  return 0;
}

// Seconds for one run of the script in our interpreter; negative on failure.
double RunOurs(const std::string& path) {
  Clock::time_point start = Clock::now();
  lua_State* L = lua_open();
  if (L == nullptr) return -1;
  lua_cpcall(L, OpenLibs, nullptr);
  lua_settop(L, 0);
  int status = luaL_loadfile(L, path.c_str());
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) fprintf(stderr, "%s: %s\n", path.c_str(), lua_tostring(L, -1));
  lua_close(L);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? secs : -1;
}

double RunReference(const char* program, const std::string& path) {
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execlp(program, program, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s %s failed\n", program, path.c_str());
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double Best(F run) {
  double best = -1;
  for (int i = 0; i < kRuns; i++) {
    double t = run();
    if (t < 0) return -1;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const char* reference = argc > 1 ? argv[1] : "lua5.1";
  int failures = 0;
  printf("%-8s %10s %10s %7s\n", "kind", "ours (s)", "ref (s)", "ratio");
  for (const char* kind : kKinds) {
    std::string path = std::string(SKV_BENCH_SCRIPTS) + "/" + kind + ".lua";
    double ours = Best([&] { return RunOurs(path); });
    double ref = Best([&] { return RunReference(reference, path); });
    if (ours < 0 || ref <= 0) {
      printf("%-8s %10s\n", kind, "failed");
      failures++;
      continue;
    }
    printf("%-8s %10.3f %10.3f %7.2f\n", kind, ours, ref, ours / ref);
  }
  return failures == 0 ? 0 : 1;
}
