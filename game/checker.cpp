#include "checker.h"

TChecker::TChecker(int color, int kind, bool fireproof)
    : mPlaceState(0), mColor(color), mFireproof(fireproof), mKind(kind) {}

TChecker::~TChecker() = default;
