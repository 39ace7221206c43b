// The high-score screen and its submit dialog, built from dialog scripts
// on the test window system, against the loopback high-score service.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/hiscore_service.h"
#include "support/secret_session.h"
#include "engine/net/hiscoreclient.h"
#include "game/screens/hiscorewindow.h"
#include "host/inet/backend.h"
#include "support/profile_fixture.h"
#include "support/window_fixture.h"
#include "support/window_types.h"

namespace {

// The profile host of the profile tests, with the game's high-score client.
class HiscoreHost : public skvtest::TestHost {
 public:
  // Takes its own copy of the data path when it is built, so world->data has to be set before the
  // host is made; a later change to it does not reach this host.
  HiscoreHost(skvtest::ProfileWorld* w) : TestHost(w), mData(w->data.c_str()) {}
  // Joins the profile key with the copied data path, so the score link works under the fixture's
  // own data folder.
  std::unique_ptr<TProfileScoreLink> MakeScoreLink(const str& key) override {
    return MakeHiscoreScoreLink(key, str(mData.c_str()));
  }

 private:
  std::string mData;
};

// Runs the screen against a real HTTP service on loopback, so replies arrive some loop turns after
// a press. Tests press a button, wait with Until for the state they expect, then read labels by
// name. World, manager and client belong together: re-creating the manager leaves the old client
// pointer stale.
class HiscoreWindowTest : public wintest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Installed before the profile manager, which brings up the high-score client; TearDown takes
    // it out again only after the manager is gone.
    host::inet::InstallBackend(host::inet::MakeCurlBackend());
    // The settings file is read from the working folder: the fixture's.
    std::ofstream("hiscoreserver.txt") << service.Url() << "\n";
    world = std::make_unique<skvtest::ProfileWorld>();
    world->data = mDir + "/data";
    world->program = mDir + "/program";
    std::filesystem::create_directories(world->program);
    world->highscoreMode = "0";
    // The manager takes ownership of the host, but the host is handed only a raw pointer to the
    // world, so the world must outlive the manager.
    TProfileManager::Create(std::make_unique<HiscoreHost>(world.get()));
    profiles = TProfileManager::Get();
    // The first user gets index 0, which the next line selects; the name is what the local table
    // and the name field are later expected to show.
    profiles->CreateNewUser("Ada");
    profiles->SetCurrentUser(0);
    // Borrowed from the manager's score link, not owned by the fixture.
    client = profiles->GetScoreLink()->GetClient();
    ASSERT_NE(client, nullptr);

