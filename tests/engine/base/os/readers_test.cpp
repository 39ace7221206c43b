// The campaign, chunked-animation and mesh readers with a FIFO, a link to
// /dev/zero and an oversized file where their file should be: each is
// refused at once with a log line naming the file, and what lies beside it
// is still read. And the damage lines of the file readers name their file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "engine/display/image.h"
#include "engine/display/model.h"
#include "engine/sound/sound.h"
#include "engine/sprite/animfile.h"
#include "game/registry/metrospec.h"
#include "support/display_fixture.h"
#include "support/gamemain_fixture.h"
#include "support/hostile_files.h"
#include "support/support.h"
#include "tools/testfiles/oggmaker.h"

namespace {

struct TReaderCase {
  const char* name;
  hostile::Kind kind;
  const char* logged;  // beside the file's name
};

// Oversized: one byte past the reader's cap, so that only the cap refuses it.
std::vector<TReaderCase> Cases() {
  return {
      {"fifo", hostile::Kind::kFifo, "refused: not a regular file"},
      {"link to /dev/zero", hostile::Kind::kDevZero, "refused: not a regular file"},
      {"oversized", hostile::Kind::kHuge, "over the limit of"},
  };
}

bool LogNames(const std::string& log, const std::string& file, const std::string& why) {
  size_t at = 0;
  while ((at = log.find(file, at)) != std::string::npos) {
    size_t start = log.rfind('\n', at);
    size_t end = log.find('\n', at);
    std::string line = log.substr(start == std::string::npos ? 0 : start, end - start);
    if (line.find(why) != std::string::npos) return true;
    at += file.size();
  }
  return false;
}

std::vector<uint8_t> Triangle() {
  std::vector<uint8_t> m = {'T', 'R', 'I', 'S', 3, 0, 1, 0};
  for (int v = 0; v < 3; ++v)
    for (int i = 0; i < 8; ++i) {
      int value = (v == i) ? 1000 : 0;
      m.push_back((uint8_t)(value & 0xff));
      m.push_back((uint8_t)(value >> 8));
    }
  for (int i : {0, 1, 2}) {
    m.push_back((uint8_t)i);
    m.push_back(0);
  }
  return m;
}

class ReaderTest : public ::testing::Test {
 protected:
  hostile::TLogFolder folder{"skv_readers"};
};

}  // namespace

TEST_F(ReaderTest, ChunkedAnimationsAndMeshesRefuseWhatIsNotTheirFile) {
  TAnimDescription walk;
  walk.mSequenceName = "walk";
  walk.mImageName = "walk.png";
  walk.mFrames.resize(2);
  walk.mFrames[1].mW = 16;
  std::vector<uint8_t> anim = WriteAnimChunks(walk);
  std::vector<uint8_t> mesh = Triangle();
  hostile::Write(folder.Path("good.anm"), std::string(anim.begin(), anim.end()));
  hostile::Write(folder.Path("good.mesh"), std::string(mesh.begin(), mesh.end()));

  struct TReader {
    const char* file;
    size_t oversized;  // bytes past every cap that fits the reader
    std::function<bool(const std::string&)> read;
  } readers[] = {
      {"bad.anm", (4u << 20) + 1,
       [](const std::string& path) {
         TAnimDescription d;
         return ReadAnimChunkFile(str(path.c_str()), str("bad"), &d);
       }},
      {"bad.mesh", 1441779,
       [](const std::string& path) {
         TMeshData m;
         str error;
         return ReadMeshFile(str(path.c_str()), &m, &error) == TMeshResult::kOk;
       }},
  };
  for (const TReader& r : readers) {
    for (const TReaderCase& c : Cases()) {
      SCOPED_TRACE(std::string(r.file) + ": " + c.name);
      std::string path = folder.Path(r.file);
      hostile::Make(path, c.kind, r.oversized);
      unsigned before = GetLogWritePosition();
      {
        hostile::FifoGuard guard(path);
        EXPECT_FALSE(r.read(path));
        EXPECT_FALSE(guard.Fired()) << "the reader waited on the file";
      }
      std::string log = hostile::LogSince(before);
      EXPECT_TRUE(LogNames(log, path, c.logged)) << log;
      hostile::Remove(path);
    }
  }

  // The good files beside them still read whole.
  TAnimDescription d;
  ASSERT_TRUE(ReadAnimChunkFile(str(folder.Path("good.anm").c_str()), str("good"), &d));
  EXPECT_EQ(d.mFrames.size(), 2u);
  EXPECT_EQ(d.mMaxWidth, 16);
  TMeshData m;
  str error;
  ASSERT_EQ(ReadMeshFile(str(folder.Path("good.mesh").c_str()), &m, &error), TMeshResult::kOk);
  EXPECT_EQ(m.VertexCount(), 3);
  EXPECT_EQ(m.indices.size(), 3u);

  // The largest mesh the format can describe is not refused by the cap.
  std::vector<uint8_t> largest = {'T', 'R', 'I', 'S', 0xff, 0xff, 0xff, 0xff};
  largest.resize(1441778, 0);
  hostile::Write(folder.Path("largest.mesh"), std::string(largest.begin(), largest.end()));
  EXPECT_EQ(ReadMeshFile(str(folder.Path("largest.mesh").c_str()), &m, &error), TMeshResult::kOk);
  EXPECT_EQ(m.VertexCount(), 65535);
}

