// The classic game without a platform: a window manager with its window
// script, the registry, the pack's scripts (a test may put its own in front
// of them), the pack's string table, a fake clock and a log to read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_reader.h"
#include "support/gameinfo_parts.h"
#include "game/match/checker.h"
#include "game/classic/classicgame.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/base/stringtable.h"
#include "engine/base/task.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "support/support.h"

namespace classictest {

using skvtest::FakeNow;
using skvtest::FakeTime;

inline std::string& Overrides() {
  static std::string dir;
  return dir;
}

// A board given row by row from the top: 'R' red, 'B' black, '.' empty.
typedef std::vector<std::string> TRows;

class ClassicFixture : public ::testing::Test, public skvtest::LogReader {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skvclassicXXXXXX";
    mDir = mkdtemp(tmpl);
    // Dialog scripts are read from "assets/" in the current folder, as the
    // program reads them beside itself: the pack, through a link.
    std::filesystem::create_directories(mDir + "/over");
    std::filesystem::create_symlink(std::filesystem::path(SKV_BINARY_DIR) / "assets", mDir + "/assets");
    mSavedCwd = std::filesystem::current_path().string();
    std::filesystem::current_path(mDir);
    Overrides() = mDir + "/over/";
    InitLog(str(mDir.c_str()));
    FakeTime() = 10000;
    SetPlatformTimeSource(&FakeNow);
    TScript::SetFileLookup([](const str& name) -> str {
      for (std::string base : {Overrides(), std::string(SKV_BINARY_DIR) + "/assets/"}) {
        std::string p = base + name.c_str();
        if (std::ifstream(p)) return str(p.c_str());
      }
      return str();
    });
    strings.Load(str((std::string(SKV_BINARY_DIR) + "/assets/strings.xml").c_str()));
    wm = new TWindowManager();
    wm->SetStringTable(&strings);
    script = new TWindowScript();
    wm->SetScript(script);
    wm->CreateRoot(800, 600);
    info = skvtest::NewGameInfo();
  }

  void TearDown() override {
    delete game;
    game = nullptr;
    info->GetTasks().Run(kPassUpdate);
    delete info;
    delete wm;
    TScript::SetFileLookup(nullptr);
    SetPlatformTimeSource(nullptr);
    std::filesystem::current_path(mSavedCwd);
    if (!getenv("SKV_KEEP_TEST_DIR")) std::filesystem::remove_all(mDir);
  }

  void WriteAsset(const std::string& name, const std::string& text) {
    std::filesystem::path p = mDir + "/over/" + name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  TClassicGame* NewGame() {
    game = new TClassicGame();
    game->Init("single");
    return game;
  }

  // Puts checkers on the board as given, with no move and no rules check.
  void SetBoard(const TRows& rows) {
    TBoard& board = game->GetBoard();
    for (int y = 0; y < (int)rows.size(); ++y)
      for (int x = 0; x < (int)rows[y].size(); ++x) {
        char c = rows[y][x];
        board.SetCellChecker(x, y, c == '.' ? TCheckerPtr() : TCheckerPtr(new TChecker(c == 'R' ? eRed : eBlack)));
      }
  }

  TRows GetBoard() {
    TBoard& board = game->GetBoard();
    TRows rows;
    for (int y = 0; y < board.GetHeight(); ++y) {
      std::string row;
      for (int x = 0; x < board.GetWidth(); ++x) {
        TCheckerPtr c = board.GetChecker(x, y);
        row += !c ? '.' : c->GetColor() == eRed ? 'R' : 'B';
      }
      rows.push_back(row);
    }
    return rows;
  }

  void Move(int column) { game->DoMsg(str::Format("@MOVE %d", column), -1); }

  // Turns of the loop on the fake clock: the registry's list (where the
  // game's tasks go without a platform) and the window manager's.
  // The game's sprites move as the board window would move them.
  void Advance(int ms, int step = 14) {
    for (int t = 0; t < ms; t += step) {
      FakeTime() += step;
      TEvent idle;
      idle.mType = kEventIdle;
      wm->HandleEvent(idle);
      info->GetTasks().Run(kPassUpdate);
      wm->GetMainTaskList()->Run(kPassUpdate);
      if (game) game->GetSprites().Update(step / 1000.0f);
    }
  }

  // The shared script state's main loop, as the program's main script
  // runs it: the game's waits and dialogs run inside it.
  void StartMainLoop() {
    // Defined by the program's main script before any game starts.
    ASSERT_TRUE(script->DoLuaString("kMetroSidebarWidth = 180"));
    ASSERT_TRUE(wm->RunScriptString(wm->GetTopModal(), "return function() while true do WaitForMessage() end end"));
    Advance(14);
  }


  std::string mDir;
  std::string mSavedCwd;
  TStringTable strings;
  TWindowManager* wm = nullptr;
  TWindowScript* script = nullptr;
  TGameInfo* info = nullptr;
  TClassicGame* game = nullptr;
};

}  // namespace classictest
