// Lots of the shipped campaign on the GL back end under a virtual X server:
// a lot of each of the six cities at set-up (the first two with their
// weather), a bomb dropping in by its animation and at work, a conveyor, a
// new round of that lot, the goal marks, the gold checkers of a map shining,
// and the side bar's name alternating with "About to win!".
// The frames are saved under the build folder for a look; chosen facts are
// checked on them: the rain and the fog over the sky around the building,
// each house's goal amounts over its own track, the player's name in its
// box in both phases of the blink.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "game/city/citymatch.h"
#include "game/city/cityscore.h"
#include "engine/sprite/animatedtexture.h"
#include "engine/sprite/animation.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/sprite/particleoperators.h"
#include "game/city/statuswindow.h"
#include "game/match/boardwindow.h"
#include "game/registry/gameinfo.h"
#include "game/registry/metrospec.h"
#include "game/screens/decorwindows.h"
#include "support/gl_frame.h"
#include "support/gl_game_fixture.h"
#include "game_screen.h"
#include "support/gameinfo_parts.h"

using namespace skvtest;
using namespace gltest;

namespace {

class ShippedLotsGlTest : public GlGameTest {
 protected:
  void SetUp() override {
    GlGameTest::SetUp();
    UseGameClock(kGameTurnMs);
    mCampaign = new TMetroSpec();
    mLoaded = mCampaign->Load(str((std::string(SKV_BINARY_DIR) + "/assets/metro/metrospec.xml").c_str()),
                              GetCipherKeyText());
    TMetroGame::SetCampaign(mCampaign);
  }
  void TearDown() override {
    TMetroGame::SetCampaign(nullptr);
    delete mCampaign;
    GlGameTest::TearDown();
  }

