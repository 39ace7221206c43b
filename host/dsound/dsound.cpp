/*
 * Plays DirectSound buffers through a software mixer. DirectSoundCreate opens one output or shares
 * the open one, a device creates buffers, and callers fill a buffer's ring through Lock and
 * Unlock. The output's thread, or Pull for the manual output, has every listed buffer add its
 * resampled frames to a 32-bit sum that is then clamped to 16 bits. Cursor movement sets
 * notification events, which are polled with TakeNotifyEvent. One non-recursive lock guards the
 * mixer and playback state, so code holding it must not call a public method that takes it again.
 */
#include "host/dsound/dsound.h"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/dsound/mixer.h"
#include "host/dsound/output.h"
#include "host/select.h"

const IID IID_IDirectSoundNotify = {0x5b1c1f3e, 0x2a47, 0x4d0e, {0x9b, 0x61, 0x53, 0x4b, 0x56, 0x4e, 0x6f, 0x74}};

namespace host::dsound {
namespace {

class Buffer;

// One lock for the buffer list and every buffer's ring, shared by the
// engine's threads and the SDL callback; held only for copies and mixing.
struct Mixer {
  std::mutex lock;
  std::vector<Buffer*> buffers;  // secondary buffers in creation order
  // The choice as it was set, possibly still kDefault. It is resolved when a device is created;
  // changing it leaves an already open output in place.
  Output output = Output::kDefault;
  int devices = 0;
  Output openOutput = Output::kNone;  // the output the live devices share
  std::unique_ptr<TOutput> device;  // open while devices live
  uint64_t framesMixed = 0;
  uint64_t underrunFrames = 0;
  // One planned failure per kind of call, for tests; a countdown of 0 means none is planned.
  struct Fault {
    int countdown = 0;
    HRESULT code = 0;
  } faults[(int)Call::kCount];
  // The level last set through any device, kept for queries; permission checks use the device's
  // own mLevel.
  DWORD coopLevel = 0;
  void* coopWindow = nullptr;
  // Kept between calls so that mixing allocates only when a larger block is asked for.
  std::vector<int32_t> accum;
};

Mixer& GetMixer() {
  static Mixer* m = new Mixer;  // never destroyed: the SDL thread may outlive statics
  return *m;
}

// Caller holds the mixer lock.
HRESULT TakeFault(Call call) {
  Mixer::Fault& f = GetMixer().faults[(int)call];
  if (f.countdown <= 0) return DS_OK;
  // With a countdown of 3, two calls pass and the third reaches 0 and returns the code; after
  // that, calls pass again.
  if (--f.countdown == 0) return f.code;
  return DS_OK;
}

// The object behind a notification HANDLE. The flag stays set until it is taken, so several
// signals before one poll count as one.
struct NotifyEvent {
  std::atomic<bool> signalled{false};
};

void Signal(HANDLE h) {
  if (h) static_cast<NotifyEvent*>(h)->signalled.store(true);
}

class Buffer;

// A separate object with its own count that keeps its buffer alive: it holds one buffer reference,
// added by QueryInterface and given back when the last Notify reference goes.
class Notify : public IDirectSoundNotify {
 public:
  explicit Notify(Buffer* owner);
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override;
  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

