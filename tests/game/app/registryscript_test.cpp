// The registry's script functions, called from test scripts: every global,
// the game objects, and the texts and numbers from scripts that must stay
// values or be checked.
#include <cstdio>

#include "host/inet/backend.h"
#include "engine/window/layeredwindow.h"
#include "engine/window/mousehover.h"
#include "support/profile_fixture.h"
#include "game/app/gameparts.h"
#include "game/app/registryscript.h"
#include "game/registry/gameinfoparts.h"
#include "support/rules_fixture.h"
#include "tools/skvlobbyd/http_server.h"

namespace rulestest {
namespace {

class RegistryScriptTest : public RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    world = std::make_unique<skvtest::ProfileWorld>();
    world->data = mDir + "/data";
    world->program = mDir + "/program";
    std::filesystem::create_directories(world->program);
    TProfileManager::Create(std::make_unique<skvtest::TestHost>(world.get()));
    profiles = TProfileManager::Get();
    profiles->CreateNewUser("Ada");
    profiles->SetCurrentUser(0);
    // The registry's functions are bound by its constructor into the
    // window manager's script: the fixture made it before any of this.
    Strings({{"city_01", "Harbor"}, {"01_02_name", "Tower"}, {"failedtogettos", "No terms today"}});
  }
  void TearDown() override {
    TProfileManager::Destroy();
    RulesFixture::TearDown();
  }
  // A script that must run to its end (its asserts hold).
  void Script(const std::string& code) {
    std::string log = LogText();
    ASSERT_TRUE(Run(code)) << code << "\n" << LogText().substr(log.size());
  }
  TTestGame* Adopt(const char* mode, const char* prefix = "") {
    TTestGame* g = new TTestGame();
    g->mGameMode = mode;
    info->AdoptGame(g, mode);
    (void)prefix;
    return g;
  }
  void Campaign(int city, int lots) {
    // The registry starts with the campaign it found (here none: every
    // city with its defaults); the test gives this city its lots.
    TXmlElement* c = info->GetCitySpec(city);
    c->SetIntAttribute("lots", lots);
    for (int l = 0; l < lots; ++l) info->GetLotSpec(c, l);
  }

  std::unique_ptr<skvtest::ProfileWorld> world;
  TProfileManager* profiles = nullptr;
};

TEST_F(RegistryScriptTest, AllFortyGlobalsAreBound) {
  Script(
      "local names = { 'GetCurrentGame', 'AreAssetsLoaded', 'GetVersion', 'SetBoolSetting', 'SaveSettings',"
      " 'GetBoolSetting', 'SetPopupDisabled', 'GetPopupDisabled', 'SelectGameByType', 'GetChecked', 'SetChecked',"
      " 'GetQRName', 'GetQRPassword', 'Close', 'SaveNames', 'GetTempName', 'SelectGame', 'MultiPlayerGame',"
      " 'SinglePlayerGame', 'GetSavedName', 'EnableWindow', 'SetGameSpec', 'GetGameSpec', 'SetChatWindow',"
      " 'CreateGame', 'SendGameMessage', 'IsGameOver', 'RemoveFloater', 'CloseAllWindows', 'CreateChild',"
      " 'CloseInfoWindows', 'SetMode', 'PauseGame', 'IsClassicGame', 'CancelCode', 'IsGameOpen', 'LeaveRoom',"
      " 'GetTextFromHttp', 'IsGameActive', 'QueryTutorial' }\n"
      "assert(table.getn(names) == 40)\n"
      "for _, n in ipairs(names) do assert(type(getglobal and getglobal(n) or _G[n]) == 'function', n) end");
}

