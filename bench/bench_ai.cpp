// The computer opponents' search speed and time per move over fixed suites
// of positions made by seeded random play.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <vector>

#include "engine/base/log.h"
#include "game/city/streetsmart.h"
#include "game/classic/vnai.h"

namespace {

using Clock = std::chrono::steady_clock;

// The searching thread's own processor time in seconds: on a loaded machine
// the wall clock also counts the time the thread waited for a core.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct ClassicPosition {
  std::vector<int> moves;  // columns, black first
  // The side to move next. Refused drops are left out of moves, so the sides alternate strictly
  // and a replay can start at 0 and flip after each move.
  int side;
};

// Positions of 4 to 20 checkers with no winner, no opening or bottom-row
// rule and no win in one: every one needs a real search.
const std::vector<ClassicPosition>& ClassicSuite() {
  // Built on the first call and kept, so the runs at each depth search the same 120 positions.
  static std::vector<ClassicPosition> suite = [] {
    std::vector<ClassicPosition> out;
    std::mt19937 gen(4242);
    while (out.size() < 120) {
      TVNai ai(7, 6, false);
      ai.SeedRandom(1);
      ClassicPosition p;
      // Between 4 and 20 tries, not checkers: a try on a column that refuses the drop is used up,
      // but the turn stays with the same side. Ten tries with one refusal leave nine moves.
      int plies = 4 + int(gen() % 17), side = 0;
      bool ok = true;
      for (int i = 0; i < plies && ok; ++i) {
        int c = int(gen() % 7);
        if (ai.Drop(side, c) < 0) continue;
        p.moves.push_back(c);
        // A winner of 2 means neither side has won. Any other value ends the game here, and the
        // position is thrown away below.
        ok = ai.GetWinner() == 2;
        side ^= 1;
      }
      if (!ok || ai.GetPlaced() < 4) continue;
      int other = side ^ 1, remembered = -1;
      bool rule = false;
      // Looks along row 0 for two checkers of the side that just moved, one or two columns apart,
      // with an empty cell to the left of the pair. With checkers in columns 2 and 4 and column 1
      // empty, remembered is 2 when i reaches 4, so the position is dropped. The test for
      // remembered >= 1 also keeps the lookup from reading column -1.
      for (int i = 0; i < 7; ++i) {
        if (ai.GetCell(i, 0) != other) continue;
        if (remembered >= 1 && (i == remembered + 1 || i == remembered + 2) &&
            ai.GetCell(remembered - 1, 0) == TVNai::kEmpty)
          rule = true;
        remembered = i;
      }
      bool winInOne = false;
      for (int c = 0; c < 7; ++c) {
        // Each column is tried on a fresh board with the moves replayed, so one trial drop cannot
        // disturb the next.
        TVNai probe(7, 6, false);
        int s = 0;
        for (int m : p.moves) probe.Drop(s, m), s ^= 1;
        if (probe.Drop(side, c) >= 0 && probe.GetWinner() == side) winInOne = true;
      }
      if (rule || winInOne) continue;
      p.side = side;
      out.push_back(p);
    }
    return out;
  }();
  return suite;
}

