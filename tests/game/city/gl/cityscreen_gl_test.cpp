// A city match of each board size (7x6, 9x6, 5x5) on the GL back end under
// a virtual X server, driven by clicks through the event pump on a game
// clock of the test's: the lot's introduction is closed, a hand slot is chosen, columns
// are played against the computer, and the local side is then given the
// target so the match ends. Frames after the set-up, after the moves and at
// the end are saved under the build folder and chosen pixels checked: the
// board, the hand and the side bar's houses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gameinfo_parts.h"
#include "game/match/boardwindow.h"
#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "game/screens/decorwindows.h"
#include "game/screens/gameover.h"
#include "game/city/statuswindow.h"
#include "support/gl_frame.h"
#include "support/gl_game_fixture.h"
#include "game_screen.h"
#include "engine/script/script.h"
#include "engine/window/mousehover.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "game/city/city_windows.h"

namespace citytest {
TMetroSpec* NewTestCampaign(const char* xml);
void DeleteTestCampaign(TMetroSpec* campaign);
}  // namespace citytest

using namespace skvtest;
using namespace gltest;

namespace {

const char kCampaign[] =
    "<MetroSpec cities=\"1\"><City_00 lots=\"3\">"
    "<Lot_00 bldgType=\"1\" victory=\"40000\" aiSkill=\"1\"><Board width=\"7\" height=\"6\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_00>"
    "<Lot_01 bldgType=\"11\" victory=\"40000\" aiSkill=\"1\"><Board width=\"9\" height=\"6\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_01>"
    "<Lot_02 bldgType=\"16\" victory=\"40000\" aiSkill=\"1\"><Board width=\"5\" height=\"5\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_02>"
    "</City_00></MetroSpec>";

// Each lot's building is one of the pack's for that board size, so the
// match stands on the real building layout and facade.
struct TLot {
  int lot, width, height;
};
const TLot kLots[] = {{0, 7, 6}, {1, 9, 6}, {2, 5, 5}};
const TRgb kBrick{200, 85, 61};

int Brightness(const TRgb& c) { return c.r + c.g + c.b; }
int Distance(const TRgb& a, const TRgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Counts the windows of a name in a tree.
struct TNamed : TWindowVisitor {
  explicit TNamed(const char* name) : mName(name) {}
  bool Visit(TWindow* window) override {
    if (window->GetName() == str(mName)) ++mCount;
    window->VisitChildren(*this, false);
    return true;
  }
  const char* mName;
  int mCount = 0;
};

class CityScreenGlTest : public GlGameTest {
 protected:
  void SetUp() override {
    GlGameTest::SetUp();
    UseGameClock(kGameTurnMs);
    mCampaign = citytest::NewTestCampaign(kCampaign);
    TMetroGame::SetCampaign(mCampaign);
  }
  void TearDown() override {
    TMetroGame::SetCampaign(nullptr);
    citytest::DeleteTestCampaign(mCampaign);
    GlGameTest::TearDown();
  }

  // Pumps until the match waits for the local side's move; closes the
  // lot's introduction on the way.
  // The first help dialog on the way is saved as a frame under the name.
  bool ToLocalMove(TPlatform* p, TGameInfo* info, TMetroGame* m, uint32_t limit, const std::string& helpShot = "") {
    TWindowManager* wm = TWindowManager::Get();
    bool shot = helpShot.empty();
    for (TDeadline d(limit); !d.Passed();) {
      Pump(p, info, 1);
      if (TWindow* ok = wm->GetTopModal() ? wm->GetTopModal()->FindChild("helpok") : nullptr) {
        if (!shot) {
          PumpFor(p, info, 300);
          Shot(helpShot);
          shot = true;
        }
        TRect r;
        ok->GetScreenRect(&r);
        Click(p, info, (r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
      }
      // The dialer help of the first lot waits for a turn of the dialer:
      // a click on its hub.
      if (m->GetMatchState() == TMetroGame::eStateWaitingForSpinner)
        if (StatusWindow* bar = dynamic_cast<StatusWindow*>(m->GetStatusWindow())) {
          if (!mDialerShot.empty()) {
            // A click on a column plays nothing yet: the help says what to do.
            PumpFor(p, info, 300);
            TVec2 c = m->GetBoardLayout().CellToPixel(1, 1);
            Click(p, info, int(c.x), int(c.y));
            PumpFor(p, info, 300);
            EXPECT_EQ(m->GetMatchState(), TMetroGame::eStateWaitingForSpinner);
            Shot(mDialerShot);
            mDialerShot.clear();
          }
          Click(p, info, bar->mRotatorCentre[0], bar->mRotatorCentre[1]);
        }
      if (m->GetMatchState() == TMetroGame::eStateWaitingForMove && m->GetCurrentSide() == m->GetPlayerId() &&
          !m->IsMoveSent() && !m->IsMovePending())
        return true;
    }
    return false;
  }
  // Closes a tip on top by its button (the match holds while it is open).
  bool CloseTip(TPlatform* p, TGameInfo* info) {
    TWindowManager* wm = TWindowManager::Get();
    TWindow* ok = wm->GetTopModal() ? wm->GetTopModal()->FindChild("helpok") : nullptr;
    if (!ok) return false;
    TRect r;
    ok->GetScreenRect(&r);
    Click(p, info, (r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
    return true;
  }
  std::vector<uint32_t> Shot(const std::string& name) {
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    SaveFrame(frame, w, h, name);
    return frame;
  }

  void PlayLot(TPlatform* p, TGameInfo* info, const TLot& lot) {
    std::string tag = std::to_string(lot.width) + "x" + std::to_string(lot.height);
    SCOPED_TRACE(tag);
    TMetroGame* m = AdoptLot(info, 0, lot.lot);
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000, "city_" + tag + "_intro.png")) << "no first move; state "
                                                                               << m->GetMatchState();
    StatusWindow* bar = dynamic_cast<StatusWindow*>(m->GetStatusWindow());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(m->GetBoard().GetWidth(), lot.width);
    PumpFor(p, info, 300);
    std::vector<uint32_t> setup = Shot("city_" + tag + "_setup.png");

    // The hand: a checker at each place over the dish, the dish between.
    TRgb dish = At(setup, 800, 700, 530);
    for (int place = 0; place < 4; ++place) {
      TVec2 at = bar->mHandLayout[place];
      EXPECT_GT(Distance(At(setup, 800, int(at.x), int(at.y)), dish), 60) << "no checker at place " << place;
    }
    // The local house stands at its bottom point: the side bar's panel shows
    // where its top point is.
    TRect barRect;
    bar->GetScreenRect(&barRect);
    // (The house's body between its windows; below it lies the name.)
    TRgb houseLow = At(setup, 800, barRect.mX1 + 52, barRect.mY1 + 300);
    TRgb houseHighBefore = At(setup, 800, barRect.mX1 + 52, barRect.mY1 + 190);
    EXPECT_GT(Distance(houseLow, houseHighBefore), 60) << "the local house is not at its bottom point";
    // The board: an empty cell differs from the side bar's panel.
    TVec2 cell = m->GetBoardLayout().CellToPixel(lot.width / 2, 0);
    EXPECT_GT(Distance(At(setup, 800, int(cell.x), int(cell.y)), At(setup, 800, 790, 580)), 30);
    // The building's layout fits its board, and the board is seen through
    // the facade: its brick on the ground floor under the board, the room
    // behind a cell's window differs from it.
    const TBoardLayout& layout = m->GetBoardLayout();
    EXPECT_EQ(layout.mBoardSize.mX, lot.width);
    EXPECT_EQ(layout.mBoardSize.mY, lot.height);
    EXPECT_LE(layout.mX + lot.width * layout.mXSpacing, 600.0f) << "the board reaches under the side bar";
    int groundY = int(layout.mY + lot.height * layout.mYSpacing) + 12;
    TRgb wall = At(setup, 800, int(layout.mX) + 10, groundY);
    EXPECT_LT(Distance(wall, kBrick), 40) << "no facade under the board";
    EXPECT_GT(Distance(At(setup, 800, int(cell.x), int(cell.y)), wall), 60) << "no window at a cell";

    // A hand slot by a click, then columns against the computer.
    TVec2 place1 = bar->mHandLayout[1];
    int chosen = (bar->mRotation + 1) % 4;
    Click(p, info, int(place1.x), int(place1.y));
    EXPECT_EQ(bar->mRotation, chosen) << "the click on the hand chose no slot";
    int moves = 0;
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(ToLocalMove(p, info, m, 20000, "city_" + tag + "_tip" + std::to_string(round) + ".png"))
          << "round " << round;
      int column = (lot.width / 2 + round) % lot.width;
      int before = 0;
      for (int y = 0; y < lot.height; ++y) before += m->GetBoard().IsOccupied(column, y);
      TVec2 c = m->GetBoardLayout().CellToPixel(column, 1);
      Click(p, info, int(c.x), int(c.y));
      // While the computer moves the turn frame fades in around the board.
      // Its turn may be shorter than the fade, so the frame is put at its
      // full level as the turn begins and one frame is kept.
      std::vector<uint32_t> waiting;
      for (uint32_t t0 = Now(); Now() - t0 < 1500 && waiting.empty();) {
        PumpFor(p, info, 20);
        if (waiting.empty() && m->GetCurrentSide() != m->GetPlayerId()) {
          m->SetTurnFrameLevelForTest(1.0f);
          PumpFor(p, info, 20);
          int w = 0, h = 0;
          waiting = ReadBackBuffer(&w, &h);
        }
      }
      if (round == 0 && waiting.size() == 800u * 600u) {
        SaveFrame(waiting, 800, 600, "city_" + tag + "_turnframe.png");
        // Its band passes under the bottom row, below the board's middle,
        // where the player's own turn shows the facade.
        const TBoardLayout& l = m->GetBoardLayout();
        int middle = int(l.mX + lot.width * l.mXSpacing * 0.5f);
        EXPECT_GT(Distance(At(waiting, 800, middle, 575), At(setup, 800, middle, 575)), 40)
            << "no turn frame under the bottom row";
      }
      int after = 0;
      for (int y = 0; y < lot.height; ++y) after += m->GetBoard().IsOccupied(column, y);
      EXPECT_GE(after, before + 1) << "the click on column " << column << " played nothing";
      ++moves;
    }
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
    PumpFor(p, info, 300);
    std::vector<uint32_t> played = Shot("city_" + tag + "_moves.png");
    int changed = 0;
    for (int y = 0; y < lot.height; ++y)
      for (int x = 0; x < lot.width; ++x) {
        TVec2 q = m->GetBoardLayout().CellToPixel(x, y);
        if (m->GetBoard().IsOccupied(x, y) && Distance(At(played, 800, int(q.x), int(q.y)), At(setup, 800, int(q.x), int(q.y))) > 40)
          ++changed;
      }
    EXPECT_GE(changed, moves) << "the played checkers do not show on the board";

    // The local side reaches the target; its next move ends the match.
    m->AddScore(m->GetPlayerId(), m->GetVictory());
    TVec2 c = m->GetBoardLayout().CellToPixel(0, 1);
    Click(p, info, int(c.x), int(c.y));
    for (TDeadline d(20000); !d.Passed() && m->GetMatchState() != TMetroGame::eStateGameOver;)
      Pump(p, info, 1);
    ASSERT_EQ(m->GetMatchState(), TMetroGame::eStateGameOver);
    PumpFor(p, info, 1500);
    std::vector<uint32_t> end = Shot("city_" + tag + "_end.png");
    // The local house climbed to its top point; the grey veil lies over all.
    TRgb houseHighAfter = At(end, 800, barRect.mX1 + 52, barRect.mY1 + 190);
    EXPECT_GT(Distance(houseHighAfter, houseHighBefore), 30) << "the local house did not climb";
    TRgb boardEnd = At(end, 800, 10, 590), boardStart = At(setup, 800, 10, 590);
    EXPECT_NE(Brightness(boardEnd), Brightness(boardStart)) << "no veil at the end";
    m->CloseGame();
    PumpFor(p, info, 300);
  }

  TMetroSpec* mCampaign = nullptr;
  std::string mDialerShot = "city_dialerhelp.png";
};

// A line of four on the 7x6 lot: its checkers hop off the board toward the
// side bar and go under its panel; none is left over the board's corner.
TEST_F(CityScreenGlTest, ALineOfFoursCheckersLeaveTheBoardUnderTheSideBar) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TWindowManager* wm = TWindowManager::Get();
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    mDialerShot.clear();
    TMetroGame* m = AdoptLot(info, 0, 0);
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
    const int column = 3;
    const int own = m->GetPlayerId();
    for (int y = 5; y >= 3; --y) {
      TCheckerPtr c(new TChecker(own, str("NormalChecker"), m));
      c->CreateSprite();
      m->GetBoard().PlaceChecker(column, y, c, false, 0);
    }
    PumpFor(p, info, 300);
    std::vector<uint32_t> before = Shot("city_line_before.png");
    TVec2 c = m->GetBoardLayout().CellToPixel(column, 0);
    Click(p, info, int(c.x), int(c.y));
    for (TDeadline d(15000);
         !d.Passed() && m->GetMatchState() != TMetroGame::eStateCheckersRemoved;) {
      Pump(p, info, 1);
      // The first points' tip holds the match until it is closed.
      if (TWindow* ok = wm->GetTopModal() ? wm->GetTopModal()->FindChild("helpok") : nullptr) {
        Shot("city_tip_firstscore.png");
        TRect r;
        ok->GetScreenRect(&r);
        Click(p, info, (r.mX1 + r.mX2) / 2, (r.mY1 + r.mY2) / 2);
      }
    }
    ASSERT_EQ(m->GetMatchState(), TMetroGame::eStateCheckersRemoved);
    PumpFor(p, info, 600);
    std::vector<uint32_t> flying = Shot("city_line_flying.png");
    // The screen's bottom left corner shows no pile of checkers: the pixels
    // there are what they were before the line (the building's facade).
    for (int x : {80, 100, 120})
      EXPECT_LT(Distance(At(flying, 800, x, 578), At(before, 800, x, 578)), 40)
          << "something lies on the bottom left corner at x " << x;
    PumpFor(p, info, 1500);
    Shot("city_line_after.png");
    m->CloseGame();
    PumpFor(p, info, 300);
    delete info;
  });
}

