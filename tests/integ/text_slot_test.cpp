// The font rasteriser and the font cache in the platform's slots, on the
// test back ends: made and calibrated after the first display mode that
// works, fonts from the assets' font folder, text drawn in a frame; and
// the platform's window manager laying script texts out in those fonts.
#include <fstream>
#include <sstream>

#include "integ/integ_device.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/platform/platformdisplay.h"
#include "support/platform_fixture.h"
#include "support/text_fixture.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textgraphicblock.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using namespace skvtest;

namespace {
class TextSlotTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    integ::InstallSim();
    integ::ForgetEarlierDisplays();
    SetPlatformFactories(TextFactories());
    FakeWindowManager::movie = true;  // keeps the cursor thread off the journal
    std::filesystem::create_directories(mProgramDir / "assets" / "fonts");
    std::vector<uint8_t> font = skvtext::ReadBytes(skvtext::FontsDir() + "/default.mvec");
    std::ofstream(mProgramDir / "assets" / "fonts" / "default.mvec", std::ios::binary)
        .write((const char*)font.data(), (std::streamsize)font.size());
  }
  void TearDown() override {
    SetTextBlockFactory(TTextBlockFactory());
    PlatformTest::TearDown();
    integ::RemoveSim();
  }
  static TPlatformFactories TextFactories() {
    TPlatformFactories f = AllFakes();
    f.display = &CreatePlatformDisplay;
    f.fontRasteriser = &CreatePlatformFontRasteriser;
    f.fontCache = &CreatePlatformFontCache;
    return f;
  }
};
}  // namespace

TEST_F(TextSlotTest, TheRasteriserIsMadeAndCalibratedOnTheFirstWorkingMode) {
  Run("", [&](TPlatform* p, const char*) {
    EXPECT_EQ(p->GetFontRasteriser(), nullptr);
    TFontCache* cache = TFontCache::Get();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache, p->GetFontCache());
    TMVecFont* font = cache->GetFont("fonts/arial.mvec");  // missing: the default stands in
    EXPECT_GE(font->FindGlyph('W'), 0);

    p->SetDisplay(800, 600, false);
    TMiniVecDraw* draw = TMiniVecDraw::Get();
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw, p->GetFontRasteriser());
    std::string log = LogText();
    EXPECT_NE(log.find("TEXT CALLIBRATION pass 0"), std::string::npos);
    EXPECT_NE(log.find("TEXT CALLIBRATION pass 1"), std::string::npos);
    // The test adapter draws no pixels: every test is blank, so the batch is
    // lowered once and the fixed offsets stay.
    EXPECT_NE(log.find("TEXT CALIBRATION FAILURE: LOWERING VERT BUFFER TO 64"), std::string::npos);
    EXPECT_EQ(draw->GetBatchSize(), 64);
    float x1, x2, y;
    draw->GetOffsets(&x1, &x2, &y);
    EXPECT_FLOAT_EQ(x1, -0.75f);
    EXPECT_FLOAT_EQ(x2, -0.75f);
    EXPECT_FLOAT_EQ(y, 0.25f);

    // A second mode change keeps the one rasteriser.
    p->SetDisplay(800, 600, false);
    EXPECT_EQ(TMiniVecDraw::Get(), draw);

    // Text in a frame: everything inside the 2-D bracket.
    TTextGraphic* text = TTextGraphic::Create("Hello <b>world</b>", 300, 100, 0, kDefaultFontName, 16,
                                              TColor(0, 0, 0, 1));
    ASSERT_TRUE(p->BeginDraw(true));
    ASSERT_TRUE(p->Begin2d());
    text->Draw(TRect(10, 10, 310, 110), 1.0f, 0, 1.0f, TTextureRef());
    p->End2d();
    p->EndDraw(true);
    TTextGraphic::Delete(text);
    EXPECT_GT(draw->GetRasterisedCount(), 5);
    EXPECT_EQ(LogText().find("DrawVertices called when not in Begin2d"), std::string::npos);
  });
}

TEST_F(TextSlotTest, NoRasteriserWithoutAWorkingDisplay) {
  Run("", [&](TPlatform* p, const char*) {
    integ::FailDeviceCreation();
    p->SetDisplay(800, 600, false);
    EXPECT_EQ(p->GetFontRasteriser(), nullptr);
    EXPECT_EQ(TMiniVecDraw::Get(), nullptr);
    // Text without a rasteriser draws nothing and does not fail.
    TTextGraphic* text = TTextGraphic::Create("a", 100, 100, 0, kDefaultFontName, 16, TColor(0, 0, 0, 1));
    text->Draw(TRect(0, 0, 100, 100), 1.0f, 0, 1.0f, TTextureRef());
    TTextGraphic::Delete(text);
  });
}

TEST_F(TextSlotTest, ScriptTextsLayOutInTheAssetFontsAndDrawInTheFrame) {
  TPlatformFactories f = TextFactories();
  f.windowManager = &CreatePlatformWindowManager;
  f.windowScript = &CreatePlatformWindowScript;
  SetPlatformFactories(f);
  bool ran = false;
  Run("", [&](TPlatform* p, const char*) {
    ran = true;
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
    EXPECT_EQ(block->GetGraphic()->GetLines()[0]->mRuns[0].mFont, def);
    EXPECT_EQ(LogText().find("Font name outside"), std::string::npos);
    EXPECT_EQ(LogText().find("Font not found"), std::string::npos);

    // Idle turns draw the frame, and the text with it.
    int before = draw->GetRasterisedCount();
    TEvent e;
    for (int i = 0; i < 4; i++) {
      p->GetEvent(&e);
      wm->HandleEvent(e);
    }
    EXPECT_GT(draw->GetRasterisedCount(), before);
    EXPECT_EQ(wm->GetDirtyCount(), 0u);
    EXPECT_EQ(LogText().find("DrawVertices called when not in Begin2d"), std::string::npos);
  });
  EXPECT_TRUE(ran);
}
