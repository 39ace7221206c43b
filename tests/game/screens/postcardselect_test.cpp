// The city map on the scripted display: where its postcards and keys go,
// the zoom into a city and back, the locked city and lot boxes, the key
// award after a won lot, the lot's start handed to the game scripts, and
// the map opened from within a match.
#include <cmath>

#include "screen_fixture.h"
#include "game/screens/postcardselect.h"
#include "engine/sprite/sprite.h"

namespace {

using screentest::ScreenTest;

// Runs the map window against a campaign of two cities, with blank pictures and stub scripts that
// only record what they were given in Lua globals. A test sets progress or script flags first,
// opens the map, then moves the clock in turns of 16 ms and reads the map's state, its sprites and
// those globals. Zooms, awards and lot starts are spread over several turns, so the checks depend
// on enough turns having run. Input comes as mouse events, as script calls such as PlayNext, or as
// direct calls on the map.
const float kDeg = 0.017453292f;

class MapTest : public ScreenTest {
 protected:
  // The base set-up comes first because it makes the assets folder, the script and the root that
  // the rest writes to. The current user must be chosen here too, since Progress stores its values
  // under that user.
  void SetUp() override {
    ScreenTest::SetUp();
    for (const char* name : {"metro/map/country", "metro/map/bars"}) Picture(name, 800, 600);
    for (const char* name : {"metro/map/postcard_00", "metro/map/postcard_01"}) Picture(name, 440, 320);
    Picture("metro/map/postcard_glow", 56, 40);
    Picture("metro/map/shadow", 20, 20);
    Picture("metro/map/citykey_00", 60, 90);
    Picture("metro/map/empty_key", 60, 90);
    Picture("metro/map/key_hook", 10, 20);
    Picture("metro/map/keyglow", 40, 40);
    Picture("metro/map/keyglow_color", 40, 40);
    // There is deliberately no picture for building types 3 and 5, and type 2 exists only with a
    // letter, so that the lots take different paths through the choice of a key picture.
    for (const char* key : {"bldgkeys_00", "bldgkeys_01", "bldgkeys_02b", "bldgkeys_09", "bldgkeys_04"})
      Picture(std::string("metro/map/") + key, 30, 80);
    Picture("metro/map/bigbarart", 760, 120);
    Picture("common/clear", 4, 4);
    Picture("common/greyfeather", 220, 160);
    // Three numbers for each building type, counted from 0: x offset, y offset and angle in
    // degrees. Type 1 gets 5, 6 and 10; type 9 lies past the count of 3.
    Asset("metro/map/keylayout.lua", "KeyOffsetCount = 3\nKeyOffsets = { 0,0,0, 5,6,10, 7,8,-20 }\n");
    Asset("metro/map/bigbar.xml",
          R"(<sequence name="bigbar"><img name="bigbarart.png" w="760" h="120"/><framelist>)"
          R"(<frame name="f" x="0" y="0" w="760" h="120" regx="380" regy="60"/></framelist>)"
          R"(<script luascript="function DoAnim() frames{1} end"/></sequence>)");
    Asset("metro/map/bigbar.lua", "function DoAnim() run{ 'metro/map/bigbar.xml' } end\n");
    // Stands in for the message box: it copies the title and body into globals, where the tests
    // read them.
    Asset("common/okbox.lua", "boxBody = gDialogTable.body boxTitle = gDialogTable.title\n");
    Asset("metro/bldgzoom.lua", "zoomed = kLot\n");
    Asset("screens/youwingame.lua", "wonGame = true\n");
    Asset("screens/map.lua",
          "GrayPostcardScale = 2\nGrayPostcardAlpha = 0.7\n"
          "MakeDialog{ PostcardSelect{ name='map', x=0, y=0, w=800, h=600,\n"
          "  Button{ name='nextgame', x=600, y=550, w=150, h=40, Text{ name='label', w=150, h=40 } },\n"
          "  Bitmap{ name='citypopup', x=0, y=0, w=10, h=10 },\n"
          "  Window{ name='allscorewindow', x=20, y=540, w=200, h=30, Text{ name='allscore', w=200, h=30 } },\n"
          "  Window{ name='cityscorewindow', x=20, y=500, w=200, h=30, Text{ name='cityscore', w=200, h=30 } } } }\n");
    // The game's scripts start a lot and fade its postcard in.
    ASSERT_TRUE(Run("function gGameSelected(d) selected = d end\nfunction FadeImage(t) faded = t.image end"));
    // The program's main script waits in the shared state's coroutine, in
    // which the map's script texts then run.
    ASSERT_TRUE(Run("return function() while true do WaitForMessage() end end"));
    pm->CreateNewUser(str("Ann"));
    pm->SetCurrentUser(0);
    info->SetAssetsLoaded(true);
  }