    // One rank text plus fourteen mode names, gamemode00 to gamemode13, gives the 15 rows counted
    // below before the score formats join them.
    std::vector<std::pair<std::string, std::string>> rows = {{"yourrank", "Your rank: %1%"}};
    for (int i = 0; i < 14; ++i) rows.push_back({str::Format("gamemode%02d", i).c_str(), "Mode " + std::to_string(i)});
    // The amounts as the pack writes them on every screen.
    std::ifstream shipped(std::string(SKV_BINARY_DIR) + "/assets/strings.xml");
    // If the file can't be opened, nothing is copied and the text stays empty; the row count below
    // then stops the test.
    std::stringstream text;
    text << shipped.rdbuf();
    const std::string all = text.str();
    // Group 1 is the string's key, group 2 the text of the cell right after it. The two cells must
    // be adjacent, with nothing between their tags.
    const std::regex format("<Data[^>]*>(scoreformat[UTM])</Data></Cell><Cell><Data[^>]*>([^<]*)</Data>");
    for (std::sregex_iterator m(all.begin(), all.end(), format), end; m != end; ++m)
      rows.push_back({(*m)[1].str(), (*m)[2].str()});
    // Exactly three formats, ending in U, T and M, must match. Without this check a changed sheet
    // layout would show up later as puzzling score labels.
    ASSERT_EQ(rows.size(), 15u + 3u) << "the pack's score formats";
    Strings(rows);
    // Makes the name usable as a constructor in the dialog script below, which ends in
    // HiscoreWindow(c).
    RegisterWindowTypeForTest("HiscoreWindow", HiscoreWindow::ClassId());
    std::string rowsLua;
    WriteAsset("screens/hiscore.lua",
               "local c = { name='hs', w=800, h=600 }\n"
               "for n = 1, 10 do\n"
               "  table.insert(c, Text{ name='name'..n, y=n*20, w=200, h=20 })\n"
               "  table.insert(c, Text{ name='score'..n, x=300, y=n*20, w=100, h=20 })\n"
               "  table.insert(c, Text{ name=tostring(n), x=250, y=n*20, w=40, h=20 })\n"
               "end\n"
               "for _, n in ipairs({ 'gamemode', 'eligible', 'server', 'error', 'info', 'category', 'local',\n"
               "    'global', 'topplayers', 'congratulations', 'dnq', 'yourrank', 'yourrankglobalinfo' }) do\n"
               "  table.insert(c, Text{ name=n, y=300, w=400, h=20 })\n"
               "end\n"
               "for _, n in ipairs({ 'view', 'viewlocal', 'submit', 'moreinfo', 'categoryleft', 'categoryright',\n"
               "    'scrollup', 'scrolldown', 'gamemodeleft', 'gamemoderight' }) do\n"
               "  table.insert(c, Button{ name=n, y=400, w=40, h=20 })\n"
               "end\n"
               "table.insert(c, Window{ name='rightpanel', x=500, w=100, h=100 })\n"
               "table.insert(c, Window{ name='rightpanelsmall', x=500, w=100, h=50 })\n"
               "table.insert(c, Window{ name='leftpanel', w=300, h=100 })\n"
               "MakeDialog{ HiscoreWindow(c) }\n");
    // Holds the fields a submission needs but no "remember" button; the tests at the end copy the
    // pack's dialog in to check that one.
    WriteAsset("screens/hiscoresubmit.lua",
               "MakeDialog{ Window{ name='form', w=400, h=300,\n"
               "  TextEdit{ name='nameedit', w=200, h=20, length=200 },\n"
               "  TextEdit{ name='accountedit', y=30, w=200, h=20, length=200 },\n"
               "  TextEdit{ name='passedit', y=60, w=200, h=20, length=400, password=true },\n"
               "  Text{ name='eligiblescore', y=90, w=100, h=20 },\n"
               "  Text{ name='submitconnect', y=120, w=100, h=20 },\n"
               "  Button{ name='submittoserver', y=150, w=40, h=20 },\n"
               "  Button{ name='submitcancel', x=50, y=150, w=40, h=20 } } }\n");
    // Opens no box: it only records what it was given in two globals, which a test can read back
    // once a message has been raised.
    WriteAsset("common/smallokbox.lua", "shownBody = gDialogTable.body shownTitle = gDialogTable.title");
  }
  // The manager goes first, while the world its host points to and the network backend are still
  // there.
  void TearDown() override {
    TProfileManager::Destroy();
    host::inet::InstallBackend(nullptr);
    WindowFixture::TearDown();
  }

  HiscoreWindow* Open() {
    Run("ReadFile('screens/hiscore.lua')");
    return CastTo<HiscoreWindow>(root->FindChild("hs"));
  }
  // A name that isn't found counts as not shown, so an EXPECT_FALSE on this also passes for a
  // misspelt name.
  bool Shown(TWindow* in, const char* name) {
    TWindow* w = in->FindChild(name);
    return w && w->IsVisible();
  }
  // Gives an empty string when no text window has that name, so a missing label fails a comparison
  // with real text instead of crashing.
  std::string TextOf(TWindow* in, const char* name) {
    TText* t = CastToText(in->FindChild(name));
    return t ? t->GetText().c_str() : "";
  }
  // The screen over a local score, with its submit dialog open.
  HiscoreSubmitDialog* OpenSubmit(int score, HiscoreWindow** screen) {
    // The score goes in before the screen opens, so there is something to submit when the button
    // is pressed. It uses the fixture's client, which must belong to the current manager.
    client->AddScore(score, nullptr, nullptr);
    HiscoreWindow* hs = Open();
    *screen = hs;
    if (!hs) return nullptr;
    Press(hs, "submit");
    return hs->GetSubmitDialog();
  }
  // Sends the message a button would send straight to the window, without the mouse. It therefore
  // works whether or not the button is visible, and tests check visibility separately.
  void Press(TWindow* w, const char* button) { w->SendMessage(new TMessage(kButtonPress, button)); }
  // Loop turns until the condition holds (the transfers run for real).
  bool Until(const std::function<bool()>& done) {
    // A steady clock keeps the ten-second limit independent of changes to the system time. The
    // condition is asked once more after the loop, so it should have no side effects.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
      Idle(60);
      // Real time has to pass for the transfer; without the pause the loop would just spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // No secret store unless a test starts one; made before the client asks.
  std::unique_ptr<hiscoretest::TSecretSession> secrets =
      std::make_unique<hiscoretest::TSecretSession>(hiscoretest::TSecretSession::Kind::kNone);
  // Built with the fixture object, before SetUp runs, so its address is ready to be written to the
  // settings file.
  hiscoretest::THiscoreService service{GetCipherKeyText()};
  std::unique_ptr<skvtest::ProfileWorld> world;
  TProfileManager* profiles = nullptr;
  // Stale once the manager is destroyed; fetch it again before using it or OpenSubmit.
  THiscoreClient* client = nullptr;
};

