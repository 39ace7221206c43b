// Board map strings: conveyor and stop cells with their decorations, dead
// checkers, holes, the players' notices, and maps that do not fit.
#include <cmath>
#include <memory>

#include "game/city/boardmap.h"
#include "cityboard_fixture.h"
#include "engine/base/xml.h"

using namespace checkertest;
using namespace cityboardtest;

namespace {

constexpr float kPi = 3.14159265358979f;

// Adds the two pictures that the cell decorations are drawn with. They are written after the base
// class has set up, and the decoration checks compare sprites against the textures loaded from
// them.
class BoardMapTest : public CityBoardTest {
 protected:
  void SetUp() override {
    CityBoardTest::SetUp();
    BlankPng("metro/houses/arrow.png", 40, 20);
    BlankPng("metro/houses/dot.png", 20, 20);
  }
};

// The digits point the way they lie on a number pad around 5, and four of the directions also have
// a sign of their own. One arrow picture serves all eight: unturned it points west, positive
// angles turn it clockwise on the screen, and the mirror flag makes it point east. So '7' is west
// turned by pi/4, while '3' is the mirrored arrow turned by the same angle.
TEST_F(BoardMapTest, ConveyorAndStopCharactersGiveFlagsAndTurnedDecorations) {
  struct Case {
    char ch;
    int kind;
    float rotation;
    int mirror;
    const char* picture;
  } cases[] = {
      {'7', kCellNorthwest, kPi / 4, 0, "arrow"},  {'4', kCellWest, 0, 0, "arrow"},
      {'<', kCellWest, 0, 0, "arrow"},             {'1', kCellSouthwest, -kPi / 4, 0, "arrow"},
      {'2', kCellSouth, -kPi / 2, 0, "arrow"},     {'v', kCellSouth, -kPi / 2, 0, "arrow"},
      {'3', kCellSoutheast, kPi / 4, 1, "arrow"},  {'6', kCellEast, 0, 1, "arrow"},
      {'>', kCellEast, 0, 1, "arrow"},             {'9', kCellNortheast, -kPi / 4, 1, "arrow"},
      {'8', kCellNorth, kPi / 2, 0, "arrow"},      {'^', kCellNorth, kPi / 2, 0, "arrow"},
      {'.', kCellStop, 0, 0, "dot"},
  };
  TTextureRef arrow = info->GetAssets().GetTexture("metro/houses/arrow");
  TTextureRef dot = info->GetAssets().GetTexture("metro/houses/dot");
  ASSERT_TRUE(arrow && dot);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.ch));
    // A new game for each character keeps the count of sprites at the end of the loop down to this
    // one cell.
    std::unique_ptr<TTestGame> game(NewGame());
    // Cell (2, 1): the second line's third character.
    ParseBoardLayout(*game, str((std::string("000\n00") + c.ch + "\n").c_str()));
    TBoard& board = game->GetBoard();
    EXPECT_EQ(board.GetCellFlags(2, 1), c.kind);
    const TSpriteRef& decor = board.GetCellDecor(2, 1);
    ASSERT_TRUE(decor);
    EXPECT_TRUE(InLayer(*game, decor));
    EXPECT_EQ(decor->GetLayer(), 125);
    EXPECT_NEAR(decor->mRotation, c.rotation, 1e-5);
    EXPECT_EQ(decor->mDrawFlags, c.mirror);
    EXPECT_FLOAT_EQ(decor->mAlpha, 1.0f);
    EXPECT_EQ(decor->GetTexture(), std::string(c.picture) == "dot" ? dot : arrow);
    // Cells are 70 wide and high, the board's corner is at (100, 50), and 35 is half a cell. The
    // centre of cell (2, 1) is therefore (275, 155).
    EXPECT_FLOAT_EQ(decor->mPosition.x, 2 * 70 + 100 + 35);
    EXPECT_FLOAT_EQ(decor->mPosition.y, 1 * 70 + 50 + 35);
    // Nothing else on the board changed.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x)
        if (x != 2 || y != 1) {
          EXPECT_EQ(board.GetCellFlags(x, y), 0);
          EXPECT_FALSE(board.GetCellDecor(x, y));
        }
    // The decoration is the only sprite made, so the plain '0' cells add nothing to the layer.
    EXPECT_EQ(game->GetSprites().GetSprites().size(), 1u);
  }
}

