/*
 * Streams one sound from a reader through a DirectSound buffer used as a ring of two halves.
 * Create builds the buffer, sets its notifications and fills the first half. Play starts it, and
 * repeated Service calls refill one half at a time until the data has run out and false comes
 * back. Two flags keep a pause by the owner apart from one by the manager. Methods take the
 * manager's lock and call each other while holding it, so that lock has to allow nesting on one
 * thread.
 */
#include "engine/sound/soundstream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"

namespace {
const char kSoundStreamSource[] = "platform/soundstream";
}

TSoundStream::TSoundStream(TSoundHost* platform, TSoundReader* reader, bool loop, int group, TSoundData* listener)
    : mPlatform(platform ? platform : GetSoundHost()),
      mManager(nullptr),
      mReader(reader),
      mListener(listener),
      mGroup(group),
      mLoop(loop) {
  mManager = mPlatform->GetSoundManager();
  // The manager's list owns the stream from here on.
  if (mManager) mManager->AddStream(this);
}

// The number is a literal chosen at each call site, not __LINE__, so a new call needs its own to
// be told apart in the log.
void TSoundStream::LogDx(HRESULT hr, int line) {
  LogMessage("DX Error: %s, File %s, Line %d", mPlatform->ErrorText(hr), kSoundStreamSource, line);
}

// For example, 0.5 gives -(1 - 0.5) * 5000 = -2500. Only an exact 0 becomes DSBVOLUME_MIN;
// negative values and NaN end at -5000.
LONG TSoundStream::VolumeToAttenuation(float volume) {
  if (volume == 0.0f) return DSBVOLUME_MIN;
  float c = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  return (LONG)(-(1.0f - c) * 5000.0f);
}

bool TSoundStream::Create(int rate, int channels, int bits) {
  ASSERT(mPlatform);
  if (!mPlatform) return false;
  ASSERT(mPlatform->GetSoundManager());
  if (!mManager || !mManager->IsInitialized()) return false;

  TSoundLock lock(mManager);
  ASSERT(mPlatform->GetSoundManager()->mData);
  ASSERT(mPlatform->GetSoundManager()->mData->mDirectSound);
  LPDIRECTSOUND ds = mManager->mData->mDirectSound;
  if (!ds) return false;

  WAVEFORMATEX wf = {};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = (WORD)channels;
  wf.nSamplesPerSec = (DWORD)rate;
  wf.wBitsPerSample = (WORD)bits;
  // Two channels of 16 bits give 4 bytes a frame; at 22050 Hz that is 88200 bytes a second and a
  // buffer of 176400.
  wf.nBlockAlign = (WORD)(channels * bits / 8);
  wf.nAvgBytesPerSec = (DWORD)rate * wf.nBlockAlign;

  // Two seconds, a multiple of 8 so both halves hold whole frames.
  int64_t size = ((int64_t)2 * wf.nAvgBytesPerSec + 7) & ~(int64_t)7;
  size = std::clamp<int64_t>(size, 4, 0x0FFFFFFF);

  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof desc;
  // SetVolume needs the volume flag and IDirectSoundNotify the notification flag; global focus
  // keeps the sound audible when another window is active.
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = (DWORD)size;
  desc.lpwfxFormat = &wf;
  HRESULT hr = ds->CreateSoundBuffer(&desc, &mBlock.mDSB, nullptr);
  if (hr != DS_OK) {
    LogDx(hr, 189);
    mBlock.mDSB = nullptr;
    return false;
  }
  mSize = (int)size;

  for (HANDLE& e : mBlock.mEvents) {
    e = host::CreateNotifyEvent();
    if (!e) return false;
  }
  mBlock.mPositions[0] = {0, mBlock.mEvents[0]};
  mBlock.mPositions[1] = {(DWORD)(mSize / 2), mBlock.mEvents[1]};
  mBlock.mPositions[2] = {DSBPN_OFFSETSTOP, mBlock.mEvents[2]};

  void* notify = nullptr;
  hr = mBlock.mDSB->QueryInterface(IID_IDirectSoundNotify, &notify);
  if (hr != DS_OK) {
    LogDx(hr, 208);
    return false;
  }
  mBlock.mNotify = static_cast<LPDIRECTSOUNDNOTIFY>(notify);
  hr = mBlock.mNotify->SetNotificationPositions(2, mBlock.mPositions);
  if (hr != DS_OK) {
    LogDx(hr, 215);
    return false;
  }

  // Cleared before the first fill, or Service would already start counting mBytesLeft down.
  mReaderEnded = false;
  mBytesLeft = mSize;
  Service(true);
  return true;
}

void TSoundStream::Play(bool once) {
  TSoundLock lock(mManager);
  mPlayOnce = once;
  if (!mBlock.mDSB || !mManager) return;
  SetVolume(mManager->GetVolume(mGroup));
  if (mManager->IsActive()) {
    HRESULT hr = mBlock.mDSB->Play(0, 0, once ? 0 : DSBPLAY_LOOPING);
    if (hr != DS_OK) LogDx(hr, once ? 528 : 530);
  } else {
    // Started while the application is away: activation starts it.
    mPaused = true;
    // Both flags are needed: Pause(false) does nothing unless the manager's flag is set.
    mPausedByManager = true;
  }
}

