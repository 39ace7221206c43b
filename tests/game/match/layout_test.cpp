// Board layout, board constants and map-action patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_picture.h"
#include "game/match/boardlayout.h"
#include "support/script_fixture.h"

namespace {

// Checks the geometry and script data a board is built from, and the small text patterns that
// choose cells around a point. The layout tests turn cells into pixels and back and load the
// numbers from Lua files written on the spot, including broken ones. The pattern tests first parse
// a text into lines and a centre, then apply it to a filled board through an action that records
// each cell it is given.
class LayoutTest : public scripttest::ScriptFixture {};

// Seven columns and six rows of 70 pixels from (100, 50), so the board is 490 pixels wide and 420
// high.
TBoardLayout Layout7x6() {
  TBoardLayout layout;
  layout.mX = 100, layout.mY = 50, layout.mXSpacing = layout.mYSpacing = 70;
  layout.mBoardSize = TPoint(7, 6);
  return layout;
}

TEST_F(LayoutTest, PixelsAndCells) {
  TBoardLayout layout = Layout7x6();
  // The result is the centre of the cell: 100 + 35 and 50 + 35. Rows above the board are allowed,
  // so row -1 gives 50 - 70 + 35 = 15.
  TVec2 p = layout.CellToPixel(0, 0);
  EXPECT_FLOAT_EQ(p.x, 135.0f);
  EXPECT_FLOAT_EQ(p.y, 85.0f);
  TVec2 above = layout.CellToPixel(2, -1);
  EXPECT_FLOAT_EQ(above.x, 275.0f);
  EXPECT_FLOAT_EQ(above.y, 15.0f);
  // Each axis is judged alone, so a point left of the board still has a row: (50, 200) gives -1
  // and 2. The columns sit a few pixels right of the layout's x: 105 is outside, 106 is column 0,
  // 174 is still column 0 and 175 is column 1.
  struct Case {
    float px, py;
    int column, row;
  } cases[] = {{105, 60, -1, 0}, {106, 51, 0, 0},   {594, 469, 6, 5},  {595, 470, -1, -1},
               {50, 200, -1, 2}, {300, 40, 2, -1},  {175, 121, 1, 1}, {174, 120, 0, 1}};
  for (const auto& c : cases) {
    TPoint cell = layout.PixelToCell(c.px, c.py);
    EXPECT_EQ(cell.mX, c.column) << c.px << "," << c.py;
    EXPECT_EQ(cell.mY, c.row) << c.px << "," << c.py;
  }
  // Another size, another set of far edges.
  layout.mBoardSize = TPoint(5, 5);
  // With five columns and rows the far edges move in by the missing cells, to about x 455 and y
  // 400.
  EXPECT_EQ(layout.PixelToCell(454, 399).mX, 4);
  EXPECT_EQ(layout.PixelToCell(456, 401).mX, -1);
  EXPECT_EQ(layout.PixelToCell(456, 401).mY, -1);
}

TEST_F(LayoutTest, LoadReadsTheScriptWithTheBoardSize) {
  TScript script;
  // The script reads gBoardWidth and gBoardHeight, so Load has to set them before it runs the
  // file. The height becomes 6.9 and is cut to 6, while positions keep their fractions.
  std::string path = WriteFile("board.lua",
                               "Board = {x = 100, y = 50.5, xspacing = 70, yspacing = 68,"
                               " width = gBoardWidth, height = gBoardHeight + 0.9, image = 'board9'}\n"
                               "BackgroundImg = {x = -4, y = 12}\n");
  TBoardLayout layout;
  layout.Load(&script, path.c_str(), TPoint(9, 6));
  EXPECT_FLOAT_EQ(layout.mX, 100.0f);
  EXPECT_FLOAT_EQ(layout.mY, 50.5f);
  EXPECT_FLOAT_EQ(layout.mXSpacing, 70.0f);
  EXPECT_FLOAT_EQ(layout.mYSpacing, 68.0f);
  EXPECT_EQ(layout.mBoardSize, TPoint(9, 6));
  EXPECT_EQ(layout.mImage, str("board9"));
  EXPECT_FLOAT_EQ(layout.mBackgroundX, -4.0f);
  EXPECT_FLOAT_EQ(layout.mBackgroundY, 12.0f);

  // A script that fails keeps what was there; a missing table keeps its part.
  TScript fresh;
  std::string bad = WriteFile("bad.lua", "Board = {x = ");
  layout.Load(&fresh, bad.c_str(), TPoint(5, 5));
  // The size passed in is dropped as well when the script fails: it stays 9 by 6, not 5 by 5.
  EXPECT_EQ(layout.mBoardSize, TPoint(9, 6));
  TScript other;
  std::string partial = WriteFile("partial.lua", "BackgroundImg = {x = 3}\n");
  layout.Load(&other, partial.c_str(), TPoint(5, 5));
  EXPECT_FLOAT_EQ(layout.mX, 100.0f);
  EXPECT_FLOAT_EQ(layout.mBackgroundX, 3.0f);
  // A table that is present is read whole: its missing y becomes 0 and does not keep the earlier
  // 12.
  EXPECT_FLOAT_EQ(layout.mBackgroundY, 0.0f);
}

TEST_F(LayoutTest, BoardConstants) {
  TBoardConstants constants;
  EXPECT_FALSE(constants.Load(WriteFile("broken.lua", "kX = ").c_str()));
  EXPECT_FALSE(constants.Load((mDir + "/missing.lua").c_str()));
  EXPECT_FLOAT_EQ(constants.kX, 0.0f);
  ASSERT_TRUE(constants.Load(WriteFile("layout7x6.lua", "kX = 12.5; kY = 30; kHoleX = 4; kHoleY = 6; kDX = 70\n").c_str()));
  EXPECT_FLOAT_EQ(constants.kX, 12.5f);
  EXPECT_FLOAT_EQ(constants.kY, 30.0f);
  EXPECT_FLOAT_EQ(constants.kHoleX, 4.0f);
  EXPECT_FLOAT_EQ(constants.kHoleY, 6.0f);
  EXPECT_FLOAT_EQ(constants.kDX, 70.0f);
  EXPECT_FLOAT_EQ(constants.kDY, 0.0f);
  // A script that fails while running leaves the constants of the last good load in place.
  EXPECT_FALSE(constants.Load(WriteFile("again.lua", "error('no')").c_str()));
  EXPECT_FLOAT_EQ(constants.kX, 12.5f);
}

TEST_F(LayoutTest, PatternsParse) {
  // The centre is the column and line of the c, or (-1, -1) without one. Blank space before the
  // first line is skipped, but spaces at the end of a line are kept. A c that is the very last
  // character of the text is not taken as the centre.
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    int cx, cy;
  } cases[] = {
      {"X\nXcX\nX\n", {"X", "XcX", "X"}, 1, 1},
      {"  \n\t XXX\nXcX\nXXX", {"XXX", "XcX", "XXX"}, 1, 1},
      {"XXXXXXX", {"XXXXXXX"}, -1, -1},
      // An empty line ends the pattern: nothing after it is a line.
      {"XX\n\nXc\n", {"XX"}, -1, -1},
      {"XcX\n\nXX", {"XcX"}, 1, 0},
      {"X\nX\nXc  \n ", {"X", "X", "Xc  "}, 1, 2},
      {"X\nX\nXc", {"X", "X", "Xc"}, -1, -1},
      {"", {}, -1, -1},
      {" \n \t", {}, -1, -1},
  };
  for (const auto& c : cases) {
    std::vector<str> lines;
    TPoint centre = ParseMapActionPattern(c.text, lines);
    std::vector<std::string> got;
    for (const str& l : lines) got.push_back(l.c_str());
    EXPECT_EQ(got, c.lines) << c.text;
    EXPECT_EQ(centre, TPoint(c.cx, c.cy)) << c.text;
  }
}

