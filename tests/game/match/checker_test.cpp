// Checkers made from their definitions: kinds, flags and landed states,
// base pictures and overlays, missing tables, redefinition and screen
// positions.
#include <cstdio>

#include "support/checker_fixture.h"
#include "engine/sprite/luaparticlesystem.h"

using namespace checkertest;

namespace {

// Builds checkers from named definitions inside a test game and checks what each one becomes: its
// kind, fall flags, behaviour object, sprite and overlay. Most tests call game.Make with a colour
// and a definition name, then change the checker through Redefine, the look-clearing calls or the
// idle animation calls. The base picture is the checker's own sprite and the overlay is a child of
// it, so replacing a look shows up in the child list. Blank pictures are written first where a
// test needs textures to load.
class CheckerDefTest : public CheckerTest {};

TEST_F(CheckerDefTest, EveryKindComesFromItsDefinition) {
  // The columns do not follow from one another. HeavyVolatile has kind Normal and the ordinary
  // behaviour, yet it falls heavily and lands as 21; HeavyMapAction is heavy too but lands as 18.
  struct Case {
    const char* definition;
    int kind;
    const char* kindKey;
    int landed;
    bool slow, heavy, level, animated;
    const char* behaviour;
  } cases[] = {
      {"NormalChecker", Normal, "normal", 23, false, false, false, false, "ordinary"},
      {"HeavyChecker", Heavy, "heavy", 21, false, true, false, false, "heavy"},
      {"ShiftLeftChecker", ShiftLeft, "cha-cha-left", 18, false, false, false, false, "ordinary"},
      {"ShiftRightChecker", ShiftRight, "cha-cha-right", 23, false, false, false, true, "ordinary"},
      {"HeliumChecker", Helium, "helium", 23, true, false, false, false, "helium"},
      {"Level3Checker", Level3, "level3", 23, false, false, true, false, "level"},
      {"Level4Checker", Level4, "level4", 23, false, false, true, false, "level"},
      {"FireChecker", Fire, "fire", 23, false, false, false, false, "ordinary"},
      {"WaterChecker", Water, "water", 23, true, false, false, false, "ordinary"},
      {"BombChecker", Bomb, "bomb", 18, false, false, false, false, "ordinary"},
      {"DrillChecker", Drill, "drill", 18, false, false, false, false, "ordinary"},
      {"FlipChecker", ColorFlip, "flip", 18, false, false, false, false, "ordinary"},
      {"GhostChecker", Ghost, "ghost", 23, false, false, false, false, "ordinary"},
      {"HeavyVolatile", Normal, "normal", 21, false, true, false, false, "ordinary"},
      {"HeavyMapAction", Normal, "normal", 18, false, true, false, false, "ordinary"},
  };
  TTestGame game;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    TCheckerPtr checker = game.Make(eRed, c.definition);
    EXPECT_EQ(checker->GetKind(), c.kind);
    EXPECT_EQ(std::string(checker->GetKindKey().c_str()), c.kindKey);
    EXPECT_EQ(checker->GetLandedState(), c.landed);
    EXPECT_EQ(checker->IsSlowFall(), c.slow);
    EXPECT_EQ(checker->IsHeavyFall(), c.heavy);
    EXPECT_EQ(checker->IsLevelFall(), c.level);
    EXPECT_EQ(checker->HasAnimatedOverlay(), c.animated);
    // A result of 0 means that the image name starts with this folder, not merely that it contains
    // it.
    EXPECT_EQ(checker->GetImage().find("checkers/"), 0);
    TCheckerBehavior* b = checker->GetBehavior();
    ASSERT_NE(b, nullptr);
    // The behaviour is told by its run-time class. An object that is none of the three special
    // classes falls through to ordinary.
    std::string kind = dynamic_cast<THeavyBehavior*>(b)    ? "heavy"
                       : dynamic_cast<TLevelBehavior*>(b)  ? "level"
                       : dynamic_cast<THeliumBehavior*>(b) ? "helium"
                                                           : "ordinary";
    EXPECT_EQ(kind, c.behaviour);
    // The reset gives 23 whatever the definition asked for, so a bomb goes from 18 to 23.
    checker->ResetLandedState();
    EXPECT_EQ(checker->GetLandedState(), 23);
  }
  TCheckerPtr bomb = game.Make(eBlack, "BombChecker");
  EXPECT_TRUE(bomb->IsFire());
  TCheckerPtr flip = game.Make(eBlack, "FlipChecker");
  EXPECT_TRUE(flip->IsSelf());
  // The action is a pattern of three lines: one cell above, the checker's own cell as the centre,
  // and one cell below.
  EXPECT_EQ(std::string(flip->GetMapAction().c_str()), "X\nc\nX");
  TCheckerPtr bonus = game.Make(eBlack, "BonusChecker");
  EXPECT_EQ(bonus->GetBonus(), 250);
  EXPECT_TRUE(bonus->IsKeep());
  // Level rows count from the bottom of the board.
  EXPECT_EQ(dynamic_cast<TLevelBehavior*>(game.Make(eRed, "Level3Checker")->GetBehavior())->GetTargetRow(), 3);
  // Board rows are numbered from 0 at the top, so with six rows the third from the bottom is 6 - 3
  // = 3 and the fourth is 6 - 4 = 2.
  EXPECT_EQ(dynamic_cast<TLevelBehavior*>(game.Make(eRed, "Level4Checker")->GetBehavior())->GetTargetRow(), 2);
}

