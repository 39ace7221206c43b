// Drawing API against the journal: 2-D states, blend modes, viewport and
// render-target stacks, colour fills and vertex brackets.
#include <map>
#include <set>

#include "support/display_fixture.h"
#include "host/dx/sim/sim.h"
#include "engine/base/log.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"

namespace {
// What the journal says was set since it was cleared: "rs:N" and "ts:N" keys.
std::map<std::string, DWORD> StatesSet(const host::dx::TSimBackend& sim) {
  // One entry is kept per state, so a state set twice shows its last value and counts once in
  // size().
  std::map<std::string, DWORD> out;
  for (const auto& c : sim.calls) {
    if (c.op == "SetRenderState") {
      size_t eq = c.detail.find('=');
      // The detail reads "state=value" in decimal. stoul is needed because a value can fill 32
      // bits: the opaque mode's texture factor 0xFFFFFFFF would overflow stoi.
      out["rs:" + c.detail.substr(0, eq)] = (DWORD)std::stoul(c.detail.substr(eq + 1));
    } else if (c.op == "SetTextureStageState") {
      // The detail reads "stage:state=value", and the part before the colon is dropped. "0:4=2"
      // becomes "ts:4" with value 2, so the same state set on two stages shares one key and the
      // later call wins.
      size_t colon = c.detail.find(':'), eq = c.detail.find('=');
      out["ts:" + c.detail.substr(colon + 1, eq - colon - 1)] = (DWORD)std::stoul(c.detail.substr(eq + 1));
    }
  }
  return out;
}
// RS and TS build the same keys as StatesSet, so the expected tables can be written with the
// Direct3D state names.
std::string RS(int s) { return "rs:" + std::to_string(s); }
std::string TS(int s) { return "ts:" + std::to_string(s); }

// Gives the viewports in call order, as the device got them: x, y, width, height, not the two
// corners that SetViewport takes.
std::vector<std::string> Viewports(const host::dx::TSimBackend& sim) {
  std::vector<std::string> out;
  for (const auto& c : sim.calls)
    if (c.op == "SetViewport") out.push_back(c.detail);
  return out;
}
}  // namespace

TEST_F(DisplayTest, BlendModesInsideAndOutsideThe2dBracket) {
  Display(false);
  typedef std::map<std::string, DWORD> M;
  // The part of mode 0 that is the same inside and outside the 2-D bracket. The two variants below
  // differ only in the second alpha argument and in specular.
  M normalCommon = {{TS(D3DTSS_COLORARG1), D3DTA_TEXTURE}, {TS(D3DTSS_COLORARG2), D3DTA_CURRENT},
                    {TS(D3DTSS_ALPHAARG1), D3DTA_TEXTURE}, {TS(D3DTSS_ALPHAOP), D3DTOP_MODULATE},
                    {RS(D3DRENDERSTATE_SRCBLEND), D3DBLEND_SRCALPHA}, {RS(D3DRENDERSTATE_DESTBLEND), D3DBLEND_INVSRCALPHA},
                    {RS(D3DRENDERSTATE_ALPHABLENDENABLE), 1}, {TS(D3DTSS_COLOROP), D3DTOP_MODULATE}};
  M normal2d = normalCommon, normal3d = normalCommon;
  normal2d[TS(D3DTSS_ALPHAARG2)] = D3DTA_DIFFUSE;
  normal2d[RS(D3DRENDERSTATE_SPECULARENABLE)] = 0;
  normal3d[TS(D3DTSS_ALPHAARG2)] = D3DTA_CURRENT;
  normal3d[RS(D3DRENDERSTATE_SPECULARENABLE)] = 1;
  // Blending is off and alpha comes from the texture factor alone: SELECTARG1 ignores the second
  // argument, and 0xFFFFFFFF makes that alpha full whatever the texture holds.
  M opaque = {{RS(D3DRENDERSTATE_ALPHABLENDENABLE), 0}, {RS(D3DRENDERSTATE_TEXTUREFACTOR), 0xFFFFFFFF},
              {TS(D3DTSS_COLORARG1), D3DTA_TEXTURE}, {TS(D3DTSS_COLOROP), D3DTOP_MODULATE},
              {TS(D3DTSS_ALPHAARG1), D3DTA_TFACTOR}, {TS(D3DTSS_ALPHAOP), D3DTOP_SELECTARG1}};
  // Modes 2, 3 and 4 share these states and differ only in the blend factors. Mode 4's ZERO and
  // INVSRCCOLOR keep destination * (1 - source), so a white texel blackens what is below and a
  // black one leaves it alone.
  auto additive = [](DWORD src, DWORD dst) {
    return M{{RS(D3DRENDERSTATE_SRCBLEND), src}, {RS(D3DRENDERSTATE_DESTBLEND), dst},
             {RS(D3DRENDERSTATE_ALPHABLENDENABLE), 1}, {TS(D3DTSS_COLORARG1), D3DTA_TEXTURE},
             {TS(D3DTSS_COLOROP), D3DTOP_MODULATE}, {TS(D3DTSS_ALPHAARG1), D3DTA_TEXTURE},
             {TS(D3DTSS_ALPHAOP), D3DTOP_MODULATE}};
  };
  // An empty map means that the mode must set no render or stage state at all, as for 5, 6 and 7.
  struct Case {
    int mode;
    bool in2d;
    M expected;
  } cases[] = {
      {0, true, normal2d},
      {0, false, normal3d},
      {1, true, opaque},
      {1, false, opaque},
      {2, true, additive(D3DBLEND_ONE, D3DBLEND_ONE)},
      {3, false, additive(D3DBLEND_SRCALPHA, D3DBLEND_ONE)},
      {4, true, additive(D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR)},
      {5, true, {}},
      {6, false, {}},
      {7, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.in2d ? " in 2-D" : " outside"));
    // The bracket is simulated through the host's flag rather than by calling Begin2d, whose own
    // state calls would land in the journal.
    host.in2d = c.in2d;
    sim->ClearJournal();
    handler->SetBlendMode(c.mode);
    // Whole maps are compared, so a state set beyond the expected ones fails the case just as a
    // missing or wrong one does.
    EXPECT_EQ(c.expected, StatesSet(*sim));
  }
}

