// Real decoding: a tone made with libvorbisenc plays through the mixer and
// is measured in the pulled samples, and once through SDL's disk driver.
#include <SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "sound_fixture.h"

namespace {

// Zero crossings of the left channel per second, over frames [from, to).
double Frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0)) ++crossings;
  return crossings / 2.0 / ((double)(to - from) / 44100.0);
}

size_t FirstLoud(const std::vector<int16_t>& s, int16_t threshold) {
  for (size_t i = 0; i < s.size() / 2; ++i)
    if (std::abs((int)s[2 * i]) > threshold) return i;
  return (size_t)-1;
}

struct ToneCase {
  bool preload;
  float groupVolume;
};

class ToneTest : public SoundFixture, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneTest, ToneAppearsAtItsTimeAndLevel) {
  ASSERT_TRUE(StartManager());
  const ToneCase c = GetParam();
  // 0.3 s silence, 0.6 s of 440 Hz at half scale, 0.2 s silence.
  WriteOgg("tone.ogg", {44100, 2, 0.3, 0.6, 0.2, 440, 0.5});
  mManager->SetGroupVolume(kSoundGroupEffects, c.groupVolume);
  TSoundRef s = TSound::Get("tone.ogg?group=1000", c.preload, 0);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->GetData()->mSource.mDuration, 1.1, 0.01);
  ASSERT_EQ(s->Play(false), 0);
  Pump(4000);

  const double gain = std::pow(10.0, TSoundStream::VolumeToAttenuation(c.groupVolume) / 2000.0);
  const double level = 0.5 * 32767 / std::sqrt(2.0) * gain;
  size_t onset = FirstLoud(mOut, (int16_t)(0.25 * 16384 * gain));
  EXPECT_NEAR((double)onset, 0.3 * 44100, 441) << "onset in frames";
  EXPECT_NEAR(Rms(44100 * 4 / 10, 44100 * 8 / 10), level, level * 0.04);
  EXPECT_NEAR(Frequency(mOut, 44100 * 4 / 10, 44100 * 8 / 10), 440.0, 3.0);
  EXPECT_NEAR(Left(0), 0, 2);
  EXPECT_LT(Rms(44100 * 95 / 100, 44100 * 11 / 10), level * 0.02);
  EXPECT_EQ(Peak(44100 * 12 / 10, Frames()), 0);
  EXPECT_EQ(mManager->GetStreamCount(), 0);  // ran out and retired
}

INSTANTIATE_TEST_SUITE_P(Modes, ToneTest,
                         ::testing::Values(ToneCase{true, 1.0f}, ToneCase{false, 1.0f}, ToneCase{true, 0.5f}));

TEST_F(SoundFixture, StreamedMusicLoopsThroughTheFile) {
  ASSERT_TRUE(StartManager());
  WriteOgg("loop.ogg", {44100, 2, 0.0, 1.5, 0.0, 440, 0.5});
  TSoundRef s = TSound::Get("loop.ogg", false, kSoundGroupMusic);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Play(true), 0);
  Pump(6000);
  // Tone throughout: every 50 ms window is loud, the seams included.
  for (size_t w = 0; w + 2205 <= Frames(); w += 2205)
    ASSERT_GT(Rms(w, w + 2205), 9000) << "window at frame " << w;
  EXPECT_EQ(host::dsound::GetStats().underrunFrames, 0u);
}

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