namespace {
class CampaignStartTest : public gamemaintest::GameMainTest {};
}  // namespace

// The game starts with the hostile campaign file: the menu opens, the
// campaign is the empty default, the log names the file, and the player's
// data and the other shipped files are read as always.
TEST_F(CampaignStartTest, AHostileCampaignFileIsRefusedAndTheGameStarts) {
  std::string guid;
  int shippedLots = 0;
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    guid = TProfileManager::Get()->GetPrefs()->GetString("localGUID", "", -1).c_str();
    shippedLots = game.GetGameInfo()->GetMetroSpec().LotCount(0);
  });
  ASSERT_FALSE(guid.empty());
  ASSERT_GT(shippedLots, 1);

  std::string spec = (mProgramDir / "assets" / "metro" / "metrospec.xml").string();
  for (const TReaderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(spec);
    hostile::Make(spec, c.kind, (4u << 20) + 1);
    bool started = false;
    {
      hostile::FifoGuard guard(spec);
      host::sim::Reset();  // a fresh host for the next start: the last one's quit is gone
      Run("skyvolt", [&](TGameMain& game) {
        ASSERT_TRUE(ToMenu(game));
        EXPECT_EQ(TopName(), "menu/main.lua");
        started = true;
        EXPECT_EQ(game.GetGameInfo()->GetMetroSpec().LotCount(0), 1);
        EXPECT_GT(GetPlatform()->GetStringTable()->Count(), 0u);
        EXPECT_EQ(TProfileManager::Get()->GetPrefs()->GetString("localGUID", "", -1).c_str(), guid);
      });
      EXPECT_FALSE(guard.Fired()) << "the start-up waited on the campaign file";
    }
    EXPECT_TRUE(started);
    std::string log = LogText();  // each start begins a new log
    EXPECT_TRUE(LogNames(log, "assets/metro/metrospec.xml", c.logged)) << log;
    EXPECT_TRUE(LogNames(log, "assets/metro/metrospec.xml", "the campaign starts empty")) << log;
    hostile::Remove(spec);
  }
}