TEST_F(DisplayTest, BlendModeNormalOutside2dKeepsSpecularOffWhenTheDeviceHasNone) {
  // The capability is taken away before Display() brings up the device, so the handler meets a
  // device that never had it.
  sim->adapter.devices[0].d3dDevices[0].desc.dpcTriCaps.dwShadeCaps &= ~(DWORD)D3DPSHADECAPS_SPECULARGOURAUDRGB;
  Display(false);
  sim->ClearJournal();
  handler->SetBlendMode(kBlendNormal);
  // The state must not be written at all. A count is used because a lookup with [] could not tell
  // "not set" from "set to 0".
  EXPECT_EQ(0u, StatesSet(*sim).count(RS(D3DRENDERSTATE_SPECULARENABLE)));
}

TEST_F(DisplayTest, Begin2dStatesAndEnd2dUnbinds) {
  Display(false);
  sim->ClearJournal();
  EXPECT_TRUE(handler->Begin2d());
  std::map<std::string, DWORD> s = StatesSet(*sim);
  EXPECT_EQ((DWORD)D3DTA_DIFFUSE, s[TS(D3DTSS_ALPHAARG2)]);
  EXPECT_EQ((DWORD)D3DTADDRESS_CLAMP, s[TS(D3DTSS_ADDRESS)]);
  EXPECT_EQ(0u, s[RS(D3DRENDERSTATE_ZENABLE)]);
  EXPECT_EQ(0u, s[RS(D3DRENDERSTATE_ZWRITEENABLE)]);
  EXPECT_EQ((DWORD)D3DCULL_NONE, s[RS(D3DRENDERSTATE_CULLMODE)]);
  EXPECT_EQ(0u, s[RS(D3DRENDERSTATE_CLIPPING)]);
  // Counts distinct states, not calls.
  EXPECT_EQ(18u, s.size());
  // One failing state call does not stop the rest.
  sim->ClearJournal();
  // The count starts at the moment of arming, so 1 hits the first stage state call of the Begin2d
  // below.
  sim->FailCall(host::dx::TDxCall::kSetTextureStageState, 1, E_FAIL);
  handler->Begin2d();
  EXPECT_EQ(18u, StatesSet(*sim).size());
  EXPECT_EQ(1, LogCount("DX Error: There is an undefined error condition."));
  sim->ClearJournal();
  handler->End2d();
  // End2d binds no texture, which the journal writes as "none", and this is the last call it
  // makes.
  EXPECT_EQ(1, sim->CountCalls("SetTexture"));
  EXPECT_EQ("none", sim->calls.back().detail);
}

