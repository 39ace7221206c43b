// The board animations of the shipped pack that a move plays once: each
// ends and leaves the board, and what their scripts call back goes with
// the match.
#include "game/city/cityanim.h"
#include "engine/script/script.h"
#include "engine/sprite/animation.h"
#include "screen_fixture.h"

using namespace screentest;

namespace {

class CityBoardAnims : public ScreenFixture {};

// Each runs with its call-backs answered by nothing, as the match's own
// would answer them; once it has played, the board animation lets it go
// (a child that only returns keeps its last frame on the board).
TEST_F(CityBoardAnims, EveryAnimationAMovePlaysOnceEndsAndLeavesTheBoard) {
  StartToMove();
  TAnimation* board = match->GetBoardAnimation();
  ASSERT_NE(board, nullptr);
  const char* kOnce[] = {"metro/anim/fire-black-consume.xml", "metro/anim/fire-red-consume.xml",
                         "checkers/drill/black/drill-black.xml", "checkers/drill/red/drill-red.xml",
                         "metro/anim/ghost-phase.xml"};
  for (const char* file : kOnce) {
    const int before = board->GetChildCount();
    int id = -1;
    TScript* script = SpawnAnimation(*board, str(file), 200, 200, "DoAnim", &id);
    ASSERT_NE(script, nullptr) << file;
    script->DoLuaString(
        str("function ReleaseFire() end function Enable(on) end function ToAnimState2() end "
            "function RestoreDrill() end function SetChildOffset(i, x, y) end "
            "xSrcPosition = 200 ySrcPosition = 130 xDstPosition = 200 yDstPosition = 340"));
    script->SetGlobalNumber("id", id);
    EXPECT_EQ(board->GetChildCount(), before + 1) << file;
    Step(4000);
    EXPECT_EQ(board->FindChild(id), nullptr) << file << " stays on the board after it played";
    EXPECT_EQ(board->GetChildCount(), before) << file;
  }
}

// A fire burning the checker below binds the match's call-backs into its
// animation; they are the match's and end with it, not with the process.
TEST_F(CityBoardAnims, TheCallBacksOfAMatchsAnimationsGoWithTheMatch) {
  const int before = TScriptCallbacks::GetLiveCount();
  StartToMove();
  TBoard& b = match->GetBoard();
  const int side = match->GetCurrentSide();
  TCheckerPtr fire(new TChecker(side, str("Fire"), match));
  TCheckerPtr below(new TChecker(1 - side, str("NormalChecker"), match));
  b.PlaceChecker(2, b.GetHeight() - 1, below, false, TBoard::kPlaceOld);
  b.PlaceChecker(2, b.GetHeight() - 2, fire, false, TBoard::kPlaceOld);
  ASSERT_TRUE(match->FireTest());
  EXPECT_GT(TScriptCallbacks::GetLiveCount(), before) << "the burn bound no call-back";
  Step(2000);
  // The checkers' definitions live in the match's checker script.
  fire.reset();
  below.reset();
  delete match;
  match = nullptr;
  Step(5);
  EXPECT_EQ(TScriptCallbacks::GetLiveCount(), before) << "call-backs outlived their match";
}

}  // namespace
