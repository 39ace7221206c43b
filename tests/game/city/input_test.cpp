// The pointer on a city match: the column under it, clicks that play and
// clicks that are refused, the hand slots, the dialer and the kicker.
#include "screen_fixture.h"

using namespace screentest;

namespace {

class CityInput : public ScreenFixture {
 protected:
  // The pointer moves to a board point (in board pixels) and rests there.
  void RestAt(TPoint at, bool move = true) {
    board->ClientToScreen(at);
    TEvent e;
    e.mX = at.mX;
    e.mY = at.mY;
    if (move) {
      e.mType = kEventMouseMove;
      wm->HandleEvent(e);
    }
    e.mType = kEventHover;
    wm->HandleEvent(e);
  }
  TPoint CellPoint(int column, int row) {
    TVec2 c = match->GetBoardLayout().CellToPixel(column, row);
    return TPoint(int(c.x), int(c.y));
  }
  std::string PopupText() {
    TPopupWindow* popup = hover->GetCurrent();
    return popup && popup->GetTextBlock() ? popup->GetTextBlock()->GetText().c_str() : "";
  }
};

TEST_F(CityInput, TheLayoutBuildsTheBoardWindowAndTheSideBarForTheMatch) {
  StartToMove();
  EXPECT_TRUE(board->IsKindOf(BoardWindow::Id()));
  for (const char* name : {"cityname", "lotname", "name", "othername", "otherscore", "goal1_left", "goal4_right"})
    EXPECT_NE(TextOf(board, name), nullptr) << name;
  // The city's and the lot's names are read from the string table.
  ASSERT_NE(TextOf(board, "cityname"), nullptr);
  EXPECT_EQ(TextOf(board, "cityname")->GetText(), str("Rainport"));
  EXPECT_EQ(TextOf(board, "lotname")->GetText().find('%'), -1) << TextOf(board, "lotname")->GetText().c_str();
  EXPECT_NE(TextOf(board, "lotname")->GetText().find("#####"), 0);
  EXPECT_NE(TextOf(bar, "score"), nullptr);
  EXPECT_NE(bar->mLeftHouse, nullptr);
  EXPECT_NE(bar->mRightHouseBonusTop, nullptr);
  EXPECT_NE(bar->mLeftPlayerHilight, nullptr);
  // The deal put the local hand into the slots, each at its place.
  for (int slot = 0; slot < kHandSlots; ++slot) {
    ASSERT_TRUE(match->GetHandSlot(0, slot)) << slot;
    EXPECT_EQ(bar->mSlots[slot], match->GetHandSlot(0, slot)->GetSprite()) << slot;
  }
}

TEST_F(CityInput, TheColumnUnderThePointerGetsThePreviewAndTheArrow) {
  StartToMove();
  const TBoardLayout& layout = match->GetBoardLayout();
  int edge = int(layout.mX) + 5;
  // The strip of columns starts 5 pixels right of the board's x.
  EXPECT_TRUE(match->OnMouseMove(edge, 200));
  EXPECT_EQ(match->GetArrowColumn(), -1);
  EXPECT_FALSE(match->GetPreviewSprite());
  EXPECT_TRUE(match->OnMouseMove(edge + 1, 200));
  EXPECT_EQ(match->GetArrowColumn(), 0);
  EXPECT_EQ(match->GetPreviewSprite(), match->GetSelectedChecker()->GetSprite());
  int arrow = match->GetArrowId();
  EXPECT_NE(arrow, 0);
  // Along the same column nothing restarts; another column starts a new arrow.
  match->OnMouseMove(edge + 20, 300);
  EXPECT_EQ(match->GetArrowId(), arrow);
  TPoint third = ColumnPoint(3);
  match->OnMouseMove(third.mX, third.mY);
  EXPECT_EQ(match->GetArrowColumn(), 3);
  EXPECT_NE(match->GetArrowId(), arrow);
  // Off the columns the preview goes.
  match->OnMouseMove(790, 300);
  EXPECT_EQ(match->GetArrowColumn(), -1);
  EXPECT_FALSE(match->GetPreviewSprite());
}

TEST_F(CityInput, AFullColumnShowsNoPreviewAndTheOpponentsTurnShowsNothing) {
  StartToMove();
  TBoard& b = match->GetBoard();
  for (int y = 0; y < b.GetHeight(); ++y)
    if (!b.GetChecker(2, y)) b.PlaceChecker(2, y, TCheckerPtr(new TChecker(1)), false, 0);
  TPoint p = ColumnPoint(2);
  EXPECT_TRUE(match->OnMouseMove(p.mX, p.mY));
  EXPECT_EQ(match->GetArrowColumn(), -1);
  EXPECT_FALSE(match->GetPreviewSprite());
  match->SetCurrentSide(1);
  p = ColumnPoint(4);
  EXPECT_FALSE(match->OnMouseMove(p.mX, p.mY));
  EXPECT_EQ(match->GetArrowColumn(), -1);
}

// The arrow's row: where each kind of checker lands in column 1, whose cell
// (1, 3) holds a checker and whose cell (1, 5) is a hole; a stop cell at
// (4, 2) ends every fall there.
TEST_F(CityInput, TheArrowPointsWhereEachKindOfCheckerLands) {
  StartToMove();
  TBoard& b = match->GetBoard();
  b.PlaceChecker(1, 3, TCheckerPtr(new TChecker(1, str("NormalChecker"), match)), false, 0);
  b.PlaceChecker(1, 5, TCheckerPtr(new TChecker(4)), false, 0);
  b.GetCellFlags(4, 2) = 9;
  match->GetCheckerScript()->DoLuaString(
      "LevelThree = { type = 'level', fall = 'level', image = 'level3' }\n"
      "LevelFour = { type = 'level', fall = 'level', image = 'level4' }");
  struct Case {
    const char* definition;
    int column, row;
  } cases[] = {{"NormalChecker", 1, 2}, {"Heavy", 1, 4},         {"LevelThree", 1, 3},
               {"LevelFour", 1, 2}, {"NormalChecker", 4, 2}, {"Heavy", 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.definition << " in column " << c.column);
    TCheckerPtr checker(new TChecker(0, str(c.definition), match));
    EXPECT_EQ(match->ArrowRow(c.column, checker), c.row);
  }
  // A heavy checker over a column whose top cell is a hole: preview, no arrow.
  b.PlaceChecker(5, 0, TCheckerPtr(new TChecker(4)), false, 0);
  match->SetHandForTest(0, match->GetDialerPosition(), TCheckerPtr(new TChecker(0, str("Heavy"), match)));
  TPoint p = ColumnPoint(5);
  match->OnMouseMove(p.mX, p.mY);
  EXPECT_EQ(match->GetArrowColumn(), 5);
  EXPECT_TRUE(match->GetPreviewSprite());
  EXPECT_EQ(match->GetArrowId(), 0);
}

// The pointer resting on a checker of the board: the window manager hands
// the hover to the board window, and the match explains the checker with
// the shipped string table's name and description of its kind.
TEST_F(CityInput, AHoverOverABoardCheckerShowsItsShippedDescription) {
  StartToMove();
  TBoard& b = match->GetBoard();
  // The board's rock and wood blocks have no picture of their own in their
  // definitions: they still say what they are, not "Plain checker".
  struct Case {
    const char* definition;
    int color;
    const char* name;
  } cases[] = {{"Bomb", 1, "Bomb"},          {"ChaChaLeft", 1, "Shift Left"}, {"DeadRockLevel3", 1, "Level Three"},
               {"DeadRock", eBlockColor, "Rock block"}, {"DeadWood", eBlockColor, "Wood block"}};
  int column = 0;
  for (const Case& c : cases) {
    TCheckerPtr checker(new TChecker(c.color, str(c.definition), match));
    b.PlaceChecker(column, 0, checker, false, 0);
    TVec2 cell = match->GetBoardLayout().CellToPixel(column, 0);
    TPoint at(int(cell.x), int(cell.y));
    board->ClientToScreen(at);
    // The pointer moves there (off the last pop-up's area, which lets it
    // go) and rests.
    TEvent e;
    e.mX = at.mX;
    e.mY = at.mY;
    for (int type : {kEventMouseMove, kEventHover}) {
      e.mType = type;
      wm->HandleEvent(e);
    }
    EXPECT_EQ(match->GetLastHoverChecker(), checker) << c.definition;
    TPopupWindow* popup = hover->GetCurrent();
    ASSERT_NE(popup, nullptr) << c.definition;
    ASSERT_NE(popup->GetTextBlock(), nullptr) << c.definition;
    std::string text = popup->GetTextBlock()->GetText().c_str();
    EXPECT_NE(text.find(c.name), std::string::npos) << c.definition << ": " << text;
    EXPECT_EQ(text.find("Cdesc"), std::string::npos) << c.definition << ": " << text;
    EXPECT_EQ(text.find("Plain checker"), std::string::npos) << c.definition << ": " << text;
    // Off the last checker's area: on the next column but one, wrapping.
    column = (column + 2) % b.GetWidth();
  }
  // With the pop-ups switched off the board shows none.
  ApplyPopupDisabled(true);
  Step(4000);
  TVec2 cell = match->GetBoardLayout().CellToPixel(0, 0);
  TPoint at(int(cell.x), int(cell.y));
  board->ClientToScreen(at);
  TEvent e;
  e.mX = at.mX;
  e.mY = at.mY;
  for (int type : {kEventMouseMove, kEventHover}) {
    e.mType = type;
    wm->HandleEvent(e);
  }
  EXPECT_EQ(match->GetLastHoverChecker(), b.GetChecker(0, 0));
  EXPECT_EQ(hover->GetCurrent(), nullptr);
  ApplyPopupDisabled(false);
}

// The opponent's checkers are described as what they are to the player,
// in every column of every board size (where the pop-up goes over the
// right-hand columns is a GL test: here pop-ups have no picture).
TEST_F(CityInput, BoardPopupsDescribeTheOpponentsCheckersAsTheirs) {
  for (int lot : {0, 1, 2}) {
    SCOPED_TRACE(lot);
    StartToMove(lot);
    TBoard& b = match->GetBoard();
    const int right = b.GetWidth() - 1;
    struct Case {
      const char* definition;
      int column;
      const char* name;
    } cases[] = {{"NormalChecker", 0, "Plain checker"}, {"ColorFlip", right, "Colour"},
                 {"NormalChecker", right, "Plain checker"}, {"Bomb", right - 1, "Bomb"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.definition) + " in column " + std::to_string(c.column));
      TCheckerPtr checker(new TChecker(eRed, str(c.definition), match));
      b.PlaceChecker(c.column, 0, checker, false, 0);
      // Off the last pop-up's area first, then onto the checker.
      RestAt(CellPoint((c.column + 2) % b.GetWidth(), 3));
      RestAt(CellPoint(c.column, 0));
      ASSERT_EQ(match->GetLastHoverChecker(), checker);
      std::string text = PopupText();
      EXPECT_NE(text.find(c.name), std::string::npos) << text;
      EXPECT_EQ(text.find("your colour"), std::string::npos) << text;
      b.PlaceChecker(c.column, 0, TCheckerPtr(), false, 0);
    }
    delete match;
    match = nullptr;
    Step(1);
  }
}