  // Gives null if the script made no map, so callers assert on it. One turn has already run when
  // it returns, which matters to tests that follow the state turn by turn.
  PostcardSelect* Open() {
    EXPECT_TRUE(Run("ReadFile('screens/map.lua')"));
    PostcardSelect* map = CastTo<PostcardSelect>(root->FindChild("map"));
    if (map) Turn(16);
    return map;
  }
  // Until the city view has its big bar and the award is over.
  void ToCityView(PostcardSelect* map) {
    // Both conditions are needed, because an award passes through the city state before its own
    // state begins. The loop ends after 200 turns, 3.2 seconds, without reporting a failure, so
    // callers check the state afterwards.
    for (int i = 0; i < 200 && !(map->GetState() == PostcardSelect::eStateCity && !map->IsKeyAward()); ++i) Turn(16);
  }
  // Gives an empty string for a null sprite or one without a texture. A name without ".png" comes
  // back whole, since find then gives npos.
  static std::string TextureOf(const TSpriteRef& s) {
    std::string name = s && s->GetTexture() ? s->GetTexture()->GetSourceName().c_str() : "";
    return name.substr(0, name.find(".png"));
  }
  static TSpriteRef Postcard(PostcardSelect* map, int city) { return map->GetCities()[city].mPostcardSprite; }
  static const SMapLot& Lot(PostcardSelect* map, int city, int lot) { return map->GetCities()[city].mLots[lot]; }
};

TEST_F(MapTest, BuildsTheCountryViewFromTheCampaignTheProgressAndTheKeyLayout) {
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->GetState(), PostcardSelect::eStateCountry);
  ASSERT_EQ(map->GetCities().size(), 2u);
  map->Layout();
  TSpriteRef pc = Postcard(map, 0);
  // The campaign's postcard="120,80,-10,45" holds x, y, degrees and a scale in percent; the
  // script's GrayPostcardScale of 2 doubles the scale, giving 0.45 * 2 = 0.9.
  EXPECT_FLOAT_EQ(pc->mPosition.x, 120);
  EXPECT_FLOAT_EQ(pc->mPosition.y, 80);
  EXPECT_NEAR(pc->mRotation, -10 * kDeg, 1e-5);
  EXPECT_NEAR(pc->mScale, 0.45f * 2, 1e-5);
  EXPECT_EQ(TextureOf(pc), "common/clear");

  // Nothing won: only the first key of the first city shows, dimmed.
  EXPECT_FLOAT_EQ(Lot(map, 0, 0).mKeySprite->mAlpha, 0.6f);
  for (int l = 1; l < 4; ++l) EXPECT_FLOAT_EQ(Lot(map, 0, l).mKeySprite->mAlpha, 0.0f) << l;
  for (int l = 0; l < 2; ++l) EXPECT_FLOAT_EQ(Lot(map, 1, l).mKeySprite->mAlpha, 0.0f) << l;
  EXPECT_FALSE(map->GetCities()[0].mCityKeySprite);
  EXPECT_TRUE(map->GetCities()[0].mEmptyKeySprite);
  EXPECT_FALSE(map->GetCities()[1].mEmptyKeySprite) << "a locked city has no key slot";

  // Key pictures: the palette's letter first, then the plain one, then 00.
  EXPECT_EQ(TextureOf(Lot(map, 0, 0).mKeySprite), "metro/map/bldgkeys_01");
  // Lot 1 has type 2 and palette 2, hence 02b. Lot 2 has type 3, which has no picture, and falls
  // back to 00. Lot 3 has type 9 and palette 1 but only the plain picture, so it gets 09.
  EXPECT_EQ(TextureOf(Lot(map, 0, 1).mKeySprite), "metro/map/bldgkeys_02b");
  EXPECT_EQ(TextureOf(Lot(map, 0, 2).mKeySprite), "metro/map/bldgkeys_00");
  EXPECT_EQ(TextureOf(Lot(map, 0, 3).mKeySprite), "metro/map/bldgkeys_09");
  // Offsets by building type; a type past the table has none.
  EXPECT_NEAR(Lot(map, 0, 0).mKeyAngle, 10 * kDeg, 1e-5);
  // From keyorigin="40,520" and the type's offsets scaled by 0.4: x is 40 + 2 - 1 = 41 and y is
  // 520 + 2.4 + 13 = 535.4.
  EXPECT_FLOAT_EQ(Lot(map, 0, 0).mKeySprite->mPosition.x, 40 + 5 * 0.4f - 1);
  EXPECT_FLOAT_EQ(Lot(map, 0, 0).mKeySprite->mPosition.y, 520 + 6 * 0.4f + 13);
  EXPECT_FLOAT_EQ(Lot(map, 0, 3).mKeyOffsetX, 0);
  EXPECT_FLOAT_EQ(Lot(map, 0, 3).mKeyAngle, 0);
  // One keyspacing of 22 further along than lot 0, with type 2's offset: 40 + 22 + 2.8 - 1 = 63.8.
  EXPECT_FLOAT_EQ(Lot(map, 0, 1).mKeySprite->mPosition.x, 40 + 22 + 7 * 0.4f - 1);

