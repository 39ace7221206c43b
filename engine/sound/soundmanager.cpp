/*
 * Opens the DirectSound device and carries each stream from playing to destroyed. AddStream puts a
 * stream in the active list; the worker's Update moves finished ones to the retired list, and
 * ProcessEvents destroys them on the main thread. Both lists and the volumes are shared between
 * threads under one recursive lock, so methods that hold it can call each other freely. Init must
 * succeed before streams are serviced; until then Update retires whatever is active.
 */
#include "engine/sound/soundmanager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "engine/base/log.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundstream.h"
#include "engine/base/thread.h"

namespace {
const char kSoundManagerSource[] = "platform/soundmanager";
constexpr int kWorkerPeriodMs = 50;
constexpr int kSweepPeriodMs = 500;
}  // namespace

// Every 50 ms: under the manager's lock, one update. It ends by its stop
// flag and a join, so shut-down never waits on a polled exit code.
class TSoundWorker : public TThread {
 public:
  explicit TSoundWorker(TSoundManager* manager) : mManager(manager) {}
  ~TSoundWorker() override { Stop(); }

  void Run(TStopFlag* stop) override {
    TSoundManagerData* data = mManager->mData;
    while (!*stop && !data->mQuit) {
      mManager->Lock();
      // The destructor sets mQuit under this same lock, so once it has done so no further update
      // starts.
      if (!data->mQuit) mManager->Update();
      mManager->Unlock();
      // Waits with the lock released, so other threads can get in between updates.
      Pause(kWorkerPeriodMs);
    }
  }

 private:
  TSoundManager* mManager;
};

TSoundManager::TSoundManager(TSoundHost* host)
    : mData(new TSoundManagerData), mHost(host ? host : GetSoundHost()) {}

bool TSoundManager::Init() {
  if (mInitCalled) return true;
  mInitCalled = true;

  // Started before the device is opened: the worker is needed even without sound, since it then
  // retires the streams that would otherwise stay active.
  if (mWorkerEnabled) {
    mData->mWorker = new TSoundWorker(this);
    mData->mWorker->Start();
  }
  if (mHost->IsScreenSaver()) return false;

  // Must run before mInitialized is set, because from then on the worker reads this clock in
  // Sweep.
  mSweepClock.Reset();
  mSweepClock.Start();

  LPDIRECTSOUND ds = nullptr;
  HRESULT hr = DirectSoundCreate(nullptr, &ds, nullptr);
  if (hr != DS_OK) {
    LogMessage("DX Error: %s, File %s, Line %d", mHost->ErrorText(hr), kSoundManagerSource, 167);
    return false;
  }
  {
    // Stored at once, so the destructor releases the device even if a later step fails.
    TSoundLock lock(this);
    mData->mDirectSound = ds;
  }
  DSCAPS caps = {};
  caps.dwSize = sizeof caps;
  ds->GetCaps(&caps);
  hr = ds->SetCooperativeLevel(mHost->GetWindow(), DSSCL_PRIORITY);
  if (hr != DS_OK) {
    LogMessage("DX Error: %s, File %s, Line %d", mHost->ErrorText(hr), kSoundManagerSource, 182);
    return false;
  }
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  LPDIRECTSOUNDBUFFER primary = nullptr;
  hr = ds->CreateSoundBuffer(&desc, &primary, nullptr);
  if (hr != DS_OK) {
    LogMessage("DX Error: %s, File %s, Line %d", mHost->ErrorText(hr), kSoundManagerSource, 187);
    return false;
  }
  // 16-bit stereo at 44100 Hz: a frame is 2 x 2 = 4 bytes, so a second is 44100 x 4 = 176400
  // bytes.
  WAVEFORMATEX wf = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  primary->SetFormat(&wf);
  {
    TSoundLock lock(this);
    mData->mPrimary = primary;
  }
  mInitialized = true;
  return true;
}

TSoundManager::~TSoundManager() {
  {
    TSoundLock lock(this);
    mData->mQuit = true;
  }
  // Joined without the lock held: the worker may be waiting for it, and a join under the lock
  // would then never return.
  if (TSoundWorker* w = mData->mWorker) {
    w->Wake();
    w->Stop();
    delete w;
    mData->mWorker = nullptr;
  }
  mShuttingDown = true;
  {
    TSoundLock lock(this);
    // Destroyed while the lists still exist: the destructors tell their
    // sounds and take this lock again.
    std::vector<boost::shared_ptr<TSoundStream>> gone;
    // Swapped out before clearing, so a destructor that reaches the manager's list finds it empty
    // and not half cleared. Streams go before the primary buffer and the device.
    gone.swap(mData->mRetired);
    gone.clear();
    gone.swap(mData->mActive);
    gone.clear();
    if (mData->mPrimary) mData->mPrimary->Release();
    mData->mPrimary = nullptr;
    if (mData->mDirectSound) mData->mDirectSound->Release();
    mData->mDirectSound = nullptr;
  }
  delete mData;
}

// Takes ownership of a stream made with new. Add a stream only once: a second call would start a
// separate reference count and delete it twice.
void TSoundManager::AddStream(TSoundStream* stream) {
  if (!stream) return;
  TSoundLock lock(this);
  boost::shared_ptr<TSoundStream> owned(stream);
  stream->mSelf = owned;
  mData->mActive.push_back(owned);
}

