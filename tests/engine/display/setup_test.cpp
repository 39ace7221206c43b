// Display set-up: the fall-back chain, desktop rules, the low-video-memory
// setting, the full-screen mode search and the device retries.
#include <fstream>
#include <sstream>

#include "support/display_fixture.h"
#include "engine/display/drawcontext.h"
#include "host/dx/sim/sim.h"
#include "host/win32/clock.h"
#include "host/win32/guid.h"
#include "engine/base/log.h"
#include "engine/display/texture.h"

using host::dx::TSimBackend;

namespace {
// Shown when the second of the two modes has failed as well; the quit request comes with it.
const char kFallbackFailed[] = "Failed to initialize window. Please try running the game again.";
const char kFullFailed[] = "Failed to initialize full screen mode.";
// Shown when no device could be used, but only as long as this run has not yet had a working
// display.
const char kSorry[] = "Sorry, but this product isn't compatible with your display.";
// Shown once in a run, when the display is set up again in 16 bits after video memory ran out.
const char kReconfiguring[] = "Your video card doesn't have enough memory in the current mode.";

// Gives back an empty string if the file can't be opened, so a settings file that was never
// written shows up as a failed search in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Counts the mode changes in the journal whose text matches exactly. The text is width, height and
// depth, as in "800x600x16", and the count goes back to the last ClearJournal.
int CountMode(const TSimBackend& sim, const std::string& detail) {
  int n = 0;
  for (const auto& c : sim.calls) n += c.op == "SetDisplayMode" && c.detail == detail;
  return n;
}
}  // namespace

TEST_F(DisplayTest, WindowedOnALargeDesktopStaysWindowed) {
  Display(false);
  ASSERT_TRUE(HasDevice());
  EXPECT_FALSE(handler->IsFullscreen());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(Logged("mDxContext->Create succeeded."));
  int w, h;
  bool full;
  handler->GetDisplay(&w, &h, &full);
  EXPECT_EQ(800, w);
  EXPECT_EQ(600, h);
  EXPECT_TRUE(handler->IsRenderTargetStackEmpty());
}

