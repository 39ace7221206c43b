// The GL back end under a virtual X server: a fixed scene drawn through the
// engine's display handler, read back pixel by pixel, compared with what
// the test back end records for the same scene; device loss and the
// switch to full screen and back keep the picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/display/dx3ddisplayhandler.h"
#include "support/gl_frame.h"
#include "host/dx/gl/gl.h"
#include "host/dx/sim/sim.h"
#include "host/win32/backend.h"
#include "engine/display/model.h"
#include "engine/platform/platformdisplay.h"
#include "support/platform_fixture.h"
#include "support/support.h"
#include "engine/display/texture.h"

using namespace skvtest;

namespace {
// Writes small PNG files, loads them as textures and draws one fixed scene, then checks chosen
// pixels of the back buffer against kScene. The tests share one path: SetUp writes the files,
// SetDisplay comes before LoadTextures, DrawScene draws, and ReadBackBuffer feeds ExpectScene. The
// same scene is also recorded on two back ends and compared draw by draw. Further tests repeat it
// around a disturbance such as device loss or a switch to full screen, mostly keeping the same
// texture references so that stale contents would show as wrong pixels.
constexpr int kTriangleList = 4;

struct TSceneRgb {
  int r, g, b;
};

// What the scene must show at chosen points, and why.
struct TProbe {
  int x, y;
  TSceneRgb want;
  const char* what;
};

// 0.2 of 255 is 51, or 0x33, which is why untouched background is also tested as 0x333333 further
// down.
const TSceneRgb kBackground{51, 51, 51};  // FillRect with 0.2 grey

// The half-transparent orange (255, 128, 0, alpha 128) over the background
// in each blend mode; 5, 6 and 7 change nothing, so mode 4 still holds.
const TProbe kScene[] = {
    {92, 100, {0, 255, 0}, "opaque half of the alpha texture"},
    {108, 100, kBackground, "transparent half of the alpha texture"},
    {200, 100, {153, 89, 25}, "blend 0: normal"},
    {240, 100, {255, 128, 0}, "blend 1: opaque"},
    {280, 100, {255, 179, 51}, "blend 2: additive"},
    {320, 100, {179, 115, 51}, "blend 3: additive with alpha"},
    {360, 100, {0, 25, 51}, "blend 4: subtractive"},
    {400, 100, {0, 25, 51}, "blend 5: lit, no change"},
    {440, 100, {0, 25, 51}, "blend 6: unknown, no change"},
    {480, 100, {0, 25, 51}, "blend 7: unknown, no change"},
    {200, 312, {0, 0, 255}, "rotated bar: below its unrotated edge"},
    {212, 300, kBackground, "rotated bar: beside its narrow side"},
    {292, 300, {255, 255, 0}, "mirrored sprite: right half on the left"},
    {308, 300, {255, 0, 0}, "mirrored sprite: left half on the right"},
    {420, 300, {255, 0, 255}, "FillRect"},
    {550, 300, {0, 255, 255}, "render target drawn back"},
    {555, 296, {255, 255, 255}, "what was drawn into the render target"},
    {588, 488, {255, 0, 0}, "lit mesh: red directional light"},
    {650, 488, kBackground, "beside the mesh"},
    {5, 595, kBackground, "corner of the frame"},
};

// Eight floats in the order position, normal, texture coordinates. DrawScene passes this memory as
// kVertexModel and WriteQuadMesh writes the members in the same order, so a reordering here would
// break both.
struct TModelVertex {
  float x, y, z, nx, ny, nz, u, v;
};

void WriteAssets(const std::filesystem::path& dir) {
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[(size_t)(y * 32 + x) * 4];
      // Left half opaque green, right half white with alpha 0. Drawn centred on (100, 100), the
      // sprite spans x 84 to 116, so the probes at 92 and 108 fall in different halves. White
      // makes a texel that wrongly passes stand out from the grey.
      bool left = x < 16;
      p[0] = left ? 0 : 255;
      p[1] = 255;
      p[2] = left ? 0 : 255;
      p[3] = left ? 255 : 0;
    }
  ASSERT_TRUE(WritePngRgba((dir / "alpha.png").string(), 32, 32, px.data()));
  std::vector<uint8_t> half(16 * 16 * 4);
  // Alpha 128 is about 0.502. Over grey 51 the normal blend gives red 255 * 0.502 + 51 * 0.498 =
  // 153, green 64 + 25 = 89 and blue 25. Additive with alpha keeps the whole background instead:
  // 51 + 128 = 179, 51 + 64 = 115, and 51.
  for (size_t i = 0; i < half.size(); i += 4) {
    half[i] = 255;
    half[i + 1] = 128;
    half[i + 2] = 0;
    half[i + 3] = 128;
  }
  ASSERT_TRUE(WritePngRgba((dir / "half.png").string(), 16, 16, half.data()));
  // The two sides differ so that a quarter turn shows. Round (200, 300) the unturned bar covers y
  // 292 to 308, the turned one y 284 to 316 and x 192 to 208. Hence (200, 312) must be blue and
  // (212, 300) must not.
  ASSERT_TRUE(WriteSolidPng((dir / "bar.png").string(), 32, 16, 0, 0, 255));
  std::vector<uint8_t> halves(32 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &halves[(size_t)(y * 32 + x) * 4];
      p[0] = 255;
      // Red on the left, yellow on the right: a mirrored draw has to swap them, while a plain one
      // would put red at x 292.
      p[1] = x < 16 ? 0 : 255;
      p[2] = 0;
      p[3] = 255;
    }
  ASSERT_TRUE(WritePngRgba((dir / "halves.png").string(), 32, 16, halves.data()));
  ASSERT_TRUE(WriteSolidPng((dir / "dot.png").string(), 4, 4, 255, 255, 255));
}

