// The city map and a city match's game-over screen drawn on the GL back
// end under a virtual X server, from the real pack: the country view, the
// zoom into a city by a click through the event pump, and the end of a
// won match with its building. The frames are saved beside the test.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "support/gameinfo_parts.h"
#include "game/city/citymatch.h"
#include "game/app/gamemain.h"
#include "engine/net/hiscoreclient.h"
#include "engine/window/layeredwindow.h"
#include "engine/window/mousehover.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "game/registry/gameinfo.h"
#include "host/win32/backend.h"
#include "game/registry/profilemanager.h"
#include "game/screens/credits.h"
#include "game/screens/postcardselect.h"
#include "game/screens/screenwindows.h"
#include "engine/window/slider.h"
#include "engine/window/textwidget.h"
#include "support/gl_frame.h"
#include "support/gl_game_fixture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "screen_windows.h"

using namespace skvtest;
using namespace gltest;

namespace {

// A won match without its set-up: what the game-over screen reads.
class TEndedMatch : public TMetroGame {
 public:
  void Init(const str&) override {}
  void CreateGameWindow() override {}
};

class ScreensGlTest : public GlGameTest {
 protected:
  static std::vector<uint32_t> Frame(const char* name) {
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    if (w == 800 && h == 600) SaveFrame(frame, w, h, name);
    return frame;
  }
  static int Distance(const TRgb& a, const TRgb& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  }
  static int Brightness(const TRgb& c) { return c.r + c.g + c.b; }
  // A case's body on a platform of its own. The player store goes before
  // the platform takes the window script down, as at the program's end: the
  // next case's store is its own, in its own data folder, with its script
  // functions in its own script.
  void RunScreens(const std::function<void(TPlatform*)>& body) {
    Run("", [&](TPlatform* p, const char*) {
      body(p);
      TProfileManager::Destroy();
    });
  }
  // The window at 800 x 600, the screens' window types, the registry and
  // the player store, in the program's order.
  static void Start(TPlatform* p, TWindowManager** wm, TGameInfo** info) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    *wm = TWindowManager::Get();
    ASSERT_NE(*wm, nullptr);
    Slider::Register();
    RegisterScreenWindows();
    *info = skvtest::NewGameInfo();
    TProfileManager::Create();
  }
  // The city map screen as the menu opens it, pumped until the map shows
  // the country; null (with a failure) when it does not come.
  static PostcardSelect* OpenCityMap(TPlatform* p, TWindowManager* wm, TGameInfo* info) {
    TModalWindow* screen = new TModalWindow();
    screen->SetName("map screen");
    wm->PushModal(screen);
    EXPECT_TRUE(wm->RunScriptString(screen, "function gGameSelected(d) selected = d end"));
    EXPECT_TRUE(wm->RunScriptString(screen, "return function() ReadFile('screens/citymap.lua') "
                                            "while true do WaitForMessage() end end"));
    PostcardSelect* map = nullptr;
    for (int i = 0; i < 400 && !(map && map->GetState() == PostcardSelect::eStateCountry); ++i) {
      Pump(p, info, 1);
      map = CastTo<PostcardSelect>(screen->FindChild("citymap"));
    }
    EXPECT_NE(map, nullptr) << "no city map";
    return map;
  }
  // Every key the country view shows (each lot's and the city's own) hangs
  // in its city's column of the key bar, from its key origin to the next
  // city's, and above the names under the bar. The zoomed city's keys hang
  // on its big bar instead and are left out.
  static void ExpectKeysInTheirColumns(PostcardSelect* map, int zoomed = -1) {
    const std::vector<SMapCity>& cities = map->GetCities();
    ASSERT_GE(cities.size(), 6u);
    for (size_t c = 0; c < 6; ++c) {
      if (int(c) == zoomed) continue;
      SCOPED_TRACE(c);
      int left = cities[c].mKeyOriginX - 10;
      int right = c + 1 < 6 ? cities[c + 1].mKeyOriginX - 10 : 800;
      auto inColumn = [&](const TSpriteRef& key, const char* what) {
        if (!key || !key->mVisible || key->mAlpha <= 0.02f) return;
        TRect r;
        key->GetRect(r);
        EXPECT_GE(r.mX1, left) << what << " hangs into the city to the left";
        EXPECT_LE(r.mX2, right) << what << " hangs into the next city's column";
        EXPECT_LE(r.mY2, 580) << what << " hangs over the names";
      };
      for (const SMapLot& lot : cities[c].mLots) inColumn(lot.mKeySprite, "a lot's key");
      inColumn(cities[c].mCityKeySprite, "the city key");
    }
  }
};

