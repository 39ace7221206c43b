// The pack's checker definitions and campaign as the game ships them: every
// special checker the hands and board maps name is the kind its name says,
// and placed on a board among other checkers it does to its neighbours what
// it is for (the bomb empties its eight neighbours, the flip turns them,
// water puts out the fires below it, level blocks stay at their level),
// and the moves, special checkers and scoring play the pack's sounds.
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <regex>

#include "support/city_fixture.h"
#include "engine/base/cipher.h"
#include "engine/sprite/animfile.h"
#include "lua/lua.h"
#include "game/registry/metrospec.h"
#include "game/classic/flash.h"

using namespace citytest;

namespace {

bool InPack(const std::string& rel) { return std::ifstream(std::string(SKV_BINARY_DIR) + "/assets/" + rel).good(); }

// Every definition the campaign deals or puts on a board: the attributes of
// its hands (but "name"), the dead checkers of its map rows and the kinds of
// its maps' initial checkers, read
// from the pack's campaign as the registry deciphers it.
std::set<std::string> CampaignDefinitions(TMetroSpec& spec, std::set<std::string>* inHands = nullptr,
                                          std::set<std::string>* onMaps = nullptr) {
  std::set<std::string> names{"NormalChecker"};
  static const std::regex entry("[0-9]+,[0-9]+,[0-9]+,([A-Za-z0-9_]+)");
  TXmlElement* root = spec.GetRoot();
  if (!root) return names;
  str cityName, lotName, childName, attr, value;
  TXmlElement *city, *lot, *child;
  root->ResetChildren();
  while (root->NextChild(&cityName, &city)) {
    city->ResetChildren();
    while (city->NextChild(&lotName, &lot)) {
      lot->ResetChildren();
      while (lot->NextChild(&childName, &child)) {
        std::string element = childName.c_str();
        if (element == "Board") {
          std::string list = child->GetAttribute("initialCheckers").c_str();
          std::vector<std::string> placed;
          // "X" makes a hole: no definition.
          for (std::sregex_iterator e(list.begin(), list.end(), entry), end; e != end; ++e)
            if ((*e)[1].str() != "X") placed.push_back((*e)[1].str());
          // The dead checkers of the map rows (level ones by their row).
          int height = std::atoi(child->GetAttribute("height").c_str());
          for (int row = 0; row < height; ++row) {
            std::string cells = child->GetAttribute(str::Format("map_%02d", row)).c_str();
            for (char ch : cells) {
              const char* base = strchr("WhlRHL", ch) ? (strchr("Whl", ch) ? "DeadWood" : "DeadRock") : nullptr;
              if (!base) continue;
              if (ch == 'W' || ch == 'R') placed.push_back(base);
              else if (ch == 'h' || ch == 'H') placed.push_back(std::string(base) + "Helium");
              else if (row == height - 3 || row == height - 4) placed.push_back(std::string(base) + (row == height - 3 ? "Level3" : "Level4"));
            }
          }
          for (const std::string& name : placed) {
            names.insert(name);
            if (onMaps) onMaps->insert(name);
          }
          continue;
        }
        if (element != "UserHand" && element != "AIHand" && element != "Multi1" && element != "Multi2" &&
            element != "StartingHand")
          continue;
        child->ResetAttributes();
        while (child->NextAttribute(&attr, &value)) {
          if (std::string(attr.c_str()) == "name") continue;
          names.insert(attr.c_str());
          if (inHands) inHands->insert(attr.c_str());
        }
      }
    }
  }
  return names;
}

std::string ShippedText(const char* name) {
  std::ifstream in(std::string(SKV_BINARY_DIR) + "/assets/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ShippedCheckers : public CityFixture {
 protected:
  void SetUp() override {
    CityFixture::SetUp();
    shipped = new TMetroSpec();
    ASSERT_TRUE(shipped->Load(str((std::string(SKV_BINARY_DIR) + "/assets/metro/metrospec.xml").c_str()), GetCipherKeyText()));
    TMetroGame::SetCampaign(shipped);
  }
  void TearDown() override {
    CityFixture::TearDown();
    DeleteTestCampaign(shipped);
  }

  // A match of a shipped lot, set up (the checker script is the pack's),
  // with an empty board but for the lot's map.
  void SetUpLot(int city, int lot) {
    NewMatch(city, lot);
    Advance(60);
    ASSERT_TRUE(match->IsInitialised());
    ASSERT_TRUE(match->GetCheckerScript());
    TBoard& b = match->GetBoard();
    for (int x = 0; x < b.GetWidth(); ++x)
      for (int y = 0; y < b.GetHeight(); ++y)
        if (b.IsOccupied(x, y) && b.GetCellKind(x, y) == kCellPlain && !b.GetChecker(x, y)->IsLevelFall())
          b.PlaceChecker(x, y, TCheckerPtr(), false, TBoard::kPlaceKeep);
    match->SetCurrentSide(0);
  }

  TCheckerPtr Put(int x, int y, int color, const char* def, int mode = TBoard::kPlaceOld) {
    TCheckerPtr c(new TChecker(color, str(def), match));
    match->GetBoard().PlaceChecker(x, y, c, false, mode);
    return c;
  }
  // Fills the 5 x 5 block around (3, 3) with checkers of both colours and
  // puts the special checker, just played, in its middle.
  TCheckerPtr Surround(const char* special) {
    for (int x = 1; x <= 5; ++x)
      for (int y = 1; y <= 5; ++y) Put(x, y, (x + y) & 1, "NormalChecker");
    TCheckerPtr c = Put(3, 3, eBlack, special, TBoard::kPlacePlayed);
    match->SetCheckerInPlayForTest(c);
    return c;
  }
  // The map-action steps of a landed checker, run by the state machine
  // (the storm and the drill wait for their animation in between), up to
  // the shift test that follows them.
  void RunActions() {
    match->SetState(TMetroGame::eStateMapActions);
    ASSERT_TRUE(RunTo(TMetroGame::eStateShiftTest, 8000)) << "state " << match->GetMatchState() << LogText().substr(LogText().size() > 3000 ? LogText().size() - 3000 : 0);
  }
  static bool Ring(int x, int y) { return x == 1 || x == 5 || y == 1 || y == 5; }

  TMetroSpec* shipped = nullptr;
};

TEST_F(ShippedCheckers, EveryHandAndMapCheckerIsTheKindItsNameSays) {
  SetUpLot(0, 0);
  const struct {
    const char* name;
    int kind;
  } kinds[] = {
      {"NormalChecker", Normal}, {"Fire", Fire},        {"Water", Water},           {"Heavy", Heavy},
      {"Helium", Helium},        {"Bomb", Bomb},        {"Drill", Drill},           {"Ghost", Ghost},
      {"ColorFlip", ColorFlip},  {"ChaChaLeft", ShiftLeft}, {"ChaChaRight", ShiftRight},
      {"DeadWood", Normal},      {"DeadRock", Normal},  {"DeadWoodHelium", Helium}, {"DeadRockHelium", Helium},
      {"DeadWoodLevel3", Level3}, {"DeadRockLevel3", Level3}, {"DeadWoodLevel4", Level4},
      {"DeadRockLevel4", Level4}, {"LuckyChecker", Normal}, {"GoldChecker", Normal},
      {"LevelChecker", Level3},
  };
  std::set<std::string> known;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    known.insert(k.name);
    ASSERT_TRUE(match->GetCheckerTable(str(k.name))) << "no definition";
    bool block = std::string(k.name).rfind("Dead", 0) == 0;
    TChecker c(block ? eBlockColor : eBlack, str(k.name), match);
    EXPECT_EQ(c.GetKind(), k.kind);
    // A pattern is read only with capital X; a lower-case one acts on nothing.
    EXPECT_EQ(c.GetMapText().find("x"), str::npos);
    // The picture it names is in the pack.
    std::string image = c.GetImage().c_str();
    if (!image.empty() && image.find("_logo") == std::string::npos) {
      std::string pack = std::string(SKV_BINARY_DIR) + "/assets/" + image;
      EXPECT_TRUE(std::ifstream(pack + ".png").good() || std::ifstream(pack).good()) << image;
    }
    // So are its idle and phase animations.
    for (const char* key : {"idle", "phaseanim"}) {
      str anim = c.GetDefinition() ? c.GetDefinition()->GetString(key, str()) : str();
      if (!anim.empty()) {
        std::string name = std::string("metro/anim/") + anim.c_str();
        EXPECT_TRUE(InPack(name) || InPack(name + ".xml") || InPack(name + ".anm")) << key;
      }
    }
  }
  // Every name the campaign's hands and maps use is one of these.
  std::set<std::string> used = CampaignDefinitions(*shipped);
  EXPECT_GT(used.size(), 10u);
  for (const std::string& name : used) EXPECT_TRUE(known.count(name)) << name;
}

// The lots that deal a special first, for the board map to answer it: the
// well's ghost gets under either arch (one hole of the map, one of the
// initial checkers), and the drill of the levels meets the corner's rock.
bool FirstHandHas(TMetroGame* match, const char* type) {
  for (int slot = 0; slot < 4; ++slot)
    if (TCheckerPtr c = match->GetHandChecker(slot))
      if (c->GetType() == str(type)) return true;
  return false;
}

TEST_F(ShippedCheckers, TheWellsFirstGhostGetsUnderEitherArch) {
  SetUpLot(5, 1);
  EXPECT_TRUE(FirstHandHas(match, "ghost"));
  TBoard& b = match->GetBoard();
  for (int x : {1, 3}) {
    SCOPED_TRACE(x);
    ASSERT_TRUE(b.IsBlocked(x, 3));
    ASSERT_FALSE(b.IsBlocked(x, 4) || b.IsOccupied(x, 4));
    TCheckerPtr ghost = Put(x, 2, eBlack, "Ghost", TBoard::kPlacePlayed);
    for (int pass = 0; pass < 4 && b.CollapseColumns(); ++pass) {
    }
    EXPECT_EQ(b.GetChecker(x, 4), ghost);
    EXPECT_TRUE(b.IsBlocked(x, 3));
  }
  EXPECT_TRUE(Logged("Ghost phase: metro/anim/ghost-phase.xml"));
}

TEST_F(ShippedCheckers, TheLevelsFirstHeavyAndLevelCheckersMeetTheBoardsLevelCheckers) {
  // The map as the lot deals it.
  NewMatch(4, 4);
  Advance(60);
  ASSERT_TRUE(match->IsInitialised());
  EXPECT_TRUE(FirstHandHas(match, "heavy"));
  EXPECT_TRUE(FirstHandHas(match, "level"));
  TBoard& b = match->GetBoard();
  // Column 4: free down to a fireproof level checker over a helium one.
  ASSERT_TRUE(b.IsOccupied(4, 2));
  EXPECT_TRUE(b.GetChecker(4, 2)->IsLevelFall());
  EXPECT_TRUE(b.GetChecker(4, 2)->IsFireproof());
  ASSERT_TRUE(b.IsOccupied(4, 3));
  EXPECT_TRUE(b.GetChecker(4, 3)->IsSlowFall());
  for (int y : {0, 1}) EXPECT_FALSE(b.IsOccupied(4, y) || b.IsBlocked(4, y)) << y;
  // Column 3: a wood level checker the heavy passes.
  ASSERT_TRUE(b.IsOccupied(3, 3));
  EXPECT_TRUE(b.GetChecker(3, 3)->IsLevelFall());
  EXPECT_FALSE(b.GetChecker(3, 3)->IsFireproof());
}

TEST_F(ShippedCheckers, TheBombEmptiesItsEightNeighboursAndItself) {
  SetUpLot(0, 0);
  Surround("Bomb");
  // A rock beside the bomb does not burn.
  Put(2, 2, eBlockColor, "DeadRock");
  RunActions();
  TBoard& b = match->GetBoard();
  for (int x = 1; x <= 5; ++x)
    for (int y = 1; y <= 5; ++y) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      if (Ring(x, y) || (x == 2 && y == 2))
        EXPECT_TRUE(b.IsOccupied(x, y));
      else
        EXPECT_FALSE(b.GetChecker(x, y));
    }
  EXPECT_EQ(b.GetChecker(2, 2)->GetColor(), eBlockColor);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateShiftTest);
}

