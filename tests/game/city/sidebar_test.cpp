// The side bar's houses, bonus houses, hover highlight and pop-ups, and the
// match's per-frame upkeep that needs no pictures: effects, decorations.
#include "game/screens/decorwindows.h"
#include "engine/sprite/luaparticlesystem.h"
#include "screen_fixture.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace screentest;

namespace {

class CitySideBar : public ScreenFixture {
 protected:
  void UseHouseCoords() {
    const float coords[2][2][2] = {{{100, 500}, {100, 200}}, {{700, 500}, {700, 200}}};
    for (int h = 0; h < 2; ++h)
      for (int e = 0; e < 2; ++e) bar->mHouseCoords[h][e] = TVec2{coords[h][e][0], coords[h][e][1]};
    bar->mHouseTopOffset = 20;
  }
  TPoint TopLeft(TWindow* w) { return TPoint(w->GetRect().mX1, w->GetRect().mY1); }
};

TEST_F(CitySideBar, HousesClimbBetweenTheirPointsAndTheLocalHouseIsTheLeftOne) {
  StartToMove();
  UseHouseCoords();
  bar->SetHouseLevel(0, 0.5f);
  EXPECT_EQ(TopLeft(bar->mLeftHouse).mX, 100);
  EXPECT_EQ(TopLeft(bar->mLeftHouse).mY, 350);
  EXPECT_EQ(TopLeft(bar->mLeftHouseTop).mY, 330);
  // With the local side red, colour 1 is the left house.
  bar->SetupPlayers(true);
  EXPECT_TRUE(bar->mLeftHouseRed);
  bar->SetHouseLevel(1, 1.0f);
  EXPECT_EQ(TopLeft(bar->mLeftHouse).mY, 200);
  bar->SetHouseLevel(0, 0.25f);
  EXPECT_EQ(TopLeft(bar->mRightHouse).mX, 700);
  EXPECT_EQ(TopLeft(bar->mRightHouse).mY, 425);
  bar->SetupPlayers(false);
  EXPECT_FALSE(bar->mLeftHouseRed);
  // Out of range: logged, and the house goes past its end.
  bar->SetHouseLevel(0, 1.5f);
  EXPECT_TRUE(Logged("level>=0 && level <= 1"));
  EXPECT_EQ(TopLeft(bar->mLeftHouse).mY, 50);
}

TEST_F(CitySideBar, OnlyTheLocalHouseAtTheTopBrightensTheKeyAndAnyRiseSpews) {
  StartToMove();
  bar->SetHouseLevel(1, 1.0f);
  EXPECT_FALSE(bar->mLocalHouseFull);
  bar->mPointParticles->SetDone();
  bar->SetHouseLevel(0, 0.0f);
  EXPECT_TRUE(bar->mPointParticles->IsDone()) << "a level of 0 made a burst";
  bar->SetHouseLevel(0, 0.1f);
  EXPECT_FALSE(bar->mPointParticles->IsDone()) << "a rise made no burst";
  bar->SetHouseLevel(0, 1.0f);
  EXPECT_TRUE(bar->mLocalHouseFull);
  // A new deal starts the key and the houses over.
  bar->ClearHand();
  EXPECT_FALSE(bar->mLocalHouseFull);
  EXPECT_EQ(bar->mRotation, 0);
  EXPECT_FLOAT_EQ(bar->mDialerTarget, 270);
}

TEST_F(CitySideBar, TheBonusHouseShowsOverTheLosersHouseAndClimbs) {
  StartToMove();
  UseHouseCoords();
  EXPECT_FALSE(bar->mRightHouseBonus->IsVisible());
  EXPECT_FALSE(bar->mRightHouseBonusTop->IsVisible());
  bar->SetHouseLevel(1, 0.5f);
  bar->SetHouseBonus(true, 1);
  EXPECT_TRUE(bar->mRightHouseBonus->IsVisible());
  EXPECT_FLOAT_EQ(bar->mRightHouseBonus->GetAlpha(), bar->mHouseBonusAlpha);
  // The bonus top starts on the house top.
  EXPECT_EQ(TopLeft(bar->mRightHouseBonusTop).mY, TopLeft(bar->mRightHouseTop).mY);
  EXPECT_EQ(TopLeft(bar->mRightHouseBonus), TopLeft(bar->mRightHouse));
  // The bonus house climbs with its top, as the houses do: no body left
  // at the bottom, no roof floating over it.
  bar->SetHouseBonusLevel(1, 1.0f);
  EXPECT_EQ(TopLeft(bar->mRightHouseBonus).mY, 200);
  EXPECT_EQ(TopLeft(bar->mRightHouseBonusTop).mY, 200 - int(bar->mHouseTopOffset));
  EXPECT_EQ(TopLeft(bar->mRightHouseBonusTop).mX, TopLeft(bar->mRightHouseBonus).mX);
  bar->SetHouseBonus(false, 1);
  EXPECT_FALSE(bar->mRightHouseBonus->IsVisible());
  EXPECT_FLOAT_EQ(bar->mRightHouseTop->GetAlpha(), 1.0f);
}

TEST_F(CitySideBar, TheHoverHighlightSkipsTheSelectedCheckerAndATurnInItsFirstHalf) {
  StartToMove();
  bar->mDialerProgress = 2.0f;
  TVec2 at;
  bar->GetSlotPosition(at, 0);
  EXPECT_FALSE(bar->ShowArrowHilight(TPoint(int(at.x), int(at.y))));
  EXPECT_EQ(bar->mHilitedSlot, -1) << "the selected checker got the highlight";
  bar->GetSlotPosition(at, 2);
  EXPECT_FALSE(bar->ShowArrowHilight(TPoint(int(at.x), int(at.y))));
  EXPECT_EQ(bar->mHilitedSlot, 2);
  EXPECT_TRUE(bar->mCheckerHilight->mVisible);
  // Off the hand the highlight goes.
  EXPECT_TRUE(bar->ShowArrowHilight(TPoint(5, 5)));
  EXPECT_EQ(bar->mHilitedSlot, -1);
  bar->mDialerProgress = 0.3f;
  EXPECT_FALSE(bar->ShowArrowHilight(TPoint(int(at.x), int(at.y))));
  EXPECT_EQ(bar->mHilitedSlot, -1) << "a highlight in the first half of a turn";
}

TEST_F(CitySideBar, AHandCheckersPopUpShowsOnceInFourSecondsPerSlot) {
  StartToMove();
  TRect r;
  bar->GetScreenRect(&r);
  auto local = [&](int slot) {
    TVec2 at;
    bar->GetSlotPosition(at, slot);
    return TPoint(int(at.x) - r.mX1, int(at.y) - r.mY1);
  };
  EXPECT_TRUE(bar->OnMouseHover(local(1)));
  int first = bar->mHoverTime;
  EXPECT_EQ(bar->mHoverSlot, 1);
  Step(1000);
  bar->OnMouseHover(local(1));
  EXPECT_EQ(bar->mHoverTime, first) << "a second pop-up within 4 s";
  bar->OnMouseHover(local(2));
  EXPECT_EQ(bar->mHoverSlot, 2);
  EXPECT_NE(bar->mHoverTime, first);
  // The board's own pop-up: once per checker in 3 s.
  TCheckerPtr c = match->GetBoard().GetChecker(2, 5);
  ASSERT_TRUE(c) << "the lot's block";
  TVec2 cell = match->GetBoardLayout().CellToPixel(2, 5);
  match->OnMouseHover(TPoint(int(cell.x), int(cell.y)));
  EXPECT_EQ(match->GetLastHoverChecker(), c);
  int shown = match->GetLastHoverTime();
  Step(100);
  match->OnMouseHover(TPoint(int(cell.x), int(cell.y)));
  EXPECT_EQ(match->GetLastHoverTime(), shown);
}

TEST_F(CitySideBar, ClicksOnTheSideBarAfterAWinAreIgnoredUnlessAMoveIsAwaited) {
  StartToMove();
  TRect r;
  bar->GetScreenRect(&r);
  TPoint hub(bar->mRotatorCentre[0] - r.mX1, bar->mRotatorCentre[1] - r.mY1);
  match->SetWinnerForTest(1);
  EXPECT_TRUE(bar->OnMouseUp(hub));
  EXPECT_EQ(bar->mRotation, 1) << "in state 9 the click still turns";
  match->SetState(TMetroGame::eStateGameOver);
  EXPECT_TRUE(bar->OnMouseUp(hub));
  EXPECT_EQ(bar->mRotation, 1);
}

// Clicks on the dialer's hub, as the pointer makes them: each one turns the
// hand one place on, whether the last turn has ended or is still easing.
TEST_F(CitySideBar, EveryHubClickTurnsTheDialerEvenWhileItTurns) {
  StartToMove();
  const TPoint hub(bar->mRotatorCentre[0], bar->mRotatorCentre[1]);
  auto send = [&](std::initializer_list<int> types) {
    TEvent e;
    e.mX = hub.mX;
    e.mY = hub.mY;
    for (int type : types) {
      e.mType = type;
      wm->HandleEvent(e);
    }
  };
  auto click = [&] { send({kEventMouseMove, kEventLeftDown, kEventLeftUp}); };
  struct Case {
    int gapMs;  // before the click
    int rotation;
  };
  // 100 ms: in the first half of the turn; 300 ms: near its end; then
  // gaps longer than a turn.
  const Case cases[] = {{0, 1}, {100, 2}, {300, 3}, {1200, 0}, {1200, 1}, {2000, 2}, {1200, 3}};
  float target = bar->mDialerTarget;
  for (const Case& c : cases) {
    Step(c.gapMs);
    // A pointer resting on the hub that long gets a hover event first.
    if (c.gapMs >= 1000) send({kEventHover});
    int clicks = CountLogged("Received click");
    click();
    EXPECT_EQ(CountLogged("Received click"), clicks + 1) << "after " << c.gapMs << " ms the click missed the bar";
    EXPECT_EQ(bar->mRotation, c.rotation) << "after " << c.gapMs << " ms";
    target -= 90;
    if (bar->mDialerProgress > 1.0f) ADD_FAILURE() << "the turn did not start after " << c.gapMs << " ms";
    EXPECT_FLOAT_EQ(std::fmod(bar->mDialerTarget - target + 720.0f, 360.0f), 0.0f) << "after " << c.gapMs << " ms";
  }
  // The hand comes to rest with the last selected checker at the first place.
  Step(800);
  EXPECT_FLOAT_EQ(bar->mDialerProgress, 2.0f);
  bar->mKickAmount = 0;
  bar->Animate();
  TVec2 rest;
  bar->GetSlotPosition(rest, 3);
  EXPECT_NEAR(bar->mSlots[3]->mPosition.x, rest.x, 1.0);
  EXPECT_NEAR(bar->mSlots[3]->mPosition.y, rest.y, 1.0);
}

// The shipped layout: no two texts of the side bar's column share a pixel
// (the about-to-win label blinks in the name boxes, over the score below).
TEST_F(CitySideBar, TheShippedSideBarTextsDoNotOverlap) {
  NewScreenMatch(0);
  ASSERT_NE(board, nullptr);
  const char* const kNamed[] = {"score", "name", "othername", "otherscore", "goal1_left", "goal4_left",
                                "goal1_right", "goal4_right"};
  for (const char* n : kNamed) EXPECT_NE(TextOf(board, n), nullptr) << n << " is missing";
  struct TBox {
    std::string name;
    TRect r;
  };
  std::vector<TBox> boxes;
  std::function<void(TWindow*)> walk = [&](TWindow* w) {
    if (TText* t = CastToText(w)) {
      TBox b{w->GetName().c_str(), {}};
      t->GetScreenRect(&b.r);
      if (b.r.mX2 > 600) boxes.push_back(b);
    }
    for (TWindow* c : w->GetChildren()) walk(c);
  };
  walk(board);
  ASSERT_GE(boxes.size(), std::size(kNamed));
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TRect &a = boxes[i].r, &b = boxes[j].r;
      bool overlap = a.mX1 < b.mX2 && b.mX1 < a.mX2 && a.mY1 < b.mY2 && b.mY1 < a.mY2;
      EXPECT_FALSE(overlap) << boxes[i].name << " (" << a.mX1 << "," << a.mY1 << ")-(" << a.mX2 << "," << a.mY2
                            << ") overlaps " << boxes[j].name << " (" << b.mX1 << "," << b.mY1 << ")-(" << b.mX2
                            << "," << b.mY2 << ")";
    }
}