// Takes its own copy because it sorts. The index is the nearest rank: for 120 values and q = 0.95,
// 0.95 * 119 + 0.5 = 113.55 gives index 113. The list must hold at least one value, since size() -
// 1 would wrap on an empty one.
double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t i = size_t(q * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Positions, search speed and the spread of the time per move, in ms; the
// cpu_ figures are the same from the thread's processor time.
void ReportTimes(benchmark::State& state, size_t positions, uint64_t nodes, double seconds,
                 const std::vector<double>& ms, const std::vector<double>& cpuMs) {
  state.counters["positions"] = double(positions);
  state.counters["nodes_per_s"] = double(nodes) / seconds;
  // The mean is over searches, not suite positions: three iterations over 120 positions give 360
  // samples. Nodes and seconds are totals over the same searches.
  state.counters["mean_ms"] = seconds * 1000.0 / double(ms.size());
  state.counters["p50_ms"] = Percentile(ms, 0.50);
  state.counters["p95_ms"] = Percentile(ms, 0.95);
  state.counters["max_ms"] = Percentile(ms, 1.0);
  state.counters["cpu_p95_ms"] = Percentile(cpuMs, 0.95);
  state.counters["cpu_max_ms"] = Percentile(cpuMs, 1.0);
}

void BM_ClassicMove(benchmark::State& state) {
  const int depth = int(state.range(0));
  const auto& suite = ClassicSuite();
  TVNai ai(7, 6, false);
  ai.SeedRandom(99);
  std::vector<double> ms, cpuMs;
  uint64_t nodes = 0;
  double seconds = 0;
  for (auto _ : state) {
    double iterationSeconds = 0;
    for (const auto& p : suite) {
      ai.NewGame(7, 6, 4);
      int s = 0;
      for (int m : p.moves) ai.Drop(s, m), s ^= 1;
      // Cleared after the replay and just before the search, so the count read afterwards belongs
      // to this search alone.
      ai.ResetNodeCount();
      int col = -1;
      // The wall clock starts before the thread clock and stops after it, so the wall time also
      // holds the two thread clock readings.
      auto t0 = Clock::now();
      const double c0 = ThreadSeconds();
      ai.ChooseMove(p.side, depth, &col, nullptr);
      cpuMs.push_back((ThreadSeconds() - c0) * 1000.0);
      double dt = std::chrono::duration<double>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(col);
      iterationSeconds += dt;
      ms.push_back(dt * 1000.0);
      nodes += ai.GetNodeCount();
    }
    seconds += iterationSeconds;
    // Only the searches are reported as iteration time. Setting up and replaying the positions
    // stays out, which is why the benchmark is registered with UseManualTime.
    state.SetIterationTime(iterationSeconds);
  }
  ReportTimes(state, suite.size(), nodes, seconds, ms, cpuMs);
}
BENCHMARK(BM_ClassicMove)->Arg(2)->Arg(4)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

struct CityPosition {
  std::vector<std::tuple<int, int, int>> moves;  // colour, kind, column
  int hand[4];
  int color;
};

// Normal fills three of the 15 entries, so it is drawn one time in five. Entries are picked by
// index from the seeded generator, so adding or reordering any changes the suites and makes old
// figures incomparable.
const int kMixedKinds[] = {Normal, Normal, Normal, Heavy, Helium, Bomb, Fire, Water,
                           ShiftLeft, ShiftRight, Level3, Level4, ColorFlip, Drill, Ghost};

// A map crowded with conveyors: random arrows, some of them in chains or
// facing each other. Empty for the plain suites.
struct CityMap {
  std::vector<std::tuple<int, int, int, int>> arrows;  // x, y, dx, dy
};

CityMap ConveyorMap(int width, unsigned seed) {
  CityMap map;
  std::mt19937 gen(seed);
  // Cells may repeat, and each of dx and dy is -1, 0 or 1, so an arrow can also be drawn as (0,
  // 0). The rows 0 to 5 fit the boards 6 high used here.
  for (int k = 0; k < 14; ++k)
    map.arrows.emplace_back(int(gen() % unsigned(width)), int(gen() % 6), int(gen() % 3) - 1, int(gen() % 3) - 1);
  return map;
}

// Has to run before any move is played, both when a suite is made and when it is replayed, so that
// the moves meet the conveyors.
void ApplyMap(TStreetSmart& ai, const CityMap& map) {
  if (map.arrows.empty()) return;
  for (auto [x, y, dx, dy] : map.arrows) ai.SetCellDirection(x, y, dx, dy);
  ai.ServeRequests();
}

// Each width has its own seed, 1007 for 7 columns and 1009 for 9. Nothing is kept between calls.
std::vector<CityPosition> CitySuite(int width, const CityMap& map = {}) {
  std::vector<CityPosition> out;
  std::mt19937 gen(unsigned(1000 + width));
  while (out.size() < 40) {
    TStreetSmart ai(width, 6, 0, 1.0f, false);
    ai.SeedRandom(1);
    ApplyMap(ai, map);
    CityPosition p;
    int plies = 4 + int(gen() % 14), color = 0;
    for (int i = 0; i < plies; ++i) {
      int kind = kMixedKinds[gen() % std::size(kMixedKinds)];
      int c = int(gen() % unsigned(width));
      // An unplayable kind and column costs a try but not the turn, so 4 to 17 tries can leave
      // fewer moves.
      if (!ai.IsPlayable(kind, c)) continue;
      ai.PlayChecker(color, kind, c, 0);
      p.moves.emplace_back(color, kind, c);
      color ^= 1;
    }
    if (ai.Current().mWinner != TStreetSmart::kNoWinner || ai.Current().mNumCheckers < 2) continue;
    // The first slot is always Normal; the other three are drawn from the table and may repeat.
    p.hand[0] = Normal;
    for (int i = 1; i < 4; ++i) p.hand[i] = kMixedKinds[gen() % std::size(kMixedKinds)];
    p.color = color;
    out.push_back(p);
  }
  return out;
}

void CityMoves(benchmark::State& state, const CityMap& map) {
  const int width = int(state.range(0));
  const int skill = int(state.range(1));
  const auto suite = CitySuite(width, map);
  std::vector<double> ms, cpuMs;
  uint64_t nodes = 0;
  double seconds = 0;
  for (auto _ : state) {
    double iterationSeconds = 0;
    for (const auto& p : suite) {
      TStreetSmart ai(width, 6, 0, 1.0f, false);
      ai.SeedRandom(5);
      ai.SetSkill(skill, 1.0f);
      ApplyMap(ai, map);
      for (auto [color, kind, c] : p.moves) ai.PlayChecker(color, kind, c, 0);
      ai.SetHand(p.hand);
      auto t0 = Clock::now();
      const double c0 = ThreadSeconds();
      ai.ChooseMove(p.color);
      cpuMs.push_back((ThreadSeconds() - c0) * 1000.0);
      double dt = std::chrono::duration<double>(Clock::now() - t0).count();
      iterationSeconds += dt;
      ms.push_back(dt * 1000.0);
      // No reset is needed between positions, because each one gets a new object.
      nodes += ai.GetNodeCount();
    }
    seconds += iterationSeconds;
    state.SetIterationTime(iterationSeconds);
  }
  ReportTimes(state, suite.size(), nodes, seconds, ms, cpuMs);
}
void BM_CityMove(benchmark::State& state) { CityMoves(state, {}); }
// One iteration gives 40 samples per width, so p95 is index 37, the third slowest move.
BENCHMARK(BM_CityMove)->Args({7, 6})->Args({9, 6})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same kind of positions on a map crowded with conveyors.
void BM_CityConveyorMove(benchmark::State& state) { CityMoves(state, ConveyorMap(int(state.range(0)), 77)); }
BENCHMARK(BM_CityConveyorMove)->Args({9, 6})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
