// The city match's commands and its move text.
#include <cstdlib>
#include <cstring>

#include "engine/sprite/animation.h"
#include "game/city/citymatch.h"
#include "game/classic/classicgame.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/window/window.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

// Text commands, both this program's own and those from the other player, are turned here into
// changes of match state. DoMsg tests the text against one command after another and returns at
// the first that applies; what it leaves over goes to TGame::DoMsg. A move is only recorded, as
// slot, column and a pending flag, while a restart first clears what the old round left running.
// FormatMove writes the comma-separated fields that the move branch reads back.
bool Begins(const str& text, const char* prefix) { return strncmp(text.c_str(), prefix, strlen(prefix)) == 0; }

// A decimal number at p, or false (with *end at p) when there is none or it
// is out of range.
bool ReadNumber(const char* p, int* value, const char** end) {
  char* e = nullptr;
  long v = std::strtol(p, &e, 10);
  *end = e;
  // The range is tested on the long, before the narrowing to int, so "100001" or an overflowing
  // number is refused.
  if (e == p || v < -100000 || v > 100000) return false;
  *value = int(v);
  return true;
}

}  // namespace

void TMetroGame::DoMsg(const str& text, int sender) {
  bool multi = IsMultiplayerMatch();
  int own = OwnNumber();
  // Sender -1 is the program itself, so a match without a connection can still send itself
  // commands without their counting as the opponent's.
  bool fromOther = sender != -1 && sender != own;
  if (Begins(text, "@MAKEFLASH")) {
    if (!multi || fromOther) LogMessage("Accepted @MAKEFLASH");
    return;
  }
  if (Begins(text, "@PLRNAME")) {
    if (!fromOther) return;
    // Nine characters cover the command and one separator: "@PLRNAME Bob" gives "Bob", and a bare
    // "@PLRNAME" gives an empty name.
    SetOpponentName(text.length() > 9 ? str(text.c_str() + 9) : str());
    SetPlayerHilight(false, mPlayerId);
    SetPlayerHilight(false, 1 - mPlayerId);
    return;
  }
  if (text == "@NOP") return;
  // From eStateStarting on, this test fails and the exit reaches TGame::DoMsg at the end instead.
  if (text == "@EXIT" && mMatchState < eStateStarting) {
    if (multi && !mGameWindow) {
      LogMessage("TRACE:TMetroGame::DoMsg %s, %d", "game/metrogame", 778);
      TGame::DoMsg(text, sender);
    } else {
      LogMessage("TRACE:TMetroGame::DoMsg %s, %d", "game/metrogame", 783);
      mExitRequested = true;
    }
    return;
  }
  if (text == "@CLOSING") {
    if (!*mRoundFlag || mBusy || sender == own) return;
    if (mMatchState <= eStateIntroFade)
      mExitRequested = true;
    else
      TGame::DoMsg("@EXIT", sender);
    return;
  }
  if (Begins(text, "@GAMEMODE")) return;
  if (text == "@PAUSE") {
    // The other player's pause changes nothing here.
    if (sender == -1 || sender == own)
      if (TGameInfo* info = GetGameInfo()) info->Pause(true);
    return;
  }
  if (text == "@QRESTART") {
    SKV_ASSERT_AT(sender != -1 && "from!=-1", "game/metrogame", 827);
    // Index 1 holds this program's request and index 0 the other player's; the round restarts only
    // once both are set.
    mRestartRequested[sender == own ? 1 : 0] = true;
    if (mRestartRequested[0] && mRestartRequested[1]) DoMsg("@RESTART", -1);
    return;
  }
  if (text == "@RESTART") {
    // From either player: the Restart and Play again buttons send it, and
    // both programs start the new round from the same command.
    DoRestartCommand(text, sender);
    return;
  }
  if (text == "@DROP") {
    if (fromOther) {
      TGame::DoMsg(text, sender);
      return;
    }
    ClearActiveAnims();
    if (mMessage) SetMessageDisplayTime(800);
    if (KnockOffBoard(true) > 0) PlaySoundOnce("audio/common/sfx_win_checkers.ogg?group=1000");
    Schedule(1000, true, true, false);
    LogMessage("@DROP Game state %d", mMatchState);
    return;
  }
  if (text == "@DOFLASH") {
    // Only the other side's turn has a flash drop; it falls in the column
    // of the last move.
    if (mCurrentSide != mPlayerId && mCheckerInPlay && IsColumnOnBoard(mPendingMove, "@DOFLASH"))
      DropChecker(mPendingMove, mCheckerInPlay, 1);
    else
      LogMessage("@DOFLASH ignored (side %d, state %d)", mCurrentSide, mMatchState);
    return;
  }
  // The command may stand anywhere in the text, followed by column, slot, flash index and step
  // text. The slot defaults to 0 when only a column is given.
  if (strstr(text.c_str(), "@MOVE")) {
    LogMessage("@MOVE RECEIVED by %d", mPlayerId);
    ClearColumnArrow();
    const char* p = strstr(text.c_str(), "@MOVE");
    p += 5;
    if (*p == ' ') ++p;
    int column = 0, slot = 0;
    const char* end = p;
    if (!ReadNumber(p, &column, &end) || !IsColumnOnBoard(column, text.c_str())) {
      LogMessage("Move refused: no column on the board in '%s'", text.c_str());
      return;
    }
    if (*end == ',') {
      const char* q = end + 1;
      if (!ReadNumber(q, &slot, &end) || !IsHandSlot(slot)) {
        LogMessage("Move refused: no hand slot 0..%d in '%s'", kHandSlots - 1, text.c_str());
        return;
      }
      if (*end == ',') {
        int flash = 0;
        q = end + 1;
        // An empty flash field passes. A given index is only range-checked here, and the step text
        // after it is not read.
        if (*q != ',' && *q && (!ReadNumber(q, &flash, &end) || flash < 0 || flash > 0xffff)) {
          LogMessage("Move refused: bad flash index in '%s'", text.c_str());
          return;
        }
      }
    }
    // Stored only after every check has passed, so a refused command leaves the previous slot,
    // column and flag as they were.
    mMovePending = true;
    mSelectedSlot = slot;
    mPendingMove = column;
    LogMessage("Done playing checker");
    return;
  }
  TGame::DoMsg(text, sender);
}