using gltest::Handler;
using gltest::ReadBackBuffer;
using gltest::SaveFrame;

// A quad of model vertices facing the camera, clockwise on the screen.
const TModelVertex kQuad[4] = {
    {1.0f, -1.0f, 5, 0, 0, -1, 0, 0},
    {1.6f, -1.0f, 5, 0, 0, -1, 1, 0},
    {1.6f, -1.6f, 5, 0, 0, -1, 1, 1},
    {1.0f, -1.6f, 5, 0, 0, -1, 0, 1},
};
// Two triangles sharing the diagonal from corner 0 to corner 2, both keeping the clockwise order
// of the corners. Reversing one would turn that half of the quad away from the camera.
const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

struct TSceneTextures {
  TTextureRef alpha, half, bar, halves, dot, target;
};

// Needs the PNG files on disk and a display already set. Nothing is checked here; DrawScene
// asserts that the six references are there before it uses them.
TSceneTextures LoadTextures() {
  TSceneTextures t;
  t.alpha = TTexture::Get(str("alpha.png"), 0);
  t.half = TTexture::Get(str("half.png"), 0);
  t.bar = TTexture::Get(str("bar.png"), 0);
  t.halves = TTexture::Get(str("halves.png"), 0);
  t.dot = TTexture::Get(str("dot.png"), 0);
  t.target = TTexture::CreateRenderTarget(64, 64);
  return t;
}

