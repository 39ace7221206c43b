// The sound manager: the audio device, the playing streams, the master and
// group volumes, and a worker thread that keeps the streams' buffers filled.
// One recursive lock guards the stream lists and every stream's buffer.
#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <map>
#include <mutex>
#include <vector>

#include "host/dsound/dsound.h"
#include "engine/base/task.h"

class TSoundHost;
class TSoundStream;
class TSoundWorker;

enum { kSoundGroupEffects = 1000, kSoundGroupMusic = 1001 };

// Process-local: two running instances must not block each other's sound.
class TSoundManagerMutex {
 public:
  void Lock() {
    mMutex.lock();
    ++mDepth;
  }
  void Unlock() {
    --mDepth;
    mMutex.unlock();
  }
  bool TryLock() {
    if (!mMutex.try_lock()) return false;
    ++mDepth;
    return true;
  }
  int GetDepth() const { return mDepth.load(); }

 private:
  std::recursive_mutex mMutex;
  std::atomic<int> mDepth{0};
};

struct TSoundManagerData {
  LPDIRECTSOUND mDirectSound = nullptr;
  LPDIRECTSOUNDBUFFER mPrimary = nullptr;
  std::vector<boost::shared_ptr<TSoundStream>> mActive;   // oldest first
  std::vector<boost::shared_ptr<TSoundStream>> mRetired;  // wait for the main thread
  float mMasterVolume = 1.0f;
  std::map<int, float> mGroupVolumes;
  TSoundWorker* mWorker = nullptr;
  std::atomic<bool> mQuit{false};
  TSoundManagerMutex mMutex;  // "TSoundManagerMutex"
};

class TSoundManager {
 public:
  explicit TSoundManager(TSoundHost* host = nullptr);
  ~TSoundManager();
  TSoundManager(const TSoundManager&) = delete;
  TSoundManager& operator=(const TSoundManager&) = delete;

  bool Init();
  bool IsInitialized() const { return mInitialized.load(); }
  bool IsActive() const { return mActive.load(); }

  void AddStream(TSoundStream* stream);
  void RemoveStream(TSoundStream* stream);
  void RetireStream(TSoundStream* stream);

  float GetVolume(int group);
  void ApplyVolume(TSoundStream* stream);
  void ApplyVolumes();
  void SetMasterVolume(float volume);
  void SetGroupVolume(int group, float volume);
  void StopGroup(int group);
  void SetActive(bool active);

  // Worker step: retires everything without a device, else sweeps.
  void Update();
  // Main-thread step from the event pump: destroys the retired streams,
  // whose destructors tell their sounds.
  void ProcessEvents();

  void Lock() { mData->mMutex.Lock(); }
  void Unlock() { mData->mMutex.Unlock(); }
  int GetLockDepth() const { return mData->mMutex.GetDepth(); }

  int GetStreamCount();
  int GetRetiredCount();
  TSoundHost* GetHost() const { return mHost; }

  // Tests pump Update themselves for exact timing; call before Init.
  void SetWorkerEnabled(bool on) { mWorkerEnabled = on; }

  TSoundManagerData* mData;

 private:
  void Sweep();

  TSoundHost* mHost;
  TClock mSweepClock;
  bool mInitCalled = false;
  bool mWorkerEnabled = true;
  std::atomic<bool> mInitialized{false};
  std::atomic<bool> mShuttingDown{false};
  std::atomic<bool> mActive{true};
};

// Holds the manager's lock for a scope; a null manager holds nothing.
class TSoundLock {
 public:
  explicit TSoundLock(TSoundManager* m) : mManager(m) {
    if (mManager) mManager->Lock();
  }
  ~TSoundLock() {
    if (mManager) mManager->Unlock();
  }
  TSoundLock(const TSoundLock&) = delete;
  TSoundLock& operator=(const TSoundLock&) = delete;

 private:
  TSoundManager* mManager;
};
