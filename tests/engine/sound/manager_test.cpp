// The manager, streams and sound instances on the manual output: buffer
// sizes, volumes, looping, one-shots, pausing, groups and the cache key.
#include "support/sound_fixture.h"

namespace {

struct SizeCase {
  int rate, channels, bytes;
};

class StreamSizeTest : public SoundFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StreamSizeTest, BufferHoldsTwoSecondsRoundedToEight) {
  ASSERT_TRUE(StartManager());
  const SizeCase c = GetParam();
  TSoundRef s = MakePcmSound(std::vector<int16_t>(c.rate * c.channels), c.channels, c.rate);  // 1 s
  int h = s->Play(true);
  ASSERT_GE(h, 0);
  EXPECT_EQ(StreamOf(s, h)->GetSize(), c.bytes);
}

// Two seconds of 16-bit samples are rate x channels x 2 x 2 bytes: 44100 stereo gives 352800. For
// 11025 mono the product is 44100, which is no multiple of 8 and is rounded up to 44104; the other
// products divide by 8 and stay as they are.
INSTANTIATE_TEST_SUITE_P(Rates, StreamSizeTest,
                         ::testing::Values(SizeCase{44100, 2, 352800}, SizeCase{22050, 1, 88200},
                                           SizeCase{11025, 1, 44104}, SizeCase{22050, 2, 176400}));

TEST_F(SoundFixture, EffectsPreloadAndMusicStreams) {
  ASSERT_TRUE(StartManager());
  WriteOgg("sfx.ogg", {22050, 1, 0, 0.5, 0, 440, 0.5});
  WriteOgg("music.ogg", {44100, 2, 0, 3.0, 0, 220, 0.5});
  TSoundRef fx = TSound::Get("sfx.ogg?group=1000", true, 0);
  TSoundRef music = TSound::Get("music.ogg?group=1001", false, 0);
  ASSERT_TRUE(fx && music);
  // A preloaded buffer is 0.1 s longer than the sound; the tail stays silent.
  const TSoundSource& fs = fx->GetData()->mSource;
  EXPECT_NE(fs.mPcm, nullptr);
  // For this mono file that is (0.5 + 0.1) x 22050 x 2 bytes, about 26460. The decoded part must
  // end about 2205 frames, 4410 bytes, before that; the extra 4 bytes in the next check allow for
  // rounding.
  EXPECT_EQ(fs.mBufferSize, (int)((fs.mDuration + 0.1) * 1 * 22050 * 2));
  EXPECT_LE(fs.mDecodedSize, fs.mBufferSize - 2 * 2205 + 4);
  for (int i = fs.mDecodedSize; i < fs.mBufferSize; ++i) ASSERT_EQ(fs.mPcm[i], 0) << i;
  const TSoundSource& ms = music->GetData()->mSource;
  EXPECT_EQ(ms.mPcm, nullptr);
  EXPECT_NE(ms.mFile, nullptr);

  int hf = fx->Play(false), hm = music->Play(true);
  ASSERT_GE(hf, 0);
  ASSERT_GE(hm, 0);
  // The half-second effect fits into its 2 s buffer, so it can play once without refills; the
  // music is longer than its buffer, loops and has to be refilled.
  EXPECT_EQ(StreamOf(fx, hf)->GetSize(), 88200);
  EXPECT_TRUE(StreamOf(fx, hf)->IsPlayOnce());
  EXPECT_EQ(StreamOf(music, hm)->GetSize(), 352800);
  EXPECT_FALSE(StreamOf(music, hm)->IsPlayOnce());
}

struct VolumeCase {
  float volume;
  LONG attenuation;
};

class VolumeMapTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeMapTest, LinearToHundredthsOfDecibel) {
  EXPECT_EQ(TSoundStream::VolumeToAttenuation(GetParam().volume), GetParam().attenuation);
}