TEST_F(DisplayTest, ViewportClampingAndItsStack) {
  Display(false);
  // Device values are x, y, width, height after clamping to 800 x 600. In the second case x1 goes
  // from 850 to 799 and x2 from 900 to 800, which leaves a width of 1.
  struct Case {
    TRect in;
    const char* device;
  } cases[] = {
      {{10, 20, 110, 220}, "10,20,100,200"},
      {{850, 0, 900, 10}, "799,0,1,10"},   // x1 past the width leaves one pixel
      {{30, 40, -5, -5}, "30,40,0,0"},     // a negative x2 becomes x1
      {{-10, -10, 900, 700}, "0,0,800,600"},
  };
  for (const Case& c : cases) {
    sim->ClearJournal();
    handler->SetViewport(c.in.mX1, c.in.mY1, c.in.mX2, c.in.mY2);
    ASSERT_EQ(1u, Viewports(*sim).size());
    EXPECT_EQ(c.device, Viewports(*sim)[0]);
    int x1, y1, x2, y2;
    handler->GetViewport(&x1, &y1, &x2, &y2);
    EXPECT_EQ(c.in, TRect(x1, y1, x2, y2));  // the logical values are kept
  }
  handler->SetViewport(0, 0, 800, 600);
  // Each SetClipRect saves the viewport it replaces, and ResetViewport takes the newest saved one
  // back. After two clips the first reset gives 10,10 to 200,200, which is 190 x 190, and the
  // second the whole screen. The plain SetViewport calls above leave nothing to take back, so a
  // third reset is unpaired.
  handler->SetClipRect(10, 10, 200, 200);
  handler->SetClipRect(20, 20, 100, 100);
  sim->ClearJournal();
  handler->ResetViewport();
  handler->ResetViewport();
  EXPECT_EQ((std::vector<std::string>{"10,10,190,190", "0,0,800,600"}), Viewports(*sim));
  // Unpaired: the whole target, with the assertion line.
  sim->ClearJournal();
  handler->ResetViewport();
  EXPECT_EQ((std::vector<std::string>{"0,0,800,600"}), Viewports(*sim));
  EXPECT_TRUE(Logged("ASSERT("));
}

TEST_F(DisplayTest, ViewportInAScaledWindow) {
  host.scale = 0.75f;
  Display(false);
  sim->ClearJournal();
  handler->SetViewport(100, 100, 800, 600);
  ASSERT_EQ(1u, Viewports(*sim).size());
  // The corners are scaled first and then subtracted: 100 * 0.75 = 75, 800 * 0.75 - 75 = 525 and
  // 600 * 0.75 - 75 = 375.
  EXPECT_EQ("75,75,525,375", Viewports(*sim)[0]);
}

TEST_F(DisplayTest, BadViewportIsLogged) {
  Display(false);
  // Armed after Display(), so that a viewport set during start-up cannot use up the failure.
  sim->FailCall(host::dx::TDxCall::kSetViewport, 1, E_INVALIDARG);
  handler->SetViewport(1, 2, 3, 4);
  // The line shows the corners as the caller gave them, not the width and height sent to the
  // device.
  EXPECT_TRUE(Logged("Bad viewport: 1, 2, 3, 4"));
}