// The end of a won match of the 7x6 lot: the game-over window that the
// click after "You win!" opens, with the lot's building inside its frame.
TEST_F(CityScreenGlTest, TheGameOverWindowHoldsTheBuildingInsideItsFrame) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TWindowManager* wm = TWindowManager::Get();
    RegisterWindowTypeForTest("GameOver", GameOver::ClassId());
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    mDialerShot.clear();
    TMetroGame* m = AdoptLot(info, 0, 0);
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
    m->AddScore(m->GetPlayerId(), m->GetVictory());
    TVec2 c = m->GetBoardLayout().CellToPixel(0, 1);
    Click(p, info, int(c.x), int(c.y));
    for (TDeadline d(20000); !d.Passed() && m->GetMatchState() != TMetroGame::eStateGameOver;) {
      Pump(p, info, 1);
      CloseTip(p, info);
    }
    ASSERT_EQ(m->GetMatchState(), TMetroGame::eStateGameOver);
    Click(p, info, int(c.x), int(c.y));
    PumpFor(p, info, 500);
    // What the end's script opens three seconds later.
    ASSERT_TRUE(wm->RunScriptString(m->GetGameWindow(), "ReadFile(kGameOver)"));
    PumpFor(p, info, 800);
    std::vector<uint32_t> frame = Shot("city_gameover.png");
    TWindow* over = m->GetGameWindow()->FindChild("gameover");
    ASSERT_NE(over, nullptr);
    // The building (0.9 of the pack's 120 x 200, standing on the script's
    // "Acquired" point) lies inside the frame's inset: 32 to 448 across,
    // 72 to 298 down of its 480 x 340.
    TWindow* frameWindow = over->FindChild("frame");
    ASSERT_NE(frameWindow, nullptr);
    TRect fr;
    frameWindow->GetScreenRect(&fr);
    EXPECT_EQ(fr.mX2 - fr.mX1, 480);
    TLuaTable* at = wm->GetScript()->GetGlobalTable("Acquired");
    ASSERT_NE(at, nullptr);
    float footX = float(at->GetNumberAt(1, 0)), footY = float(at->GetNumberAt(2, 0));
    delete at;
    EXPECT_GE(footX - 54, fr.mX1 + 32);
    EXPECT_LE(footX + 54, fr.mX1 + 448);
    EXPECT_GE(footY - 180, fr.mY1 + 72);
    EXPECT_LE(footY, fr.mY1 + 298) << "the building stands below the frame's inset";
    m->CloseGame();
    PumpFor(p, info, 300);
    delete info;
  });
}