class TRecordAction : public TMapAction {
 public:
  TRecordAction(const char* pattern, bool self, int stopAfter = -1) : TMapAction(pattern), mStopAfter(stopAfter) {
    mIncludeCentre = self;
  }
  bool Act(int x, int y) override {
    cells.push_back(std::to_string(x) + "," + std::to_string(y));
    // Returning false ends the walk over the pattern. The default of -1 can never equal the count,
    // so such an action runs to the end.
    return int(cells.size()) != mStopAfter;
  }
  std::vector<std::string> cells;
  int mStopAfter;
};

TEST_F(LayoutTest, PatternsActOnOccupiedCells) {
  std::vector<std::string> full7x6 = {"rrrrrrr", "rrrrrrr", "rrrrrrr", "rrrrrrr", "rrrrrrr", "rrrrrrr"};
  struct Case {
    const char* name;
    // The first line sets the width for all lines. In X, XcX, X just the left column is used, and
    // with the centre at (1, 1) a call at (3, 3) acts on column 2, rows 2 to 4. A single line
    // without a centre starts at column 0 whatever x is.
    const char* pattern;
    bool self;
    int stopAfter;
    // Empty cells, holes and cells off the board are passed over, while blocks count as occupied:
    // around (1, 1) the hole above is skipped and the block at the right is acted on.
    std::vector<std::string> board;
    int x, y;
    std::vector<std::string> cells;
  } cases[] = {
      {"first line decides the width", "X\nXcX\nX\n", false, -1, full7x6, 3, 3, {"2,2", "2,3", "2,4"}},
      {"square, centre left out", "XXX\nXcX\nXXX\n", false, -1, full7x6, 6, 5, {"5,4", "6,4", "5,5"}},
      {"square, centre included", "XXX\nXcX\nXXX\n", true, -1, full7x6, 0, 0, {"0,0", "1,0", "0,1", "1,1"}},
      {"only occupied cells", "XXX\nXcX\nXXX\n", false, -1, {".X.", "b.#", "..."}, 1, 1, {"0,1", "2,1"}},
      {"a row without a centre", "XXXXXXX", false, -1, full7x6, 2, 4,
       {"0,4", "1,4", "2,4", "3,4", "4,4", "5,4", "6,4"}},
      {"a short row on a wide board", "XXX", false, -1, {".........", "rrrrrrrrr"}, 5, 1, {"0,1", "1,1", "2,1"}},
      {"a column without a centre", "X\n.\nX\n", false, -1, full7x6, 4, 0, {"4,0", "4,2"}},
      {"stop at once", "XXX\nXcX\nXXX\n", false, 1, full7x6, 3, 3, {"2,2"}},
      {"5x5 corner", "XXX\nXcX\nXXX\n", false, -1, {"rrrrr", "rrrrr", "rrrrr", "rrrrr", "rrrrr"}, 4, 0,
       {"3,0", "3,1", "4,1"}},
      {"empty pattern", "", true, -1, full7x6, 3, 3, {}},
  };
  for (const auto& c : cases) {
    TBoard board(-1, -1);
    boardpic::Fill(board, c.board);
    TRecordAction action(c.pattern, c.self, c.stopAfter);
    action.Apply(board, c.x, c.y);
    EXPECT_EQ(action.cells, c.cells) << c.name;
  }
}

}  // namespace
