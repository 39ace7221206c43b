// The building chooser: its slots over a city's lots as the slider moves,
// the city switch, the hand's icons, the choice, and cities of few lots.
#include "screen_fixture.h"
#include "game/screens/choosebuilding.h"
#include "engine/window/slider.h"

namespace {

using screentest::ScreenTest;

// Builds the building chooser from a small script and checks what its four slots show and which
// lot a press picks. The set-up supplies pictures and a city of ten lots; Open then runs the
// dialog, so saved progress has to be recorded before it. From there the tests move the window by
// slider values, by messages handed straight to it, or through the script functions ChangeCity and
// GetBuildingSelected, and read the result back from the slots. Slots, lots and cities count from
// 0, while the widget names count from 1, so button_2 belongs to slot 1.
class ChooserTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The script in Open uses Slider{}, so the type has to be known to the scripts before it runs.
    Slider::Register();
    Picture("checkers/red", 40, 40);
    for (const char* s : {"fire", "water", "heavy", "drill"}) Picture(std::string("checkers/") + s, 20, 20);
    for (const char* b : {"mini_01", "mini_02", "mini_03", "mini_04", "mini_05", "mini_09", "mini_09a"})
      Picture(std::string("metro/bldgs/") + b, 100, 200);
    // Smaller than the plain 100 x 200 pictures on purpose: the position checks then also tell
    // which picture was measured.
    Picture("metro/bldgs/mini_02b", 80, 160);
    Picture("metro/map/bldgkeys_02b", 30, 80);
    Picture("metro/map/city_01", 300, 100);
    // A third city of ten lots, one with nine special kinds.
    TXmlElement* ten = info->GetCitySpec(2);
    ten->SetAttribute(str("lots"), str("10"));
    for (int l = 0; l < 10; ++l) {
      TXmlElement* lot = info->GetLotSpec(ten, l);
      lot->SetAttribute(str("bldgType"), str("1"));
      TXmlElement* hand = lot->AddChild(str("UserHand"));
      hand->SetAttribute(str("name"), str("Many"));
      // Nine kinds on lot 0 are more than the seven icons of one row, so the second row gets
      // tested; the other lots have a single kind.
      int kinds = l == 0 ? 9 : 1;
      for (int k = 0; k < kinds; ++k) hand->SetAttribute(str::Format("Kind%d", k), str("1"));
    }
  }
  // The two globals go with the layout below them: slots are 120 px apart, as are the y values 10,
  // 130, 250 and 370 of the checker offsets. Change one and the others must follow. The dialog
  // hangs under root, and callers check the returned pointer, because a failed script is only
  // noted here.
  ChooseBuilding* Open() {
    std::string t = "gBuildingSlotHeight = 120\n"
                    "gCheckerSlotOffset = { {100, 10}, {100, 130}, {100, 250}, {100, 370} }\n"
                    "local c = { name='chooser', w=800, h=600,\n"
                    "  Slider{ name='slider', x=700, w=20, h=400 }, Button{ name='ok', x=600, y=550, w=80, h=30 },\n"
                    "  Text{ name='cityname', x=300, w=200, h=30 }, Bitmap{ name='cityimage', x=300, y=100, w=10, h=10 } }\n"
                    "for i = 1, 4 do\n"
                    "  table.insert(c, Bitmap{ name='bldg_'..i, y=i*120, w=10, h=10 })\n"
                    "  table.insert(c, Bitmap{ name='key_'..i, x=80, y=i*120, w=10, h=10 })\n"
                    "  table.insert(c, Button{ name='button_'..i, type=kRadio, x=200, y=i*120, w=40, h=40 })\n"
                    "  table.insert(c, Text{ name='text_'..i, x=250, y=i*120, w=200, h=30 })\n"
                    "end\n"
                    "MakeDialog{ ChooseBuilding(c) }\n";
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function returning a
    // pointer can't do.
    EXPECT_TRUE(Run(t)) << LogText();
    return CastTo<ChooseBuilding>(root->FindChild("chooser"));
  }
  Slider* SliderOf(ChooseBuilding* c) { return CastTo<Slider>(c->FindChild("slider")); }
  // A hidden text reads as "", whatever words it still holds from an earlier lot.
  std::string SlotText(ChooseBuilding* c, int s) {
    TText* t = c->GetSlot(s).mText;
    return t && t->IsVisible() ? t->GetText().c_str() : "";
  }
  // The message goes to the chooser without a click on the button itself, so a tick seen
  // afterwards was set by the chooser.
  void Press(ChooseBuilding* c, const char* name) {
    TMessage m(kButtonPress, str(name));
    c->OnMessage(&m);
  }
  void Page(ChooseBuilding* c, int type) {
    TMessage m(type, str("slider"));
    c->OnMessage(&m);
  }
};