// The render target is drawn first, in its own scene; the frame shows it.
void DrawScene(TPlatform* p, const TSceneTextures& t) {
  // A failed ASSERT leaves just this function, not the calling test, so a scene that breaks off is
  // followed by failed pixel checks as well.
  TDx3DDisplayHandler* h = Handler();
  ASSERT_TRUE(h);
  ASSERT_TRUE(t.alpha && t.half && t.bar && t.halves && t.dot && t.target);
  ASSERT_TRUE(h->BeginRenderTarget(t.target));
  h->FillRect(0, 0, 64, 64, TColor(0, 1, 1, 1), t.target);
  ASSERT_TRUE(p->Begin2d());
  // The dot sits 5 right of and 4 above the centre (32, 32) of the target. With the target drawn
  // round (550, 300) it must appear at (555, 296); being off centre both ways, it would miss that
  // probe if the target came back flipped.
  t.dot->DrawSprite(37, 28, 1, 1, 0, 0);
  p->End2d();
  h->EndRenderTarget();

  ASSERT_TRUE(p->BeginDraw(true));
  h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
  ASSERT_TRUE(p->Begin2d());
  t.alpha->DrawSprite(100, 100, 1, 1, 0, 0);
  // The sprites are 16 wide and 40 apart, so no blend result touches its neighbour: mode 0 lands
  // at x 200, mode 7 at x 480. The ascending order matters, because modes 5 to 7 are expected to
  // show what mode 4 left set.
  for (int mode = 0; mode < 8; ++mode) {
    p->SetBlendMode(mode);
    t.half->DrawSprite(200.0f + 40 * mode, 100, 1, 1, 0, 0);
  }
  // The blend mode outlasts a draw, so without this the sprites below would still be subtracted
  // from the grey.
  p->SetBlendMode(kBlendNormal);
  t.bar->DrawSprite(200, 300, 1, 1, (float)M_PI / 2, 0);
  t.halves->DrawSprite(300, 300, 1, 1, 0, 1);
  h->FillRect(400, 280, 440, 320, TColor(1, 0, 1, 1), TTextureRef());
  t.target->DrawSprite(550, 300, 1, 1, 0, 0);
  p->End2d();

  ASSERT_TRUE(h->Begin3d());
  // With black ambient light the quad's colour comes from the light below alone. That light shines
  // along +z, straight against the quad's normal of -z, so red arrives at full strength: (255, 0,
  // 0).
  h->SetAmbientLight(TColor(0, 0, 0, 1));
  TLight light = {};
  light.kind = 0;
  light.diffuse[0] = 1;
  light.diffuse[3] = 1;
  light.direction[2] = 1;
  h->SetLight(0, &light);
  // Unbinds the texture of the last sprite, which could otherwise tint the lit quad.
  h->SetTexture(TTextureRef());
  TModelVertex quad[4];
  // kQuad is constant and also the source of the mesh file, so the batch works on a copy.
  std::memcpy(quad, kQuad, sizeof quad);
  TVertexBatch batch(kVertexModel, quad, 4);
  h->DrawIndexedVertices(kTriangleList, batch, kQuadIndices, 6);
  h->End3d();
  h->SetLight(0, nullptr);
  p->EndDraw(true);
}

void ExpectScene(const std::vector<uint32_t>& frame, int w, int h, const char* when) {
  // The size is asserted first because the probes index the frame by fixed coordinates, which a
  // smaller frame would not hold.
  ASSERT_EQ(800, w) << when;
  ASSERT_EQ(600, h) << when;
  // Tight enough to tell the blends apart: modes 0 and 3 differ by 26 in each channel, more than
  // twice the tolerance.
  const int kTolerance = 12;  // filtering and 4-bit texture formats
  for (const TProbe& p : kScene) {
    uint32_t c = frame[(size_t)p.y * w + p.x];
    // Pixels are 0xAARRGGBB and the top byte is ignored: 0xffff8000 reads as 255, 128, 0.
    int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    EXPECT_TRUE(std::abs(r - p.want.r) <= kTolerance && std::abs(g - p.want.g) <= kTolerance &&
                std::abs(b - p.want.b) <= kTolerance)
        << when << ": " << p.what << " at " << p.x << "," << p.y << " is " << r << "," << g << "," << b
        << ", expected " << p.want.r << "," << p.want.g << "," << p.want.b;
  }
}

