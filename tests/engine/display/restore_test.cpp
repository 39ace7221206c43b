// Device loss and restore: every branch of Restore, the frame brackets'
// reactions, and textures read again from their files.
#include <functional>

#include "support/display_fixture.h"
#include "host/dx/sim/sim.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"
#include "host/win32/clock.h"
#include "engine/base/log.h"

namespace {
// Draws n whole frames, each BeginDraw paired with its EndDraw. RestoreBranches passes the number
// on purpose: after two frames Restore finds the working count too small, and after three it goes
// on to the surfaces. A failed ASSERT leaves only this helper, so the calling test still runs on.
void Frames(TDxDisplayHandler* h, int n) {
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(h->BeginDraw(true));
    h->EndDraw(true);
  }
}
}  // namespace

// Each row gets a new full-screen handler, draws its frames, marks the device lost and only then
// arranges its fault. Restore is called once, and the row checks whether it set the display up
// again, what it logged, how long it slept and whether the device stayed broken.
TEST_F(DisplayTest, RestoreBranches) {
  struct Case {
    const char* name;
    int frames;  // drawn before the loss
    // Runs after the display is up and marked lost, so the faults it plants meet Restore and not
    // the first set-up.
    std::function<void(DisplayTest*, host::dx::TSimBackend*, TTestHost*)> arrange;
    bool setDisplay;  // Restore set the display up again
    // An empty string means that no log line is checked for the row.
    const char* line;
    // Total milliseconds slept inside Restore. One wait is 500, so 2500 stands for five waits
    // before it gives up and leaves the device broken.
    int slept;
    bool broken;
  } cases[] = {
      {"no DirectDraw object", 3,
       [](DisplayTest*, host::dx::TSimBackend*, TTestHost*) {}, true,
       "TPlatformData::Restore: mDirectDraw NULL. Calling SetDisplay()", 0, false},
      {"low video memory", 3,
       [](DisplayTest*, host::dx::TSimBackend*, TTestHost*) { GetDxDisplayHandler()->OnLowVideoMemory(); }, true,
       "TPlatformData::Restore: mDirectDraw NULL. Calling SetDisplay()", 0, false},
      {"inactive with a lost level", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost* h) {
         s->coopAnswers = {DDERR_NOEXCLUSIVEMODE};
         h->active = false;
       },
       false, "", 0, true},
      {"another program holds the screen", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost*) { s->coopAnswers = {DDERR_EXCLUSIVEMODEALREADYSET}; },
       false, "", 500, true},
      {"exclusive mode taken back", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost*) { s->coopAnswers = {DDERR_NOEXCLUSIVEMODE}; }, true,
       "Restore: Test Cooperative level failed. Calling SetDisplay", 500, false},
      {"exclusive mode refused five times", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost*) {
         // The level test reports lost exclusive mode, and the line below makes each attempt to
         // take it back fail too. Restore therefore never reaches SetDisplay and uses up its five
         // waits: 5 x 500 = 2500 ms.
         s->coopAnswers = {DDERR_NOEXCLUSIVEMODE};
         s->FailAlways(host::dx::TDxCall::kSetCooperativeLevel, DDERR_NOEXCLUSIVEMODE);
       },
       false, "", 2500, true},
      {"another failure waits it out", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost*) { s->coopAnswers = {E_FAIL}; }, false, "", 2500,
       true},
      {"working count too small", 2, [](DisplayTest*, host::dx::TSimBackend*, TTestHost*) {}, true,
       "TPlatformData::Restore: Working count too small (2). Calling SetDisplay()", 0, false},
      {"working count too small while inactive", 1,
       [](DisplayTest*, host::dx::TSimBackend*, TTestHost* h) { h->active = false; }, false, "", 0, true},
      {"surfaces restored", 3, [](DisplayTest*, host::dx::TSimBackend*, TTestHost*) {}, false, "", 0, false},
      {"wrong mode", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost*) { s->FailCall(host::dx::TDxCall::kRestoreAllSurfaces, 1, DDERR_WRONGMODE); },
       true, "Restore: RestoreAllSurfaces resulted in DDERR_WRONGMODE. Calling SetDisplay.", 0, false},
      {"restoring surfaces fails", 3,
       [](DisplayTest*, host::dx::TSimBackend* s, TTestHost*) { s->FailCall(host::dx::TDxCall::kRestoreAllSurfaces, 1, E_FAIL); },
       true, "RestoreAllSurfaces failed!", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.active = true;
    sim->ClearFaults();
    NewHandler();
    Display(true);
    ASSERT_TRUE(HasDevice());
    Frames(handler, c.frames);
    // The row is picked out by its name, so a renamed row must be renamed here as well or the
    // pointer stays set and Restore takes another branch.
    if (std::string(c.name) == "no DirectDraw object") handler->GetData()->mDirectDraw = nullptr;
    handler->MarkDeviceLost();  // how the event pump comes to call Restore
    c.arrange(this, sim, &host);
    // The set-up above already made a DirectDraw object. Without clearing the journal here, the
    // check for a second set-up would be true in every row.
    sim->ClearJournal();
    host.sleptMs = 0;
    // Moves the start of the log search up to this point, so a line from an earlier row can't
    // satisfy this one.
    logStart = GetLogWritePosition();
    handler->Restore();
    // A new DirectDraw object is the sign that SetDisplay ran again; restoring surfaces in place
    // makes none.
    EXPECT_EQ(c.setDisplay, sim->CountCalls("DirectDrawCreateEx") > 0);
    if (*c.line) {
      EXPECT_TRUE(Logged(c.line)) << Log();
    }
    EXPECT_EQ(c.slept, host.sleptMs);
    EXPECT_EQ(c.broken, handler->GetData()->mBroken);
    if (std::string(c.name) == "surfaces restored") {
      EXPECT_EQ(1, sim->CountCalls("RestoreAllSurfaces"));
      EXPECT_TRUE(host.restoreArmed);
    }
  }
}

