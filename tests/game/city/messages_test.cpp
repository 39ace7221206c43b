// Score displays, growing messages, the game-over label, the opponent's
// score, the about-to-win highlights with their names, the help tips and
// the turn frame's picture around the shipped boards, on the fake clock.
#include <algorithm>
#include <filesystem>
#include <set>

#include "game/classic/classicgame.h"
#include "game/city/cityscore.h"
#include "game/city/cityscreen.h"
#include "screen_fixture.h"
#include "engine/base/numconv.h"
#include "engine/script/script.h"
#include "engine/text/mvec.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textgraphicblock.h"
#include "game/match/boardlayout.h"

using namespace screentest;

namespace {

class CityMessages : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // What the program's main script leaves set for "require".
    script->DoLuaString(str("LUA_PATH='assets/?;?'"));
  }
};

TEST_F(CityMessages, AFloatingAmountRisesNinetyPixelsWhileItFadesAndHoldsTheMatch) {
  StartToMove();
  int animating = match->GetAnimatingCount();
  int raised = CountLogged("Setting ANIMATING to TRUE");
  FadeoutScore* score = new FadeoutScore("$2500", board, match, TVec2{300, 400}, false, {}, {});
  score->mColourSide = 0;
  AddGameTask(score);
  EXPECT_EQ(match->GetAnimatingCount(), animating + 1);
  // One line for the one change of the count.
  EXPECT_EQ(CountLogged("Setting ANIMATING to TRUE"), raised + 1);
  Step(1);
  TText* text = CastToText(board->FindChild("fadeoutscore", 1));
  ASSERT_NE(text, nullptr) << "no floating text";
  EXPECT_EQ(text->GetRect().mX1, 300 - 64);
  EXPECT_NEAR(text->GetRect().mY1, 400 - 20, 1);
  // The label: "#" and the string table's text of the amount.
  EXPECT_EQ(std::string(text->GetText().c_str()), "#$2500");
  Step(1180);
  EXPECT_NEAR(text->GetRect().mY1, 400 - 110, 3);
  EXPECT_LT(text->GetAlpha(), 0.05f);
  Step(60);
  EXPECT_EQ(board->FindChild("fadeoutscore", 1), nullptr) << "the text outlived its amount";
  EXPECT_EQ(match->GetAnimatingCount(), animating);
}

TEST_F(CityMessages, AScoringMoveFloatsItsAmountAndTheWinShowsItsMessage) {
  StartToMove();
  TBoard& b = match->GetBoard();
  // Two of the local colour in column 4: the third makes a run of three.
  for (int y : {5, 4}) b.PlaceChecker(4, y, TCheckerPtr(new TChecker(0, str("NormalChecker"), match)), false, 0);
  match->SetSideScoreForTest(0, match->GetVictory() - 100);
  ASSERT_TRUE(match->OnMouseDown(ColumnPoint(4)));
  bool floated = false;
  for (int t = 0; t < 6000 && !floated; ++t) {
    Step(1);
    floated = board->FindChild("fadeoutscore") != nullptr;
  }
  EXPECT_TRUE(floated) << "the run's amount did not float";
  ASSERT_TRUE(StepTo(TMetroGame::eStateSkillBonus, 8000)) << "state " << match->GetMatchState();
  EXPECT_EQ(match->GetWinner(), 0);
  Step(30);
  EXPECT_NE(board->FindChild("youwin", 1), nullptr) << "no winning message";
  // The bonus house climbs over the computer's house; a click finishes it.
  EXPECT_TRUE(bar->mRightHouseBonus->IsVisible());
  EXPECT_TRUE(match->OnMouseDown(ColumnPoint(0)));
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateGameOver);
  EXPECT_EQ(match->GetScore(), match->GetSideScore(0));
  // The match now waits for a click, and a line under the message says so.
  EXPECT_EQ(board->FindChild("clickprompt"), nullptr);
  Step(40);
  ASSERT_NE(board->FindChild("clickprompt"), nullptr) << "nothing asks for the click";
  EXPECT_NE(Text(board, "clickprompt").find("Click to go on"), std::string::npos) << Text(board, "clickprompt");
  // The next click ends the display and empties the board.
  EXPECT_TRUE(match->OnMouseDown(ColumnPoint(0)));
  Step(5);
  EXPECT_TRUE(Logged("@DROP"));
  EXPECT_EQ(board->FindChild("clickprompt"), nullptr);
}