// A window needs a desktop larger than itself in both directions; being equal in one is enough to
// force full screen. For 800 x 600, a desktop of 801 x 600 is forced because of its height, while
// 801 x 601 stays windowed.
TEST_F(DisplayTest, DesktopTooSmallForcesFullScreenWithoutABox) {
  struct Case {
    int w, h;
    bool forced;
  } cases[] = {{1024, 768, false}, {800, 600, true}, {801, 600, true}, {800, 601, true}, {801, 601, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    sim->adapter.desktopWidth = c.w;
    sim->adapter.desktopHeight = c.h;
    NewHandler();
    // The last three arguments are force, quiet and hosted. Quiet is off here, so the empty box
    // list shows that this change of mode really is silent.
    handler->SetDisplay(800, 600, false, true, false, false);
    EXPECT_TRUE(HasDevice());
    EXPECT_EQ(c.forced, handler->IsFullscreen());
    EXPECT_EQ(c.forced, Logged("SetDisplay Forcing Fullscreen (SMALL)"));
    EXPECT_TRUE(host.boxes.empty());
    // The next row may expect the SMALL line to be absent, so the search must start after this
    // row's output.
    logStart = GetLogWritePosition();
  }
}

// Asking again for the current mode makes no new DirectDraw object, but the same request with
// force set rebuilds the display once.
TEST_F(DisplayTest, SameModeWithoutForceDoesNothing) {
  Display(false);
  sim->ClearJournal();
  Display(false);
  EXPECT_EQ(0, sim->CountCalls("DirectDrawCreateEx"));
  handler->SetDisplay(800, 600, false, true, false, false);
  EXPECT_EQ(1, sim->CountCalls("DirectDrawCreateEx"));
}

// Full screen fails first and shows its box, then the windowed fall-back fails and shows the
// second one with a quit code of 0. The quit is only a request, so the code has to cope with
// another set-up arriving before the program ends; that one exits with -1.
TEST_F(DisplayTest, FullScreenThenWindowedFailureQuitsAndTheNextSetUpExits) {
  // Neither mode can get a DirectDraw object.
  sim->FailAlways(host::dx::TDxCall::kDirectDrawCreateEx, E_FAIL);
  Display(true);
  EXPECT_FALSE(HasDevice());
  EXPECT_TRUE(Logged("ERROR FALLBACK FAILED"));
  ASSERT_EQ(1u, host.quits.size());
  EXPECT_EQ(0, host.quits[0]);
  EXPECT_EQ(1, host.CountBoxes(kFallbackFailed));
  EXPECT_EQ(1, host.CountBoxes(kFullFailed));
  EXPECT_EQ(1, host.CountBoxes(kSorry));  // before any display of this run
  EXPECT_TRUE(host.exits.empty());
  // Any later set-up ends the process.
  handler->SetDisplay(640, 480, false, true, true, false);
  ASSERT_EQ(1u, host.exits.size());
  EXPECT_EQ(-1, host.exits[0]);
}

TEST_F(DisplayTest, WindowedFailureFallsBackToFullScreen) {
  // Only the first clipper fails, so the windowed attempt is lost and nothing stands in the way of
  // the full-screen one.
  sim->FailCall(host::dx::TDxCall::kCreateClipper, 1, E_FAIL);
  Display(false);
  EXPECT_TRUE(HasDevice());
  EXPECT_TRUE(handler->IsFullscreen());
  EXPECT_EQ(1, host.CountBoxes("Failed to initialize windowed mode. Trying full screen."));
  EXPECT_FALSE(handler->GetData()->mFallbackTried);  // cleared by the success
  EXPECT_TRUE(host.quits.empty());
}

// These two errors have a box of their own that tells the player why a window is impossible. The
// fall-back to full screen still follows, and the program goes on.
TEST_F(DisplayTest, WindowedFailuresWithKnownReasonsShowTheirBox) {
  struct Case {
    const char* name;
    host::dx::TDxCall op;
    HRESULT hr;
    const char* box;
  } cases[] = {
      {"palette needed", host::dx::TDxCall::kCreateDevice, DDERR_NOPALETTEATTACHED,
       "Cannot run in 256 color mode or lower in a window."},
      {"out of video memory", host::dx::TDxCall::kCreateSurface, DDERR_OUTOFVIDEOMEMORY,
       "Cannot run in a window: Insufficient video memory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.boxes.clear();
    sim->ClearFaults();
    NewHandler();
    // The back buffer is the second surface a windowed set-up makes.
    sim->FailCall(c.op, c.op == host::dx::TDxCall::kCreateSurface ? 2 : 1, c.hr);
    handler->SetDisplay(800, 600, false, true, false, false);
    EXPECT_EQ(1, host.CountBoxes(c.box));
    EXPECT_TRUE(handler->IsFullscreen());
    EXPECT_TRUE(host.quits.empty());
  }
}

// The quiet argument takes away the box and nothing else: the fall-back still runs and leaves a
// working device.
TEST_F(DisplayTest, QuietFailureShowsNoBoxes) {
  sim->FailCall(host::dx::TDxCall::kCreateClipper, 1, E_FAIL);
  handler->SetDisplay(800, 600, false, true, true, false);
  EXPECT_TRUE(HasDevice());
  EXPECT_EQ(0, host.CountBoxes("Failed to initialize windowed mode."));
}

// Covers the three states in which the program is not both active and in the foreground. A failure
// there is taken as passing: no box, no quit and no fall-back used up, only the broken mark.
TEST_F(DisplayTest, FailureWhileElsewhereOnlyMarksTheDeviceBroken) {
  struct Case {
    bool active, foreground;
    const char* line;
  } cases[] = {
      {false, false, "SetDisplay marking DirectX Broken: INACTIVE, BACKGROUND"},
      {true, false, "SetDisplay marking DirectX Broken: ACTIVE, BACKGROUND"},
      {false, true, "SetDisplay marking DirectX Broken: INACTIVE, FOREGROUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    NewHandler();
    sim->ClearFaults();
    // Each attempt fails, so a fall-back tried by mistake would fail too and show up as a box or a
    // quit.
    sim->FailAlways(host::dx::TDxCall::kDirectDrawCreateEx, E_FAIL);
    host.active = c.active;
    host.foreground = c.foreground;
    handler->SetDisplay(800, 600, false, true, false, false);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(handler->GetData()->mBroken);
    EXPECT_FALSE(handler->GetData()->mFallbackTried);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.quits.empty());
  }
}

// Without force, an inactive program doesn't even try to make a DirectDraw object. The test above
// passes force and so does get as far as failing.
TEST_F(DisplayTest, InactiveWithoutForceIsLeftForLater) {
  host.active = false;
  Display(false);
  EXPECT_EQ(0, sim->CountCalls("DirectDrawCreateEx"));
}

// Follows the setting through its whole life: running out of memory writes it and breaks the
// device, the next Restore sets up 16 bits with a box, and a new handler reads it from the file
// and starts in 16 bits without one.
TEST_F(DisplayTest, LowVideoMemoryWritesTheSettingAndTheNextStartUses16Bits) {
  Display(true);
  ASSERT_TRUE(HasDevice());
  EXPECT_EQ(1, CountMode(*sim, "800x600x32"));
  // A colour fill runs out of video memory mid-run.
  sim->FailCall(host::dx::TDxCall::kBlt, 1, DDERR_OUTOFVIDEOMEMORY);
  handler->FillRect(0, 0, 10, 10, TColor(1, 0, 0, 1), TTextureRef());
  // The drawing call only records the shortage and marks the device; the mode is left alone until
  // Restore runs.
  EXPECT_TRUE(handler->GetData()->mBroken);
  EXPECT_NE(std::string::npos, ReadAll(Path("display.xml")).find("LowMemoryVideo=\"1\""));
  EXPECT_FALSE(handler->IsDeviceReady());

  handler->Restore();  // the event pump's next pass
  EXPECT_TRUE(HasDevice());
  EXPECT_EQ(1, host.CountBoxes(kReconfiguring));
  EXPECT_EQ(1, CountMode(*sim, "800x600x16"));

  // Running out again in the same run shows no second box.
  sim->FailCall(host::dx::TDxCall::kBlt, 1, DDERR_OUTOFVIDEOMEMORY);
  handler->FillRect(0, 0, 10, 10, TColor(1, 0, 0, 1), TTextureRef());
  handler->SetDisplay(800, 600, true, true, false, false);
  EXPECT_EQ(1, host.CountBoxes(kReconfiguring));

  // A fresh start reads the setting: 16 bits without a box.
  host.boxes.clear();
  // The 16-bit mode was already set once or more above, so the journal must be emptied for the
  // count of 1 to belong to the fresh start.
  sim->ClearJournal();
  NewHandler();
  EXPECT_TRUE(handler->GetData()->mLowMemoryVideo);
  Display(true);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(1, CountMode(*sim, "800x600x16"));
}

// The flag is on for 7 as well as for 1, so it need not be exactly 1. A missing attribute, a root
// with another name, an empty file and no file at all each give false.
TEST_F(DisplayTest, DisplaySettingsReading) {
  struct Case {
    const char* text;
    bool low;
  } cases[] = {
      {"<Settings LowMemoryVideo=\"1\"/>", true},  {"<Settings LowMemoryVideo=\"0\"/>", false},
      {"<Settings LowMemoryVideo=\"7\"/>", true},  {"<Settings/>", false},
      {"<Other LowMemoryVideo=\"1\"/>", false},    {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    WriteFile("display.xml", std::vector<uint8_t>(t.begin(), t.end()));
    EXPECT_EQ(c.low, TDxDisplayHandler::ReadLowMemoryVideoSetting());
  }
  std::remove(Path("display.xml").c_str());
  EXPECT_FALSE(TDxDisplayHandler::ReadLowMemoryVideoSetting());
}

// The search takes the first mode of the right size with the wanted depth and stops there. Failing
// that it takes 16 bits, then the first match. The wanted depth is 32, or 16 when little video
// memory is free: with {32, 16} and 64 MB it stops after one mode, with 8 MB it goes on to the
// second.
TEST_F(DisplayTest, FullScreenModeSearch) {
  struct Case {
    const char* name;
    std::vector<int> depths;  // 800 x 600 modes, in enumeration order
    DWORD freeMem;
    const char* mode;  // the SetDisplayMode asked for
    // Shows how far the search went. {24, 16} gives 2 because neither is 32 and the whole list is
    // read, while {8, 24} gives 1 because the 8-bit mode is passed over before it is logged.
    int found;         // "Found Mode" lines
  } cases[] = {
      {"exact depth wins", {16, 24, 32}, 64u << 20, "800x600x32", 3},
      {"exact first", {32, 16}, 64u << 20, "800x600x32", 1},
      {"else 16 bits", {24, 16}, 64u << 20, "800x600x16", 2},
      {"else the first match", {24}, 64u << 20, "800x600x24", 1},
      {"small memory means 16", {32, 16}, 8u << 20, "800x600x16", 2},
      {"8-bit modes are skipped", {8, 24}, 64u << 20, "800x600x24", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows change the modes and the free memory, so each starts from a new adapter. The reference
    // below points into it and has to be taken again after this line.
    sim->adapter = TSimBackend::StandardAdapter();
    auto& dev = sim->adapter.devices[0];
    // A mode with the wanted depth but the wrong size, which must be neither chosen nor counted as
    // found.
    dev.modes = {{640, 480, 32}};
    for (int d : c.depths) dev.modes.push_back({800, 600, d});
    dev.caps.dwVidMemFree = c.freeMem;
    sim->ClearJournal();
    NewHandler();
    // Taken before the set-up and put into logStart afterwards, so the count covers this row's
    // search alone.
    unsigned before = GetLogWritePosition();
    handler->SetDisplay(800, 600, true, true, true, false);
    EXPECT_TRUE(HasDevice());
    EXPECT_EQ(1, CountMode(*sim, c.mode));
    logStart = before;
    EXPECT_EQ(c.found, LogCount("Found Mode: "));
  }
}

TEST_F(DisplayTest, NextDeviceRetriesAndTheSorryBoxOnlyBeforeTheFirstSuccess) {
  // A secondary device with its own GUID after the primary display driver.
  host::dx::TDdDeviceInfo second = sim->adapter.devices[0];
  // The copy is equal to the first device in all but GUID and description, so the GUID is what
  // tells the two apart in the journal.
  second.hasGuid = true;
  second.guid = GUID{0xabcdef01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  second.description = "Second display";
  sim->adapter.devices.push_back(second);

  // The default device refuses exclusive mode: the secondary one is used.
  sim->FailCall(host::dx::TDxCall::kSetCooperativeLevel, 1, DDERR_EXCLUSIVEMODEALREADYSET);
  Display(true);
  ASSERT_TRUE(HasDevice());
  // One object for the default device that was refused and one for the device that took over.
  EXPECT_EQ(2, sim->CountCalls("DirectDrawCreateEx"));
  bool usedSecond = false;
  // Two creations alone could mean the default device was tried twice; the GUID text in the
  // journal proves the second one was opened.
  for (const auto& call : sim->calls)
    usedSecond |= call.op == "DirectDrawCreateEx" && call.detail == host::GuidText(second.guid);
  EXPECT_TRUE(usedSecond);
  EXPECT_EQ(0, host.CountBoxes(kSorry));

  // No device takes exclusive mode now, but a display was made in this run: no box.
  sim->FailAlways(host::dx::TDxCall::kSetCooperativeLevel, DDERR_EXCLUSIVEMODEALREADYSET);
  handler->SetDisplay(800, 600, true, true, true, false);
  EXPECT_TRUE(Logged("Failed to create a DirectDraw device after trying all GUIDs"));
  EXPECT_EQ(0, host.CountBoxes(kSorry));
}

// With no other device in the list, a single refusal ends the search. As no display has worked yet
// in this run, the sorry box appears, followed by the full-screen box and a working window.
TEST_F(DisplayTest, OnlyThePrimaryDriverEndsInTheSorryBoxOnAFreshRun) {
  sim->FailCall(host::dx::TDxCall::kSetCooperativeLevel, 1, DDERR_EXCLUSIVEMODEALREADYSET);
  Display(true);
  EXPECT_TRUE(Logged("Failed to create a DirectDraw device after trying all GUIDs"));
  EXPECT_EQ(1, host.CountBoxes(kSorry));
  // The windowed fall-back then works.
  EXPECT_TRUE(HasDevice());
  EXPECT_FALSE(handler->IsFullscreen());
  EXPECT_EQ(1, host.CountBoxes(kFullFailed));
}

// Both refusals belong to the device and not to the mode, so the full-screen fall-back meets them
// as well and no device is left at the end.
TEST_F(DisplayTest, DeviceChoiceAndItsRefusals) {
  struct Case {
    const char* name;
    DWORD devCaps;
    DWORD maxTexture;
    const char* line;
  } cases[] = {
      {"no hardware renderer", D3DDEVCAPS_TEXTUREVIDEOMEMORY, 2048,
       "TDXContext::Create failed! Could not find a hardware renderer."},
      {"textures under 1024", D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_TEXTUREVIDEOMEMORY, 512,
       "TDXContext::Create - context does not support 1024x1024 textures! Failing!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->adapter = TSimBackend::StandardAdapter();
    auto& d3d = sim->adapter.devices[0].d3dDevices[0].desc;
    d3d.dwDevCaps = c.devCaps;
    // Both sides are set to 512 in the second row, under the 1024 that a texture must be able to
    // have.
    d3d.dwMaxTextureWidth = d3d.dwMaxTextureHeight = c.maxTexture;
    NewHandler();
    handler->SetDisplay(800, 600, false, true, true, false);
    EXPECT_FALSE(HasDevice());
    EXPECT_TRUE(Logged(c.line));
  }
}

TEST_F(DisplayTest, CapabilityBytesFromTheDevice) {
  auto& d3d = sim->adapter.devices[0].d3dDevices[0].desc;
  // A limit on the aspect ratio is enough to ask for square textures, even though the square-only
  // capability is not set here.
  d3d.dwMaxTextureAspectRatio = 8;
  // Clears the one bit for specular Gouraud shading and keeps the other shading capabilities as
  // they were.
  d3d.dpcTriCaps.dwShadeCaps &= ~(DWORD)D3DPSHADECAPS_SPECULARGOURAUDRGB;
  Display(false);
  EXPECT_TRUE(handler->NeedsSquareTextures());
  EXPECT_TRUE(handler->GetData()->mNoSpecular);
  EXPECT_TRUE(Logged("Device desc: \n"));
}

// In the flags, 1 asks for centring and 2 measures against the work area, not the whole monitor.
// The window is 816 x 638, so centring gives a left of (1024 - 816) / 2 = 104 and a top of (768 -
// 638) / 2 = 65, or (728 - 638) / 2 = 45 in the work area. Without centring, a window that sticks
// out is only shifted: 1316 is 292 too far right, so 500 becomes 208.
TEST_F(DisplayTest, PlacingAWindowOnItsMonitor) {
  host.monitor = TRect(0, 0, 1024, 768);
  host.workArea_ = TRect(0, 0, 1024, 728);
  struct Case {
    TRect in;
    unsigned flags;
    TRect out;
  } cases[] = {
      {{0, 0, 816, 638}, 1, {104, 65, 920, 703}},           // centred on the monitor
      {{0, 0, 816, 638}, 3, {104, 45, 920, 683}},           // centred in the work area
      {{500, 300, 1316, 938}, 0, {208, 130, 1024, 768}},    // moved back inside
      {{-40, -10, 776, 628}, 2, {0, 0, 816, 638}},          // kept at the work area's corner
      {{10, 20, 826, 658}, 0, {10, 20, 826, 658}},          // already inside: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, TDxDisplayHandler::PlaceWindowOnMonitor(c.in, c.flags));
  // A windowed set-up centres a window that still sits at the origin.
  host.window = TRect(0, 0, 816, 638);
  Display(false);
  // The same result as the first row above: the set-up centres on the monitor, not in the work
  // area.
  EXPECT_EQ(TRect(104, 65, 920, 703), host.window);
}

// A hosted failure shows no box and marks the device broken. A further set-up within the next
// second is ignored even with force: at 999 ms nothing is tried, at 1000 ms it is.
TEST_F(DisplayTest, HostedFailuresRetryAtMostOnceASecond) {
  host.hostWindow = (HWND)0x99;
  host.scale = 0.5f;
  sim->FailAlways(host::dx::TDxCall::kDirectDrawCreateEx, E_FAIL);
  handler->SetDisplay(800, 600, false, true, true, true);
  EXPECT_TRUE(handler->GetData()->mBroken);
  EXPECT_TRUE(host.boxes.empty());
  // One failed set-up may make several attempts, so the later checks compare with this number and
  // not with a fixed one.
  int tries = sim->CallCount(host::dx::TDxCall::kDirectDrawCreateEx);
  host::AdvanceFakeTime(999);
  handler->SetDisplay(800, 600, false, true, true, true);
  EXPECT_EQ(tries, sim->CallCount(host::dx::TDxCall::kDirectDrawCreateEx));
  host::AdvanceFakeTime(1);
  handler->SetDisplay(800, 600, false, true, true, true);
  EXPECT_GT(sim->CallCount(host::dx::TDxCall::kDirectDrawCreateEx), tries);
}

// 256 colours are 8 bits per pixel, which a hosted window can't use. There is no fall-back to full
// screen here: one box, then exit with -1.
TEST_F(DisplayTest, HostedOnAPalettizedDesktopExits) {
  host.hostWindow = (HWND)0x99;
  sim->adapter.desktopColors = 256;
  NewHandler();
  handler->SetDisplay(800, 600, false, true, false, true);
  EXPECT_EQ(1, host.CountBoxes("You cannot run this application when your video mode is 8 bits or less."));
  ASSERT_EQ(1u, host.exits.size());
  EXPECT_EQ(-1, host.exits[0]);
}

// Asking for full screen doesn't help on a desktop of 16 colours. The box is shown, the process
// exits, and mDisplayFailed records that the display can't be had.
TEST_F(DisplayTest, SixteenColourDesktopEndsTheProgram) {
  sim->adapter.desktopColors = 16;
  NewHandler();
  Display(true);
  EXPECT_EQ(1, host.CountBoxes("DirectX requires that you have your screen set to 256 color mode or higher"));
  ASSERT_EQ(1u, host.exits.size());
  EXPECT_TRUE(handler->GetData()->mDisplayFailed);
}
