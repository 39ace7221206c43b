// Bad input: corrupt and truncated Ogg files, sources that yield nothing,
// and a decoder that cannot tell the length.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <vorbis/vorbisfile.h>

#include "host/win32/crt.h"
#include "support/sound_fixture.h"

namespace {

enum class Damage { kEmpty, kGarbage, kCutInHeaders, kCutAtHalf, kGarbledAudio, kGarbledFirstAudio };

struct DamageCase {
  const char* name;
  Damage damage;
  bool opens;          // the decoder still accepts the file
  const char* logLine; // what the log must say, or null
};

std::vector<uint8_t> Damaged(std::vector<uint8_t> ogg, Damage d) {
  host::crt_srand(7);
  switch (d) {
    case Damage::kEmpty:
      return {};
    case Damage::kGarbage:
      for (auto& b : ogg) b = (uint8_t)host::crt_rand();
      return ogg;
    case Damage::kCutInHeaders:
      ogg.resize(200);
      return ogg;
    case Damage::kCutAtHalf:
      ogg.resize(ogg.size() / 2);
      return ogg;
    case Damage::kGarbledAudio:
      for (size_t i = ogg.size() / 2; i < ogg.size() / 2 + 400; ++i) ogg[i] ^= 0x5A;
      return ogg;
    case Damage::kGarbledFirstAudio:
      // Everything after the headers' first 4 KB: no page survives.
      for (size_t i = 4500; i < ogg.size(); ++i) ogg[i] ^= 0xA5;
      return ogg;
  }
  return ogg;
}

class DamagedFileTest : public SoundFixture, public ::testing::WithParamInterface<std::tuple<DamageCase, bool>> {};

TEST_P(DamagedFileTest, LogsAndStaysSilentOrPlaysWhatIsThere) {
  ASSERT_TRUE(StartManager());
  const DamageCase c = std::get<0>(GetParam());
  const bool preload = std::get<1>(GetParam());
  OggSpec spec{44100, 2, 0, 10.0, 0, 440, 0.5};
  ASSERT_TRUE(WriteBytes(mDir + "bad.ogg", Damaged(MakeOgg(spec), c.damage)));
  TSoundRef s = TSound::Get("bad.ogg", preload, 0);
  EXPECT_EQ((bool)s, c.opens);
  if (s) {
    // Looping: a source that breaks off must neither hang nor crash.
    int h = s->Play(true);
    Pump(11000);
    s->Stop(h);
    mManager->ProcessEvents();
    EXPECT_LE(s->GetData()->mSource.mDecodedSize, s->GetData()->mSource.mBufferSize);
  }
  if (c.logLine) {
    EXPECT_NE(LogText().find(c.logLine), std::string::npos) << LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Combine(
        ::testing::Values(DamageCase{"empty", Damage::kEmpty, false, "OGG file could not be opened"},
                          DamageCase{"garbage", Damage::kGarbage, false, "OGG file could not be opened"},
                          DamageCase{"cut_in_headers", Damage::kCutInHeaders, false, "OGG file could not be opened"},
                          DamageCase{"cut_at_half", Damage::kCutAtHalf, true, "OGG file is cut short; it plays the "},
                          DamageCase{"garbled_audio", Damage::kGarbledAudio, true, "OGG decode error"},
                          DamageCase{"garbled_first_audio", Damage::kGarbledFirstAudio, true, "OGG file holds no audio: bad.ogg"}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_preload" : "_stream");
    });

TEST_F(SoundFixture, TruncatedFilePlaysItsFirstPartThenSilence) {
  ASSERT_TRUE(StartManager());
  std::vector<uint8_t> ogg = MakeOgg({44100, 2, 0, 10.0, 0, 440, 0.5});
  ogg.resize(ogg.size() / 2);
  ASSERT_TRUE(WriteBytes(mDir + "half.ogg", ogg));
  TSoundRef s = TSound::Get("half.ogg", true, 0);
  ASSERT_TRUE(s);
  double d = s->GetData()->mSource.mDuration;
  EXPECT_GT(d, 2.0);
  EXPECT_LT(d, 6.0);
  ASSERT_EQ(s->Play(false), 0);
  Pump(9000);
  EXPECT_GT(Rms(4410, 8820), 9000);
  EXPECT_EQ(Peak((size_t)((d + 0.05) * 44100), Frames()), 0);
  EXPECT_EQ(mManager->GetStreamCount(), 0);
}

// Where the last page starts: the file cut there ends on a whole page that
// is not the stream's last.
size_t LastPageStart(const std::vector<uint8_t>& ogg) {
  for (size_t i = ogg.size() - 4; i > 0; --i)
    if (ogg[i] == 'O' && ogg[i + 1] == 'g' && ogg[i + 2] == 'g' && ogg[i + 3] == 'S') return i;
  return 0;
}

// A file cut short is named in the log and plays what it holds; a whole one
// logs nothing of the kind.
TEST_F(SoundFixture, ACutFileIsLoggedWithItsNameAndPlaysWhatItHolds) {
  ASSERT_TRUE(StartManager());
  // Long enough that half of it still holds whole pages of audio.
  const std::vector<uint8_t> ogg = MakeOgg({44100, 2, 0, 10.0, 0, 440, 0.5});
  ASSERT_GT(LastPageStart(ogg), 0u);
  struct Case {
    const char* name;
    size_t size;
    bool cut;
  } cases[] = {
      {"whole.ogg", ogg.size(), false},
      {"half.ogg", ogg.size() / 2, true},
      {"inside_last_page.ogg", ogg.size() - 10, true},
      {"on_a_page_boundary.ogg", LastPageStart(ogg), true},
  };
  for (const Case& c : cases) {
    for (bool preload : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (preload ? " preloaded" : " streamed"));
      ASSERT_TRUE(WriteBytes(mDir + c.name, std::vector<uint8_t>(ogg.begin(), ogg.begin() + (long)c.size)));
      size_t before = LogText().size();
      TSoundRef s = TSound::Get(c.name, preload, 0);
      ASSERT_TRUE(s);
      std::string logged = LogText().substr(before);
      EXPECT_EQ(c.cut, logged.find("OGG file is cut short; it plays the ") != std::string::npos) << logged;
      if (c.cut) {
        EXPECT_NE(logged.find(std::string(" s it holds: ") + c.name), std::string::npos) << logged;
      }
      const TSoundSource& src = s->GetData()->mSource;
      EXPECT_GT(src.mDuration, c.cut ? 1.0 : 9.99);
      EXPECT_LT(src.mDuration, c.cut ? 9.9999 : 10.01);
      int h = s->Play(false);
      ASSERT_GE(h, 0);
      mOut.clear();
      Pump(1000);
      EXPECT_GT(Rms(4410, 30000), 9000);
      s->Stop(h);
      mManager->ProcessEvents();
      mSounds.push_back(s);
    }
  }
}

// A looping read over a source with nothing in it must end, not recurse.
TEST_F(SoundFixture, LoopingReadOfNothingEnds) {
  TSoundRef empty = MakePcmSound({}, 2, 44100);
  TSoundReader reader(empty->GetData());
  std::vector<uint8_t> buf(4096, 0xEE);
  int got = -1;
  EXPECT_FALSE(reader.Read((int)buf.size(), buf.data(), &got, true));
  EXPECT_EQ(got, 0);
  for (uint8_t b : buf) ASSERT_EQ(b, 0);
}

TEST_F(SoundFixture, LoopingReadOfAFileWithNoAudioEnds) {
  std::vector<uint8_t> ogg = MakeOgg({44100, 2, 0, 1.0, 0, 440, 0.5});
  for (size_t i = 4500; i < ogg.size(); ++i) ogg[i] ^= 0xA5;
  ASSERT_TRUE(WriteBytes(mDir + "mute.ogg", ogg));
  TSoundRef s = TSound::Get("mute.ogg", false, 0);
  ASSERT_TRUE(s);
  TSoundReader reader(s->GetData());
  std::vector<uint8_t> buf(88200);
  int got = -1;
  bool more = reader.Read((int)buf.size(), buf.data(), &got, true);
  if (!more) {
    EXPECT_EQ(got, 0);
  }
  // Whatever a pass gives, a looping stream over it ends or keeps going
  // without hanging the worker.
  ASSERT_TRUE(StartManager());
  int h = s->Play(true);
  Pump(3000);
  s->Stop(h);
}

TEST_F(SoundFixture, LoopingReadAtTheExactEndWrapsOnce) {
  std::vector<int16_t> pcm = RampPcm(100);
  TSoundRef s = MakePcmSound(pcm, 2, 44100);
  TSoundReader reader(s->GetData());
  std::vector<int16_t> out(200 * 2);
  int got = 0;
  // The first read takes it all, exactly: not ended yet.
  EXPECT_TRUE(reader.Read(400, reinterpret_cast<uint8_t*>(out.data()), &got, true));
  EXPECT_EQ(got, 400);
  // The next finds nothing, rewinds and reads from the start.
  EXPECT_TRUE(reader.Read(800, reinterpret_cast<uint8_t*>(out.data()), &got, true));
  EXPECT_EQ(got, 800);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(out[2 * i], pcm[2 * (i % 100)]) << i;
}

TEST_F(SoundFixture, SeekStaysInsideTheData) {
  std::vector<int16_t> pcm = RampPcm(44100);
  TSoundRef s = MakePcmSound(pcm, 2, 44100);
  TSoundReader reader(s->GetData());
  reader.Seek(0.5f);
  EXPECT_EQ(reader.GetPosition(), 88200);
  reader.Seek(100.0f);
  EXPECT_EQ(reader.GetPosition(), 44100 * 4);
  reader.Seek(-3.0f);
  EXPECT_EQ(reader.GetPosition(), 0);
  reader.Seek(100.0f);
  std::vector<uint8_t> buf(64, 1);
  int got = -1;
  EXPECT_FALSE(reader.Read(64, buf.data(), &got, false));
  EXPECT_EQ(got, 0);
}

// Through a pipe the decoder cannot seek and reports no total time; the
// preload must still size its buffer from what it decodes.
TEST_F(SoundFixture, UnknownLengthNeverGivesANegativeBuffer) {
  std::vector<uint8_t> ogg = MakeOgg({22050, 1, 0, 1.5, 0, 440, 0.5});
  for (bool streaming : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      size_t off = 0;
      while (off < ogg.size()) {
        ssize_t n = write(fds[1], ogg.data() + off, ogg.size() - off);
        if (n <= 0) break;
        off += (size_t)n;
      }
      close(fds[1]);
    });
    FILE* f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    TSoundSource src;
    bool ok = src.Load(f, streaming);
    if (streaming) {
      // Drain so the writer can finish.
      std::vector<char> sink(4096);
      int bs = 0;
      while (ok && ov_read(src.mFile, sink.data(), (int)sink.size(), 0, 2, 1, &bs) > 0) {
      }
    }
    writer.join();
    ASSERT_TRUE(ok);
    EXPECT_NE(LogText().find("OGG file has no known length"), std::string::npos);
    if (streaming) {
      EXPECT_FALSE(src.HasLength());
    } else {
      EXPECT_GE(src.mBufferSize, src.mDecodedSize);
      EXPECT_NEAR(src.mDecodedSize, 1.5 * 22050 * 2, 2 * 2048);
      EXPECT_NEAR(src.mDuration, 1.5, 0.05);
    }
  }
}

TEST_F(SoundFixture, StreamOfUnknownLengthIsNotCutShort) {
  ASSERT_TRUE(StartManager());
  TSoundRef s = MakePcmSound(std::vector<int16_t>(44100 * 2 * 3, 40), 2, 44100);
  s->GetData()->mSource.mDuration = -1;  // as a stream the decoder could not measure
  ASSERT_EQ(s->Play(false), 0);
  EXPECT_FALSE(StreamOf(s, 0)->IsPlayOnce());
  Pump(2900);
  EXPECT_EQ(Left(Frames() - 1), 40);
}

}  // namespace