// A line of four across the bottom row of the 9x6 lot: each checker floats
// its amount a quarter second after the one before; they show side by side.
TEST_F(CityScreenGlTest, TheAmountsOfALineAcrossFloatSideBySide) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    mDialerShot.clear();
    TMetroGame* m = AdoptLot(info, 0, 1);
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
    const int own = m->GetPlayerId(), bottom = m->GetBoard().GetHeight() - 1;
    for (int x : {2, 3, 4}) {
      TCheckerPtr c(new TChecker(own, str("NormalChecker"), m));
      c->CreateSprite();
      m->GetBoard().PlaceChecker(x, bottom, c, false, 0);
    }
    PumpFor(p, info, 300);
    TVec2 c = m->GetBoardLayout().CellToPixel(5, 0);
    Click(p, info, int(c.x), int(c.y));
    int most = 0;
    for (TDeadline d(15000); !d.Passed() && most < 4;) {
      Pump(p, info, 1);
      CloseTip(p, info);
      TNamed amounts("fadeoutscore");
      m->GetGameWindow()->VisitChildren(amounts, false);
      most = std::max(most, amounts.mCount);
    }
    EXPECT_EQ(most, 4) << "the line's four amounts did not show together";
    PumpFor(p, info, 100);
    Shot("city_line_across_amounts.png");
    m->CloseGame();
    PumpFor(p, info, 300);
    delete info;
  });
}