// A click drops the checker under the resting pointer: no pop-up opens
// there until the pointer moves on; a pause closes an open pop-up.
TEST_F(CityInput, NoPopupWhereThePointerRestsAfterAClickAndAPauseClosesThePopup) {
  StartToMove();
  TBoard& b = match->GetBoard();
  TCheckerPtr below(new TChecker(eRed, str("NormalChecker"), match));
  b.PlaceChecker(3, b.GetHeight() - 1, below, false, 0);
  TPoint at = CellPoint(3, b.GetHeight() - 2);
  RestAt(at);
  ASSERT_EQ(hover->GetCurrent(), nullptr) << "a pop-up over an empty cell";
  TPoint screen = at;
  board->ClientToScreen(screen);
  TEvent click;
  click.mX = screen.mX;
  click.mY = screen.mY;
  click.mType = kEventLeftDown;
  wm->HandleEvent(click);
  click.mType = kEventLeftUp;
  wm->HandleEvent(click);
  ASSERT_TRUE(match->IsMoveSent() || match->IsMovePending() || match->GetMatchState() != TMetroGame::eStateWaitingForMove);
  // The checker lands in the cell under the pointer; the hovers that come
  // while it rests there open nothing, through the computer's turn too.
  for (int t = 0; t < 3000; t += 100) {
    Step(100);
    CloseHelp();
    RestAt(at, false);
    EXPECT_EQ(hover->GetCurrent(), nullptr) << "at " << t << " ms";
  }
  ASSERT_TRUE(b.GetChecker(3, b.GetHeight() - 2));
  // Once it moves on and back, the pop-up explains the checker.
  RestAt(CellPoint(0, 0));
  RestAt(at);
  ASSERT_NE(hover->GetCurrent(), nullptr);
  EXPECT_EQ(match->GetLastHoverChecker(), b.GetChecker(3, b.GetHeight() - 2));
  match->PauseGame(true);
  EXPECT_EQ(hover->GetCurrent(), nullptr) << "the pause menu opened under the pop-up";
  match->PauseGame(false);
}