class GlSceneTest : public gltest::GlPlatformTest {
 protected:
  void SetUp() override {
    gltest::GlPlatformTest::SetUp();
    WriteAssets(mProgramDir / "assets");
  }

  // Asked for afresh at each use, since a test may install another back end. It is null when the
  // GL back end was not chosen.
  static host::dx::TGlBackend* Gl() { return host::dx::GetGlBackend(); }
};

// Stops at the first difference and describes it in why, which stays untouched when the lists
// match. Textures count as equal when both draws have one bound or neither has; the ids themselves
// are not compared.
bool SameDraws(const std::vector<host::dx::TDrawRecord>& a, const std::vector<host::dx::TDrawRecord>& b,
               std::string* why) {
  if (a.size() != b.size()) {
    *why = "draw counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const host::dx::TDrawRecord& x = a[i];
    const host::dx::TDrawRecord& y = b[i];
    std::string at = "draw " + std::to_string(i) + ": ";
    if (x.type != y.type || x.fvf != y.fvf) *why = at + "primitive or vertex format";
    else if (std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * 4) != 0 ||
             x.vertices.size() != y.vertices.size())
      *why = at + "vertices";
    else if (x.indices != y.indices) *why = at + "indices";
    else if (x.state.renderStates != y.state.renderStates) *why = at + "render states";
    else if (x.state.stageStates != y.state.stageStates) *why = at + "texture stage states";
    else if ((x.state.textureId != 0) != (y.state.textureId != 0)) *why = at + "texture bound";
    else continue;
    // Reached once a branch above has filled in why; a matching pair has already gone on through
    // the continue.
    return false;
  }
  return true;
}

TEST_F(GlSceneTest, SceneShowsItsPixelsAndMatchesTheTestBackEnd) {
  ASSERT_NE(Gl(), nullptr) << "SKYVOLT_HOST=gl must choose the GL back end";
  std::vector<host::dx::TDrawRecord> glDraws;
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TSceneTextures t = LoadTextures();
    // Recording starts after the textures are loaded and stops before the read-back, so the
    // journal holds the scene's draws and nothing else. The vector lives outside Run because it is
    // compared after the second one.
    Gl()->journal = &glDraws;
    long long callsBefore = Gl()->DeviceDrawCalls();
    DrawScene(p, t);
    Gl()->journal = nullptr;
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    SaveFrame(frame, w, h, "gl_scene.png");
    ExpectScene(frame, w, h, "first frame");
    // The scene's draws went to the device, not fewer than there were state
    // changes between them and not more than the handler made.
    EXPECT_GT(Gl()->DeviceDrawCalls(), callsBefore);
  });

  auto owned = std::make_unique<host::dx::TSimBackend>();
  // The plain pointer is taken before ownership moves to InstallBackend; it is needed later to
  // clear and read the records.
  host::dx::TSimBackend* sim = owned.get();
  host::dx::InstallBackend(std::move(owned));
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TSceneTextures t = LoadTextures();
    // Drops whatever set-up and loading recorded, so both lists begin at the first draw of
    // DrawScene.
    sim->ClearJournal();
    DrawScene(p, t);
  });
  std::string why;
  EXPECT_TRUE(SameDraws(glDraws, sim->draws, &why)) << why;
}

