// The platform on the GL back end with the real window, and the frame it
// last presented, read back from the device and saved beside the test
// binary for people to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/dx3ddisplayhandler.h"
#include "host/dx/gl/gl.h"
#include "host/win32/backend.h"
#include "engine/platform/platformdisplay.h"
#include "support/platform_fixture.h"
#include "support/support.h"

namespace gltest {

inline TDx3DDisplayHandler* Handler() { return dynamic_cast<TDx3DDisplayHandler*>(GetDisplayHandler()); }

// The frame last presented, as the device left it (B, G, R, X in memory):
// the back buffer of a window, the front of a full-screen flip chain.
inline std::vector<uint32_t> ReadBackBuffer(int* w, int* h) {
  std::vector<uint32_t> out;
  TDXContext* ctx = Handler()->GetContext();
  IDirectDrawSurface7* back = Handler()->IsFullscreen() ? ctx->GetFrontBuffer() : ctx->GetBackBuffer();
  if (!back) return out;
  DDSURFACEDESC2 d = {};
  d.dwSize = sizeof d;
  if (back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
  *w = (int)d.dwWidth;
  *h = (int)d.dwHeight;
  out.resize((size_t)*w * *h);
  for (int y = 0; y < *h; ++y)
    std::memcpy(&out[(size_t)y * *w], (uint8_t*)d.lpSurface + (size_t)y * d.lPitch, (size_t)*w * 4);
  back->Unlock(nullptr);
  return out;
}

inline void SaveFrame(const std::vector<uint32_t>& frame, int w, int h, const std::string& name) {
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  for (size_t i = 0; i < frame.size(); ++i) {
    rgba[i * 4] = (frame[i] >> 16) & 0xff;
    rgba[i * 4 + 1] = (frame[i] >> 8) & 0xff;
    rgba[i * 4 + 2] = frame[i] & 0xff;
    rgba[i * 4 + 3] = 255;
  }
  // Kept beside the test binary as an artefact of the run.
  skvtest::WritePngRgba(std::string(SKV_TEST_ARTEFACTS) + "/" + name, w, h, rgba.data());
}

// One pixel of a read-back frame (0xAARRGGBB words, rows top first).
struct TRgb {
  int r, g, b;
};
inline TRgb At(const std::vector<uint32_t>& frame, int w, int x, int y) {
  uint32_t c = frame[(size_t)y * w + x];
  return {(int)((c >> 16) & 0xff), (int)((c >> 8) & 0xff), (int)(c & 0xff)};
}

// A point of a frame read back, the colour it must show and why.
struct TPixelProbe {
  int x, y;
  int r, g, b;
  const char* what;
};

// Checks each probe within a tolerance per channel (filtering, the edges of
// turned quads).
inline void ExpectPixels(const std::vector<uint32_t>& frame, int w, const TPixelProbe* probes, size_t count,
                         int tolerance = 12) {
  for (size_t i = 0; i < count; ++i) {
    const TPixelProbe& pr = probes[i];
    TRgb c = At(frame, w, pr.x, pr.y);
    int r = c.r, g = c.g, b = c.b;
    EXPECT_TRUE(std::abs(r - pr.r) <= tolerance && std::abs(g - pr.g) <= tolerance && std::abs(b - pr.b) <= tolerance)
        << pr.what << " at " << pr.x << "," << pr.y << " is " << r << "," << g << "," << b << ", expected " << pr.r
        << "," << pr.g << "," << pr.b;
  }
}

// The engine's display on the GL back end in an SDL window under the
// virtual X server, on the wall clock.
class GlPlatformTest : public skvtest::PlatformTest {
 protected:
  void SetUp() override {
    skvtest::PlatformTest::SetUp();
    host::InstallBackend(host::MakeSdlBackend());
    TPlatformFactories f = skvtest::AllFakes();
    f.display = &CreatePlatformDisplay;
    SetPlatformFactories(f);
    host::UseFakeClock(false);
  }
  void TearDown() override {
    host::dx::InstallBackend(nullptr);
    skvtest::PlatformTest::TearDown();
  }
};

}  // namespace gltest
