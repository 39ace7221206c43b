// A build without the lobby web client: every lobby request fails at once
// as an unreachable lobby would, so the game stays usable offline. Built
// only when lobbyclient.cpp is absent (src/CMakeLists.txt).
#include "httprequest.h"
#include "log.h"
#include "mpdispatch.h"

namespace {
// Writes the log line and nothing more; the callers follow it with LobbyConnectionFailed, which
// resets the state and closes the sockets.
void NoLobby(TMPNotify* notify) { notify->OnLogMessage("HTTP connection to lobby failed."); }
}  // namespace

void TMPDispatch::LoadSettings(str) {}
str TMPDispatch::GetServerURL(bool login) { return login ? mLoginServer : mLobbyServer; }
void TMPDispatch::NewRequest(str) {}
void TMPDispatch::AddCommonParams() {}

// Fails within the call instead of waiting for UpdateLobby. The running state is set first so that
// the failure is logged with it, and the state is idle again on return.
str TMPDispatch::Login(str user, str, bool) {
  mRoomsReceived = false;
  mRetries = 0;
  mUserName = user;
  mState = kMPDispatchLoginRunning;
  mChatNotify->OnGameMessage("%LOGIN%", 7, -1);
  NoLobby(mChatNotify);
  LobbyConnectionFailed();
  return "_failure_";
}

// With onlyWhenIdle set, a call during another request is dropped, so it cannot overwrite that
// request's state.
void TMPDispatch::RequestLobbyRooms(bool onlyWhenIdle) {
  if (onlyWhenIdle && mState != kMPDispatchIdle && mState != kMPDispatchRoomsKnown) return;
  mState = kMPDispatchRoomsRunning;
}

// An index outside the room list is ignored. Having no chat socket counts as a failed connection.
void TMPDispatch::ChatRoom(int index) {
  if (index < 0 || index >= int(mRooms.size())) return;
  str note = "%CHATROOMNAME%=" + mRooms[size_t(index)].name;
  mChatNotify->OnGameMessage(note.c_str(), note.length(), -1);
  if (!mChatSocket || !mChatSocket->Connect(mRooms[size_t(index)])) LobbyConnectionFailed();
}

void TMPDispatch::NewGame(str type, int, str) {
  mPrivate = false;
  str note = "%TYPE%=" + type;
  mGameNotify->OnGameMessage(note.c_str(), note.length(), -1);
  mState = kMPDispatchGamesRunning;
}

void TMPDispatch::JoinGame(str) {
  mPrivate = true;
  // The number is the length of the text, seven for "%TYPE%=" plus four for "game", and must
  // change with it.
  mGameNotify->OnGameMessage("%TYPE%=game", 11, -1);
  mState = kMPDispatchGamesRunning;
}

// UpdateLobby does not act on the state set here, so the returned text is what reports the
// failure.
str TMPDispatch::CreateGameCode(int, str) {
  mPrivate = true;
  mGameNotify->OnGameMessage("%TYPE%=newgame", 14, -1);
  mState = kMPDispatchCodeFailed;
  return "___ERRORCONNECTING___";
}

bool TMPDispatch::SendAbuse(str, str, str, str) {
  LogMessage("SendAbuse failed:\n%s", "");
  return false;
}

bool TMPDispatch::ParseNewGames(std::vector<SMPGame>& list) {
  list.clear();
  return false;
}

// The state is logged before it is reset; once idle, the next UpdateLobby does not report the same
// failure again.
void TMPDispatch::LobbyConnectionFailed() {
  LogMessage("TMPDispatch::LobbyConnectionFailed() in state %d", mState);
  mChatNotify->OnConnected(false, GetFailureReason());
  mState = kMPDispatchIdle;
  CloseSocket(mChatSocket);
  CloseSocket(mGameSocket);
}

// Tells the game listener, not the chat listener, yet closes both sockets.
void TMPDispatch::GameConnectionFailed() {
  LogMessage("TMPDispatch::GameConnectionFailed() in state %d", mState);
  mGameNotify->OnConnected(false, GetFailureReason());
  CloseSocket(mChatSocket);
  CloseSocket(mGameSocket);
  mState = kMPDispatchIdle;
}

void TMPDispatch::UpdateLobby() {
  // No request ever runs: a room or game request fails on the next poll.
  if (mState == kMPDispatchRoomsRunning) {
    NoLobby(mChatNotify);
    LobbyConnectionFailed();
  } else if (mState == kMPDispatchGamesRunning) {
    LogMessage("kGettingGameNames: Net connection failure");
    GameConnectionFailed();
  }
}
