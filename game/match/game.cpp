/*
 * Carries a game from construction to closing and turns text commands into play. A click becomes a
 * prefixed message on the window manager's queue; the listener strips the prefix and passes the
 * command to DoMsg, directly in single mode or through the game socket otherwise. The base DoMsg
 * handles set-up, start and restart and gives other "@" commands to the window script, so derived
 * games play moves with AcceptMove and NextTurn. FindLines sweeps the board through TLineRun,
 * which judges runs and hands the kept ones to AddLine. The round and alive flags are shared, so a
 * holder can still read them after the game is gone.
 */
#include "game/match/game.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/registry/gameinfo.h"
#include "engine/net/mpdispatch.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/base/numconv.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformsound.h"
#include "game/match/player.h"
#include "game/registry/profilemanager.h"
#include "engine/script/script.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"
#include "engine/sprite/sprite.h"
#include "engine/base/stringtable.h"
#include "engine/text/textgraphic.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

// The sprite draw flag that mirrors the picture left to right.
constexpr int kSpriteMirrorX = 1;

// The game clock of the registry; none without a registry (the task then
// runs on the platform time).
TClock* RegistryClock() {
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetGameClock() : nullptr;
}

int32_t ClockNow(TClock* clock) { return clock ? clock->GetTime() : GetPlatformTime(); }

void RunWindowScript(const char* code) {
  TWindowManager* wm = GetWindowManager();
  if (wm && wm->GetScript()) wm->RunScriptString(nullptr, code);
}

// The length test comes first, so a text shorter than the prefix is refused without comparing.
bool StartsWith(const str& text, const char* prefix) {
  int n = int(strlen(prefix));
  return text.length() >= n && strncmp(text.c_str(), prefix, n) == 0;
}

void DetachView(TWindow* window) {
  if (TGameView* view = dynamic_cast<TGameView*>(window)) view->SetGame(nullptr);
}

}  // namespace

bool TGameMessageListener::OnMessage(TMessage* message) {
  if (!mGame || mReleased) return false;
  // The command may close the game, which calls Release on this very listener. The counter makes
  // Release postpone the deletion until the handler is done.
  ++mHandling;
  bool taken = false;
  if (message->GetType() == kGameMessageType) {
    str prefix = mGame->GetMessagePrefix();
    const str& name = message->GetName();
    // With the prefix "single", the message "single@START" yields the command "@START". An empty
    // prefix matches any name.
    if (strncmp(name.c_str(), prefix.c_str(), prefix.length()) == 0 && name.length() >= prefix.length()) {
      str command(name.c_str() + prefix.length());
      TClock* clock = RegistryClock();
      LogMessage("TGameMessageListener:Processing game message: %s (%d)", command.c_str(), ClockNow(clock));
      if (mGame->GetMode() == "single") {
        // This call can end the game and clear mGame, so nothing after it in this handler may use
        // mGame.
        mGame->DoMsg(command, -1);
      } else {
        // Online commands go out on the game socket, which hands them back
        // to the own game client with the own player number.
        if (TMPGameSocket* socket = mGame->GetSocket())
          socket->SendGameMessage(command);
        else
          LogMessage("TGameMessageListener: no game socket to send %s", command.c_str());
      }
      taken = true;
    }
  } else if (message->GetType() == kPressAnyKey && message->GetName() == "raw:Z") {
    // The z key: key codes name letter keys by their capitals ("raw:z"
    // would be the code of F11).
    if (TGameInfo* info = GetGameInfo()) {
      info->NextGame();
      taken = true;
    }
  }
  --mHandling;
  // Must stay the last access to the object; the result is a local variable and survives the
  // deletion.
  if (mReleased && mHandling == 0) delete this;
  return taken;
}

void TGameMessageListener::Release() {
  mGame = nullptr;
  if (mHandling > 0)
    mReleased = true;
  else
    delete this;
}