TEST_F(CheckerDefTest, BasePicturesByColourAndGame) {
  for (const char* name : {"red", "black", "rock", "wood", "red_classic", "black_classic"})
    BlankPng(std::string("checkers/") + name + ".png", 70, 70);
  // The logos differ in width so that both scales are met: 64 pixels is drawn at 0.5 and 32 pixels
  // at 1.0. Their centring points are 32 and 16, measured in unscaled texture pixels.
  BlankPng("checkers/red_logo.png", 64, 64);
  BlankPng("checkers/black_logo.png", 32, 32);
  struct Case {
    bool city;
    int color;
    const char* definition;
    const char* base;  // null: no picture
    const char* overlay;
  } cases[] = {
      {true, eRed, "NormalChecker", "checkers/red", "checkers/red_logo"},
      {true, eBlack, "NormalChecker", "checkers/black", "checkers/black_logo"},
      {true, eBlockColor, "RockBlock", "checkers/rock", nullptr},
      {true, eBlockColor, "NormalChecker", "checkers/wood", nullptr},
      {true, eNoColor, "NormalChecker", nullptr, nullptr},
      {false, eRed, "NormalChecker", "checkers/red_classic", nullptr},
      {false, eBlack, "NormalChecker", "checkers/black_classic", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.city ? "city " : "classic ") + std::to_string(c.color));
    // Declared before the checker, so the game is destroyed after the checker that was given its
    // address.
    TTestGame game(c.city);
    TCheckerPtr checker = c.city ? game.Make(c.color, c.definition) : TCheckerPtr(new TChecker(c.color, str(c.definition), &game));
    ASSERT_TRUE(checker->GetSprite());
    EXPECT_EQ(checker->GetSprite()->GetLayer(), 100);
    // A colour without a picture still has a sprite in layer 100; just its texture is empty.
    if (c.base) {
      ASSERT_TRUE(checker->GetTexture());
      EXPECT_NE(std::string(checker->GetTexture()->GetSourceName().c_str()).find(c.base), std::string::npos);
      EXPECT_EQ(checker->GetSprite()->GetTexture(), checker->GetTexture());
    } else {
      EXPECT_FALSE(checker->GetTexture());
    }
    if (c.overlay) {
      ASSERT_TRUE(checker->GetOverlay());
      ASSERT_TRUE(checker->GetOverlay()->GetTexture());
      EXPECT_NE(std::string(checker->GetOverlay()->GetTexture()->GetSourceName().c_str()).find(c.overlay), std::string::npos);
      EXPECT_EQ(checker->GetOverlay()->GetLayer(), 0);
      ASSERT_EQ(checker->GetSprite()->GetChildren().size(), 1u);
      // A 64-pixel overlay is drawn at half size, every still overlay centred.
      int w = checker->GetOverlay()->GetTexture()->GetWidth();
      EXPECT_FLOAT_EQ(checker->GetOverlay()->mScale, w == 64 ? 0.5f : 1.0f);
      ASSERT_NE(checker->GetOverlay()->GetRegistrationPoint(), nullptr);
      EXPECT_FLOAT_EQ(checker->GetOverlay()->GetRegistrationPoint()->x, w * 0.5f);
    } else if (c.city) {
      // (A classic game shows no overlay while the registry lists it in
      // front; that listing is the classic game's own business.)
      EXPECT_TRUE(checker->GetSprite()->GetChildren().empty());
    }
  }
}

TEST_F(CheckerDefTest, ColourNames) {
  TTestGame game;
  EXPECT_STREQ(game.Make(eBlack, "NormalChecker")->GetColorName().c_str(), "black");
  EXPECT_STREQ(game.Make(eRed, "NormalChecker")->GetColorName().c_str(), "red");
  // For the block colour the name depends on the definition as well: RockBlock gives rock and
  // NormalChecker gives wood, the same split as in the base pictures.
  EXPECT_STREQ(game.Make(eBlockColor, "RockBlock")->GetColorName().c_str(), "rock");
  EXPECT_STREQ(game.Make(eBlockColor, "NormalChecker")->GetColorName().c_str(), "wood");
  EXPECT_STREQ(game.Make(eNoColor, "NormalChecker")->GetColorName().c_str(), "none");
}