TEST_F(CityInput, AClickOnAColumnPlaysTheSelectedCheckerThere) {
  StartToMove();
  int before = Filled(3);
  ASSERT_TRUE(match->OnMouseDown(ColumnPoint(3)));
  Step(1);
  EXPECT_TRUE(Logged("@MOVE RECEIVED"));
  ASSERT_TRUE(StepTo(TMetroGame::eStateTurnOver, 6000));
  EXPECT_EQ(Filled(3), before + 1);
  // The played slot's sprite left the side bar and the slot was refilled.
  EXPECT_TRUE(match->GetHandSlot(0, 0));
}

TEST_F(CityInput, ClicksOutOfTurnOrOutsideTheColumnsPlayNothing) {
  StartToMove();
  EXPECT_FALSE(match->OnMouseDown(TPoint(5, 300)));
  match->SetCurrentSide(1);
  EXPECT_TRUE(match->OnMouseDown(ColumnPoint(3)));
  EXPECT_FALSE(match->IsMoveSent());
  EXPECT_FALSE(match->IsMovePending());
  Step(200);
  EXPECT_FALSE(Logged("@MOVE RECEIVED"));
  EXPECT_EQ(Filled(3), 0);
}

TEST_F(CityInput, TheDialerTurnsBySlotAndPlace) {
  StartToMove();
  auto place = [&](int slot) {
    TVec2 v;
    bar->GetSlotPosition(v, slot);
    return v;
  };
  // Slot s stands at place (4 - rotation + s) mod 4.
  bar->AnimateDialer(1);
  EXPECT_EQ(bar->mRotation, 1);
  EXPECT_EQ(place(1).x, bar->mHandLayout[0].x);
  EXPECT_EQ(place(2).x, bar->mHandLayout[1].x);
  EXPECT_EQ(place(0).y, bar->mHandLayout[3].y);
  EXPECT_EQ(match->GetDialerPosition(), 1);
  struct Turn {
    int from, to;
    float turn;
  } turns[] = {{3, 0, 90}, {0, 1, 90}, {0, 2, 180}, {1, 0, 270}, {2, 0, 180}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(testing::Message() << t.from << " to " << t.to);
    bar->mRotation = t.from;
    bar->mDialerTarget = 270;
    bar->AnimateDialer(t.to);
    EXPECT_EQ(bar->mRotation, t.to);
    EXPECT_FLOAT_EQ(270 - bar->mDialerTarget, t.turn);
  }
  // A turn to an empty slot moves the selection but not the dialer.
  bar->mRotation = 0;
  bar->mDialerTarget = 270;
  boost::shared_ptr<TSprite> kept = bar->mSlots[1];
  bar->mSlots[1].reset();
  bar->AnimateDialer(1);
  EXPECT_EQ(bar->mRotation, 1);
  EXPECT_FLOAT_EQ(bar->mDialerTarget, 270);
  bar->mSlots[1] = kept;
}