TEST_F(HiscoreWindowTest, ShowsTheLocalTableThenTheServiceTable) {
  client->AddScore(150, nullptr, nullptr);
  client->AddScore(90, nullptr, nullptr);
  HiscoreWindow* hs = Open();
  ASSERT_NE(hs, nullptr);
  EXPECT_EQ(hs->GetState(), HiscoreWindow::kLocal);
  EXPECT_EQ(TextOf(hs, "gamemode"), "Mode 0");
  EXPECT_EQ(TextOf(hs, "name1"), "Ada");
  EXPECT_EQ(TextOf(hs, "score1"), "$150");
  // The rank is written with a full stop. With two scores in the table, the third line is hidden
  // instead of left blank.
  EXPECT_EQ(TextOf(hs, "2"), "2.");
  EXPECT_FALSE(Shown(hs, "name3"));
  EXPECT_TRUE(Shown(hs, "local"));
  EXPECT_TRUE(Shown(hs, "eligible"));
  EXPECT_TRUE(Shown(hs, "submit"));
  EXPECT_TRUE(Shown(hs, "rightpanel"));
  EXPECT_FALSE(Shown(hs, "viewlocal"));

  service.AddScore({"<b>Bo</b>", "b1", "vornet_single_total", "", "", 300, false});
  // Scores fall from 200 to 179, all below the 300 added above, so that row stays first and the
  // table has 1 + 22 = 23 rows.
  for (int i = 0; i < 22; ++i) service.AddScore({"P" + std::to_string(i), "g", "vornet_single_total", "", "", 200 - i, true});
  Press(hs, "view");
  // The connecting label must be up straight after the press, before any reply has come.
  EXPECT_TRUE(Shown(hs, "server"));
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kService; })) << hs->GetErrorText().c_str();
  // A player's name from the service is text, not mark-up.
  EXPECT_EQ(TextOf(hs, "name1"), "\\<b>Bo\\</b>");
  EXPECT_EQ(TextOf(hs, "category"), "All time");
  EXPECT_TRUE(Shown(hs, "viewlocal"));
  EXPECT_TRUE(Shown(hs, "scrolldown"));
  EXPECT_FALSE(Shown(hs, "scrollup"));
  // 23 rows: pages of 10, the last one starting at row 19.
  Press(hs, "scrolldown");
  EXPECT_EQ(TextOf(hs, "1"), "11.");
  Press(hs, "scrolldown");
  EXPECT_EQ(TextOf(hs, "1"), "19.");
  // Rows 19 to 23 fill only five lines, so the sixth is hidden.
  EXPECT_FALSE(Shown(hs, "name6"));
  Press(hs, "scrollup");
  // Scrolling back takes ten rows off the current start, 19 - 10 = 9, and does not return to the
  // earlier page start of 11.
  EXPECT_EQ(TextOf(hs, "1"), "9.");

  Press(hs, "categoryright");
  // Only a real wait if the press has already moved the screen out of kService; otherwise the old
  // table would satisfy it at once.
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kService; }));
  // Category titles are escaped in the same way as player names.
  EXPECT_EQ(TextOf(hs, "category"), "This \\<b>week");
  EXPECT_EQ(hiscoretest::Param(service.Last().params, "table"), "week");
  Press(hs, "viewlocal");
  EXPECT_EQ(hs->GetState(), HiscoreWindow::kLocal);
  EXPECT_EQ(TextOf(hs, "name1"), "Ada");
}

