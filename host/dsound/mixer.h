// The mixer behind host/dsound: every playing secondary buffer is summed
// into 44100 Hz 16-bit stereo. Two outputs take from it: a manual one that
// tests pull samples from, and SDL audio for the game. The fault plan and
// the counters let tests reach device failures and underruns.
#pragma once

#include <cstdint>

#include "host/dsound/dsound.h"

namespace host::dsound {

constexpr int kOutputRate = 44100;

enum class Output {
  kDefault,  // by environment: SKYVOLT_HOST=sim gives kManual, else kSdl
  kNone,     // no audio device: creation fails
  kManual,   // samples come out only through Pull
  kSdl,      // SDL audio (SDL_AUDIODRIVER picks the driver)
};

// The output the next DirectSoundCreate opens.
void SetOutput(Output output);
Output GetOutput();

// Mixes the next frames of the manual output into out (interleaved stereo)
// and advances every playing buffer. Without a manual device it gives
// silence and returns 0.
int Pull(int16_t* out, int frames);

enum class Call {
  kCreate,
  kCooperativeLevel,
  kPrimaryBuffer,
  kSecondaryBuffer,
  kQueryNotify,
  kSetPositions,
  kGetPosition,
  kGetStatus,
  kLock,
  kUnlock,
  kPlay,
  kStop,
  kSetVolume,
  kRestore,
  kCount
};

// The nth call of that kind from now (1 = the next) fails with code.
void FailCall(Call call, int nth, HRESULT code);
void ClearFaults();
// Marks every secondary buffer lost, as a device loss would.
void LoseAllBuffers();

struct Stats {
  uint64_t framesMixed;    // output frames produced
  uint64_t underrunFrames; // looping frames played that nobody wrote since they last played
  int buffers;             // live secondary buffers
  int playing;             // of those, playing
  int devices;             // live device objects
};
Stats GetStats();
void ResetStats();

// What the last SetVolume of a buffer gave, for buffer index i in creation
// order among the live ones; -1 when there is none.
LONG GetBufferVolume(int index);
// The last cooperative level and window a device was given.
DWORD GetCooperativeLevel();
void* GetCooperativeWindow();

}  // namespace host::dsound