TEST_F(ShippedCheckers, TheColourFlipTurnsItsNeighboursAndNothingElse) {
  SetUpLot(0, 0);
  TCheckerPtr flip = Surround("ColorFlip");
  Put(4, 4, eBlockColor, "DeadWood");
  RunActions();
  TBoard& b = match->GetBoard();
  for (int x = 1; x <= 5; ++x)
    for (int y = 1; y <= 5; ++y) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      TCheckerPtr c = b.GetChecker(x, y);
      ASSERT_TRUE(c);
      int before = (x + y) & 1;
      if (x == 3 && y == 3)
        EXPECT_EQ(c->GetColor(), eBlack);
      else if (x == 4 && y == 4)
        EXPECT_EQ(c->GetColor(), eBlockColor);
      else if (Ring(x, y))
        EXPECT_EQ(c->GetColor(), before);
      else
        EXPECT_EQ(c->GetColor(), 1 - before);
    }
  EXPECT_EQ(b.GetChecker(3, 3), flip);
}

TEST_F(ShippedCheckers, WaterPutsOutEveryFireBelowIt) {
  SetUpLot(0, 0);
  TCheckerPtr low = Put(3, 5, eRed, "Fire");
  Put(3, 4, eBlack, "NormalChecker");
  TCheckerPtr high = Put(3, 3, eRed, "Fire");
  TCheckerPtr beside = Put(4, 5, eRed, "Fire");
  TCheckerPtr water = Put(3, 2, eBlack, "Water", TBoard::kPlacePlayed);
  match->SetCheckerInPlayForTest(water);
  RunActions();
  for (const TCheckerPtr& c : {low, high}) {
    EXPECT_FALSE(c->IsFire());
    EXPECT_EQ(c->GetKind(), Normal);
    EXPECT_EQ(c->GetColor(), eRed);
  }
  EXPECT_TRUE(beside->IsFire());
}