TEST_F(BoardMapTest, DeadCheckersLevelRowsAndHoles) {
  std::unique_ptr<TTestGame> game(NewGame());
  std::vector<std::string> told;
  // Both players write into the same list, which is what makes the order between them visible.
  game->SetPlayer(0, new TRecordingPlayer(0, &told));
  game->SetPlayer(1, new TRecordingPlayer(1, &told));
  // Rows 2 and 3 are levels 4 and 3 of a 6-row board; row 5 is level 1.
  ParseBoardLayout(*game, "WRhH\n"
                          "05zX\n"
                          "lL\n"
                          "Ll6\n"
                          "\n"
                          "l");
  TBoard& board = game->GetBoard();
  // Lower-case 'l' gives the "dwl" types and upper-case 'L' the "drl" ones. The number at the end
  // is the level, counted from the bottom: 6 - 2 = 4 for row 2 and 6 - 3 = 3 for row 3.
  struct Case {
    int x, y;
    const char* type;
  } dead[] = {{0, 0, "deadwood"}, {1, 0, "deadrock"}, {2, 0, "deadwoodhelium"}, {3, 0, "deadrockhelium"},
              {0, 2, "dwl4"},     {1, 2, "drl4"},     {0, 3, "drl3"},           {1, 3, "dwl3"}};
  for (const Case& c : dead) {
    SCOPED_TRACE(c.type);
    TCheckerPtr checker = board.GetChecker(c.x, c.y);
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->GetColor(), eBlockColor);
    EXPECT_EQ(checker->GetType(), str(c.type));
    TVec2 centre = board.CellToScreen(c.x, c.y);
    // The target is the cell's centre from the start, while the sprite itself is still on its way
    // there.
    EXPECT_FLOAT_EQ(checker->GetTarget().x, centre.x);
    EXPECT_FLOAT_EQ(checker->GetTarget().y, centre.y);
    EXPECT_TRUE(InLayer(*game, checker->GetSprite()));
    // It falls in from above the board.
    EXPECT_LT(checker->GetSprite()->mPosition.y, centre.y);
  }
  // "0", "5" and other letters leave the cell alone.
  for (int x = 0; x < 3; ++x) {
    EXPECT_FALSE(board.GetChecker(x, 1));
    EXPECT_EQ(board.GetCellFlags(x, 1), 0);
  }
  // A hole is kept as a checker without a colour, and it is this checker that blocks the cell.
  TCheckerPtr hole = board.GetChecker(3, 1);
  ASSERT_TRUE(hole);
  EXPECT_EQ(hole->GetColor(), eNoColor);
  EXPECT_TRUE(board.IsBlocked(3, 1));
  // The empty line ended the map: the bottom row's "l" was never read.
  EXPECT_FALSE(board.GetChecker(0, 5));
  // The 'l' in the bottom row would have been on level 1 and logged this refusal, so a quiet log
  // also shows that the row was not read.
  EXPECT_FALSE(Logged("Attempt to put a level checker"));
  // The second player is told first; conveyor and hole alike.
  EXPECT_EQ(told, (std::vector<std::string>{"1 hole 3,1", "0 hole 3,1", "1 dir 2,3 1,0", "0 dir 2,3 1,0"}));
}

