// The classic game's rules and round: the skill choice, where a move lands,
// how a round ends (win, loss, draw) on boards of any size, and the launch
// speed of the checkers swept off the board.
#include "game/classic/aiplayer.h"
#include "classic_fixture.h"
#include "lua/lua.h"
#include "game/match/player.h"

using namespace classictest;

namespace {

// Each test builds its own game, sets a position directly with SetBoard, picks the side to move
// and sends a move through DoMsg as an @MOVE message. The outcome is read straight after the
// message, with no turns of the loop in between. A board script of the test's own has to be
// written before NewGame. Tests that loop over cases delete the game and null the shared pointer
// after each case, because NewGame overwrites it and TearDown deletes whatever it still holds.
class ClassicRules : public ClassicFixture {};

TEST_F(ClassicRules, TheSkillChoiceMakesThePlayersAndStarts) {
  struct {
    const char* skill;
    bool red, starts;
    // The opening side follows from the two flags: hard plays red without starting, so black
    // opens, while expert plays black without starting, so red opens.
    int depth, local, first;
  } cases[] = {
      {"easy", true, true, 2, eRed, eRed},         {"medium", false, true, 4, eBlack, eBlack},
      {"hard", true, false, 10, eRed, eBlack},     {"expert", false, false, 6, eBlack, eRed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.skill);
    NewGame();
    game->ChooseSkill(c.skill, c.red, c.starts);
    EXPECT_EQ(game->GetSkill(), c.depth);
    EXPECT_EQ(game->GetPlayerId(), c.local);
    EXPECT_EQ(game->GetCurrentSide(), c.first);
    ASSERT_NE(game->GetPlayer(c.local), nullptr);
    EXPECT_TRUE(game->GetPlayer(c.local)->IsHuman());
    // The colours are 0 and 1, so 1 - local is the other seat. The cast gives null if that seat
    // holds anything but a computer player.
    TAIPlayer* ai = dynamic_cast<TAIPlayer*>(game->GetPlayer(1 - c.local));
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->GetSkill(), c.depth);
    // Easy also sees each diagonal only half the time.
    EXPECT_EQ(ai->GetAI()->GetDiagonalChance(), c.depth < 4 ? 0.5f : 1.0f);
    delete game;
    game = nullptr;
  }
}

TEST_F(ClassicRules, BackLeavesWithoutPlayers) {
  NewGame();
  // This handler stands in for the receiving script and keeps the text it gets, which is read only
  // after the idle event below.
  ASSERT_TRUE(script->DoLuaString("function HandleMessage(text, sender) gLeft = text end"));
  game->ChooseSkill("back", true, true);
  EXPECT_EQ(game->GetPlayer(0), nullptr);
  EXPECT_EQ(game->GetPlayer(1), nullptr);
  EXPECT_EQ(game->GetState(), 0);
  TEvent idle;
  idle.mType = kEventIdle;
  wm->HandleEvent(idle);
  EXPECT_EQ(std::string(script->GetGlobalString("gLeft").c_str()), "@EXIT");
}

TEST_F(ClassicRules, TheScriptGlobalsCheckTheirArguments) {
  NewGame();
  EXPECT_TRUE(script->DoLuaString("gLabel = GameOverLabel()"));
  EXPECT_EQ(std::string(script->GetGlobalString("gLabel").c_str()), "");
  game->SetSkillDialogShown(false);
  // The first step binds ChooseSkill (the dialog it opens cannot run here).
  game->Animate();
  EXPECT_TRUE(game->IsSkillDialogShown());
  // The second argument is a number, not a boolean, so the call fails and makes no players. The
  // same game then accepts the call with proper booleans.
  EXPECT_FALSE(script->DoLuaString("ChooseSkill('hard', 1, true)"));
  EXPECT_TRUE(Logged("bad argument"));
  EXPECT_EQ(game->GetPlayer(0), nullptr);
  EXPECT_TRUE(script->DoLuaString("ChooseSkill('medium', false, true)"));
  EXPECT_EQ(game->GetSkill(), 4);
  EXPECT_EQ(game->GetPlayerId(), eBlack);
}

