// The player screens of the real pack as a new player meets them: the first
// start's name entry takes keys at once and cannot be left without a name,
// and the player choice switches to a newly made player.
#include <string>

#include "support/gamemain_fixture.h"
#include "engine/window/layeredwindow.h"
#include "engine/window/textwidget.h"

using namespace gamemaintest;

namespace {

class PlayersFlowTest : public GameMainTest {
 protected:
  // Keys as the back ends give them: the key-down, then its character.
  static void Type(TGameMain& game, const std::string& text) {
    for (char c : text) {
      host::sim::Post(WM_KEYDOWN, (WPARAM)(unsigned char)toupper(c), host::sim::KeyParam());
      host::sim::Post(WM_CHAR, (WPARAM)(unsigned char)c, host::sim::KeyParam());
      host::sim::Post(WM_KEYUP, (WPARAM)(unsigned char)toupper(c), host::sim::KeyParam(false, false, true));
    }
    Spend(game, 100);
  }
  static void Enter(TGameMain& game) {
    host::sim::Post(WM_KEYDOWN, VK_RETURN, host::sim::KeyParam());
    host::sim::Post(WM_CHAR, 13, host::sim::KeyParam());
    host::sim::Post(WM_KEYUP, VK_RETURN, host::sim::KeyParam(false, false, true));
    Spend(game, 100);
  }
  static TWindow* Top(const char* name) { return Wm()->GetTopModal() ? Wm()->GetTopModal()->FindChild(name) : nullptr; }
  static std::string Welcome() {
    TText* t = CastToText(Top("welcome"));
    return t ? t->GetText().c_str() : std::string("(no welcome line)");
  }
  static bool Checked(int i) {
    TButton* b = CastToButton(Top(str::Format("button%d", i).c_str()));
    return b && b->IsChecked();
  }
  static bool WaitTop(TGameMain& game, const char* script) {
    return SpendUntil(game, 5000, [&] { return TopName() == script; });
  }
};

TEST_F(PlayersFlowTest, TheFirstNameIsTypedAtOnceAndTheChoiceSwitchesToANewPlayer) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(TopName(), str("menu/entername.lua"));
    // The first start needs a name: nothing beneath to go back to.
    TWindow* cancel = Top("entercancel");
    EXPECT_TRUE(!cancel || !cancel->IsVisible()) << "the first name entry can be left without a player";
    // Keys reach the name field without a click on it.
    Type(game, "Ada");
    TTextEdit* edit = CastToTextEdit(Top("nameedit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->GetText().c_str(), "Ada");
    Enter(game);
    ASSERT_TRUE(WaitTop(game, "menu/main.lua")) << TopName().c_str();
    EXPECT_NE(Welcome().find("Ada"), std::string::npos) << Welcome();

    // Change player, New, a second name, Enter.
    Click(game, Top("changeplayer"));
    ASSERT_TRUE(WaitTop(game, "menu/chooseplayer.lua")) << TopName().c_str();
    EXPECT_TRUE(Checked(0));
    Click(game, Top("newplayer"));
    ASSERT_TRUE(WaitTop(game, "menu/entername.lua")) << TopName().c_str();
    TWindow* cancel2 = Top("entercancel");
    EXPECT_TRUE(cancel2 && cancel2->IsVisible()) << "a new player's name can be cancelled";
    Type(game, "Bo");
    Enter(game);
    ASSERT_TRUE(WaitTop(game, "menu/chooseplayer.lua")) << TopName().c_str();
    // One name is chosen at a time: the new one.
    EXPECT_FALSE(Checked(0)) << "both names drawn chosen";
    EXPECT_TRUE(Checked(1));
    // The first name clicked, then the second, then Play.
    Click(game, Top("button0"));
    EXPECT_TRUE(Checked(0));
    EXPECT_FALSE(Checked(1));
    Click(game, Top("button1"));
    EXPECT_FALSE(Checked(0));
    EXPECT_TRUE(Checked(1));
    Click(game, Top("chooseok"));
    ASSERT_TRUE(WaitTop(game, "menu/main.lua")) << TopName().c_str();
    EXPECT_EQ(TProfileManager::Get()->GetCurrentUser(), 1);
    EXPECT_NE(Welcome().find("Bo"), std::string::npos) << Welcome();

    // The choice has a way out that changes nothing.
    Click(game, Top("changeplayer"));
    ASSERT_TRUE(WaitTop(game, "menu/chooseplayer.lua")) << TopName().c_str();
    Click(game, Top("button0"));
    TWindow* leave = Top("choosecancel");
    ASSERT_NE(leave, nullptr) << "the player choice has no Cancel";
    Click(game, leave);
    ASSERT_TRUE(WaitTop(game, "menu/main.lua")) << TopName().c_str();
    EXPECT_EQ(TProfileManager::Get()->GetCurrentUser(), 1);
    EXPECT_NE(Welcome().find("Bo"), std::string::npos) << Welcome();
  });
}

TEST_F(PlayersFlowTest, TheChoiceIsKeptOverARestart) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    TProfileManager::Get()->CreateNewUser(str("Ada"));
    TProfileManager::Get()->CreateNewUser(str("Bo"));
    TProfileManager::Get()->SetCurrentUser(0);
    Wm()->PopModal(Wm()->GetTopModal());
    ASSERT_TRUE(WaitTop(game, "menu/main.lua"));
    Click(game, Top("changeplayer"));
    ASSERT_TRUE(WaitTop(game, "menu/chooseplayer.lua"));
    Click(game, Top("button1"));
    Click(game, Top("chooseok"));
    ASSERT_TRUE(WaitTop(game, "menu/main.lua"));
    EXPECT_EQ(TProfileManager::Get()->GetCurrentUser(), 1);
  });
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(WaitTop(game, "menu/main.lua")) << TopName().c_str();
    EXPECT_EQ(TProfileManager::Get()->GetCurrentUser(), 1);
    EXPECT_NE(Welcome().find("Bo"), std::string::npos) << Welcome();
  });
}

}  // namespace
