// A hostile "display.xml" in the common data folder: the handler of a fresh
// start reads the defaults at once and logs the file; the next time the
// setting is written, the file is replaced.
#include <sys/stat.h>

#include <functional>

#include "support/display_fixture.h"
#include "host/dx/ddraw.h"
#include "support/hostile_files.h"
#include "engine/base/xml.h"

namespace {
struct SettingsCase {
  const char* name;
  const char* logged;
  std::function<void(const std::string&)> make;  // puts the file in place
};

std::string NestedSettings() {
  return "<Settings LowMemoryVideo=\"1\">" + hostile::Nested(TXmlElement::kMaxDepth) + "</Settings>";
}
}  // namespace

TEST_F(DisplayTest, AHostileSettingsFileGivesTheDefaultsAndIsReplacedOnTheNextWrite) {
  const SettingsCase cases[] = {
      {"fifo", "refused: not a regular file", [](const std::string& f) { hostile::Make(f, hostile::Kind::kFifo); }},
      {"/dev/zero", "refused: not a regular file",
       [](const std::string& f) { hostile::Make(f, hostile::Kind::kDevZero); }},
      {"folder", "refused: not a regular file",
       [](const std::string& f) { hostile::Make(f, hostile::Kind::kFolder); }},
      {"huge", "bytes, over the limit of 65536",
       [](const std::string& f) { hostile::Make(f, hostile::Kind::kHuge, 64 * 1024); }},
      {"nested", "is damaged: nested deeper than", [](const std::string& f) { hostile::Write(f, NestedSettings()); }},
      {"random", "hold no Settings element", [](const std::string& f) { hostile::Make(f, hostile::Kind::kRandom); }},
  };
  std::string f = Path("display.xml");
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(f);
    unsigned before = GetLogWritePosition();
    {
      hostile::FifoGuard guard(f);
      NewHandler();
      EXPECT_FALSE(guard.Fired()) << "the start-up waited on the file";
    }
    EXPECT_FALSE(handler->GetData()->mLowMemoryVideo);
    std::string log = hostile::LogSince(before);
    EXPECT_NE(log.find(f), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;

    // Running out of video memory writes the setting over whatever stood
    // there; a folder of that name is not ours to remove.
    bool folder = std::string(c.name) == "folder";
    Display(true);
    ASSERT_TRUE(HasDevice());
    sim->FailCall(host::dx::TDxCall::kBlt, 1, DDERR_OUTOFVIDEOMEMORY);
    handler->FillRect(0, 0, 10, 10, TColor(1, 0, 0, 1), TTextureRef());
    struct stat st;
    ASSERT_EQ(lstat(f.c_str(), &st), 0);
    EXPECT_EQ(S_ISREG(st.st_mode), !folder);
    NewHandler();
    EXPECT_EQ(handler->GetData()->mLowMemoryVideo, !folder);
    hostile::Remove(f);
    NewHandler();
  }
}
