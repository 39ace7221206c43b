// The output of the game: SDL audio pulls 44100 Hz 16-bit stereo
// (SDL_AUDIODRIVER picks the driver).
#include <SDL.h>

#include "host/dsound/output.h"

namespace host::dsound {
namespace {
// SDL's callback takes a plain function, so the mixer entry it calls is kept at file scope; all
// TSdlOutput objects share it.
TMixFunction gMix = nullptr;

// len counts bytes and a stereo 16-bit frame takes 4 of them, so a request for 4096 bytes mixes
// 1024 frames.
void Callback(void*, Uint8* stream, int len) { gMix(reinterpret_cast<int16_t*>(stream), len / 4); }

class TSdlOutput : public TOutput {
 public:
  Output Kind() const override { return Output::kSdl; }

  bool Open(TMixFunction mix) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // Set before the device opens, since Callback calls it unchecked from SDL's thread.
    gMix = mix;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Callback;
    SDL_AudioSpec have;
    // The last 0 allows no changes to the format: SDL converts if the hardware differs, so
    // Callback can count on 4-byte frames.
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mDevice == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    // SDL opens devices paused; this starts the callbacks.
    SDL_PauseAudioDevice(mDevice, 0);
    return true;
  }

  void Close() override {
    // After a failed Open or a second Close there is nothing to undo, and the subsystem count
    // stays balanced.
    if (!mDevice) return;
    SDL_CloseAudioDevice(mDevice);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mDevice = 0;
  }

 private:
  SDL_AudioDeviceID mDevice = 0;
};
}  // namespace

std::unique_ptr<TOutput> MakeSdlOutput() { return std::make_unique<TSdlOutput>(); }

}  // namespace host::dsound