// The table writes its amounts as every other screen does.
TEST_F(HiscoreWindowTest, TheTableWritesItsScoresAsAmounts) {
  // Kept from highest to lowest, because case i is compared with table line i + 1: 1005 is the
  // third case and is read from score3. The values cover two separators, zeros inside a group, no
  // separator and zero.
  const struct {
    int score;
    const char* shown;
  } cases[] = {{1234567, "$1,234,567"}, {30000, "$30,000"}, {1005, "$1,005"}, {150, "$150"}, {0, "$0"}};
  for (const auto& c : cases) client->AddScore(c.score, nullptr, nullptr);
  HiscoreWindow* hs = Open();
  ASSERT_NE(hs, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(TextOf(hs, str::Format("score%d", (int)i + 1).c_str()), cases[i].shown);
}

TEST_F(HiscoreWindowTest, GameModeButtonsWrapAndAskTheServiceAgain) {
  HiscoreWindow* hs = Open();
  ASSERT_NE(hs, nullptr);
  // The fixture starts at mode 0, so one step left wraps to 13, the last of the fourteen modes.
  Press(hs, "gamemodeleft");
  EXPECT_EQ(profiles->GetGameMode(), 13);
  EXPECT_EQ(TextOf(hs, "gamemode"), "Mode 13");
  Press(hs, "view");
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kService; }));
  // Counted after the first table has arrived, so the difference below covers the mode change
  // alone.
  int before = (int)service.Seen().size();
  Press(hs, "gamemoderight");
  EXPECT_EQ(profiles->GetGameMode(), 0);
  // The state leaves kService at once, so the wait that follows is for the new mode's reply and
  // not the table already shown.
  EXPECT_EQ(hs->GetState(), HiscoreWindow::kScores);
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kService; }));
  EXPECT_EQ((int)service.Seen().size(), before + 1);
  EXPECT_EQ(hiscoretest::Param(service.Last().params, "type"), "vornet_single_total");
}

TEST_F(HiscoreWindowTest, SubmitsTheBestScoreWithTheAccountAndShowsItEntered) {
  service.AddAccount("ada_online", "secret");
  HiscoreWindow* hs = nullptr;
  HiscoreSubmitDialog* d = OpenSubmit(420, &hs);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(wm->GetTopModal(), d);
  EXPECT_EQ(std::string(CastToTextEdit(d->FindChild("nameedit"))->GetText().c_str()), "Ada");
  EXPECT_EQ(TextOf(d, "eligiblescore"), "$420");
  EXPECT_FALSE(Shown(d, "submitconnect"));
  CastToTextEdit(d->FindChild("accountedit"))->SetText("ada_online");
  CastToTextEdit(d->FindChild("passedit"))->SetText("secret");
  Press(d, "submittoserver");
  EXPECT_TRUE(Shown(d, "submitconnect"));
  EXPECT_FALSE(Shown(d, "submittoserver"));
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kService; })) << hs->GetErrorText().c_str();
  // A successful submission closes the dialog by itself, leaving the root on top.
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_EQ(hs->GetSubmission(), HiscoreWindow::kEntered);
  EXPECT_TRUE(Shown(hs, "congratulations"));
  // The service held no other score, so the rank put into "Your rank: %1%" is 1.
  EXPECT_EQ(TextOf(hs, "yourrank"), "Your rank: 1");
  // The service lists the score under the account name, not under the profile name "Ada".
  EXPECT_EQ(TextOf(hs, "name1"), "ada_online");
  // Nothing left to submit.
  Press(hs, "viewlocal");
  EXPECT_FALSE(Shown(hs, "submit"));
  EXPECT_FALSE(Shown(hs, "eligible"));
}

