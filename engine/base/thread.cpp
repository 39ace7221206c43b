/*
 * Runs a subclass's Run on its own thread and ends it through a shared stop flag. Start launches
 * ThreadProc with its own references to the flags; Stop sets the flag, wakes a waiting Pause and
 * joins. If the constructor fails to set up the flags, mData stays null, Start does nothing and
 * ShouldStop answers true.
 */
#include "engine/base/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/base/log.h"

class TThreadData {
 public:
  std::thread mThread;
  std::shared_ptr<TStopFlag> mStop;
  std::shared_ptr<std::atomic<bool>> mRunning;
  std::mutex mWakeLock;
  std::condition_variable mWake;
  bool mWoken = false;
};

namespace {
const char kThreadSource[] = "win/thread";

void ThreadProc(TThread* thread, std::shared_ptr<TStopFlag> stop, std::shared_ptr<std::atomic<bool>> running) {
  thread->Run(stop.get());
  TRACE_AT("ThreadProc", kThreadSource, 74);
  running->store(false);
}
}  // namespace

TThread::TThread() : mData(new TThreadData) {
  try {
    mData->mStop = std::make_shared<TStopFlag>(0);
    mData->mRunning = std::make_shared<std::atomic<bool>>(false);
  } catch (const std::exception& e) {
    OnBoostException(e);
    delete mData;
    mData = nullptr;
  }
}

TThread::~TThread() {
  Stop();
  delete mData;
}

void TThread::Start() {
  if (!mData) return;
  // A thread whose Run has returned is still joinable, and assigning over it would end the
  // program.
  if (mData->mThread.joinable()) Stop();
  mData->mStop->store(0);
  mData->mRunning->store(true);
  mData->mThread = std::thread(ThreadProc, this, mData->mStop, mData->mRunning);
}

void TThread::Stop() {
  if (!mData || !mData->mThread.joinable()) return;
  mData->mStop->store(1);
  Wake();
  // Stop belongs to the owner's side: called from inside Run, the thread would be joining itself.
  mData->mThread.join();
  mData->mStop->store(0);
}

bool TThread::ShouldStop() const { return !mData || mData->mStop->load() != 0; }

bool TThread::IsRunning() const { return mData && mData->mRunning->load(); }

void TThread::Wake() {
  if (!mData) return;
  // Taking the lock keeps the wake-up from falling between Pause's check and its sleep. The flag
  // stays set, so a Wake with nobody waiting cuts the next Pause short.
  std::lock_guard<std::mutex> l(mData->mWakeLock);
  mData->mWoken = true;
  mData->mWake.notify_all();
}

bool TThread::Pause(int ms) {
  if (!mData) return true;
  std::unique_lock<std::mutex> l(mData->mWakeLock);
  mData->mWake.wait_for(l, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                        [&] { return mData->mWoken || mData->mStop->load() != 0; });
  mData->mWoken = false;
  return mData->mStop->load() != 0;
}