TEST_F(DisplayTest, RenderTargetStack) {
  Display(false);
  TTextureRef rt = TTexture::CreateRenderTarget(64, 32);
  ASSERT_TRUE(rt);
  TTextureRef plain = TTexture::Create(16, 16, false);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(handler->BeginDraw(true));
  EXPECT_FALSE(handler->BeginRenderTarget(plain));
  EXPECT_TRUE(Logged("Attempt to call BeginRenderTarget on a texture that wasn't created as a render target."));
  EXPECT_TRUE(handler->IsRenderTargetStackEmpty());

  sim->ClearJournal();
  handler->EndDraw(false);  // a render target opens a scene of its own
  ASSERT_TRUE(handler->BeginRenderTarget(rt));
  EXPECT_FALSE(handler->IsRenderTargetStackEmpty());
  EXPECT_EQ(1, sim->CountCalls("SetRenderTarget"));
  int w, h;
  // While a target is bound, the display size and the viewport are those of the target, so drawing
  // code can ask for its bounds in the same way as on screen.
  handler->GetDisplay(&w, &h, nullptr);
  EXPECT_EQ(64, w);
  EXPECT_EQ(32, h);
  int x1, y1, x2, y2;
  handler->GetViewport(&x1, &y1, &x2, &y2);
  EXPECT_EQ(TRect(0, 0, 64, 32), TRect(x1, y1, x2, y2));
  handler->EndRenderTarget();
  EXPECT_TRUE(handler->IsRenderTargetStackEmpty());
  // The journal was not cleared in between: one call for the switch to the texture and one for the
  // switch back.
  EXPECT_EQ(2, sim->CountCalls("SetRenderTarget"));
  handler->GetDisplay(&w, &h, nullptr);
  EXPECT_EQ(800, w);

  // Popping the screen entry is refused.
  handler->EndRenderTarget();
  EXPECT_TRUE(handler->IsRenderTargetStackEmpty());
}

// Inside a frame the target is drawn in the frame's own scene; its end gives
// the frame back its clipping and transforms, and the frame goes on.
TEST_F(DisplayTest, RenderTargetInsideAFrame) {
  Display(false);
  TTextureRef rt = TTexture::CreateRenderTarget(64, 32);
  ASSERT_TRUE(rt);
  ASSERT_TRUE(handler->BeginDraw(true));
  handler->SetClipRect(10, 20, 300, 200);
  IDirect3DDevice7* dev = handler->GetData()->mDevice;
  TMatrix projection = {};
  // The 3 is a marker. It differs from an identity matrix and from the zero matrix set inside the
  // target, so reading it back at the end proves a real restore.
  projection.m[0][0] = 3;
  projection.m[1][1] = projection.m[2][2] = projection.m[3][3] = 1;
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  sim->ClearJournal();

  ASSERT_TRUE(handler->BeginRenderTarget(rt));
  EXPECT_EQ(0, sim->CountCalls("BeginScene"));
  int x1, y1, x2, y2;
  handler->GetViewport(&x1, &y1, &x2, &y2);
  EXPECT_EQ(TRect(0, 0, 64, 32), TRect(x1, y1, x2, y2));
  TMatrix other = {};
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &other);
  // A balanced clip inside the target must not use up the frame's own saved viewport, which is
  // still needed after EndRenderTarget.
  handler->SetClipRect(0, 0, 8, 8);
  handler->ResetViewport();
  handler->EndRenderTarget();

  EXPECT_EQ(0, sim->CountCalls("EndScene"));
  EXPECT_TRUE(handler->IsRenderTargetStackEmpty());
  handler->GetViewport(&x1, &y1, &x2, &y2);
  EXPECT_EQ(TRect(10, 20, 300, 200), TRect(x1, y1, x2, y2));
  // The device gets the frame's clip back too, not just the logical viewport: 300 - 10 = 290 and
  // 200 - 20 = 180.
  EXPECT_EQ("10,20,290,180", Viewports(*sim).back());
  D3DMATRIX device;
  dev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &device);
  EXPECT_EQ(3.0f, device.m[0][0]);
  handler->ResetViewport();
  handler->EndDraw(true);
  // Only the frame's EndDraw ends the scene; the count was still 0 after EndRenderTarget.
  EXPECT_EQ(1, sim->CountCalls("EndScene"));
  EXPECT_FALSE(Logged("mInDraw"));
  EXPECT_FALSE(Logged("SCENE"));
}

TEST_F(DisplayTest, RenderTargetSwitchFailureIsReported) {
  Display(false);
  TTextureRef rt = TTexture::CreateRenderTarget(64, 64);
  ASSERT_TRUE(rt);
  sim->FailCall(host::dx::TDxCall::kSetRenderTarget, 1, DDERR_INVALIDPARAMS);
  EXPECT_FALSE(handler->BeginRenderTarget(rt));
  // A failed switch must leave no entry behind, and the reported size stays that of the screen.
  EXPECT_TRUE(handler->IsRenderTargetStackEmpty());
  int w;
  handler->GetDisplay(&w, nullptr, nullptr);
  EXPECT_EQ(800, w);
}

