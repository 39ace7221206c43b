// The win places of a board: every line of n cells, numbered horizontal
// first, then vertical, then the two diagonal groups. Both searchers build
// their tables from this one walk so their numbering cannot drift apart.
#pragma once

#include <vector>

// Calls f(place, column, row, diagonal) for each cell of each win place
// (rows from the top); returns the number of places.
template <class F>
int ForEachWinPlace(int width, int height, int n, F f) {
  int place = 0;
  for (int row = 0; row < height; ++row)
    for (int c = 0; c + n <= width; ++c, ++place)
      for (int k = 0; k < n; ++k) f(place, c + k, row, false);
  for (int col = 0; col < width; ++col)
    for (int r = 0; r + n <= height; ++r, ++place)
      for (int k = 0; k < n; ++k) f(place, col, r + k, false);
  for (int r = 0; r + n <= height; ++r)
    for (int c = 0; c + n <= width; ++c, ++place)
      for (int k = 0; k < n; ++k) f(place, c + k, r + k, true);
  for (int r = 0; r + n <= height; ++r)
    for (int c = width - 1; c >= n - 1; --c, ++place)
      for (int k = 0; k < n; ++k) f(place, c - k, r + k, true);
  return place;
}

// The columns from the centre outwards (left of centre first on even
// widths): the order both searchers try their moves in.
inline std::vector<int> CentreOutColumns(int width) {
  std::vector<int> order;
  int c = (width - 1) / 2;
  for (int step = 1; int(order.size()) < width; ++step) {
    if (c >= 0 && c < width) order.push_back(c);
    c += (step % 2) ? step : -step;
  }
  return order;
}
