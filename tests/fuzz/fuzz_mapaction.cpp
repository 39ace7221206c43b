// Map-action patterns on arbitrary text, laid on every board size at every
// cell: the action must only ever see occupied cells of the board.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/match/board.h"
#include "game/match/boardlayout.h"

namespace {
class TCheckedAction : public TMapAction {
 public:
  TCheckedAction(const str& pattern, TBoard& board, bool self) : TMapAction(pattern), mBoard(board) {
    mIncludeCentre = self;
  }
  bool Act(int x, int y) override {
    if (x < 0 || y < 0 || x >= mBoard.GetWidth() || y >= mBoard.GetHeight() || !mBoard.IsOccupied(x, y)) std::abort();
    return true;
  }

 private:
  TBoard& mBoard;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  str pattern(text.c_str());
  const int sizes[][2] = {{7, 6}, {9, 6}, {5, 5}};
  for (const auto& s : sizes) {
    TBoard board(-1, -1);
    board.Resize(s[0], s[1]);
    for (int x = 0; x < s[0]; ++x)
      for (int y = 0; y < s[1]; ++y)
        if ((x + y) % 3) board.SetCellChecker(x, y, TCheckerPtr(new TChecker((x + y) % 2)));
    TCheckedAction action(pattern, board, size % 2 == 1);
    for (int x = 0; x < s[0]; ++x)
      for (int y = 0; y < s[1]; ++y) action.Apply(board, x, y);
  }
  return 0;
}
