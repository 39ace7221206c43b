// A city match with its real screen: the layout script builds the board
// window and the side bar through the registry, on the city tests' fake
// clock and campaign. The board of each lot sits where the tests say (the
// building layouts are given here as the shared state's "Board" table).
#pragma once

#include <string>

#include "game/match/boardwindow.h"
#include "game/match/player.h"
#include "support/city_fixture.h"
#include "engine/window/mousehover.h"
#include "engine/sprite/sprite.h"
#include "game/screens/decorwindows.h"
#include "game/city/statuswindow.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "support/support.h"
#include "game/city/city_windows.h"

namespace screentest {

struct TBoardPlace {
  int width, height;
  int x, y, spacing;
};
// The three board sizes of the campaign's lots 0, 1 and 2.
inline const TBoardPlace kPlaces[] = {{7, 6, 40, 120, 70}, {9, 6, 20, 140, 62}, {5, 5, 80, 110, 80}};

// A computer side whose moves the test plays.
class THeldComputer : public TPlayer {
 public:
  void MyTurn() override {}
  bool IsHuman() override { return false; }
};

class ScreenFixture : public citytest::CityFixture {
 protected:
  void SetUp() override {
    CityFixture::SetUp();
    // The pack through links, so that the registry's copy of the campaign
    // is written here and not into the build's pack.
    std::filesystem::remove(mDir + "/assets");
    skvtest::LinkPack(std::filesystem::path(SKV_BINARY_DIR) / "assets", mDir + "/assets");
    wm->RegisterWindowType("BoardWindow", GetBoardWindowFactory());
    RegisterCityScreenWindows();
    hover = new TMouseHover();
    wm->SetMouseHover(hover);
    strings.Load(str((std::string(SKV_BINARY_DIR) + "/assets/strings.xml").c_str()));
    wm->SetStringTable(&strings);
    // The dialer help waits for a turn of the dialer; its own test asks for it.
    Prefs()->SetInt("spinnerhelp", 1, pm->GetCurrentUser(), false);
  }
  void TearDown() override {
    delete match;
    match = nullptr;
    Advance(1);
    wm->SetStringTable(nullptr);
    CityFixture::TearDown();
  }

  void PlaceBoard(const TBoardPlace& p) {
    script->DoLuaString(str::Format("Board = { x = %d, y = %d, xspacing = %d, yspacing = %d, width = %d, height = %d }"
                                    "; BackgroundImg = { x = 0, y = 0 }",
                                    p.x, p.y, p.spacing, p.spacing, p.width, p.height));
  }

  // A lot's match made by the registry: its layout builds the windows.
  TMetroGame* NewScreenMatch(int lot, const char* mode = "single") {
    PlaceBoard(kPlaces[lot]);
    match = new TMetroGame();
    match->SetGameDescription(str::Format("0,%d", lot));
    info->AdoptGame(match, mode);
    board = match->GetGameWindow();
    bar = dynamic_cast<StatusWindow*>(match->GetStatusWindow());
    return match;
  }

  // The program's loop turn on the fake clock, 1 ms at a time: the lists,
  // the queued game commands, the top modal's tasks (window animations) and
  // the board window's frame, which resumes a match that was covered.
  void Step(int ms) {
    for (int t = 0; t < ms; ++t) {
      Advance(1);
      wm->ProcessMessages();
      if (match) match->Draw();
      if (TModalWindow* top = wm->GetTopModal()) top->RunTasks(kPassUpdate);
    }
  }
  bool StepTo(int state, int limitMs) {
    for (int t = 0; t < limitMs && match->GetMatchState() != state; ++t) Step(1);
    return match->GetMatchState() == state;
  }
  // Closes the tip or introduction dialog on top, as its OK button does.
  bool CloseHelp() {
    TModalWindow* top = wm->GetTopModal();
    if (!top || top == wm->GetRoot() || !top->FindChild("helptext", 1)) return false;
    wm->PopModal();
    return true;
  }
  // Until the local side may move again; tips on the way are closed.
  bool StepToLocalMove(int limitMs) {
    for (int t = 0; t < limitMs; ++t) {
      CloseHelp();
      if (match->GetMatchState() == TMetroGame::eStateWaitingForMove && match->GetCurrentSide() == match->GetPlayerId() &&
          !match->IsMoveSent() && !match->IsMovePending())
        return true;
      Step(1);
    }
    return false;
  }

  // The computer's searcher runs on the wall clock: the tests play its
  // move for it once the match waits for it. Its own player is swapped for
  // one that never searches, or a slow search answered late would play a
  // second move for that side on its next turn.
  bool OpponentMoves(int column, int limitMs = 15000) {
    const int other = 1 - match->GetPlayerId();
    if (!dynamic_cast<THeldComputer*>(match->GetPlayer(other))) {
      TPlayer* held = new THeldComputer();
      match->SetPlayer(other, held);
      held->SetGame(match);
    }
    for (int t = 0; t < limitMs; ++t) {
      if (match->GetMatchState() == TMetroGame::eStateWaitingForMove && match->GetCurrentSide() != match->GetPlayerId()) {
        match->DoMsg(str::Format("@MOVE %d,0", column), -1);
        return StepToLocalMove(limitMs);
      }
      Step(1);
    }
    return false;
  }

  // To the first move of the local side, with plain hands.
  void StartToMove(int lot = 0) {
    NewScreenMatch(lot);
    ASSERT_NE(board, nullptr) << "the layout made no board window";
    ASSERT_NE(bar, nullptr) << "the layout made no side bar";
    ASSERT_TRUE(StepToLocalMove(8000)) << "state " << match->GetMatchState();
  }

  TText* TextOf(TWindow* root, const char* name) { return CastToText(root ? root->FindChild(name) : nullptr); }
  std::string Text(TWindow* root, const char* name) {
    TText* t = TextOf(root, name);
    return t ? t->GetText().c_str() : "<none>";
  }
  // A point of a column's middle, in board pixels.
  TPoint ColumnPoint(int column) {
    TVec2 c = match->GetBoardLayout().CellToPixel(column, 1);
    return TPoint(int(c.x), int(c.y));
  }
  int Filled(int column) {
    int n = 0;
    for (int y = 0; y < match->GetBoard().GetHeight(); ++y) n += match->GetBoard().IsOccupied(column, y);
    return n;
  }
  int CountLogged(const std::string& s) {
    std::string log = LogText();
    int n = 0;
    for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
    return n;
  }

  TStringTable strings;
  TMouseHover* hover = nullptr;
  TWindow* board = nullptr;
  StatusWindow* bar = nullptr;
};

}  // namespace screentest