 private:
  ~Notify() override {}
  std::atomic<ULONG> mRefs{1};
  Buffer* mOwner;
};

// A ring of PCM frames with a fixed-point play cursor. A primary buffer has no ring and is not in
// the mixer's list, so it makes no sound and mostly just accepts calls.
class Buffer : public IDirectSoundBuffer {
 public:
  Buffer(bool primary, const WAVEFORMATEX& format, DWORD size)
      : mPrimary(primary), mFormat(format), mSize(size) {
    if (!primary) {
      mData.assign(size, 0);
      mFresh.assign(size / mFormat.nBlockAlign + 1, 0);
    }
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kQueryNotify)) return f;
    if (mPrimary || memcmp(&iid, &IID_IDirectSoundNotify, sizeof iid) != 0) return DSERR_NOINTERFACE;
    // Notifications must have been asked for in the creation flags.
    if (!(mFlags & DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_CONTROLUNAVAIL;
    AddRef();
    *out = static_cast<IDirectSoundNotify*>(new Notify(this));
    return DS_OK;
  }
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override {
    ULONG left = --mRefs;
    if (left == 0) {
      {
        Mixer& m = GetMixer();
        std::lock_guard<std::mutex> g(m.lock);
        // The buffer leaves the list under the lock before it is deleted, so the mixer cannot
        // reach a dead one. For a primary buffer nothing is found and nothing is removed.
        m.buffers.erase(std::remove(m.buffers.begin(), m.buffers.end(), this), m.buffers.end());
      }
      delete this;
    }
    return left;
  }

  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kGetPosition)) return f;
    if (mPrimary) {
      if (play) *play = 0;
      if (write) *write = 0;
      return DS_OK;
    }
    DWORD p = PlayByte();
    // A playing buffer may be written a little ahead of what is heard.
    DWORD w = p;
    if (mPlaying) {
      // The lead is 10 ms of whole frames: at 44100 Hz with 4-byte frames, 441 * 4 = 1764 bytes. A
      // ring no longer than that gets no lead, and write equals play.
      DWORD lead = std::max<DWORD>(1, mFormat.nSamplesPerSec / 100) * mFormat.nBlockAlign;
      if (lead >= mSize) lead = 0;
      w = (p + lead) % mSize;
    }
    if (play) *play = p;
    if (write) *write = w;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kGetStatus)) return f;
    DWORD s = 0;
    if (mLost) s |= DSBSTATUS_BUFFERLOST;
    // Looping is reported only while playing, although mLooping keeps its value after a stop.
    if (mPlaying) s |= DSBSTATUS_PLAYING | (mLooping ? DSBSTATUS_LOOPING : 0);
    *status = s;
    return DS_OK;
  }

  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(GetMixer().lock);
    *volume = mVolume;
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) override {
    if (!p1 || !n1) return DSERR_INVALIDPARAM;
    *p1 = nullptr;
    *n1 = 0;
    if (p2) *p2 = nullptr;
    if (n2) *n2 = 0;
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kLock)) return f;
    if (mPrimary) return DSERR_INVALIDCALL;
    if (mLost) return DSERR_BUFFERLOST;
    // There is one staging copy per buffer, so a second Lock before Unlock is refused.
    if (mLocked) return DSERR_INVALIDCALL;
    if (flags & DSBLOCK_ENTIREBUFFER) {
      offset = 0;
      bytes = mSize;
    }
    if (offset >= mSize || bytes == 0 || bytes > mSize) return DSERR_INVALIDPARAM;
    // The caller writes into a copy: the mixer may be reading the ring on
    // another thread, and the copy goes back in one step at Unlock.
    mStaging.resize(bytes);
    // A range past the end wraps to the start: in a ring of 1000 bytes, offset 800 with 400 bytes
    // gives 200 at the end and 200 at the beginning. In the staging copy both parts lie next to
    // each other.
    DWORD first = std::min(bytes, mSize - offset);
    // The copy starts with the ring's present contents, so bytes the caller leaves alone go back
    // unchanged.
    memcpy(mStaging.data(), mData.data() + offset, first);
    if (bytes > first) memcpy(mStaging.data() + first, mData.data(), bytes - first);
    mLocked = true;
    mLockOffset = offset;
    *p1 = mStaging.data();
    *n1 = first;
    if (bytes > first) {
      if (!p2 || !n2) {
        mLocked = false;
        return DSERR_INVALIDPARAM;
      }
      *p2 = mStaging.data() + first;
      *n2 = bytes - first;
    }
    return DS_OK;
  }

  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kUnlock)) {
      // A planned failure still ends the lock, so the next Lock can succeed; the staged bytes are
      // dropped.
      mLocked = false;
      return f;
    }
    if (!mLocked) return DSERR_INVALIDCALL;
    mLocked = false;
    // The caller may hand back fewer bytes than it locked, but they must be one unbroken run from
    // the start of the copy: a second part has to begin exactly where n1 ends.
    if (p1 != (void*)mStaging.data() || n1 + n2 > mStaging.size() || (n2 && p2 != mStaging.data() + n1))
      return DSERR_INVALIDPARAM;
    DWORD written = n1 + n2;
    // The wrap is worked out again from the bytes really written, which may be fewer than were
    // locked.
    DWORD first = std::min(written, mSize - mLockOffset);
    memcpy(mData.data() + mLockOffset, mStaging.data(), first);
    if (written > first) memcpy(mData.data(), mStaging.data() + first, written - first);
    MarkFresh(mLockOffset, written);
    return DS_OK;
  }

  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kPlay)) return f;
    if (mPrimary) return DS_OK;
    if (mLost) return DSERR_BUFFERLOST;
    // The cursor is not moved, so playing resumes where Stop or SetCurrentPosition left it; on a
    // buffer already playing only the looping mode changes.
    mPlaying = true;
    mLooping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD position) override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (mPrimary || position >= mSize) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame and clears the fraction: byte 10 with 4-byte frames becomes
    // frame 2, which reads back as byte 8.
    mPos = (uint64_t)(position / mFormat.nBlockAlign) << 32;
    return DS_OK;
  }

  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (!format) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (!mPrimary) return DSERR_INVALIDCALL;
    // The output stays 44100 Hz 16-bit stereo; the format is only kept.
    mFormat = *format;
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kSetVolume)) return f;
    if (!(mFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    mVolume = volume;
    // Volume is in hundredths of a decibel, so the amplitude factor is 10^(volume/2000): 0 gives
    // 1.0 and -2000 gives 0.1. The minimum is made true silence.
    mGain = volume <= DSBVOLUME_MIN ? 0.0f : (float)std::pow(10.0, volume / 2000.0);
    return DS_OK;
  }

  HRESULT Stop() override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kStop)) return f;
    // Stop events are signalled only when something was playing; stopping an idle buffer is quiet.
    if (mPlaying) {
      mPlaying = false;
      SignalStop();
    }
    return DS_OK;
  }

  HRESULT Restore() override {
    std::lock_guard<std::mutex> g(GetMixer().lock);
    if (HRESULT f = TakeFault(Call::kRestore)) return f;
    if (mLost) {
      // The memory came back empty: the owner must fill it again.
      mLost = false;
      // Position and volume survive; playback does not resume by itself, because Lose cleared
      // mPlaying.
      std::fill(mData.begin(), mData.end(), 0);
      std::fill(mFresh.begin(), mFresh.end(), 0);
    }
    return DS_OK;
  }

  // ---- for the mixer, under its lock

  void SetNotifications(const std::vector<DSBPOSITIONNOTIFY>& n) { mNotify = n; }
  bool Locked() const { return mLocked; }
  bool Playing() const { return mPlaying; }
  // Until Restore, Lock and Play answer DSERR_BUFFERLOST and the mixer skips the buffer. Stop
  // events are not signalled for a loss.
  void Lose() {
    mLost = true;
    mPlaying = false;
  }
  LONG Volume() const { return mVolume; }
  void SetFlags(DWORD flags) { mFlags = flags; }

  // Adds this buffer's next frames into acc (interleaved stereo).
  void MixInto(int32_t* acc, int frames, uint64_t& underruns) {
    if (!mPlaying || mLost) return;
    const uint32_t total = mSize / mFormat.nBlockAlign;
    if (total == 0) return;
    // Source frames per output frame in 32.32 fixed point: a 22050 Hz buffer on a 44100 Hz output
    // advances half a frame, 2^31, each time.
    const uint64_t step = ((uint64_t)mFormat.nSamplesPerSec << 32) / kOutputRate;
    // Taken before the cursor moves, since SignalPassed measures the distance travelled from here.
    const DWORD startByte = PlayByte();
    uint64_t traveled = 0;  // frames passed in this call
    for (int i = 0; i < frames; ++i) {
      uint32_t idx = (uint32_t)(mPos >> 32);
      // A looping buffer that reaches a frame not rewritten since it last played is repeating old
      // sound. This counts output frames, so a stale frame stretched over two output frames counts
      // twice.
      if (mLooping && !mFresh[idx]) ++underruns;
      uint32_t next = idx + 1;
      // The last frame blends into the first when looping; otherwise it blends with itself, so
      // nothing beyond the ring is read.
      if (next >= total) next = mLooping ? 0 : idx;
      // The low 32 bits are the fraction of a frame: 0x80000000 gives 0.5, halfway between the two
      // frames.
      float frac = (float)(uint32_t)mPos / 4294967296.0f;
      float l0, r0, l1, r1;
      Frame(idx, l0, r0);
      if (frac != 0.0f) {
        Frame(next, l1, r1);
        l0 += (l1 - l0) * frac;
        r0 += (r1 - r0) * frac;
      }
      acc[2 * i] += (int32_t)std::lrint(l0 * mGain);
      acc[2 * i + 1] += (int32_t)std::lrint(r0 * mGain);
      mPos += step;
      uint32_t now = (uint32_t)(mPos >> 32);
      // Frames the cursor has left become stale. One step may go past the end, hence the second
      // bound.
      for (uint32_t k = idx; k < now && k < total; ++k) mFresh[k] = 0;
      traveled += now - idx;
      if (now >= total) {
        if (!mLooping) {
          // A finished one-shot is rewound, so the next Play starts at the beginning. Positions
          // passed in this block are signalled before the stop events.
          mPos = 0;
          mPlaying = false;
          SignalPassed(startByte, traveled * mFormat.nBlockAlign);
          SignalStop();
          return;
        }
        // Subtracting the length, instead of setting 0, keeps the fraction and any overshoot, so
        // the pitch stays even across the loop point.
        mPos -= (uint64_t)total << 32;
      }
    }
    SignalPassed(startByte, traveled * mFormat.nBlockAlign);
  }

 private:
  ~Buffer() override {}

  DWORD PlayByte() const { return (DWORD)(mPos >> 32) * mFormat.nBlockAlign; }

  void Frame(uint32_t idx, float& l, float& r) const {
    const uint8_t* p = mData.data() + (size_t)idx * mFormat.nBlockAlign;
    if (mFormat.wBitsPerSample == 16) {
      int16_t a, b;
      memcpy(&a, p, 2);
      b = a;
      if (mFormat.nChannels == 2) memcpy(&b, p + 2, 2);
      l = a;
      r = b;
    } else {
      // 8-bit samples are unsigned around 128 and are scaled to the 16-bit range: 128 gives 0 and
      // 255 gives 127 * 256 = 32512.
      l = (float)(((int)p[0] - 128) << 8);
      r = mFormat.nChannels == 2 ? (float)(((int)p[1] - 128) << 8) : l;
    }
  }

  void MarkFresh(DWORD offset, DWORD bytes) {
    const DWORD block = mFormat.nBlockAlign;
    const uint32_t total = mSize / block;
    uint32_t first = offset / block;
    // Rounded up, so a partly written frame counts as fresh: 10 bytes with 4-byte frames mark 3
    // frames.
    uint32_t count = (bytes + block - 1) / block;
    for (uint32_t k = 0; k < count && k < total; ++k) mFresh[(first + k) % total] = 1;
  }

  // Signals the positions the play cursor reached going bytes on from a position.
  void SignalPassed(DWORD from, uint64_t bytes) {
    if (bytes == 0) return;
    for (const DSBPOSITIONNOTIFY& n : mNotify) {
      if (n.dwOffset == DSBPN_OFFSETSTOP || n.dwOffset >= mSize) continue;
      // Distance forward from the start to the position, around the ring: size 1000, start 900 and
      // offset 100 give 200, so it is signalled once at least 200 bytes were passed.
      uint64_t ahead = (n.dwOffset + (uint64_t)mSize - from) % mSize;
      // The cursor reaches a position when it moves onto it.
      if (ahead == 0) ahead = mSize;
      if (ahead <= bytes) Signal(n.hEventNotify);
    }
  }
  void SignalStop() {
    for (const DSBPOSITIONNOTIFY& n : mNotify)
      if (n.dwOffset == DSBPN_OFFSETSTOP) Signal(n.hEventNotify);
  }

  std::atomic<ULONG> mRefs{1};
  bool mPrimary;
  WAVEFORMATEX mFormat;
  DWORD mSize;
  DWORD mFlags = 0;
  std::vector<uint8_t> mData;
  std::vector<uint8_t> mFresh;  // per frame: written since it last played
  std::vector<uint8_t> mStaging;
  std::vector<DSBPOSITIONNOTIFY> mNotify;
  uint64_t mPos = 0;  // frames, 32.32 fixed point
  bool mPlaying = false;
  bool mLooping = false;
  bool mLost = false;
  bool mLocked = false;
  // Where the staged bytes belong in the ring; Lock sets it for the matching Unlock.
  DWORD mLockOffset = 0;
  LONG mVolume = 0;
  // The linear factor derived from mVolume, kept so the mixer need not compute a power for each
  // block.
  float mGain = 1.0f;
};

