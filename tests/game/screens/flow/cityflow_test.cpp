// The way through the city campaign on the real program's start-up,
// scripts and assets: the menu opens the map, the map starts a lot, the
// match ends, and the game-over window's buttons lead on to a map that
// works (the award of the won key, then the next lot), or to the lot again.
#include "game/city/citymatch.h"
#include "game/city/cityscreen.h"
#include "support/gamemain_fixture.h"
#include "engine/window/layeredwindow.h"
#include "game/screens/postcardselect.h"
#include "engine/window/textwidget.h"

using namespace gamemaintest;

namespace {

template <typename T>
T* Find(const char* name) {
  for (TModalWindow* m : TWindowManager::Get()->GetModals())
    if (T* w = CastTo<T>(m->GetName() == name ? m : m->FindChild(name))) return w;
  return nullptr;
}

TButton* FindButton(const char* name) { return CastToButton(Find<TWindow>(name)); }

// Shown on the screen: the window and every window it lies in, up to the
// root, are visible and hold its rect. A level left empty at size 0 hides
// whatever is built above it.
bool OnScreen(TWindow* w) {
  if (!w) return false;
  TRect r;
  w->GetScreenRect(&r);
  if (r.mX2 <= r.mX1 || r.mY2 <= r.mY1) return false;
  for (TWindow* p = w; p; p = p->GetParent()) {
    if (!p->IsVisible()) return false;
    TRect outer;
    p->GetScreenRect(&outer);
    if (r.mX1 < outer.mX1 || r.mY1 < outer.mY1 || r.mX2 > outer.mX2 || r.mY2 > outer.mY2) return false;
  }
  return true;
}

std::string Stack() {
  std::string s;
  for (TModalWindow* m : TWindowManager::Get()->GetModals())
    s += std::string(m->GetName().c_str()) + " " + std::to_string(m->GetWidth()) + "x" +
         std::to_string(m->GetHeight()) + " | ";
  return s;
}

class CityFlowTest : public GameMainTest {
 protected:
  // The matches' seconds of intros, falls and end titles are drawn at 25
  // frames a second, as a slow machine draws them.
  void SetUp() override {
    GameMainTest::SetUp();
    TurnMs() = 40;
  }
  static TMetroGame* Match() {
    TGameInfo* info = GetGameInfo();
    return info ? dynamic_cast<TMetroGame*>(info->GetCurrentGame()) : nullptr;
  }
  static PostcardSelect* Map() { return Find<PostcardSelect>("citymap"); }
  static int Progress(const char* key) {
    TProfileManager* pm = TProfileManager::Get();
    return pm->GetPrefs()->GetInt(key, 0, pm->GetCurrentUser());
  }

  // A player at the menu, the map opened by its button and set up.
  void OpenMap(TGameMain& game) {
    ASSERT_TRUE(ToMenu(game));
    TProfileManager::Get()->CreateNewUser(str("Ada"));
    ASSERT_TRUE(Settle(game));
    ASSERT_NE(FindButton("city"), nullptr) << Stack();
    Click(game, FindButton("city"));
    ASSERT_TRUE(SpendUntil(game, 20000, [] { return Map() && Map()->GetState() == PostcardSelect::eStateCountry; }))
        << Stack();
  }

  // "Next game" on the map: the next lot's match starts; its tips go.
  void StartNextLot(TGameMain& game, int city, int lot) {
    ASSERT_NE(Map(), nullptr);
    TButton* next = CastToButton(Map()->FindChild("nextgame"));
    ASSERT_TRUE(OnScreen(next)) << Stack();
    Click(game, next);
    ASSERT_TRUE(SpendUntil(game, 20000, [&] { return Match() && Match()->GetLot() == lot; })) << Stack();
    EXPECT_EQ(Match()->GetCity(), city);
  }

  // Turns until the match waits for the player's move; its tips and the
  // dialer help are closed as a player would.
  void WaitForMove(TGameMain& game, TMetroGame* m) {
    ASSERT_TRUE(SpendUntil(game, 30000, [&] {
      TModalWindow* top = Wm()->GetTopModal();
      if (top && top->FindChild("helptext")) Wm()->PopModal(top);
      // The dialer help waits for the dialer to turn: the right button turns it.
      if (m->GetMatchState() == TMetroGame::eStateWaitingForSpinner) m->OnRightClick();
      return m->GetMatchState() == TMetroGame::eStateWaitingForMove;
    })) << "state " << m->GetMatchState() << " " << Stack();
  }

