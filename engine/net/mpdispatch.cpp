#include "engine/net/mpdispatch.h"

#include "engine/net/httprequest.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/sound/sound.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

MPNotifyNULL gStandBy;

void DropNotify(TMPNotify*& notify) {
  if (notify != &gStandBy) delete notify;
  notify = &gStandBy;
}

// A new notification gets a new socket; the old pair goes.
void ReplaceNotify(TMPNotify*& notify, TMPGameSocket*& socket, TMPNotify* next, TMPLoginSource* login) {
  delete socket;
  socket = nullptr;
  DropNotify(notify);
  if (!next) return;
  notify = next;
  socket = new TMPGameSocket(next, login);
}

}  // namespace

TTaskList* TMPDispatch::MainTasks() {
  TPlatform** holder = TPlatform::GetInstanceHolder();
  return holder && *holder ? (*holder)->GetMainTaskList() : nullptr;
}

TWindowScript* TMPDispatch::Script() {
  TWindowManager* wm = TWindowManager::Get();
  return wm ? wm->GetScript() : nullptr;
}

void TMPDispatch::RunFixedScript(const char* code) {
  if (TWindowScript* s = Script()) s->DoLuaString(code);
}

TMPDispatchTask::TMPDispatchTask(TMPDispatch* dispatch) : mDispatch(dispatch) { Schedule(kPeriodMs, true, true, false); }

bool TMPDispatchTask::Animate() {
  if (!mDispatch) return false;
  mDispatch->Update();
  return true;
}

TMPNotify* TMPDispatch::NullNotify() { return &gStandBy; }

TMPDispatch::TMPDispatch(str guid, str settings)
    : mChatNotify(&gStandBy), mGameNotify(&gStandBy), mLocale("en"), mGuid(guid) {
  if (!settings.empty()) LoadSettings(settings);
  mPollTask = new TMPDispatchTask(this);
  if (TTaskList* tasks = MainTasks()) {
    tasks->Add(mPollTask);
  } else {
    // No main list to own it: the dispatch is polled by whoever made it.
    delete mPollTask;
    mPollTask = nullptr;
  }
}

TMPDispatch::~TMPDispatch() {
  // The main list deletes the task on its next run; a list already emptied
  // (or gone with the platform) has deleted it itself.
  TTaskList* tasks = MainTasks();
  if (mPollTask && tasks && tasks->Contains(mPollTask)) mPollTask->Detach();
  mPollTask = nullptr;
  // Sockets first: closing one reports to its notification.
  delete mGameSocket;
  mGameSocket = nullptr;
  delete mChatSocket;
  mChatSocket = nullptr;
  DropNotify(mChatNotify);
  DropNotify(mGameNotify);
  delete mHttp;
  mHttp = nullptr;
  delete mAbuseHttp;
  mAbuseHttp = nullptr;
}

void TMPDispatch::SetChatNotify(TMPNotify* notify) { ReplaceNotify(mChatNotify, mChatSocket, notify, this); }

void TMPDispatch::SetGameNotify(TMPNotify* notify) { ReplaceNotify(mGameNotify, mGameSocket, notify, this); }

int TMPDispatch::GetFailureReason() const {
  switch (mState) {
    case kMPDispatchLoginRunning:
      return kMPNoLoginAnswer;
    case kMPDispatchLoginAnswered:
      return kMPLoginRefused;
    case kMPDispatchCodeFailed:
    case kMPDispatchRoomsRunning:
    case kMPDispatchGamesRunning:
      return kMPLobbyFailed;
    case kMPDispatchNoSuchGame:
      return kMPUnknownGame;
    case kMPDispatchBadPassword:
      return kMPWrongPassword;
    default:
      return kMPOtherFailure;
  }
}

void TMPDispatch::CloseSocket(TMPGameSocket* socket) {
  if (!socket) return;
  socket->SetState(kMPClosing);
  socket->Close();
}

void TMPDispatch::Update() {
  // A read may report to a notification that replaces the other socket;
  // each pointer is read again before use.
  if (mGameSocket) mGameSocket->ReadMessages();
  if (mChatSocket) mChatSocket->ReadMessages();
  UpdateLobby();
  AbusePending();
}

void TMPDispatch::DoAccept(bool accept) {
  if (!mGameSocket) return;
  if (accept) {
    mGameSocket->SendGameMessage("%ACCEPT%");
    mPrivate = false;
    return;
  }
  mGameSocket->SendGameMessage("%REJECT%");
  mGameNotify->OnGameMessage("%REJECTING%", 11, -1);
  if (mGameSocket) mGameSocket->SendGameState(1);
}

void TMPDispatch::AbortGame() {
  if (mGameNotify != &gStandBy) {
    mGameNotify->OnLogMessage("User aborted game");
    if (mChatSocket && mGameSocket && mChatSocket->GetState() == kMPJoined && mGameSocket->GetState() == kMPJoined)
      mChatNotify->OnGameMessage("%INROOM%", 8, -1);
  }
  CloseSocket(mGameSocket);
  if (mState == kMPDispatchCodeFailed || mState == kMPDispatchNoSuchGame || mState == kMPDispatchGamesRunning)
    mState = kMPDispatchIdle;
}

void TMPDispatch::CancelCode() {
  CloseSocket(mGameSocket);
  if (mChatSocket && mChatSocket->GetState() == kMPJoined) mChatSocket->SendGameMessage("@DELETEGAME");
}

bool TMPDispatch::IsGameOpen() const { return mGameSocket && mGameSocket->GetState() == kMPJoined; }

void TMPDispatch::LeaveRoom() { CloseSocket(mChatSocket); }