TEST_F(CheckerDefTest, AMissingTableOrAWrongColourIsLoggedAndGivesAPlainChecker) {
  TTestGame game;
  // An unknown name is no failure for the caller: the checker comes back usable, with kind Normal,
  // a null definition, an empty image name and a behaviour object. Code that reads GetDefinition
  // must therefore allow for null.
  TCheckerPtr lost = game.Make(eRed, "NoSuchChecker");
  EXPECT_TRUE(Logged("Table not found ! 'NoSuchChecker'"));
  EXPECT_EQ(lost->GetKind(), Normal);
  EXPECT_EQ(lost->GetDefinition(), nullptr);
  ASSERT_NE(lost->GetBehavior(), nullptr);
  // Comparing typeid asks for exactly the base class; a dynamic_cast would also accept the heavy,
  // level and helium classes derived from it.
  EXPECT_EQ(typeid(*lost->GetBehavior()), typeid(TCheckerBehavior));
  EXPECT_STREQ(lost->GetImage().c_str(), "");

  // Colour 2 has no base picture. The log then holds the text "false", and the checker is still
  // made, without a texture.
  TCheckerPtr odd = game.Make(2, "NormalChecker");
  EXPECT_TRUE(Logged("false"));
  EXPECT_FALSE(odd->GetTexture());
}

TEST_F(CheckerDefTest, BonusAndSpecialLooksAreClearedSeparately) {
  BlankPng("checkers/bonus_star.png", 40, 40);
  BlankPng("checkers/heavy.png", 40, 40);
  BlankPng("checkers/red_logo.png", 40, 40);
  TTestGame game;
  TCheckerPtr bonus = game.Make(eRed, "BonusChecker");
  // The two clearing calls exclude each other: ClearSpecialLook passes over a bonus look and
  // DropBonusLook passes over the rest, so a caller that wants a bare checker needs both.
  bonus->ClearSpecialLook();  // a bonus look stays
  EXPECT_STREQ(bonus->GetImage().c_str(), "checkers/bonus_star");
  bonus->DropBonusLook();
  EXPECT_STREQ(bonus->GetImage().c_str(), "");

  TCheckerPtr heavy = game.Make(eRed, "HeavyChecker");
  heavy->DropBonusLook();  // not a bonus look
  EXPECT_STREQ(heavy->GetImage().c_str(), "checkers/heavy");
  // This reference keeps the old sprite alive, so the new overlay cannot be given the same address
  // and the comparison below means something.
  TSpriteRef oldOverlay = heavy->GetOverlay();
  heavy->ClearSpecialLook();
  EXPECT_STREQ(heavy->GetImage().c_str(), "");
  ASSERT_TRUE(heavy->GetOverlay());
  EXPECT_NE(heavy->GetOverlay(), oldOverlay);
  // Clearing the special look brings back the colour's own logo; the checker is not left without
  // an overlay.
  EXPECT_NE(std::string(heavy->GetOverlay()->GetTexture()->GetSourceName().c_str()).find("red_logo"), std::string::npos);
}

TEST_F(CheckerDefTest, AReplacedOverlayFadesOutOver800Milliseconds) {
  BlankPng("checkers/heavy.png", 40, 40);
  BlankPng("checkers/red_logo.png", 40, 40);
  TTestGame game;
  TCheckerPtr heavy = game.Make(eRed, "HeavyChecker");
  game.AddSprite(heavy->GetSprite());  // its tree now has a task list
  TSpriteRef old = heavy->GetOverlay();
  heavy->ClearSpecialLook();
  // During the fade both overlays hang under the base sprite, the new logo and the old picture, so
  // code that counts children must expect two for a while.
  ASSERT_EQ(heavy->GetSprite()->GetChildren().size(), 2u);
  // After 406 of the 800 ms the alpha is 1 - 406 / 800 = 0.4925, which is inside the tolerance
  // around 0.5.
  Run(game, 406);
  EXPECT_NEAR(old->mAlpha, 0.5f, 0.03f);
  EXPECT_EQ(heavy->GetSprite()->GetChildren().size(), 2u);
  // The total is now 826 ms, past the end of the fade, so the old overlay has been taken out of
  // the tree. The test's own reference keeps it alive for the parent check.
  Run(game, 420);
  EXPECT_EQ(heavy->GetSprite()->GetChildren().size(), 1u);
  EXPECT_EQ(old->mParent, nullptr);
  // Without a task list in reach the old overlay goes at once.
  TCheckerPtr loose = game.Make(eRed, "HeavyChecker");
  loose->ClearSpecialLook();
  EXPECT_EQ(loose->GetSprite()->GetChildren().size(), 1u);
}

