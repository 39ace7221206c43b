// Boards drawn as text for the rules tests: one string per row, top row
// first. '.' empty, 'b'/'r' old black/red, 'B'/'R' just placed, 'p'/'q'
// moved black/red, '#' a block, 'X' a hole, 'g' a red ghost, 'l' a red
// level checker.
#pragma once

#include <string>
#include <vector>

#include "game/match/board.h"

namespace boardpic {

inline TCheckerPtr MakeFor(char ch) {
  int color = eRed, kind = Normal, state = 0;
  switch (ch) {
    case 'b': color = eBlack; break;
    case 'r': break;
    case 'B': color = eBlack, state = 1; break;
    case 'R': state = 1; break;
    case 'p': color = eBlack, state = 2; break;
    case 'q': state = 2; break;
    case '#': color = eBlockColor; break;
    case 'X': color = eNoColor; break;
    case 'g': kind = Ghost; break;
    case 'l': kind = Level3; break;
    default: return TCheckerPtr();
  }
  TCheckerPtr c(new TChecker(color, kind));
  c->SetPlaceState(state);
  return c;
}

// Sizes the board from the picture and fills it.
inline void Fill(TBoard& board, const std::vector<std::string>& rows) {
  int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
  board.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w && x < int(rows[y].size()); ++x) board.SetCellChecker(x, y, MakeFor(rows[y][x]));
}

// The board drawn back by colour only: 'b', 'r', '#', 'X', '.'.
inline std::vector<std::string> Colors(TBoard& board) {
  std::vector<std::string> rows;
  for (int y = 0; y < board.GetHeight(); ++y) {
    std::string row;
    for (int x = 0; x < board.GetWidth(); ++x) {
      TCheckerPtr c = board.GetChecker(x, y);
      row += !c ? '.' : c->GetColor() == eBlack ? 'b' : c->GetColor() == eRed ? 'r' : c->GetColor() == eBlockColor ? '#' : 'X';
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace boardpic
