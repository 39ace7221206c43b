// The small dialogs of the real pack, built as the program builds them: each
// stands in the middle of the screen with its words and fields inside its
// frame's art, its buttons apart; and the boxes the online game opens by
// name are closed by that name, whole.
#include <string>
#include <vector>

#include "game/online/mpgameclient.h"
#include "support/gamemain_fixture.h"
#include "engine/window/layeredwindow.h"
#include "engine/window/textwidget.h"

using namespace gamemaintest;

namespace {

// The frame art's zones in the dialog's own pixels: the visible panel
// inside the soft shadow, the title band along its top and the inner box.
struct TFrame {
  int w, h;
  TRect Panel() const { return TRect(20, 16, w - 20, h - 28); }
  TRect Band() const { return TRect(20, 16, w - 20, 64); }
  TRect Inner() const { return TRect(32, 72, w - 32, h - 42); }
};
const TFrame kSmall{400, 240}, kMedium{480, 340};

bool Inside(const TRect& r, const TRect& outer) {
  return r.mX1 >= outer.mX1 && r.mY1 >= outer.mY1 && r.mX2 <= outer.mX2 && r.mY2 <= outer.mY2;
}
bool Overlap(const TRect& a, const TRect& b) {
  return a.mX1 < b.mX2 && b.mX1 < a.mX2 && a.mY1 < b.mY2 && b.mY1 < a.mY2;
}
std::string Describe(const TRect& r) {
  return "(" + std::to_string(r.mX1) + "," + std::to_string(r.mY1) + ")-(" + std::to_string(r.mX2) + "," +
         std::to_string(r.mY2) + ")";
}

// Every window under w with its rect relative to the dialog's corner.
void Collect(TWindow* w, const TRect& origin, std::vector<std::pair<TWindow*, TRect>>& out) {
  for (TWindow* c : w->GetChildren()) {
    TRect r;
    c->GetScreenRect(&r);
    out.push_back({c, TRect(r.mX1 - origin.mX1, r.mY1 - origin.mY1, r.mX2 - origin.mX1, r.mY2 - origin.mY1)});
    // A button's own art and label are the button's business.
    if (!CastToButton(c)) Collect(c, origin, out);
  }
}

class DialogsTest : public GameMainTest {
 protected:
  static void Lua(const std::string& code) { ASSERT_TRUE(Wm()->GetScript()->DoLuaString(str(code.c_str()))); }
};

TEST_F(DialogsTest, EachSmallDialogStandsCentredWithItsPartsInsideItsFrame) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    struct {
      const char* script;
      const char* root;
      TFrame frame;
      std::vector<std::string> otherPage;  // shown in the place of the rest, hidden at first
    } dialogs[] = {{"multi/login.lua", "mplogin", kMedium, {}},
                   {"multi/newgame.lua", "mpnewgame", kMedium, {}},
                   {"multi/report.lua", "mpreportbox", kMedium, {}},
                   {"multi/acceptplayer.lua", "qentergame", kSmall, {}},
                   {"screens/hiscoresubmit.lua", "hiscoresubmit", kMedium,
                    {"submitconnect", "submiterror", "submiterrorok"}},
                   {"common/okbox.lua", "okbox", kSmall, {}},
                   {"common/smallokbox.lua", "smallokbox", kSmall, {}},
                   {"common/smallbox.lua", "smallbox", kSmall, {}},
                   {"metro/helptext.lua", "helptext", kSmall, {}}};
    for (auto& d : dialogs) {
      SCOPED_TRACE(d.script);
      Lua("gDialogTable = { title = 'skv', body = '#Ada' }");
      TModalWindow* modal = new TModalWindow();
      modal->SetName(d.script);
      Wm()->PushModal(modal);
      ASSERT_TRUE(Wm()->RunScriptFile(modal, d.script));
      TWindow* root = modal->FindChild(d.root);
      ASSERT_NE(root, nullptr);
      for (const std::string& name : d.otherPage) {
        TWindow* w = root->FindChild(str(name.c_str()));
        ASSERT_NE(w, nullptr) << name;
        w->SetVisible(false);
      }
      TRect at;
      root->GetScreenRect(&at);
      EXPECT_EQ(at.Width(), d.frame.w);
      EXPECT_EQ(at.Height(), d.frame.h);
      EXPECT_NEAR(at.mX1, (800 - d.frame.w) / 2, 1) << "centred across";
      EXPECT_NEAR(at.mY1, (600 - d.frame.h) / 2, 1) << "centred down";

      std::vector<std::pair<TWindow*, TRect>> parts;
      Collect(root, at, parts);
      std::vector<TRect> buttons, fields;
      for (auto& [w, r] : parts) {
        std::string what = std::string(w->GetName().c_str()) + " " + Describe(r);
        if (w->GetName() == "frame") continue;
        if (CastToButton(w)) {
          // Buttons stand under the title band, wholly on the panel.
          const TRect panel = d.frame.Panel();
          EXPECT_TRUE(Inside(r, TRect(panel.mX1, d.frame.Inner().mY1, panel.mX2, panel.mY2)))
              << what << " hangs off the panel";
          if (!w->IsVisible()) continue;
          for (const TRect& other : buttons) EXPECT_FALSE(Overlap(r, other)) << what << " overlaps a button";
          buttons.push_back(r);
          continue;
        }
        EXPECT_TRUE(Inside(r, d.frame.Panel())) << what << " lies on the panel";
        if (CastToTextEdit(w)) {
          fields.push_back(r);
          EXPECT_TRUE(Inside(r, d.frame.Inner())) << what << " lies in the inner box";
        } else if (CastToText(w) && w->GetParent() == root && r.mY1 < 64) {
          EXPECT_TRUE(Inside(r, d.frame.Band())) << what << " lies in the title band";
        } else if (CastToText(w)) {
          // Words stand clear of the inner box's edge, not on it.
          const TRect inner = d.frame.Inner();
          EXPECT_TRUE(Inside(r, TRect(inner.mX1 + 4, inner.mY1 + 4, inner.mX2 - 4, inner.mY2)))
              << what << " lies in the inner box";
        }
      }
      for (const TRect& b : buttons)
        for (const TRect& f : fields) EXPECT_FALSE(Overlap(b, f)) << Describe(b) << " over a field " << Describe(f);
      Wm()->PopModal(modal);
      ASSERT_TRUE(Settle(game));
    }
  });
}

