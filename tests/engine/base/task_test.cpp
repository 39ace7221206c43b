/*
 * Exercises the task list, timed tasks and the pausable clock against a time that moves only when
 * gNow is changed. Probe tasks write their name to a trace when they run and "~name" when they are
 * deleted, so one comparison checks both order and lifetime. Ticker notes its due time at each
 * step, which makes catch-up visible. The list deletes a task whose Run returns false, while one
 * taken out with Remove normally belongs to its holder again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "host/win32/clock.h"
#include "engine/base/log.h"
#include "engine/base/task.h"

namespace {
// Runs tasks on a fake platform time the test controls.
int32_t gNow = 0;
// A plain function with no context, so the time it returns has to be a global.
int32_t FakeNow() { return gNow; }

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts at the same time, whatever the one before left; the wrap-around test
    // leaves a negative value.
    gNow = 10000;
    SetPlatformTimeSource(&FakeNow);
  }
  // The source is set through a free function and would otherwise outlast the fixture.
  void TearDown() override { SetPlatformTimeSource(nullptr); }
};

// Null unless a Traced object is alive, and Probe checks for that. Declare Traced before the list:
// locals are destroyed in reverse order, so tasks deleted with the list can still write to the
// trace.
std::vector<std::string>* gTrace = nullptr;

class Probe : public TTask {
 public:
  Probe(const char* name, std::function<bool(Probe*)> body = nullptr) : mName(name), mBody(body) {}
  ~Probe() override {
    // The trace entry comes before the callback, so "~adder" precedes whatever the callback
    // causes.
    if (gTrace) gTrace->push_back(std::string("~") + mName);
    if (mOnDelete) mOnDelete();
  }
  bool Run() override {
    if (gTrace) gTrace->push_back(mName);
    return mBody ? mBody(this) : true;
  }
  // Only the pointer is kept, so the name must outlive the task; the tests pass literals.
  const char* mName;
  std::function<bool(Probe*)> mBody;
  std::function<void()> mOnDelete;
};

struct Traced {
  std::vector<std::string> t;
  Traced() { gTrace = &t; }
  ~Traced() { gTrace = nullptr; }
};

class Ticker : public TTimedTask {
 public:
  explicit Ticker(TClock* clock = nullptr) : TTimedTask(clock) {}
  bool Animate() override {
    // The due time has already moved on by one period when Animate is called, so the first entry
    // is the old due time plus the period.
    steps.push_back(GetDueTime());
    return true;
  }
  std::vector<int32_t> steps;
};
}  // namespace

TEST_F(TaskTest, PassWithAddsAndRemoves) {
  Traced tr;
  TTaskList list;
  Probe* c = new Probe("c");
  Probe* late = new Probe("late");
  Probe* a = new Probe("a", [&](Probe*) {
    list.Remove(c);  // removed before its turn: must not run this pass
    list.Add(late);  // appended while not last: runs in this pass
    return true;
  });
  Probe* b = new Probe("b", [](Probe*) { return false; });  // finished: deleted at once
  list.Add(a);
  list.Add(b);
  list.Add(c);
  list.Run(0);
  EXPECT_EQ(tr.t, (std::vector<std::string>{"a", "b", "~b", "late"}));
  EXPECT_FALSE(list.Contains(c));
  // a and late remain: b was deleted when it finished and c was removed.
  EXPECT_EQ(list.GetCount(), 2);
  delete c;  // a removed task goes back to its holder
}

TEST_F(TaskTest, SelfRemovalThenFinishDeletesOnce) {
  Traced tr;
  TTaskList list;
  list.Add(new Probe("self", [&](Probe* me) {
    list.Remove(me);
    return false;
  }));
  list.Run(0);
  // The second pass would show a task that was still listed or deleted twice.
  list.Run(0);
  EXPECT_EQ(tr.t, (std::vector<std::string>{"self", "~self"}));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TaskTest, DeleteAllDuringPassDeletesEveryTaskOnceAtTheEnd) {
  Traced tr;
  TTaskList list;
  list.Add(new Probe("x"));
  list.Add(new Probe("killer", [&](Probe*) {
    list.DeleteAll();
    return true;
  }));
  list.Add(new Probe("y"));
  list.Run(0);
  // y no longer runs after DeleteAll, yet it is deleted with the others, in list order, once the
  // killer has returned.
  EXPECT_EQ(tr.t, (std::vector<std::string>{"x", "killer", "~x", "~killer", "~y"}));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TaskTest, AddressReuseAfterDeletionDuringPass) {
  // A task removed during a pass and deleted by its holder must not make a
  // new task at the same address be skipped and then dropped.
  Traced tr;
  TTaskList list;
  Probe* victim = new Probe("victim");
  bool replaced = false;
  list.Add(new Probe("swapper", [&](Probe*) {
    // The swap happens in the first pass only, so the second shows whether the new task stayed in
    // the list.
    if (replaced) return true;
    replaced = true;
    list.Remove(victim);
    delete victim;
    list.Add(new Probe("fresh"));  // may well land at victim's address
    return true;
  }));
  list.Add(victim);
  list.Run(0);
  tr.t.clear();
  list.Run(0);
  EXPECT_EQ(tr.t, (std::vector<std::string>{"swapper", "fresh"}));
}

TEST_F(TaskTest, DeleteAllSurvivesDestructorsThatAddOrRemove) {
  Traced tr;
  auto* list = new TTaskList;
  Probe* other = new Probe("other");
  Probe* adder = new Probe("adder");
  adder->mOnDelete = [list] { list->Add(new Probe("orphan")); };
  Probe* remover = new Probe("remover");
  // This Remove comes while DeleteAll is at work. The list still deletes the removed task, as the
  // count of four (adder, remover, other, orphan) shows.
  remover->mOnDelete = [list, other] { list->Remove(other); };
  list->Add(adder);
  list->Add(remover);
  list->Add(other);
  list->DeleteAll();
  EXPECT_EQ(list->GetCount(), 0);
  // Every task, including the one added by a destructor, is deleted once.
  int deletions = 0;
  for (auto& s : tr.t) deletions += s[0] == '~';
  EXPECT_EQ(deletions, 4);
  delete list;
}

TEST_F(TaskTest, DestructorRunsDeleteAll) {
  Traced tr;
  {
    TTaskList list;
    list.Add(new Probe("p"));
  }
  EXPECT_EQ(tr.t, (std::vector<std::string>{"~p"}));
}

TEST_F(TaskTest, TimedTaskCatchUp) {
  Ticker t;
  t.Schedule(100, true, false, true);
  int32_t due = t.GetDueTime();
  EXPECT_EQ(due, gNow + 100);
  gNow = due + 350;
  ASSERT_TRUE(t.Ready(0));
  t.Run();
  // With the time starting at 10000, due is 10100 and now is 10450. The steps see 10200, 10300,
  // 10400 and 10500, and the last lies 50 ahead.
  EXPECT_EQ(t.steps, (std::vector<int32_t>{due + 100, due + 200, due + 300, due + 400}));
  EXPECT_EQ(t.GetDueTime() - gNow, 50);
}

TEST_F(TaskTest, LargeBackupIsLoggedAndRebased) {
  char tmpl[] = "/tmp/skvtaskXXXXXX";
  std::string dir = mkdtemp(tmpl);
  InitLog(str(dir.c_str()));
  Ticker t;
  t.Schedule(100, true, false, true);
  int32_t due = t.GetDueTime();
  gNow = due + 1500;
  t.Run();
  // At 1500 late the backlog is given up: one step runs and the next due time counts from now, not
  // from the old due time.
  EXPECT_EQ(t.steps.size(), 1u);
  EXPECT_EQ(t.GetDueTime(), gNow + 100);
  std::ifstream f(dir + "/logfile.txt");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_NE(ss.str().find("LARGE Backup: 1500"), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

TEST_F(TaskTest, ReadinessAndEveryFrame) {
  struct Case {
    bool everyFrame, stopped, due;
    bool pass0, pass1;
  } cases[] = {
      {false, false, true, true, true},   {false, false, false, false, false},
      {true, false, false, false, true},  {true, true, false, false, true},
      {false, true, false, false, false},
  };
  for (const Case& c : cases) {
    Ticker t;
    t.Schedule(c.due ? 0 : 500, false, true, false);
    // Stop comes before SetRunEveryFrame on purpose. In this order a stopped task is still ready
    // in pass 1; in the reverse order, tested below the loop, Stop wins.
    if (c.stopped) t.Stop();
    t.SetRunEveryFrame(c.everyFrame);
    EXPECT_EQ(t.Ready(0), c.pass0);
    EXPECT_EQ(t.Ready(1), c.pass1);
  }
  Ticker t;
  t.SetRunEveryFrame(true);
  t.Stop();
  EXPECT_FALSE(t.Ready(1));
  EXPECT_EQ(t.GetLateness(), -1);
}

TEST_F(TaskTest, NewTimedTaskIsDueAndZeroPeriodStaysDue) {
  TTaskList list;
  Ticker* t = new Ticker;
  list.Add(t);
  list.Run(0);
  // The fake time has not moved, so the second run shows that a task without a period stays due.
  list.Run(0);
  EXPECT_EQ(t->steps.size(), 2u);
}

TEST_F(TaskTest, ClockPauseStartAndSkew) {
  TClock c;
  EXPECT_EQ(c.GetTime(), 0);
  EXPECT_TRUE(c.IsPaused());
  c.Start();
  gNow += 500;
  EXPECT_EQ(c.GetTime(), 500);
  // Pause returns whether the clock was already paused: false here, true on the second call.
  EXPECT_FALSE(c.Pause());
  gNow += 2000;
  EXPECT_EQ(c.GetTime(), 500);
  EXPECT_TRUE(c.Pause());
  EXPECT_EQ(c.GetTime(), 500);
  c.Start();
  EXPECT_EQ(c.GetTime(), 500);
  gNow += 10;
  EXPECT_EQ(c.GetTime(), 510);
  c.Reset();
  EXPECT_EQ(c.GetTime(), 0);
  c.Start();
  gNow += 7;
  EXPECT_EQ(c.GetTime(), 7);
}

TEST_F(TaskTest, PausedClockFreezesDueTimes) {
  TClock clock;
  clock.Start();
  Ticker t(&clock);
  t.Schedule(100, true, false, false);
  gNow += 50;
  clock.Pause();
  gNow += 5000;
  EXPECT_FALSE(t.Ready(0));
  clock.Start();
  // The clock ran 50 before the pause, so 49 more makes 99, one short of the 100 scheduled. The
  // 5000 spent paused do not count.
  gNow += 49;
  EXPECT_FALSE(t.Ready(0));
  gNow += 1;
  EXPECT_TRUE(t.Ready(0));
}

TEST_F(TaskTest, SetClockKeepsDistanceToDue) {
  TClock clock;
  clock.Start();
  gNow += 3000;
  Ticker t;  // on platform time
  t.Schedule(100, false, true, false);
  t.SetClock(&clock);
  // Platform time is 13000 and the clock shows 3000, so a due time of 13100 becomes 3100.
  EXPECT_EQ(t.GetDueTime(), clock.GetTime() + 100);
  Ticker stopped;
  stopped.Stop();
  stopped.SetClock(&clock);
  // Being stopped must survive the change of clock and not turn into an ordinary due time.
  EXPECT_TRUE(stopped.IsStopped());
}

TEST_F(TaskTest, DueTimesWrapAround) {
  gNow = INT32_MAX - 50;
  Ticker t;
  t.Schedule(100, false, true, false);
  // The sum is made unsigned because signed overflow is undefined. Now starts at 2147483597, so
  // the due time 100 later wraps to -2147483599.
  gNow = (int32_t)((uint32_t)gNow + 99);
  EXPECT_FALSE(t.Ready(0));
  gNow = (int32_t)((uint32_t)gNow + 1);
  EXPECT_TRUE(t.Ready(0));
}
