/*
 * Runs one round of four-in-a-row: DoMsg takes text messages, places the checker a move names,
 * tells the other player and passes the turn. CheckBoard looks for a run or a full board, starts
 * the result text and arms mGameOverPending, and the next click sweeps the checkers off and opens
 * the game-over window. mBusy marks a decided round and refuses later moves. The result text and
 * the knock-off launches are timed tasks that run on between calls, so each one first checks that
 * what it points to still exists, through the game's alive flag or the sprite's list of forces.
 */
#include "game/classic/classicgame.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "engine/sprite/animation.h"
#include "engine/platform/assetmap.h"
#include "game/match/checker.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/platform/platform.h"
#include "game/classic/aiplayer.h"
#include "game/match/player.h"
#include "game/registry/profilemanager.h"
#include "host/win32/crt.h"
#include "engine/script/script.h"
#include "engine/script/scriptcode.h"
#include "engine/script/scriptbind.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

const char kBoardLayoutScript[] = "classic/board.lua";
const char kScreenScript[] = "classic/layout.lua";
const char kTurnIndicator[] = "classic/checker-flip.xml";
const char kBoardPicture[] = "classic/classic-board";
const char kGlowPicture[] = "common/glow";
const char kFallSound[] = "audio/common/sfx_checker_fall_%d.ogg?group=1000";
const char kSweepSound[] = "audio/common/sfx_win_checkers.ogg?group=1000";

// Loaded before the first round; the rest of what the game names loads
// on first use.
const char* const kPreload[] = {
    "checkers/red_classic",
    "checkers/black_classic",
    kGlowPicture,
    kBoardPicture,
    "audio/common/sfx_checker_fall_0.ogg?group=1000",
    "audio/common/sfx_checker_fall_1.ogg?group=1000",
    "audio/common/sfx_checker_fall_2.ogg?group=1000",
    "audio/common/sfx_checker_fall_3.ogg?group=1000",
    "audio/common/sfx_checker_fall_4.ogg?group=1000",
    "audio/common/sfx_checker_fall_5.ogg?group=1000",
    "audio/metro/sfx_chat_enter.ogg?group=1000",
    nullptr,
};

constexpr int kBoardLayer = 200;
constexpr int kGlowLayer = 1000;
constexpr int kLaunchLayer = 250;
constexpr int kLaunchPoll = 50;
constexpr int kResultFadeOut = 800;
constexpr int kRunLength = 4;
// Centre of the result text's 600 by 400 box, which therefore opens with its left edge at 200 and
// its top at 200.
constexpr float kResultX = 500, kResultY = 400;

// Null without a window manager, as in a headless match, so callers test the result before running
// script text.
TWindowScript* WindowScript() {
  TWindowManager* wm = TWindowManager::Get();
  return wm ? wm->GetScript() : nullptr;
}

void PlaySound(const str& name) {
  TGameInfo* info = GetGameInfo();
  if (!info) return;
  if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound(name)) sound->Play(false);
}

const char kCheckerDefinition[] = "NormalChecker";

TSpriteRef CheckerSprite(const TCheckerPtr& checker) { return checker ? checker->GetSprite() : TSpriteRef(); }

}  // namespace

// The game's tasks run in the platform's main list; without a platform (a
// headless match, the tests) in the registry's list.
void AddGameTask(TTask* task) {
  // Ownership passes with the call: with neither a platform nor a registry, the task is deleted
  // here at once.
  if (TPlatform* p = GetPlatform())
    p->AddTask(task);
  else if (TGameInfo* info = GetGameInfo())
    info->AddTask(task);
  else
    delete task;
}

// Looks in the one list AddGameTask would pick now, so a task is found as long as the platform has
// not come or gone in between.
bool RemoveGameTask(TTask* task) {
  if (TPlatform* p = GetPlatform()) return p->RemoveTask(task);
  if (TGameInfo* info = GetGameInfo()) return info->GetTasks().Remove(task);
  return false;
}