// From 1 down towards 0 the map is linear, (volume - 1) x 5000: 0.5 gives -2500 and 0.001 gives
// -4995. Exactly 0 jumps to -10000, the DirectSound minimum. A volume above 1 is held at 0; a
// negative volume or NaN ends at -5000, not at the silent value.
INSTANTIATE_TEST_SUITE_P(Table, VolumeMapTest,
                         ::testing::Values(VolumeCase{1.0f, 0}, VolumeCase{0.5f, -2500}, VolumeCase{0.001f, -4995},
                                           VolumeCase{0.0f, -10000}, VolumeCase{2.0f, 0},
                                           VolumeCase{-0.5f, -5000}, VolumeCase{NAN, -5000}));

TEST_F(SoundFixture, MasterAndGroupVolumesReachTheBuffers) {
  ASSERT_TRUE(StartManager());
  WriteOgg("a.ogg", {44100, 1, 0, 0.3, 0, 440, 0.5});
  mManager->SetMasterVolume(0.8f);
  mManager->SetGroupVolume(kSoundGroupMusic, 0.5f);
  // A group's volume is multiplied by the master volume: 0.8 x 0.5 is 0.4. Group -1 has no factor
  // of its own and gives the master volume alone.
  EXPECT_FLOAT_EQ(mManager->GetVolume(kSoundGroupMusic), 0.4f);
  EXPECT_FLOAT_EQ(mManager->GetVolume(kSoundGroupEffects), 0.8f);
  EXPECT_FLOAT_EQ(mManager->GetVolume(-1), 0.8f);

  // "?group=" overrides the caller's group.
  TSoundRef music = TSound::Get("a.ogg?group=1001", true, 0);
  TSoundRef plain = TSound::Get("a.ogg", true, 0);
  ASSERT_TRUE(music && plain);
  EXPECT_EQ(music->GetData()->mGroup, 1001);
  EXPECT_EQ(plain->GetData()->mGroup, 0);
  ASSERT_GE(music->Play(true), 0);
  ASSERT_GE(plain->Play(true), 0);
  // Buffers are numbered in the order they were played, so 0 is the music and 1 the plain sound.
  EXPECT_EQ(host::dsound::GetBufferVolume(0), TSoundStream::VolumeToAttenuation(0.4f));
  EXPECT_EQ(host::dsound::GetBufferVolume(1), TSoundStream::VolumeToAttenuation(0.8f));

  mManager->SetGroupVolume(kSoundGroupMusic, 1.0f);
  EXPECT_EQ(host::dsound::GetBufferVolume(0), TSoundStream::VolumeToAttenuation(0.8f));
  mManager->SetMasterVolume(0.0f);
  EXPECT_EQ(host::dsound::GetBufferVolume(0), -10000);
  EXPECT_EQ(host::dsound::GetBufferVolume(1), -10000);
}

TEST_F(SoundFixture, VolumeScalesThePulledSamples) {
  ASSERT_TRUE(StartManager());
  // One second at a constant 10000, so any frame shows the gain directly; about 562 is expected.
  std::vector<int16_t> pcm(44100 * 2, 10000);
  TSoundRef s = MakePcmSound(pcm, 2, 44100, kSoundGroupEffects);
  mManager->SetGroupVolume(kSoundGroupEffects, 0.5f);  // -2500: x 0.0562
  ASSERT_GE(s->Play(true), 0);
  Pump(100);
  EXPECT_NEAR(Left(2000), 10000 * std::pow(10.0, -2500 / 2000.0), 1.0);
}

// Sounds of a length that does not divide the buffer: each loop must start
// on the frame right after the last one, for several laps and refills.
class LoopWrapTest : public SoundFixture, public ::testing::WithParamInterface<int> {};