Notify::Notify(Buffer* owner) : mOwner(owner) {}

ULONG Notify::Release() {
  ULONG left = --mRefs;
  if (left == 0) {
    // The owner is copied first because the member is gone after the delete; releasing it may
    // delete the buffer as well.
    Buffer* owner = mOwner;
    delete this;
    owner->Release();
  }
  return left;
}

HRESULT Notify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  if (count && !positions) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> g(GetMixer().lock);
  if (HRESULT f = TakeFault(Call::kSetPositions)) return f;
  // Positions can be changed only while the buffer is stopped. The new list replaces the old one,
  // and a count of 0 clears it.
  if (mOwner->Playing()) return DSERR_INVALIDCALL;
  mOwner->SetNotifications(std::vector<DSBPOSITIONNOTIFY>(positions, positions + count));
  return DS_OK;
}

// Caller holds the mixer lock.
void MixLocked(int16_t* out, int frames) {
  Mixer& m = GetMixer();
  if ((int)m.accum.size() < frames * 2) m.accum.resize(frames * 2);
  int32_t* acc = m.accum.data();
  std::fill(acc, acc + frames * 2, 0);
  for (Buffer* b : m.buffers) b->MixInto(acc, frames, m.underrunFrames);
  // Loud buffers may add up beyond 16 bits: two samples of 30000 sum to 60000 and are held at
  // 32767 instead of wrapping to a negative value.
  for (int i = 0; i < frames * 2; ++i) out[i] = (int16_t)std::clamp(acc[i], -32768, 32767);
  m.framesMixed += frames;
}