TEST_F(CityInput, ClicksOnTheHandChooseTheSlotAndTheDialerCircleTurnsOnePlace) {
  StartToMove();
  TRect r;
  bar->GetScreenRect(&r);
  auto local = [&](float x, float y) { return TPoint(int(x) - r.mX1, int(y) - r.mY1); };
  // Slot 2 stands at place 2: a click on it selects it.
  TVec2 at;
  bar->GetSlotPosition(at, 2);
  EXPECT_TRUE(bar->OnMouseUp(local(at.x + 22, at.y)));
  EXPECT_EQ(bar->mRotation, 2);
  EXPECT_EQ(match->GetSelectedChecker(), match->GetHandSlot(0, 2));
  // 23 pixels off the place is off the slot.
  bar->GetSlotPosition(at, 3);
  EXPECT_EQ(bar->HitTestSlot(TPoint(int(at.x) - 23, int(at.y))), -1);
  EXPECT_EQ(bar->HitTestSlot(TPoint(int(at.x) - 22, int(at.y))), 3);
  // The hub turns one place on.
  EXPECT_TRUE(bar->OnMouseUp(local(float(bar->mRotatorCentre[0]), float(bar->mRotatorCentre[1]))));
  EXPECT_EQ(bar->mRotation, 3);
  // The right button does the same on the board.
  match->OnRightClick();
  EXPECT_EQ(bar->mRotation, 0);
  // The turn eases in over 25 steps of 16 ms and the hand follows it.
  Step(600);
  EXPECT_FLOAT_EQ(bar->mDialerProgress, 2.0f);
  // Without the kicker's push each checker rests at its place.
  bar->mKickAmount = 0;
  bar->Animate();
  TVec2 rest;
  bar->GetSlotPosition(rest, 0);
  EXPECT_NEAR(bar->mSlots[0]->mPosition.x, rest.x, 1.0);
  EXPECT_NEAR(bar->mSlots[0]->mPosition.y, rest.y, 1.0);
}

