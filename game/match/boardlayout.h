// Board geometry and cell patterns: where the board sits on the screen, the
// numbers of the city boards' art, and the patterns special checkers act on.
#pragma once

#include <vector>

#include "engine/base/displaytypes.h"
#include "engine/base/str.h"

class TBoard;
class TScript;

class TBoardLayout {
 public:
  TBoardLayout() {}
  virtual ~TBoardLayout();

  // Runs the layout script in the given script state after telling it the
  // board size in cells, then reads its tables "Board" and
  // "BackgroundImg". A table that is missing leaves its members as they
  // were. The size is the board's, in cells.
  void Load(TScript* script, const str& path, const TPoint& boardSize);
  // The same in the window manager's script state.
  void Load(const str& path, const TPoint& boardSize);

  // The centre of a cell; cells off the board are computed alike.
  TVec2 CellToPixel(int column, int row) const;
  // The cell under a pixel; each coordinate -1 when outside.
  TPoint PixelToCell(float px, float py) const;

  float mX = 0, mY = 0;
  float mXSpacing = 0, mYSpacing = 0;
  float mBackgroundX = 0, mBackgroundY = 0;
  int32_t mReserved1 = 0, mReserved2 = 0;
  str mImage;
  TPoint mBoardSize;
};

class TBoardConstants {
 public:
  TBoardConstants() {}
  virtual ~TBoardConstants();
  virtual void Unused(int) {}
  // Runs the script in a state of its own; false (values kept) when it
  // fails.
  bool Load(const str& path);

  float kX = 0, kY = 0, kHoleX = 0, kHoleY = 0, kDX = 0, kDY = 0;
};

// Splits a pattern into its lines; returns the column and line of the first
// 'c' of the lines it searched, (-1, -1) without one.
TPoint ParseMapActionPattern(const str& text, std::vector<str>& lines);

class TMapAction {
 public:
  explicit TMapAction(const str& pattern);
  virtual ~TMapAction();
  // The action for one selected board cell; false stops the pattern.
  virtual bool Act(int x, int y) = 0;
  // Acts on every occupied board cell the pattern selects around (x, y).
  void Apply(TBoard& board, int x, int y);

  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  TPoint GetCentre() const { return mCentre; }

 protected:
  std::vector<str> mLines;
  int32_t mWidth;
  int32_t mHeight;
  TPoint mCentre;
  bool mIncludeCentre = false;
};