// The output's thread mixes through this.
void MixForOutput(int16_t* out, int frames) {
  Mixer& m = GetMixer();
  std::lock_guard<std::mutex> g(m.lock);
  MixLocked(out, frames);
}

const TBackendChoice<TOutput> kOutputs[] = {
    {"sim", MakeManualOutput},
    {"sdl", MakeSdlOutput},
};

std::unique_ptr<TOutput> MakeOutput(Output o) {
  switch (o) {
    case Output::kManual: return MakeManualOutput();
    case Output::kSdl: return MakeSdlOutput();
    case Output::kNone: return nullptr;
    default: return MakeChosen(kOutputs, "sdl");
  }
}

// What kDefault stands for: the output SKYVOLT_HOST names.
Output ResolveOutput(Output o) {
  if (o != Output::kDefault) return o;
  // An output is made only to ask its kind and is dropped again without being opened.
  return MakeChosen(kOutputs, "sdl")->Kind();
}

class Device : public IDirectSound {
 public:
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override {
    ULONG left = --mRefs;
    if (left == 0) {
      // The output is moved out under the lock but closed after it is released: its thread takes
      // the same lock in MixForOutput, so a Close that waits for that thread would otherwise never
      // return.
      std::unique_ptr<TOutput> close;
      {
        Mixer& m = GetMixer();
        std::lock_guard<std::mutex> g(m.lock);
        if (--m.devices == 0) {
          close = std::move(m.device);
          m.openOutput = Output::kNone;
        }
      }
      if (close) close->Close();
      delete this;
    }
    return left;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!desc || outer) return DSERR_INVALIDPARAM;
    Mixer& m = GetMixer();
    std::lock_guard<std::mutex> g(m.lock);
    bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    if (HRESULT f = TakeFault(primary ? Call::kPrimaryBuffer : Call::kSecondaryBuffer)) return f;
    if (primary) {
      // A primary buffer needs at least the priority level, while a secondary one needs only that
      // some level has been set.
      if (mLevel < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
      WAVEFORMATEX wf = {WAVE_FORMAT_PCM, 2, (DWORD)kOutputRate, (DWORD)kOutputRate * 4, 4, 16, 0};
      Buffer* b = new (std::nothrow) Buffer(true, wf, 0);
      if (!b) return DSERR_OUTOFMEMORY;
      b->SetFlags(desc->dwFlags);
      *out = b;
      return DS_OK;
    }
    if (mLevel == 0) return DSERR_UNINITIALIZED;
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    // Later code divides by nBlockAlign and reads samples by it, so it must match the other
    // fields: 2 channels of 16 bits make 4 bytes.
    if ((f->nChannels != 1 && f->nChannels != 2) || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nSamplesPerSec < 100 || f->nSamplesPerSec > 200000 ||
        f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8)
      return DSERR_BADFORMAT;
    // Four bytes hold one frame of the largest accepted format, so a ring has at least one frame,
    // and the remainder test keeps it to whole frames.
    if (desc->dwBufferBytes < 4 || desc->dwBufferBytes > 0x0FFFFFFF || desc->dwBufferBytes % f->nBlockAlign)
      return DSERR_INVALIDPARAM;
    Buffer* b = new (std::nothrow) Buffer(false, *f, desc->dwBufferBytes);
    if (!b) return DSERR_OUTOFMEMORY;
    b->SetFlags(desc->dwFlags);
    m.buffers.push_back(b);
    *out = b;
    return DS_OK;
  }

