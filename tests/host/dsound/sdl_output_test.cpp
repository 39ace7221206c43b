// The SDL output of the sound stand-in: a tone made with libvorbisenc plays
// through the sound manager into SDL's disk driver and is measured in the
// file it writes.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/sound_fixture.h"

namespace {
// SDL's disk driver writes what the device would have played to a file.
TEST_F(SoundFixture, ToneThroughSdlDiskDriver) {
  host::UseFakeClock(false);
  std::string raw = mDir + "sdl.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  host::dsound::SetOutput(host::dsound::Output::kSdl);
  WriteOgg("beep.ogg", {44100, 2, 0.0, 0.4, 0.0, 440, 0.5});
  ASSERT_TRUE(StartManager(true)) << LogText();
  TSoundRef s = TSound::Get("beep.ogg", true, 0);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Play(false), 0);
  // The driver writes at the pace of real time; wait for a second of it.
  struct stat st = {};
  for (int i = 0; i < 1000; ++i) {
    if (stat(raw.c_str(), &st) == 0 && st.st_size >= 44100 * 4 * 12 / 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DeleteManager();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<int16_t> pcm(44100 * 2 * 3);
  size_t frames = std::fread(pcm.data(), 4, pcm.size() / 2, f);
  std::fclose(f);
  pcm.resize(frames * 2);
  ASSERT_GE(frames, (size_t)44100);
  size_t onset = FirstLoud(pcm, 4000);
  ASSERT_LT(onset, frames);
  size_t from = onset + 4410, to = onset + 4410 * 3;
  ASSERT_LE(to, frames);
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += (double)pcm[2 * i] * pcm[2 * i];
  double rms = std::sqrt(sum / (double)(to - from));
  EXPECT_NEAR(rms, 0.5 * 32767 / std::sqrt(2.0), 500);
  EXPECT_NEAR(Frequency(pcm, from, to), 440.0, 4.0);
  // The tone lasts 0.4 s: count 10 ms blocks that carry it.
  int loudBlocks = 0;
  for (size_t b = 0; b + 441 <= frames; b += 441) {
    double e = 0;
    for (size_t i = b; i < b + 441; ++i) e += (double)pcm[2 * i] * pcm[2 * i];
    if (std::sqrt(e / 441) > 5000) ++loudBlocks;
  }
  EXPECT_NEAR(loudBlocks, 40, 2);
}

}  // namespace