// Both sides about to win: each name plate lights up and its text (the
// name, then the label) stands inside the plate, visible over it; the
// opponent's score stays clear of its plate.
TEST_F(CityScreenGlTest, TheAboutToWinPlatesHoldTheirTextsAndLeaveTheScoreClear) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    mDialerShot.clear();
    TMetroGame* m = AdoptLot(info, 0, 0);
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
    TWindow* game = m->GetGameWindow();
    m->SetVictoryForTest(40000);
    for (int side : {0, 1}) {
      m->SetSideScoreForTest(side, 35000);
      m->SetPlayerHilight(true, side);
    }
    struct Plate {
      const char* glow;
      const char* text;
    } plates[] = {{"vntowincolor1", "name"}, {"vntowincolor2", "othername"}};
    for (bool showName : {true, false}) {
      SCOPED_TRACE(showName ? "names" : "labels");
      m->SetSidebarNames(showName);
      PumpFor(p, info, 60);
      m->SetSidebarNames(showName);
      PumpFor(p, info, 60);
      std::vector<uint32_t> shown = Shot(showName ? "city_abouttowin_names.png" : "city_abouttowin_labels.png");
      for (const Plate& plate : plates) {
        SCOPED_TRACE(plate.text);
        TWindow* glow = game->FindChild(plate.glow);
        TText* text = CastToText(game->FindChild(plate.text));
        ASSERT_NE(glow, nullptr);
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(glow->IsVisible());
        TRect g, t;
        glow->GetScreenRect(&g);
        text->GetScreenRect(&t);
        // The text's box lies inside the plate, clear of its rounded ends,
        // and in its middle from top to bottom.
        EXPECT_GE(t.mX1, g.mX1 + 4);
        EXPECT_LE(t.mX2, g.mX2 - 4);
        EXPECT_GE(t.mY1, g.mY1 + 2);
        EXPECT_LE(t.mY2, g.mY2 - 2);
        EXPECT_LE(std::abs((t.mY1 + t.mY2) - (g.mY1 + g.mY2)), 2) << "the text is not in the plate's middle";
        // Its letters show over the plate: the plate without them differs.
        text->SetVisible(false);
        game->Invalidate();
        PumpFor(p, info, 60);
        std::vector<uint32_t> bare = Shot(std::string("city_abouttowin_bare_") + plate.text + ".png");
        text->SetVisible(true);
        game->Invalidate();
        int most = 0;
        for (int y = g.mY1 + 4; y < g.mY2 - 4; ++y)
          for (int x = g.mX1 + 6; x < g.mX2 - 6; ++x)
            most = std::max(most, Distance(At(shown, 800, x, y), At(bare, 800, x, y)));
        EXPECT_GT(most, 150) << "the text does not show on its plate";
      }
    }
    // The opponent's score stands apart from the plate.
    TRect plate, score;
    game->FindChild("vntowincolor2")->GetScreenRect(&plate);
    game->FindChild("otherscore")->GetScreenRect(&score);
    EXPECT_TRUE(score.mY1 >= plate.mY2 || score.mY2 <= plate.mY1 || score.mX1 >= plate.mX2 || score.mX2 <= plate.mX1)
        << "the score lies on the plate";
    m->CloseGame();
    PumpFor(p, info, 300);
    delete info;
  });
}

