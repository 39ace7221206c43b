// Script files are read like every other file: a FIFO, a device or a file
// over the cap is refused at once, named in the log, and never run.
#include "script_fixture.h"
#include "scriptcode.h"
#include "support/hostile_files.h"

using scripttest::ScriptFixture;

namespace {
std::string gResolved;  // what the platform's file lookup answers
str Resolve(const str&) { return str(gResolved.c_str()); }

class ScriptFileTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    SetAssetCache(&mCache);
  }
  void TearDown() override {
    SetAssetCache(nullptr);
    ScriptFixture::TearDown();
  }
  TAssetCache mCache;
};
}  // namespace

TEST_F(ScriptFileTest, HostileScriptFilesAreRefusedAndLogged) {
  const hostile::Case cases[] = {
      {"fifo", hostile::Kind::kFifo, "refused: not a regular file"},
      {"/dev/zero", hostile::Kind::kDevZero, "refused: not a regular file"},
      {"huge", hostile::Kind::kHuge, "bytes, over the limit of"},
  };
  gResolved = mDir + "/hostile.lua";
  TScript::SetFileLookup(&Resolve);
  for (const hostile::Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Make(gResolved, c.kind, 16u << 20);
    hostile::FifoGuard guard(gResolved);
    TScript s;
    EXPECT_FALSE(s.RunScript("hostile.lua"));
    EXPECT_FALSE(TScriptCode::Get("hostile.lua"));
    EXPECT_FALSE(guard.Fired()) << "the reader waited on the file";
    EXPECT_TRUE(Logged("File " + gResolved + " refused"));
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_TRUE(Logged("cannot read " + gResolved));
    hostile::Remove(gResolved);
  }
}
