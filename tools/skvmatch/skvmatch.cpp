// skvmatch: plays classic games between two computer players, headless.
//   skvmatch classic --red SKILL --black SKILL --games N --seed S [--pack DIR] [--log DIR]
// SKILL is easy, medium or hard. One line per game (winner, moves, who
// moved first, the columns played), then "red_wins=R black_wins=B draws=D".
// The sides take turns to move first. The same seed gives the same games.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "match.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: skvmatch classic --red easy|medium|hard --black easy|medium|hard --games N --seed S "
               "[--pack DIR] [--log DIR]\n");
  return 2;
}

bool IsSkill(const std::string& s) { return s == "easy" || s == "medium" || s == "hard"; }

bool ParseCount(const char* text, long max, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < 0 || v > max) return false;
  *out = v;
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "classic") != 0) return Usage();
  TMatchOptions options;
  options.packDir = SKV_PACK_DIR;
  std::string logDir = "/tmp/skvmatch-log";
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    std::string key = argv[i], value = argv[i + 1];
    long n = 0;
    if (key == "--red" && IsSkill(value)) {
      options.redSkill = value;
    } else if (key == "--black" && IsSkill(value)) {
      options.blackSkill = value;
    } else if (key == "--games" && ParseCount(value.c_str(), 100000, &n) && n > 0) {
      options.games = int(n);
    } else if (key == "--seed" && ParseCount(value.c_str(), 4294967295L, &n)) {
      options.seed = unsigned(n);
    } else if (key == "--pack") {
      options.packDir = value;
    } else if (key == "--log") {
      logDir = value;
    } else {
      std::fprintf(stderr, "skvmatch: bad argument %s %s\n", key.c_str(), value.c_str());
      return Usage();
    }
  }
  std::string error;
  if (!StartMatchEngine(options.packDir, logDir, &error)) {
    std::fprintf(stderr, "skvmatch: %s\n", error.c_str());
    return 1;
  }
  int red = 0, black = 0, draws = 0, stalled = 0;
  for (int i = 0; i < options.games; ++i) {
    TMatchGame game = PlayMatchGame(options, i, i % 2 == 0);
    std::printf("%s\n", FormatMatchGame(i, game).c_str());
    std::fflush(stdout);
    if (!game.finished)
      ++stalled;
    else if (game.winner == 1)
      ++red;
    else if (game.winner == 0)
      ++black;
    else
      ++draws;
  }
  std::printf("red_wins=%d black_wins=%d draws=%d\n", red, black, draws);
  StopMatchEngine();
  if (stalled) {
    std::fprintf(stderr, "skvmatch: %d game(s) stopped without a result\n", stalled);
    return 1;
  }
  return 0;
}