TEST_F(BoardMapTest, LevelCheckerOutsideLevelsThreeAndFourIsRefused) {
  std::unique_ptr<TTestGame> game(NewGame());
  // The 'l' stands in row 5 of 6, which is level 6 - 5 = 1. The rows above it are filled with '0'
  // because an empty line would end the map before it.
  ParseBoardLayout(*game, "0\n0\n0\n0\n0\nl");
  EXPECT_FALSE(game->GetBoard().GetChecker(0, 5));
  EXPECT_EQ(LogCount("Attempt to put a level checker on a level other than 3 or 4"), 1);
}

TEST_F(BoardMapTest, MapLargerThanTheBoardTouchesOnlyItsCells) {
  // A 5x5 board given a 9-wide, 7-line map.
  std::unique_ptr<TTestGame> game(NewGame(5, 5));
  // Columns 5 to 8 of the first two lines and the whole of the last two lines lie outside the
  // board and must be dropped. The fifth column and the fifth line are the last that count.
  ParseBoardLayout(*game, "....W....\n"
                          "0000X6666\n"
                          "0\n0\n"
                          "....<\n"
                          "WWWWW\n"
                          "XXXXX");
  TBoard& board = game->GetBoard();
  EXPECT_EQ(board.GetCellFlags(3, 0), kCellStop);
  EXPECT_EQ(board.GetChecker(4, 0)->GetColor(), eBlockColor);
  EXPECT_EQ(board.GetChecker(4, 1)->GetColor(), eNoColor);
  EXPECT_EQ(board.GetCellFlags(4, 4), kCellWest);
  // Cells outside the board must be left out before the board is asked for them, so neither range
  // condition may turn up in the log.
  EXPECT_FALSE(Logged("x<mWidth"));
  EXPECT_FALSE(Logged("y<mHeight"));
  EXPECT_TRUE(Logged("Board map is larger than the 5x5 board"));
  // Eight stops and a west conveyor: nothing more.
  int sprites = 0;
  // The four dots in row 0 and the four in row 4 are stops, and '<' is the conveyor: 4 + 4 + 1 =
  // 9. The dead checker and the hole carry no decoration.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) sprites += board.GetCellDecor(x, y) ? 1 : 0;
  EXPECT_EQ(sprites, 9);
}

TEST_F(BoardMapTest, LeadingBlanksOfTheFirstLineShiftItOnly) {
  std::unique_ptr<TTestGame> game(NewGame());
  // The blanks at the very start are skipped, so the first dot lands in column 0. In the second
  // line each blank takes up a cell, which puts its dot in column 2.
  ParseBoardLayout(*game, "  .\n  .");
  EXPECT_EQ(game->GetBoard().GetCellFlags(0, 0), kCellStop);
  EXPECT_EQ(game->GetBoard().GetCellFlags(2, 1), kCellStop);
  EXPECT_EQ(game->GetBoard().GetCellFlags(0, 1), 0);
}

TEST_F(BoardMapTest, RowsJoinFromTheBoardElement) {
  // Each row found is followed by a line break. Missing and empty rows are left out altogether,
  // since an empty line would end the map when it is parsed. So map_01 and map_04 become
  // neighbours, and without a height no row is read.
  struct Case {
    const char* xml;
    const char* text;
  } cases[] = {
      {"<Board height=\"6\"/>", ""},
      {"<Board height=\"6\" map_01=\"..\" map_03=\"\" map_04=\"XX\"/>", "..\nXX\n"},
      // Rows past "height" are not looked for.
      {"<Board height=\"2\" map_00=\"W\" map_02=\"R\"/>", "W\n"},
      {"<Board map_00=\"W\"/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TXmlElement doc;
    ASSERT_TRUE(doc.ParseString(c.xml));
    // The parsed document is the parent of its root element, so Board is fetched as a child.
    EXPECT_EQ(std::string(JoinBoardMapRows(doc.FindChild("Board")).c_str()), c.text);
  }
  // A missing Board element gives an empty text.
  EXPECT_TRUE(JoinBoardMapRows(nullptr).empty());
}

}  // namespace
