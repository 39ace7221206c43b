// The program entry: the engine start with the game's main function.
#include <cstdlib>

#include "displaytypes.h"
#include "log.h"
#include "platform.h"
#include "platformdisplay.h"
#include "platformsound.h"

namespace {
// The colour of a frame with nothing on it yet: the night sky of the game.
const TColor kClearColour(0.09f, 0.13f, 0.27f, 1.0f);

// Until the game's own main function joins, the program runs the engine's
// loop on its own: the window, the main task list, and an end on a close
// request.
void RunLoop(TPlatform* platform, const char*) {
  HWND window = platform->GetWindow();
  // The display mode sizes and shows the window; without a working
  // display the window is still shown, so the program can be closed.
  platform->SetDisplay(800, 600, false);
  TPlatformDisplay* display = platform->GetDisplayHandler();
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
    if (closeAfter >= 0 && !closeSent && platform->GetTime() - start >= closeAfter) {
      closeSent = true;
      LogMessage("Close requested by the test hook");
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    if (TPlatformWindowManager* wm = platform->GetWindowManager()) {
      wm->HandleEvent(event);
    } else if (event.mType == kEventIdle && platform->BeginDraw(true)) {
      // No screens yet: the frame is the clear colour.
      platform->FillRect(0, 0, -1, -1, kClearColour, nullptr);
      platform->EndDraw(true);
      platform->Sleep(15);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  // The pieces in the platform's slots; the others join as they are built.
  TPlatformFactories factories;
  factories.sound = &CreatePlatformSoundManager;
  factories.display = &CreatePlatformDisplay;
  SetPlatformFactories(factories);

  str commandLine = BuildCommandLine(argc, argv);
  return RunEngine(nullptr, nullptr, commandLine.c_str(), SW_SHOWNORMAL, &RunLoop, false);
}
