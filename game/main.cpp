// The program entry: the engine start with the game's main function.
#include <cinttypes>
#include <cstdlib>

#include "displayhandler.h"
#include "displaytypes.h"
#include "hiscorewindow.h"
#include "log.h"
#include "mousehover.h"
#include "minivecdraw.h"
#include "mvec.h"
#include "platform.h"
#include "platformdisplay.h"
#include "platformsound.h"
#include "profilemanager.h"
#include "scrolledwindow.h"
#include "urlprotocol.h"
#include "windowmanager.h"

namespace {
// The colour of a frame with nothing on it yet: the night sky of the game.
const TColor kClearColour(0.09f, 0.13f, 0.27f, 1.0f);

// Until the game's own main function joins, the program runs the engine's
// loop on its own: the window, the main task list, and an end on a close
// request.
void RunLoop(TPlatform* platform, const char*) {
  // The game's line metrics, before any font is loaded.
  TMVecFont::SetCompactMetrics();
  HWND window = platform->GetWindow();
  // Links of the game's scheme start this program as a join request.
  RegisterUrlProtocol("skv");
  // The player's store, then the display mode it asks for (which sizes and
  // shows the window; without a working display the window is still
  // shown, so the program can be closed) and the current player's settings.
  TProfileManager::Create();
  TProfileManager* profiles = TProfileManager::Get();
  profiles->ApplyDisplaySettings();
  profiles->SetCurrentUser(profiles->GetCurrentUser());
  {
    uint32_t w[4];
    CreateGuid(w);
    str fresh = str::Format("%" PRIx32 ":%" PRIx32 ":%" PRIx32 ":%" PRIx32, w[0], w[1], w[2], w[3]);
    TPrefs* prefs = profiles->GetPrefs();
    prefs->SetString("localGUID", prefs->GetString("localGUID", fresh, -1), -1, true);
  }
  // The engine's own window types and the hover pop-ups.
  ScrolledWindow::Register();
  HiscoreWindow::Register();
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetMouseHover(new TMouseHover());
  TDisplayHandler* display = platform->GetDisplayHandler();
  if (!display || !display->IsDeviceReady()) {
    SetWindowPos(window, HWND_TOP, 0, 0, 800, 600, SWP_NOMOVE);
    ShowWindow(window, SW_SHOWNORMAL);
  }

  // Test hook: ask the window to close after this many milliseconds.
  int closeAfter = -1;
  if (const char* s = std::getenv("SKYVOLT_SMOKE_CLOSE_AFTER_MS")) closeAfter = std::atoi(s);
  int32_t start = platform->GetTime();
  bool closeSent = false;

  TEvent event;
  for (;;) {
    platform->GetEvent(&event);
    if (event.mType == kEventQuit) break;
    if (event.mType == kEventClose) platform->PostQuit(0);
    // Alt+Enter switched the display: the choice holds for the next start.
    if (event.mType == kEventFullscreen) TProfileManager::Get()->SetFullscreen();
    if (closeAfter >= 0 && !closeSent && platform->GetTime() - start >= closeAfter) {
      closeSent = true;
      LogMessage("Close requested by the test hook");
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    // No screens yet (no window manager, or a root with nothing on it):
    // the frame is the clear colour.
    TWindowManager* windows = TWindowManager::Get();
    bool empty = !windows || (windows->GetTopModal() == windows->GetRoot() &&
                              (!windows->GetRoot() || windows->GetRoot()->GetChildren().empty()));
    if (event.mType == kEventIdle && empty) {
      if (platform->BeginDraw(true)) {
        platform->FillRect(0, 0, -1, -1, kClearColour, nullptr);
        platform->EndDraw(true);
      }
      platform->Sleep(15);
    } else if (TPlatformWindowManager* wm = platform->GetWindowManager()) {
      wm->HandleEvent(event);
    }
  }
  // Before the platform takes the window script down.
  TProfileManager::Destroy();
}
}  // namespace

int main(int argc, char** argv) {
  // The pieces in the platform's slots; the others join as they are built.
  TPlatformFactories factories;
  factories.sound = &CreatePlatformSoundManager;
  factories.display = &CreatePlatformDisplay;
  factories.windowManager = &CreatePlatformWindowManager;
  factories.windowScript = &CreatePlatformWindowScript;
  factories.fontRasteriser = &CreatePlatformFontRasteriser;
  factories.fontCache = &CreatePlatformFontCache;
  SetPlatformFactories(factories);

  str commandLine = BuildCommandLine(argc, argv);
  return RunEngine(nullptr, nullptr, commandLine.c_str(), SW_SHOWNORMAL, &RunLoop, false);
}