TEST_F(CityInput, TheKickerIsUnlockedOnTheLocalTurnAndJamsOnARefusedMove) {
  StartToMove();
  EXPECT_TRUE(bar->mKickerUnlocked);
  EXPECT_TRUE(bar->mLeftPlayerHilight->IsVisible());
  EXPECT_FALSE(bar->mRightPlayerHilight->IsVisible());
  TScript* kicker = bar->mKicker->mAnimation.GetScriptObject();
  ASSERT_NE(kicker, nullptr);
  match->OnMouseDown(ColumnPoint(3));
  Step(300);
  EXPECT_FALSE(bar->mKickerUnlocked);
  EXPECT_FALSE(bar->mLeftPlayerHilight->IsVisible());
  EXPECT_TRUE(bar->mRightPlayerHilight->IsVisible());
  EXPECT_EQ(kicker->GetGlobalString("gUnlocked"), str());
  // The kicker script pushes the selected checker through MoveChecker.
  EXPECT_TRUE(kicker->DoLuaString("MoveChecker(2)"));
  EXPECT_FLOAT_EQ(bar->mKickAmount, 2.0f);
  EXPECT_FALSE(kicker->DoLuaString("MoveChecker('far')"));
  bar->mKickAmount = 0;
  // After the computer's move the local side may move again.
  ASSERT_TRUE(OpponentMoves(4));
  EXPECT_TRUE(bar->mKickerUnlocked);
  match->OnMoveRefused();
  EXPECT_TRUE(bar->mKickerUnlocked);
}

}  // namespace
