// Small value types of the drawing API: rectangles, points and colours.
#pragma once

#include <cstdint>

struct TPoint {
  int mX = 0, mY = 0;
  TPoint() {}
  TPoint(int x, int y) : mX(x), mY(y) {}
  bool operator==(const TPoint& o) const { return mX == o.mX && mY == o.mY; }
};

// Corners, edges included; width is mX2 - mX1.
struct TRect {
  int32_t mX1 = 0, mY1 = 0, mX2 = 0, mY2 = 0;
  TRect() {}
  TRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) : mX1(x1), mY1(y1), mX2(x2), mY2(y2) {}
  int32_t Width() const { return mX2 - mX1; }
  int32_t Height() const { return mY2 - mY1; }
  bool operator==(const TRect& o) const {
    return mX1 == o.mX1 && mY1 == o.mY1 && mX2 == o.mX2 && mY2 == o.mY2;
  }
  bool operator!=(const TRect& o) const { return !(*this == o); }
};

// Floats from 0 to 1.
struct TColor {
  float r = 0, g = 0, b = 0, a = 0;
  TColor() {}
  TColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  // A8R8G8B8; each channel x 255 truncated, combined without clamping.
  static uint32_t ToARGB(const TColor& c);
};

struct TVec2 {
  float x = 0, y = 0;
  TVec2() {}
  TVec2(float x_, float y_) : x(x_), y(y_) {}
};
