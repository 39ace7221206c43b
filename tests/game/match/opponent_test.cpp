// The test opponent's variable: what a real-program test writes, and the
// values that must give no opponent at all rather than half of one.
#include <gtest/gtest.h>

#include <vector>

#include "game/match/player.h"

namespace {

struct TOpponentCase {
  const char* value;
  bool seeded;
  unsigned seed;
  std::vector<int> columns;
};

TEST(TestOpponent, ItsVariableIsReadWholeOrNotAtAll) {
  const TOpponentCase cases[] = {
      {nullptr, false, 0, {}},
      {"", false, 0, {}},
      {"seed=7", true, 7, {}},
      {"seed=4294967295", true, 4294967295u, {}},
      // Scripted columns alone come from seed 1.
      {"columns=0,8", true, 1, {0, 8}},
      {"seed=12 columns=0,8,1,7", true, 12, {0, 8, 1, 7}},
      {"  columns=3  seed=2 ", true, 2, {3}},
      // Half-read values: nothing.
      {"seed=", false, 0, {}},
      {"seed=-1", false, 0, {}},
      {"seed=4294967296", false, 0, {}},
      {"seed=7x", false, 0, {}},
      {"columns=", false, 0, {}},
      {"columns=0,,1", false, 0, {}},
      {"columns=0,", false, 0, {}},
      {"columns=64", false, 0, {}},
      {"columns=-1", false, 0, {}},
      {"seed=7 colour=red", false, 0, {}},
      {"seed=7,columns=1", false, 0, {}},
  };
  for (const TOpponentCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    TTestOpponent t = ParseTestOpponent(c.value);
    EXPECT_EQ(t.seeded, c.seeded);
    EXPECT_EQ(t.seed, c.seed);
    EXPECT_EQ(t.columns, c.columns);
  }
}

}  // namespace