// A fresh game's depth is 6, which none of the three words gives, so it lasts until the first
// known answer.
int ClassicSkillDepth(const str& skill, int current) {
  if (skill == "easy") return 2;
  if (skill == "medium") return 4;
  if (skill == "hard") return 10;
  return current;
}

// ---- TClassicGame

TClassicGame::TClassicGame() {
  mIsEnhanced = false;
  TClock* clock = GetGameInfo() ? &GetGameInfo()->GetGameClock() : nullptr;
  mTurnIndicator = new TAnimation();
  mTurnIndicator->SetClock(clock);
  mArrowHost = new TAnimation();
  mArrowHost->SetClock(clock);
  if (TGameInfo* info = GetGameInfo()) info->SetGameRunning(true);
}

// The indicator and the arrow host are raw pointers owned by the game. The result text belongs to
// the task list, so its pointer is dropped rather than deleted.
TClassicGame::~TClassicGame() {
  if (TGameInfo* info = GetGameInfo()) info->SetGameRunning(false);
  if (TWindowScript* script = WindowScript()) script->DoLuaString("gNoRestartButton=true;");
  // A result text still running sees the alive flag and lets the game go.
  mResultMessage = nullptr;
  mHoverSprite.reset();
  delete mTurnIndicator;
  delete mArrowHost;
}

void TClassicGame::RunWindowScript(const str& code) {
  if (TWindowScript* script = WindowScript()) script->DoLuaString(code);
}

void TClassicGame::Init(const str& mode) {
  if (TGameInfo* info = GetGameInfo()) {
    info->GetAssets().LoadList(kPreload);
    info->GetAssets().SetAutoLoad(true);
  }
  // The layout comes first because its board size dimensions the grid on the next line.
  mBoardLayout.Load(kBoardLayoutScript, mBoardLayout.mBoardSize);
  mBoard.Resize(mBoardLayout.mBoardSize.mX, mBoardLayout.mBoardSize.mY);
  InitBoardGraphics(mode, "common", false);

  TTextureRef picture;
  if (TGameInfo* info = GetGameInfo()) picture = info->GetAssets().GetTexture(kBoardPicture);
  TSpriteRef board = TSprite::Create(kBoardLayer, picture);
  board->SetRegistrationPoint(TVec2(0, 0));
  board->SetPosition(TVec2(mBoardLayout.mBackgroundX, mBoardLayout.mBackgroundY));
  AddSprite(board);

  if (TWindowScript* script = WindowScript()) {
    // Gives window scripts a function bound to this game, through which they can read the label
    // CheckBoard chose for the finished round.
    LuaSetGlobalClosure(script->GetState(), "GameOverLabel", [&] {
      LuaBindMethod(script->GetState(), this, &TClassicGame::GetGameOverLabelText);
    });
    script->DoLuaString("kInGameOffset = kMetroSidebarWidth/2 ;");
  }
}

str TClassicGame::GetGameOverLabelText() { return mGameOverLabel; }

TPlayer* TClassicGame::MakeComputerPlayer() { return new TAIPlayer(); }

void TClassicGame::CreateGameWindow() {
  SetStatusWindow(nullptr);
  // The old board window must not close this game when it is destroyed.
  if (TGameView* view = dynamic_cast<TGameView*>(mGameWindow)) view->SetGame(nullptr);
  CloseWindows();
  TWindowScript* script = WindowScript();
  if (!script) return;
  // The profile's name is handed over as a value, never as script text.
  str name;
  // The profiles live on the platform; without one there is no name.
  if (GetPlatform())
    if (TProfileManager* profiles = TProfileManager::Get()) name = profiles->GetCurrentUserName();
  script->SetGlobalString("gClassicUserName", name);
  TWindowManager::Get()->RunScriptFile(TWindowManager::Get()->GetTopModal(), kScreenScript);
}

