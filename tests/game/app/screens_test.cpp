// The screens the main function opens first, through the real start-up:
// the loading screen with its loader and bar, the main menu's welcome line
// and rollover, the options' volumes.
#include <set>

#include "game/screens/assetloader.h"
#include "engine/sprite/animationdata.h"
#include "game/screens/decorwindows.h"
#include "engine/window/mousehover.h"
#include "support/gamemain_fixture.h"
#include "engine/window/layeredwindow.h"
#include "game/screens/loadingbar.h"
#include "game/screens/menuwindow.h"
#include "engine/script/message.h"
#include "game/screens/optionswindow.h"
#include "engine/window/slider.h"
#include "engine/sound/soundmanager.h"
#include "engine/window/textwidget.h"

using namespace gamemaintest;

namespace {
// One turn of the loop that takes no message: the registry's list runs once.
void Turn(TGameMain& game) {
  TEvent none;
  none.mType = kEventNone;
  game.HandleEvent(none);
}

// Goes through the open modals in the order of GetModals. A modal that carries the name itself is
// tried as it is, and otherwise its child of that name is. A window with the right name but
// another type fails the cast, and the search moves on to the next modal. Null therefore means
// that no open modal gave a window with both the name and the type T.
template <typename T>
T* Find(const char* name) {
  for (TModalWindow* m : TWindowManager::Get()->GetModals())
    if (T* w = CastTo<T>(m->GetName() == name ? m : m->FindChild(name))) return w;
  return nullptr;
}

// The result tells whether the code ran without an error. The tests use this to read script values
// too: a condition that calls Lua's error() makes the expectation fail.
bool Lua(const str& code) { return TWindowManager::Get()->GetScript()->DoLuaString(code); }
}  // namespace

// Three assets and one function make four items, so each turn moves the bar by 1/4. The screen
// closes only on a fifth turn, after the bar is full.
TEST_F(GameMainTest, LoaderLoadsOneItemPerTurnThenClosesItsScreen) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    // The lists have to be in the script before the loading screen opens, because the loader
    // already holds its names once DoModal returns.
    ASSERT_TRUE(Lua("gLoaded = 0; function CountLoaded() gLoaded = gLoaded + 1 end;"
                    "PreloadAssets = { 'common/glow', 'audio/common/sfx_button_click.ogg', 'common/arrow0.lua' };"
                    "PreloadAssetsCount = 3; PreloadFunctions = { 'CountLoaded' }; PreloadFunctionsCount = 1"));
    ASSERT_TRUE(Lua("DoModal('common/loading.lua')"));
    ASSERT_EQ(TopName(), "common/loading.lua");
    AssetLoader* loader = Find<AssetLoader>("loader");
    ASSERT_NE(loader, nullptr);
    LoadingBar* bar = loader->GetLoadingBar();
    ASSERT_NE(bar, nullptr);
    // The check runs inside Lua, so the global must be exactly true: nil or any other value raises
    // the error and Lua() returns false.
    EXPECT_TRUE(Lua("if gNoRestartButton ~= true then error('not set') end"));
    // With 3 assets + 1 function the steps are 1/4, 2/4, 3/4 and 4/4.
    float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float f : expected) {
      Turn(game);
      EXPECT_FLOAT_EQ(bar->GetFraction(), f);
    }
    // By the time the bar is full, the listed function has run exactly once.
    EXPECT_EQ(Global("gLoaded"), "1");
    // A full bar is not yet the end: the flag for loaded assets and the closing of the screen both
    // wait for one more turn.
    EXPECT_FALSE(game.GetGameInfo()->AreAssetsLoaded());
    EXPECT_EQ(CountModals("common/loading.lua"), 1);
    Turn(game);
    EXPECT_TRUE(game.GetGameInfo()->AreAssetsLoaded());
    EXPECT_EQ(CountModals("common/loading.lua"), 0);
    TAssetMap& assets = game.GetGameInfo()->GetAssets();
    EXPECT_TRUE(assets.GetTexture("common/glow"));
    // Sounds get the effects group, whatever they carried.
    EXPECT_TRUE(assets.GetSound("audio/common/sfx_button_click.ogg?group=1000"));
  });
}

