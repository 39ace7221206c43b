/*
 * Runs tasks from a list and decides when timed ones are due. A list pass asks each task whether
 * it is Ready and, if so, calls Run; a timed task moves its due time on and calls Animate. Times
 * are 32-bit milliseconds that may wrap, so sums and differences are done unsigned and compared by
 * the sign of the difference. A due time of -1 marks a stopped task.
 */
#include "engine/base/task.h"

#include "host/win32/clock.h"
#include "engine/base/log.h"

namespace {
int32_t HostTime() { return (int32_t)timeGetTime(); }
int32_t (*gTimeSource)() = &HostTime;
}  // namespace

int32_t GetPlatformTime() { return gTimeSource(); }

void SetPlatformTimeSource(int32_t (*source)()) { gTimeSource = source ? source : &HostTime; }

// ---- TClock

int32_t TClock::GetTime() const {
  if (mPaused) return mPausedAt;
  return (int32_t)((uint32_t)GetPlatformTime() - (uint32_t)mStart - (uint32_t)mSkew);
}

void TClock::Start() {
  if (!mPaused) return;
  mPaused = false;
  if (!mStarted) {
    mStarted = true;
    mStart = GetPlatformTime();
    mPausedAt = 0;
    mSkew = 0;
  } else {
    // The skew absorbs the time spent paused. Started at 1000, paused at 1500 and resumed at 1800,
    // it is 1800 - 1000 - 500 = 300, so the clock goes on from 500.
    mSkew = (int32_t)((uint32_t)GetPlatformTime() - (uint32_t)mStart - (uint32_t)mPausedAt);
  }
}

bool TClock::Pause() {
  if (mPaused) return true;
  // Read before the flag is set, since a paused clock answers with the old mPausedAt.
  mPausedAt = GetTime();
  mPaused = true;
  return false;
}

void TClock::Reset() {
  mStart = GetPlatformTime();
  mPausedAt = 0;
  mSkew = 0;
  mPaused = true;
}

// ---- TTimedTask

namespace {
inline int32_t Diff(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t Add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
}  // namespace

TTimedTask::TTimedTask(TClock* clock) : mClock(clock) { mDue = GetClockTime(); }

int32_t TTimedTask::GetClockTime() const { return mClock ? mClock->GetTime() : GetPlatformTime(); }

void TTimedTask::Schedule(int32_t delay, bool repeat, bool fromNow, bool catchUp) {
  mFromNow = fromNow;
  mCatchUp = catchUp;
  // Counting from the former due time keeps a steady beat: due at 1000 and delayed by 100 gives
  // 1100, even when called at 1030. A stopped task has no such time and counts from now.
  int32_t base = (fromNow || mDue == -1) ? GetClockTime() : mDue;
  mDue = Add(base, delay);
  mPeriod = repeat ? delay : 0;
}

void TTimedTask::Stop() {
  mDue = -1;
  mEveryFrame = false;
}

int32_t TTimedTask::GetLateness() const {
  if (mDue == -1) return -1;
  return Diff(GetClockTime(), mDue);
}

void TTimedTask::SetClock(TClock* clock) {
  int32_t late = GetLateness();
  mClock = clock;
  // A task 20 ms late stays 20 ms late: if the new clock reads 500, it is due at 480.
  if (late != -1) mDue = Diff(GetClockTime(), late);
}

bool TTimedTask::Ready(int32_t pass) {
  if (mDue != -1 && Diff(GetClockTime(), mDue) >= 0) return true;
  return pass == kPassDraw && mEveryFrame;
}

bool TTimedTask::Run() {
  int32_t now = GetClockTime();
  int32_t late = Diff(now, mDue);
  if (late > 1000) {
    LogMessage("LARGE Backup: %d", late);
    // More than a second behind, the backlog is dropped so that catching up does not run a long
    // burst.
    mDue = GetClockTime();
  }
  bool result;
  do {
    // Set before Animate, so a Schedule or Stop made inside it holds. With catch-up, period 100,
    // due 1000 and now 1250, Animate runs three times, leaving 1300.
    mDue = mFromNow ? Add(now, mPeriod) : Add(mDue, mPeriod);
    result = Animate();
  } while (result && mCatchUp && mDue != -1 && Diff(mDue, now) < 0);
  return result;
}

// ---- TTaskList

TTaskList::~TTaskList() { DeleteAll(); }

void TTaskList::Add(TTask* task) {
  if (task) mTasks.push_back(Entry{task, false, false});
}

bool TTaskList::Remove(TTask* task) {
  for (auto it = mTasks.begin(); it != mTasks.end(); ++it) {
    if (it->task != task || it->removed) continue;
    if (mIterating) {
      // The entry must stay in place while the pass walks the list. The task is not deleted here;
      // it goes back to the caller.
      it->removed = true;
    } else {
      mTasks.erase(it);
    }
    return true;
  }
  return false;
}

void TTaskList::Run(int32_t pass) {
  // A pass started from inside a pass would invalidate the outer walk.
  if (mIterating) return;
  mIterating = true;
  for (auto it = mTasks.begin(); it != mTasks.end();) {
    // Taken before Run because this entry may be erased. A task added by the last entry therefore
    // waits for the next pass.
    auto next = std::next(it);
    if (!it->removed) {
      TTask* task = it->task;
      if (task->Ready(pass) && !task->Run()) {
        // Its own Run may have marked it removed; it goes either way, once.
        mTasks.erase(it);
        // Deleted after its entry is gone, so a destructor that calls Remove on itself finds
        // nothing.
        delete task;
      }
    }
    it = next;
  }
  mIterating = false;

  std::list<TTask*> toDelete;
  for (auto it = mTasks.begin(); it != mTasks.end();) {
    if (it->removed) {
      if (it->doDelete) toDelete.push_back(it->task);
      it = mTasks.erase(it);
    } else {
      ++it;
    }
  }
  // Deleted only after the sweep, since a destructor may change the list.
  for (TTask* t : toDelete) delete t;
}

void TTaskList::DeleteAll() {
  if (mIterating) {
    for (Entry& e : mTasks) {
      e.removed = true;
      e.doDelete = true;
    }
    return;
  }
  // A destructor may add or remove tasks: take the tasks out first, and go
  // again for any that were added meanwhile.
  while (!mTasks.empty()) {
    std::list<Entry> gone;
    gone.swap(mTasks);
    for (Entry& e : gone) delete e.task;
  }
}

int TTaskList::GetCount() const {
  int n = 0;
  for (const Entry& e : mTasks)
    if (!e.removed) ++n;
  return n;
}

bool TTaskList::Contains(const TTask* task) const {
  for (const Entry& e : mTasks)
    if (e.task == task && !e.removed) return true;
  return false;
}