TEST_F(DialogsTest, TheOnlineGamesWaitingBoxesCloseByTheNamesTheProgramUses) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    size_t before = Wm()->GetModals().size();

    // Joining a private game: a box without a button, closed by its name.
    Lua("DisplayDialog{ 'common/smallbox.lua', name='waitingforconnection', body='waitingforconnection', "
        "title='skv', }");
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(Wm()->GetModals().size(), before + 1);
    TWindow* box = Wm()->GetTopModal()->FindChild("waitingforconnection");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetParent(), Wm()->GetTopModal());
    TText* body = CastToText(box->FindChild("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetText().c_str(), "Connecting to the game...");
    Lua("Close('waitingforconnection')");
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(Wm()->GetModals().size(), before);

    // Waiting for an opponent: the button says what the program asks and
    // runs its command once the box is gone.
    Lua("gCancelled = 0 DisplayDialog{ 'common/smallokbox.lua', name='waitingforopponent', "
        "body='waitingforopponent', title='skv', oklabel='cancelgame', "
        "okcommand=function() gCancelled = gCancelled + 1 end, }");
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(Wm()->GetModals().size(), before + 1);
    TButton* ok = CastToButton(Wm()->GetTopModal()->FindChild("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_NE(Wm()->GetTopModal()->FindChild("waitingforopponent"), nullptr);
    EXPECT_STREQ(ok->GetLabel().c_str(), "Cancel");
    Click(game, ok);
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(Wm()->GetModals().size(), before);
    EXPECT_EQ(Global("gCancelled"), str("1"));

    // The host's question goes whole when the asking player leaves.
    // (What the login screen's AcceptPlayer does.)
    Lua("gDialogTable = { body = 'Bo' } PushModal('multi/acceptplayer.lua') ReadFile('multi/acceptplayer.lua')");
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(Wm()->GetModals().size(), before + 1);
    Lua("Close('qentergame')");
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(Wm()->GetModals().size(), before) << "the question's buttons stayed";
  });
}

// Online, a lot picked on the city map is the lot of the player's own
// game: the main script's gGameSelected hands it to the online screens
// and starts no match against the computer.
TEST_F(DialogsTest, OnlineTheMapsLotGoesToThePlayersOwnGame) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    Lua("DoModal('multi/login.lua')");
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(TopName(), str("multi/login.lua"));
    Lua("gMultiplayer = true gOnlineLot = nil gGameSelected('metro%2,3')");
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(Global("gOnlineLot"), str("2,3"));
    Lua("gIsActive = IsGameActive() and 1 or 0");
    EXPECT_EQ(Global("gIsActive"), str("0")) << "no match against the computer";
    Lua("gMultiplayer = nil gOnlineLot = nil");
  });
}