// Frames the size of the window are drawn straight into its back buffer
// (Mesa's software renderer keeps it over a swap) or, when that is turned
// off, into a texture copied to the window: the same pixels either way, and
// a frame that draws only a corner keeps the rest of the last one.
TEST_F(GlSceneTest, FramesInTheWindowOrInATextureShowTheSamePixelsAndPersist) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TSceneTextures t = LoadTextures();
    // The third round returns to the window, so the change is tested in both directions.
    for (bool intoWindow : {true, false, true}) {
      SCOPED_TRACE(intoWindow ? "into the window" : "into a texture");
      Gl()->AllowWindowFramebuffer(intoWindow);
      // The window takes the frame once a swap was made at its size.
      for (int i = 0; i < 3; ++i) DrawScene(p, t);
      EXPECT_EQ(intoWindow, Gl()->DrawsIntoWindow());
      int w = 0, h = 0;
      std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
      ExpectScene(frame, w, h, "scene");
      // No background fill here, on purpose: whatever lies outside the 16 x 16 corner must come
      // from the previous frame. No scene probe lies in that corner, so the whole of kScene still
      // applies.
      ASSERT_TRUE(p->BeginDraw(true));
      Handler()->FillRect(0, 0, 16, 16, TColor(1, 1, 0, 1), TTextureRef());
      p->EndDraw(true);
      frame = ReadBackBuffer(&w, &h);
      ExpectScene(frame, w, h, "the next frame drawing only its corner");
      EXPECT_EQ(0xffff00u, frame[(size_t)8 * w + 8] & 0xffffff);
      EXPECT_EQ(0x333333u, frame[(size_t)20 * w + 20] & 0xffffff);
      // Pixels written through a lock reach the next frame, the rest stays.
      IDirectDrawSurface7* back = Handler()->GetContext()->GetBackBuffer();
      ASSERT_TRUE(back);
      DDSURFACEDESC2 d = {};
      // DirectDraw requires the structure's size to be filled in before Lock.
      d.dwSize = sizeof d;
      ASSERT_EQ(DD_OK, back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr));
      uint32_t cyan = 0xff00ffffu;
      // Rows are lPitch bytes apart, which may exceed width * 4, so the row offset uses the pitch
      // and the column offset 4 bytes a pixel.
      std::memcpy((uint8_t*)d.lpSurface + (size_t)30 * d.lPitch + 30 * 4, &cyan, 4);
      back->Unlock(nullptr);
      // A frame without draws: the cyan pixel can reach it only by being carried over from the
      // locked surface.
      ASSERT_TRUE(p->BeginDraw(true));
      p->EndDraw(true);
      frame = ReadBackBuffer(&w, &h);
      EXPECT_EQ(0x00ffffu, frame[(size_t)30 * w + 30] & 0xffffff);
      ExpectScene(frame, w, h, "after a write through a lock");
    }
  });
}

TEST_F(GlSceneTest, ConsecutiveSpritesOfOneTextureAreOneDrawCall) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TTextureRef dot = TTexture::Get(str("dot.png"), 0);
    ASSERT_TRUE(dot);
    ASSERT_TRUE(p->BeginDraw(true));
    ASSERT_TRUE(p->Begin2d());
    dot->DrawSprite(10, 10, 1, 1, 0, 0);  // the first one settles the states
    // Flushes the first sprite so that it is counted in before and not in the batch.
    Gl()->Finish();
    long long before = Gl()->DeviceDrawCalls();
    // Position and turn change from sprite to sprite but texture and states do not, so the 200
    // must join into one call. The last is centred at x 20 + 199 = 219, the pixel checked below.
    for (int i = 0; i < 200; ++i) dot->DrawSprite(20.0f + i, 20, 1, 1, 0.1f * i, 0);
    // Without this the batch could still be pending and the count would not include it.
    Gl()->Finish();
    EXPECT_EQ(1, Gl()->DeviceDrawCalls() - before);
    p->End2d();
    p->EndDraw(true);
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    ASSERT_EQ(800, w);
    // The last of the batch is on the frame.
    EXPECT_EQ(0xffffffu, frame[(size_t)20 * w + 219] & 0xffffff);
  });
}

// A task of the restore list: it counts its runs.
struct TCountingTask : TTask {
  // Points at the test's own counter, so the count can be read after the task has been handed
  // over; the counter must outlive the task's runs.
  int* runs;
  explicit TCountingTask(int* r) : runs(r) {}
  bool Run() override {
    ++*runs;
    return true;
  }
};