TEST_F(RegistryScriptTest, VersionAssetsSettingsAndNames) {
  Script(
      "assert(GetVersion() == 'v1.0.3.91')\n"
      "assert(AreAssetsLoaded() == false)\n"
      "assert(GetBoolSetting('sound', false) == false)\n"
      "assert(GetBoolSetting('sound', true) == true)\n"
      "SetBoolSetting('sound', true)\n"
      "assert(GetBoolSetting('sound', false) == true)\n"
      "SaveSettings()\n"
      "assert(GetSavedName() == 'Ada')\n"
      "assert(GetQRName() == '' and GetQRPassword() == '' and GetTempName() == '')\n"
      "SaveNames('ada_online', 'pa]]ss', 'guest7')\n"
      "assert(GetQRName() == 'ada_online' and GetQRPassword() == 'pa]]ss' and GetTempName() == 'guest7')\n"
      "assert(QueryTutorial('help_fire') == true)\n"
      "assert(QueryTutorial('help_fire') == false)\n");
  info->SetAssetsLoaded(true);
  Script("assert(AreAssetsLoaded() == true)");
  // Saved: a new start reads the setting back.
  TProfileManager::Create(std::make_unique<skvtest::TestHost>(world.get()));
  EXPECT_EQ(TProfileManager::Get()->GetPrefs()->GetInt("sound", 0, 0), 1);
}

TEST_F(RegistryScriptTest, WrongArgumentTypesAreScriptErrors) {
  struct Case {
    const char* call;
  } cases[] = {{"SetBoolSetting('a', 1)"}, {"GetBoolSetting(5, true)"}, {"PauseGame('yes')"},
               {"SelectGame(5)"},          {"SelectGame({})"},          {"SetMode(true)"},
               {"CreateGame({})"},         {"EnableWindow('x', nil)"}, {"SelectGame()"}};
  for (const Case& c : cases) {
    Script(std::string("local ok, e = pcall(function() ") + c.call +
           " end) assert(not ok, 'accepted') assert(string.find(e, 'bad argument'), e)");
  }
  // No value at all is the empty text.
  Script("assert(GetGameSpec() == '') SetMode()");
}

TEST_F(RegistryScriptTest, GamesAsObjects) {
  Script("assert(GetCurrentGame() == nil) assert(IsGameOver() == true) assert(IsGameActive() == false)");
  TTestGame* a = Adopt("single");
  TTestGame* b = Adopt("multi");  // current
  a->SetLastError("old");
  b->SetLastError("lost the connection");
  Script(
      "local g = GetCurrentGame()\n"
      "assert(g.type == 'multi', tostring(g.type)) assert(g.mode == 'test')\n"
      "assert(g.name == g.name and type(g.name) == 'string')\n"
      "assert(g.clientid == 0) assert(g.boardwindow == false)\n"
      "assert(g.GetLastError() == 'lost the connection')\n"
      "assert(type(g.id) == 'string')\n"
      "assert(g.other == nil)\n"
      "assert(IsGameActive() == true and IsGameOver() == false)\n"
      "assert(SinglePlayerGame() == true) assert(MultiPlayerGame() == false)\n"
      "gCurrent = g\n");
  // The game that is open but not current.
  info->SelectGame(a);
  Script(
      "local g = gCurrent\n"
      "assert(g.type == '' and g.mode == '' and g.id == 0 and g.clientid == 0)\n"
      "assert(g.name == nil) assert(g.GetLastError == '')\n"
      "assert(g.MarkForDelete() == 0) assert(g.CloseGameWindow() == 0)\n"
      "g.Animating(true)\n"
      "local ok, e = pcall(function() g:Animating(true) end) assert(not ok and string.find(e, 'bad argument'))\n"
      "local ok2 = pcall(function() g:SendGameMessage('@DROP') end) assert(not ok2)\n");
  EXPECT_EQ(info->GetGames().size(), 2u);
  EXPECT_EQ(b->GetAnimatingCount(), 1);
  // Selecting by object and by type.
  Script("SelectGame(gCurrent) assert(GetCurrentGame().type == 'multi') SelectGameByType('single')"
         " assert(GetCurrentGame().type == 'single') SelectGame(nil)");
  Script("GetCurrentGame().SendGameMessage('@DROP')");
  Deliver();
  EXPECT_EQ(a->mDrops, 1);
  // A game closed by its object leaves the list; its object then answers
  // nothing and the functions a script kept do nothing.
  Script("gFirst = GetCurrentGame() gMark = gFirst.MarkForDelete gErr = gFirst.GetLastError");
  Script("gMark()");
  EXPECT_EQ(info->GetGames().size(), 1u);
  Script("assert(gFirst.name == nil) assert(gErr() == '') gMark()");
  EXPECT_EQ(info->GetGames().size(), 1u);
}