// Follows two textures, one loaded with kNoAlpha, through a loss noticed in the middle of normal
// drawing. The count of file opens shows where the pixels came from: one open for the load and a
// second for the restore.
TEST_F(DisplayTest, TexturesAreReadAgainFromTheirFilesAfterAllSurfacesAreLost) {
  TPngSpec red, blue;
  red.rgba = SolidRgba(4, 4, 255, 0, 0, 255);
  blue.rgba = SolidRgba(4, 4, 0, 0, 255, 255);
  WriteFile("red.png", MakePng(red));
  WriteFile("blue.png", MakePng(blue));
  Display(false);
  TTextureRef a = TTexture::Get("red.png", 0);
  TTextureRef b = TTexture::Get("blue.png", TTexture::kNoAlpha);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(1, host.Opens("red.png"));
  EXPECT_EQ(1, host.Opens("blue.png"));
  // Three frames get past the working count check, so the loss is answered by RestoreAllSurfaces
  // and not by a new display.
  Frames(handler, 3);

  // Nothing tells the handler of the loss. BeginDraw learns of it from BeginScene, restores within
  // the same call and still returns true.
  host::dx::LoseAllSurfaces();
  // The frame goes on after the restore.
  EXPECT_TRUE(handler->BeginDraw(true));
  handler->EndDraw(false);
  EXPECT_TRUE(Logged("TPlatform::BeginDraw: DDERR_SURFACELOST on BeginScene"));
  EXPECT_EQ(1, sim->CountCalls("RestoreAllSurfaces"));
  EXPECT_EQ(2, host.Opens("red.png"));
  EXPECT_EQ(2, host.Opens("blue.png"));
  uint8_t* p = nullptr;
  int pitch = 0;
  // Locking the texture shows that the pixels themselves were refilled, which the open counts
  // alone can't prove.
  ASSERT_TRUE(a->Lock(&p, nullptr, nullptr, &pitch));
  // A locked pixel holds blue in byte 0 and red in byte 2, so solid red (255, 0, 0) reads as p[2]
  // = 255 and p[0] = 0.
  EXPECT_EQ(255, p[2]);  // red is back
  EXPECT_EQ(0, p[0]);
  a->Unlock();
}

TEST_F(DisplayTest, FrameBracketReactions) {
  Display(false);
  // Ending a scene that failed for good marks the device broken without a restore.
  ASSERT_TRUE(handler->BeginDraw(true));
  // Planted after BeginDraw so that it hits the EndScene of this very frame.
  sim->FailCall(host::dx::TDxCall::kEndScene, 1, D3DERR_SCENE_END_FAILED);
  sim->ClearJournal();
  handler->EndDraw(true);
  EXPECT_TRUE(handler->GetData()->mBroken);
  // The failed scene is not shown, and the broken mark makes the next BeginDraw refuse.
  EXPECT_EQ(0, sim->presents);
  EXPECT_FALSE(handler->BeginDraw(true));

  // A lost present restores.
  NewHandler();
  Display(false);
  Frames(handler, 3);
  ASSERT_TRUE(handler->BeginDraw(true));
  // A windowed frame reaches the screen through a blit, so failing the next Blt loses the present
  // while the scene itself is fine.
  sim->FailCall(host::dx::TDxCall::kBlt, 1, DDERR_SURFACELOST);
  handler->EndDraw(true);
  EXPECT_TRUE(Logged("TPlatform::EndDraw: DDERR_SURFACELOST on UpdateFrame or EndScene"));

  // Inactive: 200 ms and no frame.
  host.active = false;
  host.sleptMs = 0;
  EXPECT_FALSE(handler->BeginDraw(true));
  EXPECT_EQ(200, host.sleptMs);
}

TEST_F(DisplayTest, DeviceReadinessAndMarking) {
  EXPECT_FALSE(handler->IsDeviceReady());
  EXPECT_TRUE(handler->GetData()->mBroken);  // pieces missing mark it
  Display(false);
  EXPECT_TRUE(handler->IsDeviceReady());
  // Moves the clock on, so the time checked below must come from MarkDeviceLost and not from an
  // earlier mark, such as the one made by the first IsDeviceReady.
  host::AdvanceFakeTime(50);
  handler->MarkDeviceLost();
  EXPECT_FALSE(handler->IsDeviceReady());
  EXPECT_EQ(host.GetTime(), handler->GetData()->mBrokenTime);
  // A lost device refuses render targets too, even one just created.
  EXPECT_FALSE(handler->BeginRenderTarget(TTexture::CreateRenderTarget(16, 16)));
}
