// skvmatch: plays classic and city games between two computer players,
// headless.
//   skvmatch classic --red SKILL --black SKILL --games N --seed S [--pack DIR] [--log DIR]
// SKILL is easy, medium or hard. One line per game (winner, moves, who
// moved first, the columns played), then "red_wins=R black_wins=B draws=D".
// The sides take turns to move first.
//   skvmatch city --city C --lot L [--player KIND] [--games N] [--seed S] [--jobs J] [--pack DIR] [--log DIR]
//   skvmatch city --all [--player KIND] [--games N] [--seed S] [--jobs J] [--pack DIR] [--log DIR]
// The lot's computer opponent (red) against a player of KIND holding the
// player's hand (black): "newcomer" (plain four in a row, two or three
// moves deep, blind to money) or "seasoned" (the default: runs and money
// valued as the computer does, four moves deep). --all plays N games
// (20 unless given) on every lot of every city and then prints the
// player's win rate per lot and each city's average. One line per game
// (winner, turns, both final scores), then "callback_timeouts=T"
// (animation call-backs the matches had to stand in for) and
// "red_wins=R black_wins=B draws=D hung=H". The games run in up to J
// processes at a time (at most 6, as many as there are cores unless
// given); the same seed (1 unless given) gives the same games.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "city.h"
#include "match.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: skvmatch classic --red easy|medium|hard --black easy|medium|hard --games N --seed S "
               "[--pack DIR] [--log DIR]\n"
               "       skvmatch city --city C --lot L [--player newcomer|seasoned] [--games N] [--seed S] [--jobs J] "
               "[--pack DIR] [--log DIR]\n"
               "       skvmatch city --all [--player newcomer|seasoned] [--games N] [--seed S] [--jobs J] "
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

// The closing counts: winner 1 is red, 0 black, anything else a draw.
struct TTally {
  int red = 0, black = 0, draws = 0, unfinished = 0;
  void Count(bool finished, int winner) {
    if (!finished)
      ++unfinished;
    else if (winner == 1)
      ++red;
    else if (winner == 0)
      ++black;
    else
      ++draws;
  }
};

struct TCityArgs {
  bool all = false;
  long city = -1, lot = -1, games = -1;
  unsigned seed = 1;
  long jobs = 0;
  TCityPlayerKind kind = TCityPlayerKind::kSeasoned;
};

constexpr long kMaxJobs = 6;
// --all plays this many games a lot unless --games says otherwise.
constexpr long kAllGamesPerLot = 20;

int DefaultJobs() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return int(std::max(1L, std::min(kMaxJobs, cores)));
}

// The player's wins of each lot, as a share of its games, and each city's
// average of its lots' shares.
void PrintWinTable(const std::vector<TCityPlay>& plays, const std::vector<TCityGame>& games, const TCityArgs& args) {
  std::map<std::pair<int, int>, std::pair<int, int>> lots;  // (city, lot) -> (wins, games)
  for (size_t i = 0; i < plays.size(); ++i) {
    auto& tally = lots[{plays[i].city, plays[i].lot}];
    tally.first += games[i].finished && games[i].winner == 0;
    ++tally.second;
  }
  std::printf("win rates of the %s player (black) against each lot's computer, seed %u:\n",
              CityPlayerKindName(args.kind), args.seed);
  std::printf("city lot  wins  rate\n");
  int city = -1;
  double sum = 0;
  int count = 0;
  auto closeCity = [&]() {
    if (count) std::printf("city %d average %.0f%%\n", city, 100.0 * sum / count);
  };
  for (const auto& [key, tally] : lots) {
    if (key.first != city) {
      closeCity();
      city = key.first;
      sum = 0;
      count = 0;
    }
    double rate = double(tally.first) / tally.second;
    std::printf("%4d %3d %2d/%-3d %3.0f%%\n", key.first, key.second, tally.first, tally.second, 100.0 * rate);
    sum += rate;
    ++count;
  }
  closeCity();
}