TEST_F(CityMessages, AKeyAtTheEndTakesTheClickPromptAwayForGood) {
  StartToMove();
  for (int y : {5, 4})
    match->GetBoard().PlaceChecker(4, y, TCheckerPtr(new TChecker(0, str("NormalChecker"), match)), false, 0);
  match->SetSideScoreForTest(0, match->GetVictory() - 100);
  ASSERT_TRUE(match->OnMouseDown(ColumnPoint(4)));
  for (int t = 0; t < 12000 && match->GetMatchState() != TMetroGame::eStateGameOver; ++t) {
    CloseHelp();
    if (match->GetMatchState() == TMetroGame::eStateSkillBonus) match->OnMouseDown(ColumnPoint(0));
    Step(1);
  }
  ASSERT_EQ(match->GetMatchState(), TMetroGame::eStateGameOver);
  Step(40);
  ASSERT_NE(board->FindChild("clickprompt"), nullptr);
  EXPECT_TRUE(match->OnKeyDown(13, 0));
  Step(200);
  EXPECT_EQ(board->FindChild("clickprompt"), nullptr) << "the prompt came back after the key";
}

// Counts (and keeps) the windows of a name in a tree.
class NameCounter : public TWindowVisitor {
 public:
  explicit NameCounter(const char* name) : mName(name) {}
  bool Visit(TWindow* window) override {
    if (window->GetName() == str(mName)) {
      ++mCount;
      mFound.push_back(window);
    }
    window->VisitChildren(*this, false);
    return true;
  }
  const char* mName;
  int mCount = 0;
  std::vector<TWindow*> mFound;
};

TEST_F(CityMessages, TwoShortRunsOfOneMoveFloatTheirAmountsHalfASecondApart) {
  StartToMove();
  TBoard& b = match->GetBoard();
  // The checker dropped into column 4 lands at (4, 4): a run of two down
  // with (4, 5) and one across with (3, 4), standing on a red checker.
  b.PlaceChecker(3, 5, TCheckerPtr(new TChecker(1, str("NormalChecker"), match)), false, 0);
  b.PlaceChecker(3, 4, TCheckerPtr(new TChecker(0, str("NormalChecker"), match)), false, 0);
  b.PlaceChecker(4, 5, TCheckerPtr(new TChecker(0, str("NormalChecker"), match)), false, 0);
  ASSERT_TRUE(match->OnMouseDown(ColumnPoint(4)));
  int first = -1, second = -1;
  for (int t = 0; t < 6000 && second < 0; ++t) {
    CloseHelp();
    Step(1);
    NameCounter shown("fadeoutscore");
    board->VisitChildren(shown, false);
    if (shown.mCount >= 1 && first < 0) first = t;
    if (shown.mCount >= 2) second = t;
  }
  ASSERT_GE(first, 0) << "no amount floated";
  ASSERT_GE(second, 0) << "only one amount floated";
  // Not on top of each other: the second starts 500 ms after the first.
  EXPECT_GE(second - first, 480);
  EXPECT_LE(second - first, 560);
}

