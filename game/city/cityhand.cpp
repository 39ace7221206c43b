/*
 * Turns the lot's hand elements into pools of checkers and deals those pools into the four slots
 * of each side. Each attribute of an element names a checker definition and gives its number of
 * copies; filling a pool appends that many checkers, and dealing or refilling draws them out
 * again. TCityHands works directly on the match's own pools, slots and special-type list, and the
 * TMetroGame members at the end create such a view per call and supply the element lookup. Since
 * filling only appends, a fresh deal needs the pools cleared first.
 */
#include "game/city/cityhand.h"

#include "game/match/game.h"
#include "game/registry/metrospec.h"
#include "engine/base/log.h"
#include "engine/base/xml.h"

namespace {

// A campaign file is edited by hand; a slipped digit must not make the deal
// build millions of checkers.
constexpr int kMaxCopies = 1000;

// The attribute's copies: plain decimal digits, anything else 0.
int CopyCount(const str& text) {
  // "12" gives 12, while "", "-3" and "12a" give 0. The early return keeps n from overflowing and
  // answers 1001, so the caller can tell "too many" from exactly 1000.
  const char* p = text.c_str();
  if (!*p) return 0;
  long n = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    if (n > kMaxCopies) return kMaxCopies + 1;
  }
  return (int)n;
}

// GetSlot returns a reference, so a bad side or slot needs an empty pointer that outlives the
// call.
const TCheckerPtr kNoChecker;

}  // namespace

TCityHands::TCityHands(TGame* game, TRandomPool* pools, TCheckerPtr (*hands)[kHandSlots], std::vector<str>* specialTypes)
    : mGame(game), mPools(pools), mHands(hands), mSpecialTypes(specialTypes) {}

void TCityHands::FillCheckerPool(int which, TXmlElement* hand) {
  if (!hand || which < 0 || which > 2) return;
  int color = which == 1 ? eRed : eBlack;
  // Refill reads the same element again, so the attributes must restart from the first.
  hand->ResetAttributes();
  str name, value;
  while (hand->NextAttribute(&name, &value)) {
    if (name == "name") continue;
    // Recorded even for zero copies, and again each time the element is read.
    if (name != "NormalChecker") mSpecialTypes->push_back(name);
    int count = CopyCount(value);
    if (count > kMaxCopies) {
      LogMessage("Hand %s gives %s more than %d checkers; %d are dealt", hand->GetName().c_str(), name.c_str(),
                 kMaxCopies, kMaxCopies);
      count = kMaxCopies;
    }
    for (int i = 0; i < count; ++i) mPools[which].Add(TCheckerPtr(new TChecker(color, name, mGame)));
  }
}

bool TCityHands::DealHands(const THandLookup& lookup, bool singlePlayer, const TSlotShown& shown) {
  for (int which = 0; which < 3; ++which) FillCheckerPool(which, lookup);
  for (int slot = 0; slot < kHandSlots; ++slot) {
    TCheckerPtr first;
    // A starting hand of two checkers fills slots 0 and 1; slots 2 and 3 then come from pool 0 at
    // random.
    if (singlePlayer) first = mPools[kStartingHandPool].TakeFirst();
    mHands[0][slot] = first ? first : mPools[0].TakeRandom();
    mHands[1][slot] = mPools[1].TakeRandom();
  }
  if (shown && mGame) {
    int local = mGame->GetPlayerId() == 1 ? 1 : 0;
    for (int slot = 0; slot < kHandSlots; ++slot)
      if (mHands[local][slot]) shown(slot, mHands[local][slot]);
  }
  return IsFull(0) && IsFull(1);
}

bool TCityHands::Refill(int side, int slot, const THandLookup& lookup) {
  if (!IsSlot(side, slot)) return false;
  mHands[side][slot] = mPools[side].TakeRandom();
  // One refill only: an element that yields no checkers would otherwise be read forever.
  if (!mHands[side][slot]) {
    LogMessage("Dealing hand");
    FillCheckerPool(side, lookup);
    mHands[side][slot] = mPools[side].TakeRandom();
  }
  return mHands[side][slot] != nullptr;
}

TCheckerPtr TCityHands::TakeSlot(int side, int slot) {
  if (!IsSlot(side, slot)) return TCheckerPtr();
  TCheckerPtr c;
  // The swap empties the slot and hands its checker over in one step.
  c.swap(mHands[side][slot]);
  return c;
}

const TCheckerPtr& TCityHands::GetSlot(int side, int slot) const {
  return IsSlot(side, slot) ? mHands[side][slot] : kNoChecker;
}

bool TCityHands::GetHandKinds(int side, int kinds[kHandSlots]) const {
  bool full = true;
  for (int slot = 0; slot < kHandSlots; ++slot) {
    const TCheckerPtr& c = GetSlot(side, slot);
    // Every entry is written even when the answer is false, so callers can read the whole array.
    kinds[slot] = c ? c->GetKind() : Normal;
    full = full && c;
  }
  return full;
}

bool TCityHands::IsFull(int side) const {
  for (int slot = 0; slot < kHandSlots; ++slot)
    if (!GetSlot(side, slot)) return false;
  return true;
}

void TCityHands::ResetRound() {
  mPools[0].Clear();
  mPools[1].Clear();
  for (int side = 0; side < 2; ++side)
    for (int slot = 0; slot < kHandSlots; ++slot) mHands[side][slot].reset();
}

TCityHands TMetroGame::Hands() { return TCityHands(this, mPools.data(), mHands, &mSpecialTypes); }

namespace {

TCityHands::THandLookup LookupOf(TMetroGame* match) {
  // The lot and campaign are read at each lookup, not when the lambda is made. If either is
  // missing the answer is null and the pool gains nothing.
  return [match](int which) -> TXmlElement* {
    TXmlElement* lot = match->GetLotSpec();
    TMetroSpec* campaign = TMetroGame::GetCampaign();
    return lot && campaign ? campaign->GetHandSpec(lot, which, match->IsMultiplayerMatch()) : nullptr;
  };
}

}  // namespace

void TMetroGame::FillCheckerPool(int which) { Hands().FillCheckerPool(which, LookupOf(this)); }

void TMetroGame::DealHands() {
  // The deal reports filled slots only, so old pictures would stay in the empty ones without this.
  SidebarClearHand();
  bool full = Hands().DealHands(LookupOf(this), !IsMultiplayerMatch(),
                                      [this](int slot, const TCheckerPtr& c) { SidebarSetSlot(slot, c); });
  if (!full) LogMessage("The lot's hands yield fewer checkers than the slots: the empty slots stay empty");
}

void TMetroGame::RedealHands() {
  // All three pools go, unlike in ResetRound, so the starting hand is also dealt anew.
  for (TRandomPool& pool : mPools) pool.Clear();
  mSpecialTypes.clear();
  for (auto& side : mHands)
    for (TCheckerPtr& c : side) c.reset();
  DealHands();
}

bool TMetroGame::RefillHandSlot(int side, int slot) { return Hands().Refill(side, slot, LookupOf(this)); }

void TMetroGame::GetHandKinds(int side, int kinds[4]) { Hands().GetHandKinds(side, kinds); }