TEST_F(ScreensGlTest, TheCityMapZoomsIntoAClickedCityAndTheGameOverShowsTheBuilding) {
  RunScreens([&](TPlatform* p) {
    TWindowManager* wm = nullptr;
    TGameInfo* info = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(p, &wm, &info));
    info->SetAssetsLoaded(true);
    TProfileManager* pm = TProfileManager::Get();
    pm->CreateNewUser(str("Ann"));
    pm->SetCurrentUser(0);
    // The first lot of the first city is won: its key hangs on the bar.
    pm->GetPrefs()->SetInt(str("City_00_Lot_00_Single_Level"), 1, 0, false);
    pm->GetPrefs()->SetInt(str("nexthouse"), 1, 0, false);
    PostcardSelect* map = OpenCityMap(p, wm, info);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetState(), PostcardSelect::eStateCountry);
    PumpFor(p, info, 500);
    std::vector<uint32_t> country = Frame("citymap_country.png");
    ASSERT_EQ(country.size(), 800u * 600u);
    // The postcards lie on the country: Rainport's differs from the sky
    // beside it, and the key bar darkens the bottom strip.
    TRgb card = At(country, 800, 150, 190), sky = At(country, 800, 20, 20);
    EXPECT_GT(Distance(card, sky), 60) << "Rainport's postcard";
    EXPECT_LT(Brightness(At(country, 800, 400, 580)), Brightness(At(country, 800, 400, 480)))
        << "the key bar's strip";
    // The won key hangs under the first city's plate; the next one is dim.
    const SMapLot& won = map->GetCities()[0].mLots[0];
    EXPECT_FLOAT_EQ(won.mKeySprite->mAlpha, 1.0f);

    Click(p, info, 150, 170);
    EXPECT_EQ(map->GetSelectedCity(), 0);
    PumpFor(p, info, 1500);
    ASSERT_EQ(map->GetState(), PostcardSelect::eStateCity);
    std::vector<uint32_t> city = Frame("citymap_city.png");
    ASSERT_EQ(city.size(), 800u * 600u);
    // The zoomed postcard covers the centre, the big bar the bottom.
    EXPECT_GT(Distance(At(city, 800, 400, 260), At(country, 800, 400, 260)), 40) << "the zoomed postcard";
    EXPECT_GT(Brightness(At(city, 800, 400, 540)), 500) << "the big bar's light panel";
    EXPECT_LT(Brightness(At(city, 800, 10, 300)), Brightness(At(country, 800, 10, 300)) + 1)
        << "nothing but the country at the edge";
    // The big bar reaches the screen's foot: the country's city names under
    // the key bar (each of which would stand under one of the zoomed city's
    // keys) are covered, so the strip holds no letters. A letter is a pixel
    // that differs from the gap between two names on its row.
    auto letters = [](const std::vector<uint32_t>& f) {
      int n = 0;
      for (int y = 584; y < 598; ++y)
        for (int x = 40; x < 740; ++x) n += Distance(At(f, 800, x, y), At(f, 800, 400, y)) > 60;
      return n;
    };
    EXPECT_GT(letters(country), 100) << "the names under the country's key bar";
    EXPECT_EQ(letters(city), 0) << "a city's name shows under the zoomed city's keys";
    // Only the city's total stands at the top: the map's total, slid down
    // under it, is not left at the zoomed postcard's top edge.
    TWindow* total = map->FindChild("allscorewindow");
    ASSERT_NE(total, nullptr);
    EXPECT_FALSE(total->IsVisible()) << "a second total peeks out at the zoomed postcard";

    // Back to the country: the total-score box is home again and the
    // city's box is gone.
    TWindow* back = map->FindChild("back");
    ASSERT_NE(back, nullptr);
    TRect at;
    back->GetScreenRect(&at);
    Click(p, info, (at.mX1 + at.mX2) / 2, (at.mY1 + at.mY2) / 2);
    PumpFor(p, info, 800);
    ASSERT_EQ(map->GetState(), PostcardSelect::eStateCountry);
    EXPECT_EQ(map->GetSelectedCity(), -1);
    TWindow* all = map->FindChild("allscorewindow");
    TWindow* cityScore = map->FindChild("cityscorewindow");
    ASSERT_NE(all, nullptr);
    ASSERT_NE(cityScore, nullptr);
    EXPECT_TRUE(all->IsVisible());
    EXPECT_EQ(all->GetRect().mY1, 10) << "the total-score box stayed low over the postcards";
    EXPECT_FALSE(cityScore->IsVisible()) << "the city's score box stayed";
    std::vector<uint32_t> again = Frame("citymap_after_back.png");
    ASSERT_EQ(again.size(), 800u * 600u);
    EXPECT_LT(Distance(At(again, 800, 150, 190), At(country, 800, 150, 190)), 40) << "Rainport's postcard as before";

    // The end of a won match over a fresh screen.
    TEndedMatch* match = new TEndedMatch();
    match->SetBuildingTypeForTest(1);
    match->SetSideScoreForTest(0, 43210);
    info->AdoptGame(match, str("single"));
    TModalWindow* end = new TModalWindow();
    end->SetName("match screen");
    wm->PushModal(end);
    ASSERT_TRUE(wm->RunScriptString(end, "MakeDialog{ Window{ name='board', x=0, y=0, w=800, h=600 } }"));
    TWindow* board = end->FindChild("board");
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(wm->RunScriptFile(board, "metro/gameover.lua"));
    ASSERT_NE(board->FindChild("gameoverbody"), nullptr);
    PumpFor(p, info, 500);
    std::vector<uint32_t> over = Frame("gameover_won.png");
    ASSERT_EQ(over.size(), 800u * 600u);
    // The panel is light; the building's door at its foot is dark.
    EXPECT_GT(Brightness(At(over, 800, 560, 240)), 600) << "the game-over panel";
    EXPECT_LT(Brightness(At(over, 800, 260, 410)), 250) << "the small building's door";
    // The lost match's longer title stays on its one line in the header band.
    board->DestroyChildren();
    ASSERT_TRUE(wm->RunScriptFile(board, "metro/gameoverloss.lua"));
    PumpFor(p, info, 500);
    std::vector<uint32_t> lost = Frame("gameover_lost.png");
    ASSERT_EQ(lost.size(), 800u * 600u);
    int inked = 0;
    for (int x = 170; x < 630; ++x) inked += Brightness(At(lost, 800, x, 168)) < 200 ? 1 : 0;
    EXPECT_GT(inked, 20) << "the title's letters in the band";
    // A second line would begin at the band's foot.
    int below = 0;
    for (int x = 200; x < 600; ++x) below += Brightness(At(lost, 800, x, 187)) < 200 ? 1 : 0;
    EXPECT_EQ(below, 0) << "no second line at the band's foot";
    wm->PopModal();
    info->DeleteGame(match);
    delete match;
    delete info;
  });
}