// A line of four across the bottom row of the 9x6 lot (its cells 64 px
// apart, the closest of the shipped boards): each checker floats its amount
// in the big style a quarter second after the one before, from its own
// checker. No two amounts that show at once cover each other's letters.
TEST_F(CityMessages, TheAmountsOfALineAcrossDoNotCoverEachOther) {
  // The program's text layout over the pack's fonts, so that a text's
  // bounds are those of its letters.
  const std::string pack = std::string(SKV_BINARY_DIR) + "/assets/";
  TFontCache fonts([&pack](const str& name) -> FILE* {
    std::string n = name.c_str();
    std::replace(n.begin(), n.end(), '\\', '/');
    return std::fopen((pack + n).c_str(), "rb");
  });
  TFontCache::SetCurrent(&fonts);
  InstallTextGraphicBlocks();
  struct PlainBlocksAfter {
    ~PlainBlocksAfter() {
      SetTextBlockFactory(TTextBlockFactory());
      TFontCache::SetCurrent(nullptr);
    }
  } restore;
  StartToMove(1);
  TBoard& b = match->GetBoard();
  const int own = match->GetPlayerId(), bottom = b.GetHeight() - 1;
  for (int x : {2, 3, 4}) b.PlaceChecker(x, bottom, TCheckerPtr(new TChecker(own, str("NormalChecker"), match)), false, 0);
  ASSERT_TRUE(match->OnMouseDown(ColumnPoint(5)));
  std::set<TWindow*> seen;
  int mostAtOnce = 0;
  for (int t = 0; t < 8000; t += 5) {
    CloseHelp();
    Step(5);
    NameCounter shown("fadeoutscore");
    board->VisitChildren(shown, false);
    std::vector<TRect> texts;
    for (TWindow* w : shown.mFound) {
      TText* text = CastToText(w);
      if (!text || text->GetAlpha() < 0.1f) continue;
      seen.insert(w);
      TRect at, bounds;
      text->GetScreenRect(&at);
      text->GetTextBounds(&bounds);
      texts.push_back(TRect(at.mX1 + bounds.mX1, at.mY1 + bounds.mY1, at.mX1 + bounds.mX2, at.mY1 + bounds.mY2));
    }
    mostAtOnce = std::max(mostAtOnce, int(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const TRect &p = texts[i], &q = texts[j];
        bool apart = p.mX2 <= q.mX1 || q.mX2 <= p.mX1 || p.mY2 <= q.mY1 || q.mY2 <= p.mY1;
        EXPECT_TRUE(apart) << "at " << t << " ms: (" << p.mX1 << "," << p.mY1 << ")-(" << p.mX2 << "," << p.mY2
                           << ") covers (" << q.mX1 << "," << q.mY1 << ")-(" << q.mX2 << "," << q.mY2 << ")";
        if (!apart) return;
      }
  }
  EXPECT_GE(seen.size(), 4u) << "the line floated fewer than four amounts";
  EXPECT_GE(mostAtOnce, 3) << "the amounts never showed together";
}

// The turn frame is drawn at y 40, centred over the board, at its picture's
// size. Over every shipped building's board the picture leaves each cell's
// window clear, runs around the board (under its bottom row and beside its
// outer columns), and stays on the screen and left of the side bar.
TEST_F(CityMessages, TheTurnFrameRunsAroundEveryShippedBoardAndLeavesItsWindowsClear) {
  const std::string pack = std::string(SKV_BINARY_DIR) + "/assets/";
  std::vector<std::string> buildings;
  for (const auto& e : std::filesystem::directory_iterator(pack + "metro/bldgs")) {
    std::string name = e.path().filename().string();
    if (name.rfind("bldg_", 0) == 0 && e.path().extension() == ".lua") buildings.push_back("metro/bldgs/" + name);
  }
  ASSERT_FALSE(buildings.empty());
  const int sideBar = 800 - 180, window = 30;
  for (const char* frame : {"common/redframe", "common/blackframe"}) {
    int fw = 0, fh = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(skvtest::ReadPngRgba(pack + frame + ".png", &fw, &fh, &rgba)) << frame;
    for (const std::string& building : buildings) {
      SCOPED_TRACE(std::string(frame) + " over " + building);
      TScript fresh;
      TBoardLayout layout;
      layout.Load(&fresh, str(building.c_str()), TPoint(0, 0));
      const int w = layout.mBoardSize.mX, h = layout.mBoardSize.mY;
      ASSERT_GT(w, 0);
      ASSERT_GT(h, 0);
      const int x0 = TruncToInt(layout.mX + float(w) * layout.mXSpacing * 0.5f - float(fw) * 0.5f), y0 = 40;
      auto alpha = [&](int x, int y) {
        x -= x0;
        y -= y0;
        return x < 0 || y < 0 || x >= fw || y >= fh ? 0 : int(rgba[(size_t(y) * fw + x) * 4 + 3]);
      };
      EXPECT_LE(y0 + fh, 600) << "the frame runs off the screen's foot";
      EXPECT_LE(x0 + fw, sideBar) << "the frame reaches under the side bar";
      int over = 0;
      for (int col = 0; col < w; ++col)
        for (int row = 0; row < h; ++row) {
          TVec2 c = layout.CellToPixel(col, row);
          for (int y = int(c.y) - window; y < int(c.y) + window; ++y)
            for (int x = int(c.x) - window; x < int(c.x) + window; ++x) over = std::max(over, alpha(x, y));
        }
      EXPECT_LE(over, 16) << "the frame lies over a cell's window";
      // Its band shows below every column's bottom window and beside the
      // outer columns' windows of every row.
      auto most = [&](int x1, int y1, int x2, int y2) {
        int m = 0;
        for (int y = std::max(y1, 0); y < std::min(y2, 600); ++y)
          for (int x = std::max(x1, 0); x < std::min(x2, sideBar); ++x) m = std::max(m, alpha(x, y));
        return m;
      };
      for (int col = 0; col < w; ++col) {
        TVec2 c = layout.CellToPixel(col, h - 1);
        EXPECT_GE(most(int(c.x), int(c.y) + window, int(c.x) + 1, 600), 200) << "no frame under column " << col;
      }
      for (int row = 0; row < h; ++row) {
        TVec2 left = layout.CellToPixel(0, row), right = layout.CellToPixel(w - 1, row);
        EXPECT_GE(most(0, int(left.y), int(left.x) - window, int(left.y) + 1), 200) << "no frame left of row " << row;
        EXPECT_GE(most(int(right.x) + window, int(right.y), sideBar, int(right.y) + 1), 200)
            << "no frame right of row " << row;
      }
    }
  }
}

TEST_F(CityMessages, ANewRoundTakesTheFloatingAmountsOfTheOldOneAway) {
  StartToMove();
  for (int i = 0; i < 2; ++i) AddGameTask(new FadeoutScore("$2500", board, match, TVec2{300, 400}, false, {}, {}));
  Step(2);
  ASSERT_NE(board->FindChild("fadeoutscore"), nullptr);
  match->ResetGame();
  Step(50);
  EXPECT_EQ(board->FindChild("fadeoutscore"), nullptr);
}

// Two amounts scored at once near one spot (a run beside a checker's bonus,
// or two amounts held at the right edge of the play area): the later one
// starts below the other, and their letters never cover each other while
// they rise; one that starts half a second later finds its spot free.
TEST_F(CityMessages, AmountsScoredAtOnceOnOneSpotAreReadApart) {
  const std::string pack = std::string(SKV_BINARY_DIR) + "/assets/";
  TFontCache fonts([&pack](const str& name) -> FILE* {
    std::string n = name.c_str();
    std::replace(n.begin(), n.end(), '\\', '/');
    return std::fopen((pack + n).c_str(), "rb");
  });
  TFontCache::SetCurrent(&fonts);
  InstallTextGraphicBlocks();
  struct PlainBlocksAfter {
    ~PlainBlocksAfter() {
      SetTextBlockFactory(TTextBlockFactory());
      TFontCache::SetCurrent(nullptr);
    }
  } restore;
  struct Amount {
    const char* text;
    float x, y;
    bool big;
    int delayMs;
  };
  struct Case {
    const char* name;
    Amount first, second;
  } cases[] = {
      {"a bonus left of a run", {"$100", 300, 300, false, 0}, {"$2500", 340, 300, false, 0}},
      {"both held at the right edge", {"$100", 700, 250, false, 0}, {"$2500", 660, 250, false, 0}},
      {"big amounts on one checker", {"$300", 200, 400, true, 0}, {"$300+$500", 200, 400, true, 0}},
      {"the second half a second later", {"$100", 300, 300, false, 0}, {"$200", 300, 300, false, 500}},
      // Moved below the first, the second's distance to it comes out a hair
      // under the height in floats: the placing must still end.
      {"the second a millisecond later", {"$100", 300, 250, false, 0}, {"$200", 300, 250, false, 1}},
  };
  StartToMove();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Amount& a = c.first;
    const Amount& b = c.second;
    match->ShowFloatingScore(a.text, TVec2{a.x, a.y}, a.big, 0, str(), nullptr, a.delayMs);
    match->ShowFloatingScore(b.text, TVec2{b.x, b.y}, b.big, 1, str(), nullptr, b.delayMs);
    int together = 0;
    for (int t = 0; t < 2500; t += 5) {
      Step(5);
      NameCounter shown("fadeoutscore");
      board->VisitChildren(shown, false);
      std::vector<TRect> texts;
      for (TWindow* w : shown.mFound) {
        TText* text = CastToText(w);
        if (!text || text->GetAlpha() < 0.1f) continue;
        TRect at, bounds;
        text->GetScreenRect(&at);
        text->GetTextBounds(&bounds);
        texts.push_back(TRect(at.mX1 + bounds.mX1, at.mY1 + bounds.mY1, at.mX1 + bounds.mX2, at.mY1 + bounds.mY2));
      }
      if (texts.size() < 2) continue;
      ++together;
      const TRect &p = texts[0], &q = texts[1];
      bool apart = p.mX2 <= q.mX1 || q.mX2 <= p.mX1 || p.mY2 <= q.mY1 || q.mY2 <= p.mY1;
      ASSERT_TRUE(apart) << "at " << t << " ms: (" << p.mX1 << "," << p.mY1 << ")-(" << p.mX2 << "," << p.mY2
                         << ") covers (" << q.mX1 << "," << q.mY1 << ")-(" << q.mX2 << "," << q.mY2 << ")";
    }
    EXPECT_GT(together, 0) << "the two amounts never showed together";
    NameCounter left("fadeoutscore");
    board->VisitChildren(left, false);
    EXPECT_EQ(left.mCount, 0) << "an amount outlived its time";
  }
}

