// Where the mixer's samples go: each output back end in its own folder
// (manual/: nobody takes them until a test pulls; sdl/: SDL audio).
// Internal to host/dsound.
#pragma once

#include <cstdint>
#include <memory>

#include "host/dsound/mixer.h"

namespace host::dsound {

// Mixes the next frames into out (interleaved stereo); the output calls it
// from its own thread and takes no lock of its own around it.
typedef void (*TMixFunction)(int16_t* out, int frames);

class TOutput {
 public:
  virtual ~TOutput() {}
  virtual Output Kind() const = 0;
  // Starts taking samples through mix; false when there is no device.
  virtual bool Open(TMixFunction mix) = 0;
  // Stops; a running mix call has finished when it returns.
  virtual void Close() = 0;
};

std::unique_ptr<TOutput> MakeManualOutput();
std::unique_ptr<TOutput> MakeSdlOutput();

}  // namespace host::dsound