// The zoomed city's lot hooks hang on the big bar's rail, and each key
// hangs from its hook: a hook's top stands in the rail's brown band, drawn
// just beside the hook, and a key's top reaches up into its hook's curl.
TEST_F(ScreensGlTest, TheZoomedCitysHooksHangOnTheBigBarsRailAndTheKeysOnTheHooks) {
  RunScreens([&](TPlatform* p) {
    TWindowManager* wm = nullptr;
    TGameInfo* info = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(p, &wm, &info));
    info->SetAssetsLoaded(true);
    TProfileManager* pm = TProfileManager::Get();
    pm->CreateNewUser(str("Ann"));
    pm->SetCurrentUser(0);
    for (int l = 0; l < 5; ++l)
      pm->GetPrefs()->SetInt(str::Format("City_00_Lot_%02d_Single_Level", l), 1, 0, false);
    pm->GetPrefs()->SetInt(str("nextcity"), 1, 0, false);
    PostcardSelect* map = OpenCityMap(p, wm, info);
    ASSERT_NE(map, nullptr);
    Click(p, info, 150, 170);
    PumpFor(p, info, 1500);
    ASSERT_EQ(map->GetState(), PostcardSelect::eStateCity);
    std::vector<uint32_t> city = Frame("citymap_city_hooks.png");
    ASSERT_EQ(city.size(), 800u * 600u);
    // The rail's colour (BUTTON_EDGE of the style sheet).
    const TRgb rail{0x9c, 0x4f, 0x1a};
    const std::vector<SMapLot>& lots = map->GetCities()[0].mLots;
    ASSERT_EQ(lots.size(), 5u);
    for (size_t j = 0; j < lots.size(); ++j) {
      SCOPED_TRACE(j);
      TRect hook, key;
      lots[j].mHookSprite->GetRect(hook);
      lots[j].mKeySprite->GetRect(key);
      ASSERT_GT(hook.mY2 - hook.mY1, 10) << "the hook has no picture";
      // The first rail row in the column just left of the hook, looked for
      // from a little above the hook's top down past the keys' rings.
      int x = hook.mX1 - 3, found = -1;
      for (int y = std::max(0, hook.mY1 - 12); y < std::min(600, hook.mY2 + 60) && found < 0; ++y)
        if (Distance(At(city, 800, x, y), rail) < 30) found = y;
      ASSERT_GE(found, 0) << "no rail near the hook at x " << x;
      EXPECT_LE(std::abs(found - hook.mY1), 4)
          << "the hook's top at y " << hook.mY1 << " is " << found - hook.mY1 << " px from the rail";
      EXPECT_GE(key.mY1, hook.mY2 - 14) << "the key's top is far up the hook";
      EXPECT_LE(key.mY1, hook.mY2) << "the key hangs " << key.mY1 - hook.mY2 << " px under its hook";
    }
    wm->PopModal();
    delete info;
  });
}