TEST_F(CityMessages, FloatingAmountsStayInsideTheRightOfTheScreen) {
  StartToMove();
  struct Case {
    const char* text;
    float x, anchored;
  } cases[] = {{"$250000", 700, 560}, {"$2500", 700, 640}, {"$2500", 600, 600}, {"$250000", 500, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FadeoutScore score(c.text, board, match, TVec2{c.x, 300}, false, {}, {});
    EXPECT_FLOAT_EQ(score.mPoint.x, c.anchored);
  }
}

TEST_F(CityMessages, GrowingMessagesEndOrStayByTheirKind) {
  StartToMove();
  // "filledboard": 1.8 s in, 0.8 s out.
  TTask* filled = match->MakeGrowMessage("filledboard", false, 800);
  match->SetMessageForTest(filled);
  Step(2);
  TText* text = CastToText(board->FindChild("filledboard", 1));
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ(text->GetScale(), 3.0f);
  Step(2500);
  EXPECT_NE(match->GetMessage(), nullptr);
  Step(200);
  EXPECT_EQ(match->GetMessage(), nullptr) << "the board-full message did not end after 2.6 s";
  EXPECT_EQ(board->FindChild("filledboard", 1), nullptr);

  // "youlose" bangs but shows no firework effects, and stays.
  size_t effects = match->GetEffectTable()->size();
  match->SetMessageForTest(match->MakeGrowMessage("youlose", false, -1));
  Step(4000);
  EXPECT_NE(match->GetMessage(), nullptr);
  EXPECT_EQ(match->GetEffectTable()->size(), effects);
  ASSERT_NE(dynamic_cast<GrowMessage*>(match->GetMessage()), nullptr);
  EXPECT_GT(static_cast<GrowMessage*>(match->GetMessage())->mNextSoundTime, 0) << "no firework bang";
  ASSERT_NE(board->FindChild("youlose", 1), nullptr);
  EXPECT_FLOAT_EQ(CastToText(board->FindChild("youlose", 1))->GetAlpha(), 1.0f);

  // "youwin" starts firework effects while it grows.
  GrowMessage win("youwin", board, match, TVec2{500, 400}, -1, true);
  win.Animate();
  EXPECT_GT(match->GetEffectTable()->size(), effects);
}

TEST_F(CityMessages, TheGameOverLabelFollowsTheScoresAndTheKey) {
  StartToMove();
  struct Case {
    int own, other;
    const char* acquired;
    const char* label;
  } cases[] = {{50000, 42000, "acquired", "youwinkeydlg"},
               {50000, 42000, "", "youwindlg"},
               {42000, 50000, "acquired", "youlosedlg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    match->SetSideScoreForTest(0, c.own);
    match->SetSideScoreForTest(1, c.other);
    script->SetGlobalString("kAcquired", c.acquired);
    EXPECT_EQ(match->GetGameOverLabel(), str(c.label));
    // The dialogs read it through the shared state.
    script->DoLuaString(str("gLabel = GameOverLabel()"));
    EXPECT_EQ(script->GetGlobalString("gLabel"), str(c.label));
  }
  // After the match has gone the script function answers nothing.
  delete match;
  match = nullptr;
  EXPECT_TRUE(script->DoLuaString(str("gLabel = GameOverLabel()")));
  EXPECT_EQ(script->GetGlobalString("gLabel"), str());
}

TEST_F(CityMessages, TheScoreTextsFollowBothSides) {
  StartToMove();
  match->SetSideScoreForTest(1, 12500);
  match->SetShownScoreForTest(7500);
  match->Update(board);
  EXPECT_EQ(Text(board, "otherscore"), std::string(FormatScore(12500).c_str()));
  EXPECT_EQ(Text(bar, "score"), std::string(FormatScore(7500).c_str()));
  // The houses: the local one climbs with the local score.
  TRect before = bar->mLeftHouse->GetRect();
  match->AddScore(0, match->GetVictory() / 2);
  EXPECT_LT(bar->mLeftHouse->GetRect().mY1, before.mY1);
}

TEST_F(CityMessages, AboutToWinLightsTheNameAndItsNameBlinksEscaped) {
  pm->ChangeCurrentUserName(str("<b>Ann</b>\\and friends"));
  script->DoLuaString(str("function GetNameSize(name) return 12 end"));
  StartToMove();
  match->SetVictoryForTest(40000);
  TWindow* glow = board->FindChild("vntowincolor1");
  ASSERT_NE(glow, nullptr);
  EXPECT_FALSE(glow->IsVisible());
  // The name is written escaped, cut to 14 characters and a blank.
  EXPECT_EQ(Text(board, "name"), std::string(EscapeMarkup("<b>Ann</b>\\and").c_str()) + " ");
  match->SetSideScoreForTest(0, 29999);
  match->NextTurn();
  EXPECT_FALSE(match->IsAboutToWinShown(0));
  match->SetSideScoreForTest(0, 30000);
  match->SetSideScoreForTest(1, 35000);
  match->NextTurn();
  EXPECT_TRUE(match->IsAboutToWinShown(0));
  EXPECT_TRUE(match->IsAboutToWinShown(1));
  EXPECT_TRUE(glow->IsVisible());
  EXPECT_TRUE(board->FindChild("vntowincolor2")->IsVisible());
  // Both names alternate with their labels.
  match->SetSidebarNames(false);
  EXPECT_EQ(Text(board, "name"), "About to win!");
  EXPECT_EQ(Text(board, "othername"), "About to win!");
  match->SetSidebarNames(true);
  EXPECT_EQ(Text(board, "name"), std::string(EscapeMarkup("<b>Ann</b>\\and").c_str()));
  EXPECT_EQ(Text(board, "othername"), "<font size='12'>Computer </font>");
  // A name that holds mark-up and quotes reaches the label as text.
  match->SetOpponentName(str("Bo'b<i>\"x"));
  info->SetMode(str("multi"));
  match->SetSidebarNames(true);
  info->SetMode(str("single"));
  EXPECT_EQ(Text(board, "othername"), std::string("<font size='12'>") + EscapeMarkup("Bo'b<i>\"x").c_str() + " </font>");
  // The end of the match switches both off and the blink stops.
  match->SetPlayerHilight(false, 0);
  EXPECT_FALSE(glow->IsVisible());
  match->SetBusy(true);
  match->SetSidebarNames(false);
  EXPECT_NE(Text(board, "name"), "About to win!");
}

TEST_F(CityMessages, ATipIsQueuedOnceShownInAHelpPauseAndRemembered) {
  StartToMove();
  pm->GetPrefs()->SetInt("help_firstscore", 0, pm->GetCurrentUser(), false);
  match->ShowHelp("help_firstscore");
  EXPECT_EQ(Key("help_firstscore"), 1) << "the tip is not remembered";
  uint32_t due = match->GetScriptDue();
  EXPECT_EQ(due, uint32_t(info->GetGameClock().GetTime() + 1000));
  // The picture dialog needs the picture; without a display the text one runs.
  EXPECT_NE(match->GetScriptText().find("gHelpText=[[help_firstscore]]"), -1) << match->GetScriptText().c_str();
  // A second ask for the same tip queues nothing.
  match->SetDelayedScriptForTest(str(), std::numeric_limits<uint32_t>::max());
  match->ShowHelp("help_firstscore");
  EXPECT_EQ(match->GetScriptText(), str());
  // Queued again by hand, it runs after its second in a help pause.
  match->SetDelayedScriptForTest(str("gHelpText=[[help_firstscore]]; gHelpImg=[[metro/help/help_firstscore]]; "
                                     "DoModal('metro/helpwithimg.lua');"),
                                 uint32_t(info->GetGameClock().GetTime() + 1000));
  Step(900);
  EXPECT_NE(match->GetMatchState(), TMetroGame::eStateHelpPause);
  Step(200);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateHelpPause);
  TWindow* tip = nullptr;
  for (TModalWindow* m : wm->GetModals())
    if (m->FindChild("helptext", 1)) tip = m->FindChild("helptext", 1);
  ASSERT_NE(tip, nullptr) << "the tip's dialog has no helptext window";
  EXPECT_EQ(script->GetGlobalString("gHelpText"), str("help_firstscore"));
  // Its text and picture stay inside the frame's inset (32 to 448 across,
  // 72 to 298 down, of its 480 x 340; the picture is 220 x 160).
  TRect tipRect, bodyRect, imageRect;
  tip->GetScreenRect(&tipRect);
  ASSERT_NE(tip->FindChild("body"), nullptr);
  tip->FindChild("body")->GetScreenRect(&bodyRect);
  tip->FindChild("helpimage")->GetScreenRect(&imageRect);
  EXPECT_GE(bodyRect.mX1 - tipRect.mX1, 32);
  EXPECT_LE(bodyRect.mX2 - tipRect.mX1, 448 - 8) << "the text reaches the frame's edge";
  EXPECT_LE(bodyRect.mY2 - tipRect.mY1, 298);
  EXPECT_GE(imageRect.mX1 - tipRect.mX1, 32);
  EXPECT_LE(imageRect.mX1 - tipRect.mX1 + 220, bodyRect.mX1 - tipRect.mX1);
  // Closing it ends the pause.
  wm->PopModal();
  Step(100);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForMove);
}

