// The player screens: the name entry's OK button follows the edit, and the
// player choice shows one button per profile with its name as plain text.
#include "screen_fixture.h"
#include "game/screens/chooseplayer.h"
#include "game/screens/entername.h"

namespace {

using screentest::ScreenTest;

// Builds small dialogs from Lua text, drives them through the window and profile managers, and
// reads back which controls are visible. The name-entry tests type into the edit and handle
// pending messages before they look at the button. The chooser tests create their profiles first
// and only then open the window, whose buttons and script functions they check straight away. The
// managers and the root window come from ScreenTest, which builds them anew for each test.
class PlayerScreensTest : public ScreenTest {
 protected:
  // Lays out ten radio buttons, 40 apart and each with a label inside, plus the four action
  // buttons. A script error marks the test as failed but does not stop it, so callers assert on
  // the returned pointer before they use it.
  ChoosePlayerWindow* OpenChooser() {
    std::string t = "local c = { name='choose', w=800, h=600 }\n"
                    "for i = 0, 9 do table.insert(c, Button{ name='button'..i, type=kRadio, y=i*40, w=200, h=30,\n"
                    "  Text{ name='label', w=200, h=30 } }) end\n"
                    "for _, n in ipairs({ 'delete', 'chooseok', 'editname', 'newplayer' }) do\n"
                    "  table.insert(c, Button{ name=n, x=300, w=100, h=30 }) end\n"
                    "MakeDialog{ ChoosePlayerWindow(c) }\n";
    EXPECT_TRUE(Run(t));
    return CastTo<ChoosePlayerWindow>(root->FindChild("choose"));
  }
  // Adds one for each visible button; Shown gives false for an unknown name, so a missing button
  // counts as hidden.
  int ShownButtons(TWindow* w) {
    int n = 0;
    for (int i = 0; i < 10; ++i) n += Shown(w, str::Format("button%d", i).c_str());
    return n;
  }
};

TEST_F(PlayerScreensTest, TheOkButtonShowsOnlyWhileTheNameHoldsText) {
  ASSERT_TRUE(Run("MakeDialog{ EnterNameWindow{ name='enter', w=400, h=200,\n"
                  "  TextEdit{ name='nameedit', w=200, h=20, length=20 },\n"
                  "  Button{ name='enterok', y=50, w=80, h=30 } } }"));
  TWindow* enter = root->FindChild("enter");
  ASSERT_NE(enter, nullptr);
  EXPECT_FALSE(Shown(enter, "enterok"));
  TTextEdit* edit = CastToTextEdit(enter->FindChild("nameedit"));
  ASSERT_NE(edit, nullptr);
  wm->SetFocus(edit);
  edit->OnChar('A');
  wm->ProcessMessages();
  EXPECT_TRUE(Shown(enter, "enterok"));
  // 8 is the backspace character: it takes away the only letter, so the edit is empty again.
  edit->OnChar(8);
  wm->ProcessMessages();
  EXPECT_FALSE(Shown(enter, "enterok"));
  TButton* ok = CastToButton(enter->FindChild("enterok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetState(), TButton::kNormal) << "a hidden button is not left lit";
}

TEST_F(PlayerScreensTest, ANameEditWithFontSizeZeroStillTakesAName) {
  ASSERT_TRUE(Run("MakeDialog{ EnterNameWindow{ name='enter', w=400, h=200,\n"
                  "  TextEdit{ name='nameedit', w=200, h=20, length=20, font={ 'fonts/default.mvec', 0, Color(0,0,0) } },\n"
                  "  Button{ name='enterok', y=50, w=80, h=30 } } }"));
  TWindow* enter = root->FindChild("enter");
  ASSERT_NE(enter, nullptr);
  TTextEdit* edit = CastToTextEdit(enter->FindChild("nameedit"));
  ASSERT_NE(edit, nullptr);
  wm->SetFocus(edit);
  for (char c : std::string("Zed")) edit->OnChar((unsigned char)c);
  wm->ProcessMessages();
  // A full turn includes the idle event, which draws, so the zero-sized font also goes through a
  // draw before the text is read.
  Turn(16);
  EXPECT_EQ(std::string(edit->GetText().c_str()), "Zed");
  EXPECT_TRUE(Shown(enter, "enterok"));
}

TEST_F(PlayerScreensTest, NoPlayersShowOnlyTheNewPlayerButton) {
  ChoosePlayerWindow* w = OpenChooser();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ShownButtons(w), 0);
  EXPECT_TRUE(Shown(w, "newplayer"));
  for (const char* n : {"delete", "chooseok", "editname"}) EXPECT_FALSE(Shown(w, n)) << n;
  // 0 is also the index of a first player, as the next test shows, so this value alone does not
  // tell an empty list from a selected player.
  ASSERT_TRUE(Run("picked = GetCurrentSelectedUser()"));
  EXPECT_EQ(Number("picked"), 0);
}

TEST_F(PlayerScreensTest, OnePlayerIsShownCheckedWithItsNameAsText) {
  // Quotes and the backslash are special in a Lua string, the angle brackets in mark-up, so one
  // name tries both the label and the script value.
  pm->CreateNewUser(str("Ann \"<b>\" O'Neil\\"));
  pm->SetCurrentUser(0);
  ChoosePlayerWindow* w = OpenChooser();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ShownButtons(w), 1);
  TButton* b = CastToButton(w->FindChild("button0"));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsChecked());
  EXPECT_NE(std::string(b->GetLabel().c_str()), "Ann \"<b>\" O'Neil\\") << "shown escaped, not as mark-up";
  for (const char* n : {"delete", "chooseok", "editname", "newplayer"}) EXPECT_TRUE(Shown(w, n)) << n;
  // The name reaches the script as a value, quotes and all.
  ASSERT_TRUE(Run("name = GetSelectedPlayerName(); index = GetCurrentSelectedUser()"));
  EXPECT_EQ(Global("name"), "Ann \"<b>\" O'Neil\\");
  EXPECT_EQ(Number("index"), 0);
}

TEST_F(PlayerScreensTest, TenPlayersFillEveryButtonAndNoNewOne) {
  for (int i = 0; i < 10; ++i) pm->CreateNewUser(str::Format("P%d", i));
  pm->SetCurrentUser(7);
  ChoosePlayerWindow* w = OpenChooser();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ShownButtons(w), 10);
  EXPECT_FALSE(Shown(w, "newplayer"));
  ASSERT_TRUE(Run("index = GetCurrentSelectedUser(); name = GetSelectedPlayerName()"));
  EXPECT_EQ(Number("index"), 7);
  EXPECT_EQ(Global("name"), "P7");
  // Detached before the delete, so that the root keeps no pointer to a freed window.
  root->RemoveChild(w);
  delete w;
  EXPECT_EQ(Global("GetSelectedPlayerName"), "") << "the gone window's functions are cut off";
}

}  // namespace