// Two assets make each turn worth one half, so the level goes 0, 0.5, 1 and the juice's x should
// follow as level times width.
TEST_F(GameMainTest, TheLoadingScreensJuiceRidesTheFrontOfItsBar) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    // The count of 0 is enough to leave functions out, so the function table is not set here.
    ASSERT_TRUE(Lua("PreloadAssets = { 'common/glow', 'common/black' }; PreloadAssetsCount = 2; PreloadFunctionsCount = 0"));
    ASSERT_TRUE(Lua("DoModal('common/loading.lua')"));
    CheckerJuice* juice = Find<CheckerJuice>("juice");
    ASSERT_NE(juice, nullptr) << "the shipped loading screen pours no juice";
    // Nothing loaded yet: the level is 0, and the juice is not drawn.
    EXPECT_FLOAT_EQ(juice->GetLevel(), 0.0f);
    EXPECT_FLOAT_EQ(juice->JuicePoint().y, 12.0f) << "the juice runs along the bar's middle";
    Turn(game);
    EXPECT_FLOAT_EQ(juice->GetLevel(), 0.5f);
    // At level 0.5 the point must lie within 1 of half the width. The slack allows for rounding to
    // whole pixels.
    EXPECT_NEAR(juice->JuicePoint().x, juice->GetWidth() / 2.0f, 1.0f);
    Turn(game);
    EXPECT_FLOAT_EQ(juice->GetLevel(), 1.0f);
    EXPECT_NEAR(juice->JuicePoint().x, (float)juice->GetWidth(), 1.0f);
  });
}

// With 0 items there is no step of loading to take, so a single turn must both set the flag and
// close the screen. The lists are nil here, not empty tables, so the counts alone have to keep the
// loader from reading them.
TEST_F(GameMainTest, LoaderWithNothingToLoadClosesOnItsFirstStep) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    ASSERT_TRUE(Lua("PreloadAssets = nil; PreloadAssetsCount = 0; PreloadFunctions = nil; PreloadFunctionsCount = 0"));
    ASSERT_TRUE(Lua("DoModal('common/loading.lua')"));
    ASSERT_EQ(TopName(), "common/loading.lua");
    Turn(game);
    EXPECT_TRUE(game.GetGameInfo()->AreAssetsLoaded());
    EXPECT_EQ(CountModals("common/loading.lua"), 0);
  });
}

// The loader may finish while another modal covers its screen. It must then leave that modal alone
// and keep its own screen until it is on top again.
TEST_F(GameMainTest, LoaderClosesItsOwnScreenNotTheOneOnTop) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    // More names than the table holds: the missing ones load as nothing.
    ASSERT_TRUE(Lua("PreloadAssets = { 'common/glow' }; PreloadAssetsCount = 2; PreloadFunctionsCount = 0"));
    ASSERT_TRUE(Lua("DoModal('common/loading.lua')"));
    // The list is as long as the count says, 2, although the table holds one name.
    ASSERT_EQ(Find<AssetLoader>("loader")->GetAssetNames().size(), 2u);
    // This turn takes the first of the two items, so the loader is still at work when the box
    // opens.
    Turn(game);
    // A box opens over the loading screen before the loader is done.
    TModalWindow* box = new TModalWindow();
    // The name lets TopName() tell the box from the loading screen below.
    box->SetName("box");
    Wm()->PushModal(box);
    // Three turns are more than the loader needs: one for the second item, one for the step that
    // would close an uncovered screen, and one to spare.
    Turn(game);
    Turn(game);
    Turn(game);
    EXPECT_TRUE(game.GetGameInfo()->AreAssetsLoaded());
    EXPECT_EQ(TopName(), "box");
    EXPECT_EQ(CountModals("common/loading.lua"), 1);
    // Once the box is gone, the loading screen goes too.
    Wm()->PopModal(box);
    // The closing was held back and not dropped: the loader has nothing left to load, and one turn
    // with its screen on top is enough.
    Turn(game);
    EXPECT_EQ(CountModals("common/loading.lua"), 0);
  });
}

