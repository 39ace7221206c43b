/*
 * Runs a TThread's Run on a std::thread steered by two shared atomic flags. Start clears the stop
 * flag and launches; Stop raises it and joins, so Run must poll ShouldStop to end.
 */
#include "thread.h"

#include <thread>

#include "log.h"

class TThreadData {
 public:
  std::thread mThread;
  std::shared_ptr<TStopFlag> mStop;
  std::shared_ptr<std::atomic<bool>> mRunning;
};

namespace {
const char kSource[] = "win/thread";

void ThreadProc(TThread* thread, std::shared_ptr<TStopFlag> stop, std::shared_ptr<std::atomic<bool>> running) {
  thread->Run(stop.get());
  TRACE_AT("ThreadProc", kSource, 74);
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
  if (mData->mThread.joinable()) Stop();
  mData->mStop->store(0);
  // Raised before the launch: set afterwards, it could overwrite the false that a quickly finished
  // ThreadProc has stored.
  mData->mRunning->store(true);
  mData->mThread = std::thread(ThreadProc, this, mData->mStop, mData->mRunning);
}

void TThread::Stop() {
  // A thread whose Run has returned stays joinable until joined here.
  if (!mData || !mData->mThread.joinable()) return;
  mData->mStop->store(1);
  mData->mThread.join();
  mData->mStop->store(0);
}

// Without data the answer is true, so a polling loop ends.
bool TThread::ShouldStop() const { return !mData || mData->mStop->load() != 0; }

bool TThread::IsRunning() const { return mData && mData->mRunning->load(); }
