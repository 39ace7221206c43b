// The game registry: its list of games, the clock rules of activation and
// pause, the mode and the game spec.
#include "support/gameinfo_parts.h"
#include "support/rules_fixture.h"
#include "game/registry/gameinfoparts.h"

namespace rulestest {
namespace {

class RegistryTest : public RulesFixture {
 protected:
  TTestGame* Adopt(const char* mode) {
    TTestGame* g = new TTestGame();
    g->mGameMode = mode;
    info->AdoptGame(g, mode);
    return g;
  }
};

TEST_F(RegistryTest, CreateUnknownTypeGivesNoGame) {
  EXPECT_EQ(info->CreateGame("chess:single"), nullptr);
  EXPECT_TRUE(Logged("TGameInfo::CreateGame: no game of type 'chess' (chess:single)"));
  EXPECT_TRUE(info->GetGames().empty());
  EXPECT_FALSE(info->IsClassicGame());
}

TEST_F(RegistryTest, NewGameGoesInFrontAndTheOldOneLosesItsWindow) {
  TTestGame* a = Adopt("single");
  int changes = a->mWindowChanges;
  TTestGame* b = Adopt("multi");
  EXPECT_EQ(info->GetCurrentGame(), b);
  EXPECT_EQ(a->mWindowChanges, changes + 1);
  EXPECT_EQ(a->GetGameWindow(), nullptr);
  EXPECT_EQ(b->mWindowsMade, 1);
  EXPECT_TRUE(info->IsClassicGame());
}

TEST_F(RegistryTest, RotateSelectAndDelete) {
  TTestGame* a = Adopt("single");
  TTestGame* b = Adopt("multi");
  TTestGame* c = Adopt("single");  // list: c b a
  info->NextGame();                // b a c
  EXPECT_EQ(info->GetCurrentGame(), b);
  EXPECT_EQ(Global("gMenuType"), "multi");
  info->SelectGame(a);
  EXPECT_EQ(info->GetCurrentGame(), a);
  EXPECT_EQ(Global("gMenuType"), "single");
  // A game that is not open turns the list once through.
  TTestGame outside;
  std::vector<TGame*> before(info->GetGames().begin(), info->GetGames().end());
  info->SelectGame(&outside);
  EXPECT_EQ(std::vector<TGame*>(info->GetGames().begin(), info->GetGames().end()), before);
  info->SelectGameByType("multi");
  EXPECT_EQ(info->GetCurrentGame(), b);
  info->SelectGameByType("single");
  EXPECT_NE(info->GetCurrentGame(), b);
  // Deleting the current game makes the next one build its window.
  info->SelectGame(b);
  TTestGame* second = static_cast<TTestGame*>(*std::next(info->GetGames().begin()));
  int made = second->mWindowsMade;
  info->DeleteGame(b);
  // An online game's prefix is empty until "@NAME" sets it.
  EXPECT_TRUE(Logged("TGameInfo::DeleteGame: Deleting game \n"));
  EXPECT_EQ(info->GetCurrentGame(), second);
  EXPECT_EQ(second->mWindowsMade, made + 1);
  info->DeleteGame(b);  // not in the list: nothing
  EXPECT_EQ(info->GetGames().size(), 2u);
  EXPECT_TRUE(info->GetCurrentGame() == a || info->GetCurrentGame() == c);
}

TEST_F(RegistryTest, ZKeyBringsTheNextGameToTheFront) {
  TTestGame* a = Adopt("single");
  TTestGame* b = Adopt("single");
  // Key codes name a letter key by its capital: "raw:z" is F11's code and
  // turns nothing.
  wm->PostMessage(new TMessage(kPressAnyKey, "raw:z"));
  Deliver();
  EXPECT_EQ(info->GetCurrentGame(), b);
  wm->PostMessage(new TMessage(kPressAnyKey, "raw:Z"));
  Deliver();
  EXPECT_EQ(info->GetCurrentGame(), a);
  EXPECT_TRUE(Logged("TGameInfo::NextGame: single in front of 2 open"));
}

TEST_F(RegistryTest, ActivationAndPauseRules) {
  TTestGame* g = Adopt("single");
  TClock& game = info->GetGameClock();
  TClock& app = info->GetAppClock();
  // Inactive without a running game: both clocks run on.
  info->Activate(false);
  EXPECT_FALSE(game.IsPaused());
  EXPECT_FALSE(app.IsPaused());
  EXPECT_TRUE(g->mPauses.empty());
  info->Activate(true);
  // During a game: both freeze and the game is paused.
  info->SetGameRunning(true);
  info->Activate(false);
  EXPECT_TRUE(game.IsPaused());
  EXPECT_TRUE(app.IsPaused());
  EXPECT_EQ(g->mPauses, std::vector<bool>{true});
  // A pause asked while inactive is only recorded.
  info->Pause(true);
  EXPECT_EQ(g->mPauses.size(), 1u);
  info->Activate(true);
  EXPECT_FALSE(app.IsPaused());
  EXPECT_TRUE(game.IsPaused());
  // The same value again only logs.
  info->Pause(true);
  EXPECT_EQ(g->mPauses.size(), 1u);
  info->Pause(false);
  EXPECT_FALSE(game.IsPaused());
  EXPECT_EQ(g->mPauses.back(), false);
  // Reactivation restarts the game clock when no pause was asked.
  info->Activate(false);
  info->Activate(true);
  EXPECT_FALSE(game.IsPaused());
  EXPECT_TRUE(Logged("TGameInfo::Activate: 0"));
  EXPECT_TRUE(Logged("TGameInfo::Pause: 1"));
  // Time stands still while the game clock is paused.
  info->Pause(true);
  int32_t t = game.GetTime();
  wintest::FakeTime() += 5000;
  EXPECT_EQ(game.GetTime(), t);
}

TEST_F(RegistryTest, ModeAndGameSpec) {
  info->SetMode("multi");
  EXPECT_TRUE(info->IsMultiplayer());
  info->SetMode("single");
  EXPECT_FALSE(info->IsMultiplayer());
  info->SetMode("solo");
  EXPECT_FALSE(info->IsMultiplayer());
  EXPECT_TRUE(Logged("ASSERT(0) FAILED!! game/gameinfo, 897"));

  Strings({{"city_03", "Harbour"}, {"03_00_name", "Lighthouse"}});
  struct Case {
    const char* spec;
    int city, building;
    const char* logged;
  } cases[] = {
      {"3", 3, 0, nullptr},
      {"", 0, 0, nullptr},
      {"6,3", 6, 3, "ASSERT(mCitySelected >= 0 && mCitySelected < 6) FAILED!! game/gameinfo, 1052"},
      {"2,14", 2, 14, "ASSERT(mBuildingSelected >= 0 && mBuildingSelected < 14) FAILED!! game/gameinfo, 1053"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    info->SetGameSpec(c.spec);
    EXPECT_EQ(info->GetCitySelected(), c.city);
    EXPECT_EQ(info->GetBuildingSelected(), c.building);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
  info->SetGameSpec("3");
  EXPECT_EQ(info->GetGameSpec(), "Harbour: Lighthouse");
}

TEST_F(RegistryTest, ChatOutputDropsItsOldestLines) {
  info->AppendChatOutput("hello");
  EXPECT_EQ(info->GetChatOutput(), "hello<br>");
  std::string big(1100, 'x');
  info->AppendChatOutput(big.c_str());
  EXPECT_EQ(info->GetChatOutput(), "");
  for (int i = 0; i < 200; ++i) info->AppendChatOutput(str::Format("line %d", i));
  EXPECT_LE(info->GetChatOutput().length(), 1024);
  EXPECT_NE(std::string(info->GetChatOutput().c_str()).find("line 199<br>"), std::string::npos);
}

int gBinds = 0;
std::vector<std::string> gMade;
TRegisteredGame* MakeFirst(const str& type) {
  gMade.push_back(std::string("first ") + type.c_str());
  return new TTestGame();
}
TRegisteredGame* MakeSecond(const str& type) {
  gMade.push_back(std::string("second ") + type.c_str());
  return new TTestGame();
}

// What the registry makes above itself comes from the parts installed
// before it: without them no game by description, no online clients and
// no script binding; with a table the first name the type begins with
// makes the game, from the whole type.
TEST_F(RegistryTest, GamesClientsAndBindingsComeFromTheInstalledParts) {
  delete info;
  SetGameInfoParts(TGameInfoParts());
  info = new TGameInfo();
  EXPECT_EQ(info->CreateGame("classic:single"), nullptr);
  EXPECT_TRUE(Logged("TGameInfo::CreateGame: no game of type 'classic' (classic:single)"));
  ASSERT_NE(info->GetDispatch(), nullptr);
  EXPECT_EQ(info->GetChatClient(), nullptr);
  EXPECT_EQ(info->GetGameClient(), nullptr);
  uint32_t seed = 7;
  EXPECT_FALSE(info->GetOnlineSeed(&seed));
  EXPECT_EQ(seed, 7u);
  EXPECT_FALSE(info->IsGameConnected());
  info->SetMode("multi");
  TTestGame* lone = Adopt("multi");
  info->DeleteGame(lone);  // no clients to tell: nothing breaks
  EXPECT_TRUE(info->GetGames().empty());
  delete lone;
  delete info;

  static const TGameType kTypes[] = {{"city", &MakeFirst}, {"c", &MakeSecond}};
  TGameInfoParts parts;
  parts.types = kTypes;
  parts.typeCount = 2;
  parts.bindScriptFunctions = [] { ++gBinds; };
  SetGameInfoParts(parts);
  gBinds = 0;
  gMade.clear();
  info = new TGameInfo();
  EXPECT_EQ(gBinds, 1);
  TTestGame* a = static_cast<TTestGame*>(info->CreateGame("cityscape%1,2:multi"));
  ASSERT_NE(a, nullptr);
  int changes = a->mWindowChanges;
  TGame* b = info->CreateGame("classic:single");
  EXPECT_EQ(gMade, (std::vector<std::string>{"first cityscape%1,2", "second classic"}));
  EXPECT_EQ(info->GetCurrentGame(), b);
  EXPECT_EQ(a->mWindowChanges, changes + 1);
  EXPECT_EQ(info->GetGames(), (std::list<TGame*>{b, a}));
  EXPECT_EQ(info->CreateGame("arcade:single"), nullptr);
  EXPECT_EQ(info->GetGames().size(), 2u);
  InstallGameInfoParts();
}

TEST_F(RegistryTest, TheDispatchIsThereFromTheStartButNotConnected) {
  ASSERT_NE(info->GetDispatch(), nullptr);
  EXPECT_NE(info->GetChatClient(), nullptr);
  EXPECT_NE(info->GetGameClient(), nullptr);
  EXPECT_FALSE(info->IsGameConnected());
  EXPECT_EQ(info->GetUserName(), "");
  EXPECT_EQ(GetGameInfo(), info);
}

}  // namespace
}  // namespace rulestest

namespace rulestest {
namespace {

class ChatTest : public RulesFixture {};

TEST_F(ChatTest, PeerTextIsShownAsTextNotMarkUp) {
  TTestGame* g = StartGame();
  info->SetMode("multi");
  g->SetOpponentName("<b>eve</b>");
  g->AddChatLine("<a href='x'>hi</a>", 0);
  g->AddChatLine("yo", 3);
  std::string out = info->GetChatOutput().c_str();
  EXPECT_NE(out.find("<i>SYSTEM</i>: \\<a href='x'>hi\\</a><br>"), std::string::npos);
  EXPECT_NE(out.find("\\<b>eve\\</b>: yo<br>"), std::string::npos);
}

TEST_F(RegistryTest, TheCampaignIsReadAtStartAndNoCopyGoesIntoTheProgramsFolder) {
  delete info;
  std::filesystem::create_directories(mDir + "/assets/metro");
  std::ofstream(mDir + "/assets/metro/metrospec.xml")
      << "<MetroSpec cities=\"2\"><City_00 lots=\"3\"><Lot_00 victory=\"12000\"/></City_00></MetroSpec>";
  info = skvtest::NewGameInfo();
  EXPECT_EQ(info->GetMetroSpec().LotCount(0), 3);
  EXPECT_EQ(info->GetLotSpec(info->GetCitySpec(0), 0)->GetAttribute("victory"), str("12000"));
  info->GetLotSpec(info->GetCitySpec(0), 2);
  delete info;
  info = nullptr;
  // The plain copy goes to the player's data folder (a platform's); here
  // there is none, and the program's folder stays as it was.
  EXPECT_FALSE(std::filesystem::exists(mDir + "/assets/metro/metrospecnew.xml"));
  EXPECT_FALSE(std::filesystem::exists(mDir + "/metrospecnew.xml"));
  info = skvtest::NewGameInfo();
}

}  // namespace
}  // namespace rulestest