TEST_F(GameMainTest, WelcomeLineNamesThePlayerAsGiven) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    MenuWindow* menu = Find<MenuWindow>("menu");
    ASSERT_NE(menu, nullptr);
    // The checks below search the widget's text together with its markup, since the font size is
    // written there as size='...'. The find of this string type gives -1 when nothing matches, not
    // std::string::npos.
    TText* welcome = CastToText(menu->FindChild("welcome"));
    ASSERT_NE(welcome, nullptr);
    // No player yet: an empty name at size 15.
    EXPECT_NE(welcome->GetText().find("size='15'"), -1) << welcome->GetText().c_str();
    // A name with quotes, a backslash and a line break reaches the script
    // unchanged, as a value.
    ASSERT_TRUE(Lua("function WelcomeFontSize(name) gSeenName = name; gWelcomeFontSize = '18' end"));
    // Pasted into Lua source, the quotes, the backslash or the line break would end or change a
    // string literal. The name survives only if it is passed as an argument.
    TProfileManager::Get()->CreateNewUser("O'Brien \"Bo\" \\ x\nend");
    // No player existed before, so the new one has index 0.
    TProfileManager::Get()->SetCurrentUser(0);
    // Builds the line again for the current player. It calls the WelcomeFontSize defined above
    // with the name and takes the size from gWelcomeFontSize, which is why '18' must turn up in
    // the text.
    menu->SetWelcomeName();
    EXPECT_EQ(Global("gSeenName"), "O'Brien \"Bo\" \\ x\nend");
    EXPECT_NE(welcome->GetText().find("size='18'"), -1) << welcome->GetText().c_str();
    // Only the start of the name is looked for here, as the whole of it was compared through
    // gSeenName.
    EXPECT_NE(welcome->GetText().find("O'Brien"), -1) << welcome->GetText().c_str();
  });
}

TEST_F(GameMainTest, TheMenusBuildingsPlayTheirEveningInLayeredMode) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    MenuWindow* menu = Find<MenuWindow>("menu");
    ASSERT_NE(menu, nullptr);
    TLayerInfo* scene = menu->GetBuildings()->mData->mLayerInfo;
    ASSERT_NE(scene, nullptr) << "the buildings' player is not in layered mode";
    ASSERT_FALSE(scene->mLayers.empty());
    EXPECT_TRUE(scene->mLayers[0]) << "no mast on layer 0";
    // The count is checked before the windows' ids 1 to 12 and the airship's id 100 are looked up,
    // because those entries are used below without a null check.
    ASSERT_EQ(scene->mScrobsById.size(), 13u) << "twelve windows and the airship";
    EXPECT_EQ(scene->mDrawOrder.size(), 13u);
    // Each scrob names its picture by an index into mBitmaps, and that entry must hold a loaded
    // one.
    for (auto& s : scene->mScrobsById) EXPECT_TRUE(scene->mBitmaps[s.second->mBitmap]) << "scrob " << s.first;
    SScrob* ship = scene->mScrobsById[100];
    float from = ship->mTransform[4];
    // Sets keep only the distinct values seen, so the test does not depend on the exact moment a
    // frame or a light changes.
    std::set<int> frames;
    std::set<float> lights;
    // Samples 60 times at steps of 50, which covers 3000 in all. A single longer wait could miss
    // the blink and the half-lit windows.
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(Spend(game, 50));
      frames.insert(scene->mLayerFrames[0]);
      for (int w = 1; w <= 12; ++w) lights.insert(scene->mScrobsById[w]->mAlpha);
    }
    EXPECT_NE(ship->mTransform[4], from) << "the airship stands still";
    // Both frames must have been seen, and no third one.
    EXPECT_EQ(frames, (std::set<int>{0, 1})) << "the mast's light does not blink";
    // Lights that only switched on and off would give two alpha values. A third one shows a light
    // part of the way through a fade.
    EXPECT_GT(lights.size(), 2u) << "no light faded on or off";
  });
}

// Each Run is a start of its own. The first stores the choice for a player, and the second must
// find it again without anyone setting it.
TEST_F(GameMainTest, TheHoverHelpChoiceHoldsFromTheNextStart) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    TProfileManager::Get()->CreateNewUser("Ada");
    TProfileManager::Get()->SetCurrentUser(0);
    // The call must also work at once, in the running game, and not only after the next start.
    ASSERT_TRUE(Lua("SetPopupDisabled(true)"));
    TMouseHover* hover = dynamic_cast<TMouseHover*>(Wm()->GetMouseHover());
    ASSERT_NE(hover, nullptr);
    EXPECT_FALSE(hover->IsEnabled());
  });
  // Right after the start-up, before the first pointer rest.
  Run("skyvolt", [&](TGameMain&) {
    TMouseHover* hover = dynamic_cast<TMouseHover*>(Wm()->GetMouseHover());
    ASSERT_NE(hover, nullptr);
    EXPECT_FALSE(hover->IsEnabled()) << "the pop-ups came back on at the next start";
    // The script's answer has to agree with the hover object, or the setting would be shown one
    // way and act another.
    EXPECT_TRUE(Lua("if GetPopupDisabled() ~= true then error('not kept') end"));
  });
}