TEST_F(ClassicRules, AMoveIntoAFullColumnMovesOnWrapping) {
  NewGame();
  SetBoard({"......R", "......B", "......R", "......B", "......R", "......B"});
  game->SetCurrentSide(eRed);
  Move(6);
  // Column 6 is full, so red wraps to column 0 and lands in row 5, the bottom one.
  EXPECT_EQ(GetBoard()[5], "R.....B");
  // Several full columns: the first free one to the right, wrapping.
  SetBoard({"RB...BR", "BR...RB", "RB...BR", "BR...RB", "RB...BR", "BR...RB"});
  // The busy flag and side are set by hand, so the second position doesn't depend on what the
  // first move left. From column 5 the search passes 6, 0 and 1, all full, and stops at 2.
  game->SetBusy(false);
  game->SetCurrentSide(eBlack);
  Move(5);
  EXPECT_EQ(GetBoard()[5], "BRB..RB");
}

TEST_F(ClassicRules, AColumnOffTheBoardIsRefused) {
  NewGame();
  // The last number doesn't fit in 32 bits, so it also covers a column that overflows an int.
  for (const char* move : {"@MOVE 7", "@MOVE -1", "@MOVE 99999999999"}) {
    game->DoMsg(move, -1);
    EXPECT_FALSE(game->IsMovePending()) << move;
  }
  EXPECT_EQ(GetBoard(), TRows(6, "......."));
  EXPECT_TRUE(Logged("TClassicGame @MOVE: column 7 is not on the board (width 7)"));
}

TEST_F(ClassicRules, TheRunOfTheMoverDecidesTheRound) {
  struct {
    int local, mover;
    const char* label;
  } cases[] = {{eRed, eRed, "youwindlg"}, {eBlack, eRed, "youlosedlg"}};
  for (auto& c : cases) {
    NewGame();
    game->SetPlayerId(c.local);
    // Red holds rows 3 to 5 of column 0, so its drop lands in row 2 and makes four upright. Both
    // cases play this same win; only the local side differs, and with it the label.
    SetBoard({".......", ".......", ".......", "RBR....", "RBR....", "RBRB..."});
    game->SetCurrentSide(c.mover);
    Move(0);
    EXPECT_TRUE(game->IsBusy());
    EXPECT_EQ(std::string(game->GetGameOverLabel().c_str()), c.label);
    EXPECT_TRUE(game->IsGameOverPending());
    EXPECT_NE(game->GetResultMessage(), nullptr);
    // A decided game takes no further move.
    Move(4);
    EXPECT_EQ(GetBoard()[5], "RBRB...");
    EXPECT_TRUE(script->DoLuaString("gLabel = GameOverLabel()"));
    EXPECT_EQ(std::string(script->GetGlobalString("gLabel").c_str()), c.label);
    delete game;
    game = nullptr;
  }
}

TEST_F(ClassicRules, AWinThatFillsTheBoardIsAWin) {
  NewGame();
  game->SetPlayerId(eRed);
  SetBoard({"RRR.BBB", "BBRRBRB", "RRBBRRR", "BBRBBBR", "RRBRRBB", "BBRRBBR"});
  game->SetCurrentSide(eRed);
  // The checker in the last free cell makes RRRR in the top row as it fills the board, so the run
  // must count before the draw does.
  Move(3);
  EXPECT_TRUE(game->IsBusy());
  EXPECT_EQ(std::string(game->GetGameOverLabel().c_str()), "youwindlg");
}

TEST_F(ClassicRules, AFullBoardWithoutARunIsADraw) {
  NewGame();
  // No column has more than two of a colour in a row, and black's drop only makes a pair in the
  // top row.
  SetBoard({"RBR.BRB", "RBRBRBR", "BRBRBRB", "BRBRBRB", "RBRBRBR", "RBRBRBR"});
  game->SetCurrentSide(eBlack);
  Move(3);
  EXPECT_TRUE(game->IsBusy());
  EXPECT_EQ(std::string(game->GetGameOverLabel().c_str()), "drawdlg");
  EXPECT_TRUE(game->IsGameOverPending());
}