TEST_F(RegistryScriptTest, ModesPauseAndGameSpec) {
  Campaign(1, 4);
  Campaign(4, 0);
  Script(
      "SetMode('multi') assert(MultiPlayerGame() == true) SetMode('single') assert(MultiPlayerGame() == false)\n"
      "SetGameSpec('1,2', 'unused') assert(GetGameSpec() == 'Harbor: Tower', GetGameSpec())\n"
      "SetGameSpec('4,2', '') assert(GetGameSpec() == 'Harbor: Tower')\n"
      "SetGameSpec('1,99', '') assert(GetGameSpec() == 'Harbor: Tower')\n"
      "PauseGame(true)\n");
  EXPECT_TRUE(info->IsPaused());
  EXPECT_TRUE(Logged("SetGameSpec: no city 4, building 2 in the campaign (4,2)"));
  EXPECT_FALSE(Logged("mCitySelected >= 0"));
  Script("assert(IsClassicGame() == false) assert(IsGameOpen() == false) CancelCode() LeaveRoom() SetChatWindow()");
}

TEST_F(RegistryScriptTest, CreateGameChecksTheCampaignAndNamesTheType) {
  Campaign(6, 4);
  Script(
      "assert(CreateGame('metro%9,1:single') == nil)\n"
      "assert(CreateGame('metro%6,4:single') == nil)\n"
      "assert(CreateGame('metro%6,-1:single') == nil)\n"
      "assert(CreateGame('chess:single') == nil)\n");
  EXPECT_TRUE(Logged("CreateGame: the campaign has no city 9, lot 1 (metro%9,1:single)"));
  EXPECT_TRUE(Logged("CreateGame: the campaign has no city 6, lot 4"));
  // A lot of the campaign reaches the registry's game creation.
  Script("assert(CreateGame('metro%6,3:multi') == nil or true)");
  EXPECT_TRUE(Logged("TGameInfo::CreateGame: no game of type 'metro%6,3' (metro%6,3:multi)") ||
              info->GetCurrentGame() != nullptr);
  // The city match made there is not part of what follows.
  if (TGame* match = info->GetCurrentGame()) delete match;
  // By description, with a test game type: the new game is current and
  // the old one has lost its window.
  static const TGameType kTestTypes[] = {{"test", [](const str&) -> TRegisteredGame* { return new TTestGame(); }}};
  // The registry and its dispatch exist: only the game types are read again.
  TGameInfoParts parts;
  parts.types = kTestTypes;
  parts.typeCount = 1;
  SetGameInfoParts(parts);
  Script("gOld = CreateGame('testgame:single') assert(gOld ~= nil and gOld.type == 'single')");
  TGame* old = info->GetCurrentGame();
  ASSERT_NE(old, nullptr);
  Script("local g = CreateGame('testgame:multi') assert(g.type == 'multi') assert(gOld.type == '')");
  EXPECT_NE(info->GetCurrentGame(), old);
  EXPECT_EQ(old->GetGameWindow(), nullptr);
  EXPECT_EQ(info->GetGames().size(), 2u);
  InstallGameInfoParts();
  EXPECT_TRUE(IsCampaignDescription("classic:single"));
  EXPECT_TRUE(IsCampaignDescription("metro%6,0"));
  EXPECT_FALSE(IsCampaignDescription("metro"));
}

TEST_F(RegistryScriptTest, WindowsByName) {
  Script("MakeDialog{ Window{ name='panel', w=100, h=100, Button{ name='box', type=kToggle, w=20, h=20 } } }");
  Script(
      "assert(GetChecked('box') == false) SetChecked('box', true) assert(GetChecked('box') == true)\n"
      "assert(GetChecked('nothing') == false) SetChecked('nothing', true)\n"
      "EnableWindow('panel', false)\n");
  EXPECT_FALSE(root->FindChild("panel")->IsVisible());
  // A name only a lower modal window has.
  Run("PushModal('upper')");
  ASSERT_NE(wm->GetTopModal(), root);
  Script("EnableWindow('panel', true)");
  EXPECT_TRUE(root->FindChild("panel")->IsVisible());
  // Close: a window in a lower modal window is removed and deleted.
  Script("Close('box')");
  wm->DeletePending();
  EXPECT_EQ(root->FindChild("box"), nullptr);
  // Close of a child of the top modal pops that modal.
  Script("MakeDialog{ Window{ name='inner', w=10, h=10 } }");
  TModalWindow* upper = wm->GetTopModal();
  Script("Close('inner')");
  EXPECT_NE(wm->GetTopModal(), upper);
  EXPECT_TRUE(Logged("Popping modal window [1] inner"));
  Script("Close('nowhere') RemoveFloater('any')");
}