// Checks each pulled frame against the source by its index modulo the length. With 13230 frames,
// output frame 13230 must be source frame 0 again.
TEST_P(LoopWrapTest, LoopingWrapsSampleExactly) {
  ASSERT_TRUE(StartManager());
  const int frames = GetParam();
  std::vector<int16_t> pcm = RampPcm(frames);
  TSoundRef s = MakePcmSound(pcm, 2, 44100);
  int h = s->Play(true);
  ASSERT_GE(h, 0);
  Pump(7000);
  ASSERT_EQ(Frames(), (size_t)7000 * 441 / 10);
  for (size_t i = 0; i < Frames(); ++i) {
    ASSERT_EQ(Left(i), pcm[2 * (i % frames)]) << "frame " << i;
    ASSERT_EQ(Right(i), pcm[2 * (i % frames) + 1]) << "frame " << i;
  }
  EXPECT_EQ(host::dsound::GetStats().underrunFrames, 0u);
  EXPECT_EQ(mManager->GetStreamCount(), 1);  // a looping stream never finishes
}

// The 2 s buffer holds 88200 frames. 13230 frames fit into it more than six times, 132300 are
// longer than the whole buffer, and 57331 lies between, so the seams fall at changing places in
// the buffer.
INSTANTIATE_TEST_SUITE_P(Lengths, LoopWrapTest, ::testing::Values(13230, 44100 * 3, 57331));

// The underrun count that the benchmark relies on: a looping buffer nobody
// refills replays stale halves, and the mixer notices.
TEST_F(SoundFixture, UnservicedLoopingBufferCountsUnderruns) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2 * 5, 5), 2, 44100);
  ASSERT_GE(s->Play(true), 0);
  std::vector<int16_t> chunk(441 * 2);
  // Pull is called directly so that the manager gets no turn to refill. 150 x 441 are 66150
  // frames: the first 44100, one half of the buffer, count as fresh, and the remaining 22050 as
  // underrun.
  for (int i = 0; i < 150; ++i) host::dsound::Pull(chunk.data(), 441);  // 1.5 s, no refill
  EXPECT_EQ(host::dsound::GetStats().underrunFrames, 44100u / 2);
}

TEST_F(SoundFixture, PositionNotificationsFireAtBothHalves) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2 * 5, 5), 2, 44100);
  ASSERT_GE(s->Play(true), 0);
  LPDIRECTSOUNDBUFFER b = StreamOf(s, 0)->GetBuffer();
  LPDIRECTSOUNDNOTIFY n = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), DS_OK);
  HANDLE e[2] = {host::CreateNotifyEvent(), host::CreateNotifyEvent()};
  // Offsets are in bytes: 88200 frames of 4 bytes make the buffer 352800 long, so 176400 is its
  // middle. e[0] marks the start, e[1] the middle, which is 1 s into playback.
  DSBPOSITIONNOTIFY pos[2] = {{0, e[0]}, {88200 * 2, e[1]}};
  EXPECT_EQ(n->SetNotificationPositions(2, pos), DSERR_INVALIDCALL);  // only while stopped
  b->Stop();
  ASSERT_EQ(n->SetNotificationPositions(2, pos), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);
  std::vector<int16_t> chunk(441 * 2);
  // 90 pulls are 39690 frames, short of the middle at 44100. The next 20 reach 48510 and pass it;
  // the last 100 reach 92610, past the end at 88200, where play wraps to offset 0.
  for (int i = 0; i < 90; ++i) host::dsound::Pull(chunk.data(), 441);
  EXPECT_FALSE(host::TakeNotifyEvent(e[0]));
  EXPECT_FALSE(host::TakeNotifyEvent(e[1]));
  for (int i = 0; i < 20; ++i) host::dsound::Pull(chunk.data(), 441);  // past 1 s
  EXPECT_FALSE(host::TakeNotifyEvent(e[0]));
  EXPECT_TRUE(host::TakeNotifyEvent(e[1]));
  for (int i = 0; i < 100; ++i) host::dsound::Pull(chunk.data(), 441);  // past the wrap
  EXPECT_TRUE(host::TakeNotifyEvent(e[0]));
  EXPECT_FALSE(host::TakeNotifyEvent(e[1]));
  // The interface from QueryInterface holds a reference of its own and must be released. The sound
  // is stopped before the events are closed, so that no playing buffer can signal a closed one.
  n->Release();
  s->Stop(-1);
  host::CloseNotifyEvent(e[0]);
  host::CloseNotifyEvent(e[1]);
}

