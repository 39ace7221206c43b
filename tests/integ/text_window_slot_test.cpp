// Text windows in the running program: the platform's window manager lays
// script texts out in the fonts of the assets' font folder and its frame
// draws them through the rasteriser, on the test back ends.
#include <fstream>

#include "integ_device.h"
#include "minivecdraw.h"
#include "mvec.h"
#include "platformdisplay.h"
#include "tests/platform/fixture.h"
#include "tests/text/text_fixture.h"
#include "textgraphicblock.h"
#include "windowmanager.h"
#include "windowscript.h"

using namespace skvtest;

namespace {
// Runs the platform with the engine's display, rasteriser, font cache, window manager and window
// script in place of the fakes for those five slots.
class TextWindowSlotTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    integ::InstallSim();
    integ::ForgetEarlierDisplays();
    TPlatformFactories f = AllFakes();
    f.display = &CreatePlatformDisplay;
    f.fontRasteriser = &CreatePlatformFontRasteriser;
    f.fontCache = &CreatePlatformFontCache;
    f.windowManager = &CreatePlatformWindowManager;
    f.windowScript = &CreatePlatformWindowScript;
    SetPlatformFactories(f);
    FakeWindowManager::movie = true;  // keeps the cursor thread off the journal
    // The default font is copied, in binary, into the assets folder under the fixture's program
    // folder before Run starts the platform, so the font cache can find it there.
    std::filesystem::create_directories(mProgramDir / "assets" / "fonts");
    std::vector<uint8_t> font = skvtext::ReadBytes(skvtext::FontsDir() + "/default.mvec");
    std::ofstream(mProgramDir / "assets" / "fonts" / "default.mvec", std::ios::binary)
        .write((const char*)font.data(), (std::streamsize)font.size());
  }
  void TearDown() override {
    SetTextBlockFactory(TTextBlockFactory());
    // The platform goes down before the scripted adapter is removed, because its display runs on
    // that back end.
    PlatformTest::TearDown();
    integ::RemoveSim();
  }
  // Runs a fixed number of turns and does not stop at an empty queue: an idle turn still passes
  // its event on, and idle turns are what draw the frame.
  static void Pump(TPlatform* p, int turns) {
    TEvent e;
    for (int i = 0; i < turns; i++) {
      p->GetEvent(&e);
      if (TPlatformWindowManager* wm = p->GetWindowManager()) wm->HandleEvent(e);
    }
  }
};
}  // namespace

TEST_F(TextWindowSlotTest, ScriptTextsLayOutInTheAssetFontsAndDrawInTheFrame) {
  // Set inside the callback and checked after Run, so the test cannot pass when the callback was
  // never called.
  bool ran = false;
  Run("", [&](TPlatform* p, const char*) {
    ran = true;
    // The first working mode brings the root window and the rasteriser, so the checks below depend
    // on this call.
    p->SetDisplay(800, 600, false);
    TWindowManager* wm = TWindowManager::Get();
    ASSERT_NE(wm, nullptr);
    ASSERT_TRUE(wm->HasRoot());
    TMiniVecDraw* draw = TMiniVecDraw::Get();
    ASSERT_NE(draw, nullptr);
    ASSERT_TRUE(wm->RunScriptString(
        wm->GetRoot(), "MakeDialog{ Text{ name='t', label='#Hello <b>there</b><br>and more', x=10, y=10, w=300, h=60 } }"));
    TText* t = CastToText(wm->GetRoot()->FindChild("t"));
    ASSERT_NE(t, nullptr);
    auto* block = dynamic_cast<TTextGraphicBlock*>(t->GetBlock());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(t->GetLineCount(), 2);
    TRect bounds;
    t->GetTextBounds(&bounds);
    EXPECT_EQ(bounds.mY2, 32);
    EXPECT_GT(bounds.mX2, 40);
    TMVecFont* def = TFontCache::Get()->GetFont(kDefaultFontName);
    ASSERT_GT(def->GetGlyphCount(), 0);
    // The pointers are compared, so the layout must have used the cache's own font object for the
    // default name.
    EXPECT_EQ(block->GetGraphic()->GetLines()[0]->mRuns[0].mFont, def);
    EXPECT_EQ(LogText().find("Font name outside"), std::string::npos);
    EXPECT_EQ(LogText().find("Font not found"), std::string::npos);

    // Idle turns draw the frame, and the text with it.
    int before = draw->GetRasterisedCount();
    // The rasterised count is cumulative, so a rise over the earlier reading shows that these
    // turns drew text.
    Pump(p, 4);
    EXPECT_GT(draw->GetRasterisedCount(), before);
    EXPECT_EQ(wm->GetDirtyCount(), 0u);
    EXPECT_EQ(LogText().find("DrawVertices called when not in Begin2d"), std::string::npos);
  });
  EXPECT_TRUE(ran);
}