// A null window still reaches the base class and the script line; the indicator is loaded just
// before the window that draws it is added.
void TClassicGame::SetGameWindow(TWindow* window) {
  TGame::SetGameWindow(window);
  if (window) {
    mTurnIndicator->Load(kTurnIndicator, "", "");
    window->AddChild(new TTurnIndicatorWindow(this), true);
  }
  // The counterpart of the destructor, which sets the same global to true.
  RunWindowScript("gNoRestartButton=nil;");
}

bool TClassicGame::Animate() {
  if (!TGame::Animate()) return false;
  if (!mSkillDialogShown) {
    // Set before the dialog opens, so a step that runs while it is up does not open a second one.
    // A multiplayer round sets it too and simply shows no dialog.
    mSkillDialogShown = true;
    TGameInfo* info = GetGameInfo();
    TWindowScript* script = WindowScript();
    if (script && !(info && info->IsMultiplayer())) {
      // Bound before the dialog script runs, because the dialog answers by calling this global.
      LuaSetGlobalClosure(script->GetState(), "ChooseSkill",
                          [&] { LuaBindMethod(script->GetState(), this, &TClassicGame::ChooseSkill); });
      script->DoLuaString("DoModal('classic/classicskill.lua' );");
    }
  }
  return true;
}

void TClassicGame::ChooseSkill(const str& skill, bool localIsRed, bool localStarts) {
  if (skill == "back") {
    SendGameMessage("@EXIT");
    return;
  }
  // Stored in the game as well as handed to the player, since ResetGame passes it on again for
  // later rounds.
  mSkill = ClassicSkillDepth(skill, mSkill);
  mPlayerId = localIsRed ? eRed : eBlack;
  // Both slots are emptied before new players are made, so neither points at a deleted player in
  // the meantime.
  for (TPlayer*& p : mPlayers) {
    delete p;
    p = nullptr;
  }
  // The two colours double as the player slots 0 and 1, so one minus the local side is the
  // opponent's slot.
  int other = 1 - mPlayerId;
  mPlayers[mPlayerId] = new TLocalPlayer();
  mPlayers[other] = new TAIPlayer();
  mPlayers[mPlayerId]->SetGame(this);
  mPlayers[other]->SetGame(this);
  mPlayers[other]->SetSkill(mSkill, 0);
  mCurrentSide = localStarts ? mPlayerId : other;
  // The local colour may have changed, so Draw has to build the half-transparent hover checker
  // again.
  mHoverCheckerMade = false;
  // DoMsg has no branch for this message, so it goes through to the base class; sides and players
  // must be in place by then.
  DoMsg("@START", -1);
  // The indicator starts on the black face; a round that red opens shows
  // red from its first moment, not only after the first move.
  ShowTurn();
}

// Row 0 is the top, and the scan goes down until it meets a checker. In a column six high with
// rows 4 and 5 taken, it passes 0 to 3 and answers 3.
int TClassicGame::LandingRow(int column) const {
  int row = -1;
  for (int y = 0; y < mBoard.GetHeight() && !mBoard.IsOccupied(column, y); ++y) row = y;
  return row;
}