void TSoundStream::SetPaused(bool paused) {
  TSoundLock lock(mManager);
  if (paused) {
    mPaused = true;
    if (mBlock.mDSB) {
      HRESULT hr = mBlock.mDSB->Stop();
      if (hr != DS_OK) LogDx(hr, 448);
    }
    // The pause now belongs to the owner, so a later Pause(false) from the manager leaves it
    // alone.
    mPausedByManager = false;
  } else {
    // Cleared before Play, which sets it again if the manager is inactive.
    mPaused = false;
    Play(mPlayOnce);
  }
}

void TSoundStream::Pause(bool pause) {
  TSoundLock lock(mManager);
  if (pause) {
    if (mPaused) return;
    SetPaused(true);
    // Set after SetPaused, which clears it.
    mPausedByManager = true;
  } else {
    if (!mPausedByManager) return;
    mPausedByManager = false;
    SetPaused(false);
  }
}

void TSoundStream::SetVolume(float volume) {
  TSoundLock lock(mManager);
  LONG att = VolumeToAttenuation(volume);
  if (!mBlock.mDSB) {
    LogMessage("TSoundStream::SetVolume failed because mData->mDSB is NULL!");
    return;
  }
  DWORD status = 0;
  HRESULT hr = mBlock.mDSB->GetStatus(&status);
  if (hr != DS_OK) LogDx(hr, 609);
  if (hr == DS_OK && (status & DSBSTATUS_BUFFERLOST)) {
    LogMessage("TSoundStream::SetVolume - status == DSBSTATUS_BUFFERLOST!");
    hr = mBlock.mDSB->Restore();
    if (hr != DS_OK) LogDx(hr, 613);
  }
  hr = mBlock.mDSB->SetVolume(att);
  if (hr != DS_OK) LogDx(hr, 615);
}

bool TSoundStream::Service(bool first) {
  TSoundLock lock(mManager);
  if (!mBlock.mDSB) return true;
  DWORD play = 0, write = 0;
  HRESULT hr = mBlock.mDSB->GetCurrentPosition(&play, &write);
  if (hr != DS_OK) LogDx(hr, 295);

  // With halves of 88200 bytes, a write cursor at 10000 selects the second half. Play at 80000
  // with write at 90000 leaves no half free, so nothing is filled. Play at 100000 with write at
  // 104000 selects the first.
  const DWORD half = (DWORD)(mSize / 2);
  int chosen;
  DWORD offset;
  if (first) {
    chosen = 1;
    offset = 0;
  } else if (write < half) {
    chosen = 2;
    offset = half;
  } else if (play <= half) {
    return true;
  } else {
    chosen = 1;
    offset = 0;
  }
  // Each half is filled once per pass, however often Service is called. For a single pass, a play
  // cursor level with or beyond the write cursor counts as the end.
  if (chosen == mFilledHalf) {
    if (mPlayOnce && play >= write) return false;
    return true;
  }
  mFilledHalf = chosen;

  if (mReaderEnded) {
    // mBytesLeft starts at the full size, so after the reader ends one more half is filled, and
    // the turn after that reaches 0 and stops the buffer.
    mBytesLeft -= (int)half;
    if (mBytesLeft <= 0) {
      hr = mBlock.mDSB->Stop();
      if (hr != DS_OK) LogDx(hr, 350);
      if (mReader) mReader->Release();
      mReader = nullptr;
      return false;
    }
  }

  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = mBlock.mDSB->Lock(offset, half, &p1, &n1, &p2, &n2, 0);
  if (hr != DS_OK) {
    LogDx(hr, 369);
    return false;
  }
  // Stays false without a reader, so such a stream begins its countdown at the next turn.
  bool more = false;
  int got = 0;
  if (mReader) {
    more = mReader->Read((int)n1, static_cast<uint8_t*>(p1), &got, mLoop);
  } else {
    memset(p1, 0, n1);
  }
  mReaderEnded = !more;
  // A half starting at 0 or at the middle cannot wrap round the buffer's end, so a second part is
  // unexpected.
  if (n2) AssertFailed("!dwBytes2", kSoundStreamSource, 400);
  hr = mBlock.mDSB->Unlock(p1, n1, p2, n2);
  if (hr != DS_OK) LogDx(hr, 407);
  return true;
}

void TSoundStream::Stop(bool retire) {
  TSoundLock lock(mManager);
  if (mBlock.mDSB) {
    HRESULT hr = mBlock.mDSB->Stop();
    if (hr != DS_OK) LogDx(hr, 559);
  }
  // Held until the end of this call, after the lock's scope began, so the
  // destructor (when this was the last reference) runs under the lock.
  boost::shared_ptr<TSoundStream> self = mSelf.lock();
  if (!mManager) return;
  if (retire) {
    // Either call may drop the list's reference, so no member is used after it.
    mManager->RetireStream(this);
  } else {
    mManager->RemoveStream(this);
  }
}

TSoundStream::~TSoundStream() {
  TSoundLock lock(mManager);
  if (mReader) mReader->Release();
  mReader = nullptr;
  // Told while the device buffer still exists, but after the reader has been released.
  if (mListener) mListener->OnStreamDone(this);
  if (mBlock.mNotify) mBlock.mNotify->Release();
  mBlock.mNotify = nullptr;
  if (mBlock.mDSB) {
    HRESULT hr = mBlock.mDSB->Stop();
    if (hr != DS_OK) LogDx(hr, 61);
    mBlock.mDSB->Release();
    mBlock.mDSB = nullptr;
  }
  for (HANDLE& e : mBlock.mEvents) {
    host::CloseNotifyEvent(e);
    e = nullptr;
  }
}