TEST_F(ShippedCheckers, FireBurnsTheCheckerBelowAndGoesOutOverRock) {
  SetUpLot(0, 0);
  TCheckerPtr fire = Put(2, 4, eBlack, "Fire");
  Put(2, 5, eRed, "NormalChecker");
  TCheckerPtr stuck = Put(5, 4, eBlack, "Fire");
  Put(5, 5, eBlockColor, "DeadRock");
  EXPECT_TRUE(match->FireTest());
  TBoard& b = match->GetBoard();
  EXPECT_EQ(b.GetChecker(2, 5), fire);
  EXPECT_FALSE(b.GetChecker(2, 4));
  EXPECT_EQ(match->GetDestroyed(), 1);
  EXPECT_FALSE(stuck->IsFire());
  EXPECT_EQ(b.GetChecker(5, 4), stuck);
  // Its put-out animation is in the pack.
  EXPECT_FALSE(Logged("fire-extinguish.xml not found"));
}

TEST_F(ShippedCheckers, HeliumRisesHeavySinksAndTheShiftTurnsItsRow) {
  SetUpLot(0, 0);
  TBoard& b = match->GetBoard();
  TCheckerPtr over = Put(0, 4, eRed, "NormalChecker");
  TCheckerPtr light = Put(0, 5, eBlack, "Helium");
  EXPECT_TRUE(match->LiftHelium());
  EXPECT_EQ(b.GetChecker(0, 4), light);
  EXPECT_EQ(b.GetChecker(0, 5), over);

  TCheckerPtr under = Put(6, 5, eRed, "NormalChecker");
  TCheckerPtr heavy = Put(6, 4, eBlack, "Heavy", TBoard::kPlacePlayed);
  match->SetCheckerInPlayForTest(heavy);
  EXPECT_EQ(heavy->GetLandedState(), kLandedHeavyTest);
  match->SetState(TMetroGame::eStateHeavyTest);
  for (int t = 0; t < 3000 && b.GetChecker(6, 5) != heavy; t += 10) Advance(10);
  EXPECT_EQ(b.GetChecker(6, 5), heavy);
  EXPECT_EQ(b.GetChecker(6, 4), under);

  // Row 3: the shift checker in column 2 among three others.
  for (int x = 0; x < 7; ++x) b.PlaceChecker(x, 3, TCheckerPtr(), false, TBoard::kPlaceKeep);
  TCheckerPtr a = Put(1, 3, eRed, "NormalChecker");
  TCheckerPtr shift = Put(2, 3, eBlack, "ChaChaRight", TBoard::kPlacePlayed);
  TCheckerPtr z = Put(6, 3, eRed, "NormalChecker");
  match->SetCheckerInPlayForTest(shift);
  RunActions();
  EXPECT_EQ(b.GetChecker(2, 3), a);
  EXPECT_EQ(b.GetChecker(3, 3), shift);
  EXPECT_EQ(b.GetChecker(0, 3), z);
}

