// Real decoding: a tone made with libvorbisenc plays through the mixer and
// is measured in the pulled samples.
#include "support/sound_fixture.h"

namespace {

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

}  // namespace
