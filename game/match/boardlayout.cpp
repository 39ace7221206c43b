/*
 * Reads a board's screen geometry and art numbers from Lua scripts, converts between cells and
 * pixels, and runs text patterns over board cells. TBoardLayout::Load fills the origin, spacing
 * and cell counts that the two conversions compute with, so it has to come before them. A pattern
 * is split into lines once, when its action is constructed; Apply then maps those lines onto the
 * board and calls the subclass's Act.
 */
#include "game/match/boardlayout.h"

#include <cctype>
#include <memory>

#include "game/match/board.h"
#include "engine/base/log.h"
#include "engine/base/numconv.h"
#include "engine/script/script.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

TBoardLayout::~TBoardLayout() = default;

void TBoardLayout::Load(const str& path, const TPoint& boardSize) {
  TWindowManager* wm = GetWindowManager();
  if (!wm || !wm->GetScript()) {
    LogMessage("No script state to load the board layout %s", path.c_str());
    return;
  }
  Load(wm->GetScript(), path, boardSize);
}

void TBoardLayout::Load(TScript* script, const str& path, const TPoint& boardSize) {
  // The size goes in as globals before the script runs, so that the script can build its tables
  // from it.
  script->DoLuaString(str::Format("gBoardWidth=%d; gBoardHeight=%d", boardSize.mX, boardSize.mY));
  script->RunScript(path);
  if (std::unique_ptr<TLuaTable> board{script->GetGlobalTable("Board")}) {
    mX = float(board->GetNumber("x", 0.0));
    mY = float(board->GetNumber("y", 0.0));
    mXSpacing = float(board->GetNumber("xspacing", 0.0));
    mYSpacing = float(board->GetNumber("yspacing", 0.0));
    // The cell counts kept here come from the table, not from boardSize.
    mBoardSize.mY = TruncToInt(board->GetNumber("height", 0.0));
    mBoardSize.mX = TruncToInt(board->GetNumber("width", 0.0));
    mImage = board->GetString("image", str(""));
  }
  if (std::unique_ptr<TLuaTable> back{script->GetGlobalTable("BackgroundImg")}) {
    mBackgroundX = float(back->GetNumber("x", 0.0));
    mBackgroundY = float(back->GetNumber("y", 0.0));
  }
}

TVec2 TBoardLayout::CellToPixel(int column, int row) const {
  return TVec2(float(column) * mXSpacing + mX + 35.0f, float(row) * mYSpacing + mY + 35.0f);
}

TPoint TBoardLayout::PixelToCell(float px, float py) const {
  float left = float(TruncToInt(mX) + 5);
  TPoint cell(-1, -1);
  // A pixel on an edge counts as outside, and a zero spacing makes the range empty, so it is never
  // divided by. With mX 100 and spacing 50, left is 105 and px 235 gives 130 / 50 = 2.6, column 2.
  if (px > left && px < left + float(mBoardSize.mX) * mXSpacing) cell.mX = TruncToInt((px - left) / mXSpacing);
  if (py > mY && py < mY + float(mBoardSize.mY) * mYSpacing) cell.mY = TruncToInt((py - mY) / mYSpacing);
  return cell;
}

TBoardConstants::~TBoardConstants() = default;

bool TBoardConstants::Load(const str& path) {
  std::unique_ptr<TScript> script(new TScript());
  if (!script->RunScript(path)) return false;
  kX = float(script->GetGlobalNumber("kX"));
  kY = float(script->GetGlobalNumber("kY"));
  kHoleX = float(script->GetGlobalNumber("kHoleX"));
  kHoleY = float(script->GetGlobalNumber("kHoleY"));
  kDX = float(script->GetGlobalNumber("kDX"));
  kDY = float(script->GetGlobalNumber("kDY"));
  return true;
}

namespace {
// The cast is needed because isspace is undefined for negative char values.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

// Leading blanks are dropped, the first line's indentation included, while later lines keep
// theirs. The centre's row is the vector's size when its line is reached, so the vector must come
// in empty.
TPoint ParseMapActionPattern(const str& text, std::vector<str>& lines) {
  int start = 0;
  while (start < text.length() && IsSpace(text.at(start))) ++start;
  str rest = text.substr(start);
  TPoint centre(-1, -1);
  for (;;) {
    int brk = rest.find('\n');
    // An empty line ends the pattern: nothing after it is read.
    if (brk == 0) return centre;
    // Text after the last line break is not searched for a centre: "XcX" alone gives (-1, -1), but
    // with a line break after it (1, 0).
    if (brk < 0) break;
    str line = rest.substr(0, brk);
    if (centre.mX < 0) {
      int c = line.find('c');
      if (c >= 0) centre = TPoint(c, int(lines.size()));
    }
    lines.push_back(line);
    rest = rest.substr(brk + 1);
  }
  int end = rest.length();
  while (end > 0 && IsSpace(rest.at(end - 1))) --end;
  if (end > 0) lines.push_back(rest.substr(0, end));
  return centre;
}

TMapAction::TMapAction(const str& pattern) {
  mCentre = ParseMapActionPattern(pattern, mLines);
  mWidth = mLines.empty() ? 0 : mLines[0].length();
  mHeight = int32_t(mLines.size());
}

TMapAction::~TMapAction() = default;

void TMapAction::Apply(TBoard& board, int x, int y) {
  const int W = board.GetWidth(), H = board.GetHeight();
  int i0, i1, j0, j1, dx = 0, dy = 0;
  bool alongRow = false, alongColumn = false;
  if (mCentre.mX >= 0) {
    dx = x - mCentre.mX;
    dy = y - mCentre.mY;
    // Clips the pattern to the board. With x = 0, centre column 1 and width 3, dx is -1 and i runs
    // over 1 and 2, which are board columns 0 and 1.
    i0 = std::max(0, -dx), i1 = std::min(mWidth, W - dx);
    j0 = std::max(0, -dy), j1 = std::min(mHeight, H - dy);
  } else if (mHeight == 1) {
    // A single line without a centre is laid along row y from board column 0; x plays no part.
    alongRow = true;
    i0 = 0, i1 = W, j0 = 0, j1 = 1;
  } else if (mHeight > 1) {
    // Several lines without a centre run down column x: the first character of line j decides for
    // board row j, and y is ignored.
    alongColumn = true;
    i0 = 0, i1 = 1, j0 = 0, j1 = H;
  } else {
    return;
  }
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) {
      // Lines shorter than the first read as blank past their end, and so
      // do lines past the pattern's last when it runs down the column.
      const str* line = j < int(mLines.size()) ? &mLines[j] : nullptr;
      char ch = (line && i < line->length()) ? line->at(i) : 0;
      int bx = i + dx, by = j + dy;
      if (alongRow) bx = i, by = y;
      if (alongColumn) bx = x, by = j;
      // A false from Act ends the whole pattern, not only this line.
      if ((ch == 'X' || (ch == 'c' && mIncludeCentre)) && board.IsOccupied(bx, by) && !Act(bx, by)) return;
    }
}
