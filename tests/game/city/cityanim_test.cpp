// The scripted drop with its call-back, the effect names and keys, and the
// bonus-look clean-up.
#include <gtest/gtest.h>

#include "engine/sprite/animation.h"
#include "game/city/cityanim.h"
#include "fx_fixture.h"
#include "engine/script/script.h"

namespace fxtest {
namespace {

// The bench writes a sheet of two 32x16 frames and two drop files to go with it. Tests start a
// drop with StartScriptedDrop on the game's task list, then call Pump to let its script and its
// time-out advance together in fake time.
class AnimTest : public FxTest {
 protected:
  void SetUp() override {
    FxTest::SetUp();
    BlankPng("metro/anim/sheet.png", 64, 16);
    // Each definition stands for one way a drop can go. DropTest has a colour in its file name,
    // SilentDrop loads but never calls ToChecker, MissingDrop names a file that is not created
    // here, and NoXml has a name that does not end in .xml.
    game->GetCheckerScript()->DoLuaString(
        "DropTest = { dropanim = 'drop-%TARGET%.xml' }\n"
        "SilentDrop = { dropanim = 'silent.xml' }\n"
        "MissingDrop = { dropanim = 'nothere.xml' }\n"
        "NoXml = { dropanim = 'drop-red.lua' }\n");
    DropAnim("metro/anim/drop-red.xml", "function DoAnim() pause(100); ToChecker() end");
    DropAnim("metro/anim/silent.xml", "function DoAnim() pause(100) end");
  }
  void DropAnim(const std::string& name, const std::string& script) {
    Asset(name, "<sequence><img name=\"sheet.png\"/><framelist><frame x=\"0\" y=\"0\" w=\"32\" h=\"16\"/>"
                "<frame x=\"32\" y=\"0\" w=\"32\" h=\"16\"/></framelist><script luascript=\"" +
                    script + "\"/></sequence>");
  }
  // Fake time moves on before the task lists run, so a task sees the new time in the same step.
  // The loop rounds up to whole steps: 25 would give three steps, 30 ms.
  void Pump(int ms) {
    for (int t = 0; t < ms; t += 10) {
      host::AdvanceFakeTime(10);
      tasks.Run(kPassUpdate);
      game->tasks.Run(kPassUpdate);
    }
  }
  TAnimation board;
  TScriptCallbacks callbacks;
};

TEST_F(AnimTest, DropAnimationNamesTakeTheColour) {
  EXPECT_STREQ("metro/anim/drop-red.xml", DropAnimationPath(game->Make(eRed, "DropTest")).c_str());
  EXPECT_STREQ("metro/anim/drop-black.xml", DropAnimationPath(game->Make(eBlack, "DropTest")).c_str());
  EXPECT_STREQ("", DropAnimationPath(game->Make(eRed, "NoXml")).c_str());
  EXPECT_STREQ("", DropAnimationPath(game->Make(eRed, "NormalChecker")).c_str());
  EXPECT_STREQ("fx/land-rock.lua", TargetedName("fx/land-%TARGET%.lua", game->Make(eBlockColor, "RockBlock")).c_str());
  // The key is the script's name, 500 in hexadecimal (1f4), then the size as 100x20 with the
  // fraction of 100.7 cut off.
  EXPECT_STREQ("fx/a.lua1f4100x20", EffectKey("fx/a.lua", 500, 100.7f, 20).c_str());
}

TEST_F(AnimTest, ScriptedDropHandsTheCheckerBack) {
  TCheckerPtr c = Put(3, 5, eRed, "DropTest", TBoard::kPlacePlayed);
  int landed = 0;
  ASSERT_TRUE(StartScriptedDrop(board, c, callbacks, game->tasks, [&] {
    ++landed;
    c->GetSprite()->SetVisible(true);
  }));
  // 50 ms is halfway through the script's pause of 100, so nothing has landed. The next 100 ms
  // brings the total to 150, past the pause and its ToChecker call.
  Pump(50);
  EXPECT_EQ(0, landed);
  Pump(100);
  EXPECT_EQ(1, landed);
  // The watch stays quiet after the call-back.
  Pump(kDropCallbackTimeoutMs + 100);
  EXPECT_EQ(1, landed);
  EXPECT_EQ(c, Board().GetChecker(3, 5));
}

TEST_F(AnimTest, SilentOrMissingDropStillLands) {
  TCheckerPtr c = Put(1, 5, eRed, "SilentDrop", TBoard::kPlacePlayed);
  int landed = 0;
  ASSERT_TRUE(StartScriptedDrop(board, c, callbacks, game->tasks, [&] { ++landed; }));
  Pump(kDropCallbackTimeoutMs - 100);
  EXPECT_EQ(0, landed);
  // This takes the total from 100 ms short of the time-out to 100 ms past it, so only the time-out
  // can have landed the checker.
  Pump(200);
  EXPECT_EQ(1, landed);
  TCheckerPtr m = Put(2, 5, eRed, "MissingDrop", TBoard::kPlacePlayed);
  ASSERT_TRUE(StartScriptedDrop(board, m, callbacks, game->tasks, [&] { ++landed; }));
  Pump(kDropCallbackTimeoutMs + 100);  // a file that does not load never calls back either
  EXPECT_EQ(2, landed);
  TCheckerPtr plain = Put(4, 5, eRed, "NormalChecker", TBoard::kPlacePlayed);
  // Without a dropanim nothing is started, and the false result tells the caller so.
  EXPECT_FALSE(StartScriptedDrop(board, plain, callbacks, game->tasks, [&] { ++landed; }));
}

TEST_F(AnimTest, CallbacksReachTheMatchFromScripts) {
  TScript script;
  int calls = 0;
  bool shown = true;
  callbacks.Bind(&script, "ReleaseFire", [&] { ++calls; });
  // The flag starts out true, so only a false passed through from the script can change it.
  callbacks.BindBool(&script, "Enable", [&](bool on) { shown = on; });
  script.DoLuaString("ReleaseFire(); ReleaseFire(); Enable(false)");
  EXPECT_EQ(2, calls);
  EXPECT_FALSE(shown);
}

TEST_F(AnimTest, OnlyTheFirstPlacedCheckerLosesItsBonusLook) {
  TCheckerPtr keep = Put(1, 2, eRed, "BonusChecker", TBoard::kPlacePlayed);
  DropPlacedBonusLook(Board());
  EXPECT_NE(str::npos, keep->GetImage().find("bonus"));
  Board().Resize(7, 6);
  game->GetCheckerScript()->DoLuaString("LooseBonus = { image = 'bonus_star' }");
  TCheckerPtr first = Put(1, 2, eRed, "LooseBonus", TBoard::kPlacePlayed);
  TCheckerPtr second = Put(1, 3, eRed, "LooseBonus", TBoard::kPlacePlayed);
  DropPlacedBonusLook(Board());
  EXPECT_EQ(str::npos, first->GetImage().find("bonus"));
  EXPECT_NE(str::npos, second->GetImage().find("bonus"));
}

}  // namespace
}  // namespace fxtest