void TClassicGame::DoMsg(const str& text, int sender) {
  if (text == "@DROP") {
    // The text was made with fade time -1 and waits at the top of its rise; a real fade time is
    // what lets it go.
    if (mResultMessage) mResultMessage->SetFadeTime(kResultFadeOut);
    TClock* clock = GetClock();
    int sent = 0;
    for (int y = 0; y < mBoard.GetHeight(); ++y)
      for (int x = 0; x < mBoard.GetWidth(); ++x) {
        TCheckerPtr checker = mBoard.GetChecker(x, y);
        if (!checker || (checker->GetColor() != eRed && checker->GetColor() != eBlack)) continue;
        TSpriteRef sprite = CheckerSprite(checker);
        if (!sprite) continue;
        // Old forces go first, so that the knock-off motion is not mixed with a fall still under
        // way.
        sprite->ClearForces();
        // Straight down to the floor line first; the launch sends it sideways.
        TKnockOffMotion* motion = new TKnockOffMotion(checker, false, false, -1);
        sprite->AddForce(motion);
        // The test holds a bare pointer to the motion. That works because the task looks the force
        // up in the sprite's list before each call, so a motion already removed from the list is
        // not asked.
        TKnockOffLaunchTask* launch =
            new TKnockOffLaunchTask(sprite, motion, [motion] { return motion->IsLanded(); }, clock, kLaunchLayer);
        launch->Schedule(kLaunchPoll, true, true, false);
        AddGameTask(launch);
        ++sent;
      }
    LogMessage("TClassicGame @DROP: %d checkers knocked off", sent);
    PlaySound(kSweepSound);
    return;
  }
  if (text.find("@RESTART") == 0) {
    if (mResultMessage) {
      // Taken out of the task list before it is deleted, otherwise the list would keep a pointer
      // to a dead task.
      TFloatingText* result = mResultMessage;
      RemoveGameTask(result);
      delete result;
      // The text's destructor clears this pointer only if its window was made; a text restarted
      // before its first step needs it cleared here.
      mResultMessage = nullptr;
    }
    // A round restarted before the click that opens its game-over window
    // leaves no such window for the next round's first click.
    mGameOverPending = false;
    // Lets the next Animate ask for skill, colour and first mover again.
    mSkillDialogShown = false;
    TGame::DoMsg(text, sender);
    return;
  }
  if (text.find("@MOVE") == 0) {
    if (!mActive) return;
    int width = mBoard.GetWidth();
    int column = 0, extra = -1;
    if (!ParseMove(text, &column, &extra) || !IsColumnOnBoard(column, "TClassicGame @MOVE")) return;
    // A decided round takes no more moves (a late one from a peer).
    if (mBusy) {
      LogMessage("TClassicGame @MOVE: the round is over, move to column %d refused", column);
      return;
    }
    // While either flag is set, OnMouseMove shows no arrow. The full-board exit below has to take
    // both back, since no checker will fall.
    mMovePending = true;
    mMoveActive = true;
    // A full column passes the move on to the next free one, wrapping.
    for (int tries = 0; tries < width - 1 && mBoard.IsOccupied(column, 0); ++tries) column = (column + 1) % width;
    int row = LandingRow(column);
    if (row < 0) {
      LogMessage("TClassicGame: move refused, the board is full");
      mMovePending = false;
      mMoveActive = false;
      return;
    }
    TCheckerPtr checker(new TChecker(mCurrentSide, str(kCheckerDefinition), this));
    mBoard.PlaceChecker(column, row, checker, true, TBoard::kPlacePlayed);
    LogMessage("TClassicGame @MOVE: side %d to column %d, row %d", mCurrentSide, column, row);
    // Must come before NextTurn, while mCurrentSide still names the side that moved; the mask
    // keeps the index at 0 or 1.
    if (TPlayer* other = mPlayers[1 - (mCurrentSide & 1)]) other->OpponentMoved(column);
    NextTurn();
    if (TWindowManager* wm = TWindowManager::Get()) wm->InvalidateRoot();
    // Picks a sound from 1 to 5: a draw of 7 gives 7 % 5 + 1 = 3.
    PlaySound(str::Format(kFallSound, host::crt_rand() % 5 + 1));
    ShowTurn();
    return;
  }
  TGame::DoMsg(text, sender);
}

