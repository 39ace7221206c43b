/*
 * Produces a repeatable stream of numbers from a block of 624 state words. Both ways of seeding
 * fill the block and mark it used up, so the first Next rebuilds it before handing out a word.
 * RandomFloat and a RandomRange with b not below a spend one Next, so the order of calls decides
 * who gets which number.
 */
#include "engine/base/random.h"

namespace {
constexpr int kM = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7fffffffu;
constexpr double kScale = 2.3283063671497593e-10;
const uint32_t kDefaultKey[4] = {0x5ca1ab1e, 0x0ddba11, 0xfeedf00d, 0x7e57ab1e};
}  // namespace

TRandom::TRandom() { SeedArray(kDefaultKey, 4); }

void TRandom::Seed(uint32_t seed) {
  mState[0] = seed;
  for (int i = 1; i < kN; ++i) mState[i] = 1812433253u * (mState[i - 1] ^ (mState[i - 1] >> 30)) + (uint32_t)i;
  mIndex = kN;
}

void TRandom::SeedArray(const uint32_t* key, int count) {
  Seed(19650218u);
  if (count <= 0 || !key) return;
  int i = 1, j = 0;
  for (int k = kN > count ? kN : count; k; --k) {
    mState[i] = (mState[i] ^ ((mState[i - 1] ^ (mState[i - 1] >> 30)) * 1664525u)) + key[j] + (uint32_t)j;
    ++i;
    ++j;
    if (i >= kN) {
      mState[0] = mState[kN - 1];
      i = 1;
    }
    if (j >= count) j = 0;
  }
  for (int k = kN - 1; k; --k) {
    mState[i] = (mState[i] ^ ((mState[i - 1] ^ (mState[i - 1] >> 30)) * 1566083941u)) - (uint32_t)i;
    ++i;
    if (i >= kN) {
      mState[0] = mState[kN - 1];
      i = 1;
    }
  }
  // Setting the top bit keeps the state from being all zero, which would yield zeros for ever.
  mState[0] = 0x80000000u;
}

uint32_t TRandom::Next() {
  if (mIndex >= kN) {
    for (int k = 0; k < kN; ++k) {
      uint32_t y = (mState[k] & kUpper) | (mState[(k + 1) % kN] & kLower);
      mState[k] = mState[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    mIndex = 0;
  }
  uint32_t y = mState[mIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

double TRandom::RandomFloat() { return (double)Next() * kScale; }

int32_t TRandom::RandomRange(int32_t a, int32_t b) {
  // A reversed range has no members; answer its start rather than index
  // past the end of whatever the caller picks from.
  if (b < a) return a;
  // Counted in 64 bits, since the full int32_t range has 2^32 members. For 1 to 6 the count is 6:
  // a draw of 3000000000 scales to about 0.698, the span is 4.19 and the result 1 + 4 = 5.
  double count = (double)((int64_t)b - (int64_t)a + 1);
  double span = (double)Next() * kScale * count;
  int64_t r = (int64_t)a + (int64_t)span;
  if (r > b) r = b;
  return (int32_t)r;
}