  // The locked city lies under the grey cover.
  bool grey = false;
  // The cover is looked up by its texture among all the map's sprites; its place and scale come
  // from the second city's postcard, 600 and 40 percent.
  for (const TSpriteRef& s : map->GetSprites().GetSprites())
    if (TextureOf(s) == "common/greyfeather") {
      grey = true;
      EXPECT_FLOAT_EQ(s->mPosition.x, 600);
      EXPECT_NEAR(s->mScale, 0.40f * 2, 1e-5);
      EXPECT_FLOAT_EQ(s->mAlpha, 0.7f);
    }
  EXPECT_TRUE(grey);
  EXPECT_TRUE(info->IsGameRunning());
  EXPECT_TRUE(info->GetAssets().GetAutoLoad());
}

TEST_F(MapTest, HoverGlowsOnAnOpenPostcardOnly) {
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  Send(kEventMouseMove, 120, 80);
  const auto& sprites = map->GetSprites().GetSprites();
  // Tells whether a sprite is in the map's list; the glow is judged by this and not by its
  // reference being set.
  auto held = [&](const TSpriteRef& s) { return std::find(sprites.begin(), sprites.end(), s) != sprites.end(); };
  ASSERT_TRUE(held(map->GetGlow()));
  EXPECT_EQ(TextureOf(map->GetGlow()), "metro/map/postcard_glow");
  // The 56 x 40 glow picture is enlarged ten times more than the card: scale 9 makes it 504 x 360
  // around a card of 396 x 288.
  EXPECT_NEAR(map->GetGlow()->mScale, 0.45f * 2 * 10, 1e-4);
  Send(kEventMouseMove, 600, 200);
  EXPECT_FALSE(held(map->GetGlow())) << "no glow over a locked city";
  // Goes back to the open city first; otherwise the glow would already be gone before the mouse
  // reaches the strip.
  Send(kEventMouseMove, 120, 80);
  Send(kEventMouseMove, 120, 560);
  EXPECT_FALSE(held(map->GetGlow())) << "the bottom strip takes the glow away";
}

TEST_F(MapTest, ZoomsIntoACityInEightHundredMillisecondsAndBack) {
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  Click(120, 80);
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateZooming);
  EXPECT_EQ(map->GetSelectedCity(), 0);
  EXPECT_EQ(TextureOf(Postcard(map, 0)), "metro/map/postcard_00");
  // Half of the 800 ms, so the card is halfway from 120 to the screen's middle at 400: x = 260,
  // give or take one.
  Turn(400);
  map->Layout();
  EXPECT_NEAR(Postcard(map, 0)->mPosition.x, 120 + 0.5f * (400 - 120), 1.0f);
  // Turns rounds up to whole steps: 32 turns of 16 ms make 512 ms, which together with the 400
  // passes the end of the zoom.
  Turns(500);
  ToCityView(map);
  ASSERT_EQ(map->GetState(), PostcardSelect::eStateCity);
  map->Layout();
  EXPECT_FLOAT_EQ(Postcard(map, 0)->mPosition.x, 400);
  EXPECT_FLOAT_EQ(Postcard(map, 0)->mPosition.y, 300);
  EXPECT_FLOAT_EQ(Postcard(map, 0)->mScale, 1);
  EXPECT_FLOAT_EQ(Postcard(map, 0)->mRotation, 0);
  EXPECT_EQ(Postcard(map, 0)->GetLayer(), 300);
  // The big keys stand on the bar; the next one pulses.
  TRect bar;
  Lot(map, 0, 0).mKeySprite->GetRect(bar);
  EXPECT_EQ(Lot(map, 0, 0).mKeySprite->GetLayer(), 340);
  EXPECT_FLOAT_EQ(Lot(map, 0, 0).mKeySprite->mScale, 1);
  EXPECT_GT(Lot(map, 0, 0).mKeySprite->mAlpha, 0.0f);
  EXPECT_FLOAT_EQ(Lot(map, 0, 1).mKeySprite->mAlpha, 0.0f);

  // The screen's back button goes to the country again.
  ASSERT_TRUE(Run("CountryMap()"));
  // No turn runs between the call and these checks: the way back takes effect at once, without a
  // zoom.
  EXPECT_EQ(map->GetSelectedCity(), -1);
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateCountry);
  map->Layout();
  EXPECT_FLOAT_EQ(Postcard(map, 0)->mPosition.x, 120);
  EXPECT_EQ(TextureOf(Postcard(map, 0)), "common/clear");
}

