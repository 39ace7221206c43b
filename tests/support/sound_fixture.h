// A sound manager on the manual output with the fake clock: tests pull the
// mixed samples and step the worker's update themselves, so every timing is
// exact.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/dsound/mixer.h"
#include "host/win32/clock.h"
#include "support/log_reader.h"
#include "engine/base/log.h"
#include "tools/testfiles/oggmaker.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundstream.h"

// Zero crossings of the left channel per second, over frames [from, to).
inline double Frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0)) ++crossings;
  return crossings / 2.0 / ((double)(to - from) / 44100.0);
}

inline size_t FirstLoud(const std::vector<int16_t>& s, int16_t threshold) {
  for (size_t i = 0; i < s.size() / 2; ++i)
    if (std::abs((int)s[2 * i]) > threshold) return i;
  return (size_t)-1;
}

class SoundFixture : public ::testing::Test, public skvtest::LogReader {
 protected:
  static constexpr int kRate = 44100;
  static constexpr int kStepFrames = 441;  // 10 ms

  void SetUp() override {
    char tmpl[] = "/tmp/skv_sound_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = std::string(tmpl) + "/";
    InitLog(mDir.c_str());
    host::UseFakeClock(true);
    host::SetFakeTime(50000);
    host::dsound::SetOutput(host::dsound::Output::kManual);
    host::dsound::ClearFaults();
    host::dsound::ResetStats();
    mHost.mAssetsFolder = mDir.c_str();
    SetSoundHost(&mHost);
  }

  void TearDown() override {
    mSounds.clear();
    DeleteManager();
    SetSoundHost(nullptr);
    host::dsound::ClearFaults();
    host::dsound::SetOutput(host::dsound::Output::kDefault);
    host::UseFakeClock(false);
    std::string cmd = "rm -rf '" + mDir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << mDir;
  }

  // Starts the manager without a worker: Pump plays the worker's part.
  bool StartManager(bool worker = false) {
    mManager = new TSoundManager(&mHost);
    mManager->SetWorkerEnabled(worker);
    mHost.mManager = mManager;
    return mManager->Init();
  }

  void DeleteManager() {
    delete mManager;
    mManager = nullptr;
    mHost.mManager = nullptr;
  }

  // Plays ms of output in 10 ms steps: pull, advance the clock, and every
  // 50 ms the worker's update. Appends the samples to mOut.
  void Pump(int ms) {
    std::vector<int16_t> chunk(kStepFrames * 2);
    for (int t = 0; t < ms; t += 10) {
      host::dsound::Pull(chunk.data(), kStepFrames);
      mOut.insert(mOut.end(), chunk.begin(), chunk.end());
      host::AdvanceFakeTime(10);
      mElapsed += 10;
      if (mElapsed % 50 == 0 && mManager) mManager->Update();
    }
  }

  std::string WriteOgg(const std::string& name, const OggSpec& spec) {
    std::string path = mDir + name;
    auto slash = path.rfind('/');
    std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    EXPECT_TRUE(WriteBytes(path, MakeOgg(spec)));
    return path;
  }


  // A sound over PCM made in the test: frames of (left, right) values.
  TSoundRef MakePcmSound(const std::vector<int16_t>& interleaved, int channels, int rate, int group = -1) {
    TSoundRef s = TSound::Create(str::Format("pcm%d", mNextPcm++));
    TSoundSource& src = s->GetData()->mSource;
    src.mRate = rate;
    src.mChannels = channels;
    src.mDecodedSize = (int)(interleaved.size() * 2);
    src.mBufferSize = src.mDecodedSize;
    src.mDuration = (double)interleaved.size() / channels / rate;
    src.mPcm = static_cast<uint8_t*>(std::calloc(std::max(1, src.mBufferSize), 1));
    if (src.mDecodedSize) std::memcpy(src.mPcm, interleaved.data(), src.mDecodedSize);
    s->GetData()->mGroup = group;
    mSounds.push_back(s);
    return s;
  }

  // Left channel of output frame i.
  int16_t Left(size_t i) const { return mOut[2 * i]; }
  int16_t Right(size_t i) const { return mOut[2 * i + 1]; }
  size_t Frames() const { return mOut.size() / 2; }

  double Rms(size_t from, size_t to) const {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += (double)Left(i) * Left(i);
    return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
  }
  int32_t Peak(size_t from, size_t to) const {
    int32_t p = 0;
    for (size_t i = from; i < to && i < Frames(); ++i) p = std::max<int32_t>(p, std::abs((int32_t)Left(i)));
    return p;
  }

  TSoundStream* StreamOf(const TSoundRef& s, int handle) {
    auto& m = s->GetData()->mInstances;
    auto it = m.find(handle);
    return it == m.end() ? nullptr : it->second.mStream;
  }

  std::string mDir;
  TStandaloneSoundHost mHost;
  TSoundManager* mManager = nullptr;
  std::vector<int16_t> mOut;
  std::vector<TSoundRef> mSounds;
  int mElapsed = 0;
  int mNextPcm = 0;
};

// A ramp that never repeats within n frames, different on each side.
inline std::vector<int16_t> RampPcm(int frames) {
  std::vector<int16_t> v(frames * 2);
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = (int16_t)(i % 30000 + 1);
    v[2 * i + 1] = (int16_t)(-(i % 20000) - 1);
  }
  return v;
}