// The effects of a board's own moves: the conveyor's two effects where the
// checker left, a fire's idle flame and embers, the ghost's shimmer and its
// phase animation, which shows the ghost again when it is done.
TEST_F(ShippedCheckers, BoardMovesStartTheirEffects) {
  // City 4, lot 4: west conveyors along the bottom row.
  SetUpLot(4, 4);
  TBoard& b = match->GetBoard();
  TCheckerEffectTable& effects = *match->GetEffectTable();
  auto Count = [&](const char* prefix) {
    int n = 0;
    for (const auto& e : effects)
      if (std::string(e.first.c_str()).rfind(prefix, 0) == 0) {
        ++n;
        EXPECT_TRUE(e.second.particles || e.second.animation) << e.first.c_str();
      }
    return n;
  };
  match->ClearActiveAnims();
  TCheckerPtr rider = Put(4, 5, eRed, "NormalChecker");
  EXPECT_TRUE(b.ApplyArrows());
  EXPECT_EQ(b.GetChecker(3, 5), rider);
  EXPECT_EQ(Count("arrow"), 2);
  EXPECT_FALSE(Logged("Failed to load fx/qrx_arrow"));

  TCheckerPtr fire = Put(7, 4, eBlack, "Fire");
  EXPECT_EQ(Count("idle"), 2);  // the flame and its embers
  EXPECT_TRUE(fire->GetIdle().empty());
  Put(7, 3, eBlack, "Fire");
  EXPECT_EQ(Count("idle"), 4);

  b.PlaceChecker(1, 4, TCheckerPtr(new TChecker(eNoColor, (TLuaTable*)nullptr, match)), false, TBoard::kPlaceKeep);
  TCheckerPtr ghost = Put(1, 3, eBlack, "Ghost");
  while (b.CollapseColumns()) {
  }
  EXPECT_EQ(b.GetChecker(1, 5), ghost);
  EXPECT_EQ(Count("ghost"), 1);
  EXPECT_FALSE(ghost->GetSprite()->mVisible);
  for (int t = 0; t < 3000 && !ghost->GetSprite()->mVisible; t += 20) Advance(20);
  EXPECT_TRUE(ghost->GetSprite()->mVisible) << LogText().substr(LogText().size() > 2500 ? LogText().size() - 2500 : 0);
  EXPECT_FALSE(Logged("did not start"));
}

TEST_F(ShippedCheckers, TheGhostPassesThroughAHoleWhereAPlainCheckerStays) {
  SetUpLot(0, 0);
  TBoard& b = match->GetBoard();
  b.PlaceChecker(1, 4, TCheckerPtr(new TChecker(eNoColor, (TLuaTable*)nullptr, match)), false, TBoard::kPlaceKeep);
  TCheckerPtr ghost = Put(1, 3, eBlack, "Ghost");
  b.PlaceChecker(2, 4, TCheckerPtr(new TChecker(eNoColor, (TLuaTable*)nullptr, match)), false, TBoard::kPlaceKeep);
  TCheckerPtr plain = Put(2, 3, eBlack, "NormalChecker");
  while (b.CollapseColumns()) {
  }
  EXPECT_EQ(b.GetChecker(1, 5), ghost);
  EXPECT_EQ(b.GetChecker(2, 3), plain);
}

TEST_F(ShippedCheckers, TheLevelBlocksOfTheMapsAreLevelBlocksAndStayAtTheirLevel) {
  // City 4, lot 4: a rock level block in row 2 (level 4) and two wood ones
  // in row 3 (level 3) of a 9 x 6 board.
  SetUpLot(4, 4);
  TBoard& b = match->GetBoard();
  Advance(1500);  // they fall in from above the board
  const struct {
    int x, y, kind;
    bool rock;
  } blocks[] = {{4, 2, Level4, true}, {3, 3, Level3, false}, {5, 3, Level3, false}};
  for (const auto& k : blocks) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
    TCheckerPtr c = b.GetChecker(k.x, k.y);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetColor(), eBlockColor);
    EXPECT_EQ(c->GetKind(), k.kind);
    EXPECT_TRUE(c->IsLevelFall());
    EXPECT_EQ(c->IsFireproof(), k.rock);
  }
  // Nothing under them: a settling pass leaves them where they float.
  while (b.CollapseColumns()) {
  }
  for (const auto& k : blocks) EXPECT_TRUE(b.GetChecker(k.x, k.y)) << k.x << "," << k.y;
}

