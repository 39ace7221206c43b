// A texture target drawn in the middle of a frame on the GL back end: what
// the frame drew before goes to the screen, the target gets its own
// drawing, and the frame goes on with its own clipping once the target
// ends. Read back pixel by pixel.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "support/gl_frame.h"
#include "host/dx/gl/gl.h"
#include "support/support.h"
#include "engine/display/texture.h"

using namespace skvtest;

namespace {

// Grey screen; the frame clips to x < 400. Block: opaque green 32 x 32.
// The 64 x 64 target is filled cyan with a red 8 x 8 dot at (16, 16) and
// drawn back centred on (200, 300), so its top left is (168, 268).
const gltest::TPixelProbe kTargetProbes[] = {
    {100, 100, 0, 255, 0, "block drawn before the target began"},
    {200, 300, 0, 255, 255, "the target drawn back"},
    {184, 284, 255, 0, 0, "the dot drawn into the target"},
    {160, 300, 51, 51, 51, "beside the target"},
    {300, 300, 0, 255, 0, "block drawn after the target ended"},
    {600, 300, 51, 51, 51, "block outside the frame's clipping after the target"},
    {500, 100, 51, 51, 51, "nothing of the target's drawing reached the screen"},
};

class GlTargetTest : public gltest::GlPlatformTest {
 protected:
  void SetUp() override {
    gltest::GlPlatformTest::SetUp();
    std::filesystem::path assets = mProgramDir / "assets";
    std::filesystem::create_directories(assets);
    ASSERT_TRUE(WriteSolidPng((assets / "block.png").string(), 32, 32, 0, 255, 0));
    ASSERT_TRUE(WriteSolidPng((assets / "dot.png").string(), 8, 8, 255, 0, 0));
  }
};

TEST_F(GlTargetTest, TargetBegunInsideAFrame) {
  ASSERT_NE(host::dx::GetGlBackend(), nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TDx3DDisplayHandler* h = gltest::Handler();
    ASSERT_TRUE(h);
    TTextureRef block = TTexture::Get(str("block.png"), 0), dot = TTexture::Get(str("dot.png"), 0);
    TTextureRef target = TTexture::CreateRenderTarget(64, 64);
    ASSERT_TRUE(block && dot && target);

    ASSERT_TRUE(p->BeginDraw(true));
    h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
    ASSERT_TRUE(p->Begin2d());
    h->SetClipRect(0, 0, 400, 600);
    block->DrawSprite(100, 100, 1, 1, 0, 0);
    ASSERT_TRUE(h->BeginRenderTarget(target));
    h->FillRect(0, 0, 64, 64, TColor(0, 1, 1, 1), target);
    dot->DrawSprite(20, 20, 1, 1, 0, 0);
    // Far outside the target: it must land nowhere, not on the screen.
    block->DrawSprite(500, 100, 1, 1, 0, 0);
    h->EndRenderTarget();
    target->DrawSprite(200, 300, 1, 1, 0, 0);
    block->DrawSprite(300, 300, 1, 1, 0, 0);
    block->DrawSprite(600, 300, 1, 1, 0, 0);
    h->ResetViewport();
    p->End2d();
    p->EndDraw(true);

    int w = 0, hh = 0;
    std::vector<uint32_t> frame = gltest::ReadBackBuffer(&w, &hh);
    ASSERT_EQ(800, w);
    ASSERT_EQ(600, hh);
    gltest::SaveFrame(frame, w, hh, "gl_target.png");
    gltest::ExpectPixels(frame, w, kTargetProbes, std::size(kTargetProbes));
  });
}

}  // namespace