  HRESULT GetCaps(DSCAPS* caps) override {
    if (!caps || caps->dwSize < sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    // The caller's size is saved because the memset clears it along with the rest; fields not set
    // below read as 0.
    DWORD size = caps->dwSize;
    memset(caps, 0, sizeof(DSCAPS));
    caps->dwSize = size;
    caps->dwMinSecondarySampleRate = 100;
    caps->dwMaxSecondarySampleRate = 200000;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(void* window, DWORD level) override {
    Mixer& m = GetMixer();
    std::lock_guard<std::mutex> g(m.lock);
    if (HRESULT f = TakeFault(Call::kCooperativeLevel)) return f;
    if (level < DSSCL_NORMAL || level > 3) return DSERR_INVALIDPARAM;
    mLevel = level;
    m.coopLevel = level;
    m.coopWindow = window;
    return DS_OK;
  }

 private:
  ~Device() override {}
  std::atomic<ULONG> mRefs{1};
  DWORD mLevel = 0;
};

}  // namespace

void SetOutput(Output output) {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  GetMixer().output = output;
}

Output GetOutput() {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  return ResolveOutput(GetMixer().output);
}

int Pull(int16_t* out, int frames) {
  if (frames <= 0 || !out) return 0;
  Mixer& m = GetMixer();
  std::lock_guard<std::mutex> g(m.lock);
  // Only the manual output is driven by the caller. With any other, or none open, the block is
  // filled with silence and 0 is returned.
  if (m.openOutput != Output::kManual) {
    std::fill(out, out + frames * 2, 0);
    return 0;
  }
  MixLocked(out, frames);
  return frames;
}

// An nth of 1 fails the very next call of that kind; a new plan replaces the earlier one.
void FailCall(Call call, int nth, HRESULT code) {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  GetMixer().faults[(int)call] = {nth, code};
}

void ClearFaults() {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  for (auto& f : GetMixer().faults) f = {};
}

void LoseAllBuffers() {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  for (Buffer* b : GetMixer().buffers) b->Lose();
}

Stats GetStats() {
  Mixer& m = GetMixer();
  std::lock_guard<std::mutex> g(m.lock);
  Stats s{m.framesMixed, m.underrunFrames, (int)m.buffers.size(), 0, m.devices};
  for (Buffer* b : m.buffers) s.playing += b->Playing() ? 1 : 0;
  return s;
}

void ResetStats() {
  Mixer& m = GetMixer();
  std::lock_guard<std::mutex> g(m.lock);
  m.framesMixed = 0;
  m.underrunFrames = 0;
}

LONG GetBufferVolume(int index) {
  Mixer& m = GetMixer();
  std::lock_guard<std::mutex> g(m.lock);
  // Indexes follow creation order among the living secondary buffers, so they shift down when an
  // earlier one is released.
  if (index < 0 || index >= (int)m.buffers.size()) return -1;
  return m.buffers[index]->Volume();
}

DWORD GetCooperativeLevel() {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  return GetMixer().coopLevel;
}

void* GetCooperativeWindow() {
  std::lock_guard<std::mutex> g(GetMixer().lock);
  return GetMixer().coopWindow;
}

}  // namespace host::dsound