TEST_F(ChooserTest, FillsItsSlotsFromTheFirstCity) {
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Run("picked = GetBuildingSelected()"));
  // City, then lot. The lot reads 0 even before a pick, so the string alone can't tell "nothing
  // picked" from "lot 0"; the hidden ok button does.
  EXPECT_EQ(Global("picked"), "0,0");
  EXPECT_FALSE(Shown(c, "ok"));
  EXPECT_EQ(SlotText(c, 0), "Corner shop");
  EXPECT_EQ(SlotText(c, 3), "Tower");
  EXPECT_EQ(CastToText(c->FindChild("cityname"))->GetText(), str("Rainport"));
  // The palette's picture when it exists, at 0.45, centred on x = 38.
  TBitmapWindow* b = c->GetSlot(1).mBuilding;
  ASSERT_NE(b, nullptr);
  EXPECT_NE(std::string(b->GetTexture()->GetSourceName().c_str()).find("mini_02b"), std::string::npos);
  // 0.225 is half of 0.45: the picture is 36 px wide when scaled, so its left edge lies at 38 - 18
  // = 20.
  EXPECT_EQ(b->GetRect().mX1, (int)(38 - 80 * 0.225f));
  // Centred in the slot's height of 120: 160 * 0.45 = 72, and (120 - 72) / 2 = 24.
  EXPECT_EQ(b->GetRect().mY1, (int)(120 - 160 * 0.45f) / 2);
  // Lot 3 has palette "a" but no such picture: the plain one.
  EXPECT_NE(std::string(c->GetSlot(3).mBuilding->GetTexture()->GetSourceName().c_str()).find("mini_09a"),
            std::string::npos);
  // Icons: one per kind, the plain checker without a symbol.
  const ChooseBuilding::SLotSlot& fire = c->GetSlot(1);
  ASSERT_EQ(fire.mCheckerIcons.size(), 2u);
  EXPECT_TRUE(fire.mCheckerIcons[0]->GetChildren().empty());
  EXPECT_EQ(fire.mCheckerIcons[1]->GetChildren().size(), 1u);
  // 100 is the x from gCheckerSlotOffset. The first icon starts at 100 - 12 = 88 and the next one
  // 30 px on, at 118.
  EXPECT_EQ(fire.mCheckerIcons[0]->GetRect().mX1, (int)(100 - 20 * 0.6f));
  EXPECT_EQ(fire.mCheckerIcons[1]->GetRect().mX1, (int)(100 - 20 * 0.6f) + 30);
}

TEST_F(ChooserTest, AWonLotShowsItsKey) {
  Progress("City_00_Lot_01_Single_Level", 1);
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->GetSlot(0).mKey->IsVisible());
  EXPECT_TRUE(c->GetSlot(1).mKey->IsVisible());
  EXPECT_NE(std::string(c->GetSlot(1).mKey->GetTexture()->GetSourceName().c_str()).find("bldgkeys_02b"),
            std::string::npos);
}