TEST_F(CheckerDefTest, RedefineKeepsThePositionAndTheBoardCell) {
  TTestGame game;
  TCheckerPtr c = game.Make(eBlack, "FireChecker");
  game.GetBoard().PlaceChecker(2, 5, c, false, 2);
  // This place differs from the centre of cell (2, 5), which is (275, 435), so the checks below
  // prove that the position is carried over and not worked out again from the cell.
  c->GetSprite()->SetPositionXYZ(TVec3{123.0f, 456.0f, 0.5f});
  TSpriteRef before = c->GetSprite();
  // The checker object stays the same and just its contents change, which is why the board cell
  // needs no update. The sprite is a new one, so it has to replace the old one in the game's
  // layer; a sprite reference taken earlier is stale afterwards.
  c->Redefine("WaterChecker", &game);
  EXPECT_EQ(c->GetKind(), Water);
  EXPECT_FALSE(c->IsFire());
  EXPECT_NE(c->GetSprite(), before);
  EXPECT_FALSE(InLayer(game, before));
  EXPECT_TRUE(InLayer(game, c->GetSprite()));
  EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.x, 123.0f);
  EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.y, 456.0f);
  EXPECT_EQ(game.GetBoard().GetChecker(2, 5), c);
  EXPECT_EQ(c->GetBehavior() != nullptr, true);
}

TEST_F(CheckerDefTest, ScreenPositionsOfRealCheckers) {
  TTestGame game;
  TCheckerPtr on = game.Make(eRed, "NormalChecker");
  game.GetBoard().PlaceChecker(3, 4, on, true, 1);
  TVec2 at = game.GetBoard().GetCheckerScreenPos(on);
  // Cells are 70 pixels apart and the first is centred on (135, 85): 135 + 3 * 70 = 345 and 85 + 4
  // * 70 = 365.
  EXPECT_FLOAT_EQ(at.x, 345.0f);
  EXPECT_FLOAT_EQ(at.y, 365.0f);
  // A checker that stands on no cell gets the fixed position (1000, 0) instead of an error.
  TVec2 off = game.GetBoard().GetCheckerScreenPos(game.Make(eRed, "NormalChecker"));
  EXPECT_FLOAT_EQ(off.x, 1000.0f);
  EXPECT_FLOAT_EQ(off.y, 0.0f);
  // Placing with animation starts the sprite over the column, in the layer.
  EXPECT_FLOAT_EQ(on->GetSprite()->mPosition.x, 345.0f);
  // The start height is 85 - 70 = 15, one cell above the top row. The board already reports the
  // final cell while the sprite still has to fall there.
  EXPECT_FLOAT_EQ(on->GetSprite()->mPosition.y, 15.0f);
  EXPECT_TRUE(InLayer(game, on->GetSprite()));
  EXPECT_NE(ForceOf<TDropMotion>(on), nullptr);
}

}  // namespace

namespace {

// Follows one burning checker through the effect table, from starting its animation to putting it
// out and stopping it.
TEST_F(CheckerDefTest, IdleAnimationsAndEmbersLiveInTheEffectTable) {
  TTestGame game;
  TCheckerPtr fire = game.Make(eRed, "FireChecker"), plain = game.Make(eRed, "NormalChecker");
  char key[64];
  // The key is made from the checker's address, so it belongs to that one object, and the embers
  // entry adds a suffix to the same key.
  snprintf(key, sizeof key, "idle%lx", (unsigned long)(uintptr_t)fire.get());
  plain->StartIdleAnimation(&game);  // no idle animation of its own
  EXPECT_TRUE(game.effects.empty());
  fire->StartIdleAnimation(&game);
  // The size is checked before the lookups, because indexing a map with a missing key would itself
  // add an entry.
  ASSERT_EQ(game.effects.size(), 2u);
  EXPECT_EQ(game.effects[key].checker, fire);
  EXPECT_TRUE(game.effects[key].animation);
  // Taken out of the table so that the same particle system can be asked before and after the fire
  // is put out.
  auto embers = game.effects[str(key) + "embers"].particles;
  ASSERT_TRUE(embers);
  EXPECT_STREQ(fire->GetIdle().c_str(), "");
  fire->StartIdleAnimation(&game);  // once per checker
  EXPECT_EQ(game.effects.size(), 2u);
  EXPECT_FALSE(embers->IsDone());
  // Putting out the fire ends the embers; the animation entry is removed by the separate
  // StopIdleAnimation call.
  fire->ExtinguishFire(&game);
  EXPECT_TRUE(embers->IsDone());
  fire->StopIdleAnimation(&game);
  EXPECT_EQ(game.effects.count(key), 0u);
}

}  // namespace