// The sounds that the moves, the special checkers and the scoring play are
// the pack's files: each step below starts one more instance of its sound.
TEST_F(ShippedCheckers, TheMovesTheSpecialCheckersAndTheScoringPlayThePacksSounds) {
  // City 4, lot 4: west conveyors along the bottom row.
  SetUpLot(4, 4);
  TBoard& b = match->GetBoard();
  const char* const kFalls[] = {"audio/common/sfx_checker_fall_1.ogg?group=1000", "audio/common/sfx_checker_fall_2.ogg?group=1000",
                                "audio/common/sfx_checker_fall_3.ogg?group=1000", "audio/common/sfx_checker_fall_4.ogg?group=1000",
                                "audio/common/sfx_checker_fall_5.ogg?group=1000"};
  auto FallPlays = [&] {
    int n = 0;
    for (const char* fall : kFalls) n += Plays(fall);
    return n;
  };
  for (const char* fall : kFalls) ASSERT_GE(Plays(fall), 0) << fall << " is not in the pack";

  // A played checker sounds its fall as it nears its cell.
  int falls = FallPlays();
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 8000)) << "state " << match->GetMatchState();
  match->DoMsg(str("@MOVE 0,0"), -1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateTurnOver, 8000)) << "state " << match->GetMatchState();
  EXPECT_EQ(FallPlays(), falls + 1);
  for (int x = 0; x < b.GetWidth(); ++x)
    for (int y = 0; y < b.GetHeight(); ++y)
      if (b.IsOccupied(x, y) && b.GetCellKind(x, y) == kCellPlain && !b.GetChecker(x, y)->IsLevelFall())
        b.PlaceChecker(x, y, TCheckerPtr(), false, TBoard::kPlaceKeep);
  match->SetCurrentSide(0);

  const struct {
    const char* what;
    const char* sound;
    std::function<void()> act;
  } steps[] = {
      {"a checker carried by a conveyor", "audio/metro/sfx_arrow_hop.ogg?group=1000",
       [&] {
         Put(4, 5, eRed, "NormalChecker");
         EXPECT_TRUE(b.ApplyArrows());
       }},
      {"the ghost passing through a hole", "audio/metro/sfx_ghost_slide_thru.ogg?group=1000",
       [&] {
         b.PlaceChecker(1, 4, TCheckerPtr(new TChecker(eNoColor, (TLuaTable*)nullptr, match)), false,
                        TBoard::kPlaceKeep);
         Put(1, 3, eBlack, "Ghost");
         while (b.CollapseColumns()) {
         }
       }},
      {"a fire burning the checker below it", "audio/metro/sfx_flame_burns.ogg?group=1000",
       [&] {
         Put(6, 4, eBlack, "Fire");
         Put(6, 5, eRed, "NormalChecker");
         EXPECT_TRUE(match->FireTest());
       }},
      {"the water's storm", "audio/metro/sfx_water_rains.ogg?group=1000",
       [&] {
         Put(7, 5, eRed, "Fire");
         match->SetCheckerInPlayForTest(Put(7, 4, eBlack, "Water", TBoard::kPlacePlayed));
         RunActions();
       }},
      {"the local side reaching the target", "audio/metro/sfx_win_building.ogg?group=1000",
       [&] { match->AddScore(match->GetPlayerId(), match->GetVictory()); }},
      {"the skill bonus counted up", "audio/metro/sfx_skill_score.ogg?group=1000",
       [&] { match->AwardSkillBonus(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    int before = Plays(step.sound);
    ASSERT_GE(before, 0) << step.sound << " is not in the pack";
    step.act();
    EXPECT_EQ(Plays(step.sound), before + 1);
  }
  // The skill sound loops while the bonus is counted and stops at its end.
  const char* skill = "audio/metro/sfx_skill_score.ogg?group=1000";
  EXPECT_EQ(Playing(skill), 1);
  for (int i = 0; i < 60 && match->GetMatchState() == TMetroGame::eStateSkillBonus; ++i) match->FinishSkillBonus();
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateGameOver);
  EXPECT_EQ(Playing(skill), 0);
  // A new round stops one still counting.
  match->AwardSkillBonus();
  EXPECT_EQ(Playing(skill), 1);
  match->ResetGame();
  EXPECT_EQ(Playing(skill), 0);
  EXPECT_FALSE(Logged("OGG file not found"));
  EXPECT_FALSE(Logged("No Sound Manager"));
}

}  // namespace

namespace {

// What a definition key holds, as the match reads it.
enum class KeyKind { kText, kNumber, kFlag, kList };

// A definition's value of a key in the pack's checker script: its Lua type
// (LUA_TNIL when absent) and, for texts, the text; for lists, the texts.
struct DefValue {
  int type = LUA_TNIL;
  std::string text;
  std::vector<std::string> items;
};

DefValue ReadDefValue(lua_State* L, const std::string& def, const char* key) {
  DefValue v;
  int top = lua_gettop(L);
  lua_getglobal(L, def.c_str());
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_pushstring(L, key);
    lua_gettable(L, -2);
    v.type = lua_type(L, -1);
    if (v.type == LUA_TSTRING) v.text = lua_tostring(L, -1);
    if (v.type == LUA_TTABLE) {
      lua_pushnil(L);
      while (lua_next(L, -2)) {
        if (lua_type(L, -1) == LUA_TSTRING) v.items.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
      }
    }
  }
  lua_settop(L, top);
  return v;
}

// The animation file a name below metro/anim/ opens: the name itself, else
// with ".xml", else with ".anm", as the animation reader looks it up.
std::string AnimationFile(const std::string& name) {
  for (const std::string& c : {name, name + ".xml", name + ".anm"})
    if (InPack("metro/anim/" + c)) return "metro/anim/" + c;
  return std::string();
}

}  // namespace