  // Pumps until the local side is to move, closing the help on the way.
  bool ToLocalMove(TPlatform* p, TGameInfo* info, TMetroGame* m, uint32_t limit) {
    TWindowManager* wm = TWindowManager::Get();
    for (TDeadline d(limit); !d.Passed();) {
      Pump(p, info, 1);
      if (TWindow* ok = wm->GetTopModal() ? wm->GetTopModal()->FindChild("helpok") : nullptr) {
        TRect r;
        ok->GetScreenRect(&r);
        Click(p, info, (r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
      }
      if (m->GetMatchState() == TMetroGame::eStateWaitingForSpinner)
        if (StatusWindow* bar = dynamic_cast<StatusWindow*>(m->GetStatusWindow()))
          Click(p, info, bar->mRotatorCentre[0], bar->mRotatorCentre[1]);
      if (m->GetMatchState() == TMetroGame::eStateWaitingForMove && m->GetCurrentSide() == m->GetPlayerId() &&
          !m->IsMoveSent() && !m->IsMovePending())
        return true;
    }
    return false;
  }
  std::vector<uint32_t> Shot(const std::string& name) {
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    SaveFrame(frame, w, h, name);
    return frame;
  }
  TMetroGame* Start(TPlatform* p, TGameInfo* info, int city, int lot) {
    TMetroGame* m = AdoptLot(info, city, lot);
    EXPECT_TRUE(ToLocalMove(p, info, m, 20000)) << "city " << city << " lot " << lot;
    PumpFor(p, info, 400);
    return m;
  }
  // Plays a checker of the given definition in a column as the local side.
  TCheckerPtr Play(TPlatform* p, TGameInfo* info, TMetroGame* m, const char* definition, int column) {
    int slot = m->GetDialerPosition();
    TCheckerPtr checker(new TChecker(m->GetPlayerId(), str(definition), m));
    m->SetHandForTest(m->GetPlayerId(), slot, checker);
    TVec2 c = m->GetBoardLayout().CellToPixel(column, 1);
    Click(p, info, int(c.x), int(c.y));
    return checker;
  }
  // A child (or grandchild) animation of the board's that plays an animated
  // texture of that name.
  static bool PlaysAnimation(TAnimation* parent, const char* name, int depth = 2) {
    if (!parent || depth == 0) return false;
    for (int id = 0; id < 256; ++id)
      if (TAnimation* child = parent->FindChild(id)) {
        if (child->GetTexture() && std::string(child->GetTexture()->GetName().c_str()) == name) return true;
        if (PlaysAnimation(child, name, depth - 1)) return true;
      }
    return false;
  }
  static TRect ScreenRect(TWindow* w) {
    TRect r{};
    if (w) w->GetScreenRect(&r);
    return r;
  }
  // Pixels of a frame inside a rectangle that pass a test.
  template <class F>
  static int Count(const std::vector<uint32_t>& frame, const TRect& r, F pass) {
    int n = 0;
    for (int y = std::max(r.mY1, 0); y < std::min(r.mY2, 600); ++y)
      for (int x = std::max(r.mX1, 0); x < std::min(r.mX2, 800); ++x) n += pass(At(frame, 800, x, y)) ? 1 : 0;
    return n;
  }
  // The share of a rectangle's pixels that differ clearly between frames.
  static double Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const TRect& r) {
    int n = 0, all = 0;
    for (int y = r.mY1; y < r.mY2; ++y)
      for (int x = r.mX1; x < r.mX2; ++x, ++all) {
        TRgb p = At(a, 800, x, y), q = At(b, 800, x, y);
        n += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 40 ? 1 : 0;
      }
    return all ? double(n) / all : 0.0;
  }
  // The ink of the player texts on the panel and on the name plates.
  static bool Ink(const TRgb& c) { return c.g < 90 && c.r + c.g + c.b < 300; }
  int NameInk(TMetroGame* m, const std::vector<uint32_t>& frame) {
    return Count(frame, ScreenRect(m->GetGameWindow()->FindChild("name")), Ink);
  }

  // Each house's four goal marks lie over its own track, just above the
  // height its roof's tip reaches at that goal, with the amount; none lies
  // between the two houses.
  void CheckGoalMarks(TMetroGame* m, const std::vector<uint32_t>& frame) {
    StatusWindow* bar = dynamic_cast<StatusWindow*>(m->GetStatusWindow());
    ASSERT_NE(bar, nullptr);
    TRect barRect = ScreenRect(bar);
    const TRgb inset = At(frame, 800, barRect.mX1 + 100, barRect.mY1 + 100);
    auto Differs = [&](const TRgb& c) {
      return std::abs(c.r - inset.r) + std::abs(c.g - inset.g) + std::abs(c.b - inset.b) > 60;
    };
    auto Marked = [](const TRgb& c) { return c.r + c.g + c.b < 480; };
    TRect house[2] = {ScreenRect(bar->FindChild("lefthouse")), ScreenRect(bar->FindChild("righthouse"))};
    for (int side = 0; side < 2; ++side) {
      // The roof's tip at the bottom point: the first row down the middle
      // of the roof's picture that is not the panel's inset.
      TRect roof = ScreenRect(bar->FindChild(side ? "righthousetop" : "lefthousetop"));
      int middle = (house[side].mX1 + house[side].mX2) / 2, tip = roof.mY1;
      while (tip < house[side].mY2 && !Differs(At(frame, 800, middle, tip))) ++tip;
      float climb = bar->mHouseCoords[side][1].y - bar->mHouseCoords[side][0].y;
      for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << (side ? "right" : "left") << " goal " << n);
        TText* text = CastToText(m->GetGameWindow()->FindChild(str::Format("goal%d_%s", n, side ? "right" : "left")));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text->GetText().c_str()), FormatScore(m->GetVictory() * n / 4).c_str());
        TRect r = ScreenRect(text);
        EXPECT_GE(r.mX1, house[side].mX1);
        EXPECT_LE(r.mX2, house[side].mX2);
        int at = tip + int(climb * n / 4);
        EXPECT_LE(r.mY2, at + 1);
        EXPECT_GE(r.mY2, at - 4);
        EXPECT_GE(Count(frame, r, Marked), 8) << "no amount drawn";
      }
    }
    TRect between{house[0].mX2 + 6, barRect.mY1 + 92, house[1].mX1 - 6, barRect.mY1 + 340};
    EXPECT_EQ(Count(frame, between, Marked), 0) << "something is written between the houses";
  }

  std::string NameText(TMetroGame* m) {
    TWindow* w = m->GetGameWindow() ? m->GetGameWindow()->FindChild("name") : nullptr;
    TText* t = dynamic_cast<TText*>(w);
    return t ? std::string(t->GetText().c_str()) : std::string();
  }

  TMetroSpec* mCampaign = nullptr;
  bool mLoaded = false;
};