// The room's Play anyone asks for a random game with the filter that the
// program's own retry after a refused join uses: one kind of random game.
TEST_F(DialogsTest, TheRoomsRandomGameAsksWithTheRetrysFilter) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    Lua("gChatRoomName = 'Harbour' PushModal('multi/chat.lua') ReadFile('multi/chat.lua')");
    ASSERT_TRUE(Settle(game));
    TButton* random = CastToButton(Wm()->GetTopModal()->FindChild("mprandomgame"));
    ASSERT_NE(random, nullptr);
    Lua("gAsked = '' NewGame = function(kind, most, filter) gAsked = kind .. ',' .. most .. ',' .. filter end");
    random->DoCommand();
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(Global("gAsked"), str("randomgame,2,") + TMPGameClient::kRandomFilter);
    Wm()->PopModal();
    ASSERT_TRUE(Settle(game));
  });
}

// The login box opens with the player's name in its field and the keys
// there; a lobby that cannot be reached is told in its own box, never as a
// wrong password.
TEST_F(DialogsTest, TheLoginHoldsThePlayersNameAndTellsNoWrongPasswordForAnUnreachableLobby) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TProfileManager::Get()->CreateNewUser("Ada");
    TProfileManager::Get()->SetCurrentUser(0);
    Lua("DoModal('multi/login.lua')");
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(TopName(), str("multi/login.lua"));
    TModalWindow* top = Wm()->GetTopModal();
    TTextEdit* name = CastToTextEdit(top->FindChild("nameedit"));
    TTextEdit* password = CastToTextEdit(top->FindChild("passedit"));
    TText* bad = CastToText(top->FindChild("badpassword"));
    ASSERT_TRUE(name && password && bad);
    EXPECT_STREQ(name->GetText().c_str(), "Ada");
    EXPECT_EQ(Wm()->GetFocus(), name) << "the keys go to the name";
    EXPECT_TRUE(!bad->IsVisible() || bad->GetText().empty());
    // The lobby fails (as one that cannot be reached does) with a password
    // typed.
    Lua("Login = function() return '_failure_' end");
    password->SetText("secret");
    TButton* ok = CastToButton(top->FindChild("loginok"));
    ASSERT_NE(ok, nullptr);
    ok->DoCommand();
    ASSERT_TRUE(Settle(game));
    EXPECT_TRUE(!bad->IsVisible() || bad->GetText().empty())
        << "told: " << bad->GetText().c_str();
    // A refused password is the chat client's to tell, in that text.
    bad->SetText("Wrong name or password.");
    EXPECT_TRUE(bad->IsVisible());
  });
}

// The box that tells of an opponent who left: its OK leaves the match, so
// the player is not left on a board nobody plays.
TEST_F(DialogsTest, TheOpponentLeftBoxsOkLeavesTheMatch) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    size_t before = Wm()->GetModals().size();
    Lua("gLeft = 0 GetCurrentGame = function() return { MarkForDelete = function() gLeft = gLeft + 1 end } end");
    Lua("HandleMessage('@OPPONENTLEFT', -1, nil)");
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(Wm()->GetModals().size(), before + 1);
    TText* body = CastToText(Wm()->GetTopModal()->FindChild("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetText().c_str(), "Your opponent has left the match.");
    EXPECT_EQ(Global("gLeft"), str("0")) << "not before the player has read it";
    Click(game, Wm()->GetTopModal()->FindChild("ok"));
    ASSERT_TRUE(Settle(game));
    EXPECT_EQ(Wm()->GetModals().size(), before);
    EXPECT_EQ(Global("gLeft"), str("1"));
  });
}

}  // namespace

namespace {

// The options' "Full screen" box, clicked as the player clicks it, shows
// the mode the display is in afterwards, also when the switch is refused.
TEST_F(DialogsTest, TheFullScreenBoxShowsTheDisplaysModeAfterEachClick) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    Click(game, Wm()->GetTopModal()->FindChild("options"));
    ASSERT_TRUE(Settle(game));
    ASSERT_EQ(TopName(), str("menu/options.lua"));
    TButton* box = CastToButton(Wm()->GetTopModal()->FindChild("fullscreen"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->IsChecked(), GetPlatform()->IsFullscreen());
    bool before = GetPlatform()->IsFullscreen();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      Click(game, box);
      ASSERT_TRUE(Settle(game));
      box = CastToButton(Wm()->GetTopModal()->FindChild("fullscreen"));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->IsChecked(), GetPlatform()->IsFullscreen()) << "the box shows the other mode";
    }
    // This desktop has no room for an 800 x 600 window, so each switch to a
    // window is refused and the game stays full screen: the box stays ticked.
    EXPECT_EQ(GetPlatform()->IsFullscreen(), before);
  });
}

}  // namespace