// The pack's checker definitions and campaign together use every key the
// match reads from a definition, with the kind of value it reads; and every
// file a definition the campaign deals names (its picture, animations,
// sounds and effects) is in the built pack, in the form its reader opens.
TEST_F(ShippedCheckers, TheCampaignUsesEveryDefinitionKeyAndEveryFileItNamesIsInThePack) {
  SetUpLot(0, 0);
  lua_State* L = match->GetCheckerScript()->GetState();
  std::set<std::string> inHands, onMaps;
  std::set<std::string> defs = CampaignDefinitions(*shipped, &inHands, &onMaps);
  ASSERT_GT(inHands.size(), 10u) << "the campaign's hands did not read";
  std::string strings = ShippedText("strings.xml");

  const struct {
    const char* key;
    KeyKind kind;
  } kKeys[] = {
      {"type", KeyKind::kText},         {"image", KeyKind::kText},       {"fall", KeyKind::kText},
      {"map", KeyKind::kText},          {"mapaction", KeyKind::kText},   {"dropanim", KeyKind::kText},
      {"idle", KeyKind::kText},         {"phaseanim", KeyKind::kText},   {"earlySound", KeyKind::kText},
      {"sound", KeyKind::kText},        {"bonussound", KeyKind::kText},  {"fallsound", KeyKind::kText},
      {"hitsound", KeyKind::kText},     {"liftsound", KeyKind::kText},   {"bonus", KeyKind::kNumber},
      {"dir", KeyKind::kNumber},        {"delay1", KeyKind::kNumber},    {"delay2", KeyKind::kNumber},
      {"falltime", KeyKind::kNumber},   {"level", KeyKind::kNumber},     {"self", KeyKind::kFlag},
      {"hangTime", KeyKind::kFlag},     {"keep", KeyKind::kFlag},        {"fireproof", KeyKind::kFlag},
      {"light", KeyKind::kFlag},        {"volatile", KeyKind::kFlag},    {"landedanims", KeyKind::kList},
      {"bonusanim", KeyKind::kList},    {"earlyanims", KeyKind::kList},  {"activeanims", KeyKind::kList},
      {"mapanims", KeyKind::kList},
  };
  auto LuaTypeOf = [](KeyKind k) {
    switch (k) {
      case KeyKind::kText: return LUA_TSTRING;
      case KeyKind::kNumber: return LUA_TNUMBER;
      case KeyKind::kFlag: return LUA_TBOOLEAN;
      case KeyKind::kList: return LUA_TTABLE;
    }
    return LUA_TNIL;
  };
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.key);
    std::vector<std::string> users;
    for (const std::string& def : defs) {
      DefValue v = ReadDefValue(L, def, k.key);
      if (v.type == LUA_TNIL) continue;
      EXPECT_EQ(v.type, LuaTypeOf(k.kind)) << def << " holds another kind of value";
      users.push_back(def);
    }
    EXPECT_FALSE(users.empty()) << "no definition the campaign deals or places uses it";
  }
  // The script's own tables the match reads.
  for (const char* table : {"Scoring", "VNScoring", "FlashSequence", "Helium"}) {
    lua_getglobal(L, table);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE) << table;
    lua_pop(L, 1);
  }

  // Bonus checkers are dealt in some hands and stand on some maps.
  bool handBonus = false, mapBonus = false;
  for (const std::string& def : defs) {
    DefValue bonus = ReadDefValue(L, def, "bonus");
    if (bonus.type != LUA_TNUMBER) continue;
    handBonus = handBonus || inHands.count(def);
    mapBonus = mapBonus || onMaps.count(def);
  }
  EXPECT_TRUE(handBonus);
  EXPECT_TRUE(mapBonus);

  const char* const kTargets[] = {"black", "red", "rock", "wood"};
  for (const std::string& def : defs) {
    SCOPED_TRACE(def);
    // The picture, and the name and description the hover pop-up shows.
    DefValue image = ReadDefValue(L, def, "image");
    if (!image.text.empty()) {
      EXPECT_TRUE(InPack("checkers/" + image.text + ".png") || InPack("checkers/" + image.text)) << image.text;
      std::string key = image.text.substr(0, image.text.find(".xml"));
      for (const std::string& label : {key, key + "Cdesc"})
        EXPECT_NE(strings.find(">" + label + "</Data>"), std::string::npos) << "no label " << label;
    }
    // Sounds under audio/metro/.
    for (const char* key : {"earlySound", "sound", "bonussound", "fallsound", "hitsound", "liftsound"}) {
      DefValue v = ReadDefValue(L, def, key);
      if (!v.text.empty()) {
        EXPECT_TRUE(InPack("audio/metro/" + v.text + ".ogg")) << key << " " << v.text;
      }
    }
    // Effect lists: particle scripts, for each colour a target may have.
    for (const char* key : {"landedanims", "bonusanim", "earlyanims", "activeanims", "mapanims"}) {
      DefValue v = ReadDefValue(L, def, key);
      if (v.type == LUA_TTABLE) {
        EXPECT_FALSE(v.items.empty()) << key << " is an empty list";
      }
      for (const std::string& item : v.items)
        for (const char* target : kTargets) {
          std::string name = item;
          if (size_t at = name.find("%TARGET%"); at != std::string::npos) name.replace(at, 8, target);
          EXPECT_TRUE(InPack(name)) << key << " " << name;
        }
    }
    // Animations below metro/anim/. One found without its extension is the
    // chunked form, and no XML beside it may stand in its way; the chunks
    // read, and the sheet they cut exists.
    for (const char* key : {"idle", "phaseanim"}) {
      DefValue v = ReadDefValue(L, def, key);
      if (v.text.empty()) continue;
      std::string file = AnimationFile(v.text);
      ASSERT_FALSE(file.empty()) << key << " " << v.text;
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".anm") == 0) {
        EXPECT_FALSE(InPack("metro/anim/" + v.text + ".xml"));
        std::string path = std::string(SKV_BINARY_DIR) + "/assets/" + file;
        TAnimDescription anim;
        EXPECT_TRUE(ReadAnimChunkFile(str(path.c_str()), str(v.text.c_str()), &anim)) << file;
        for (const str& problem : CheckAnimationFile(str(path.c_str()))) ADD_FAILURE() << problem.c_str();
      }
    }
    // A drop animation: one description per colour of the side dropping
    // it; it hands the checker back and ends, and every animation its
    // script starts is in the pack.
    DefValue drop = ReadDefValue(L, def, "dropanim");
    if (drop.text.empty()) continue;
    EXPECT_NE(drop.text.find(".xml"), std::string::npos) << "a drop animation without .xml is never played";
    for (const char* colour : {"black", "red"}) {
      std::string name = drop.text;
      if (size_t at = name.find("%TARGET%"); at != std::string::npos) name.replace(at, 8, colour);
      std::string path = std::string(SKV_BINARY_DIR) + "/assets/metro/anim/" + name;
      TAnimDescription anim;
      ASSERT_TRUE(ReadAnimXmlFile(str(path.c_str()), str(name.c_str()), &anim)) << name;
      for (const str& problem : CheckAnimationFile(str(path.c_str()))) ADD_FAILURE() << problem.c_str();
      std::string script = anim.mScript.c_str();
      EXPECT_NE(script.find("ToChecker()"), std::string::npos) << name;
      EXPECT_NE(script.find("done()"), std::string::npos) << name;
      static const std::regex spawned("spawn\\s*\\{\\s*['\"]([^'\"]+)['\"]");
      for (std::sregex_iterator s(script.begin(), script.end(), spawned), end; s != end; ++s) {
        std::string child = (*s)[1].str();
        ASSERT_EQ(child.rfind("metro/anim/", 0), 0u) << child;
        std::string file = AnimationFile(child.substr(11));
        EXPECT_FALSE(file.empty()) << name << " starts " << child;
        // It ends by itself too: the board lets it go only then.
        TAnimDescription sub;
        std::string subPath = std::string(SKV_BINARY_DIR) + "/assets/" + file;
        bool read = file.find(".anm") != std::string::npos ? ReadAnimChunkFile(str(subPath.c_str()), str(child.c_str()), &sub)
                                                            : ReadAnimXmlFile(str(subPath.c_str()), str(child.c_str()), &sub);
        EXPECT_TRUE(read) << file;
        EXPECT_NE(std::string(sub.mScript.c_str()).find("done()"), std::string::npos) << file;
      }
    }
  }
}