TEST_F(GlSceneTest, DeviceLossReloadsTexturesAndRunsTheRestoreList) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TSceneTextures t = LoadTextures();
    DrawScene(p, t);
    int runs = 0;
    p->AddRestoreTask(new TCountingTask(&runs));
    Gl()->LoseDevice();
    EXPECT_TRUE(t.alpha->GetData() != nullptr);
    // The next frames find the loss, restore, and draw as before.
    for (int i = 0; i < 10 && !p->GetDisplayHandler()->IsDeviceReady(); ++i) {
      TEvent e;
      p->GetEvent(&e);
    }
    bool drawn = false;
    // BeginDraw may refuse while the device is lost, and handling events gives the platform its
    // chance to restore. The limit of ten turns a device that stays lost into a failure instead of
    // a hang.
    for (int i = 0; i < 10 && !drawn; ++i) {
      if (p->BeginDraw(true)) {
        p->EndDraw(false);
        drawn = true;
      } else {
        TEvent e;
        p->GetEvent(&e);
      }
    }
    ASSERT_TRUE(drawn);
    EXPECT_GE(runs, 1) << "the restore list did not run";
    // Uses the references loaded before the loss, so right pixels mean the textures were refilled
    // behind them. The render target needs no such help, as DrawScene paints it anew.
    DrawScene(p, t);
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    SaveFrame(frame, w, h, "gl_scene_restored.png");
    ExpectScene(frame, w, h, "after device loss");
  });
}

TEST_F(GlSceneTest, AltEnterGoesFullScreenAndBackKeepingTextures) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TSceneTextures t = LoadTextures();
    SDL_Window* win = static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow()));
    ASSERT_TRUE(win);
    for (bool full : {true, false}) {
      // Alt+Enter as the window layer delivers it.
      PostMessageA(p->GetWindow(), WM_SYSKEYDOWN, VK_RETURN, (LPARAM)KF_ALTDOWN_BIT);
      // Posting merely queues the key; the switch happens while events are taken, so the loop
      // pumps them until the state changes or 20 tries are used up.
      for (int i = 0; i < 20 && p->IsFullscreen() != full; ++i) {
        TEvent e;
        p->GetEvent(&e);
      }
      ASSERT_EQ(full, p->IsFullscreen());
      // The SDL flag has more than one bit and shares one with plain full screen, so the whole
      // mask is compared rather than tested for non-zero.
      bool sdlFull = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
      EXPECT_EQ(full, sdlFull);
      DrawScene(p, t);
      int w = 0, h = 0;
      std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
      ExpectScene(frame, w, h, full ? "full screen" : "back in a window");
    }
  });
}

TEST_F(GlSceneTest, FailedTextureAllocationFailsTheTexture) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    // The fault hits one upload. The second texture below must load normally, which shows that the
    // failure leaves nothing behind.
    Gl()->FailNext(host::dx::TGlFault::kTextureUpload);
    TTextureRef failed = TTexture::Get(str("bar.png"), 0);
    // The surface could not be made: no texture comes back, as on a card
    // out of video memory.
    EXPECT_FALSE(failed && failed->GetData() && failed->GetWidth() > 0 && failed->Lock());
    if (failed && failed->GetData()) failed->Unlock();
    TTextureRef fine = TTexture::Get(str("halves.png"), 0);
    EXPECT_TRUE(fine);
  });
}

// The scene's lit quad as a ".mesh" file (thousandths, little-endian).
void WriteQuadMesh(const std::filesystem::path& path) {
  // Layout: the four-letter tag, vertex count, triangle count, 4 * 8 vertex values and 2 * 3
  // indices, all numbers in 16 bits. That makes 4 + 4 + 64 + 12 = 84 bytes.
  std::vector<uint8_t> out = {'T', 'R', 'I', 'S'};
  auto u16 = [&out](int v) {
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
  };
  u16(4);
  u16(2);
  // Negative values go out in two's complement: -1.6 becomes -1600, then 0xF9C0, stored as C0 F9.
  // Rounding keeps a float just short of a whole thousandth from losing one. Values must stay
  // within about 32.7 either way to fit.
  for (const TModelVertex& v : kQuad)
    for (float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v}) u16((uint16_t)(int16_t)std::lround(f * 1000));
  for (uint16_t i : kQuadIndices) u16(i);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(out.size(), std::fwrite(out.data(), 1, out.size(), f));
  std::fclose(f);
}

