// Frame time of a whole city match at 800 x 600 on the GL back end: the
// match screen from its layout (board window, side bar with houses, hand,
// kicker and key, texts), a half-full 7 x 6 board and a few running effects,
// every frame drawn whole through the window manager as the program does.
// Runs under an X server (Xvfb will do).
//
//   bench_citymatch [--frames F]
// prints "frame_ms=<mean milliseconds per frame>".
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/app/gameparts.h"
#include "game/match/boardwindow.h"
#include "game/match/checker.h"
#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "host/dx/gl/gl.h"
#include "host/win32/backend.h"
#include "host/win32/folders.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "game/registry/metrospec.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdisplay.h"
#include "game/city/statuswindow.h"
#include "tools/testfiles/pngfile.h"
#include "engine/window/windowmanager.h"

namespace {
int gFrames = 300;
// The exit code. Body returns nothing, so it leaves its failure here for main to return.
int gResult = 0;

// One city with one lot. Its 7 x 6 board has to agree with the Board table that Body sets by
// script.
const char kCampaign[] =
    "<MetroSpec cities=\"1\"><City_00 lots=\"1\">"
    "<Lot_00 bldgType=\"1\" victory=\"40000\" aiSkill=\"1\"><Board width=\"7\" height=\"6\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_00>"
    "</City_00></MetroSpec>";

void Body(TPlatform* p, const char*) {
  p->SetDisplay(800, 600, false);
  host::dx::TGlBackend* gl = host::dx::GetGlBackend();
  TWindowManager* wm = TWindowManager::Get();
  // Checked before anything is allocated, so this return has nothing to release.
  if (!gl || !wm || !p->GetDisplayHandler() || !p->GetDisplayHandler()->IsDeviceReady()) {
    std::fprintf(stderr, "bench_citymatch: no GL display (run under an X server without SKYVOLT_HOST)\n");
    gResult = 1;
    return;
  }
  // No waiting for the screen's refresh, which would otherwise hide the real cost: at 60 Hz a 5 ms
  // frame could show as about 16.7 ms.
  gl->SetSwapInterval(0);
  TMetroSpec campaign;
  campaign.ParseSource(kCampaign);
  // The game is given the address of a local object, so the pointer is cleared at the end of Body,
  // before campaign goes out of scope.
  TMetroGame::SetCampaign(&campaign);
  wm->RegisterWindowType("BoardWindow", GetBoardWindowFactory());
  wm->RegisterWindowType("StatusWindow", StatusWindow::ClassId());
  InstallGameInfoParts();
  TGameInfo* info = new TGameInfo();
  info->SetAssetsLoaded(true);
  TModalWindow* screen = new TModalWindow();
  wm->PushModal(screen);
  wm->RunScriptString(screen, "kMetroSidebarWidth = 180");
  // Seven columns 70 apart from x = 40 reach 530, and six rows from y = 120 reach 540, inside the
  // 800 x 600 window.
  wm->RunScriptString(screen, "Board = { x = 40, y = 120, xspacing = 70, yspacing = 70, width = 7, height = 6 }");
  TMetroGame* match = new TMetroGame();
  match->SetGameDescription("0,0");
  info->AdoptGame(match, "single");

  // To the first move: the tips are closed and the dialer turned.
  TEvent e;
  // The bound keeps a match that never gets to its first move from hanging the benchmark; the
  // state is checked again after the loop.
  for (int turn = 0; turn < 200000; ++turn) {
    p->GetEvent(&e);
    info->RunTasks();
    wm->HandleEvent(e);
    TModalWindow* top = wm->GetTopModal();
    // Pops only a window above the match screen that has a help text, so the screen itself is
    // never closed here.
    if (top && top != screen && top->FindChild("helptext", 1)) wm->PopModal();
    StatusWindow* bar = dynamic_cast<StatusWindow*>(match->GetStatusWindow());
    if (match->GetMatchState() == TMetroGame::eStateWaitingForSpinner && bar) bar->TurnDialer();
    if (match->GetMatchState() == TMetroGame::eStateWaitingForMove) break;
  }
  if (match->GetMatchState() != TMetroGame::eStateWaitingForMove) {
    std::fprintf(stderr, "bench_citymatch: the match did not reach its first move (state %d)\n",
                 match->GetMatchState());
    gResult = 1;
  } else {
    TBoard& board = match->GetBoard();
    // Fills the empty cells of rows 3 to 5, 21 cells on this board. Colours alternate along rows
    // and columns, and a diagonal across three rows holds at most three alike, so the pattern
    // itself makes no four in a row.
    for (int x = 0; x < board.GetWidth(); ++x)
      for (int y = board.GetHeight() / 2; y < board.GetHeight(); ++y)
        if (!board.GetChecker(x, y))
          board.PlaceChecker(x, y, TCheckerPtr(new TChecker((x + y) & 1, str("NormalChecker"), match)), false, 0);
    for (int i = 0; i < 3; ++i) match->StartEffect("fx/qrx_fireworks_umbrella.lua", 150.0f + 150 * i, 250.0f, 0.0f);

    auto frame = [&] {
      p->GetEvent(&e);
      info->RunTasks();
      // Marks the root window for redrawing each time, so that a frame costs a whole draw even
      // when nothing on it has changed.
      if (TModalWindow* root = wm->GetRoot()) root->Invalidate();
      wm->Draw();
    };
    for (int i = 0; i < 20; ++i) frame();  // warm up: uploads, first frames
    // GL may queue its work. Waiting here keeps the warm-up out of the timing, and the second wait
    // brings the last timed frames into it.
    gl->Finish();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < gFrames; ++i) frame();
    gl->Finish();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("frame_ms=%.3f\n", ms / gFrames);
  }
  // Also reached when the first move was not. The turns that follow let tasks and events run after
  // the close, before info is deleted.
  match->CloseGame();
  for (int i = 0; i < 20; ++i) {
    p->GetEvent(&e);
    info->RunTasks();
    wm->HandleEvent(e);
  }
  delete info;
  TMetroGame::SetCampaign(nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--frames" && hasValue) gFrames = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_citymatch [--frames F]\n");
      return 2;
    }
  }
  // atoi gives 0 for text that is not a number, so that is refused here too, before the mean
  // divides by it.
  if (gFrames <= 0) {
    std::fprintf(stderr, "bench_citymatch: --frames must be more than 0\n");
    return 2;
  }
  // Its own data folders, and the pack the build made beside the program.
  std::string data = testfiles::MakeTempDir("skv_bench_citymatch").string();
  // Set before RunEngine starts the engine, and replacing any value already in the environment.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", data.c_str(), 1);
  host::OverrideProgramPath(std::string(SKV_BINARY_DIR) + "/skyvolt");
  TPlatformFactories f;
  f.display = &CreatePlatformDisplay;
  f.windowManager = &CreatePlatformWindowManager;
  f.windowScript = &CreatePlatformWindowScript;
  f.fontRasteriser = &CreatePlatformFontRasteriser;
  f.fontCache = &CreatePlatformFontCache;
  SetPlatformFactories(f);
  RunEngine(nullptr, nullptr, "", SW_SHOWNORMAL, &Body, true);
  std::string cleanup = "rm -rf '" + data + "'";
  // A folder that cannot be removed is only reported; the exit code still tells how the benchmark
  // went.
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "bench_citymatch: %s stays\n", data.c_str());
  return gResult;
}