namespace {

// A special checker of the pack played as the local side's move onto a
// prepared board: the sounds of its steps, the effects its definition
// lists, and how it stands on the board afterwards.
struct PlayedSpecial {
  const char* definition;
  int city, lot, column;
  std::vector<std::pair<int, int>> below;  // plain checkers put first (column, row)
  bool ownLine;                            // ... all of the local side's colour (else both, by cell)
  std::vector<const char*> sounds;         // names under audio/metro/, each played once
  int effects;                             // effects of its lists, at least
  const char* name;
};

class ShippedSpecialMove : public ShippedCheckers, public testing::WithParamInterface<PlayedSpecial> {};

std::string MetroSound(const char* name) { return std::string("audio/metro/") + name + ".ogg?group=1000"; }

}  // namespace

TEST_P(ShippedSpecialMove, PlaysItsSoundsAndEffects) {
  const PlayedSpecial& k = GetParam();
  SetUpLot(k.city, k.lot);
  for (const auto& cell : k.below)
    Put(cell.first, cell.second, k.ownLine ? match->GetPlayerId() : (cell.first + cell.second) & 1, "NormalChecker");
  DealPlain();
  TCheckerPtr played(new TChecker(match->GetPlayerId(), str(k.definition), match));
  match->SetHandForTest(match->GetPlayerId(), 0, played);
  std::vector<int> before;
  for (const char* s : k.sounds) {
    before.push_back(Plays(MetroSound(s).c_str()));
    ASSERT_GE(before.back(), 0) << s << " is not in the pack";
  }
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 8000)) << "state " << match->GetMatchState();
  match->DoMsg(str::Format("@MOVE %d,0", k.column), -1);
  // Every effect of its lists the match starts on the way to the end of
  // the turn; the checker hidden while a drop animation plays it.
  std::set<const TLuaParticleSystem*> seen;
  bool hidden = false;
  std::string image = played->GetImage().c_str();
  for (int t = 0; t < 15000 && match->GetMatchState() != TMetroGame::eStateTurnOver; ++t) {
    Advance(1);
    for (const auto& e : *match->GetEffectTable())
      if (std::string(e.first.c_str()).rfind("anim", 0) == 0 && e.second.particles) seen.insert(e.second.particles.get());
    if (played->GetSprite() && !played->GetSprite()->mVisible) hidden = true;
  }
  ASSERT_EQ(match->GetMatchState(), TMetroGame::eStateTurnOver) << LogText().substr(LogText().size() > 3000 ? LogText().size() - 3000 : 0);
  for (size_t i = 0; i < k.sounds.size(); ++i)
    EXPECT_EQ(Plays(MetroSound(k.sounds[i]).c_str()), before[i] + 1) << k.sounds[i];
  EXPECT_GE(int(seen.size()), k.effects);
  // A bonus checker's line pays its bonus into the local side's bonus adder.
  if (int bonus = played->GetBonus()) {
    EXPECT_EQ(match->GetScoreAdderTotal(str("bonuscheckerscore")), bonus);
  }
  EXPECT_FALSE(Logged("Failed to load"));
  EXPECT_FALSE(Logged("did not call"));
  EXPECT_FALSE(Logged("did not start"));
  TLuaTable* def = played->GetDefinition();
  // A scripted drop hid the checker and gave it back.
  if (def && !def->GetString("dropanim", str()).empty()) {
    EXPECT_TRUE(hidden);
  }
  if (played->GetSprite() && match->GetBoard().FindChecker(played).x >= 0) {
    EXPECT_TRUE(played->GetSprite()->mVisible);
  }
  // A bonus look that is not kept is gone once the checker has landed.
  if (image.find("bonus") != std::string::npos && !(def && def->GetBool("keep", false))) {
    EXPECT_TRUE(played->GetImage().empty()) << played->GetImage().c_str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pack, ShippedSpecialMove,
    testing::Values(
        // Drops in by its animation onto a block of checkers, fizzes, blows
        // up its eight neighbours (each leaves chips) and itself.
        PlayedSpecial{"Bomb", 0, 0, 3, {{2, 4}, {4, 4}, {2, 5}, {3, 5}, {4, 5}}, false,
                      {"sfx_bomb_fuse", "sfx_bomb_blast"}, 2 + 5, "bomb"},
        // Bores into the checker below it, with dust as it starts and chips
        // from the checker it grinds away.
        PlayedSpecial{"Drill", 0, 0, 3, {{3, 5}}, false, {"sfx_drill_start", "sfx_drill_bore"}, 2, "drill"},
        PlayedSpecial{"ColorFlip", 0, 0, 3, {{2, 5}, {3, 5}, {4, 5}}, false, {"sfx_colorflip_charge", "sfx_colorflip"}, 2,
                      "colorflip"},
        PlayedSpecial{"ChaChaLeft", 0, 0, 3, {{1, 5}, {3, 5}, {5, 5}}, false, {"sfx_chacha_step", "sfx_chacha_slide"}, 1,
                      "chachaleft"},
        PlayedSpecial{"ChaChaRight", 0, 0, 3, {{1, 5}, {3, 5}, {5, 5}}, false, {"sfx_chacha_step", "sfx_chacha_slide"}, 1,
                      "chacharight"},
        // Sinks to the floor with its own fall and landing sounds and dust.
        PlayedSpecial{"Heavy", 0, 0, 3, {}, false, {"sfx_heavy_fall", "sfx_heavy_thud"}, 1, "heavy"},
        // Its star sinks in with a sparkle as it lands; in a line of four it
        // pays its bonus with a chime and a sparkle.
        PlayedSpecial{"LuckyChecker", 0, 2, 3, {{0, 5}, {1, 5}, {2, 5}}, true, {"sfx_bonus_chime"}, 2, "lucky"},
        PlayedSpecial{"GoldChecker", 0, 0, 3, {{0, 5}, {1, 5}, {2, 5}}, true, {"sfx_bonus_coins"}, 2, "gold"}),
    [](const testing::TestParamInfo<PlayedSpecial>& i) { return std::string(i.param.name); });

