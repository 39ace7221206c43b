// Through the platform: particle batches go to the display in its slot
// inside the 2-D bracket, and animation scripts run in the platform's
// main task list on the platform time.
#include <cstring>

#include "engine/sprite/animation.h"
#include "engine/sprite/luaparticlesystem.h"
#include "support/platform_fixture.h"
#include "engine/script/script.h"

using namespace skvtest;

namespace {

struct TBatch {
  int primitive;
  std::vector<float> vertices;  // 8 a vertex
  std::vector<uint16_t> indices;
};

struct RecordingDisplay : FakeDisplay {
  static inline std::vector<TBatch> batches;
  static inline std::vector<int> blends;
  void SetBlendMode(int mode) override { blends.push_back(mode); }
  void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) override {
    const float* v = static_cast<const float*>(batch.GetVertices());
    batches.push_back({primitive, std::vector<float>(v, v + batch.GetCount() * 8),
                       std::vector<uint16_t>(indices, indices + count)});
  }
};

class PlatformParticleTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    RecordingDisplay::batches.clear();
    RecordingDisplay::blends.clear();
    TPlatformFactories f = AllFakes();
    f.display = [] { return new RecordingDisplay; };
    SetPlatformFactories(f);
    std::filesystem::create_directories(mProgramDir / "assets" / "fx");
    std::ofstream(mProgramDir / "assets" / "fx" / "puff.lua")
        << "function Init() SetNumParticles(2); SetTexture('none.png'); SetBlendMode(kBlendAdditiveAlpha)\n"
           "  InitPosition(Vec3(40, 30, 0)) end\n"
           "function Update(ms) if not born then Spawn(2); born = true end; Do('move') end\n"
           "function Create() end\n";
  }
};

}  // namespace

TEST_F(PlatformParticleTest, BatchesReachTheDisplayInsideThe2dBracket) {
  Run("", [&](TPlatform* p, const char*) {
    TLuaParticleSystem s;
    ASSERT_TRUE(s.Load("fx/puff.lua"));
    // Found in the program's assets folder, by its full path.
    EXPECT_EQ(str("fx/"), s.GetScriptFolder());
    s.Update(16);
    s.Draw(TVec2(5, 5));  // outside the bracket: refused by the platform
    EXPECT_TRUE(RecordingDisplay::batches.empty());
    ASSERT_TRUE(p->Begin2d());
    s.Draw(TVec2(5, 5));
    p->End2d();
    ASSERT_EQ(1u, RecordingDisplay::batches.size());
    const TBatch& b = RecordingDisplay::batches[0];
    EXPECT_EQ(4, b.primitive);
    EXPECT_EQ(12u, b.indices.size());
    // A quad of 1 x 1 (no texture) centred on (40, 30) + (5, 5).
    EXPECT_FLOAT_EQ(44, b.vertices[0]);
    EXPECT_FLOAT_EQ(34, b.vertices[1]);
    ASSERT_GE(RecordingDisplay::blends.size(), 2u);
    EXPECT_EQ(3, RecordingDisplay::blends[RecordingDisplay::blends.size() - 2]);
    EXPECT_EQ(0, RecordingDisplay::blends.back());
  });
}

TEST_F(PlatformParticleTest, AnimationScriptsRunInTheMainTaskList) {
  Run("", [&](TPlatform* p, const char*) {
    TTaskList* main = p->GetMainTaskList();
    int before = main->GetCount();
    {
      TAnimation a;
      a.LoadScript("function Go() pause(100); step = 1; pause(100); step = 2 end", "Go");
      EXPECT_EQ(before + 1, main->GetCount());
      TScript* s = a.GetScriptObject();
      host::AdvanceFakeTime(100);
      main->Run(kPassUpdate);
      EXPECT_EQ(1, s->GetGlobalNumber("step"));
      host::AdvanceFakeTime(100);
      main->Run(kPassUpdate);
      EXPECT_EQ(2, s->GetGlobalNumber("step"));
    }
    // The script of a destroyed animation leaves with the next pass.
    main->Run(kPassUpdate);
    EXPECT_EQ(before, main->GetCount());
  });
}