  // The match played to its end with the given winner; then a key knocks
  // the checkers off and the game-over window comes as after a real end.
  void FinishMatch(TGameMain& game, int winner, const std::function<void()>& atEnd = nullptr) {
    TMetroGame* m = Match();
    ASSERT_NE(m, nullptr);
    WaitForMove(game, m);
    m->SetCheckerInPlayForTest(m->GetHandSlot(0, 0));
    m->SetSideScoreForTest(0, winner == 0 ? 41000 : 1000);
    m->SetSideScoreForTest(1, winner == 0 ? 1000 : 41000);
    m->SetWinnerForTest(winner);
    m->SetState(TMetroGame::eStateTurnOver);
    ASSERT_TRUE(SpendUntil(game, 30000, [&] { return m->GetMatchState() == TMetroGame::eStateGameOver; }))
        << "state " << m->GetMatchState();
    if (atEnd) atEnd();
    ASSERT_TRUE(m->OnKeyDown(' ', 0));
    ASSERT_TRUE(SpendUntil(game, 10000, [] { return FindButton("continue") != nullptr; })) << Stack();
  }
};

TEST_F(CityFlowTest, AWonLotsContinueAwardsTheKeyOnTheMapThenThePlayerStartsTheNextLot) {
  Run("skyvolt", [&](TGameMain& game) {
    OpenMap(game);
    StartNextLot(game, 0, 0);
    FinishMatch(game, 0);
    ASSERT_EQ(Progress("City_00_Lot_00_Single_Level"), 1);
    Click(game, FindButton("continue"));
    // The map comes back zoomed into the won lot's city, the award under way,
    // with its buttons on the screen.
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return Map() != nullptr; })) << Stack();
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return Map()->IsKeyAward(); })) << "state " << Map()->GetState();
    EXPECT_EQ(Match(), nullptr) << "the won match is gone";
    EXPECT_EQ(Map()->GetSelectedCity(), 0);
    EXPECT_TRUE(OnScreen(Map()->FindChild("back"))) << Stack();
    EXPECT_TRUE(OnScreen(Map()->FindChild("nextgame"))) << Stack();
    bool played = false;
    ASSERT_TRUE(SpendUntil(game, 20000, [&] {
      played = played || (Map() && Map()->GetState() == PostcardSelect::eStateKeyAward);
      return Map() && !Map()->IsKeyAward();
    }));
    EXPECT_TRUE(played) << "the key award ran";
    // After the award the map waits for the player, also through the
    // options opened and closed over it by Esc.
    ASSERT_TRUE(Spend(game, 3000));
    EXPECT_EQ(Match(), nullptr) << "the next lot started by itself";
    Key(VK_ESCAPE);
    ASSERT_TRUE(SpendUntil(game, 3000, [] { return TopName() == "menu/options.lua"; })) << Stack();
    ASSERT_TRUE(Spend(game, 400));
    Key(VK_ESCAPE);
    ASSERT_TRUE(SpendUntil(game, 3000, [] { return TopName() != "menu/options.lua"; })) << Stack();
    ASSERT_TRUE(Spend(game, 3000));
    EXPECT_EQ(Match(), nullptr) << "closing the options started a lot";
    // "Next game" starts the campaign's next lot.
    Click(game, Map()->FindChild("nextgame"));
    ASSERT_TRUE(SpendUntil(game, 20000, [] { return Match() != nullptr; })) << Stack();
    EXPECT_EQ(Match()->GetCity(), 0);
    EXPECT_EQ(Match()->GetLot(), 1);
  });
}

TEST_F(CityFlowTest, ALostLotsContinueOpensTheCountryMapWhoseButtonsWork) {
  Run("skyvolt", [&](TGameMain& game) {
    OpenMap(game);
    StartNextLot(game, 0, 0);
    FinishMatch(game, 1, [&] {
      // The grown "You lose!" is centred over the play area, clear of the
      // side bar that would hide its end.
      GrowMessage* title = dynamic_cast<GrowMessage*>(Match()->GetMessage());
      TWindow* bar = Find<TWindow>("sidebar");
      ASSERT_NE(title, nullptr);
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(title->mLabel, str("youlose"));
      TRect side;
      bar->GetScreenRect(&side);
      EXPECT_LE(title->mCentre.x + 300, side.mX1) << "the text box's right edge";
      EXPECT_GE(title->mCentre.x - 300, 0) << "the text box's left edge";
    });
    ASSERT_EQ(Progress("City_00_Lot_00_Single_Losses"), 1);
    Click(game, FindButton("continue"));
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return Map() && Map()->GetState() == PostcardSelect::eStateCountry; }))
        << Stack();
    EXPECT_FALSE(Map()->IsKeyAward());
    EXPECT_TRUE(OnScreen(Map()->FindChild("back"))) << Stack();
    EXPECT_TRUE(OnScreen(Map()->FindChild("allscore"))) << Stack();
    // "Next game" plays the lot again: it is still the campaign's next.
    StartNextLot(game, 0, 0);
    FinishMatch(game, 1);
    Click(game, FindButton("continue"));
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return Map() && Map()->GetState() == PostcardSelect::eStateCountry; }));
    // "Back" in the country view leaves the map for the menu.
    Click(game, Map()->FindChild("back"));
    // The map goes, and a turn or two later the main script opens the next
    // screen over the root.
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return Map() == nullptr && !TopName().empty(); })) << Stack();
    EXPECT_EQ(TopName(), "menu/main.lua");
    EXPECT_TRUE(OnScreen(FindButton("city"))) << Stack();
  });
}

