// The level checkers window: one icon per special kind of the lot's hand,
// laid out in centred rows.
#include "screen_fixture.h"
#include "game/screens/levelcheckers.h"

namespace {

using screentest::ScreenTest;

class LevelCheckersTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Picture("checkers/black", 40, 40);
    Picture("checkers/bigblack", 60, 60);
    for (const char* s : {"fire", "water", "heavy", "drill"}) Picture(std::string("checkers/") + s, 20, 20);
    // A lot whose hand has ten kinds, and one whose hand has only its name.
    TXmlElement* city = info->GetCitySpec(1);
    TXmlElement* wide = info->GetLotSpec(city, 5);
    TXmlElement* hand = wide->AddChild(str("UserHand"));
    hand->SetAttribute(str("name"), str("Everything"));
    for (int i = 0; i < 10; ++i) hand->SetAttribute(str::Format("Kind%d", i), str("1"));
    info->GetLotSpec(city, 6)->AddChild(str("UserHand"))->SetAttribute(str("name"), str("Nothing"));
  }
  std::vector<TWindow*> Icons(const char* table) {
    EXPECT_TRUE(Run(std::string("MakeDialog{ LevelCheckers{ name='lc', w=200, h=60") + table + " } }"));
    TWindow* lc = root->FindChild("lc");
    std::vector<TWindow*> icons;
    if (!lc) return icons;
    // The front child is the topmost, the one made last.
    for (TWindow* c : lc->GetChildren()) icons.insert(icons.begin(), c);
    return icons;
  }
};

TEST_F(LevelCheckersTest, ThreeKindsMakeOneCentredRow) {
  Run("kCity = 0; kLot = 2");  // NormalChecker, Fire, Water
  std::vector<TWindow*> icons = Icons("");
  ASSERT_EQ(icons.size(), 3u);
  int xs[] = {58, 88, 118};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(icons[i]->GetRect().mX1, xs[i]) << i;
    EXPECT_EQ(icons[i]->GetRect().mY1, 5) << i;
  }
  // The plain checker has no symbol; the others carry theirs at half scale.
  EXPECT_TRUE(icons[0]->GetChildren().empty());
  ASSERT_EQ(icons[1]->GetChildren().size(), 1u);
  TBitmapWindow* mark = CastToBitmapWindow(icons[1]->GetChildren().front());
  ASSERT_NE(mark, nullptr);
  EXPECT_FLOAT_EQ(mark->GetScale(), 0.3f);
  EXPECT_EQ(mark->GetRect().mX1, (int)((40 * 0.6f + 1) * 0.5f - 20 * 0.6f * 0.25f));
}

TEST_F(LevelCheckersTest, TenKindsWrapAfterTheSeventh) {
  Run("kCity = 1; kLot = 5");
  std::vector<TWindow*> icons = Icons("");
  ASSERT_EQ(icons.size(), 10u);
  int start = (int)(100 - 20 * 0.6f - 6 * 30 * 0.5f);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(icons[i]->GetRect().mY1, 0) << i;
  for (int i = 7; i < 10; ++i) {
    EXPECT_EQ(icons[i]->GetRect().mY1, 15) << i;
    EXPECT_EQ(icons[i]->GetRect().mX1, start + 15 + (i - 7) * 30) << i;
  }
}

TEST_F(LevelCheckersTest, TheCreationKeysChangeTheBaseSpacingAndHand) {
  Run("kCity = 0; kLot = 3");
  std::vector<TWindow*> icons = Icons(", checker='checkers/bigblack', spacing=50, scale=1");
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_EQ(icons[1]->GetRect().mX1 - icons[0]->GetRect().mX1, 50);
  EXPECT_EQ(icons[0]->GetWidth(), 60);
}

TEST_F(LevelCheckersTest, AHandOfOnlyItsNameOrNoLotGivesNoIcons) {
  Run("kCity = 1; kLot = 6");
  EXPECT_TRUE(Icons("").empty());
  Run("kCity = 4; kLot = 9");
  EXPECT_TRUE(Icons("").empty());
  EXPECT_TRUE(Logged("ASSERT(hand) FAILED!!"));
}

}  // namespace
