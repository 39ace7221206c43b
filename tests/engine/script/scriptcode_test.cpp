// TScriptCode: compiled once, shared through the asset cache, compiled
// again once released; failures are not remembered.
#include "support/script_fixture.h"
#include "engine/script/scriptcode.h"
#include "support/hostile_files.h"

using scripttest::ScriptFixture;

namespace {

class ScriptCodeTest : public ScriptFixture {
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

std::string gResolved;  // what the platform's file lookup answers
str Resolve(const str&) { return str(gResolved.c_str()); }

TEST_F(ScriptCodeTest, CompiledOnceWhileHeld) {
  std::string path = WriteFile("effect.lua", "effectRuns = (effectRuns or 0) + 1");
  int before = TScriptCode::GetCompileCount();
  boost::shared_ptr<TScriptCode> a = TScriptCode::Get(path.c_str());
  ASSERT_TRUE(a);
  boost::shared_ptr<TScriptCode> b = TScriptCode::Get(path.c_str());
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(TScriptCode::GetCompileCount(), before + 1);
  EXPECT_TRUE(a->IsKindOf(TScriptCode::GetTypeId()));
  EXPECT_TRUE(a->IsKindOf(TAsset::GetTypeId()));
  // The bytes are a binary chunk and run unchanged from memory.
  ASSERT_GT(a->GetSize(), 22);
  EXPECT_EQ(a->GetBytes()[0], 27);
  TScript s;
  EXPECT_TRUE(s.DoLuaString(str(a->GetBytes(), a->GetSize()), a->GetSize()));
  EXPECT_TRUE(s.DoLuaString(str(b->GetBytes(), b->GetSize()), b->GetSize()));
  EXPECT_EQ(s.GetGlobalNumber("effectRuns"), 2);
  // Once every holder lets go the next request compiles again.
  void* old = a.get();
  a.reset();
  b.reset();
  boost::shared_ptr<TScriptCode> c = TScriptCode::Get(path.c_str());
  ASSERT_TRUE(c);
  EXPECT_EQ(TScriptCode::GetCompileCount(), before + 2);
  (void)old;
}

TEST_F(ScriptCodeTest, FailuresAreNotRemembered) {
  std::string bad = WriteFile("bad.lua", "x = = 1");
  int before = TScriptCode::GetCompileCount();
  EXPECT_FALSE(TScriptCode::Get(bad.c_str()));
  EXPECT_FALSE(TScriptCode::Get(bad.c_str()));
  EXPECT_EQ(TScriptCode::GetCompileCount(), before + 2);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(TScriptCode::Get(""));
}

TEST_F(ScriptCodeTest, LookupResolvesTheKey) {
  std::string real = WriteFile("real.lua", "return 5");
  static std::string sReal;
  sReal = real;
  TScript::SetFileLookup([](const str& name) -> str { return name == "alias.lua" ? str(sReal.c_str()) : str(); });
  boost::shared_ptr<TScriptCode> viaAlias = TScriptCode::Get("alias.lua");
  ASSERT_TRUE(viaAlias);
  // The resolved path is the cache key.
  EXPECT_TRUE(mCache.Find(real.c_str()));
  EXPECT_EQ(TScriptCode::Get(real.c_str()).get(), viaAlias.get());
  // A name the lookup does not find is used as given.
  std::string plain = WriteFile("plain.lua", "return 6");
  boost::shared_ptr<TScriptCode> p = TScriptCode::Get(plain.c_str());
  ASSERT_TRUE(p);
  EXPECT_TRUE(mCache.Find(plain.c_str()));
}

}  // namespace

TEST_F(ScriptCodeTest, HostileScriptFilesAreRefusedAndLogged) {
  const hostile::Case cases[] = {
      {"fifo", hostile::Kind::kFifo, "refused: not a regular file"},
      {"/dev/zero", hostile::Kind::kDevZero, "refused: not a regular file"},
      {"huge", hostile::Kind::kHuge, "bytes, over the limit of"},
  };
  // Script files are read like every other file: a FIFO, a device or a
  // file over the cap is refused at once, named in the log, and never run.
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
