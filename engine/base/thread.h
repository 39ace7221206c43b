// A worker thread that polls a stop flag. The owner starts it and stops it
// by setting the flag and joining; the flag is shared so a running worker
// keeps it alive even when its owner is gone first.
#pragma once

#include <atomic>
#include <memory>
#include <string>

typedef std::atomic<unsigned char> TStopFlag;

class TThreadData;

class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // The thread's work; must return soon after *stop becomes non-zero.
  virtual void Run(TStopFlag* stop) = 0;

  void Start();
  // Sets the flag, waits for Run to return, then clears the flag so the
  // object can be started again. Returns at once for a thread never started.
  void Stop();
  bool ShouldStop() const;
  bool IsRunning() const;
  // Wakes a Pause now (Stop wakes it too).
  void Wake();

 protected:
  // For Run: waits up to ms milliseconds, less when the thread is told to
  // stop or woken. True when it must stop.
  bool Pause(int ms);

 protected:
  // A subclass whose Run reads members must call Stop() in its own
  // destructor, before those members go.
 private:
  TThreadData* mData;
};

// Gives the calling thread the niceness given (lower runs sooner); false,
// with the system's reason, where the process may not.
bool RaiseCurrentThreadPriority(int niceness, std::string* reason);