// One case per board size: each runs on its own X server, side by side.
class CityScreenGlSizeTest : public CityScreenGlTest, public ::testing::WithParamInterface<TLot> {};

TEST_P(CityScreenGlSizeTest, AMatchIsSetUpPlayedByClicksAndEnded) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TWindowManager* wm = TWindowManager::Get();
    ASSERT_NE(wm, nullptr);
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    PlayLot(p, info, GetParam());
    delete info;
  });
}

INSTANTIATE_TEST_SUITE_P(BoardSizes, CityScreenGlSizeTest, ::testing::ValuesIn(kLots),
                         [](const ::testing::TestParamInfo<TLot>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

// The pointer resting on a bomb of the board, through the event pump: the
// host reports the hover, the board window hands it to the match, and the
// pop-up with the shipped name and description is drawn beside the pointer.
TEST_F(CityScreenGlTest, ThePointerRestingOnABoardCheckerShowsItsPopUp) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TWindowManager* wm = TWindowManager::Get();
    TMouseHover* hover = new TMouseHover();
    wm->SetMouseHover(hover);
    TGameInfo* info = OpenGameScreen();
    ASSERT_NE(info, nullptr);
    mDialerShot.clear();
    TMetroGame* m = AdoptLot(info, 0, 0);
    ASSERT_TRUE(ToLocalMove(p, info, m, 20000));
    TCheckerPtr bomb(new TChecker(1 - m->GetPlayerId(), str("Bomb"), m));
    bomb->CreateSprite();
    m->GetBoard().PlaceChecker(2, 5, bomb, false, 0);
    // Until the bomb's sprite has been pulled into its cell.
    PumpFor(p, info, 1200);
    std::vector<uint32_t> before = Shot("city_checker_nopopup.png");
    TVec2 c = m->GetBoardLayout().CellToPixel(2, 5);
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow())), int(c.x), int(c.y));
    PostMessageA(p->GetWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(int(c.x), int(c.y)));
    for (TDeadline d(5000); !d.Passed() && !hover->GetCurrent();) Pump(p, info, 1);
    ASSERT_NE(hover->GetCurrent(), nullptr) << "no pop-up over the bomb";
    EXPECT_EQ(m->GetLastHoverChecker(), bomb);
    ASSERT_NE(hover->GetCurrent()->GetTextBlock(), nullptr);
    std::string text = hover->GetCurrent()->GetTextBlock()->GetText().c_str();
    EXPECT_NE(text.find("Bomb"), std::string::npos) << text;
    PumpFor(p, info, 600);
    std::vector<uint32_t> shown = Shot("city_checker_popup.png");
    // The pop-up's picture covers the board beside the pointer.
    TRect r;
    hover->GetCurrent()->GetScreenRect(&r);
    int x = (r.mX1 + r.mX2) / 2, y = (r.mY1 + r.mY2) / 2;
    EXPECT_GT(Distance(At(shown, 800, x, y), At(before, 800, x, y)), 30) << "nothing drawn at " << x << "," << y;
    // The box is its text and the margins, not the whole pop-up picture: a
    // two-line description covers about two cells, not six.
    TRect bounds;
    hover->GetCurrent()->GetTextBlock()->GetBounds(&bounds);
    EXPECT_GT(r.mY2 - r.mY1, bounds.mY2);
    EXPECT_LE(r.mY2 - r.mY1, bounds.mY2 + 10 + 10 + 8) << "its text is " << bounds.mY2 << " high";
    EXPECT_LE(r.mX2 - r.mX1, bounds.mX2 - bounds.mX1 + 12 + 12 + 8) << "its text is " << bounds.mX2 - bounds.mX1 << " wide";
    // A checker of the right-hand column: its pop-up opens on the board,
    // left of the pointer, and leaves the side bar's hand in view.
    const int right = m->GetBoard().GetWidth() - 1;
    TCheckerPtr edge(new TChecker(1 - m->GetPlayerId(), str("Bomb"), m));
    edge->CreateSprite();
    m->GetBoard().PlaceChecker(right, 5, edge, false, 0);
    PumpFor(p, info, 1200);
    TVec2 e = m->GetBoardLayout().CellToPixel(right, 5);
    int ex = int(e.x) + int(m->GetBoardLayout().mXSpacing * 0.4f), ey = int(e.y);
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow())), ex, ey);
    PostMessageA(p->GetWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(ex, ey));
    for (TDeadline d(5000); !d.Passed() && m->GetLastHoverChecker() != edge;) Pump(p, info, 1);
    ASSERT_EQ(m->GetLastHoverChecker(), edge) << "no pop-up over the right-hand column";
    ASSERT_NE(hover->GetCurrent(), nullptr);
    TRect edgeBox, barBox;
    hover->GetCurrent()->GetScreenRect(&edgeBox);
    m->GetStatusWindow()->GetScreenRect(&barBox);
    EXPECT_LE(edgeBox.mX2, barBox.mX1) << "the pop-up reaches over the side bar";
    EXPECT_GE(edgeBox.mX1, 0);
    EXPECT_LT(edgeBox.mX1, ex) << "the pop-up is not beside the pointer";
    // The checker's definition lives in the match's script: it goes first.
    edge.reset();
    bomb.reset();
    m->CloseGame();
    PumpFor(p, info, 300);
    delete info;
  });
}

}  // namespace