TEST_F(ChooserTest, TheSliderPagesThroughTenLotsAndThePressPicksTheShownLot) {
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  // The argument is a step, not an index: from city 0, two on is city 2, which SetUp gave ten
  // lots.
  ASSERT_TRUE(Run("ChangeCity(2)"));
  EXPECT_EQ(c->GetLotCount(), 10);
  // Nine kinds: seven in the first row, two in the second, 15 px lower
  // and 15 px further right.
  const ChooseBuilding::SLotSlot& first = c->GetSlot(0);
  ASSERT_GE(first.mCheckerIcons.size(), 9u);
  int x0 = first.mCheckerIcons[0]->GetRect().mX1, y0 = first.mCheckerIcons[0]->GetRect().mY1;
  // Index 6 is the seventh icon, six steps of 30 px from the first. Index 8 is the second of the
  // lower row: 15 + 30 = 45.
  EXPECT_EQ(first.mCheckerIcons[6]->GetRect().mX1, x0 + 180);
  EXPECT_EQ(first.mCheckerIcons[7]->GetRect().mX1, x0 + 15);
  EXPECT_EQ(first.mCheckerIcons[7]->GetRect().mY1, y0 + 15);
  EXPECT_EQ(first.mCheckerIcons[8]->GetRect().mX1, x0 + 45);

  SliderOf(c)->SetValue(1.0f, false);
  // Ten lots in four slots leave 10 - 4 = 6 as the highest first lot, so the last page shows lots
  // 6 to 9.
  EXPECT_EQ(c->GetFirstLot(), 6);
  SliderOf(c)->SetValue(0.0f, false);
  EXPECT_EQ(c->GetFirstLot(), 0);
  Page(c, kScrollPageDown);
  // A page is four lots, and the slider's whole way is six, hence 4 / 6.
  EXPECT_NEAR(SliderOf(c)->GetValue(), 4.0f / 6, 1e-5);
  EXPECT_EQ(c->GetFirstLot(), 4);
  Press(c, "button_2");
  // Slot 1 on a page that starts at lot 4: 4 + 1 = 5.
  EXPECT_EQ(c->GetSelected(), 5);
  EXPECT_TRUE(Shown(c, "ok"));
  ASSERT_TRUE(Run("picked = GetBuildingSelected()"));
  EXPECT_EQ(Global("picked"), "2,5");
  // Moving on keeps the choice checked where it shows.
  SliderOf(c)->SetValue(0.0f, false);
  // Slot 1 now shows lot 1. Its box must follow the lot and not stay ticked because the same
  // button was pressed.
  EXPECT_FALSE(c->GetSlot(1).mButton->IsChecked());
}

// Paging before any pick ticks no box and shows no Play, wherever the
// slider goes; after a pick only that lot's box is ticked, where it shows.
TEST_F(ChooserTest, OnlyAPickedLotsBoxIsTickedAcrossPageMoves) {
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Run("ChangeCity(2)"));
  auto ticked = [&] {
    std::string boxes;
    for (int i = 0; i < 4; ++i) boxes += c->GetSlot(i).mButton->IsChecked() ? 'x' : '.';
    return boxes;
  };
  // The first lot is the value times 6: 0.67 gives 4, so lot 5 sits in slot 1; 0.5 gives 3, so it
  // sits in slot 2. At 0 and 1 the pages show lots 0 to 3 and 6 to 9, without lot 5.
  const struct {
    float at;
    const char* before;  // boxes before the pick
    const char* after;   // boxes after lot 5 was picked
  } pages[] = {{1.0f, "....", "...."}, {0.0f, "....", "...."}, {0.67f, "....", ".x.."}, {0.5f, "....", "..x."}};
  for (const auto& p : pages) {
    SliderOf(c)->SetValue(p.at, false);
    EXPECT_EQ(ticked(), p.before) << "at " << p.at;
    EXPECT_FALSE(Shown(c, "ok")) << "at " << p.at;
  }
  // The loop ended at 0.5, where button_2 would pick lot 4, so the slider goes back first.
  SliderOf(c)->SetValue(0.67f, false);
  ASSERT_EQ(c->GetFirstLot(), 4);
  Press(c, "button_2");
  for (const auto& p : pages) {
    SliderOf(c)->SetValue(p.at, false);
    EXPECT_EQ(ticked(), p.after) << "at " << p.at << ", first lot " << c->GetFirstLot();
    EXPECT_TRUE(Shown(c, "ok"));
  }
}