bool TMPDispatch::GameIsPrivate() const { return mGameSocket && mGameSocket->GetState() == kMPJoined && mPrivate; }

str TMPDispatch::GetGuestPassword() {
  // A guest's password is a secret of this profile store, made once; the
  // machine's GUID travels with every lobby request and cannot serve.
  if (!mGuestPassword.empty()) return mGuestPassword;
  if (mPasswordStore) mGuestPassword = mPasswordStore->Load();
  if (mGuestPassword.empty()) {
    uint32_t a[4], b[4];
    CreateGuid(a);
    CreateGuid(b);
    mGuestPassword = str::Format("%08x%08x%08x%08x%08x%08x%08x%08x", a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
    if (mPasswordStore) mPasswordStore->Save(mGuestPassword);
  }
  return mGuestPassword;
}

int TMPDispatch::ScriptLoginResult(lua_State* L) {
  str result = LoginResult();
  // Outside the window script's coroutine nothing would resume a pause.
  if (result.empty() && !LuaCanYield(L)) result = WaitLogin();
  return luabind::Push(L, result);
}

int TMPDispatch::ScriptGameCodeResult(lua_State* L) {
  // Outside the window script's coroutine nothing would resume a pause.
  if (!LuaCanYield(L))
    while (mCodePending) {
      if (TPlatform* p = GetPlatform()) p->Sleep(32);
      UpdateGameCode();
    }
  if (mCodePending) {
    lua_pushnil(L);
    return 1;
  }
  return luabind::Push(L, mCodeResult);
}

int TMPDispatch::ScriptAbuseResult(lua_State* L) {
  if (!LuaCanYield(L))
    while (AbusePending())
      if (TPlatform* p = GetPlatform()) p->Sleep(32);
  if (AbusePending()) {
    lua_pushnil(L);
    return 1;
  }
  return luabind::Push(L, mAbuseSent);
}

void TMPDispatch::RegisterScriptFunctions() {
  TWindowScript* script = Script();
  if (!script) return;
  lua_State* L = script->GetState();
  // The login waits for the lobby in the script, which lets the main loop
  // turn (frames, input, Cancel) while the answer comes.
  LuaSetGlobalClosure(L, "StartLogin", [&] { LuaBindMethod(L, this, &TMPDispatch::StartLogin); });
  LuaSetGlobalClosure(L, "LoginResult", [&] { LuaBindRaw(L, this, &TMPDispatch::ScriptLoginResult); });
  LuaSetGlobalClosure(L, "CancelLogin", [&] { LuaBindMethod(L, this, &TMPDispatch::CancelLogin); });
  // One wait for every lobby answer: its result function answers `pending`
  // until the lobby has spoken.
  script->DoLuaString(
      "function AwaitLobby(result, pending)\n"
      "  local answer = result()\n"
      "  while answer == pending do\n"
      "    Pause(16)\n"
      "    answer = result()\n"
      "  end\n"
      "  return answer\n"
      "end\n"
      "function Login(user, password, account)\n"
      "  StartLogin(user, password, account)\n"
      "  return AwaitLobby(LoginResult, '')\n"
      "end\n");
  LuaSetGlobalClosure(L, "DoAccept", [&] { LuaBindMethod(L, this, &TMPDispatch::DoAccept); });
  LuaSetGlobalClosure(L, "ChatRoom", [&] { LuaBindMethod(L, this, &TMPDispatch::ChatRoom); });
  LuaSetGlobalClosure(L, "NewGame", [&] { LuaBindMethod(L, this, &TMPDispatch::NewGame); });
  LuaSetGlobalClosure(L, "GameIsPrivate", [&] { LuaBindMethod(L, this, &TMPDispatch::GameIsPrivate); });
  // The game code and the abuse report wait the same way.
  LuaSetGlobalClosure(L, "StartAbuse", [&] { LuaBindMethod(L, this, &TMPDispatch::StartAbuse); });
  LuaSetGlobalClosure(L, "AbuseResult", [&] { LuaBindRaw(L, this, &TMPDispatch::ScriptAbuseResult); });
  LuaSetGlobalClosure(L, "StartGameCode", [&] { LuaBindMethod(L, this, &TMPDispatch::StartGameCode); });
  LuaSetGlobalClosure(L, "GameCodeResult", [&] { LuaBindRaw(L, this, &TMPDispatch::ScriptGameCodeResult); });
  LuaSetGlobalClosure(L, "CancelGameCode", [&] { LuaBindMethod(L, this, &TMPDispatch::CancelGameCode); });
  script->DoLuaString(
      "function SendAbuse(name, abuser, category, text)\n"
      "  StartAbuse(name, abuser, category, text)\n"
      "  return AwaitLobby(AbuseResult, nil)\n"
      "end\n"
      "function CreateGameCode(maximum, name)\n"
      "  StartGameCode(maximum, name)\n"
      "  return AwaitLobby(GameCodeResult, nil)\n"
      "end\n");
  LuaSetGlobalClosure(L, "ResetPrivateGame", [&] { LuaBindMethod(L, this, &TMPDispatch::ResetPrivateGame); });
  LuaSetGlobalClosure(L, "JoinGame", [&] { LuaBindMethod(L, this, &TMPDispatch::JoinGame); });
  LuaSetGlobalClosure(L, "RequestLobbyRooms", [&] { LuaBindMethod(L, this, &TMPDispatch::RequestLobbyRooms); });
  LuaSetGlobalClosure(L, "AbortGame", [&] { LuaBindMethod(L, this, &TMPDispatch::AbortGame); });
}