TEST_F(CitySideBar, EffectsRunInTwentyMillisecondStepsAndGoWithTheirChecker) {
  StartToMove();
  TCheckerPtr c = match->GetBoard().GetChecker(2, 5);
  ASSERT_TRUE(c);
  TCheckerEffect& follow = (*match->GetEffectTable())["follow"];
  follow.checker = c;
  follow.particles.reset(new TLuaParticleSystem());
  ASSERT_TRUE(follow.particles->Load("fx/qrx_checkerjuice.lua"));
  (*match->GetEffectTable())["empty"];
  match->Draw();
  EXPECT_EQ(match->GetEffectTable()->count("empty"), 0u) << "an entry with nothing to run stays";
  EXPECT_EQ(match->GetEffectTable()->count("follow"), 1u);
  match->GetBoard().PlaceChecker(2, 5, TCheckerPtr(), false, TBoard::kPlaceKeep);
  match->Draw();
  EXPECT_EQ(match->GetEffectTable()->count("follow"), 0u) << "the effect outlived its checker";
  match->ClearActiveAnims();
  EXPECT_TRUE(match->GetEffectTable()->empty());
}

TEST_F(CitySideBar, DecorationsPulseOnOccupiedCellsWhileThePlayerIsToMove) {
  StartToMove();
  TBoard& b = match->GetBoard();
  boost::shared_ptr<TSprite> onChecker = TSprite::Create(125), onEmpty = TSprite::Create(125),
                             neighbour = TSprite::Create(125);
  b.GetCellDecor(2, 5) = onChecker;
  b.GetCellDecor(3, 5) = neighbour;
  b.PlaceChecker(3, 5, TCheckerPtr(new TChecker(1)), false, 0);
  b.GetCellDecor(4, 1) = onEmpty;
  Step(1500);
  match->PulseCellDecorations();
  EXPECT_FLOAT_EQ(onEmpty->mAlpha, 1.0f);
  // Opposite phases: the two alphas add up to 0.75.
  EXPECT_NEAR(onChecker->mAlpha + neighbour->mAlpha, 0.75f, 0.01f);
  // A second after the move both settle at 0.75.
  match->SetState(TMetroGame::eStateFalling);
  match->PulseCellDecorations();
  Step(1100);
  match->SetState(TMetroGame::eStateFalling);
  match->PulseCellDecorations();
  EXPECT_NEAR(onChecker->mAlpha, 0.75f, 0.01f);
  EXPECT_NEAR(neighbour->mAlpha, 0.75f, 0.01f);
  b.GetCellDecor(2, 5).reset();
  b.GetCellDecor(3, 5).reset();
  b.GetCellDecor(4, 1).reset();
}

TEST_F(CitySideBar, TheJuiceWindowReadsItsBarAndStepsItsEffect) {
  StartToMove();
  ASSERT_TRUE(script->DoLuaString(str("MakeDialog { CheckerJuice { name = 'juice', x = 10, y = 20, w = 50, h = 50, "
                                      "barcoords = { 12, 34 } } }")));
  CheckerJuice* juice = CastTo<CheckerJuice>(wm->GetRoot()->FindChild("juice"));
  ASSERT_NE(juice, nullptr);
  EXPECT_FLOAT_EQ(juice->GetBarX(), 12);
  EXPECT_FLOAT_EQ(juice->GetBarY(), 34);
  EXPECT_TRUE(juice->Animate());
}

}  // namespace
