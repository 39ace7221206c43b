// One playing instance of a sound: a 2-second ring buffer on the device that
// loops while the half the play cursor has just left is refilled from the
// instance's reader. Owned by the sound manager's lists.
#pragma once

#include <boost/weak_ptr.hpp>

#include "host/dsound/dsound.h"

class TSoundHost;
class TSoundManager;
class TSoundReader;
class TSoundData;

struct TSoundBufferBlock {
  LPDIRECTSOUNDBUFFER mDSB = nullptr;
  DSBPOSITIONNOTIFY mPositions[3] = {};
  HANDLE mEvents[3] = {};
  LPDIRECTSOUNDNOTIFY mNotify = nullptr;
};

class TSoundStream {
 public:
  TSoundStream(TSoundHost* platform, TSoundReader* reader, bool loop, int group, TSoundData* listener);
  virtual ~TSoundStream();
  TSoundStream(const TSoundStream&) = delete;
  TSoundStream& operator=(const TSoundStream&) = delete;

  bool Create(int rate, int channels, int bits);
  void Play(bool once);
  // The owner's pause.
  void SetPaused(bool paused);
  // The manager's pause: never resumes what the owner paused.
  void Pause(bool pause);
  void SetVolume(float volume);
  // false when the stream has finished.
  bool Service(bool first);
  void Stop(bool retire);

  // dB x 100 for a linear volume: 0 is silence, else -5000..0.
  static LONG VolumeToAttenuation(float volume);

  int GetGroup() const { return mGroup; }
  TSoundData* GetListener() const { return mListener; }
  bool IsPaused() const { return mPaused; }
  bool IsPausedByManager() const { return mPausedByManager; }
  bool IsPlayOnce() const { return mPlayOnce; }
  int GetSize() const { return mSize; }
  LPDIRECTSOUNDBUFFER GetBuffer() const { return mBlock.mDSB; }

 private:
  friend class TSoundManager;
  void LogDx(HRESULT hr, int line);

  TSoundHost* mPlatform;
  TSoundManager* mManager;  // the manager it registered with
  TSoundReader* mReader;
  TSoundData* mListener;
  boost::weak_ptr<TSoundStream> mSelf;
  TSoundBufferBlock mBlock;
  bool mReaderEnded = true;
  bool mPlayOnce = false;
  int mSize = 0;
  int mBytesLeft = 0;
  int mGroup;
  bool mLoop;
  bool mPaused = false;
  bool mPausedByManager = false;
  int mFilledHalf = 0;
};