TEST_F(HiscoreWindowTest, AServiceMessageIsShownAsAValueNeverAsScript) {
  // In Lua, ]] ends a long string, so if the message were pasted into script source the middle
  // part would run and set a global.
  service.SetMessage("<b>Down</b> ]]; injected = true; x = [[ \\");
  HiscoreWindow* hs = nullptr;
  HiscoreSubmitDialog* d = OpenSubmit(10, &hs);
  ASSERT_NE(d, nullptr);
  Press(d, "submittoserver");
  ASSERT_TRUE(Until([&] { return !Global("shownBody").empty(); }));
  // The global was never set, which reads as 0.
  EXPECT_EQ(Number("injected"), 0);
  // A "#" in front marks the text as literal. Each < and each backslash gains a backslash, so the
  // single one at the end becomes two, while > and ]] pass unchanged.
  EXPECT_EQ(Global("shownBody"), "#\\<b>Down\\</b> ]]; injected = true; x = [[ \\\\");
  EXPECT_EQ(Global("shownTitle"), "skv");
  // Back on the local table once the message box is up.
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kLocal; }));
  EXPECT_EQ(hs->GetSubmission(), HiscoreWindow::kNoSubmission);
  // The score is still there to submit.
  EXPECT_TRUE(Shown(hs, "submit"));
}

TEST_F(HiscoreWindowTest, ServiceFailureShowsTheErrorEscaped) {
  HiscoreWindow* hs = Open();
  ASSERT_NE(hs, nullptr);
  service.SetMessage("Closed <today>");
  Press(hs, "view");
  // A failure while viewing stays on the screen as an error state with its own label; a failed
  // submission raises a message box instead.
  ASSERT_TRUE(Until([&] { return hs->GetState() == HiscoreWindow::kError; }));
  EXPECT_EQ(TextOf(hs, "error"), "Closed \\<today>");
  EXPECT_TRUE(Shown(hs, "viewlocal"));
  EXPECT_FALSE(Shown(hs, "view"));
}

TEST_F(HiscoreWindowTest, LocalOnlyModeHidesTheServiceAndCentresThePanel) {
  // SetUp has already made a manager in mode "0", so it is replaced to have the new mode take
  // effect. User 0 is expected to be found again without being created.
  TProfileManager::Destroy();
  world->highscoreMode = "2";
  // A build without a service: a named one would bring the online tables in.
  std::filesystem::remove("hiscoreserver.txt");
  TProfileManager::Create(std::make_unique<HiscoreHost>(world.get()));
  profiles = TProfileManager::Get();
  profiles->SetCurrentUser(0);
  // Asks the new manager for its client, since the fixture's pointer still refers to the destroyed
  // one.
  profiles->GetScoreLink()->GetClient()->AddScore(5, nullptr, nullptr);
  HiscoreWindow* hs = Open();
  ASSERT_NE(hs, nullptr);
  EXPECT_TRUE(Shown(hs, "topplayers"));
  EXPECT_FALSE(Shown(hs, "local"));
  // These names all exist in the fixture's dialog script, so a false result here means hidden, not
  // missing.
  for (const char* hidden : {"view", "submit", "moreinfo", "rightpanel", "rightpanelsmall", "info", "eligible"})
    EXPECT_FALSE(Shown(hs, hidden)) << hidden;
  // Centred in the 800-wide screen: (800 - 300) / 2 = 250.
  EXPECT_EQ(hs->FindChild("leftpanel")->GetRect().mX1, 250);
}

}  // namespace

