// Particle layers on the GL back end under a virtual X server: drawn as
// quad lists (colours flat, the alpha test and the viewport decided for
// each quad) they must read back exactly as the triangles they are given
// as, whatever their turn, size, colour, alpha, texture and blend mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/gl_frame.h"
#include "host/dx/gl/gl.h"
#include "engine/sprite/particlesystem.h"
#include "support/support.h"
#include "engine/display/texture.h"

using namespace skvtest;

namespace {

// The base alone: particles placed by hand.
class THandSystem : public TParticleSystem {
 public:
  void Update(int) override {}
  bool Load(const str&) override { return true; }
  void Add(int layer, float x, float y, float scale, float turn, uint32_t colour) {
    SParticle* p = NewParticle();
    ASSERT_TRUE(p);
    *p = SParticle();
    p->mPosition.x = x;
    p->mPosition.y = y;
    p->mScale = scale;
    p->mUp.x = std::sin(turn);
    p->mUp.y = -std::cos(turn);
    p->mColor = colour;
    AddToLayer(p, layer);
  }
};

// Grey background; layers 0 and 3 untextured and added (3 alone has
// particles at the alpha test's reference, where the device keeps the
// test), layer 1 a soft disc laid over by its alpha, layer 2 the disc added.
const gltest::TPixelProbe kParticleProbes[] = {
    {100, 100, 255, 51, 51, "red square added to the grey"},
    {300, 100, 51, 51, 51, "bright square of alpha 0: the alpha test drops it"},
    {400, 100, 51, 51, 255, "blue square of alpha 1/255: it passes"},
    {2, 300, 51, 255, 51, "green square half off the left edge"},
    {200, 400, 51, 51, 51, "disc of alpha 0 laid over: nothing"},
};

class GlParticles : public gltest::GlPlatformTest {
 protected:
  void SetUp() override {
    gltest::GlPlatformTest::SetUp();
    std::filesystem::path assets = mProgramDir / "assets";
    std::filesystem::create_directories(assets);
    // A white disc fading to nothing at its rim.
    const int n = 16;
    std::vector<uint8_t> rgba(n * n * 4);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float dx = x - 7.5f, dy = y - 7.5f, r = std::sqrt(dx * dx + dy * dy) / 8.0f;
        uint8_t* o = &rgba[(size_t)(y * n + x) * 4];
        o[0] = 255;
        o[1] = (uint8_t)(255 - x * 8);
        o[2] = (uint8_t)(y * 16);
        o[3] = r >= 1 ? 0 : (uint8_t)((1 - r * r) * 255);
      }
    ASSERT_TRUE(WritePngRgba((assets / "disc.png").string(), n, n, rgba.data()));
  }
};

TEST_F(GlParticles, QuadListsReadBackAsTheirTriangles) {
  host::dx::TGlBackend* gl = host::dx::GetGlBackend();
  ASSERT_NE(gl, nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TDx3DDisplayHandler* h = gltest::Handler();
    ASSERT_TRUE(h);
    TTextureRef disc = TTexture::Get(str("disc.png"), 0);
    ASSERT_TRUE(disc);
    THandSystem s;
    s.AddTextureLayer(TTextureRef());
    s.AddTextureLayer(disc);
    s.AddTextureLayer(disc);
    s.AddTextureLayer(TTextureRef());
    s.SetBlendMode(2, 0);
    s.SetBlendMode(2, 3);
    s.SetBlendMode(0, 1);
    s.SetBlendMode(2, 2);
    s.InitNumParticles(400);
    // The probed ones, unturned.
    s.Add(0, 100, 100, 20, 0, 0xFFFF0000u);
    s.Add(0, 300, 100, 20, 0, 0x00FFFFFFu);
    s.Add(3, 400, 100, 20, 0, 0x010000FFu);
    s.Add(0, 0, 300, 20, 0, 0xFF00FF00u);
    s.Add(1, 200, 400, 20, 0, 0x00FF00FFu);
    // Many more at every turn, size and alpha, some off the edges and
    // some wholly outside, overlapping one another.
    uint32_t seed = 7;
    auto next = [&seed](int n) {
      seed = seed * 1103515245u + 12345u;
      return (int)((seed >> 16) % (uint32_t)n);
    };
    for (int i = 0; i < 300; ++i) {
      int layer = i % 4;
      float x = (float)(next(1000) - 100) + next(100) / 100.0f, y = (float)(next(800) - 100) + next(100) / 100.0f;
      if (std::fabs(x - 100) < 40 && std::fabs(y - 100) < 40) continue;  // the probes keep their pixels
      float scale = 2 + next(400) / 10.0f, turn = next(6283) / 1000.0f;
      uint32_t alpha = (uint32_t)(i % 7 == 0 ? 0 : i % 11 == 0 ? 1 : 2 + next(254));
      if (alpha == 1 && layer == 0) alpha = 2;
      uint32_t colour = alpha << 24 | (uint32_t)next(1 << 24);
      s.Add(layer, x, y, scale, turn, colour);
    }
    auto frame = [&](bool quadLists) {
      gl->AllowQuadLists(quadLists);
      std::vector<uint32_t> out;
      if (!p->BeginDraw(true)) return out;
      h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
      p->Begin2d();
      s.Draw(TVec2(0.25f, 0));
      p->End2d();
      p->EndDraw(true);
      int w = 0, hh = 0;
      out = gltest::ReadBackBuffer(&w, &hh);
      EXPECT_EQ(800, w);
      EXPECT_EQ(600, hh);
      return out;
    };
    std::vector<uint32_t> triangles = frame(false);
    std::vector<uint32_t> quads = frame(true);
    gl->AllowQuadLists(true);
    ASSERT_EQ(triangles.size(), (size_t)800 * 600);
    ASSERT_EQ(quads.size(), triangles.size());
    gltest::SaveFrame(quads, 800, 600, "gl_particles.png");
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < quads.size(); ++i)
      if ((quads[i] & 0xffffff) != (triangles[i] & 0xffffff) && differ++ == 0) first = i;
    EXPECT_EQ(0u, differ) << "first at " << first % 800 << "," << first / 800;
    gltest::ExpectPixels(quads, 800, kParticleProbes, std::size(kParticleProbes), 2);
  });
}

}  // namespace