// The gold checkers of the two lots whose maps hold them stand there from
// the first move, one of each side's colour, with their look kept and their
// idle shine started.
TEST_F(ShippedCheckers, TheMapsGoldCheckersStandOnTheBoardWithTheirLook) {
  for (auto lot : {std::pair<int, int>{3, 3}, std::pair<int, int>{5, 0}}) {
    SCOPED_TRACE(testing::Message() << "city " << lot.first << " lot " << lot.second);
    delete match;
    match = nullptr;
    NewMatch(lot.first, lot.second);
    Advance(60);
    ASSERT_TRUE(match->IsInitialised());
    for (int x : {2, 4}) {
      TCheckerPtr gold = match->GetBoard().GetChecker(x, 5);
      ASSERT_TRUE(gold) << x;
      EXPECT_EQ(gold->GetColor(), x == 2 ? eBlack : eRed);
      EXPECT_EQ(std::string(gold->GetImage().c_str()), "checkers/bonus_gold");
      EXPECT_EQ(gold->GetBonus(), 5000);
      EXPECT_TRUE(gold->IsKeep());
      int idle = 0;
      for (const auto& e : *match->GetEffectTable()) idle += e.second.checker == gold && e.second.animation ? 1 : 0;
      EXPECT_EQ(idle, 1);
    }
  }
}

namespace {

// A flash step of the "morpher" kind in "random" mode draws one of the
// lot's special kinds from the match's own generator, so that both
// programs of an online match, seeded alike, send the same step text;
// other steps draw nothing and leave the generator where it was.
TEST_F(ShippedCheckers, ARandomMorpherFlashStepDrawsOneOfTheLotsSpecialKindsFromTheMatchGenerator) {
  SetUpLot(3, 0);
  TColumnFlash flash;
  TFlashSequenceEntry morpher;
  morpher.mKind = "morpher";
  morpher.mMode = "random";
  TFlashSequenceEntry plain;
  plain.mKind = "morpher";
  auto draw = [this] { return match->GetRandomSpecialType(); };
  // The Brickton drill lot deals fire and drills: the kinds by name.
  const std::set<std::string> kinds = {"Fire", "Drill"};
  std::vector<std::string> first, second;
  for (std::vector<std::string>* run : {&first, &second}) {
    match->GetRandom().Seed(4242);
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(flash.GetStepText(plain, draw), str());
      EXPECT_EQ(flash.GetStepText(TFlashSequenceEntry(), draw), str());
      run->push_back(flash.GetStepText(morpher, draw).c_str());
    }
  }
  EXPECT_EQ(first, second) << "the same seed drew other kinds";
  std::set<std::string> drawn(first.begin(), first.end());
  EXPECT_EQ(drawn, kinds);
}

}  // namespace