TEST_F(DisplayTest, FillRectValues) {
  Display(false);
  TTextureRef t16;
  // Channels are truncated to 8 bits: 0.5 * 255 = 127.5 gives 127, so orange is 0xFF7F00 =
  // 16744192. Alpha plays no part, as the blue with alpha 0 still fills with 255. A negative far
  // edge means the far edge of the screen, while x2 below x1 draws nothing.
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    TColor color;
    const char* blt;  // the journal's fill, or "" when nothing is called
  } cases[] = {
      {"orange on XRGB", 0, 0, 10, 10, TColor(1, 0.5f, 0, 1), "dest 0,0,10,10 fill 16744192"},
      {"white", 5, 5, 6, 6, TColor(1, 1, 1, 1), "dest 5,5,6,6 fill 16777215"},
      {"empty width still blits", 7, 0, 7, 10, TColor(0, 0, 1, 0), "dest 7,0,7,10 fill 255"},
      {"reversed does nothing", 8, 0, 7, 10, TColor(0, 0, 1, 0), ""},
      {"negative far edges", 790, 590, -1, -1, TColor(0, 1, 0, 1), "dest 790,590,800,600 fill 65280"},
      {"clamped", -20, -20, 2000, 3, TColor(0, 0, 0, 1), "dest 0,0,800,3 fill 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->ClearJournal();
    handler->FillRect(c.x1, c.y1, c.x2, c.y2, c.color, TTextureRef());
    // Stays empty when no Blt is made, which is what the reversed case expects.
    std::string fill;
    for (const auto& call : sim->calls)
      if (call.op == "Blt") fill = call.detail.substr(call.detail.find("dest"));
    EXPECT_EQ(c.blt, fill);
  }
}

TEST_F(DisplayTest, FillRectOnA16BitTexture) {
  // Set before Display(), so that the texture created below gets a 16-bit format.
  sim->adapter.desktopBpp = 16;
  Display(false);
  TTextureRef t = TTexture::Create(8, 8, false);
  ASSERT_TRUE(t);
  handler->FillRect(0, 0, 8, 8, TColor(1, 0, 0.5f, 1), t);
  uint8_t* p = nullptr;
  ASSERT_TRUE(t->Lock(&p));
  // 565: red 0xf800 | blue trunc(0x1f * 0.5) = 0xf80f, read back as 8-bit channels.
  EXPECT_EQ(255, p[2]);
  EXPECT_EQ(0, p[1]);
  // Blue is 15 of 31 in its five bits, and 15 * 255 / 31 = 123.4 reads back as 123.
  EXPECT_EQ(123, p[0]);
  t->Unlock();
}

TEST_F(DisplayTest, VertexKindsAndTheScaledPixelProjection) {
  Display(false);
  // The return value is the vertex format code. Unscaled, pixel and screen vertices share one
  // format; an unknown kind such as 9 falls back to the model format and logs the assertion.
  EXPECT_EQ(452u, handler->InitDrawVertices(kVertexPixels));
  EXPECT_EQ(452u, handler->InitDrawVertices(kVertexScreen));
  EXPECT_EQ(482u, handler->InitDrawVertices(kVertexPreLit));
  EXPECT_EQ(274u, handler->InitDrawVertices(kVertexModel));
  EXPECT_EQ(274u, handler->InitDrawVertices(9));
  EXPECT_TRUE(Logged("!\"InitDrawVertices failed\""));

  NewHandler();
  host.scale = 0.5f;
  sim->adapter.desktopWidth = 1600;
  sim->adapter.desktopHeight = 1200;
  Display(false);
  // In a scaled window pixel vertices use the pre-lit format instead, so that they pass through
  // the projection, which does the scaling.
  EXPECT_EQ(482u, handler->InitDrawVertices(kVertexPixels));
  // The divisors are the logical 800 x 600, not the halved window: x = 0 maps to -1 and x = 800 to
  // 1, while y = 0 maps to 1 and y = 600 to -1.
  const TMatrix& m = handler->GetData()->mProjection;
  // x maps to 2x/w - 1 and y to 1 - 2y/h.
  EXPECT_FLOAT_EQ(2.0f / 800, m.m[0][0]);
  EXPECT_FLOAT_EQ(-2.0f / 600, m.m[1][1]);
  EXPECT_FLOAT_EQ(-1.0f, m.m[3][0]);
  EXPECT_FLOAT_EQ(1.0f, m.m[3][1]);
  handler->EndDrawVertices(kVertexPixels);
  // The end of the bracket has to put the projection back, or later 3-D drawing would use the
  // pixel mapping.
  EXPECT_FLOAT_EQ(1.0f, handler->GetData()->mProjection.m[0][0]);
}

