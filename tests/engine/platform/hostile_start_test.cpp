// Start-up with a hostile "assets/strings.xml": the platform starts at once,
// with an empty string table and a log line naming the file.
#include "support/platform_fixture.h"
#include "engine/base/stringtable.h"
#include "support/hostile_files.h"

using namespace skvtest;

TEST_F(PlatformTest, AHostileStringTableIsLoggedAndTheStartGoesOn) {
  const hostile::Case cases[] = {
      {"fifo", hostile::Kind::kFifo, "refused: not a regular file"},
      {"/dev/zero", hostile::Kind::kDevZero, "refused: not a regular file"},
      {"folder", hostile::Kind::kFolder, "refused: not a regular file"},
      {"huge", hostile::Kind::kHuge, "bytes, over the limit of"},
      {"nested", hostile::Kind::kNested, "holds no rows"},
      {"random", hostile::Kind::kRandom, "holds no rows"},
  };
  std::string strings = (mProgramDir / "assets" / "strings.xml").string();
  for (const hostile::Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Make(strings, c.kind, 64u << 20);
    bool ran = false;
    {
      hostile::FifoGuard guard(strings);
      Run("", [&](TPlatform* p, const char*) {
        ran = true;
        EXPECT_EQ(p->GetStringTable()->Count(), 0u);
      });
      EXPECT_FALSE(guard.Fired()) << "the start-up waited on the file";
    }
    EXPECT_TRUE(ran);
    // A file that was read turns the lookup on, even when it held no rows.
    bool read = c.kind == hostile::Kind::kNested || c.kind == hostile::Kind::kRandom;
    EXPECT_EQ(IndexOf("wm labels on") != -1, read);
    bool named = false;
    for (const std::string& line : LogLines(UserFolder() + "/logfile.txt"))
      if (line.find(strings) != std::string::npos && line.find(c.logged) != std::string::npos) named = true;
    EXPECT_TRUE(named);
    hostile::Remove(strings);
    std::filesystem::remove(UserFolder() + "/logfile.txt");
    Journal().clear();
  }
}
