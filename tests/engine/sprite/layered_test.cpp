// The layered mode: layers of animated textures and the scrob pool.
#include <algorithm>

#include "engine/sprite/animation.h"
#include "engine/sprite/animationdata.h"
#include "draw_journal.h"
#include "engine/script/script.h"
#include "support/sprite_fixture.h"

using namespace spritetest;

namespace {

// Builds a layered scene from a script file, changes it with one-line scripts and compares what
// the display recorded. Scrobs are drawn as six vertices and layers as four-vertex quads, which is
// how the tests tell them apart. Run executes script text in the player's Lua state; Scrobs then
// clears the journal, draws at (100, 50) and returns one bounding box per scrob in drawing order.
// Tests of the record pool look into the player's TLayerInfo directly. SetUp has to load the scene
// script first, since that switches to layered mode and allocates the four records.
struct TScrobDraw {
  float x1, x2, y1, y2;
  unsigned alpha;
};

class LayeredTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    SheetPng("scene/bitmap.png", 16, 16);
    SheetPng("scene/sheet.png", 64, 16);
    Asset("scene/layer.xml",
          "<sequence><img name=\"sheet.png\"/><framelist><frame w=\"32\" h=\"16\"/>"
          "<frame x=\"32\" w=\"16\" h=\"16\"/></framelist></sequence>");
    // The script file sets the folder that layered names are found in.
    Asset("scene/scene.lua", "function Build() layered(); AddBitmap(1, 'bitmap.png'); AllocateScrobs(4) end");
    // Build runs during the load, so bitmap 1 and the pool are ready when the test body starts.
    ASSERT_TRUE(a.LoadScript("scene/scene.lua", "Build"));
    s = a.GetScriptObject();
  }
  // A failed ASSERT here leaves only Run, not the calling test.
  void Run(const char* code) { ASSERT_TRUE(s->DoLuaString(code)) << code; }
  std::vector<TScrobDraw> Scrobs() {
    sim->ClearJournal();
    a.Draw(100, 50, 1, 1, 0, 0);
    std::vector<TScrobDraw> out;
    for (const host::dx::TDrawRecord& d : sim->draws) {
      // Six vertices of eight values each, two triangles; anything else in the journal is not a
      // scrob.
      if (d.vertices.size() != 6 * 8) continue;
      // The box starts inside out so that the first vertex sets all four sides.
      TScrobDraw r{1e9f, -1e9f, 1e9f, -1e9f, (unsigned)(d.Diffuse(0) >> 24)};
      for (int v = 0; v < 6; v++) {
        r.x1 = std::min(r.x1, d.At(v, 0));
        r.x2 = std::max(r.x2, d.At(v, 0));
        r.y1 = std::min(r.y1, d.At(v, 1));
        r.y2 = std::max(r.y2, d.At(v, 1));
      }
      out.push_back(r);
    }
    return out;
  }
  TAnimation a;
  TScript* s = nullptr;
};

}  // namespace

TEST_F(LayeredTest, EqualDepthsDrawByPoolPosition) {
  Run("SetScrob(1, 5, 1, 10, 10); SetScrob(2, 1, 1, 20, 20); SetScrob(3, 5, 1, 30, 30)");
  std::vector<TScrobDraw> d = Scrobs();
  ASSERT_EQ(3u, d.size());
  // The lowest depth is drawn first, so scrob 2 leads. Scrobs 1 and 3 share depth 5 and the later
  // one, 3, comes first, so a tie does not follow the order of creation.
  float widths[] = {20, 30, 10};
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(widths[i], d[(size_t)i].x2 - d[(size_t)i].x1) << i;
  // A used id set again moves in the order and gets alpha 1 again; its
  // transform stays.
  Run("SetScrobAlpha(2, 0.5); MoveScrob(2, {1, 0, 0, 1, 7, 0}); SetScrob(2, 9, 1, 20, 20)");
  d = Scrobs();
  ASSERT_EQ(3u, d.size());
  EXPECT_FLOAT_EQ(20, d[2].x2 - d[2].x1);
  EXPECT_EQ(255u, d[2].alpha);
  // The centre is at 107 after the kept move of 7; less half the width and half a pixel, that is
  // 96.5.
  EXPECT_FLOAT_EQ(100 + 7 - 10 - 0.5f, d[2].x1);
}