TEST_F(SoundFixture, OneShotPlaysOnceAndRetiresAtTheNextEventPump) {
  ASSERT_TRUE(StartManager());
  std::vector<int16_t> pcm = RampPcm(22050);  // 0.5 s
  TSoundRef s = MakePcmSound(pcm, 2, 44100);
  int h = s->Play(false);
  ASSERT_EQ(h, 0);
  EXPECT_TRUE(StreamOf(s, h)->IsPlayOnce());
  Pump(1000);
  EXPECT_EQ(mManager->GetStreamCount(), 1);
  Pump(200);
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  // The end has two steps. The stream first moves from the active to the retired count while the
  // sound still lists the instance; ProcessEvents then clears both, and after that Stop no longer
  // knows the handle.
  EXPECT_EQ(mManager->GetRetiredCount(), 1);
  EXPECT_EQ(s->GetData()->mInstances.size(), 1u);  // not told on the worker's side
  mManager->ProcessEvents();
  EXPECT_EQ(mManager->GetRetiredCount(), 0);
  EXPECT_TRUE(s->GetData()->mInstances.empty());
  EXPECT_FALSE(s->Stop(h));

  for (size_t i = 0; i < 22050; ++i) ASSERT_EQ(Left(i), pcm[2 * i]) << i;
  EXPECT_EQ(Peak(22050, Frames()), 0);
  // The next instance takes the next handle.
  EXPECT_EQ(s->Play(false), 1);
}

TEST_F(SoundFixture, NonLoopingLongSoundStopsAboutAHalfBufferAfterItsEnd) {
  ASSERT_TRUE(StartManager());
  std::vector<int16_t> pcm(44100 * 5 * 2, 1000);  // 5 s
  TSoundRef s = MakePcmSound(pcm, 2, 44100);
  ASSERT_GE(s->Play(false), 0);
  // Five seconds do not fit into the 2 s buffer, so the stream is refilled while it plays, unlike
  // the play-once case.
  EXPECT_FALSE(StreamOf(s, 0)->IsPlayOnce());
  int retiredAt = -1;
  // Steps of 50 ms give the retirement time to that precision. If the stream never goes, the loop
  // ends at 9000 and retiredAt stays -1, which fails the assertion below.
  for (int t = 0; t < 9000 && retiredAt < 0; t += 50) {
    Pump(50);
    if (mManager->GetStreamCount() == 0) retiredAt = mElapsed;
  }
  ASSERT_GT(retiredAt, 5000);
  EXPECT_LE(retiredAt, 7200);
  // All of it was heard, then silence.
  for (size_t i = 0; i < 44100 * 5; ++i) ASSERT_EQ(Left(i), 1000) << i;
  EXPECT_EQ(Peak(44100 * 5, Frames()), 0);
  EXPECT_EQ(host::dsound::GetStats().underrunFrames, 0u);
}

TEST_F(SoundFixture, PauseByTheManagerResumesOnlyWhatItPaused) {
  ASSERT_TRUE(StartManager());
  // The two sounds have different constant levels, so the mixed sample tells which of them play:
  // 120 is both, 20 is b alone, 0 is neither.
  TSoundRef a = MakePcmSound(std::vector<int16_t>(44100 * 2, 100), 2, 44100);
  TSoundRef b = MakePcmSound(std::vector<int16_t>(44100 * 2, 20), 2, 44100);
  int ha = a->Play(true), hb = b->Play(true);
  TSoundStream* sa = StreamOf(a, ha);
  TSoundStream* sb = StreamOf(b, hb);
  Pump(100);
  EXPECT_EQ(Left(Frames() - 1), 120);

  sa->SetPaused(true);  // the owner's pause
  Pump(100);
  EXPECT_EQ(Left(Frames() - 1), 20);

  // Only sb is marked, because sa was already paused by its owner. That mark decides what
  // SetActive(true) resumes, so the owner's pause outlives the manager's.
  mManager->SetActive(false);
  EXPECT_TRUE(sb->IsPausedByManager());
  EXPECT_FALSE(sa->IsPausedByManager());
  mOut.clear();
  Pump(300);
  EXPECT_EQ(Peak(0, Frames()), 0);

  mManager->SetActive(true);
  EXPECT_TRUE(sa->IsPaused());
  EXPECT_FALSE(sb->IsPaused());
  Pump(100);
  EXPECT_EQ(Left(Frames() - 1), 20);

  sa->SetPaused(false);
  Pump(100);
  EXPECT_EQ(Left(Frames() - 1), 120);
}