void TClassicGame::ShowTurn() {
  // An indicator still turning gets a new target and direction, so it reverses from its present
  // frame; one at rest starts a script instead. Red lies at the last frame, black at the first.
  if (mTurnIndicator->IsPlaying()) {
    if (TScript* s = mTurnIndicator->GetScriptObject())
      s->DoLuaString(mCurrentSide == eRed ? "gTargetFrame=LAST_FRAME; gStep=1;"
                                          : "gTargetFrame=FIRST_FRAME; gStep=-1;");
  } else {
    // The script named GoToBlue is the one that shows the black side.
    mTurnIndicator->RunScript(mCurrentSide == eRed ? "GoToRed" : "GoToBlue", true);
  }
}

void TClassicGame::StartResult(const char* label) {
  LogMessage("TClassicGame: the round is over, %s", label);
  if (mResultMessage) return;
  // The label serves both as the string table key and as the name of the text window. Fade time -1
  // holds the text until @DROP; the task list takes ownership and the member only watches.
  mResultMessage = new TFloatingText(this, mGameWindow, label, kResultX, kResultY, -1);
  AddGameTask(mResultMessage);
}

void TClassicGame::CheckBoard() {
  TLineList lines;
  int filled = FindLines(lines);
  // Names the window script that OnMouseDown later opens through kGameOver.
  RunWindowScript("kGameOver='classic/gameover.lua'");
  // The list is newest first, so the run found last comes first.
  for (const TLineRecord& line : lines) {
    // The list can hold runs shorter than four, which do not decide a round.
    if (line.mLength < kRunLength) continue;
    mBusy = true;
    TTextureRef glow;
    if (TGameInfo* info = GetGameInfo()) glow = info->GetAssets().GetTexture(kGlowPicture);
    for (int i = 0; i < line.mLength; ++i) {
      TCheckerPtr checker = mBoard.GetChecker(line.mCells[i].x, line.mCells[i].y);
      if (checker && CheckerSprite(checker)) CheckerSprite(checker)->AddChild(TSprite::Create(kGlowLayer, glow));
    }
    // Takes the side in mCurrentSide as the one that made the run, so this has to run before the
    // turn passes to the other side.
    bool localRun = mCurrentSide == mPlayerId;
    StartResult(localRun ? "youwinclassic" : "youloseclassic");
    mGameOverLabel = localRun ? "youwindlg" : "youlosedlg";
    StatIncrement(localRun ? "wins" : "losses");
    // In any mode but "single", a lost round arms no game-over click on this side.
    if (mMode == "single" || localRun) {
      RunWindowScript("kGameClosed = false");
      mGameOverPending = true;
    }
    // One run settles the round; a move that completes two is still counted as a single win or
    // loss.
    break;
  }
  // The board's own size: any board, not only the 7 x 6 one.
  if (filled >= mBoard.GetWidth() * mBoard.GetHeight() && !mResultMessage && !mBusy) {
    mBusy = true;
    StartResult("draw!");
    RunWindowScript("kGameClosed = false");
    mGameOverPending = true;
    mGameOverLabel = "drawdlg";
    StatIncrement("draws");
  }
}

void TClassicGame::StatIncrement(const str& name) {
  if (!mGameWindow) return;
  TText* text = CastToText(mGameWindow->FindChild(name));
  if (!text) return;
  // The shown text is itself the counter: "12" becomes 13, and a text without a leading number
  // counts as 0 and becomes 1.
  int count = std::atoi(text->GetText().c_str()) + 1;
  text->SetText(str::Format("%d", count));
  // The screen's script keeps the player's counts for the next visit; the
  // name goes into script text, so only a plain word is kept.
  bool word = !name.empty();
  // The cast is needed because isalpha is undefined for negative char values.
  for (char c : std::string(name.c_str())) word = word && std::isalpha(static_cast<unsigned char>(c));
  if (word)
    RunWindowScript(str::Format("if gClassicRoundCounts then gClassicRoundCounts['%s'] = %d end", name.c_str(), count));
}