TEST_F(DisplayTest, FrameBracketsWithoutADeviceDoNothing) {
  // Display() has not been called yet, so there is no device. The calls below must return without
  // reaching the driver, which the empty journal shows.
  EXPECT_FALSE(handler->BeginDraw(true));
  handler->EndDraw(true);
  handler->SetBlendMode(0);
  handler->FillRect(0, 0, 1, 1, TColor(), TTextureRef());
  EXPECT_EQ(0u, sim->calls.size());
  Display(false);
  ASSERT_TRUE(handler->BeginDraw(true));
  handler->EndDraw(true);
  handler->EndDraw(true);  // outside a frame: the assertion only
  EXPECT_TRUE(Logged("mData->mInDraw"));
  // The unpaired EndDraw must not present a second time.
  EXPECT_EQ(1, sim->presents);
}

TEST_F(DisplayTest, TextureBindingFlipStatusAndPresentRetries) {
  TPngSpec s;
  WriteFile("t.png", MakePng(s));
  Display(true);
  TTextureRef t = TTexture::Get("t.png", 0);
  ASSERT_TRUE(t);
  sim->ClearJournal();
  handler->SetTexture(t);
  // The journal names a bound texture by the id of its surface.
  EXPECT_EQ(std::to_string(dynamic_cast<TDxTextureData*>(t->GetData())->GetSurface()->Id()),
            sim->calls.back().detail);
  EXPECT_EQ(t, handler->GetData()->mTexture);
  handler->SetTexture(TTextureRef());
  EXPECT_FALSE(handler->GetData()->mTexture);
  handler->MarkDeviceLost();
  sim->ClearJournal();
  handler->SetTexture(t);
  EXPECT_EQ(0, sim->CountCalls("SetTexture"));  // a broken device is left alone

  // The old handler is marked as lost and would skip device calls, so the flip checks need a fresh
  // one.
  NewHandler();
  Display(true);
  sim->FailCall(host::dx::TDxCall::kGetFlipStatus, 1, DDERR_WASSTILLDRAWING);
  EXPECT_FALSE(handler->IsFlipDone());
  EXPECT_TRUE(handler->IsFlipDone());
  // A full-screen present spins until the flip is taken.
  ASSERT_TRUE(handler->BeginDraw(true));
  // The first two flips report that the card is still busy and the third goes through, which makes
  // two failures but one present.
  sim->FailCall(host::dx::TDxCall::kFlip, 1, DDERR_WASSTILLDRAWING);
  sim->FailCall(host::dx::TDxCall::kFlip, 2, DDERR_WASSTILLDRAWING);
  sim->ClearJournal();
  handler->EndDraw(true);
  EXPECT_EQ(1, sim->presents);
  EXPECT_EQ(2, sim->CountCalls("FAIL Flip"));
}

TEST_F(DisplayTest, SetFullscreenRefusesAWindowThatCannotWork) {
  Display(true);
  sim->adapter.desktopWidth = 800;
  sim->adapter.desktopHeight = 600;
  // Makes the handler take in the changed desktop size before the switch is tried.
  handler->UpdateDesktopMode();
  // A desktop of 800 x 600 is no larger than the picture, so the switch is refused and full screen
  // stays on. At 1280 x 1024 the same call succeeds.
  EXPECT_FALSE(handler->SetFullscreen(false));
  EXPECT_TRUE(handler->IsFullscreen());
  sim->adapter.desktopWidth = 1280;
  sim->adapter.desktopHeight = 1024;
  handler->UpdateDesktopMode();
  EXPECT_TRUE(handler->SetFullscreen(false));
  EXPECT_FALSE(handler->IsFullscreen());
  EXPECT_TRUE(Logged("SetFullscreen"));
}