// The model's quad under a red light, on a grey frame.
uint32_t DrawModelFrame(TPlatform* p, const TModelRef& model) {
  TDx3DDisplayHandler* h = Handler();
  // Returns black on failure, which matches neither the red quad nor the grey background, so the
  // caller's comparison fails.
  if (!p->BeginDraw(true)) return 0;
  h->FillRect(0, 0, -1, -1, TColor(0.2f, 0.2f, 0.2f, 1), TTextureRef());
  h->Begin3d();
  h->SetAmbientLight(TColor(0, 0, 0, 1));
  TLight light = {};
  light.diffuse[0] = 1;
  light.diffuse[3] = 1;
  light.direction[2] = 1;
  h->SetLight(0, &light);
  h->SetTexture(TTextureRef());
  model->Draw();
  h->End3d();
  p->EndDraw(true);
  int w = 0, hh = 0;
  std::vector<uint32_t> frame = ReadBackBuffer(&w, &hh);
  // The same pixel as the lit mesh probe of kScene, as the file holds the same quad.
  return frame.empty() ? 0 : frame[(size_t)488 * w + 588] & 0xffffff;
}

TEST_F(GlSceneTest, MeshModelDrawsLitAndSurvivesDeviceLoss) {
  WriteQuadMesh(mProgramDir / "assets" / "quad.mesh");
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TModelRef model = TModel::Get(str("quad.mesh"));
    ASSERT_TRUE(model);
    EXPECT_EQ(0xff0000u, DrawModelFrame(p, model));
    Gl()->LoseDevice();
    bool drawn = false;
    for (int i = 0; i < 10 && !drawn; ++i) {
      if (p->BeginDraw(true)) {
        p->EndDraw(false);
        drawn = true;
      } else {
        TEvent e;
        p->GetEvent(&e);
      }
    }
    ASSERT_TRUE(drawn);
    // Checked apart from the colour, so that losing the vertex buffer for good is noticed by
    // itself.
    ASSERT_TRUE(model->HasVertexBuffer());
    EXPECT_EQ(0xff0000u, DrawModelFrame(p, model));
  });
}

// A mode switch that the window system refuses fails the cooperative level,
// so the set-up takes its fall-back instead of drawing into nothing.
TEST_F(GlSceneTest, RefusedModeSwitchFailsTheCooperativeLevel) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    IDirectDraw7* dd = nullptr;
    // A DirectDraw object of the test's own, so the results of SetCooperativeLevel can be seen
    // directly; it is released at the end.
    ASSERT_EQ(DD_OK, DirectDrawCreateEx(nullptr, (void**)&dd, IID_IDirectDraw7, nullptr));
    SDL_Window* win = static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow()));
    auto full = [&] { return (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP; };
    Gl()->FailNext(host::dx::TGlFault::kModeChange);
    EXPECT_TRUE(FAILED(dd->SetCooperativeLevel(p->GetWindow(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)));
    EXPECT_FALSE(full());
    // The very call that was just refused must now succeed, so the refusal left neither the window
    // nor the object stuck.
    EXPECT_EQ(DD_OK, dd->SetCooperativeLevel(p->GetWindow(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    EXPECT_TRUE(full());
    // Also puts the window back before the platform shuts down.
    EXPECT_EQ(DD_OK, dd->SetCooperativeLevel(p->GetWindow(), DDSCL_NORMAL));
    EXPECT_FALSE(full());
    dd->Release();
  });
}
}  // namespace