// Every lot of every city won: each city's keys hang in its own column of
// the key bar, clear of the other cities' names under it.
TEST_F(ScreensGlTest, WithEveryLotWonEachCitysKeysHangInItsOwnColumn) {
  RunScreens([&](TPlatform* p) {
    TWindowManager* wm = nullptr;
    TGameInfo* info = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(p, &wm, &info));
    info->SetAssetsLoaded(true);
    TProfileManager* pm = TProfileManager::Get();
    pm->CreateNewUser(str("Ann"));
    pm->SetCurrentUser(0);
    TPrefs* prefs = pm->GetPrefs();
    for (int c = 0; c < 6; ++c) {
      prefs->SetInt(str::Format("City_%02d_Single_Enabled", c), 1, 0, false);
      for (int l = 0; l < 5; ++l) prefs->SetInt(str::Format("City_%02d_Lot_%02d_Single_Level", c, l), 1, 0, false);
    }
    prefs->SetInt(str("nextcity"), -1, 0, false);
    PostcardSelect* map = OpenCityMap(p, wm, info);
    ASSERT_NE(map, nullptr);
    PumpFor(p, info, 500);
    std::vector<uint32_t> all = Frame("citymap_all_won.png");
    ASSERT_EQ(all.size(), 800u * 600u);
    const std::vector<SMapCity>& cities = map->GetCities();
    ASSERT_GE(cities.size(), 6u);
    for (size_t c = 0; c < 6; ++c) {
      SCOPED_TRACE(c);
      for (const SMapLot& lot : cities[c].mLots) {
        ASSERT_TRUE(lot.mKeySprite);
        EXPECT_FLOAT_EQ(lot.mKeySprite->mAlpha, 1.0f);
      }
      // The city's own key, won with its last lot, ends the column.
      EXPECT_TRUE(cities[c].mCityKeySprite);
    }
    ExpectKeysInTheirColumns(map);
    wm->PopModal();
    delete info;
  });
}

// A newcomer's map: the first city won whole and the second city's first
// two lots won. A zoom into the second city by a click on its postcard,
// Back, a zoom into the first city, Back again: every key the map shows
// stays in its own city's column of the key bar, above the names.
TEST_F(ScreensGlTest, AfterWinsInTwoCitiesAndZoomsEveryKeyStaysInItsCitysColumn) {
  RunScreens([&](TPlatform* p) {
    TWindowManager* wm = nullptr;
    TGameInfo* info = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(p, &wm, &info));
    info->SetAssetsLoaded(true);
    TProfileManager* pm = TProfileManager::Get();
    pm->CreateNewUser(str("Newcomer"));
    const int me = pm->GetNumUsers() - 1;
    pm->SetCurrentUser(me);
    ASSERT_STREQ(pm->GetCurrentUserName().c_str(), "Newcomer");
    TPrefs* prefs = pm->GetPrefs();
    for (int l = 0; l < 5; ++l) prefs->SetInt(str::Format("City_00_Lot_%02d_Single_Level", l), 1, me, false);
    prefs->SetInt(str("City_01_Single_Enabled"), 1, me, false);
    prefs->SetInt(str("City_01_Lot_00_Single_Level"), 1, me, false);
    prefs->SetInt(str("City_01_Lot_01_Single_Level"), 2, me, false);
    prefs->SetInt(str("nextcity"), 1, me, false);
    prefs->SetInt(str("nexthouse"), 2, me, false);
    PostcardSelect* map = OpenCityMap(p, wm, info);
    ASSERT_NE(map, nullptr);
    PumpFor(p, info, 500);
    Frame("citymap_two_cities.png");
    ExpectKeysInTheirColumns(map);
    auto press = [&](TWindow* button) {
      TRect at;
      button->GetScreenRect(&at);
      Click(p, info, (at.mX1 + at.mX2) / 2, (at.mY1 + at.mY2) / 2);
    };
    auto zoom = [&](int c, const char* shot) {
      const SMapCity& city = map->GetCities()[size_t(c)];
      Click(p, info, city.mPostcardX, city.mPostcardY);
      PumpFor(p, info, 1500);
      ASSERT_EQ(map->GetState(), PostcardSelect::eStateCity);
      ASSERT_EQ(map->GetSelectedCity(), c);
      Frame(shot);
      ExpectKeysInTheirColumns(map, c);
    };
    auto back = [&](const char* shot) {
      TWindow* button = map->FindChild("back");
      ASSERT_NE(button, nullptr);
      press(button);
      PumpFor(p, info, 800);
      ASSERT_EQ(map->GetState(), PostcardSelect::eStateCountry);
      Frame(shot);
      ExpectKeysInTheirColumns(map);
    };
    ASSERT_NO_FATAL_FAILURE(zoom(1, "citymap_second_city.png"));
    ASSERT_NO_FATAL_FAILURE(back("citymap_back_from_second.png"));
    ASSERT_NO_FATAL_FAILURE(zoom(0, "citymap_first_city.png"));
    ASSERT_NO_FATAL_FAILURE(back("citymap_back_again.png"));
    wm->PopModal();
    delete info;
  });
}