TEST_F(CityFlowTest, PlayAgainStartsTheSameLotAfresh) {
  Run("skyvolt", [&](TGameMain& game) {
    OpenMap(game);
    StartNextLot(game, 0, 0);
    FinishMatch(game, 1);
    TMetroGame* m = Match();
    ASSERT_NE(FindButton("replay"), nullptr);
    Click(game, FindButton("replay"));
    ASSERT_TRUE(SpendUntil(game, 5000, [] { return FindButton("continue") == nullptr; })) << Stack();
    WaitForMove(game, m);
    EXPECT_EQ(Match(), m);
    EXPECT_EQ(m->GetWinner(), -1);
    EXPECT_EQ(m->GetSideScore(0), 0);
    // The replayed round ends like the first.
    FinishMatch(game, 0);
    EXPECT_TRUE(OnScreen(FindButton("continue"))) << Stack();
  });
}

// The shipped game-over screens show the match's sheet: each kind of the
// player's score (the special checkers' bonuses at the shipped "Scoring",
// the skill bonus of a win) and, above the lot's expert score, a line
// that says so; a lost match has neither bonus nor that line.
struct SheetCase {
  int winner;
  const char* special;
  const char* skill;
  const char* total;
  bool expert;
};
void PrintTo(const SheetCase& c, std::ostream* os) { *os << (c.winner == 0 ? "won" : "lost"); }

class CityGameOverSheetTest : public CityFlowTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(CityGameOverSheetTest, ShowsTheKindsOfThePlayersScore) {
  const SheetCase& c = GetParam();
  Run("skyvolt", [&](TGameMain& game) {
    OpenMap(game);
    StartNextLot(game, 0, 0);
    TMetroGame* m = Match();
    ASSERT_NE(m, nullptr);
    WaitForMove(game, m);
    // Two burns by the player's fire checker ("fire" pays 250 each); the
    // first points bring their tip, which the player closes.
    m->SetCheckerInPlayForTest(m->GetHandSlot(m->GetPlayerId() & 1, 0));
    m->AwardSpecialCheckerBonus(str("fire"), TVec2(200, 200));
    m->AwardSpecialCheckerBonus(str("fire"), TVec2(270, 200));
    Spend(game, 1500);
    WaitForMove(game, m);
    FinishMatch(game, c.winner);
    auto text = [](const char* name) {
      TText* t = Find<TText>(name);
      return t ? std::string(t->GetText().c_str()) : std::string("(none)");
    };
    EXPECT_EQ(text("amount_specialcheckerbonus"), c.special);
    EXPECT_EQ(text("amount_skillbonus"), c.skill);
    EXPECT_EQ(text("amount_2inarowbonus"), "$0");
    EXPECT_EQ(text("amount_vornetscore"), "$0");
    EXPECT_EQ(text("sheet_bonuscheckerscore"), "Bonus checkers");
    EXPECT_EQ(text("totalscore"), c.total);
    EXPECT_EQ(Find<TText>("expert") != nullptr, c.expert);
    EXPECT_TRUE(OnScreen(Find<TWindow>("amount_skillbonus"))) << Stack();
  });
}

INSTANTIATE_TEST_SUITE_P(WonAndLost, CityGameOverSheetTest,
                         ::testing::Values(SheetCase{0, "$500", "$19,000", "$60,000", true},
                                           SheetCase{1, "$500", "$0", "$1,000", false}),
                         [](const ::testing::TestParamInfo<SheetCase>& info) {
                           return std::string(info.param.winner == 0 ? "Won" : "Lost");
                         });

TEST_F(CityFlowTest, TheResultTitleFitsOnOneLine) {
  Run("skyvolt", [&](TGameMain& game) {
    OpenMap(game);
    StartNextLot(game, 0, 0);
    for (const char* screen : {"metro/gameover.lua", "metro/gameoverloss.lua"}) {
      SCOPED_TRACE(screen);
      TWindow* board = Find<TWindow>("board");
      ASSERT_NE(board, nullptr);
      ASSERT_TRUE(Wm()->RunScriptFile(board, screen));
      TText* title = CastToText(board->FindChild("result"));
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->GetLineCount(), 1) << title->GetText().c_str();
      TRect text;
      title->GetTextBounds(&text);
      EXPECT_LE(text.Width(), title->GetWidth()) << title->GetText().c_str();
      EXPECT_LE(text.Height(), title->GetHeight()) << title->GetText().c_str();
      TWindow* over = board->FindChild("gameover");
      board->RemoveChild(over);
      Wm()->DeleteWindow(over);
      Spend(game, 50);
    }
  });
}

TEST_F(CityFlowTest, TheComputersTurnShowsTheFrameWithoutAWaitingLine) {
  Run("skyvolt", [&](TGameMain& game) {
    OpenMap(game);
    StartNextLot(game, 0, 0);
    TMetroGame* m = Match();
    ASSERT_NE(m, nullptr);
    // The opponent's turn with its frame fully in: a single-player match
    // has no words for it.
    m->SetCurrentSide(1 - m->GetPlayerId());
    m->SetBusy(false);
    m->SetTurnFrameLevelForTest(1.0f);
    m->SetState(TMetroGame::eStateWaitingForMove);
    m->Draw();
    EXPECT_EQ(m->GetWaitingText(), nullptr);
  });
}

}  // namespace
