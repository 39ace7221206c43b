/*
 * Turns the levels stored for a player's lots into medal markup. The key functions spell the names
 * under which progress is kept, and BuildMedalList reads two values per lot through them, counts
 * the lots won in a city, then counts the finished cities for the two campaign-wide medals.
 */
#include "game/registry/progress.h"

#include "engine/base/prefs.h"

namespace {
// Indexed by city number, so the order here decides which medal a city earns.
const char* const kCityMedals[kCampaignCities] = {
    "vornet_seattle", "vornet_sanfrancisco", "vornet_chicago", "vornet_houston", "vornet_washingtondc", "vornet_newyork",
};

const char* ModeWord(bool multiplayer) { return multiplayer ? "Multi" : "Single"; }
}  // namespace

str GetCityKey(int city, bool multiplayer) { return str::Format("City_%02d_%s", city, ModeWord(multiplayer)); }

str GetLotKey(int city, int lot, bool multiplayer) {
  return str::Format("City_%02d_Lot_%02d_%s", city, lot, ModeWord(multiplayer));
}

str BuildMedalList(TPrefs* prefs, int user, bool multiplayer, const TCampaignLots& lots) {
  str medals;
  int wonCities = 0;
  int expertCities = 0;
  for (int city = 0; city < kCampaignCities; ++city) {
    int count = lots.GetLotCount(city);
    // Nothing to win: no medal for it.
    if (count <= 0) continue;
    int won = 0;
    int expert = 0;
    for (int lot = 0; lot < count; ++lot) {
      str key = GetLotKey(city, lot, multiplayer);
      if (prefs->GetInt(key + "_Level", 0, user) > 0) ++won;
      if (prefs->GetInt(key + "_ExpertLevel", 0, user) > 0) ++expert;
    }
    // One open lot withholds the medal: 4 won out of 5 adds nothing.
    if (won == count) {
      medals += str::Format("<medal name='%s' per='game' />", kCityMedals[city]);
      ++wonCities;
    }
    if (expert == count) {
      medals += str::Format("<medal name='skv_city_expert_%02d' per='game' />", city);
      ++expertCities;
    }
  }
  if (wonCities == kCampaignCities) medals += "<medal name='vornet_complete' per='game' />";
  if (expertCities == kCampaignCities) medals += "<medal name='skv_all_cities_expert' per='game' />";
  return medals;
}