TGame::TGame() : TTimedTask(nullptr), mBoard(-1, -1) {
  uint32_t guid[4];
  CreateGuid(guid);
  mRandom.SeedArray(guid, 4);
  // A seed from the test opponent replaces the GUID seed, which makes the sequence repeatable.
  if (TestOpponent().seeded) mRandom.Seed(TestOpponent().seed);
  mRoundFlag.reset(new int(0));
  mAliveFlag.reset(new int(0));
  SetClock(RegistryClock());
  *mRoundFlag = 1;
  *mAliveFlag = 1;
  mActive = true;
  // The list runs Animate and deletes the game once that returns false, so the game has to be
  // allocated with new.
  if (TTaskList* tasks = GetGameTaskList()) tasks->Add(this);
  mListener = new TGameMessageListener(this);
  if (TWindowManager* wm = GetWindowManager()) {
    wm->AddMessageListener(mListener);
    mListenerRegistered = true;
  }
  Schedule(kGameStepMs, true, true, false);
}

TGame::~TGame() {
  // A round flag of 1 means CloseGame has not completed. Called from a destructor, this reaches
  // TGame's own CloseGame, not an override in a derived class.
  if (mRoundFlag && *mRoundFlag == 1) CloseGame();
  *mRoundFlag = 0;
  *mAliveFlag = 0;
  TWindowManager* wm = GetWindowManager();
  if (wm && GetPlatform()) RunWindowScript("kInGameOffset = 0 ;");
  // Does nothing after a completed close, since mListener is null by then; it matters when
  // CloseGame returned early for want of a window manager or registry.
  DropListener();
  // A game that goes without closing still leaves the registry's list.
  if (TGameInfo* info = GetGameInfo()) info->DeleteGame(this);
  if (TTaskList* tasks = GetGameTaskList()) tasks->Remove(this);
  for (TPlayer*& p : mPlayers) {
    delete p;
    p = nullptr;
  }
}

bool TGame::Animate() { return mActive; }

bool TGame::CanMoveNow() { return true; }

void TGame::Update(TWindow*) {}

int TGame::GetWinner() { return -1; }

void TGame::NextTurn() {
  // The rules check runs before the turn passes because it may set mBusy, which keeps the next
  // player from being asked to move.
  CheckBoard();
  // These locks are cleared before MyTurn, so a player who answers at once is not refused by
  // AcceptMove or ColumnClicked.
  mMovePending = false;
  mMoveSent = false;
  mMoveActive = 0;
  // Flips between the sides: 0 gives -1 & 1 = 1, and 1 gives 0 & 1 = 0.
  mCurrentSide = (mCurrentSide - 1) & 1;
  if (!mBusy && mPlayers[mCurrentSide]) mPlayers[mCurrentSide]->MyTurn();
  mTurnFinished = false;
}

void TGame::SetStatusWindow(TWindow* window) {
  // The old window would otherwise keep a pointer to this game after being replaced. Setting the
  // same window again leaves it attached.
  if (mStatusWindow && mStatusWindow != window) DetachView(mStatusWindow);
  mStatusWindow = window;
}

bool TGame::CanDropInColumn(int column) {
  if (!IsColumnOnBoard(column, "CanDropInColumn")) return false;
  // Row 0 is the top row, as the square sprites are laid out downwards from it, so a column has
  // room as long as that one cell is free.
  return !mBoard.IsOccupied(column, 0);
}

void TGame::Draw() { mSprites.Draw(); }

str TGame::FormatMove(int column) { return str::Format("%d", column); }

void TGame::CloseGame() {
  // Without a window manager or registry the close is skipped whole, and the game stays active
  // with its flags unchanged.
  if (!GetWindowManager() || !GetGameInfo()) return;
  // Cleared first so that DoMsg ignores commands arriving while the windows go down; it also makes
  // the next Animate return false.
  mActive = false;
  *mRoundFlag = 0;
  CloseWindows();
  GetGameInfo()->DeleteGame(this);
  if (TSoundManager* sound = GetPlatformSoundManager()) sound->StopGroup(-1);
  RunWindowScript("kGameClosed=true");
  DropListener();
  *mAliveFlag = 0;
}

void TGame::DropListener() {
  if (!mListener) return;
  TWindowManager* wm = GetWindowManager();
  // The listener is still ours to release if it was never registered or if the manager gives it
  // back here.
  if (!mListenerRegistered || (wm && wm->RemoveMessageListener(mListener))) {
    // Inside the listener's own handler it goes once the handler returns.
    mListener->Release();
  }
  // Otherwise the window manager owned it and has deleted it already.
  mListener = nullptr;
  mListenerRegistered = false;
}

bool TGame::OnMouseHover(const TPoint&) { return true; }

bool TGame::OnMouseMove(int, int) { return false; }

void TGame::OnRightClick() {}

