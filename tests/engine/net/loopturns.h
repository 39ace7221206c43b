// A main loop for the tests: each turn runs the poll step a frame would,
// then waits for the next frame. What it measures is what the loop does
// while a request is pending: how many turns it took, and the longest turn
// in the main thread's own processor time, which a busy machine does not
// stretch the way it stretches the time on the clock.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

struct TLoopTurns {
  int turns = 0;
  double longestMs = 0;       // processor time of the thread
  double longestClockMs = 0;  // for the message only
  bool done = false;

  static double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  }

  // Turns until step says done, at most limitMs; a frame every 10 ms.
  void Run(const std::function<bool()>& step, int limitMs = 60000) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done && Clock::now() < end) {
      auto start = Clock::now();
      double cpu = ThreadMs();
      done = step();
      longestMs = std::max(longestMs, ThreadMs() - cpu);
      longestClockMs =
          std::max(longestClockMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++turns;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};
