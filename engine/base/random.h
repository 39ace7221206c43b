// The engine's pseudo-random source: MT19937, 32-bit.
#pragma once

#include <cstdint>

class TRandom {
 public:
  TRandom();
  void Seed(uint32_t seed);
  void SeedArray(const uint32_t* key, int count);
  uint32_t Next();
  // [0, 1)
  double RandomFloat();
  // [a, b]; an empty or reversed range gives a.
  int32_t RandomRange(int32_t a, int32_t b);

 private:
  static constexpr int kN = 624;
  uint32_t mState[kN];
  int mIndex;
};