void TMetroGame::DoRestartCommand(const str& text, int sender) {
  RunMatchScript("kGameClosed=true");
  bool renewPause = false;
  TWindowManager* wm = GetWindowManager();
  if (mPaused) {
    PauseGame(false);
    TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
    if (top && top->GetName() == "menu/pausemenu.lua") {
      LogMessage("@RESTART closing pause");
      wm->PopModal();
      // Only a pause whose menu was on top is renewed, after TGame has handled the restart.
      renewPause = true;
    }
  }
  RunMatchScript("Close('helptext');Close('helpwithimg');Close('mpwaitingforrestart');Close('gameover');");
  if (mAnimations) mAnimations->Stop();
  mAnimatingCount = 0;
  // A burn the old round began is over with it: the new round's first
  // landing passes the turn as any other.
  mFirePending = false;
  if (mMessage) {
    // Off the task list before the delete, or the list would keep a dangling pointer.
    RemoveGameTask(mMessage);
    delete mMessage;
    mMessage = nullptr;
  }
  Schedule(100, true, true, false);
  TGame::DoMsg(text, sender);
  if (mMatchState == eStateDropAnimation) mMatchState = eStateWaitingForGame;
  if (renewPause) PauseGame(true);
}

str TMetroGame::FormatMove(int column) {
  int sequence = 0;
  str step;
  // Without a flash the last two fields stay 0 and empty: column 3 with dialer position 2 gives
  // "3,2,0,".
  if (mColumnFlash.IsColumnFlashing(column)) {
    sequence = mColumnFlash.GetColumnSequence(column);
    step = mColumnFlash.GetStepText(mColumnFlash.GetSequenceEntry(sequence), [this] { return GetRandomSpecialType(); });
  }
  return str::Format("%d,%d,%d,%s", column, GetDialerPosition(), sequence, step.c_str());
}