bool TClassicGame::OnMouseDown(const TPoint& point) {
  if (mGameOverPending) {
    // Cleared before the scripts run, so another click during the sweep does not start it again.
    mGameOverPending = false;
    // The checkers fall off the board first; the game-over window follows
    // once they are gone, unless the game closed meanwhile.
    SendGameMessage("@DROP");
    RunWindowScript("Pause(3000);if not kGameClosed then  DoModal(kGameOver);end");
  }
  return TGame::OnMouseDown(point);
}

// The arrow is kept by id and looked up each time, since it may have ended by itself. Resetting
// the column also stops Draw from showing the hover checker.
void TClassicGame::RemoveArrow() {
  if (mArrowChild)
    if (TAnimation* child = mArrowHost->FindChild(mArrowChild)) child->Stop();
  mArrowChild = 0;
  mHoverColumn = -1;
}

bool TClassicGame::OnMouseMove(int x, int y) {
  TPoint cell = mBoardLayout.PixelToCell(float(x), float(y));
  int column = cell.mX;
  if (mCurrentSide != mPlayerId) {
    RemoveArrow();
    return true;
  }
  // Moving within one column leaves the running arrow alone instead of restarting it at every
  // mouse step.
  if (column == mHoverColumn) return true;
  // The range test stands before IsOccupied, so a column off the board is never looked up.
  if (column < 0 || column >= mBoard.GetWidth() || mMovePending || mMoveActive || mMoveSent || mBusy ||
      mBoard.IsOccupied(column, 0)) {
    RemoveArrow();
    return true;
  }
  mHoverColumn = column;
  int row = LandingRow(column);
  if (mArrowChild)
    if (TAnimation* child = mArrowHost->FindChild(mArrowChild)) child->Stop();
  TVec2 above = mBoard.CellToScreen(column, -1);
  // There is one arrow script per landing row: an empty column six high uses arrow5, a column with
  // one free cell arrow0.
  str script = str::Format("common/arrow%d.lua", row);
  mArrowChild = mArrowHost->SpawnChild(script, "DoAnim", int(above.x - 32), int(above.y - 75), "", "");
  if (TAnimation* child = mArrowHost->FindChild(mArrowChild))
    if (TGameInfo* info = GetGameInfo()) info->GetAssets().Load(script, child->GetScriptChunk());
  return true;
}

void TClassicGame::Draw() {
  // Made on first drawing, not in the constructor, because the local colour is settled later by
  // ChooseSkill. The checker itself is temporary; the shared reference keeps its sprite.
  if (!mHoverCheckerMade) {
    TCheckerPtr hover(new TChecker(mPlayerId, static_cast<TLuaTable*>(nullptr), this));
    mHoverSprite = hover ? CheckerSprite(hover) : TSpriteRef();
    if (mHoverSprite) mHoverSprite->mAlpha = 0.5f;
    mHoverCheckerMade = true;
  }
  TGame::Draw();
  // The arrow and the hover checker are drawn after the base class so that they lie over the
  // board.
  mArrowHost->Draw(0, 0, 1.0f, 1.0f, 0, 0);
  if (mHoverColumn != -1 && mHoverSprite) {
    // Row -1 is the place just above the top row; the checker is raised 17 pixels more.
    TVec2 p = mBoardLayout.CellToPixel(mHoverColumn, -1);
    mHoverSprite->SetPosition(TVec2(p.x, p.y - 17));
    mHoverSprite->Draw(TVec3{0, 0, 0}, 1.0f, 0, 1.0f);
  }
}

void TClassicGame::ResetGame() {
  // The board's clearing takes the last round's checkers off the screen.
  TGame::ResetGame();
  // A text still running stays in the task list. Its later ForgetResultMessage changes nothing,
  // because it compares pointers first.
  mResultMessage = nullptr;
  mTurnIndicator->Stop();
  mTurnIndicator->Load(kTurnIndicator, "", "");
  if (TScript* s = mTurnIndicator->GetScriptObject())
    s->DoLuaString("gCurFrame=FIRST_FRAME; gTargetFrame=LAST_FRAME; gStep=1;");
  mTurnIndicator->SetCurrentFrame(1);
  // The opponent's slot may be empty here, and a new round gets the chosen depth again.
  if (TPlayer* computer = mPlayers[1 - (mPlayerId & 1)]) computer->SetSkill(mSkill, 0);
}