// The button's states are set by hand, with no real pointer, and the menu must follow them through
// RolloverState().
TEST_F(GameMainTest, MenuButtonsReportTheButtonUnderThePointer) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    MenuWindow* menu = Find<MenuWindow>("menu");
    ASSERT_NE(menu, nullptr);
    TWindow* classic = menu->FindChild("classic");
    // This checked cast is what permits the static_cast on the next line.
    ASSERT_NE(CastTo<TRolloverButton>(classic), nullptr);
    TRolloverButton* b = static_cast<TRolloverButton*>(classic);
    // The first argument is the new state and the second the one being left, so the three calls
    // form one chain: normal, rolled over, pressed, normal.
    b->ShowState(TButton::kRolledOver, TButton::kNormal);
    EXPECT_EQ(menu->RolloverState(), "classic");
    // A pressed button still lies under the pointer, so its name must stay.
    b->ShowState(TButton::kPressed, TButton::kRolledOver);
    EXPECT_EQ(menu->RolloverState(), "classic");
    b->ShowState(TButton::kNormal, TButton::kPressed);
    EXPECT_EQ(menu->RolloverState(), "");
    // Any key but Esc is left to the window system.
    EXPECT_FALSE(menu->OnKeyDown('A', 0));
  });
}

TEST_F(GameMainTest, OptionsSlidersSetTheVolumesAndSaveTheLevels) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    // The levels are saved in the current player's preferences, so a player has to exist before
    // the options open.
    TProfileManager::Get()->CreateNewUser("Ann");
    TProfileManager::Get()->SetCurrentUser(0);
    ASSERT_TRUE(Lua("DoModal('menu/options.lua')"));
    ASSERT_TRUE(Settle(game));
    OptionsWindow* options = Find<OptionsWindow>("options");
    ASSERT_NE(options, nullptr);
    Slider* sfx = CastTo<Slider>(options->FindChild("sfxlevelslider"));
    Slider* music = CastTo<Slider>(options->FindChild("musiclevelslider"));
    ASSERT_TRUE(sfx && music);
    // The boxes show the display and the player's sound setting.
    TButton* full = CastToButton(options->FindChild("fullscreen"));
    TButton* mute = CastToButton(options->FindChild("mutebox"));
    ASSERT_TRUE(full && mute);
    EXPECT_TRUE(GetPlatform()->IsFullscreen());
    EXPECT_TRUE(full->IsChecked());
    EXPECT_FALSE(mute->IsChecked());
    // With a sound device its controls show, and no word of a missing one.
    TWindow* controls = options->FindChild("soundcontrols");
    TWindow* nosound = options->FindChild("nosound");
    ASSERT_TRUE(controls && nosound);
    EXPECT_TRUE(controls->IsVisible());
    EXPECT_FALSE(nosound->IsVisible());
    EXPECT_EQ(LogText().find("No sound device"), std::string::npos);
    // A player without stored levels starts at 0.75.
    EXPECT_FLOAT_EQ(sfx->GetValue(), 0.75f);
    EXPECT_FLOAT_EQ(music->GetValue(), 0.75f);
    TSoundManager* sound = GetPlatformSoundManager();
    sfx->SetValue(0, false);
    music->SetValue(0, false);
    // Gives the game its turns, so that the new slider values have reached the sound manager
    // before the volumes are read.
    ASSERT_TRUE(Settle(game));
    ASSERT_NE(sound, nullptr);
    // A slider at 0 does not silence every group: groups 1000 and 0 stop at 0.25, and only group
    // 1001 goes down to 0.
    EXPECT_FLOAT_EQ(sound->GetVolume(1000), 0.25f);
    EXPECT_FLOAT_EQ(sound->GetVolume(0), 0.25f);
    EXPECT_FLOAT_EQ(sound->GetVolume(1001), 0.0f);
    // Letting go plays the sample on the next step.
    TMessage released(kSliderReleased, "sfxlevelslider");
    // The message is handed straight to the window, as if the slider had sent it. The handler only
    // marks the sample as pending, and Animate() clears the mark on the next step.
    EXPECT_TRUE(options->OnMessage(&released));
    EXPECT_TRUE(options->IsSamplePending());
    options->Animate();
    EXPECT_FALSE(options->IsSamplePending());
    // Levels are stored as whole thousandths, cut off and not rounded: 0.9996 * 1000 = 999.6 is
    // saved as 999, where rounding would give 1000.
    sfx->SetValue(0.9996f, false);
    ASSERT_TRUE(Lua("SaveVolumes()"));
    TPrefs* prefs = TProfileManager::Get()->GetPrefs();
    EXPECT_EQ(prefs->GetInt("soundlevel", -1, 0), 999);
    // The music slider still stands at the 0 set further up.
    EXPECT_EQ(prefs->GetInt("musiclevel", -1, 0), 0);
  });
}

