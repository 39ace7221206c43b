// Scheduled work: tasks run in passes of a task list; timed tasks add a due
// time and a period on a clock (the platform time or a pausable TClock).
#pragma once

#include <cstdint>
#include <list>

// The platform's millisecond time (time since start-up less host pauses).
// The platform installs its source; until then it is the host clock.
int32_t GetPlatformTime();
void SetPlatformTimeSource(int32_t (*source)());

enum { kPassUpdate = 0, kPassDraw = 1 };

class TTask {
 public:
  virtual ~TTask() {}
  virtual bool Ready(int32_t pass) { (void)pass; return true; }
  // false: finished; the list that ran it removes and deletes it.
  virtual bool Run() = 0;
};

class TClock {
 public:
  TClock() {}
  virtual ~TClock() {}
  int32_t GetTime() const;
  void Start();
  // true when it was already paused.
  bool Pause();
  void Reset();
  bool IsPaused() const { return mPaused; }

 private:
  bool mPaused = true;
  bool mStarted = false;
  int32_t mStart = 0;
  int32_t mPausedAt = 0;
  int32_t mSkew = 0;
};

class TTimedTask : public TTask {
 public:
  explicit TTimedTask(TClock* clock = nullptr);
  bool Ready(int32_t pass) override;
  bool Run() override;
  virtual bool Animate() = 0;

  int32_t GetClockTime() const;
  void Schedule(int32_t delay, bool repeat, bool fromNow, bool catchUp);
  void Stop();
  int32_t GetLateness() const;
  void SetClock(TClock* clock);
  TClock* GetClock() const { return mClock; }
  int32_t GetDueTime() const { return mDue; }
  int32_t GetPeriod() const { return mPeriod; }
  bool IsStopped() const { return mDue == -1; }
  void SetRunEveryFrame(bool on) { mEveryFrame = on; }
  bool GetRunEveryFrame() const { return mEveryFrame; }

 protected:
  bool mEveryFrame = false;
  int32_t mDue;
  int32_t mPeriod = 0;
  bool mFromNow = false;
  bool mCatchUp = false;
  TClock* mClock;
};

class TTaskList {
 public:
  TTaskList() {}
  ~TTaskList();
  TTaskList(const TTaskList&) = delete;
  TTaskList& operator=(const TTaskList&) = delete;

  void Add(TTask* task);
  bool Remove(TTask* task);
  void Run(int32_t pass);
  void DeleteAll();
  bool IsIterating() const { return mIterating; }
  int GetCount() const;
  bool Contains(const TTask* task) const;

 private:
  // Removals during a pass mark the entry, not the address, so a new task
  // that reuses a deleted task's address is neither skipped nor leaked.
  struct Entry {
    TTask* task;
    bool removed;   // taken out at the end of the pass
    bool doDelete;  // deleted at the end of the pass
  };
  bool mIterating = false;
  std::list<Entry> mTasks;
};
