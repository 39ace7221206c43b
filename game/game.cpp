/*
 * Scans the board for runs of one colour and turns those that count into scored line records.
 * FindLines walks the columns, rows and diagonals through ScanLine, which feeds the cells to a
 * TLineRun; the run collects neighbours of one colour and, when it closes, hands them to AddLine.
 * The place state a checker got when it was put on the board helps decide whether a short run
 * counts, so FindLines resets those states only after the last scan.
 */
#include "game.h"

#include <algorithm>

#include "log.h"
#include "numconv.h"
#include "script.h"

TGame::TGame() : mBoard(-1, -1) {}

TGame::~TGame() = default;

void TGame::OnCheckerPlaced(int, int, const TCheckerPtr&) {}

void TGame::AwardSpecialCheckerBonus(const str&, const TVec2&) {}

int TGame::GetLineScore(int length) const {
  if (!mScoring) return 0;
  return TruncToInt(mScoring->GetNumberAt(length, 0.0));
}

int TGame::FindLines(TLineList& lines) {
  int w = mBoard.GetWidth(), h = mBoard.GetHeight();
  for (int x = 0; x < w; ++x) {
    ScanLine(lines, x, h - 1, 0, -1);
    ScanLine(lines, x, 0, 1, 1);
    ScanLine(lines, x, 0, -1, 1);
  }
  for (int y = 0; y < h; ++y) {
    ScanLine(lines, 0, y, 1, 0);
    // Row 0 is left out because the first loop already started both diagonals from every top cell;
    // the corner ones would be added twice.
    if (y > 0) {
      ScanLine(lines, 0, y, 1, 1);
      ScanLine(lines, w - 1, y, -1, 1);
    }
  }
  int filled = 0;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      if (mBoard.IsOccupied(x, y)) {
        ++filled;
        mBoard.GetChecker(x, y)->SetPlaceState(0);
      } else if (mBoard.IsBlocked(x, y)) {
        ++filled;
      }
    }
  return filled;
}

void TGame::ScanLine(TLineList& lines, int x, int y, int dx, int dy) {
  TLineRun run(this, &lines);
  int w = mBoard.GetWidth(), h = mBoard.GetHeight();
  for (; x >= 0 && x < w && y >= 0 && y < h; x += dx, y += dy) run.AddCell(mBoard.GetChecker(x, y), x, y);
  run.Close();
}

void TGame::AddLine(TLineList& lines, const TBoardCell* cells, int length, int color, int score) {
  length = std::clamp(length, 0, kMaxLineCells);
  TLineRecord record;
  std::copy(cells, cells + length, record.mCells);
  record.mLength = length;
  record.mColor = color;
  record.mScore = score;
  lines.push_front(record);
  str text = str::Format("  Adding: %d: ", length);
  for (int i = 0; i < length; ++i) text += str::Format(" (%d,%d)", cells[i].x, cells[i].y);
  LogMessage("%s", text.c_str());
}

TLineRun::TLineRun(TGame* game, TLineList* lines)
    : mGame(game), mLines(lines), mCountPlayedOnly(game->GetCountPlayedOnly()) {
  Reset();
}

void TLineRun::Reset() {
  mCount = 0;
  mHasJustPlaced = mHasMoved = mHasOld = false;
  mColor = 2;
}

bool TLineRun::AddCell(const TCheckerPtr& checker, int x, int y) {
  if (!checker || checker->GetColor() == eNoColor || checker->GetColor() == eBlockColor) return Close();
  if (mColor != 2 && checker->GetColor() != mColor) {
    // Close sets the colour back to 2, which stands for no colour yet, so the nested call starts a
    // new run with this checker and cannot recurse again.
    bool kept = Close();
    AddCell(checker, x, y);
    return kept;
  }
  // Runs longer than a record holds keep their first cells; no board in
  // use is that wide.
  if (mCount < kMaxLineCells) mCells[mCount] = {x, y};
  ++mCount;
  mColor = checker->GetColor();
  switch (checker->GetPlaceState()) {
    case 0: mHasOld = true; break;
    case 1: mHasJustPlaced = true; break;
    case 2: mHasMoved = true; break;
    default: break;
  }
  return false;
}

bool TLineRun::Close() {
  // With mCountPlayedOnly true, a run of old, moved, old is dropped; with it false the run counts.
  // Four old ones count either way.
  bool kept = mCount >= 2 &&
              (mHasJustPlaced || (mHasMoved && mHasOld && !mCountPlayedOnly) || mCount >= 4);
  if (kept) mGame->AddLine(*mLines, mCells, std::min<int>(mCount, kMaxLineCells), mColor, mGame->GetLineScore(mCount));
  Reset();
  return kept;
}