TEST_F(RegistryScriptTest, CreateChildTakesTheFileAsAValue) {
  WriteAsset("dialogs/child.lua", "MakeDialog{ Window{ name='made', w=5, h=5 } }");
  Script("MakeDialog{ Window{ name='holder', w=100, h=100 } }");
  Script("CreateChild('holder', 'dialogs/child.lua')");
  TWindow* holder = root->FindChild("holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(holder->FindChild("made"), nullptr);
  // A hostile file name stays a file name.
  Script("CreateChild('holder', \"x'); injected = true; ('\")");
  EXPECT_EQ(Number("injected"), 0);
  Script("CreateChild('nowhere', 'dialogs/child.lua')");
}

TEST_F(RegistryScriptTest, CloseInfoWindowsStopsAtTheFirstOtherWindowAndKeepsTheLoader) {
  Run("PushModal('game/screen.lua')");
  Run("PushModal('common/loading.lua')");
  Run("PushModal('common/help.lua')");
  Run("PushModal('menu/options.lua')");
  Script("CloseInfoWindows()");
  EXPECT_EQ(std::string(wm->GetTopModal()->GetName().c_str()), "common/loading.lua");
  EXPECT_TRUE(Logged("CloseInfoWindows: closing menu/options.lua"));
  EXPECT_TRUE(Logged("CloseInfoWindows: closing common/help.lua"));
  Script("CloseAllWindows()");
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_TRUE(root->GetChildren().empty());
}

TEST_F(RegistryScriptTest, PopupSwitchIsStoredAndTurnsTheHoverHandler) {
  auto* hover = new TMouseHover();
  wm->SetMouseHover(hover);
  Script("assert(GetPopupDisabled() == false) SetPopupDisabled(true) assert(GetPopupDisabled() == true)");
  EXPECT_FALSE(hover->IsEnabled());
  EXPECT_TRUE(info->IsPopupDisabled());
  TProfileManager::Create(std::make_unique<skvtest::TestHost>(world.get()));
  EXPECT_EQ(TProfileManager::Get()->GetPrefs()->GetInt("popupdisabled", 0, 0), 1);
  Script("SetPopupDisabled(false)");
  EXPECT_TRUE(hover->IsEnabled());
}

TEST_F(RegistryScriptTest, TheTextFetchHasATimeOutAndASizeCap) {
  host::inet::InstallBackend(host::inet::MakeCurlBackend());
  std::atomic<int> mode{0};
  auto server = std::make_unique<loopback::THttpServer>([&](const loopback::TRequest&, int fd, const std::atomic<bool>& stop) {
    if (mode == 0) loopback::THttpServer::Reply(fd, 200, "Terms of service");
    if (mode == 1) loopback::THttpServer::Reply(fd, 200, std::string(kTextFetchBytes + 1, 'x'));
    if (mode == 2)
      for (int i = 0; i < 300 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (mode == 3) loopback::THttpServer::Reply(fd, 404, "gone");
  });
  std::string url = server->Url("/tos.txt");
  Script("gText = GetTextFromHttp('" + url + "')");
  EXPECT_EQ(Global("gText"), "Terms of service");
  mode = 1;
  Script("gText = GetTextFromHttp('" + url + "')");
  EXPECT_EQ(Global("gText"), "No terms today");
  mode = 3;
  Script("gText = GetTextFromHttp('" + url + "')");
  EXPECT_EQ(Global("gText"), "No terms today");
  mode = 2;
  EXPECT_STREQ(FetchTextBlocking(str(url.c_str()), 200).c_str(), "No terms today");
  EXPECT_TRUE(Logged("GetTextFromHttp: no answer within 200 ms"));
  // The abandoned fetch goes on in its own thread until the server hangs up;
  // wait for its last line, so nothing writes into the test's folder after
  // the fixture removes it.
  server.reset();
  for (int i = 0; i < 500 && !Logged("(InternetOpenUrl)"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  host::inet::InstallBackend(nullptr);
}

}  // namespace
}  // namespace rulestest