TEST_F(SoundFixture, StreamStartedWhileInactiveStartsOnActivation) {
  ASSERT_TRUE(StartManager());
  mManager->SetActive(false);
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2, 300), 2, 44100);
  // Play still hands out a valid handle; the stream is created but held by the manager's own
  // pause, so activation resumes it like the others.
  int h = s->Play(true);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(StreamOf(s, h)->IsPausedByManager());
  Pump(200);
  EXPECT_EQ(Peak(0, Frames()), 0);
  mManager->SetActive(true);
  Pump(100);
  EXPECT_EQ(Left(Frames() - 1), 300);
}

TEST_F(SoundFixture, StopGroupKeepsTheOtherGroup) {
  ASSERT_TRUE(StartManager());
  // Levels 7, 50 and 500 add up to 557 with all three playing, and no other combination gives the
  // same sum.
  TSoundRef music = MakePcmSound(std::vector<int16_t>(44100 * 2, 7), 2, 44100, kSoundGroupMusic);
  TSoundRef fx1 = MakePcmSound(std::vector<int16_t>(44100 * 2, 50), 2, 44100, kSoundGroupEffects);
  TSoundRef fx2 = MakePcmSound(std::vector<int16_t>(44100 * 2, 500), 2, 44100, kSoundGroupEffects);
  ASSERT_GE(music->Play(true), 0);
  ASSERT_GE(fx1->Play(true), 0);
  ASSERT_GE(fx2->Play(true), 0);
  Pump(50);
  EXPECT_EQ(Left(Frames() - 1), 557);

  // Unlike a sound that runs out, a stopped group leaves the sounds' instance lists at once, with
  // no ProcessEvents call.
  mManager->StopGroup(kSoundGroupEffects);
  EXPECT_EQ(mManager->GetStreamCount(), 1);
  EXPECT_TRUE(fx1->GetData()->mInstances.empty());
  EXPECT_TRUE(fx2->GetData()->mInstances.empty());
  EXPECT_EQ(music->GetData()->mInstances.size(), 1u);
  Pump(50);
  EXPECT_EQ(Left(Frames() - 1), 7);

  mManager->StopGroup(-1);
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  EXPECT_TRUE(music->GetData()->mInstances.empty());
  Pump(50);
  EXPECT_EQ(Left(Frames() - 1), 0);
}

TEST_F(SoundFixture, StopByHandle) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2, 9), 2, 44100);
  EXPECT_FALSE(s->Stop(-1));  // nothing to stop
  EXPECT_FALSE(s->Stop(0));   // not in use
  int h0 = s->Play(true), h1 = s->Play(true);
  EXPECT_EQ(h0, 0);
  EXPECT_EQ(h1, 1);
  // A handle names one instance, so stopping h0 leaves h1 playing. A second stop of the same
  // handle finds nothing and returns false.
  EXPECT_TRUE(s->Stop(h0));
  EXPECT_FALSE(s->Stop(h0));
  EXPECT_EQ(mManager->GetStreamCount(), 1);
  EXPECT_TRUE(s->Stop(-1));
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  EXPECT_FALSE(s->Stop(-1));
}

