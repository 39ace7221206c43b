// Campaign progress: the names of the per-profile values that record a
// player's cities and lots, and the medal list derived from them.
#pragma once

#include "game/registry/metrospec.h"
#include "engine/base/str.h"

class TPrefs;

// The campaign's shape as the medals need it: how many lots a city has.
class TCampaignLots {
 public:
  virtual ~TCampaignLots() {}
  virtual int GetLotCount(int city) const = 0;
};

// "City_02_Single", "City_02_Lot_05_Multi": callers append a suffix such as
// "_Enabled" or "_Level".
str GetCityKey(int city, bool multiplayer);
str GetLotKey(int city, int lot, bool multiplayer);

// The medal elements the profile's progress earns, one after another: for
// each city its won and expert medals, then the complete and the
// all-cities-expert medals; empty when none applies. A city without lots
// earns nothing (and so blocks the medals for all six cities).
str BuildMedalList(TPrefs* prefs, int user, bool multiplayer, const TCampaignLots& lots);
