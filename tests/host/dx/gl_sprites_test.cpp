// Sprites and particles on the GL back end under a virtual X server: a
// parent sprite with a rotated, scaled, half-transparent child, and a
// scripted particle effect stepped on a fixed clock, drawn through the
// engine's display handler and read back at chosen points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/gl_frame.h"
#include "host/dx/gl/gl.h"
#include "host/win32/backend.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/platform/platformdisplay.h"
#include "engine/sprite/sprite.h"
#include "support/platform_fixture.h"
#include "support/support.h"
#include "engine/display/texture.h"

using namespace skvtest;

namespace {

// Parent: opaque red 32 x 32 at (200, 200). Child: opaque green 16 x 16,
// 60 to the right of its parent, scaled 2, turned 45 degrees, alpha 0.5:
// a diamond of half-diagonal 22.6 round (260, 200). Particle: a white
// 8 x 8 spark tinted blue, scale 2 (16 x 16), added to the grey, born at
// (500, 300) and moving 625 px/s to the right, so 10 px a 16 ms frame.
const gltest::TPixelProbe kSpriteProbes[] = {
    {200, 200, 255, 0, 0, "parent centre"},
    {213, 187, 255, 0, 0, "parent near its corner"},
    {220, 200, 51, 51, 51, "right of the parent"},
    {260, 200, 25, 153, 25, "child centre: half green over the grey"},
    {279, 200, 25, 153, 25, "child's right tip: only there when turned and scaled"},
    {260, 181, 25, 153, 25, "child's top tip"},
    {274, 214, 51, 51, 51, "where an unturned child's corner would be"},
    {530, 300, 51, 51, 255, "spark after three frames, added to the grey"},
    {536, 294, 51, 51, 255, "spark's corner: only there at scale 2"},
    {500, 300, 51, 51, 51, "where the spark was born"},
    {545, 300, 51, 51, 51, "beyond the spark"},
};

const char kEffect[] =
    "function Init()\n"
    "  SetNumParticles(4); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)\n"
    "  InitPosition(Vec3(500, 300, 0)); InitVelocity(Vec3(625, 0, 0))\n"
    "  InitUp(Vec3(0, -1, 0)); InitScale(2); InitColor(Color(0, 0, 1, 1))\n"
    "  born = false\n"
    "end\n"
    "function Update(ms)\n"
    "  if not born then CreateParticles(1); born = true end\n"
    "  Do('move')\n"
    "end\n";

class GlSpritesTest : public gltest::GlPlatformTest {
 protected:
  void SetUp() override {
    gltest::GlPlatformTest::SetUp();
    std::filesystem::path assets = mProgramDir / "assets";
    std::filesystem::create_directories(assets / "fx");
    ASSERT_TRUE(WriteSolidPng((assets / "parent.png").string(), 32, 32, 255, 0, 0));
    ASSERT_TRUE(WriteSolidPng((assets / "child.png").string(), 16, 16, 0, 255, 0));
    ASSERT_TRUE(WriteSolidPng((assets / "fx" / "spark.png").string(), 8, 8, 255, 255, 255));
    std::ofstream(assets / "fx" / "spark.lua") << kEffect;
  }
};

TEST_F(GlSpritesTest, SpriteTreeAndParticlesShowTheirPixels) {
  ASSERT_NE(host::dx::GetGlBackend(), nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TDx3DDisplayHandler* h = gltest::Handler();
    ASSERT_TRUE(h);
    TSpriteRef parent = TSprite::Create(0, TTexture::Get(str("parent.png"), 0));
    TSpriteRef child = TSprite::Create(1, TTexture::Get(str("child.png"), 0));
    ASSERT_TRUE(parent->GetTexture() && child->GetTexture());
    parent->SetPosition(TVec2(200, 200));
    child->SetPosition(TVec2(60, 0));
    child->mScale = 2;
    child->mRotation = (float)M_PI / 4;
    child->mAlpha = 0.5f;
    parent->AddChild(child);

    TLuaParticleSystem sparks;
    ASSERT_TRUE(sparks.Load("fx/spark.lua"));
    // Three frames of 16 ms each, whatever the wall clock does.
    for (int frame = 0; frame < 3; ++frame) {
      sparks.Update(16);
      ASSERT_TRUE(p->BeginDraw(true));
      h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
      ASSERT_TRUE(p->Begin2d());
      parent->Draw(TVec3(), 1, 0, 1);
      sparks.Draw(TVec2(0, 0));
      p->End2d();
      p->EndDraw(true);
    }
    ASSERT_EQ(1, sparks.GetParticleCount(0));

    int w = 0, hh = 0;
    std::vector<uint32_t> frame = gltest::ReadBackBuffer(&w, &hh);
    ASSERT_EQ(800, w);
    ASSERT_EQ(600, hh);
    gltest::SaveFrame(frame, w, hh, "gl_sprites.png");
    gltest::ExpectPixels(frame, w, kSpriteProbes, std::size(kSpriteProbes));
  });
}

}  // namespace