TEST_F(CityMessages, TheFirstLotShowsItsIntroductionThenTheDialerHelpOnce) {
  Prefs()->SetInt("spinnerhelp", 0, pm->GetCurrentUser(), false);
  NewScreenMatch(0);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(StepTo(TMetroGame::eStateSpinnerHelp, 8000));
  // The introduction reaches the dialog as text, on one line.
  EXPECT_EQ(script->GetGlobalString("gHelpText").c_str()[0], '#');
  EXPECT_EQ(script->GetGlobalString("gHelpText").find("\n"), -1);
  wm->PopModal();
  ASSERT_TRUE(StepTo(TMetroGame::eStateWaitingForSpinner, 2000));
  EXPECT_EQ(Key("spinnerhelp"), 1);
  TWindow* help = board->FindChild("helpwithimg");
  ASSERT_NE(help, nullptr);
  Step(500);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForSpinner);
  // The first turn waits for the dialer, and the help says so: its title
  // asks for the turn, its pointer ends at the dialer's hub, and its texts
  // stay inside the frame's panel.
  auto textOf = [&](const char* label) {
    str t;
    strings.GetString(&t, str(label), 0, nullptr);
    return std::string(t.c_str());
  };
  ASSERT_NE(TextOf(help, "title"), nullptr);
  ASSERT_NE(TextOf(help, "body"), nullptr);
  EXPECT_EQ(textOf(Text(help, "title").c_str()), "Turn the dialer to start");
  EXPECT_NE(textOf(Text(help, "body").c_str()).find("click the dialer"), std::string::npos);
  // The pointer (96 x 48 in the pack) ends left of the hub at its height.
  TWindow* pointer = help->FindChild("pointer");
  ASSERT_NE(pointer, nullptr) << "the help does not point at the dialer";
  EXPECT_TRUE(std::filesystem::exists(std::string(SKV_BINARY_DIR) + "/assets/metro/help/dialerpointer.png"));
  TRect pr, hr;
  pointer->GetScreenRect(&pr);
  help->GetScreenRect(&hr);
  const int hubX = bar->mRotatorCentre[0], hubY = bar->mRotatorCentre[1];
  EXPECT_LT(pr.mY1, hubY);
  EXPECT_GT(pr.mY1 + 48, hubY);
  EXPECT_GT(pr.mX1 + 96, hubX - 80);
  EXPECT_LT(pr.mX1 + 96, hubX - 20) << "the pointer covers the dialer";
  // The texts stay inside the frame's inset (32 to 448 across, 72 to 298
  // down, of its 480 x 340) and the help off the hand.
  for (const char* name : {"title", "body"}) {
    TRect tr;
    help->FindChild(name)->GetScreenRect(&tr);
    EXPECT_GE(tr.mX1, hr.mX1 + 32) << name;
    EXPECT_LE(tr.mX2, hr.mX1 + 448) << name;
    EXPECT_LE(tr.mY2, hr.mY1 + 298) << name;
  }
  EXPECT_LT(hr.mX2, bar->mHandLayout[1].x - 23) << "the help lies over the hand";
  // A click on a column meanwhile plays nothing.
  EXPECT_FALSE(match->OnMouseDown(ColumnPoint(3)));
  Step(200);
  EXPECT_EQ(Filled(3), 0);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForSpinner);
  // The first turn of the dialer closes it.
  bar->TurnDialer();
  Step(50);
  EXPECT_EQ(board->FindChild("helpwithimg"), nullptr);
  EXPECT_NE(match->GetMatchState(), TMetroGame::eStateWaitingForSpinner);
  // A second match of the lot shows the introduction but not the dialer help.
  delete match;
  match = nullptr;
  Step(5);
  NewScreenMatch(0);
  ASSERT_TRUE(StepTo(TMetroGame::eStateSpinnerHelp, 8000));
  wm->PopModal();
  Step(100);
  EXPECT_NE(match->GetMatchState(), TMetroGame::eStateWaitingForSpinner);
  EXPECT_EQ(board->FindChild("helpwithimg"), nullptr);
}

}  // namespace