// The game's own window types and hover handler, as the program installs
// them at start-up.
void InstallGameWindows(TWindowManager* wm) {
  int count = 0;
  const TGameWindowType* types = GetGameWindowTypes(&count);
  for (int i = 0; i < count; ++i)
    if (types[i].create) wm->RegisterWindowType(types[i].name, types[i].create);
  wm->SetMouseHover(new TMouseHover());
}

TEST_F(ScreensGlTest, AHoverHelpTheLocalHighScoresTheSkillToggleAndThePauseMenuDraw) {
  RunScreens([&](TPlatform* p) {
    TWindowManager* wm = nullptr;
    TGameInfo* info = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(p, &wm, &info));
    InstallGameWindows(wm);
    ASSERT_NE(wm->GetStringTable(), nullptr);
    TProfileManager* pm = TProfileManager::Get();
    pm->CreateNewUser(str("Ann"));
    pm->SetCurrentUser(0);
    // Ann switched the start-up card off: the menu is the first screen.
    pm->GetPrefs()->SetInt("showintro", 0, 0, false);

    // The main script as the program starts it: its globals, then its loop,
    // which opens the menu and waits in the script. The screens opened
    // below run in that wait, over the menu, and so do their buttons'
    // commands.
    ASSERT_TRUE(wm->GetScript()->RunScript("mainloop.lua"));
    TModalWindow* menu = wm->GetTopModal();
    ASSERT_NE(menu, nullptr);
    ASSERT_STREQ(menu->GetName().c_str(), "menu/main.lua");
    // The pointer rests on the menu's classic button: its help pops up.
    TWindow* classic = menu->FindChild("classic");
    ASSERT_NE(classic, nullptr);
    PumpFor(p, info, 300);
    TRect r;
    classic->GetScreenRect(&r);
    TEvent hover;
    hover.mType = kEventHover;
    hover.mX = (r.mX1 + r.mX2) / 2;
    hover.mY = (r.mY1 + r.mY2) / 2;
    hover.mParam = 0;
    hover.mModifiers = 0;
    wm->HandleEvent(hover);
    TMouseHover* handler = dynamic_cast<TMouseHover*>(wm->GetMouseHover());
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->GetCurrent(), nullptr) << "no help for the classic button";
    PumpFor(p, info, 700);
    std::vector<uint32_t> popped = Frame("hover_help.png");
    ASSERT_EQ(popped.size(), 800u * 600u);
    TRect box;
    handler->GetCurrent()->GetScreenRect(&box);
    EXPECT_EQ(box.mX1, std::min(hover.mX + 10, 800 - box.Width()));
    // Dark letters on the pop-up's light card.
    int ink = 0;
    for (int y = box.mY1 + 8; y < box.mY2 - 8; ++y)
      for (int x = box.mX1 + 10; x < box.mX2 - 10; ++x) ink += Brightness(At(popped, 800, x, y)) < 200;
    EXPECT_GT(ink, 30) << "the help text's letters";
    handler->Release(nullptr);
    PumpFor(p, info, 300);

    // The options: sound off is ticked, the window mode's box is not.
    pm->GetPrefs()->SetInt(str("soundoff"), 1, 0, false);
    TModalWindow* options = new TModalWindow();
    options->SetName("menu/options.lua");
    wm->PushModal(options);
    ASSERT_TRUE(wm->RunScriptFile(options, "menu/options.lua"));
    PumpFor(p, info, 400);
    std::vector<uint32_t> boxes = Frame("options_boxes.png");
    TButton* mute = CastToButton(options->FindChild("mutebox"));
    TButton* full = CastToButton(options->FindChild("fullscreen"));
    ASSERT_NE(mute, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(mute->IsChecked());
    EXPECT_FALSE(full->IsChecked());
    // This fixture has no sound device: the screen says so in place of the
    // sound controls, so the ticked look is read off the window mode's box.
    TWindow* controls = options->FindChild("soundcontrols");
    TWindow* nosound = options->FindChild("nosound");
    ASSERT_NE(controls, nullptr);
    ASSERT_NE(nosound, nullptr);
    EXPECT_FALSE(controls->IsVisible());
    EXPECT_TRUE(nosound->IsVisible());
    TRect fr;
    full->GetScreenRect(&fr);
    full->SetChecked(true);
    PumpFor(p, info, 300);
    std::vector<uint32_t> ticked = Frame("options_boxes_ticked.png");
    EXPECT_GT(Distance(At(boxes, 800, fr.mX1 + 9, fr.mY1 + 8), At(ticked, 800, fr.mX1 + 9, fr.mY1 + 8)), 100)
        << "a ticked box looks like one that is not";
    wm->PopModal();
    Pump(p, info, 4);

    // High scores of a build without a service: this computer's table only.
    THiscoreClient* client = pm->GetScoreLink()->GetClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(pm->GetHiscoreMode(), 2);
    pm->SetCurrentGameMode(0);
    TModalWindow* scores = new TModalWindow();
    scores->SetName("screens/hiscores.lua");
    wm->PushModal(scores);
    ASSERT_TRUE(wm->RunScriptFile(scores, "screens/hiscores.lua"));
    PumpFor(p, info, 300);
    // An empty table says so.
    Frame("hiscores_empty.png");
    TWindow* none = scores->FindChild("noscores");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->IsVisible()) << "an empty table is a blank panel";
    wm->PopModal();
    Pump(p, info, 4);
    client->AddScore(30000, nullptr, nullptr);
    scores = new TModalWindow();
    scores->SetName("screens/hiscores.lua");
    wm->PushModal(scores);
    ASSERT_TRUE(wm->RunScriptFile(scores, "screens/hiscores.lua"));
    PumpFor(p, info, 500);
    EXPECT_FALSE(scores->FindChild("noscores")->IsVisible());
    std::vector<uint32_t> table = Frame("hiscores_local.png");
    ASSERT_EQ(table.size(), 800u * 600u);
    for (const char* hidden : {"view", "submit", "moreinfo", "rightpanel", "rightpanelsmall"}) {
      TWindow* w = scores->FindChild(hidden);
      EXPECT_TRUE(!w || !w->IsVisible()) << hidden << " leads to a service that is not there";
    }
    TWindow* name = scores->FindChild("name1");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->IsVisible());
    wm->PopModal();
    Pump(p, info, 4);

    // Where a service is named, the online mode's "More" explains the
    // online tables and the submit dialog's "Remember me" is a check box.
    {
      std::ofstream("hiscoreserver.txt") << "http://scores.example.org/go/hiscore\n";
      TProfileManager::Create();
      std::filesystem::remove("hiscoreserver.txt");
      pm = TProfileManager::Get();
      ASSERT_EQ(pm->GetHiscoreMode(), 0);
      pm->SetCurrentUser(0);
      TModalWindow* online = new TModalWindow();
      online->SetName("screens/hiscores.lua");
      wm->PushModal(online);
      ASSERT_TRUE(wm->RunScriptFile(online, "screens/hiscores.lua"));
      PumpFor(p, info, 300);
      TWindow* more = online->FindChild("moreinfo");
      ASSERT_NE(more, nullptr);
      ASSERT_TRUE(more->IsVisible());
      TRect mr;
      more->GetScreenRect(&mr);
      Click(p, info, (mr.mX1 + mr.mX2) / 2, (mr.mY1 + mr.mY2) / 2);
      PumpFor(p, info, 400);
      ASSERT_NE(wm->GetTopModal(), online) << "More does nothing";
      EXPECT_NE(wm->GetTopModal()->FindChild("smallokbox"), nullptr);
      Frame("hiscores_more.png");
      wm->PopModal();
      wm->PopModal();
      Pump(p, info, 4);
      TModalWindow* submit = new TModalWindow();
      submit->SetName("screens/hiscoresubmit.lua");
      wm->PushModal(submit);
      ASSERT_TRUE(wm->RunScriptFile(submit, "screens/hiscoresubmit.lua"));
      TButton* remember = CastToButton(submit->FindChild("remember"));
      ASSERT_NE(remember, nullptr);
      remember->SetChecked(true);
      PumpFor(p, info, 300);
      std::vector<uint32_t> ticked = Frame("hiscoresubmit_remember.png");
      TRect rr;
      remember->GetScreenRect(&rr);
      TRgb on = At(ticked, 800, rr.mX1 + 9, rr.mY1 + 8);
      remember->SetChecked(false);
      PumpFor(p, info, 300);
      std::vector<uint32_t> plain = Frame("hiscoresubmit_forget.png");
      EXPECT_GT(Distance(on, At(plain, 800, rr.mX1 + 9, rr.mY1 + 8)), 100) << "Remember me has no check box";
      wm->PopModal();
      Pump(p, info, 4);
    }

    // The classic skill choice: both toggles open on, and look it.
    TModalWindow* skill = new TModalWindow();
    skill->SetName("classic/classicskill.lua");
    wm->PushModal(skill);
    ASSERT_TRUE(wm->RunScriptFile(skill, "classic/classicskill.lua"));
    PumpFor(p, info, 400);
    std::vector<uint32_t> toggles = Frame("classic_skill.png");
    for (const char* t : {"playred", "movefirst"}) {
      TButton* b = CastToButton(skill->FindChild(t));
      ASSERT_NE(b, nullptr) << t;
      EXPECT_TRUE(b->IsChecked()) << t << " looks off while it is on";
    }
    TButton* easy = CastToButton(skill->FindChild("easy"));
    TButton* red = CastToButton(skill->FindChild("playred"));
    ASSERT_NE(easy, nullptr);
    TRect er, rr;
    easy->GetScreenRect(&er);
    red->GetScreenRect(&rr);
    EXPECT_GT(Distance(At(toggles, 800, (rr.mX1 + rr.mX2) / 2, rr.mY1 + 8), At(toggles, 800, er.mX1 + 20, er.mY1 + 8)),
              60)
        << "a toggle that is on is drawn in the checked art";
    wm->PopModal();
    Pump(p, info, 4);

    // The pause menu: its first button stands clear of the title band.
    TModalWindow* pause = new TModalWindow();
    pause->SetName("menu/pausemenu.lua");
    wm->PushModal(pause);
    ASSERT_TRUE(wm->RunScriptFile(pause, "menu/pausemenu.lua"));
    PumpFor(p, info, 400);
    Frame("pause_menu.png");
    TWindow* frame = pause->FindChild("frame");
    TWindow* resume = pause->FindChild("resume");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(resume, nullptr);
    EXPECT_GE(resume->GetRect().mY1, 72) << "the first button touches the title band";
    wm->PopModal();
    Pump(p, info, 4);

    // Last, as it switches the display: a click on "Full screen", and where
    // the display did switch, a second one back to the window. Each time the
    // box shows the mode the display is in afterwards (this virtual screen
    // does not always let it switch).
    options = new TModalWindow();
    options->SetName("menu/options.lua");
    wm->PushModal(options);
    ASSERT_TRUE(wm->RunScriptFile(options, "menu/options.lua"));
    PumpFor(p, info, 400);
    full = CastToButton(options->FindChild("fullscreen"));
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->IsChecked());
    for (int click = 0; click < 2; ++click) {
      SCOPED_TRACE(click);
      bool was = p->IsFullscreen();
      full->GetScreenRect(&fr);
      Click(p, info, (fr.mX1 + fr.mX2) / 2, (fr.mY1 + fr.mY2) / 2);
      // The display takes its time to switch.
      for (int i = 0; i < 30 && p->IsFullscreen() == was; ++i) PumpFor(p, info, 100);
      PumpFor(p, info, 200);
      EXPECT_EQ(full->IsChecked(), p->IsFullscreen()) << "the box shows the other mode";
      if (!p->IsFullscreen()) break;
    }
    if (!p->IsFullscreen()) {
      PumpFor(p, info, 400);
      std::vector<uint32_t> back = Frame("options_after_fullscreen.png");
      ASSERT_EQ(back.size(), 800u * 600u);
      full->GetScreenRect(&fr);
      EXPECT_LT(Distance(At(back, 800, fr.mX1 + 9, fr.mY1 + 8), At(boxes, 800, fr.mX1 + 9, fr.mY1 + 8)), 40)
          << "in the window the box is drawn clear as before";
    }
    wm->PopModal();
    Pump(p, info, 4);
    delete info;
  });
}