namespace {
// The pack's own submit dialog and message box work with the windows.
// The pack's submit dialog: "Remember me" where a secret store runs, and
// where none does, a box that says the password is not remembered.
TEST_F(HiscoreWindowTest, TheRememberBoxSaysWhetherAPasswordCanBeKept) {
  std::string pack = std::string(SKV_BINARY_DIR) + "/assets/";
  // The dialog script together with the picture and fonts copied for it; the message box stays the
  // fixture's recording script.
  for (const char* name : {"screens/hiscoresubmit.lua", "common/dialog_small.png", "fonts/sans.mvec",
                           "fonts/sansbold.mvec"}) {
    std::filesystem::path to = mDir + "/assets/" + name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(pack + name, to, std::filesystem::copy_options::overwrite_existing);
  }
  for (bool store : {false, true}) {
    SCOPED_TRACE(store ? "a store runs" : "no store");
    // Ends the old session before the next starts; assigning directly would build the new one
    // while the old was still alive.
    secrets.reset();
    secrets = std::make_unique<hiscoretest::TSecretSession>(store ? hiscoretest::TSecretSession::Kind::kKeyring
                                                                  : hiscoretest::TSecretSession::Kind::kNone);
    ASSERT_EQ(secrets->Running(), store);
    // A fresh client asks the store afresh.
    TProfileManager::Destroy();
    TProfileManager::Create(std::make_unique<HiscoreHost>(world.get()));
    profiles = TProfileManager::Get();
    profiles->SetCurrentUser(0);
    // OpenSubmit adds its score through this pointer, so it must follow the new manager on every
    // pass.
    client = profiles->GetScoreLink()->GetClient();
    HiscoreWindow* hs = nullptr;
    HiscoreSubmitDialog* d = OpenSubmit(77, &hs);
    ASSERT_NE(d, nullptr);
    TButton* remember = CastToButton(d->FindChild("remember"));
    ASSERT_NE(remember, nullptr);
    EXPECT_EQ(std::string(remember->GetLabel().c_str()), store ? "Remember me" : "Not remembered: no secret store");
    EXPECT_FALSE(remember->IsChecked());
    Press(d, "submitcancel");
    wm->PopModal(wm->GetTopModal());
  }
}

TEST_F(HiscoreWindowTest, ThePacksDialogsHaveWhatTheWindowsLookFor) {
  std::string pack = std::string(SKV_BINARY_DIR) + "/assets/";
  // Here the pack's message box is copied too, so a refusal opens a real modal window instead of
  // filling the globals.
  for (const char* name : {"screens/hiscoresubmit.lua", "common/smallokbox.lua", "common/dialog_small.png",
                           "fonts/sans.mvec", "fonts/sansbold.mvec"}) {
    std::filesystem::path to = mDir + "/assets/" + name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(pack + name, to, std::filesystem::copy_options::overwrite_existing);
  }
  service.AddAccount("ada_online", "pw");
  HiscoreWindow* hs = nullptr;
  HiscoreSubmitDialog* d = OpenSubmit(77, &hs);
  ASSERT_NE(d, nullptr);
  // The cast gives null for another kind of window, so this checks each field's type as well as
  // its name.
  for (const char* name : {"nameedit", "accountedit", "passedit"}) EXPECT_NE(CastToTextEdit(d->FindChild(name)), nullptr) << name;
  EXPECT_NE(CastToButton(d->FindChild("remember")), nullptr);
  EXPECT_EQ(TextOf(d, "eligiblescore"), "$77");
  EXPECT_TRUE(Shown(d, "yourqraccount"));
  EXPECT_FALSE(Shown(d, "submitconnect"));
  CastToTextEdit(d->FindChild("accountedit"))->SetText("ada_online");
  // The account exists but its password is "pw", so the service refuses the submission.
  CastToTextEdit(d->FindChild("passedit"))->SetText("wrong");
  Press(d, "submittoserver");
  // Both the dialog and the root are ruled out, because the dialog may already have closed before
  // the message box is on top.
  ASSERT_TRUE(Until([&] { return wm->GetTopModal() != d && wm->GetTopModal() != root; }));
  TModalWindow* box = wm->GetTopModal();
  // The body label is literal text (its "#"), shown as it came.
  EXPECT_EQ(TextOf(box, "body"), "hiscore.error.invalidUsernameOrPassword");
}
}  // namespace