int CityMain(int argc, char** argv) {
  TCityArgs args;
  std::string packDir = SKV_PACK_DIR, logDir = "/tmp/skvmatch-log";
  for (int i = 2; i < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--all") {
      args.all = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    std::string value = argv[i + 1];
    long n = 0;
    if (key == "--city" && ParseCount(value.c_str(), 99, &n)) {
      args.city = n;
    } else if (key == "--lot" && ParseCount(value.c_str(), 99, &n)) {
      args.lot = n;
    } else if (key == "--games" && ParseCount(value.c_str(), 100000, &n) && n > 0) {
      args.games = n;
    } else if (key == "--seed" && ParseCount(value.c_str(), 4294967295L, &n)) {
      args.seed = unsigned(n);
    } else if (key == "--jobs" && ParseCount(value.c_str(), kMaxJobs, &n) && n > 0) {
      args.jobs = n;
    } else if (key == "--player" && ParseCityPlayerKind(value, &args.kind)) {
    } else if (key == "--pack") {
      packDir = value;
    } else if (key == "--log") {
      logDir = value;
    } else {
      std::fprintf(stderr, "skvmatch: bad argument %s %s\n", key.c_str(), value.c_str());
      return Usage();
    }
  }
  if (args.all == (args.city >= 0 || args.lot >= 0) || (!args.all && (args.city < 0 || args.lot < 0)))
    return Usage();
  if (args.games < 0) args.games = args.all ? kAllGamesPerLot : 1;
  if (args.jobs == 0) args.jobs = DefaultJobs();
  std::string error;
  if (!StartMatchEngine(packDir, logDir, &error) || !StartCityMatches(&error)) {
    std::fprintf(stderr, "skvmatch: %s\n", error.c_str());
    return 1;
  }
  // (city, lot, game of the lot): a lot's games under --all are the same
  // games as when the lot is played alone.
  std::vector<TCityPlay> plays;
  if (args.all) {
    for (int c = 0; c < CityCount(); ++c)
      for (int l = 0; l < CityLotCount(c); ++l)
        for (long g = 0; g < args.games; ++g) plays.push_back({c, l, int(g)});
  } else if (args.city < CityCount() && args.lot < CityLotCount(int(args.city))) {
    for (long g = 0; g < args.games; ++g) plays.push_back({int(args.city), int(args.lot), int(g)});
  } else {
    std::fprintf(stderr, "skvmatch: the campaign has no lot %ld of city %ld\n", args.lot, args.city);
    StopCityMatches();
    StopMatchEngine();
    return 1;
  }
  TTally tally;
  int timeouts = 0;
  std::vector<TCityGame> games =
      PlayCityGames(plays, args.seed, args.kind, int(args.jobs), [&](size_t i, const TCityGame& game) {
        std::printf("%s\n", FormatCityGame(int(i), game).c_str());
        std::fflush(stdout);
        tally.Count(game.finished, game.winner);
        timeouts += game.callbackTimeouts;
      });
  if (args.all) PrintWinTable(plays, games, args);
  std::printf("callback_timeouts=%d\n", timeouts);
  std::printf("red_wins=%d black_wins=%d draws=%d hung=%d\n", tally.red, tally.black, tally.draws, tally.unfinished);
  StopCityMatches();
  StopMatchEngine();
  return tally.unfinished ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "city") == 0) return CityMain(argc, argv);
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
  TTally tally;
  for (int i = 0; i < options.games; ++i) {
    TMatchGame game = PlayMatchGame(options, i, i % 2 == 0);
    std::printf("%s\n", FormatMatchGame(i, game).c_str());
    std::fflush(stdout);
    tally.Count(game.finished, game.winner);
  }
  std::printf("red_wins=%d black_wins=%d draws=%d\n", tally.red, tally.black, tally.draws);
  int stalled = tally.unfinished;
  StopMatchEngine();
  if (stalled) {
    std::fprintf(stderr, "skvmatch: %d game(s) stopped without a result\n", stalled);
    return 1;
  }
  return 0;
}
