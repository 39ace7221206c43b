#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/thread.h"

namespace {
class Worker : public TThread {
 public:
  explicit Worker(bool endAlone) : mEndAlone(endAlone) {}
  ~Worker() override { Stop(); }
  void Run(TStopFlag* stop) override {
    ++mRuns;
    mFlagAtStart = stop->load();
    if (mEndAlone) return;
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mSawStop = true;
  }
  bool mEndAlone;
  std::atomic<int> mRuns{0};
  std::atomic<int> mFlagAtStart{-1};
  std::atomic<bool> mSawStop{false};
};
}  // namespace

TEST(ThreadTest, StopSetsFlagThenJoins) {
  Worker w(false);
  w.Start();
  w.Stop();
  EXPECT_TRUE(w.mSawStop);
  EXPECT_FALSE(w.ShouldStop());  // cleared so it can start again
  EXPECT_FALSE(w.IsRunning());
}

TEST(ThreadTest, ThreadThatEndsByItself) {
  Worker w(true);
  w.Start();
  while (w.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w.Stop();  // returns at once, flag left clear
  EXPECT_FALSE(w.ShouldStop());
  EXPECT_EQ(w.mRuns, 1);
}

TEST(ThreadTest, RestartRunsAgainWithClearFlag) {
  Worker w(false);
  for (int i = 0; i < 2; ++i) {
    w.Start();
    while (w.mRuns != i + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.Stop();
    EXPECT_EQ(w.mFlagAtStart, 0);
  }
  EXPECT_EQ(w.mRuns, 2);
}

TEST(ThreadTest, NeverStartedStopsAtOnce) {
  Worker* w = new Worker(false);
  w->Stop();
  delete w;
  SUCCEED();
}

namespace {
// Pauses for a minute at a time; counts the pauses that ended early.
struct TLongPauser : TThread {
  std::atomic<int> woken{0};
  std::atomic<bool> pausing{false};
  ~TLongPauser() override { Stop(); }
  void Run(TStopFlag*) override {
    for (;;) {
      pausing = true;
      if (Pause(60000)) return;
      ++woken;
    }
  }
};

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

// A pause ends on a wake or a stop, not at its end: Stop would otherwise
// wait the whole minute.
TEST(ThreadTest, PauseEndsOnWakeAndOnStop) {
  TLongPauser t;
  t.Start();
  WaitFor(t.pausing);
  t.Wake();
  while (t.woken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto start = std::chrono::steady_clock::now();
  t.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(1, t.woken.load());
}