void TGame::SeedRandom() {
  // The online game client holds the shared seed; without it the generator
  // keeps its own sequence.
  uint32_t seed = 0;
  TGameInfo* info = GetGameInfo();
  if (info && info->GetOnlineSeed(&seed))
    mRandom.Seed(seed);
  else
    LogMessage("TGame::SeedRandom: no game client");
}

str TGame::GetGameMode() { return GetType(); }

void TGame::SetGameDescription(const str&) {}

int TGame::GetScore() { return -1; }

void TGame::OnIdle() {}

void TGame::OnMoveRefused() {}

void TGame::SetGameWindow(TWindow* window) {
  if (mGameWindow && mGameWindow != window) DetachView(mGameWindow);
  mGameWindow = window;
  // Losing the board window also detaches the status window from the game, though the pointer to
  // it is kept.
  if (!window && mStatusWindow) DetachView(mStatusWindow);
}

bool TGame::OnMouseDown(const TPoint& p) {
  TPoint cell = mBoardLayout.PixelToCell(float(p.mX), float(p.mY));
  // A column of -1 marks a point outside the cells; the click is then reported as not handled.
  if (cell.mX == -1) return false;
  ColumnClicked(cell.mX);
  return true;
}

bool TGame::OnKeyDown(int, int) { return false; }

void TGame::ResetGame() {
  mBusy = false;
  mBoard.Clear();
  mCurrentSide = 0;
  // Players are told last, when the board is already empty and side 0 is to move.
  for (TPlayer* p : mPlayers)
    if (p) p->NewGame();
}

void TGame::PauseGame(bool) {}

void TGame::OnCheckerPlaced(int, int, const TCheckerPtr&) {}

void TGame::AwardSpecialCheckerBonus(const str&, const TVec2&) {}

void TGame::SendGameMessage(const str& text) {
  str full = mMessagePrefix + text;
  LogMessage("Sending game message: %s (%d)", full.c_str(), ClockNow(GetClock()));
  // The message is queued, not carried out here: the caller continues first, and DoMsg sees the
  // command when the listener receives it.
  if (TWindowManager* wm = GetWindowManager())
    wm->PostMessage(new TMessage(kGameMessageType, full));
  else
    LogMessage("Sending game message: no window manager");
}

bool TGame::IsColumnOnBoard(int column, const char* command) const {
  if (column >= 0 && column < mBoard.GetWidth()) return true;
  LogMessage("%s: column %d is not on the board (width %d)", command, column, mBoard.GetWidth());
  return false;
}

// Reads "@MOVE 3,5" as column 3 and extra 5, and "@MOVE: 4" as column 4 and extra -1. The prefix
// is optional, and text after the last number is ignored. When the second number is bad, column
// and extra have already been written, so callers must go by the result.
bool TGame::ParseMove(const str& text, int* column, int* extra) {
  const char* p = text.c_str();
  if (StartsWith(text, "@MOVE")) p += 5;
  while (*p == ' ' || *p == ':') ++p;
  char* end = nullptr;
  long c = strtol(p, &end, 10);
  // An end pointer that did not advance means no digits were found. The range test also catches
  // overflow, where strtol returns its largest or smallest value, and keeps the cast to int exact.
  if (end == p || c < -100000 || c > 100000) {
    LogMessage("ParseMove: no column in '%s'", text.c_str());
    return false;
  }
  *column = int(c);
  *extra = -1;
  if (*end == ',') {
    const char* q = end + 1;
    long e = strtol(q, &end, 10);
    if (end == q || e < -100000 || e > 100000) {
      LogMessage("ParseMove: bad second number in '%s'", text.c_str());
      return false;
    }
    *extra = int(e);
  }
  return true;
}

bool TGame::AcceptMove(const str& text, int* column, int* extra) {
  if (mBusy) {
    LogMessage("Move refused: the game is decided (%s)", text.c_str());
    return false;
  }
  if (mMovePending || mMoveActive) {
    LogMessage("Move refused: a move is being played (%s)", text.c_str());
    return false;
  }
  if (!ParseMove(text, column, extra)) return false;
  // The column must be known to lie on the board before its cells are examined; the raw text is
  // passed on for the log line.
  if (!IsColumnOnBoard(*column, text.c_str())) return false;
  if (!CanDropInColumn(*column)) {
    LogMessage("Move refused: column %d is full (%s)", *column, text.c_str());
    return false;
  }
  return true;
}