TEST_F(ChooserTest, TheCitySwitchWrapsAroundAndResetsTheChoice) {
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  // Picks lot 2, so that there is a choice for the city switch to clear.
  Press(c, "button_3");
  ASSERT_TRUE(Run("ChangeCity(-1)"));
  // One back from city 0 is the last of six cities; one on from there is city 0 again.
  EXPECT_EQ(c->GetCity(), 5);
  EXPECT_EQ(c->GetSelected(), 0);
  EXPECT_FALSE(Shown(c, "ok"));
  ASSERT_TRUE(Run("ChangeCity(1)"));
  EXPECT_EQ(c->GetCity(), 0);
  ASSERT_TRUE(Run("ChangeCity(1)"));
  TBitmapWindow* image = CastToBitmapWindow(c->FindChild("cityimage"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetHeight(), 100);
  // The script put the image at y = 100 with height 10, so its bottom is 110. The 100 px high
  // picture has to grow upwards, to a top of 10.
  EXPECT_EQ(image->GetRect().mY2, 110) << "the picture keeps its bottom edge";
  EXPECT_FALSE(Run("ChangeCity('next')")) << "a number only";
}

TEST_F(ChooserTest, ACityOfTwoLotsLeavesTheOtherSlotsEmptyWhereverTheSliderIs) {
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Run("ChangeCity(1)"));
  ASSERT_EQ(c->GetLotCount(), 2);
  EXPECT_EQ(SlotText(c, 0), "Mill");
  EXPECT_EQ(SlotText(c, 1), "Dock");
  for (int s = 2; s < 4; ++s) {
    EXPECT_FALSE(c->GetSlot(s).mButton->IsVisible()) << s;
    EXPECT_FALSE(c->GetSlot(s).mBuilding->IsVisible()) << s;
  }
  for (float v : {1.0f, 0.5f}) {
    SliderOf(c)->SetValue(v, false);
    // With fewer lots than slots there is nothing to scroll, so the first lot stays 0 and doesn't
    // go negative.
    EXPECT_EQ(c->GetFirstLot(), 0) << v;
  }
  Page(c, kScrollPageDown);
  // The step 4 / (lots - 4) would be negative for two lots. A page move goes to the end of the
  // slider instead.
  EXPECT_FLOAT_EQ(SliderOf(c)->GetValue(), 1.0f);
  Page(c, kScrollPageUp);
  EXPECT_FLOAT_EQ(SliderOf(c)->GetValue(), 0.0f);
  EXPECT_EQ(c->GetFirstLot(), 0);
  Press(c, "button_2");
  ASSERT_TRUE(Run("picked = GetBuildingSelected()"));
  EXPECT_EQ(Global("picked"), "1,1");
  // A button of an empty slot, or one that names no slot, picks nothing.
  for (const char* name : {"button_3", "button", "button_9"}) {
    // Lot 1 is picked beforehand, so a wrong pick would show. button_3 is an empty slot here,
    // "button" has no number, and 9 is past the fourth slot.
    Press(c, name);
    ASSERT_TRUE(Run("picked = GetBuildingSelected()"));
    EXPECT_EQ(Global("picked"), "1,1") << name;
  }
}

TEST_F(ChooserTest, FourLotsPageToTheEnds) {
  ChooseBuilding* c = Open();
  ASSERT_NE(c, nullptr);
  // Four lots fill the four slots exactly, so lots - slots is 0, and a page step worked out as a
  // share of it would divide by zero.
  Page(c, kScrollPageDown);
  EXPECT_FLOAT_EQ(SliderOf(c)->GetValue(), 1.0f);
  EXPECT_EQ(c->GetFirstLot(), 0);
  Page(c, kScrollPageUp);
  EXPECT_FLOAT_EQ(SliderOf(c)->GetValue(), 0.0f);
  EXPECT_EQ(SlotText(c, 3), "Tower");
}

}  // namespace
