// The font rasteriser and the font cache in the platform's slots, on the
// test back ends: made and calibrated after the first display mode that
// works, fonts from the assets' font folder, text drawn in a frame.
#include <fstream>
#include <sstream>

#include "integ_device.h"
#include "minivecdraw.h"
#include "mvec.h"
#include "platformdisplay.h"
#include "tests/platform/fixture.h"
#include "tests/text/text_fixture.h"
#include "textgraphic.h"

using namespace skvtest;

namespace {
class TextSlotTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    integ::InstallSim();
    integ::ForgetEarlierDisplays();
    TPlatformFactories f = AllFakes();
    f.display = &CreatePlatformDisplay;
    f.fontRasteriser = &CreatePlatformFontRasteriser;
    f.fontCache = &CreatePlatformFontCache;
    SetPlatformFactories(f);
    FakeWindowManager::movie = true;  // keeps the cursor thread off the journal
    std::filesystem::create_directories(mProgramDir / "assets" / "fonts");
    std::vector<uint8_t> font = skvtext::ReadBytes(skvtext::FontsDir() + "/default.mvec");
    std::ofstream(mProgramDir / "assets" / "fonts" / "default.mvec", std::ios::binary)
        .write((const char*)font.data(), (std::streamsize)font.size());
  }
  void TearDown() override {
    PlatformTest::TearDown();
    integ::RemoveSim();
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