// Esc on the menu opens the options every time, also after "Done" or Esc
// closed them, and Esc closes them as "Done" does.
TEST_F(GameMainTest, EscOpensTheOptionsFromTheMenuEveryTimeAndClosesThem) {
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    // The order makes each way of closing be followed by another opening: the second round opens
    // after "done", the third after "esc".
    const char* closeBy[] = {"done", "esc", "done"};
    for (const char* how : closeBy) {
      SCOPED_TRACE(how);
      Key(VK_ESCAPE);
      // Leaves time for the key to be handled and for the options to open before they are counted.
      ASSERT_TRUE(Spend(game, 400));
      ASSERT_EQ(CountModals("menu/options.lua"), 1);
      if (std::string(how) == "done")
        Click(game, Wm()->GetTopModal()->FindChild("done"));
      else
        Key(VK_ESCAPE);
      ASSERT_TRUE(Spend(game, 400));
      EXPECT_EQ(CountModals("menu/options.lua"), 0);
      // The Esc that closes the options must not reach the menu below and close it as well.
      EXPECT_NE(Find<MenuWindow>("menu"), nullptr);
    }
  });
}

// Without a sound device the options tell the player so in place of the
// sound controls, and the log says it once.
TEST_F(GameMainTest, WithoutASoundDeviceTheOptionsSaySoAndTheLogSaysItOnce) {
  // Has to come before Run, because the start-up inside it is what looks for a sound device.
  host::dsound::SetOutput(host::dsound::Output::kNone);
  Run("skyvolt", [&](TGameMain& game) {
    ASSERT_TRUE(Settle(game));
    // The options are opened twice, so that a log line written at each opening would show up as a
    // second copy.
    for (int open = 0; open < 2; ++open) {
      SCOPED_TRACE(open);
      ASSERT_TRUE(Lua("DoModal('menu/options.lua')"));
      ASSERT_TRUE(Settle(game));
      OptionsWindow* options = Find<OptionsWindow>("options");
      ASSERT_NE(options, nullptr);
      TText* nosound = CastToText(options->FindChild("nosound"));
      TWindow* controls = options->FindChild("soundcontrols");
      ASSERT_TRUE(nosound && controls);
      EXPECT_TRUE(nosound->IsVisible());
      EXPECT_FALSE(controls->IsVisible());
      EXPECT_NE(nosound->GetText().find("No sound device"), -1) << nosound->GetText().c_str();
      // Closes the options directly, so that the next round opens a new window and does not stack
      // one on the other.
      Wm()->PopModal(Wm()->GetTopModal());
      ASSERT_TRUE(Settle(game));
    }
  });
  // The log is read after Run has returned, so it covers the whole game from start to end.
  std::string log = LogText();
  const std::string line = "No sound device was found: the game plays without sound.";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  // The search goes on one character past the first hit, so finding nothing proves there is no
  // second copy.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "said once";
}

// The campaign's plain copy goes to the player's data folder at the end,
// never into the program's own folder.
TEST_F(GameMainTest, TheCampaignCopyIsWrittenToThePlayersDataFolder) {
  // The game only starts, settles and ends. The copy is written at the end, so all checks come
  // after Run.
  Run("skyvolt", [&](TGameMain& game) { ASSERT_TRUE(Settle(game)); });
  std::filesystem::path copy = mRoot / "data" / "Quellor" / "Skyvolt" / "metrospecnew.xml";
  ASSERT_TRUE(std::filesystem::exists(copy));
  std::ifstream f(copy);
  std::string head;
  std::getline(f, head);
  // rfind with position 0 can match only at the very start of the line, so this asks whether the
  // file begins with the element.
  EXPECT_EQ(head.rfind("<MetroSpec", 0), 0u) << head;
  // Two places are checked, as a relative path would resolve against the working directory, which
  // need not be the program's folder.
  EXPECT_FALSE(std::filesystem::exists(mProgramDir / "assets" / "metro" / "metrospecnew.xml"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "assets" / "metro" / "metrospecnew.xml"));
}