namespace {

// A lot without an introduction (the shipped table has "00_00_intro" only)
// is no error: the optional text's absence is not logged.
TEST_F(CityMessages, ALotWithoutAnIntroductionLogsNoMissingString) {
  str text;
  ASSERT_EQ(strings.GetString(&text, str("00_01_intro"), 0, nullptr), str("#####"))
      << "the shipped table now has an introduction for lot 1";
  int before = CountLogged("Missing string for label '00_01_intro'");
  StartToMove(1);
  EXPECT_EQ(CountLogged("Missing string for label '00_01_intro'"), before);
  // A label the program needs still says when it is missing.
  strings.GetString(&text, str("no_such_label"), 0, nullptr);
  EXPECT_EQ(CountLogged("Missing string for label 'no_such_label'"), 1);
}

// Every match offers Restart, whatever the match or screen before it left
// set: the loading bar, or an online match's first turn.
TEST_F(CityMessages, EveryMatchHasItsRestartButton) {
  for (const char* mode : {"single", "multi"})
    for (const char* before : {"gNoRestartButton=true;", "gNoRestartButton=nil;"}) {
      script->DoLuaString(str(before));
      NewScreenMatch(0, mode);
      ASSERT_NE(board, nullptr);
      EXPECT_NE(board->FindChild("restart"), nullptr) << mode << ": no Restart button after " << before;
      EXPECT_NE(board->FindChild("pause"), nullptr);
      delete match;
      match = nullptr;
      Step(5);
    }
}

}  // namespace
