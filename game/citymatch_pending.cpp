// Minimal bodies of the match's members that live in other files once those
// land: each owner moves its members out of here.
#include "citymatch.h"

// Hands and pools.
TCheckerPtr TMetroGame::GetHandChecker(int slot) {
  return IsHandSlot(slot) ? mHands[mPlayerId & 1][slot] : TCheckerPtr();
}
str TMetroGame::GetRandomSpecialType() {
  if (mSpecialTypes.empty()) return str();
  return mSpecialTypes[size_t(RandomInt(0, int(mSpecialTypes.size()) - 1))];
}
