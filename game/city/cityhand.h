// The hands of a city match: four slots per side, dealt from three pools
// (side 0, side 1, the local player's starting hand) that the lot's hand
// elements fill. Every random draw goes through the match's logic
// generator in a fixed order (slot 0 to 3, side 0 before side 1, one draw
// per refill), so both programs of an online match deal alike.
//
// Names fixed here for the city match:
// - `TCityHands` is a view over the match's `mPools`, `mHands` and
//   `mSpecialTypes`; the match's hand members make one when they need it.
// - The hand element a pool reads comes from the match through
//   `THandLookup` (which: 0 side 0, 1 side 1, 2 starting hand); null means
//   the lot has none (only the starting hand may be missing).
// - `DealHands` takes the side bar's part as a callback, so the hands know
//   nothing of windows: it is told every local slot once its checker is in.
#pragma once

#include <functional>
#include <vector>

#include "game/match/checker.h"
#include "game/match/checkertask.h"
#include "game/city/citymatch.h"
#include "engine/base/str.h"

class TGame;
class TXmlElement;

constexpr int kStartingHandPool = TMetroGame::kPoolStart;

class TCityHands {
 public:
  typedef std::function<TXmlElement*(int which)> THandLookup;
  // Told (slot, checker) for each slot of the local side after a deal.
  typedef std::function<void(int slot, const TCheckerPtr& checker)> TSlotShown;

  // Three pools (side 0, side 1, starting hand) and two hands of slots.
  TCityHands(TGame* game, TRandomPool* pools, TCheckerPtr (*hands)[kHandSlots], std::vector<str>* specialTypes);

  // Appends the checkers of the hand element to the pool `which`: one per
  // copy of each attribute except "name", colour 1 for side 1, else 0.
  // Special definitions join the special-type list, once per attribute.
  void FillCheckerPool(int which, TXmlElement* hand);
  void FillCheckerPool(int which, const THandLookup& lookup) { FillCheckerPool(which, lookup(which)); }

  // Fills all three pools and deals all eight slots. In single player the
  // local side takes the starting hand first, in order. False when a hand
  // came out short: dealing again in the same round would not help, so
  // the caller plays on with what it has.
  bool DealHands(const THandLookup& lookup, bool singlePlayer, const TSlotShown& shown = TSlotShown());
  // Refills a played slot from its side's pool; an empty pool is filled
  // again from the hand element once. False (slot left empty) when the
  // element yields no checker at all.
  bool Refill(int side, int slot, const THandLookup& lookup);

  // Takes the checker out of a slot (empty for a bad side or slot).
  TCheckerPtr TakeSlot(int side, int slot);
  const TCheckerPtr& GetSlot(int side, int slot) const;
  // True when a side and slot name a hand slot.
  static bool IsSlot(int side, int slot) { return side >= 0 && side < 2 && slot >= 0 && slot < kHandSlots; }
  // The special kind of each slot, slot 0 first; false (kinds set to
  // Normal where a slot is empty) unless all four are filled.
  bool GetHandKinds(int side, int kinds[kHandSlots]) const;
  bool IsFull(int side) const;

  // A new round: both sides' pools and all slots emptied; the starting
  // hand's pool keeps what earlier deals left.
  void ResetRound();
  TRandomPool& GetPool(int which) { return mPools[which < 0 || which > 2 ? 0 : which]; }
  const std::vector<str>& GetSpecialTypes() const { return *mSpecialTypes; }

 private:
  TGame* mGame;  // none of these is owned
  TRandomPool* mPools;
  TCheckerPtr (*mHands)[kHandSlots];
  std::vector<str>* mSpecialTypes;
};
