// The platform with the display handler in its display slot, on the test
// back ends: start-up, a frame, device loss through the event pump, and the
// failure boxes.
#include <fstream>
#include <sstream>

#include "engine/display/displayhost.h"
#include "engine/display/dx3ddisplayhandler.h"
#include "integ/integ_device.h"
#include "engine/platform/platformdisplay.h"
#include "support/platform_fixture.h"
#include "engine/display/texture.h"

using namespace skvtest;

namespace {
const char kWindowedFailed[] = "Failed to initialize windowed mode. Trying full screen.";
const char kFallbackFailed[] = "Failed to initialize window. Please try running the game again.";
constexpr int kTriangleList = 4;

class DisplaySlotTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    integ::InstallSim();
    integ::ForgetEarlierDisplays();
    TPlatformFactories f = AllFakes();
    f.display = &CreatePlatformDisplay;
    SetPlatformFactories(f);
    // The cursor thread stays out of the way: the scripted adapter's
    // journal is for one thread.
    FakeWindowManager::movie = true;
  }
  void TearDown() override {
    PlatformTest::TearDown();
    integ::RemoveSim();
  }

  void WriteRedImage() { ASSERT_TRUE(integ::WriteSolidPng((mProgramDir / "assets" / "red.png").string(), 255, 0, 0)); }

  static bool IsRed(const TTextureRef& t) {
    uint8_t* p = nullptr;
    int pitch = 0;
    if (!t->Lock(&p, nullptr, nullptr, &pitch) || !p) return false;
    bool red = p[2] == 255 && p[1] == 0 && p[0] == 0;  // B G R A in memory
    t->Unlock();
    return red;
  }

  static bool HasBox(const std::string& prefix, UINT* type = nullptr) {
    for (const host::sim::TBox& b : host::sim::Boxes())
      if (b.text.compare(0, prefix.size(), prefix) == 0) {
        if (type) *type = b.type;
        return true;
      }
    return false;
  }

};
}  // namespace

TEST_F(DisplaySlotTest, StartsWithTheDisplayAndSetsTheModeThroughTheSlot) {
  WriteRedImage();
  Run("", [&](TPlatform* p, const char*) {
    // The slot holds the engine's 3-D handler itself, installed for the
    // engine's textures and models, with the platform's display host.
    TDisplayHandler* display = p->GetDisplayHandler();
    ASSERT_NE(dynamic_cast<TDx3DDisplayHandler*>(display), nullptr);
    ASSERT_EQ(GetDisplayHandler(), display);
    TDisplayHost* host = GetDisplayHost();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(display->IsDeviceReady());  // no mode yet

    // What the display reads of the platform.
    EXPECT_EQ(host->GetGameWindow(), p->GetWindow());
    EXPECT_EQ(host->GetHostWindow(), nullptr);
    EXPECT_FALSE(host->IsScaled());
    EXPECT_EQ(host->GetCommonDataFolder(), str(CommonFolder().c_str()));
    str resolved;
    EXPECT_TRUE(host->ResolveFile(str("red.png"), &resolved));
    EXPECT_EQ(std::filesystem::canonical(resolved.c_str()),
              std::filesystem::canonical(mProgramDir / "assets" / "red.png"));
    EXPECT_FALSE(host->ResolveFile(str("missing.png"), &resolved));
    EXPECT_EQ(host->GetTime(), p->GetTime());
    EXPECT_EQ(host->GetRestoreTasks(), &p->GetData()->mRestoreList);

    p->SetDisplay(800, 600, false);
    EXPECT_GE(IndexOf("wm root 800x600"), 0);
    EXPECT_TRUE(display->IsDeviceReady());
    EXPECT_EQ(1, integ::Calls("DirectDrawCreateEx"));
    int w = 0, h = 0;
    bool full = true;
    p->GetDisplay(&w, &h, &full);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    EXPECT_FALSE(full);
    // The window takes the mode's size and is shown.
    RECT r{};
    ASSERT_TRUE(GetClientRect(p->GetWindow(), &r));
    EXPECT_EQ(800, r.right - r.left);
    EXPECT_EQ(600, r.bottom - r.top);
    EXPECT_TRUE(host::sim::Called("Show"));
    EXPECT_TRUE(host->IsActive());
    EXPECT_TRUE(host->IsForeground());

    // The set-up's display reset comes out of the pump once.
    std::vector<TEvent> events = Drain(p);
    ASSERT_FALSE(events.empty()) << Show(events);
    EXPECT_EQ(kEventDisplayReset, events[0].mType) << Show(events);
    int resets = 0;
    for (const TEvent& e : Drain(p)) resets += e.mType == kEventDisplayReset;
    EXPECT_EQ(0, resets);
  });
  // The slot goes with the platform and leaves nothing behind.
  EXPECT_EQ(GetDisplayHost(), nullptr);
  EXPECT_EQ(GetDisplayHandler(), nullptr);
  EXPECT_GE(IndexOf("wm deleted, cursor thread gone"), 0);
}

TEST_F(DisplaySlotTest, AFactoryThatMakesNoHandlerLeavesNoDisplayHostBehind) {
  TPlatformFactories f = AllFakes();
  f.display = [] { return static_cast<TDisplayHandler*>(nullptr); };
  SetPlatformFactories(f);
  Run("", [&](TPlatform* p, const char*) {
    EXPECT_EQ(p->GetDisplayHandler(), nullptr);
    EXPECT_EQ(GetDisplayHandler(), nullptr);
    EXPECT_EQ(GetDisplayHost(), nullptr);
  });
}

