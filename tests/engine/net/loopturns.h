// A main loop for the tests: each turn runs the poll step a frame would,
// then waits for the next frame. What it measures is what the loop does
// while a request is pending: how many turns it took and the longest one.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

struct TLoopTurns {
  int turns = 0;
  double longestMs = 0;
  bool done = false;

  // Turns until step says done, at most limitMs; a frame every 10 ms.
  void Run(const std::function<bool()>& step, int limitMs = 20000) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done && Clock::now() < end) {
      auto start = Clock::now();
      done = step();
      longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++turns;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};