TEST_F(ClassicRules, BoardsOfOtherSizesPlayToTheirOwnEdges) {
  WriteAsset("classic/board.lua",
             "Board = { x = 100, y = 50, xspacing = 70, yspacing = 70, width = 5, height = 5 }\n"
             "BackgroundImg = { x = 80, y = 30 }\n");
  NewGame();
  ASSERT_EQ(game->GetBoard().GetWidth(), 5);
  ASSERT_EQ(game->GetBoard().GetHeight(), 5);
  // The last column wraps to the first on this board too.
  SetBoard({"....R", "....B", "....R", "....B", "....R"});
  game->SetCurrentSide(eBlack);
  Move(4);
  EXPECT_EQ(GetBoard()[4], "B...R");
  EXPECT_FALSE(game->IsBusy());
  // A full 5 x 5 board is a draw, with no seventh column or sixth row read.
  SetBoard({"RB.RB", "BRBRB", "RBRBR", "RBRBR", "BRBRB"});
  game->SetCurrentSide(eRed);
  // Red at the top of column 2 makes three in a row on both diagonals, ending at (4,2) and (0,2).
  // A fourth cell would lie past the side edges, so a check that ignored the width could go wrong
  // here.
  Move(2);
  EXPECT_TRUE(game->IsBusy());
  EXPECT_EQ(std::string(game->GetGameOverLabel().c_str()), "drawdlg");
}

TEST(ClassicLaunch, TheSidewaysSpeedSpansItsRangeFromTheFifteenBitGenerator) {
  struct {
    int first, second;
    // The first number sets the size, from 300 at 0 to 550 at 32767, with 16384 giving 425. The
    // second sets the sign: the odd values 1 and 7 turn it negative.
    float speed;
  } cases[] = {{0, 0, 300.0f}, {32767, 0, 550.0f}, {32767, 1, -550.0f}, {16384, 7, -425.0f}};
  for (auto& c : cases)
    EXPECT_NEAR(TKnockOffLaunchTask::LaunchSpeed(c.first, c.second), c.speed, 0.01f) << c.first << "," << c.second;
}

}  // namespace

namespace {

TEST_F(ClassicRules, TheHoverArrowFollowsTheLocalSidesFreeColumns) {
  WriteAsset("classic/board.lua",
             "Board = { x = 100, y = 50, xspacing = 70, yspacing = 70, width = 5, height = 5 }\n"
             "BackgroundImg = { x = 80, y = 30 }\n");
  NewGame();
  SetBoard({"B....", "R....", "B....", "R....", "B...."});
  TBoardLayout& layout = game->GetBoardLayout();
  // Aims at the column's cell in row 2. The result is true even where no arrow shows, so
  // GetHoverColumn has to be checked as well.
  auto hover = [&](int column) {
    TVec2 at = layout.CellToPixel(column, 2);
    return game->OnMouseMove((int)at.x, (int)at.y);
  };
  game->SetPlayerId(eRed);
  game->SetCurrentSide(eRed);
  EXPECT_TRUE(hover(4));
  EXPECT_EQ(game->GetHoverColumn(), 4);
  // A full column, a point off the board, the other side's turn: no arrow.
  EXPECT_TRUE(hover(0));
  EXPECT_EQ(game->GetHoverColumn(), -1);
  // Brings the arrow back first, so that the -1 after the next point shows it was cleared and not
  // merely left over.
  EXPECT_TRUE(hover(3));
  EXPECT_EQ(game->GetHoverColumn(), 3);
  EXPECT_TRUE(game->OnMouseMove(5, 5));
  EXPECT_EQ(game->GetHoverColumn(), -1);
  EXPECT_TRUE(hover(3));
  game->SetCurrentSide(eBlack);
  // Column 2 is empty, so only the turn can be what hides the arrow.
  EXPECT_TRUE(hover(2));
  EXPECT_EQ(game->GetHoverColumn(), -1);
}

}  // namespace