void TGame::ColumnClicked(int column) {
  if (mBusy) return;
  // Between sending a move and NextTurn, mMoveSent stays true, so a quick second click is refused
  // instead of sending a second move.
  if (mCurrentSide != mPlayerId || !CanMoveNow() || mMovePending || mMoveSent) {
    OnMoveRefused();
    return;
  }
  if (!CanDropInColumn(column)) {
    LogMessage("TGame: column %d takes no checker", column);
    return;
  }
  mMoveSent = true;
  // The move is not played here; it returns as a command, so that local and online games take the
  // same path.
  SendGameMessage(str::Format("@MOVE %s", FormatMove(column).c_str()));
}

void TGame::DoMsg(const str& text, int sender) {
  LogMessage("DoMsg: %s (%d)", text.c_str(), sender);
  if (!mActive) return;
  // The general "@" test further down has to stay behind the specific commands, or it would
  // swallow them.
  if (StartsWith(text, "@PLAYER")) {
    SendGameMessage("@GAMEMODE:" + GetGameMode());
    // Receiving this command is what makes this side player 1; without it the number keeps its
    // initial 0.
    mPlayerId = 1;
  } else if (text == "@SEEDED") {
    SeedRandom();
    // Both sides seed their generators, but only player 0 asks for the start, so an online match
    // gets one "@START".
    if (mPlayerId == 0 && mMode != "single") SendGameMessage("@START");
  } else if (StartsWith(text, "@NAME")) {
    DoName(text);
  } else if (StartsWith(text, "@RESTART")) {
    DoRestart();
  } else if (text == "@START") {
    DoStart();
  } else if (StartsWith(text, "@")) {
    // A "@MOVE" ends up here in the base game; a derived game that plays moves has to catch it in
    // its own DoMsg.
    CallScriptHook(text, sender);
  } else {
    ASSERT(false && "Unknown command");
  }
}

void TGame::DoName(const str& text) {
  // Six characters are the five of "@NAME" and one separator: "@NAME Bob" gives "Bob", and a bare
  // "@NAME" gives an empty name.
  str name = text.length() > 6 ? str(text.c_str() + 6) : str();
  TModalWindow* modal = mGameWindow ? mGameWindow->GetParentModal() : nullptr;
  TWindow* phrase = modal ? modal->FindChild("phrase") : nullptr;
  TButton* button = dynamic_cast<TButton*>(phrase);
  ASSERT(button);
  if (button) button->SetLabel(name);
  // The name also becomes the prefix the listener compares with, so messages queued under the old
  // prefix no longer match.
  mMessagePrefix = name;
}

void TGame::DoRestart() {
  *mRoundFlag = 0;
  // A fresh flag is allocated instead of reusing the old one: holders from the previous round keep
  // reading 0, while new holders read 1.
  mRoundFlag.reset(new int(1));
  if (mGameWindow) {
    TWindow* button = mGameWindow->FindChild("dropbutton");
    // Whichever button is found, the drop button first, is taken off its parent before the window
    // manager deletes it.
    if (button)
      DoMsg("@DROP", -1);
    else
      button = mGameWindow->FindChild("newgamebutton");
    if (button && button->GetParent() && GetWindowManager()) {
      button->GetParent()->RemoveChild(button);
      GetWindowManager()->DeleteWindow(button);
    }
  }
  if (mPlayers[1] && !mPlayers[1]->IsHuman()) {
    // Deletes the old computer player; a new one is made only when the game is not enhanced.
    SetPlayer(1, nullptr);
    if (!mIsEnhanced) {
      mPlayers[1] = MakeComputerPlayer();
      if (mPlayers[1]) mPlayers[1]->SetGame(this);
    }
  }
  ResetGame();
}

void TGame::DoStart() {
  mStartReceived = true;
  if (mState != 2) {
    if (mMode == "single") mMessagePrefix = mMode;
    mState = 2;
  }
  // Cancels the flip inside NextTurn, so the starting side is kept: 0 becomes -1 and then -2 & 1 =
  // 0, while 1 becomes 0 and then -1 & 1 = 1.
  --mCurrentSide;
  NextTurn();
  if (TGameInfo* info = GetGameInfo()) info->SelectGame(this);
  if (!mGameWindow) CreateGameWindow();
  if (!mIsEnhanced) {
    if (!mPlayers[0]) {
      mPlayers[0] = new TLocalPlayer();
      mPlayers[0]->SetGame(this);
    }
    if (!mPlayers[1]) {
      mPlayers[1] = MakeComputerPlayer();
      if (mPlayers[1]) mPlayers[1]->SetGame(this);
    }
  }
}