TEST_F(DisplaySlotTest, AFrameThroughThePlatformReachesTheDevice) {
  WriteRedImage();
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TTextureRef red = TTexture::Get(str("red.png"), 0);
    ASSERT_TRUE(red);
    integ::ClearJournal();
    TVertexBatch* triangle = integ::NewTriangle();

    ASSERT_TRUE(p->BeginDraw(true));
    ASSERT_TRUE(p->Begin2d());
    EXPECT_TRUE(GetDisplayHost()->IsIn2d());
    red->Draw(10, 20, 1.0f, 1.0f, nullptr);
    // The engine installs the 3-D handler: raw vertex batches reach the device too.
    p->DrawVertices(kTriangleList, *triangle);
    p->End2d();
    EXPECT_FALSE(GetDisplayHost()->IsIn2d());
    p->EndDraw(true);
    integ::DeleteBatch(triangle);

    EXPECT_EQ(1, integ::Calls("BeginScene"));
    EXPECT_EQ(1, integ::Calls("EndScene"));
    ASSERT_EQ(2, integ::Draws());
    EXPECT_EQ(4, integ::DrawVertexCount(0));  // the sprite's quad
    EXPECT_EQ(3, integ::DrawVertexCount(1));  // the triangle
    EXPECT_EQ(1, integ::Presents());
  });
}

TEST_F(DisplaySlotTest, DeviceLostWhileMinimisedIsRestoredByTheEventPump) {
  WriteRedImage();
  Run("", [&](TPlatform* p, const char*) {
    HWND window = p->GetWindow();
    TDisplayHandler* display = p->GetDisplayHandler();
    p->SetDisplay(800, 600, false);
    Drain(p);
    TTextureRef red = TTexture::Get(str("red.png"), 0);
    ASSERT_TRUE(red);
    ASSERT_TRUE(IsRed(red));
    p->AddRestoreTask(new JournalTask("restore task"));

    // The surfaces go in the middle of the first frame, and the window is
    // minimised before the frame ends.
    ASSERT_TRUE(p->BeginDraw(true));
    integ::LoseAllSurfaces();
    SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
    p->EndDraw(true);
    ASSERT_FALSE(display->IsDeviceReady());
    EXPECT_FALSE(IsRed(red));
    integ::ClearJournal();
    Journal().clear();

    // Minimised, the pump reports the change and leaves the device alone.
    TEvent e;
    ASSERT_TRUE(p->GetEvent(&e));
    EXPECT_EQ(kEventActivate, e.mType);
    EXPECT_EQ(0, e.mParam);
    ASSERT_TRUE(p->GetEvent(&e));
    EXPECT_EQ(kEventNone, e.mType);
    EXPECT_EQ(0, integ::Calls("DirectDrawCreateEx"));

    // Back on screen: the change is reported, then the next pass rebuilds
    // the device and the assets.
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, 0);
    ASSERT_TRUE(p->GetEvent(&e));
    EXPECT_EQ(kEventActivate, e.mType);
    EXPECT_EQ(1, e.mParam);
    ASSERT_TRUE(p->GetEvent(&e));
    EXPECT_EQ(kEventNone, e.mType);
    EXPECT_TRUE(display->IsDeviceReady());
    EXPECT_EQ(1, integ::Calls("DirectDrawCreateEx"));
    EXPECT_NE(LogText().find("Working count too small (0). Calling SetDisplay()"), std::string::npos);
    EXPECT_TRUE(IsRed(red));
    EXPECT_GE(IndexOf("wm invalidate"), 0);
    EXPECT_TRUE(p->WasDisplayReset());

    // The restore tasks run with the next frame, and the pump tells the game.
    EXPECT_EQ(IndexOf("restore task ran"), -1);
    ASSERT_TRUE(p->BeginDraw(true));
    EXPECT_GE(IndexOf("restore task ran"), 0);
    p->EndDraw(true);
    EXPECT_EQ(1, integ::Presents());
    int resets = 0;
    for (const TEvent& ev : Drain(p)) resets += ev.mType == kEventDisplayReset;
    EXPECT_EQ(1, resets);
  });
}

TEST_F(DisplaySlotTest, DisplayFailureShowsThePlatformsBoxesAndQuits) {
  Run("", [&](TPlatform* p, const char*) {
    integ::FailDeviceCreation();
    p->SetDisplay(800, 600, false);
    TDisplayHandler* display = p->GetDisplayHandler();
    EXPECT_FALSE(display->IsDeviceReady());

    UINT type = 0;
    EXPECT_TRUE(HasBox(kWindowedFailed, &type));
    EXPECT_EQ(0u, type & MB_ICONERROR);
    EXPECT_TRUE(HasBox(kFallbackFailed, &type));
    EXPECT_EQ((UINT)MB_ICONERROR, type & MB_ICONERROR);

    // The quit the failure posted comes out before any restore is tried.
    size_t boxes = host::sim::Boxes().size();
    TEvent e;
    ASSERT_TRUE(p->GetEvent(&e));
    EXPECT_EQ(kEventQuit, e.mType);
    EXPECT_EQ(boxes, host::sim::Boxes().size());
  });
}
