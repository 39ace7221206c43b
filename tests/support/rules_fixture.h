// A small game on the window manager without a platform: a fake clock, the
// registry, the message path and a test game that plays plain checkers on
// any board size. It refuses moves with the game base's checks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/gameinfo_parts.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "host/win32/crt.h"
#include "game/classic/aiplayer.h"
#include "game/match/player.h"
#include "support/window_fixture.h"

namespace rulestest {

class TTestGame : public TGame {
 public:
  TTestGame(int width = 7, int height = 6) : mWidth(width), mHeight(height) { Live().insert(this); }
  ~TTestGame() override { Live().erase(this); }
  static std::set<TTestGame*>& Live() {
    static std::set<TTestGame*> live;
    return live;
  }

  // Plays against the classic computer player, as the classic game does.
  TPlayer* MakeComputerPlayer() override { return new TAIPlayer(); }
  void Init(const str& mode) override {
    mBoard.Resize(mWidth, mHeight);
    InitBoardGraphics(mode, "common", mMakeGraphics);
  }
  void CheckBoard() override {
    ++mChecks;
    TLineList lines;
    FindLines(lines);
    for (const TLineRecord& l : lines)
      if (l.mLength >= 4) mBusy = true;
  }
  str GetType() override { return "test"; }
  str GetGameMode() override { return mGameMode; }
  void CreateGameWindow() override { ++mWindowsMade; }
  void OnMoveRefused() override { ++mRefused; }
  void PauseGame(bool pause) override { mPauses.push_back(pause); }
  void SetGameWindow(TWindow* window) override {
    TGame::SetGameWindow(window);
    ++mWindowChanges;
  }
  void DoMsg(const str& text, int sender) override {
    std::string t = text.c_str();
    if (t.rfind("@MOVE", 0) == 0) {
      LogMessage("DoMsg: %s (%d)", text.c_str(), sender);
      if (!mActive) return;
      int column, extra;
      if (!AcceptMove(text, &column, &extra)) return;
      mMovePending = true;
      mMoveActive = 1;
      int row = 0;
      while (row + 1 < mBoard.GetHeight() && !mBoard.IsOccupied(column, row + 1)) ++row;
      mBoard.PlaceChecker(column, row, TCheckerPtr(new TChecker(mCurrentSide)), false, TBoard::kPlacePlayed);
      if (TPlayer* other = GetPlayer(1 - mCurrentSide)) other->OpponentMoved(column);
      NextTurn();
      return;
    }
    if (t == "@DROP") {
      LogMessage("TTestGame: @DROP");
      ++mDrops;
      return;
    }
    if (t == "@PAUSE") {
      GetGameInfo()->Pause(true);
      return;
    }
    if (t == "@CLOSE") {
      CloseGame();
      return;
    }
    TGame::DoMsg(text, sender);
  }

  using TGame::mBusy;
  using TGame::mCurrentSide;
  using TGame::mState;
  int mWidth, mHeight;
  bool mMakeGraphics = false;
  str mGameMode = "single";
  int mChecks = 0, mWindowsMade = 0, mRefused = 0, mDrops = 0, mWindowChanges = 0;
  std::vector<bool> mPauses;
};

class RulesFixture : public wintest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    info = skvtest::NewGameInfo();
    Run("function HandleMessage(text, sender, game) gHooked = text .. '|' .. sender .. '|' .. type(game) end");
  }
  void TearDown() override {
    while (!TTestGame::Live().empty()) delete *TTestGame::Live().begin();
    delete info;
    WindowFixture::TearDown();
  }
  // A single-player game in front of the registry, started.
  TTestGame* StartGame(int width = 7, int height = 6) {
    TTestGame* g = new TTestGame(width, height);
    info->AdoptGame(g, "single");
    g->SendGameMessage("@START");
    Deliver();
    return g;
  }
  // The window manager delivers its queue and runs the main list.
  void Deliver() {
    wm->ProcessMessages();
    wm->GetMainTaskList()->Run(kPassUpdate);
  }
  // Advances the fake clock in steps, delivering as the loop would.
  void Advance(int ms, int step = 10) {
    for (int t = 0; t < ms; t += step) {
      wintest::FakeTime() += std::min(step, ms - t);
      Deliver();
    }
  }
  int Count(const TTestGame* g, int color) {
    int n = 0;
    for (int x = 0; x < const_cast<TTestGame*>(g)->GetBoard().GetWidth(); ++x)
      for (int y = 0; y < const_cast<TTestGame*>(g)->GetBoard().GetHeight(); ++y) {
        TCheckerPtr c = const_cast<TTestGame*>(g)->GetBoard().GetChecker(x, y);
        if (c && c->GetColor() == color) ++n;
      }
    return n;
  }
  size_t Occurrences(const std::string& text) {
    std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Waits (real time) until the searcher has an answer.
  static bool WaitForAnswer(const TVNai& ai) {
    for (int i = 0; i < 500 && !ai.IsMoveReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ai.IsMoveReady();
  }

  TGameInfo* info = nullptr;
};

}  // namespace rulestest
