// What the GL back end keeps between draws never shows a stale picture: a
// texture found opaque at its upload blends again once transparent texels
// are written into it, the depth left by one frame is gone in the next, and
// quads shaded flat for speed are only those of one colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/gl_frame.h"
#include "host/dx/gl/gl.h"
#include "support/support.h"
#include "engine/display/texture.h"

namespace {

struct TScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};

void ExpectRgb(const std::vector<uint32_t>& frame, int w, int x, int y, int r, int g, int b, const char* what) {
  const gltest::TPixelProbe probe = {x, y, r, g, b, what};
  gltest::ExpectPixels(frame, w, &probe, 1);
}

// Fills a texture with one A8R8G8B8 value through its lock.
bool Paint(const TTextureRef& t, uint32_t argb) {
  uint8_t* p = nullptr;
  int w = 0, h = 0, pitch = 0;
  if (!t || !t->Lock(&p, &w, &h, &pitch) || !p) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(p + (size_t)y * pitch + (size_t)x * 4, &argb, 4);
  t->Unlock();
  return true;
}

// An untextured square of one colour at depth z, centred on (cx, cy).
void DrawSquare(TDx3DDisplayHandler* h, float cx, float cy, float z, uint32_t argb) {
  TScreenVertex v[4] = {
      {cx - 20, cy - 20, z, 1, argb, 0xff000000u, 0, 0},
      {cx + 20, cy - 20, z, 1, argb, 0xff000000u, 1, 0},
      {cx + 20, cy + 20, z, 1, argb, 0xff000000u, 1, 1},
      {cx - 20, cy + 20, z, 1, argb, 0xff000000u, 0, 1},
  };
  static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  TVertexBatch batch(TVertexBatch::Kind3(), v, 4);
  h->SetTexture(TTextureRef());
  h->DrawIndexedVertices(4, batch, kIndices, 6);
}

// An untextured square as a four-corner fan, its corners coloured left
// and right; fans like it under one state join one draw call.
void DrawFan(TDx3DDisplayHandler* h, float cx, float cy, uint32_t left, uint32_t right) {
  TScreenVertex v[4] = {
      {cx - 20, cy - 20, 0.1f, 1, left, 0xff000000u, 0, 0},
      {cx + 20, cy - 20, 0.1f, 1, right, 0xff000000u, 1, 0},
      {cx + 20, cy + 20, 0.1f, 1, right, 0xff000000u, 1, 1},
      {cx - 20, cy + 20, 0.1f, 1, left, 0xff000000u, 0, 1},
  };
  TVertexBatch batch(TVertexBatch::Kind3(), v, 4);
  h->DrawVertices(6, batch);  // a triangle fan
}

using GlCacheTest = gltest::GlPlatformTest;

// Quads of one colour each may be shaded flat; one batch mixing them with
// a quad whose corners differ must still blend that one's colours.
TEST_F(GlCacheTest, BatchedQuadsKeepTheirOwnColoursAndGradients) {
  ASSERT_NE(host::dx::GetGlBackend(), nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TDx3DDisplayHandler* h = gltest::Handler();
    const uint32_t kRed = 0xffff0000u, kBlue = 0xff0000ffu;
    struct TCase {
      const char* what;
      bool gradientInBatch;
    } cases[] = {{"quads of one colour each", false}, {"with a gradient in the same batch", true}};
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(p->BeginDraw(true));
      h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
      ASSERT_TRUE(p->Begin2d());
      h->SetTexture(TTextureRef());
      DrawFan(h, 200, 200, kRed, kRed);
      DrawFan(h, 300, 200, kBlue, kBlue);
      if (c.gradientInBatch) DrawFan(h, 500, 300, kRed, kBlue);
      p->End2d();
      p->EndDraw(true);
      int w = 0, hh = 0;
      std::vector<uint32_t> shown = gltest::ReadBackBuffer(&w, &hh);
      ASSERT_EQ(800, w);
      ExpectRgb(shown, w, 200, 200, 255, 0, 0, "red quad");
      ExpectRgb(shown, w, 213, 187, 255, 0, 0, "red quad near its corner");
      ExpectRgb(shown, w, 300, 200, 0, 0, 255, "blue quad");
      ExpectRgb(shown, w, 287, 213, 0, 0, 255, "blue quad near its corner");
      if (c.gradientInBatch) {
        ExpectRgb(shown, w, 500, 300, 127, 0, 128, "gradient's middle");
        ExpectRgb(shown, w, 481, 290, 249, 0, 6, "gradient's left edge");
        ExpectRgb(shown, w, 518, 310, 6, 0, 249, "gradient's right edge");
      }
    }
  });
}

TEST_F(GlCacheTest, TexelsWrittenAfterUploadAreBlendedAgain) {
  ASSERT_NE(host::dx::GetGlBackend(), nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TDx3DDisplayHandler* h = gltest::Handler();
    TTextureRef tile = TTexture::Create(32, 32, true);
    ASSERT_TRUE(Paint(tile, 0xff0000ffu));  // opaque blue: drawn as a copy
    auto frame = [&]() {
      ASSERT_TRUE(p->BeginDraw(true));
      h->FillRect(0, 0, -1, -1, TColor(1, 0, 0, 1), TTextureRef());
      ASSERT_TRUE(p->Begin2d());
      tile->DrawSprite(100, 100, 1, 1, 0, 0);
      p->End2d();
      p->EndDraw(true);
    };
    frame();
    int w = 0, hh = 0;
    std::vector<uint32_t> first = gltest::ReadBackBuffer(&w, &hh);
    ASSERT_EQ(800, w);
    ExpectRgb(first, w, 100, 100, 0, 0, 255, "opaque tile");
    ASSERT_TRUE(Paint(tile, 0x000000ffu));  // the same blue, now wholly transparent
    frame();
    std::vector<uint32_t> second = gltest::ReadBackBuffer(&w, &hh);
    ExpectRgb(second, w, 100, 100, 255, 0, 0, "transparent tile over red");
  });
}

TEST_F(GlCacheTest, DepthOfOneFrameIsClearedForTheNext) {
  ASSERT_NE(host::dx::GetGlBackend(), nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TDx3DDisplayHandler* h = gltest::Handler();
    // A frame of one square at depth z, drawn with the depth test and writes on.
    auto frame = [&](float z, uint32_t argb) {
      ASSERT_TRUE(p->BeginDraw(true));
      h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
      ASSERT_TRUE(p->Begin2d());
      h->SetZEnable(true);
      h->SetZWrite(true);
      DrawSquare(h, 300, 300, z, argb);
      p->End2d();
      p->EndDraw(true);
    };
    // A near green square is written into the depth buffer; a farther blue
    // one in the same place shows in the next frame, and in the one after.
    frame(0.1f, 0xff00ff00u);
    for (int n = 0; n < 2; ++n) {
      frame(0.8f, 0xff0000ffu);
      int w = 0, hh = 0;
      std::vector<uint32_t> shown = gltest::ReadBackBuffer(&w, &hh);
      ASSERT_EQ(800, w);
      ExpectRgb(shown, w, 300, 300, 0, 0, 255, n == 0 ? "farther square, next frame" : "farther square, again");
    }
  });
}

}  // namespace