using namespace host::dsound;

HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* out, void* outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (device || outer) return DSERR_INVALIDPARAM;  // only the default device exists
  Mixer& m = GetMixer();
  Output want;
  {
    std::lock_guard<std::mutex> g(m.lock);
    if (HRESULT f = TakeFault(Call::kCreate)) return f;
    want = ResolveOutput(m.output);
    if (want == Output::kNone) return DSERR_NODRIVER;
    // Later devices join the open output even if SetOutput has since named another playable one.
    if (m.devices > 0) {
      // Devices share the one output that is open.
      ++m.devices;
      *out = new Device;
      return DS_OK;
    }
  }
  // Opened without the lock, since the output's thread may start calling MixForOutput at once and
  // that takes it. If opening fails, the device count is untouched and the output is destroyed on
  // return.
  std::unique_ptr<TOutput> dev = MakeOutput(want);
  if (!dev || !dev->Open(&MixForOutput)) return DSERR_NODRIVER;
  std::lock_guard<std::mutex> g(m.lock);
  ++m.devices;
  m.openOutput = want;
  m.device = std::move(dev);
  *out = new Device;
  return DS_OK;
}

namespace host {

HANDLE CreateNotifyEvent() { return new (std::nothrow) dsound::NotifyEvent; }

// No buffer may still list this event for notification, because Signal writes through the stored
// handle.
void CloseNotifyEvent(HANDLE event) { delete static_cast<dsound::NotifyEvent*>(event); }

bool TakeNotifyEvent(HANDLE event) {
  // Reading and clearing is one atomic step, so a signal from the mixing thread cannot get lost
  // between the two.
  return event && static_cast<dsound::NotifyEvent*>(event)->signalled.exchange(false);
}

}  // namespace host
