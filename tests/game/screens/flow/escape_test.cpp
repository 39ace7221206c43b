// Esc on a screen that has an Esc of its own does that screen's Esc, also
// once a match or the city map has left the registry's game-running flag
// set; the options open only over screens without one.
#include "support/gamemain_fixture.h"

using namespace gamemaintest;

namespace {

class EscapeFlowTest : public GameMainTest {
 protected:
  static bool Lua(const std::string& code) { return Wm()->GetScript()->DoLuaString(str(code.c_str())); }
};

TEST_F(EscapeFlowTest, EscLeavesAScreenWithItsOwnEscAfterTheCityMapRan) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    for (bool running : {false, true}) {
      // What the city map leaves behind once it has built its map.
      game.GetGameInfo()->SetGameRunning(running);
      for (const char* screen : {"screens/choosebuilding.lua", "multi/newgame.lua", "xsell/xsell.lua",
                                 "screens/credits.lua"}) {
        SCOPED_TRACE(std::string(screen) + (running ? " with the flag set" : " without the flag"));
        ASSERT_TRUE(Lua(std::string("DoModal('") + screen + "')"));
        ASSERT_TRUE(SpendUntil(game, 3000, [&] { return TopName() == screen; })) << TopName().c_str();
        ASSERT_TRUE(Spend(game, 400));
        Key(VK_ESCAPE);
        ASSERT_TRUE(SpendUntil(game, 3000, [&] { return CountModals(screen) == 0; })) << TopName().c_str();
        ASSERT_TRUE(Spend(game, 400));
        EXPECT_EQ(CountModals("menu/options.lua"), 0) << "Esc opened the options";
        EXPECT_EQ(TopName(), str("menu/main.lua"));
        while (CountModals("menu/options.lua") > 0) {
          Wm()->PopModal();
          ASSERT_TRUE(Settle(game));
        }
      }
      // A screen without an Esc of its own still gets the options.
      Key(VK_ESCAPE);
      ASSERT_TRUE(SpendUntil(game, 3000, [] { return TopName() == "menu/options.lua"; })) << TopName().c_str();
      Wm()->PopModal();
      ASSERT_TRUE(Settle(game));
    }
  });
}

}  // namespace
