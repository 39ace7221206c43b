/*
 * Builds and destroys checkers here, where behavior.h completes the behaviour type that the owning
 * pointer has to delete.
 */
#include "checker.h"

#include "behavior.h"

TChecker::TChecker(int color, int kind, bool fireproof)
    : mPlaceState(0),
      mColor(color),
      mFireproof(fireproof),
      mKind(kind),
      mLevelFall(kind == Level3 || kind == Level4) {}

TChecker::~TChecker() = default;

void TChecker::SetBehavior(TCheckerBehavior* behavior) { mBehavior.reset(behavior); }