TEST_F(MapTest, ALockedCityAndALockedLotSayWhatToWinFirst) {
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  Click(600, 200);
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateCountry) << "no zoom into a locked city";
  // The city's box gets finished text behind a "#", with %1% replaced by the first city's name,
  // while the lot's box below gets only a string key.
  EXPECT_EQ(Global("boxBody"), "#Win every lot of Rainport first.");
  EXPECT_EQ(Global("boxTitle"), "skv");
  // Takes the box away so that the following clicks reach the map again.
  wm->PopModal();

  Click(120, 80);
  Turns(900);
  ToCityView(map);
  ASSERT_EQ(map->GetState(), PostcardSelect::eStateCity);
  map->Layout();
  TSpriteRef third = Lot(map, 0, 2).mKeySprite;
  Click((int)third->mPosition.x, (int)third->mPosition.y + 20);
  EXPECT_EQ(Global("boxBody"), "notunlocked");
  EXPECT_EQ(Global("selected"), "");
  wm->PopModal();

  // Online every lot is open.
  info->SetMode(str("multi"));
  // The same spot as before, so only the changed mode can account for the different outcome.
  Click((int)third->mPosition.x, (int)third->mPosition.y + 20);
  Turns(100);
  EXPECT_EQ(Number("kLot"), 2) << LogText();
}

TEST_F(MapTest, ANewLotStartsThroughTheGameScriptsWithItsValues) {
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  // Called directly, without a click, so lot 2 starts although the lots before it are not won.
  map->ShowLot(0, 2);
  Turns(500);
  EXPECT_EQ(Global("selected"), "metro%0,2") << LogText();
  EXPECT_EQ(Global("faded"), "metro/map/postcard_00");
  EXPECT_EQ(Global("kHand"), "It's wet") << "a quote in the campaign's text arrives unchanged";
  EXPECT_EQ(Global("kBuilding"), "metro/bldgs/mini_03");
  EXPECT_EQ(Global("kPlay"), "playlevel");
  map->ShowLot(0, 1);
  Turns(500);
  // The building picture is named by type and palette like the key: type 2 with palette 2 gives
  // 02b.
  EXPECT_EQ(Global("kBuilding"), "metro/bldgs/mini_02b");
  EXPECT_EQ(Global("selected"), "metro%0,1");

  // Online the lot is handed over as its description.
  info->SetMode(str("multi"));
  map->StartLot(1, 1);
  Turn(16);
  EXPECT_EQ(Global("selected"), "metro%1,1");
}

TEST_F(MapTest, AWonLotOpensTheBuildingDialog) {
  Progress("City_00_Lot_00_Single_Level", 1);
  Progress("City_00_Lot_00_Single_Score", 12000);
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  map->ShowLot(0, 0);
  Turn(16);
  EXPECT_EQ(Global("kPlay"), "replaylevel");
  EXPECT_EQ(Number("zoomed"), 0);
  EXPECT_EQ(Number("kWins"), 1);
  // 12000 is split into 12 and 000, in the form of the scoreformatT string.
  EXPECT_EQ(Global("kScore"), "$12,000");
  EXPECT_EQ(Global("selected"), "") << "the dialog replays, not the map";
}