// One case per city: each runs on its own X server, side by side.
class ShippedCityGlTest : public ShippedLotsGlTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShippedCityGlTest, SetsUpAndItsSpecialCheckersAndTheBlinkShow) {
  ASSERT_TRUE(mLoaded);
  const int city = GetParam();
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    // The weather draws from the particle generator, seeded afresh when its
    // first user comes: a system held for the whole test keeps the one
    // seeded here, so the rain and the fog are the same in every run.
    TLuaParticleSystem keeper;
    const uint32_t seed[4] = {7, 11, 13, 17};
    GetParticleGenerator()->SeedArray(seed, 4);

    // A lot of each city at set-up; the first two have weather.
    const int lots[6] = {4, 0, 0, 0, 4, 0};
    std::vector<uint32_t> setup;
    {
      TMetroGame* m = Start(p, info, city, lots[city]);
      EXPECT_EQ(m->GetWeather() != nullptr, city < 2) << "city " << city;
      // The rain and the fog build up over their first seconds.
      PumpFor(p, info, city < 2 ? 2500 : 600);
      setup = Shot("shipped_city" + std::to_string(city) + "_setup.png");
      if (city == 0) {
        CheckGoalMarks(m, setup);
        EXPECT_EQ(NameText(m), std::string(kScreenPlayer) + " ");
        EXPECT_GE(NameInk(m, setup), 15) << "the player's name is not drawn";
      }
      if (city == 4) {
        // A bomb among the lot's checkers, then a checker onto a conveyor.
        TBoard& b = m->GetBoard();
        for (int y = 2; y <= 4; ++y)
          for (int x = 1; x <= 3; ++x)
            if (!b.GetChecker(x, y)) b.PlaceChecker(x, y, TCheckerPtr(new TChecker((x + y) & 1, str("NormalChecker"), m)), false, 0);
        b.PlaceChecker(2, 2, TCheckerPtr(), false, 3);
        TCheckerPtr bomb = Play(p, info, m, "Bomb", 2);
        // The bomb drops in by its own animation, hidden meanwhile, and lands
        // in a puff of smoke that its animation starts by name without
        // extension: the chunked form from the pack.
        bool hidden = false, dropped = false, smoke = false;
        for (TDeadline d(1500); !d.Passed() && !smoke;) {
          Pump(p, info, 1);
          hidden = hidden || (bomb->GetSprite() && !bomb->GetSprite()->mVisible);
          dropped = dropped || PlaysAnimation(m->GetBoardAnimation(), "metro/anim/bomb-drop-black.xml", 1) ||
                    PlaysAnimation(m->GetBoardAnimation(), "metro/anim/bomb-drop-red.xml", 1);
          smoke = PlaysAnimation(m->GetBoardAnimation(), "metro/anim/bomb-smoke");
        }
        EXPECT_TRUE(hidden);
        EXPECT_TRUE(dropped);
        EXPECT_TRUE(smoke);
        PumpFor(p, info, 40);
        Shot("shipped_bomb_drop.png");
        PumpFor(p, info, 860);
        Shot("shipped_bomb_landed.png");
        PumpFor(p, info, 500);
        Shot("shipped_bomb_after.png");
        int left = 0;
        for (int y = 1; y <= 3; ++y)
          for (int x = 1; x <= 3; ++x) left += b.IsOccupied(x, y);
        EXPECT_LT(left, 9) << "the bomb removed nothing";
        ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
        Play(p, info, m, "NormalChecker", 6);
        PumpFor(p, info, 700);
        Shot("shipped_conveyor.png");
        ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
        // A new round: the last round's checkers leave the screen; the
        // lot's map puts its dead checkers back.
        std::vector<boost::shared_ptr<TSprite>> old;
        for (int y = 0; y < b.GetHeight(); ++y)
          for (int x = 0; x < b.GetWidth(); ++x)
            if (b.IsOccupied(x, y) && b.GetChecker(x, y)->GetSprite()) old.push_back(b.GetChecker(x, y)->GetSprite());
        m->DoMsg(str("@RESTART"), -1);
        ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
        PumpFor(p, info, 1200);
        Shot("shipped_rematch.png");
        const auto& drawn = m->GetSprites().GetSprites();
        for (const auto& sprite : old) EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), sprite) == drawn.end());
        EXPECT_TRUE(b.GetChecker(4, 2) && b.GetChecker(4, 2)->IsLevelFall());
      }
      if (city == 5) {
        // The gold checkers of the lot's map shine by their idle animation,
        // shipped in the chunked form only.
        for (int x : {2, 4}) {
          TCheckerPtr gold = m->GetBoard().GetChecker(x, 5);
          ASSERT_TRUE(gold) << x;
          EXPECT_EQ(std::string(gold->GetKindKey().c_str()), "bonus_gold");
          int shining = 0;
          for (const auto& e : *m->GetEffectTable())
            if (e.second.checker == gold && e.second.animation && e.second.animation->GetTexture()) {
              EXPECT_EQ(std::string(e.second.animation->GetTexture()->GetName().c_str()), "metro/anim/bonus-glint");
              EXPECT_EQ(e.second.animation->GetTexture()->GetFrameCount(), 4);
              ++shining;
            }
          EXPECT_EQ(shining, 1) << x;
        }
        Shot("shipped_gold_checkers.png");
        // Near the target: the next change of turn lights the name up and
        // the name alternates with the about-to-win text.
        m->SetSideScoreForTest(m->GetPlayerId(), m->GetVictory() - 5000);
        Play(p, info, m, "NormalChecker", 3);
        ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
        EXPECT_TRUE(m->IsAboutToWinShown(m->GetPlayerId()));
        // Every text the name box shows over two and a half seconds, with
        // a frame of each of the first three.
        std::vector<std::string> seen;
        for (uint32_t t0 = Now(); Now() - t0 < 2600;) {
          Pump(p, info, 1);
          std::string now = NameText(m);
          if (!seen.empty() && seen.back() == now) continue;
          seen.push_back(now);
          if (seen.size() > 3) continue;
          PumpFor(p, info, 60);
          std::vector<uint32_t> frame = Shot("shipped_abouttowin_" + std::to_string(seen.size() - 1) + ".png");
          EXPECT_GE(NameInk(m, frame), 15) << "the name box shows nothing while it says '" << now << "'";
        }
        ASSERT_GE(seen.size(), 3u) << "the name box does not alternate";
        str label;
        TWindowManager::Get()->GetStringTable()->GetString(&label, "vntowin", 0, nullptr);
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::string(kScreenPlayer)) != seen.end());
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::string(label.c_str())) != seen.end());
        for (size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 2]) << i;
      }
      m->CloseGame();
      PumpFor(p, info, 300);
    }
    if (city < 2) {
      // The weather against the same sky without it (city 5's lot stands on
      // the same ground as the first two): the share of the pixels it
      // changes over the sky above the roofs and the streets beside the
      // building. The particles are seeded anew each run, so the bounds
      // leave room below what runs show (rain 2.6-3.2 % of each region)
      // and stay above the sparse weather this replaced (rain under 1 %,
      // no fog on the sky).
      TMetroGame* clear = Start(p, info, 5, lots[5]);
      PumpFor(p, info, 600);
      std::vector<uint32_t> reference = Shot("shipped_city5_reference.png");
      clear->CloseGame();
      PumpFor(p, info, 300);
      const TRect sky = {150, 0, 590, 40}, left = {2, 150, 30, 540}, right = {570, 150, 597, 540};
      if (city == 0) {
        for (const TRect& r : {sky, left, right}) EXPECT_GE(Changed(setup, reference, r), 0.012) << "no rain over " << r.mX1;
      } else {
        // A fog bank drifts past one street at a time: the two streets
        // together, each run.
        EXPECT_GE(Changed(setup, reference, sky), 0.15) << "no fog over the sky";
        EXPECT_GE(Changed(setup, reference, left) + Changed(setup, reference, right), 0.2) << "no fog along the streets";
      }
    }
    delete info;
  });
}

INSTANTIATE_TEST_SUITE_P(Cities, ShippedCityGlTest, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& i) { return "city" + std::to_string(i.param); });

}  // namespace