TEST_F(ScreensGlTest, ThePlayerCreditsHelpAndChooserScreensDraw) {
  RunScreens([&](TPlatform* p) {
    TWindowManager* wm = nullptr;
    TGameInfo* info = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(p, &wm, &info));
    TProfileManager* pm = TProfileManager::Get();
    pm->CreateNewUser(str("Ann \"<b>\""));
    pm->CreateNewUser(str("Bo"));
    pm->SetCurrentUser(1);
    struct {
      const char* script;
      const char* frame;
      const char* body;
    } screens[] = {{"menu/chooseplayer.lua", "chooseplayer.png", "chooseplayer"},
                   {"menu/entername.lua", "entername.png", "entername"},
                   {"screens/credits.lua", "credits.png", "credits"},
                   {"screens/help.lua", "help.png", "helpbody"},
                   {"screens/choosebuilding.lua", "choosebuilding.png", "chooser"},
                   {"screens/youwingame.lua", "youwingame.png", "youwingame"}};
    for (auto& k : screens) {
      SCOPED_TRACE(k.script);
      TModalWindow* modal = new TModalWindow();
      modal->SetName(k.script);
      wm->PushModal(modal);
      uint32_t opened = SDL_GetTicks();
      ASSERT_TRUE(wm->RunScriptFile(modal, k.script));
      ASSERT_NE(modal->FindChild(k.body), nullptr) << "the screen's body";
      if (std::string(k.script) == "menu/entername.lua") {
        // A typed name shows the OK button, with the real text layout.
        TTextEdit* edit = CastToTextEdit(modal->FindChild("nameedit"));
        ASSERT_NE(edit, nullptr);
        wm->SetFocus(edit);
        for (char c : std::string("Cy")) edit->OnChar((unsigned char)c);
      }
      PumpFor(p, info, 4000 * (std::string(k.script) == "screens/credits.lua") + 400);
      std::vector<uint32_t> frame = Frame(k.frame);
      ASSERT_EQ(frame.size(), 800u * 600u);
      // Every screen puts its panel or text over the dark backdrop.
      int lit = 0;
      for (int y = 100; y < 500; y += 20)
        for (int x = 100; x < 700; x += 20) lit += Brightness(At(frame, 800, x, y)) > 450;
      EXPECT_GT(lit, 40) << "a light panel or text in the middle";
      if (std::string(k.script) == "screens/credits.lua") {
        // The letters carry a dark edge: the backdrop has nothing this dark
        // where the credits run, so only the edge makes these pixels, and
        // the text reads over the lit city low down too.
        int edge = 0;
        for (int y = 80; y < 520; ++y)
          for (int x = 50; x < 750; ++x) edge += Brightness(At(frame, 800, x, y)) < 150;
        EXPECT_GT(edge, 300) << "the credits' letters have no dark edge";
        // Later the text's next round comes up over the lit houses low on
        // the backdrop: there too each letter has its edge.
        CreditsWindow* credits = CastTo<CreditsWindow>(modal->FindChild("credits"));
        ASSERT_NE(credits, nullptr);
        int loop = credits->GetLoopHeight();
        ASSERT_GT(loop, 300);
        // The next round's first line about 130 pixels above the window's foot.
        uint32_t due = opened + 3000 + (uint32_t)((int64_t)(loop - 350) * 20000 / loop);
        while (SDL_GetTicks() < due) PumpFor(p, info, 100);
        std::vector<uint32_t> low = Frame("credits_low.png");
        ASSERT_EQ(low.size(), 800u * 600u);
        int lowEdge = 0;
        for (int y = 330; y < 530; ++y)
          for (int x = 50; x < 750; ++x) lowEdge += Brightness(At(low, 800, x, y)) < 150;
        EXPECT_GT(lowEdge, 150) << "the credits low down have no dark edge";
      }
      if (std::string(k.script) == "screens/choosebuilding.lua") {
        // The small building is drawn whole at its scale: its door stands
        // dark at the foot of the slot's picture.
        TWindow* building = modal->FindChild("bldg_1");
        ASSERT_NE(building, nullptr);
        TRect r;
        building->GetScreenRect(&r);
        EXPECT_LT(Brightness(At(frame, 800, (r.mX1 + r.mX2) / 2, r.mY2 - 7)), 250) << "the building's door";
      }
      if (std::string(k.script) == "menu/entername.lua") {
        TWindow* ok = modal->FindChild("enterok");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->IsVisible());
      }
      wm->PopModal();
      Pump(p, info, 4);
    }
    delete info;
  });
}

}  // namespace