TEST_F(MapTest, AnAwardedKeyFadesInThenTheNextLotWaitsForThePlayer) {
  Progress("City_00_Lot_00_Single_Level", 1);
  Progress("nexthouse", 1);
  ASSERT_TRUE(Run("kZoomCity = 1; kAcquiredKey = { 0, 0 }"));
  // Passes before the map exists; the fade checked below must still be near its start, so it may
  // not count this time.
  Step(5000);  // a match has been played meanwhile
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(Number("kZoomCity"), 0) << "read once";
  EXPECT_TRUE(map->IsKeyAward());
  EXPECT_EQ(map->GetSelectedCity(), 0);
  // Open ran the first turn, this is the second: the city state comes first, with the award still
  // pending, and the third turn enters the award state.
  Turn(16);
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateCity) << "the zoom is over at once";
  Turn(16);
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateKeyAward);
  map->Layout();
  EXPECT_LT(Lot(map, 0, 0).mKeySprite->mAlpha, 1.0f) << "the won key fades in";
  ToCityView(map);
  EXPECT_FALSE(map->IsKeyAward());
  EXPECT_FLOAT_EQ(map->GetNextKeyAlpha(), 0.6f);
  // The next lot's key pulses in the city view; nothing starts by itself.
  Turns(3000);
  // Three seconds is far longer than the turns a lot start is given elsewhere in these tests, so a
  // lot starting by itself would show here.
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateCity);
  EXPECT_EQ(Global("selected"), "") << "a lot started by itself";
  EXPECT_EQ(Global("faded"), "");
  map->Layout();
  EXPECT_GT(Lot(map, 0, 1).mKeySprite->mAlpha, 0.0f) << "the next key shows";
  // "Next game" starts it.
  ASSERT_TRUE(Run("PlayNext()"));
  Turns(600);
  EXPECT_EQ(Global("selected"), "metro%0,1") << "then the next lot";
}

TEST_F(MapTest, AnAwardThatCompletedTheCampaignOpensTheVictoryScreen) {
  Progress("nextcity", -1);
  ASSERT_TRUE(Run("kZoomCity = 1; kAcquiredKey = { 1, 1 }"));
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->IsKeyAward());
  Turn(16);
  // Accepts either sign of the victory screen: the global its stub script sets, read as a number
  // or as text, or its window on top.
  EXPECT_TRUE(script->GetGlobalNumber("wonGame") != 0 || Global("wonGame") == "true" ||
              wm->GetTopModal()->GetName() == str("screens/youwingame.lua"));
}

TEST_F(MapTest, PlayNextGoesToTheNextCityOrToTheVictoryScreen) {
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  // From the country view the button has two stages: it zooms into the city first, and the lot
  // starts only after the map has arrived there.
  ASSERT_TRUE(Run("PlayNext()"));
  EXPECT_EQ(map->GetState(), PostcardSelect::eStateZooming);
  EXPECT_FALSE(Shown(map, "nextgame"));
  Turns(900);
  ToCityView(map);
  Turns(600);
  EXPECT_EQ(Global("selected"), "metro%0,0");

  // A nextcity of -1 marks the campaign as complete; it is stored before the second map opens.
  Progress("nextcity", -1);
  PostcardSelect* again = Open();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(Run("PlayNext()"));
  // The won flag is set during the call itself, while the screen is looked for only after another
  // turn.
  EXPECT_TRUE(again->IsGameWon());
  Turn(16);
  EXPECT_EQ(wm->GetTopModal()->GetName(), str("screens/youwingame.lua"));
}

TEST_F(MapTest, AMapOpenedFromAMatchGoesBackToIt) {
  ASSERT_TRUE(Run("gCalledInGame = 1"));
  ASSERT_TRUE(Run("DoModal('screens/map.lua')"));
  Turn(16);
  TModalWindow* modal = wm->GetTopModal();
  ASSERT_NE(modal, root);
  // Searched for in the new modal and not in the root, which is why Open cannot be used here.
  PostcardSelect* map = CastTo<PostcardSelect>(modal->FindChild("map"));
  ASSERT_NE(map, nullptr);
  TButton* next = CastToButton(map->FindChild("nextgame"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(next->GetLabel().c_str()), "Back to the match");
  Turn(16);
  ASSERT_TRUE(Run("PlayNext()"));
  // Handles the pending messages and then runs a turn, so that the map's modal is closed before
  // the root is expected on top.
  wm->ProcessMessages();
  Turn(16);
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_EQ(Number("gCalledInGame"), 0) << "the map's end clears the flag";
}

TEST_F(MapTest, OnlineTheLeastWonLotStarts) {
  info->SetMode(str("multi"));
  // The wins in the first city are now 2, 0, 0, 0, so the first lot with the fewest is lot 1.
  Progress("City_00_Lot_00_Multi_Level", 2);
  PostcardSelect* map = Open();
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(Run("PlayNext()"));
  Turns(900);
  ToCityView(map);
  Turns(100);
  EXPECT_EQ(Global("selected"), "metro%0,1");
}

}  // namespace
