// What the city searcher's three sources share: their assertion source and
// the check that logs a condition in its usual text, whatever the spelling
// in the code.
#pragma once

#include "game/match/checker.h"
#include "engine/base/log.h"

namespace streetsmart {
inline constexpr char kSource[] = "streetsmart";
inline bool IsLevel(int kind) { return kind == Level3 || kind == Level4; }
inline constexpr int kListStride = 17;  // a cell's list: 16 places and the end mark
}  // namespace streetsmart

#define CHECK_AS(cond, text, line) \
  do {                             \
    if (!(cond)) AssertFailed(text, streetsmart::kSource, line); \
  } while (0)