void TSoundManager::RemoveStream(TSoundStream* stream) {
  TSoundLock lock(this);
  // Declared after the lock, so it is destroyed before the lock is released; if it holds the last
  // reference, the stream dies under the lock.
  boost::shared_ptr<TSoundStream> hold;  // destroyed after the lists are consistent
  auto drop = [&](std::vector<boost::shared_ptr<TSoundStream>>& list) {
    for (auto it = list.begin(); it != list.end();) {
      if (it->get() == stream) {
        hold = *it;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  };
  drop(mData->mActive);
  drop(mData->mRetired);
}

// Moves the stream without destroying it, which makes this fit for the worker thread. A stream
// that is not active is ignored, so retiring twice does no harm.
void TSoundManager::RetireStream(TSoundStream* stream) {
  TSoundLock lock(this);
  auto& active = mData->mActive;
  for (auto it = active.begin(); it != active.end(); ++it) {
    if (it->get() == stream) {
      mData->mRetired.push_back(*it);
      active.erase(it);
      return;
    }
  }
}

// Master times group: 0.5 and 0.8 give 0.4. A group with no volume set counts as 1.
float TSoundManager::GetVolume(int group) {
  TSoundLock lock(this);
  auto it = mData->mGroupVolumes.find(group);
  if (it == mData->mGroupVolumes.end()) return mData->mMasterVolume;
  return mData->mMasterVolume * it->second;
}

void TSoundManager::ApplyVolume(TSoundStream* stream) {
  if (!stream) return;
  TSoundLock lock(this);
  // For v = 1 the stream gets 0.95 and then 1; for v = 0.2 it gets 0.25 and then 0.2. Stepping
  // towards the middle keeps the nudge within 0 to 1 when v is.
  float v = GetVolume(stream->GetGroup());
  // A nudge first, so that the device sees a change even at the same value.
  stream->SetVolume(v < 0.5f ? v + 0.05f : v - 0.05f);
  stream->SetVolume(v);
}

void TSoundManager::ApplyVolumes() {
  TSoundLock lock(this);
  // The copy holds references, so streams stay alive and the loop stays valid even if the active
  // list changes meanwhile.
  std::vector<boost::shared_ptr<TSoundStream>> streams = mData->mActive;
  for (auto& s : streams) ApplyVolume(s.get());
}

void TSoundManager::SetMasterVolume(float volume) {
  {
    TSoundLock lock(this);
    mData->mMasterVolume = volume;
  }
  ApplyVolumes();
}

void TSoundManager::SetGroupVolume(int group, float volume) {
  {
    TSoundLock lock(this);
    mData->mGroupVolumes[group] = volume;
  }
  ApplyVolumes();
}

// Group -1 stops every active stream. The loop goes newest first over a copy, so a Stop that
// alters the active list cannot upset it.
void TSoundManager::StopGroup(int group) {
  TSoundLock lock(this);
  std::vector<boost::shared_ptr<TSoundStream>> streams = mData->mActive;
  for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
    if (group == -1 || (*it)->GetGroup() == group) (*it)->Stop(false);
  }
}

void TSoundManager::SetActive(bool active) {
  TSoundLock lock(this);
  mActive = active;
  std::vector<boost::shared_ptr<TSoundStream>> streams = mData->mActive;
  for (auto& s : streams) s->Pause(!active);
  if (active) ApplyVolumes();
}

void TSoundManager::Update() {
  TSoundLock lock(this);
  // Each RetireStream call takes the last entry off the active list, so the loop ends.
  if (!mInitialized) {
    while (!mData->mActive.empty()) RetireStream(mData->mActive.back().get());
    return;
  }
  Sweep();
}

// Does nothing until more than 500 ms have passed since the last pass, though the worker calls
// every 50 ms. When Service reports a stream finished, it is retired and the pass restarts on a
// fresh copy. With three streams and one finished, a second pass services the other two and
// returns. Each repeat removes a stream, so the loop ends.
void TSoundManager::Sweep() {
  if (mSweepClock.GetTime() <= kSweepPeriodMs) return;
  for (;;) {
    mSweepClock.Reset();
    mSweepClock.Start();
    bool finished = false;
    std::vector<boost::shared_ptr<TSoundStream>> streams = mData->mActive;
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
      if (!(*it)->Service(false)) {
        RetireStream(it->get());
        finished = true;
        break;
      }
    }
    if (!finished) return;
  }
}

void TSoundManager::ProcessEvents() {
  TSoundLock lock(this);
  std::vector<boost::shared_ptr<TSoundStream>> gone;
  // Emptied by a swap first, so destructors that call back into the manager do not touch the list
  // being cleared.
  gone.swap(mData->mRetired);
  gone.clear();
}

// Counts active streams only; retired ones waiting for ProcessEvents are left out.
int TSoundManager::GetStreamCount() {
  TSoundLock lock(this);
  return (int)mData->mActive.size();
}

int TSoundManager::GetRetiredCount() {
  TSoundLock lock(this);
  return (int)mData->mRetired.size();
}