void TGame::CallScriptHook(const str& text, int sender) {
  TWindowManager* wm = GetWindowManager();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  lua_State* L = script ? script->GetState() : nullptr;
  if (!L) {
    LogMessage("Failed to run function");
    return;
  }
  // The stack height is remembered so that both the early exit and the normal end can restore it,
  // whatever the call leaves behind.
  int top = lua_gettop(L);
  lua_getglobal(L, "HandleMessage");
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    LogMessage("Failed to run function");
    return;
  }
  lua_pushstring(L, text.c_str());
  lua_pushnumber(L, sender);
  PushGameInfo(L, this);
  // The three arguments are the command text, the sender and the game information, in the order
  // pushed.
  if (script->RunFunction(3, 0) != 0) LogMessage("Failed to run function");
  lua_settop(L, top);
}

void TGame::InitBoardGraphics(const str& mode, const str& baseFolder, bool makeGraphics) {
  mMode = mode;
  if (mode == "single") mMessagePrefix = mode;
  mBoard.SetGame(this);
  // Without graphics only the mode, the prefix and the board's link to the game are set, and the
  // list of squares is left as it was.
  if (!makeGraphics) return;
  TGameInfo* info = GetGameInfo();
  const TBoardLayout& l = mBoardLayout;
  // A board not yet sized has the dimensions -1 by -1; clamping to zero keeps the product below
  // from asking for a square.
  int w = std::max(0, mBoard.GetWidth()), h = std::max(0, mBoard.GetHeight());
  boost::shared_ptr<TTexture> leg = info ? info->GetAssets().GetTexture(baseFolder + "/leg") : boost::shared_ptr<TTexture>();
  if (leg) {
    TSpriteRef left = TSprite::Create(100, leg);
    left->SetRegistrationPoint(TVec2(0, 0));
    left->SetPosition(TVec2(l.mX - 16, l.mY));
    TSpriteRef right = TSprite::Create(100, leg);
    right->SetRegistrationPoint(TVec2(0, 0));
    right->SetPosition(TVec2(l.mX + w * l.mXSpacing - 5, l.mY));
    right->mDrawFlags |= kSpriteMirrorX;
    AddSprite(left);
    AddSprite(right);
  }
  boost::shared_ptr<TTexture> square = info ? info->GetAssets().GetTexture(baseFolder + "/square") : boost::shared_ptr<TTexture>();
  mSquareSprites.assign(size_t(w * h), TSpriteRef());
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      // Squares are numbered row by row: with width 7, cell (3,2) has index 3 + 2 * 7 = 17 and is
      // created with 117.
      TSpriteRef s = TSprite::Create(100 + x + y * w, square);
      s->SetVisible(true);
      s->SetPosition(TVec2(l.mX + x * l.mXSpacing, l.mY + y * l.mYSpacing));
      s->SetRegistrationPoint(TVec2(0, 0));
      mSquareSprites[size_t(x + y * w)] = s;
      AddSprite(s);
    }
}

void TGame::AddSprite(const boost::shared_ptr<TSprite>& sprite) {
  if (sprite) mSprites.AddSprite(sprite);
}

bool TGame::RemoveSprite(const boost::shared_ptr<TSprite>& sprite) {
  if (!sprite) return false;
  return mSprites.RemoveSprite(sprite);
}

int TGame::RandomInt(int low, int high) { return mRandom.RandomRange(low, high); }

TMPGameSocket* TGame::GetSocket() {
  // Looked up on first use and then kept; while no socket is found, each call tries again.
  if (!mGameSocket && GetGameInfo()) mGameSocket = GetGameInfo()->GetDispatch()->GetGameSocket();
  return mGameSocket;
}


void TGame::CreateNetworkPlayers() {
  // The lowest bit picks the local side, so player number 1 sits on side 1 and the remote player
  // gets side 0.
  int local = mPlayerId & 1;
  SetPlayer(local, new TLocalPlayer());
  SetPlayer(1 - local, new TRemotePlayer());
  mPlayers[0]->SetGame(this);
  mPlayers[1]->SetGame(this);
}