TEST_F(SoundFixture, DestroyingASoundStopsItsInstances) {
  ASSERT_TRUE(StartManager());
  {
    TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2, 9), 2, 44100);
    s->Play(true);
    s->Play(false);
    // The fixture keeps references of its own in mSounds; without clearing it s would not be the
    // last owner and the sound would outlive the block.
    mSounds.clear();
    EXPECT_EQ(mManager->GetStreamCount(), 2);
  }
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  Pump(600);
  EXPECT_EQ(Peak(0, Frames()), 0);
}

// A request and the key it must be stored under. The key joins the path, the preload flag as 1 or
// 0 and the final group with semicolons.
struct KeyCase {
  const char* request;
  bool preload;
  int group;
  const char* key;
  int soundGroup;
};

class SoundKeyTest : public SoundFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SoundKeyTest, CachedUnderPathPreloadAndGroup) {
  WriteOgg("audio/metro/sfx_menu_rollover2.ogg", {22050, 1, 0, 0.2, 0, 880, 0.3});
  const KeyCase c = GetParam();
  TSoundRef s = TSound::Get(c.request, c.preload, c.group);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetData()->mGroup, c.soundGroup);
  EXPECT_EQ(s->GetData()->mPath, str("audio/metro/sfx_menu_rollover2.ogg"));
  EXPECT_EQ(GetAssetCache()->Find(c.key), s);
  EXPECT_EQ(TSound::Get(c.request, c.preload, c.group), s);  // shared
  EXPECT_TRUE(s->IsKindOf(TSound::GetTypeId()));
  EXPECT_TRUE(s->IsKindOf(TAsset::GetTypeId()));
}

// A group in the query replaces the caller's 0 or -1; without a query the caller's -1 is kept. A
// query with no group, such as "?loud", is cut off the path and leaves the caller's group, giving
// ";0;0".
INSTANTIATE_TEST_SUITE_P(
    Keys, SoundKeyTest,
    ::testing::Values(
        KeyCase{"audio/metro/sfx_menu_rollover2.ogg?group=1000", true, 0, "audio/metro/sfx_menu_rollover2.ogg;1;1000", 1000},
        KeyCase{"audio/metro/sfx_menu_rollover2.ogg?group=1001", false, -1, "audio/metro/sfx_menu_rollover2.ogg;0;1001", 1001},
        KeyCase{"audio/metro/sfx_menu_rollover2.ogg", true, -1, "audio/metro/sfx_menu_rollover2.ogg;1;-1", -1},
        KeyCase{"audio/metro/sfx_menu_rollover2.ogg?loud", false, 0, "audio/metro/sfx_menu_rollover2.ogg;0;0", 0}));