void TClassicGame::PauseGame(bool pause) {
  LogMessage("TClassicGame::PauseGame %d", pause ? 1 : 0);
  if (!mActive) return;
  TGameInfo* info = GetGameInfo();
  if (pause) {
    if (mPaused) return;
    // Set before the menu script runs, so a further pause request while the menu is up returns at
    // once and the registry is paused once only.
    mPaused = true;
    if (info) info->Pause(true);
    RunWindowScript("PauseGame(true); DoModal('menu/pausemenu.lua'); PauseGame(false);");
  } else if (mPaused) {
    if (info) info->Pause(false);
    mPaused = false;
  }
}

void TClassicGame::CloseGame() {
  TGameInfo* info = GetGameInfo();
  if (!TWindowManager::Get() || !info) return;
  LogMessage("TClassicGame::CloseGame paused %d", mPaused ? 1 : 0);
  TGame::CloseGame();
  // Balances the Pause(true) of a game closed from its pause menu, so the registry is not left
  // paused after it.
  if (mPaused) info->Pause(false);
  info->GetGameClock().Start();
  mPaused = false;
}

// ---- TTurnIndicatorWindow

void TTurnIndicatorWindow::Draw() {
  TPlatform* p = GetPlatform();
  if (!p || !mGame || !mGame->GetTurnIndicator()) return;
  // End2d may follow only a Begin2d that succeeded.
  if (!p->Begin2d()) return;
  mGame->GetTurnIndicator()->Draw(91, 90, 1.0f, 1.0f, 0, 0);
  p->End2d();
}

// ---- TFloatingText

TFloatingText::TFloatingText(TClassicGame* game, TWindow* parent, const str& label, float x, float y,
                             int32_t fadeTime)
    : TTimedTask(GetGameInfo() ? &GetGameInfo()->GetGameClock() : nullptr),
      mLabel(label),
      mGame(game),
      mX(x),
      mY(y),
      mParent(parent),
      mFadeTime(fadeTime),
      mAliveFlag(game->GetAliveFlag()) {
  Schedule(20, false, true, false);
}

TFloatingText::~TFloatingText() {
  // Once the game is gone its windows may be too, so nothing is touched. The early return also
  // skips ForgetResultMessage when no text window was made.
  if (!mAliveFlag || !*mAliveFlag || !mTextWindow) return;
  if (TWindow* parent = mTextWindow->GetParent()) parent->RemoveChild(mTextWindow);
  delete mTextWindow;
  mTextWindow = nullptr;
  mGame->ForgetResultMessage(this);
}