str TGame::GetPlayerName(bool opponent) {
  TGameInfo* info = GetGameInfo();
  if (info && info->IsMultiplayer()) return opponent ? mOpponentName : info->GetUserName();
  if (opponent) {
    TWindowManager* wm = GetWindowManager();
    TStringTable* table = wm ? wm->GetStringTable() : nullptr;
    str out;
    return table ? table->GetString(&out, "computer", 0, nullptr) : str("computer");
  }
  return TProfileManager::Get() ? TProfileManager::Get()->GetCurrentUserName() : str();
}

void TGame::AddChatLine(const str& text, int sender) {
  // Chat texts and names come from players: shown as text, never as
  // mark-up of ours.
  str plain = EscapeMarkup(text);
  str line;
  const char* sound;
  // The own line comes back with the own number on the game socket (the
  // chat window echoes it); -1 is the own line of a game without one.
  TMPGameSocket* socket = GetSocket();
  // Checked before the system case below, so a line carrying the own number is shown under the own
  // name.
  bool own = sender == -1 || (socket && socket->GetPlayerId() >= 0 && sender == socket->GetPlayerId());
  if (own) {
    line = EscapeMarkup(GetPlayerName(false)) + ": " + plain;
    sound = "assets/audio/common/sfx_chat_enter.ogg?group=1000";
  } else {
    sound = "assets/audio/common/sfx_chat_receive.ogg?group=1000";
    line = sender == 0 ? str("<i>SYSTEM</i>: ") + plain : EscapeMarkup(GetPlayerName(true)) + ": " + plain;
  }
  TGameInfo* info = GetGameInfo();
  // Without a registry there is no chat output to write to, and the line is dropped.
  if (!info) return;
  info->AppendChatOutput(line);
  if (boost::shared_ptr<TSound> s = info->GetAssets().GetSound(sound)) s->Play(false);
}

TLuaTable* TGame::GetCheckerTable(const str& name) {
  if (!mCheckerScript) return nullptr;
  TLuaTable* table = mCheckerScript->GetGlobalTable(name.c_str());
  if (!table) LogMessage("Table not found ! '%s'", name.c_str());
  return table;
}

void TGame::CloseWindows() {
  TWindowManager* wm = GetWindowManager();
  if (!wm) return;
  for (;;) {
    TModalWindow* top = wm->GetTopModal();
    // Stops at a modal with fewer than two ancestors. That one is kept and only emptied below,
    // while those above it are popped.
    if (!top || !top->GetParent() || !top->GetParent()->GetParent()) break;
    LogMessage("TGame::CloseWindows: closing %s", top->GetName().c_str());
    wm->PopModal();
    if (wm->GetTopModal() == top) break;  // refused: never loop
  }
  TModalWindow* top = wm->GetTopModal();
  if (!top) return;
  LogMessage("TGame::CloseWindows: destroying children of and resetting %s", top->GetName().c_str());
  top->DestroyChildren();
  top->SetSize(0, 0);
  top->SetPosition(0, 0);
}

TPlayer* TGame::GetPlayer(int side) const { return side == 0 || side == 1 ? mPlayers[side] : nullptr; }

void TGame::SetPlayer(int side, TPlayer* player) {
  // Ownership passes to the game even on a bad side number, which is why the rejected player is
  // deleted.
  if (side != 0 && side != 1) {
    delete player;
    return;
  }
  // Setting the same player again must not delete it, or the slot would hold a dangling pointer.
  if (mPlayers[side] != player) delete mPlayers[side];
  mPlayers[side] = player;
}

// A count, not a switch: if two tasks raise it and one ends, it goes from 2 to 1 and the game
// still counts as animating.
void TGame::Animating(bool on) {
  if (on)
    ++mAnimatingCount;
  else if (mAnimatingCount > 0)
    --mAnimatingCount;
  LogMessage("Setting ANIMATING to %s", mAnimatingCount > 0 ? "TRUE" : "FALSE");
}

int TGame::GetLineScore(int length) const {
  if (!mScoring) return 0;
  return TruncToInt(mScoring->GetNumberAt(length, 0.0));
}

