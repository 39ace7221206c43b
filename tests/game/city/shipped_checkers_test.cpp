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

#include "support/city_fixture.h"
#include "engine/base/cipher.h"
#include "game/registry/metrospec.h"

using namespace citytest;

namespace {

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
      {"DeadRockLevel4", Level4},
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
        EXPECT_TRUE(std::ifstream(std::string(SKV_BINARY_DIR) + "/assets/metro/anim/" + anim.c_str()).good()) << key;
      }
    }
  }
  // Every name the campaign's hands use is one of these.
  std::string xml = ShippedText("metro/metrospec.xml");
  for (const char* hand : {"<UserHand ", "<AIHand ", "<Multi1 ", "<StartingHand "})
    for (size_t at = xml.find(hand); at != std::string::npos; at = xml.find(hand, at + 1)) {
      std::string element = xml.substr(at, xml.find('>', at) - at);
      std::istringstream attrs(element.substr(element.find(' ')));
      std::string attr;
      while (attrs >> attr) {
        std::string name = attr.substr(0, attr.find('='));
        if (name != "name") {
          EXPECT_TRUE(known.count(name)) << name << " in " << element;
        }
      }
    }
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
