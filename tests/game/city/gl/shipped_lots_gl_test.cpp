// Lots of the shipped campaign on the GL back end under a virtual X server:
// a lot of each of the six cities at set-up (the first two with their
// weather), a bomb and a conveyor at work, a new round of that lot, the
// goal marks, and the side bar's name alternating with "About to win!".
// The frames are saved under the build folder for a look; chosen facts are
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "game/city/citymatch.h"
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
    for (uint32_t t0 = SDL_GetTicks(); SDL_GetTicks() - t0 < limit;) {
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
  void Shot(const std::string& name) {
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    SaveFrame(frame, w, h, name);
  }
  TMetroGame* Start(TPlatform* p, TGameInfo* info, int city, int lot) {
    TMetroGame* m = new TMetroGame();
    m->SetGameDescription(str::Format("%d,%d", city, lot));
    info->AdoptGame(m, "single");
    EXPECT_TRUE(ToLocalMove(p, info, m, 20000)) << "city " << city << " lot " << lot;
    PumpFor(p, info, 400);
    return m;
  }
  // Plays a checker of the given definition in a column as the local side.
  void Play(TPlatform* p, TGameInfo* info, TMetroGame* m, const char* definition, int column) {
    int slot = m->GetDialerPosition();
    m->SetHandForTest(m->GetPlayerId(), slot, TCheckerPtr(new TChecker(m->GetPlayerId(), str(definition), m)));
    TVec2 c = m->GetBoardLayout().CellToPixel(column, 1);
    Click(p, info, int(c.x), int(c.y));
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

    // A lot of each city at set-up; the first two have weather.
    const int lots[6] = {4, 0, 0, 0, 4, 0};
    {
      TMetroGame* m = Start(p, info, city, lots[city]);
      EXPECT_EQ(m->GetWeather() != nullptr, city < 2) << "city " << city;
      // The rain and the fog build up over their first seconds.
      PumpFor(p, info, city < 2 ? 2500 : 600);
      Shot("shipped_city" + std::to_string(city) + "_setup.png");
      if (city == 4) {
        // A bomb among the lot's checkers, then a checker onto a conveyor.
        TBoard& b = m->GetBoard();
        for (int y = 2; y <= 4; ++y)
          for (int x = 1; x <= 3; ++x)
            if (!b.GetChecker(x, y)) b.PlaceChecker(x, y, TCheckerPtr(new TChecker((x + y) & 1, str("NormalChecker"), m)), false, 0);
        b.PlaceChecker(2, 2, TCheckerPtr(), false, 3);
        Play(p, info, m, "Bomb", 2);
        PumpFor(p, info, 900);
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
        // Near the target: the next change of turn lights the name up and
        // the name alternates with the about-to-win text.
        m->SetSideScoreForTest(m->GetPlayerId(), m->GetVictory() - 5000);
        Play(p, info, m, "NormalChecker", 3);
        ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
        std::vector<std::string> seen;
        for (int i = 0; i < 3; ++i) {
          PumpFor(p, info, 750);
          seen.push_back(NameText(m));
          Shot("shipped_abouttowin_" + std::to_string(i) + ".png");
        }
        EXPECT_TRUE(m->IsAboutToWinShown(m->GetPlayerId()));
        EXPECT_TRUE(seen[0] != seen[1] || seen[1] != seen[2]) << seen[0];
      }
      m->CloseGame();
      PumpFor(p, info, 300);
    }
    delete info;
  });
}

INSTANTIATE_TEST_SUITE_P(Cities, ShippedCityGlTest, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& i) { return "city" + std::to_string(i.param); });

}  // namespace