// An Ogg file cut short still plays what it holds (like a decode error, its
// end is the end of the data), and the log says so with its name.
TEST_F(ReaderTest, ACutOggIsNamedAndKeepsWhatItHolds) {
  std::vector<uint8_t> ogg = MakeOgg({22050, 1, 0, 10.0, 0, 440, 0.5});
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streamed" : "preloaded");
    for (size_t size : {ogg.size(), ogg.size() * 2 / 3}) {
      std::string path = folder.Path("cut.ogg");
      hostile::Write(path, std::string(ogg.begin(), ogg.begin() + (long)size));
      unsigned before = GetLogWritePosition();
      TSoundSource src;
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_TRUE(f);
      ASSERT_TRUE(src.Load(f, streaming, path.c_str()));
      std::string log = hostile::LogSince(before);
      bool cut = size < ogg.size();
      EXPECT_EQ(cut, LogNames(log, path, "OGG file is cut short; it plays the ")) << log;
      EXPECT_GT(src.mDuration, cut ? 1.0 : 9.99);
      EXPECT_LT(src.mDuration, cut ? 9.9999 : 10.01);
      if (!streaming) {
        EXPECT_GT(src.mDecodedSize, 22050 * 2);
      }
    }
  }
}

// Every damage line of a file reader names the file it is about.
TEST_F(ReaderTest, DamageLinesNameTheirFile) {
  std::string png = folder.Path("sheet.png");
  ASSERT_TRUE(skvtest::WriteSolidPng(png, 8, 8, 10, 20, 30));
  std::string whole = hostile::Read(png);
  TCrypt crypt;
  crypt.SetKey(GetCipherKeyText());
  std::vector<uint8_t> container = PackCxml("<MetroSpec/>", crypt);
  container.resize(container.size() - 3);
  // A JPEG cut inside its coded data: libjpeg would fill the rest with grey.
  std::vector<uint8_t> jpeg = MakeJpeg(256, 128, false, 200, 100, 50);
  jpeg.resize(jpeg.size() * 3 / 4);

  struct Case {
    const char* file;
    std::string bytes;
    std::function<bool(const std::string&)> read;
    const char* logged;
  } cases[] = {
      {"cut.png", whole.substr(0, whole.size() / 2),
       [](const std::string& p) {
         uint8_t* pixels = nullptr;
         int w, h, s;
         bool ok = LoadPngImage(str(p.c_str()), &pixels, &w, &h, &s, nullptr, str(), nullptr, false);
         FreeImage(pixels);
         return ok;
       },
       "is damaged:"},
      {"text.png", "not an image at all",
       [](const std::string& p) {
         uint8_t* pixels = nullptr;
         int w, h, s;
         return LoadPngImage(str(p.c_str()), &pixels, &w, &h, &s, nullptr, str(), nullptr, false);
       },
       "does not start like a PNG image"},
      {"text.jpg", hostile::Random(600, 5),
       [](const std::string& p) {
         uint8_t* pixels = nullptr;
         int w, h, s;
         return LoadJpegImage(str(p.c_str()), &pixels, &w, &h, &s);
       },
       "libjpeg error: "},
      {"cut.jpg", std::string(jpeg.begin(), jpeg.end()),
       [](const std::string& p) {
         uint8_t* pixels = nullptr;
         int w, h, s;
         return LoadJpegImage(str(p.c_str()), &pixels, &w, &h, &s);
       },
       "is damaged: Premature end of JPEG file"},
      {"noise.ogg", hostile::Random(5000, 9),
       [](const std::string& p) {
         TSoundSource src;
         FILE* f = std::fopen(p.c_str(), "rb");
         return f && src.Load(f, false, p.c_str());
       },
       "OGG file could not be opened: "},
      {"metrospec.xml", std::string(container.begin(), container.end()),
       [](const std::string& p) {
         TMetroSpec spec;
         return spec.Load(str(p.c_str()), GetCipherKeyText());
       },
       "metrospec: damaged container "},
      {"binary.xml", std::string("\x01\x02\x03", 3),
       [](const std::string& p) {
         TMetroSpec spec;
         return spec.Load(str(p.c_str()), GetCipherKeyText());
       },
       "neither XML nor a container"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = folder.Path(c.file);
    hostile::Write(path, c.bytes);
    unsigned before = GetLogWritePosition();
    EXPECT_FALSE(c.read(path));
    std::string log = hostile::LogSince(before);
    EXPECT_TRUE(LogNames(log, path, c.logged)) << log;
  }
}