// Covers each column, row and diagonal once. Row 0 starts the diagonals going down both ways, and
// the side edges add those starting at lower rows. A board 7 wide and 6 high takes 3 * 7 + 6 + 2 *
// 5 = 37 scans.
int TGame::FindLines(TLineList& lines) {
  int w = mBoard.GetWidth(), h = mBoard.GetHeight();
  for (int x = 0; x < w; ++x) {
    ScanLine(lines, x, h - 1, 0, -1);
    ScanLine(lines, x, 0, 1, 1);
    ScanLine(lines, x, 0, -1, 1);
  }
  for (int y = 0; y < h; ++y) {
    ScanLine(lines, 0, y, 1, 0);
    // Row 0 is left out because the column loop has already scanned the diagonals from both top
    // corners; including it would record their lines twice.
    if (y > 0) {
      ScanLine(lines, 0, y, 1, 1);
      ScanLine(lines, w - 1, y, -1, 1);
    }
  }
  int filled = 0;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      if (mBoard.IsOccupied(x, y)) {
        ++filled;
        // Ageing the checkers has to wait until all scans are done, since the runs read these
        // states to decide what counts.
        mBoard.GetChecker(x, y)->SetPlaceState(0);
      } else if (mBoard.IsBlocked(x, y)) {
        ++filled;
      }
    }
  return filled;
}

void TGame::ScanLine(TLineList& lines, int x, int y, int dx, int dy) {
  TLineRun run(this, &lines);
  int w = mBoard.GetWidth(), h = mBoard.GetHeight();
  for (; x >= 0 && x < w && y >= 0 && y < h; x += dx, y += dy) run.AddCell(mBoard.GetChecker(x, y), x, y);
  // A run that reaches the edge meets no empty cell to end it, so it is closed here.
  run.Close();
}

void TGame::AddLine(TLineList& lines, const TBoardCell* cells, int length, int color, int score) {
  // Keeps the copy within the record's fixed array.
  length = std::clamp(length, 0, kMaxLineCells);
  TLineRecord record;
  std::copy(cells, cells + length, record.mCells);
  record.mLength = length;
  record.mColor = color;
  record.mScore = score;
  lines.push_front(record);
  str text = str::Format("  Adding: %d: ", length);
  for (int i = 0; i < length; ++i) text += str::Format(" (%d,%d)", cells[i].x, cells[i].y);
  LogMessage("%s", text.c_str());
}

TLineRun::TLineRun(TGame* game, TLineList* lines)
    : mGame(game), mLines(lines), mCountPlayedOnly(game->GetCountPlayedOnly()) {
  Reset();
}

void TLineRun::Reset() {
  mCount = 0;
  mHasJustPlaced = mHasMoved = mHasOld = false;
  // The value 2 stands for a run that has no colour yet, so the first checker fed in sets it.
  mColor = 2;
}

bool TLineRun::AddCell(const TCheckerPtr& checker, int x, int y) {
  // An empty cell, a colourless checker or a block ends the run and joins none.
  if (!checker || checker->GetColor() == eNoColor || checker->GetColor() == eBlockColor) return Close();
  if (mColor != 2 && checker->GetColor() != mColor) {
    bool kept = Close();
    // The checker that ended the old run starts the next one. Close has reset the colour, so the
    // nested call does not come back here, and the result still tells about the old run.
    AddCell(checker, x, y);
    return kept;
  }
  // Runs longer than a record holds keep their first cells; no board in
  // use is that wide.
  if (mCount < kMaxLineCells) mCells[mCount] = {x, y};
  ++mCount;
  mColor = checker->GetColor();
  switch (checker->GetPlaceState()) {
    case 0: mHasOld = true; break;
    case 1: mHasJustPlaced = true; break;
    case 2: mHasMoved = true; break;
    default: break;
  }
  return false;
}

bool TLineRun::Close() {
  // Three checkers, one moved and two old, are dropped while mCountPlayedOnly is true and kept
  // when it is false. Four old ones are kept either way, and a single checker is not.
  bool kept = mCount >= 2 &&
              (mHasJustPlaced || (mHasMoved && mHasOld && !mCountPlayedOnly) || mCount >= 4);
  // The score is looked up with the full count even when the stored cells are cut off at the
  // record's limit.
  if (kept) mGame->AddLine(*mLines, mCells, std::min<int>(mCount, kMaxLineCells), mColor, mGame->GetLineScore(mCount));
  // Needed for rejected runs too, or their states and count would leak into the next run on the
  // same line.
  Reset();
  return kept;
}