TEST_F(SoundFixture, PreloadedAndStreamedAreDifferentSounds) {
  WriteOgg("x.OGG", {22050, 1, 0, 0.2, 0, 880, 0.3});
  TSoundRef a = TSound::Get("x.OGG", true, 0);
  TSoundRef b = TSound::Get("x.OGG", false, 0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
}

TEST_F(SoundFixture, GetFailuresAreLogged) {
  WriteOgg("tone.ogg", {22050, 1, 0, 0.2, 0, 880, 0.3});
  EXPECT_FALSE(TSound::Get(nullptr, true, 0));
  // This file does not exist either, but the extension is checked first, so the log names the
  // wrong type and not a missing file.
  EXPECT_FALSE(TSound::Get("tone.wav?group=1000", true, 0));
  EXPECT_FALSE(TSound::Get("missing.ogg?group=1000", true, 0));
  std::string log = LogText();
  EXPECT_NE(log.find("Requested NULL sound"), std::string::npos);
  EXPECT_NE(log.find("Sound file is not an .ogg file: tone.wav?group=1000"), std::string::npos);
  EXPECT_NE(log.find("OGG file not found: missing.ogg?group=1000"), std::string::npos);
}

TEST_F(SoundFixture, PlayWithoutDataOrManager) {
  // A sound made by Create alone has no data, so Play stops at that check; the second sound has
  // data and gets as far as the missing manager.
  TSoundRef empty = TSound::Create("empty");
  EXPECT_EQ(empty->Play(false), -1);
  TSoundRef s = MakePcmSound(std::vector<int16_t>(100, 1), 2, 44100);
  EXPECT_EQ(s->Play(false), -1);
  std::string log = LogText();
  EXPECT_NE(log.find("Play of uninitialized sound"), std::string::npos);
  EXPECT_NE(log.find("No Sound Manager"), std::string::npos);
}

TEST_F(SoundFixture, ScreenSaverHasNoDevice) {
  mHost.mScreenSaver = true;
  EXPECT_FALSE(StartManager());
  // True here does not mean that there is sound: the first attempt is not repeated, and the device
  // count stays 0.
  EXPECT_TRUE(mManager->Init());  // a second call answers at once
  EXPECT_EQ(host::dsound::GetStats().devices, 0);
  TSoundRef s = MakePcmSound(std::vector<int16_t>(1000, 1), 2, 44100);
  EXPECT_EQ(s->Play(false), -1);
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  EXPECT_TRUE(s->GetData()->mInstances.empty());
}

struct DeviceFault {
  host::dsound::Output output;
  host::dsound::Call call;
  HRESULT code;
  const char* logLine;
};

class DeviceFaultTest : public SoundFixture, public ::testing::WithParamInterface<DeviceFault> {};

TEST_P(DeviceFaultTest, StartUpFailureRunsSilent) {
  const DeviceFault f = GetParam();
  host::dsound::SetOutput(f.output);
  host::dsound::FailCall(f.call, 1, f.code);
  EXPECT_FALSE(StartManager());
  EXPECT_FALSE(mManager->IsInitialized());
  EXPECT_NE(LogText().find(f.logLine), std::string::npos) << LogText();
  TSoundRef s = MakePcmSound(std::vector<int16_t>(1000, 1), 2, 44100);
  EXPECT_EQ(s->Play(true), -1);
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  mManager->Update();
  mManager->ProcessEvents();
}

// In the first row the absent driver is itself the fault, so kCount and 0 name no call to fail.
// The other rows use a working output and fail one call.
INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFaultTest,
    ::testing::Values(
        DeviceFault{host::dsound::Output::kNone, host::dsound::Call::kCount, 0,
                    "DX Error: No sound driver is available for use. , File platform/soundmanager, Line 167"},
        DeviceFault{host::dsound::Output::kManual, host::dsound::Call::kCooperativeLevel, DSERR_ALLOCATED,
                    "File platform/soundmanager, Line 182"},
        DeviceFault{host::dsound::Output::kManual, host::dsound::Call::kPrimaryBuffer, DSERR_OUTOFMEMORY,
                    "File platform/soundmanager, Line 187"}));

struct StreamFault {
  host::dsound::Call call;
  const char* logLine;
};

class StreamFaultTest : public SoundFixture, public ::testing::WithParamInterface<StreamFault> {};

TEST_P(StreamFaultTest, FailedBufferLeavesNoStreamBehind) {
  ASSERT_TRUE(StartManager());
  host::dsound::FailCall(GetParam().call, 1, DSERR_OUTOFMEMORY);
  {
    TSoundRef s = MakePcmSound(std::vector<int16_t>(1000, 1), 2, 44100);
    EXPECT_EQ(s->Play(true), -1);
    EXPECT_TRUE(s->GetData()->mInstances.empty());
    EXPECT_EQ(mManager->GetStreamCount(), 0);
    EXPECT_EQ(s->Play(true), 0);  // the handle was not used up
    // Dropping the fixture's reference lets the sound and its running stream go at the end of the
    // block, so any buffer still counted afterwards was left by the failed Play.
    mSounds.clear();
  }
  EXPECT_NE(LogText().find(GetParam().logLine), std::string::npos);
  EXPECT_EQ(host::dsound::GetStats().buffers, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFaultTest,
                         ::testing::Values(StreamFault{host::dsound::Call::kSecondaryBuffer, "File platform/soundstream, Line 189"},
                                           StreamFault{host::dsound::Call::kQueryNotify, "File platform/soundstream, Line 208"},
                                           StreamFault{host::dsound::Call::kSetPositions, "File platform/soundstream, Line 215"}));

TEST_F(SoundFixture, LostBufferIsRestoredWhenItsVolumeIsSet) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2, 9), 2, 44100);
  ASSERT_GE(s->Play(true), 0);
  host::dsound::LoseAllBuffers();
  // Setting the volume is what makes the stream look at its buffer status. The lost buffer is
  // restored and takes the new value, -2500 for 0.5.
  mManager->SetMasterVolume(0.5f);
  EXPECT_NE(LogText().find("TSoundStream::SetVolume - status == DSBSTATUS_BUFFERLOST!"), std::string::npos);
  DWORD status = 0;
  ASSERT_EQ(StreamOf(s, 0)->GetBuffer()->GetStatus(&status), DS_OK);
  EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
  EXPECT_EQ(host::dsound::GetBufferVolume(0), -2500);
}