TEST_F(LayeredTest, TransformsPlaceTheQuadAroundItsOrigin) {
  // An empty table works as the identity: the quad stays centred on the draw position, from 91.5
  // in x.
  Run("SetScrob(1, 0, 1, 16, 16); MoveScrob(1, {})");
  std::vector<TScrobDraw> d = Scrobs();
  ASSERT_EQ(1u, d.size());
  EXPECT_FLOAT_EQ(100 - 8 - 0.5f, d[0].x1);
  EXPECT_FLOAT_EQ(50 + 8 - 0.5f, d[0].y2);
  // The first four numbers scale and the last two move: half the width becomes 16 and the centre
  // 110, so x runs from 93.5 to 125.5. Alpha 0.25 * 255 = 63.75 is cut to 63.
  Run("MoveScrob(1, {2, 0, 0, 2, 10, 0}); SetScrobAlpha(1, 0.25)");
  d = Scrobs();
  EXPECT_FLOAT_EQ(100 + 10 - 16 - 0.5f, d[0].x1);
  EXPECT_FLOAT_EQ(100 + 10 + 16 - 0.5f, d[0].x2);
  EXPECT_EQ(63u, d[0].alpha);
  // The rectangle is relative to the draw position.
  TRect r;
  a.GetRect(r, 1, 0);
  // Without the draw position the corners are -6.5, -16.5, 25.5 and 15.5, and the integers match
  // these cut towards zero.
  EXPECT_EQ(TRect(-6, -16, 25, 15), r);
  // A scrob whose bitmap is missing is neither drawn nor measured.
  Run("SetScrob(2, 0, 99, 500, 500)");
  EXPECT_EQ(1u, Scrobs().size());
}

TEST_F(LayeredTest, RemovedRecordsAreReusedFirst) {
  // Removing the unknown id 7 is not a script error.
  Run("SetScrob(1, 0, 1, 10, 10); SetScrob(2, 0, 1, 20, 20); RemoveScrob(7)");
  TLayerInfo* info = a.mData->LayerInfo();
  SScrob* first = info->mScrobsById[1];
  Run("RemoveScrob(1); SetScrob(3, 0, 1, 30, 30)");
  // Two records had never been used, yet the one just given back is taken before them.
  EXPECT_EQ(first, info->mScrobsById[3]);
  Run("RemoveAll()");
  EXPECT_TRUE(Scrobs().empty());
  EXPECT_EQ(4u, info->mFreeScrobs.size());
  // Four records: a fifth scrob is refused.
  Run("for i = 1, 5 do SetScrob(i, 0, 1, 4, 4) end");
  EXPECT_TRUE(Logged("!mScrobs.empty()"));
  // The refusal is only logged; the script runs on and the first four scrobs stay.
  EXPECT_EQ(4u, Scrobs().size());
}

TEST_F(LayeredTest, ASecondAllocationKeepsTheRecordsInUse) {
  Run("SetScrob(1, 3, 1, 10, 10); MoveScrob(1, {1, 0, 0, 1, 5, 5})");
  SScrob* before = a.mData->LayerInfo()->mScrobsById[1];
  Run("AllocateScrobs(1000); SetScrob(2, 1, 1, 20, 20)");
  // Growing the pool must not move records, because the scrobs in use are held by pointer.
  EXPECT_EQ(before, a.mData->LayerInfo()->mScrobsById[1]);
  std::vector<TScrobDraw> d = Scrobs();
  ASSERT_EQ(2u, d.size());
  EXPECT_FLOAT_EQ(100 + 5 - 5 - 0.5f, d[1].x1);
  // 4 + 1000 records, less the two in use.
  EXPECT_EQ(1002u, a.mData->LayerInfo()->mFreeScrobs.size());
}

TEST_F(LayeredTest, LayersShowTheirFramesUnderTheScrobs) {
  Run("setLayer(1, 'layer.xml'); lframe(1, 2); lalpha(1, 0.5); clearLayer(6); SetScrob(1, 0, 1, 16, 16)");
  TLayerInfo* info = a.mData->LayerInfo();
  // Layers count from 0, and clearing layer 6 extends the list to hold it, hence seven entries,
  // with layer 0 still empty.
  EXPECT_EQ(7u, info->mLayers.size());
  EXPECT_FALSE(info->mLayers[0]);
  ASSERT_TRUE(info->mLayers[1]);
  // Scripts count frames from 1 and the stored value counts from 0. The texture itself gets the
  // frame only when drawn.
  EXPECT_EQ(1, info->mLayerFrames[1]);
  sim->ClearJournal();
  a.Draw(100, 50, 1, 1, 0, 0);
  std::vector<TQuad> q = Quads(*sim);
  ASSERT_EQ(1u, q.size());  // the layer; the scrob is a triangle list
  EXPECT_EQ(1, info->mLayers[1]->GetCurrentFrame());
  EXPECT_EQ(127u, q[0].alpha);
  EXPECT_EQ(2u, sim->draws.size());
  // Out-of-range layers change nothing; a layer without texture still
  // takes its frame.
  Run("lframe(-1, 3); lalpha(40, 1); setLayer(-2, 'layer.xml'); lframe(0, 3)");
  EXPECT_TRUE(Logged("mData->LayerInfo()->mLayers[layer]"));
  EXPECT_EQ(2, info->mLayerFrames[0]);
  EXPECT_EQ(7u, info->mLayers.size());
  // A missing file name is a Lua error, unlike a layer number out of range, which leaves the
  // script running.
  EXPECT_FALSE(s->DoLuaString("setLayer(1)"));
  Run("setLayer(100000, 'layer.xml')");
  // A huge layer number must not make the list grow to match it.
  EXPECT_EQ(7u, info->mLayers.size());
}
