// Progress keys and the medal list they earn.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/profile_fixture.h"
#include "game/registry/progress.h"

using namespace skvtest;

namespace {
// Checks the keys that campaign progress is stored under and the medal text built from it. Each
// case stores wins under GetLotKey plus a suffix for one player, then compares the whole text from
// BuildMedalList, so the order of the medals counts too. The lot counts come from this table,
// indexed by city, which lets a case give a city any number of lots, even none or a negative one.
// The list is read for the winner, for another player, and again after a new start.
struct Lots : TCampaignLots {
  std::array<int, kCampaignCities> counts;
  explicit Lots(std::array<int, kCampaignCities> c) : counts(c) {}
  int GetLotCount(int city) const override { return counts[city]; }
};

std::string CityMedal(const char* name) { return std::string("<medal name='") + name + "' per='game' />"; }
// The city number is padded to two digits, so city 3 gives skv_city_expert_03. The result is 46
// characters long and fits the buffer.
std::string ExpertMedal(int city) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<medal name='skv_city_expert_%02d' per='game' />", city);
  return buf;
}
// The current player's list, as the end of a city match builds it.
str Medals(TProfileManager* m, bool multiplayer, const TCampaignLots& lots) {
  // The user is looked up at each call, so switching players on the same manager changes whose
  // list is built.
  return BuildMedalList(m->GetPrefs(), m->GetCurrentUser(), multiplayer, lots);
}
const std::string kComplete = "<medal name='vornet_complete' per='game' />";
const std::string kAllExpert = "<medal name='skv_all_cities_expert' per='game' />";
// The position is the city's index, so the order must stay in step with the lot counts.
const char* const kNames[] = {"vornet_seattle",      "vornet_sanfrancisco", "vornet_chicago",
                              "vornet_houston",      "vornet_washingtondc", "vornet_newyork"};
}  // namespace

// City and lot are padded to two digits and the mode comes last, which keeps single-player and
// multiplayer progress under separate keys.
TEST(ProgressKeysTest, KeysCarryCityLotAndMode) {
  struct Case {
    str key;
    const char* want;
  } cases[] = {
      {GetCityKey(2, false), "City_02_Single"},
      {GetCityKey(5, true), "City_05_Multi"},
      {GetLotKey(2, 5, true), "City_02_Lot_05_Multi"},
      {GetLotKey(0, 11, false), "City_00_Lot_11_Single"},
      {GetLotKey(12, 3, false), "City_12_Lot_03_Single"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, str(c.want));
}

TEST_F(ProfileTest, MedalsFollowTheWonLots) {
  // Each case: the lots per city, the lots won (value of "_Level") and won at
  // expert level, all single-player; the mode it is read in; the medals.
  struct Win {
    int city, lot;
    const char* suffix;
    int value;
  };
  const std::array<int, 6> standard = {3, 3, 4, 4, 5, 5};
  // The expert list stores both values for each lot, because the expert value alone does not count
  // as a win.
  std::vector<Win> everyLot, everyLotExpert;
  for (int c = 0; c < 6; ++c)
    for (int l = 0; l < standard[c]; ++l) {
      everyLot.push_back({c, l, "_Level", 1});
      everyLotExpert.push_back({c, l, "_Level", 1});
      everyLotExpert.push_back({c, l, "_ExpertLevel", 1});
    }
  std::string allSix;
  for (int c = 0; c < 6; ++c) allSix += CityMedal(kNames[c]);
  std::string allSixExpert;
  // A city's expert medal comes right after that city's own medal, not after all six.
  for (int c = 0; c < 6; ++c) allSixExpert += CityMedal(kNames[c]) + ExpertMedal(c);

  // A win counts once per lot, whatever its value, and only for lots below the city's count. With
  // 3 lots in city 1, wins in lots 0, 1 and 3 leave lot 2 open and earn nothing. A city with 0
  // lots earns no medal and also holds back the campaign medal, even with wins stored for it.
  struct Case {
    const char* what;
    std::array<int, 6> lots;
    std::vector<Win> wins;
    bool readMulti;
    std::string want;
  } cases[] = {
      {"nothing won", standard, {}, false, ""},
      {"city 0 whole", standard, {{0, 0, "_Level", 1}, {0, 1, "_Level", 1}, {0, 2, "_Level", 1}}, false,
       CityMedal("vornet_seattle")},
      {"city 0 read in multiplayer", standard,
       {{0, 0, "_Level", 1}, {0, 1, "_Level", 1}, {0, 2, "_Level", 1}}, true, ""},
      {"a lot won twice", standard, {{0, 0, "_Level", 2}, {0, 1, "_Level", 1}, {0, 2, "_Level", 1}}, false,
       CityMedal("vornet_seattle")},
      {"one lot missing", standard, {{1, 0, "_Level", 1}, {1, 2, "_Level", 1}}, false, ""},
      {"beyond the city's lots does not count", standard,
       {{1, 0, "_Level", 1}, {1, 1, "_Level", 1}, {1, 3, "_Level", 1}}, false, ""},
      {"a city without lots earns nothing", {0, 3, 4, 4, 5, 5}, {}, false, ""},
      {"negative lots earn nothing", {3, 3, -1, 4, 5, 5}, {}, false, ""},
      {"every lot", standard, everyLot, false, allSix + kComplete},
      {"every lot at expert level", standard, everyLotExpert, false, allSixExpert + kComplete + kAllExpert},
      {"a city without lots blocks the campaign medal", {3, 3, 4, 4, 5, 0}, everyLot, false,
       CityMedal(kNames[0]) + CityMedal(kNames[1]) + CityMedal(kNames[2]) + CityMedal(kNames[3]) +
           CityMedal(kNames[4])},
      {"expert without the win", {3, 1, 4, 4, 5, 5}, {{1, 0, "_ExpertLevel", 1}}, false, ExpertMedal(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the players and progress of the case before, so that Ann is player 0 and Bob player
    // 1 each time.
    std::filesystem::remove_all(mWorld->data);
    TProfileManager* m = Start();
    m->CreateNewUser("Ann");
    m->CreateNewUser("Bob");  // current: the progress is Bob's
    for (const Win& w : c.wins)
      m->GetPrefs()->SetInt(GetLotKey(w.city, w.lot, false) + w.suffix, w.value, 1, false);
    // Written out here because the last check reads the progress through a new start.
    m->GetPrefs()->Save();
    Lots lots(c.lots);
    EXPECT_EQ(std::string(Medals(m, c.readMulti, lots).c_str()), c.want);
    // Another player's list is empty; and the next start reads the same.
    m->SetCurrentUser(0);
    EXPECT_EQ(std::string(Medals(m, c.readMulti, lots).c_str()), "");
    m->SetCurrentUser(1);
    // The new start has to find both the saved wins and Bob as the current player.
    EXPECT_EQ(std::string(Medals(Start(), c.readMulti, lots).c_str()), c.want);
  }
}