TEST_F(SoundFixture, LockFailureFinishesTheStream) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2 * 3, 9), 2, 44100);
  ASSERT_GE(s->Play(true), 0);
  // Set only after Play, so the first fill succeeds and a refill during Pump hits the failure. The
  // stream loops and would not end otherwise.
  host::dsound::FailCall(host::dsound::Call::kLock, 1, DSERR_BUFFERLOST);
  Pump(600);
  EXPECT_EQ(mManager->GetStreamCount(), 0);
  mManager->ProcessEvents();
  EXPECT_TRUE(s->GetData()->mInstances.empty());
  EXPECT_NE(LogText().find("File platform/soundstream, Line 369"), std::string::npos);
}

TEST_F(SoundFixture, CooperativeLevelIsPriorityWithTheHostWindow) {
  int window = 0;
  mHost.mWindow = &window;
  ASSERT_TRUE(StartManager());
  EXPECT_EQ(host::dsound::GetCooperativeLevel(), DSSCL_PRIORITY);
  EXPECT_EQ(host::dsound::GetCooperativeWindow(), &window);
}

TEST_F(SoundFixture, ShutDownWithLiveSoundsTellsThemAndFreesTheDevice) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2, 9), 2, 44100);
  s->Play(true);
  s->Play(true);
  // The manager goes first while the sound lives on. It has to empty the instance list, or the
  // sound would be left with streams that no longer exist.
  DeleteManager();
  EXPECT_TRUE(s->GetData()->mInstances.empty());
  EXPECT_EQ(host::dsound::GetStats().buffers, 0);
  EXPECT_EQ(host::dsound::GetStats().devices, 0);
  EXPECT_EQ(s->Play(true), -1);  // no manager any more
}

// The real worker: a stream that ends on it is destroyed at the next event
// pump on the main thread, and shut-down joins the worker.
TEST_F(SoundFixture, WorkerRetiresAndTheEventPumpDestroys) {
  ASSERT_TRUE(StartManager(true));
  TSoundRef s = MakePcmSound(RampPcm(4410), 2, 44100);  // 0.1 s
  int h = s->Play(false);
  ASSERT_EQ(h, 0);
  std::vector<int16_t> chunk(441 * 2);
  // Each turn plays 10 ms and moves the fake clock by as much, then really sleeps 2 ms so that the
  // worker thread gets to run. The limit of 2000 turns, at least 4 s, keeps a worker that never
  // retires the stream from hanging the test.
  for (int i = 0; i < 2000 && mManager->GetRetiredCount() == 0; ++i) {
    host::dsound::Pull(chunk.data(), 441);
    host::AdvanceFakeTime(10);
    struct timespec ts = {0, 2000000};
    nanosleep(&ts, nullptr);
  }
  ASSERT_EQ(mManager->GetRetiredCount(), 1);
  EXPECT_EQ(s->GetData()->mInstances.size(), 1u);
  mManager->ProcessEvents();
  EXPECT_TRUE(s->GetData()->mInstances.empty());
  DeleteManager();
}

}  // namespace