bool TFloatingText::Animate() {
  // Has to come first: mGame and mParent are bare pointers, and this flag alone tells whether they
  // can still be used.
  if (!mAliveFlag || !*mAliveFlag) {
    mTextWindow = nullptr;
    return false;
  }
  // Each step books the next one 20 ms on.
  Schedule(20, false, true, false);
  int32_t now = GetPlatformTime();
  if (!mShown) {
    mShown = true;
    // The label itself is the fallback text when there is no string table.
    str text = mLabel;
    if (TPlatform* p = GetPlatform())
      if (TStringTable* table = p->GetStringTable()) table->GetString(&text, mLabel, 0, nullptr);
    TWindowManager* wm = TWindowManager::Get();
    if (wm && mParent) {
      wm->RunScriptString(
          mParent,
          str::Format("require 'style.lua'; MakeDialog { SetStyle( FloatingScoreStyle ); Text { x=%d, y=%d, w=%d, "
                      "h=%d, name='%s', label=[[#<center><bold>%s</bold></center>]] } }",
                      int(mX) - 300, int(mY) - 200, 600, 400, mLabel.c_str(), text.c_str()));
      mTextWindow = CastToText(mParent->FindChild(mLabel, 1));
    }
    // Starting the count here makes the first step's elapsed time zero, so the rise begins with
    // its full 1200 ms.
    mLastTime = now;
  }
  if (mRemaining > 0) mRemaining -= now - mLastTime;
  mLastTime = now;
  if (TText* text = CastToText(mTextWindow)) {
    float top, alpha;
    if (!mFading) {
      // Here t runs from 1 to 0. With mY 400 the top goes from 200 to 140 while alpha goes from 0
      // to 1; at 600 ms left they are 170 and 0.5. The clamp covers a late step that leaves
      // mRemaining negative.
      float t = float(mRemaining) / float(kRiseTime);
      alpha = std::min(1.0f, std::max(0.0f, 1.0f - t));
      top = mY - 200 - 60 + 60 * t;
    } else {
      // The fade takes over at top 140, where the rise ended, and goes on to 80. A fade time of 0
      // gives alpha 0 instead of a division by zero.
      alpha = mFadeTime > 0 ? float(mRemaining) / float(mFadeTime) : 0.0f;
      top = mY - 200 - 120 + 60 * alpha;
    }
    text->SetPosition(int(mX) - 300, int(top));
    text->SetAlpha(alpha);
    text->SetScale(3.0f);
  }
  if (!mFading && mRemaining <= 0) {
    // Holds the text at the top, asking again each step until SetFadeTime gives another value.
    if (mFadeTime == -1) return true;
    mRemaining = mFadeTime;
    mFading = true;
  }
  if (mFading && mRemaining <= 0) {
    // Ending by itself, with or without a window: the game lets it go.
    mGame->ForgetResultMessage(this);
    return false;
  }
  return true;
}

// ---- TMotionWaitTask and TKnockOffLaunchTask

TMotionWaitTask::TMotionWaitTask(const TSpriteRef& sprite, TSpriteForce* force, TDoneTest done, TClock* clock)
    : TTimedTask(clock), mSprite(sprite), mForce(force), mDone(std::move(done)) {}

// Answers true to be asked again and false to end, so Step runs at most once.
bool TMotionWaitTask::Animate() {
  if (!mSprite) return false;
  // The force is only compared by address, never read, so it does no harm if the sprite has
  // already freed it.
  const std::list<TSpriteForce*>& forces = mSprite->GetForces();
  // Cleared forces (a new round) end the wait without the step.
  if (std::find(forces.begin(), forces.end(), mForce) == forces.end()) return false;
  // An empty test counts as done.
  if (mDone && !mDone()) return true;
  Step();
  return false;
}

TKnockOffLaunchTask::TKnockOffLaunchTask(const TSpriteRef& sprite, TSpriteForce* force, TDoneTest done,
                                         TClock* clock, int layer)
    : TMotionWaitTask(sprite, force, std::move(done), clock), mLayer(layer) {}

// The first draw gives 300 to 550 and the second only the direction, odd meaning negative x: (0,
// 1) gives -300, (kRandMax, 2) gives 550.
float TKnockOffLaunchTask::LaunchSpeed(int first, int second) {
  float speed = 300.0f + 250.0f * float(first) / float(host::kRandMax);
  return (second & 1) ? -speed : speed;
}

void TKnockOffLaunchTask::Step() {
  mSprite->SetPriority(mLayer);
  // Two statements fix the order of the draws; as arguments of one call their order would be open.
  int first = host::crt_rand();
  int second = host::crt_rand();
  mSprite->mVelocity.x = LaunchSpeed(first, second);
  LogMessage("TKnockOffLaunchTask: a checker leaves sideways at %.0f px/s", mSprite->mVelocity.x);
}
