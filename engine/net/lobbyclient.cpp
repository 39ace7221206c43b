// The lobby half of the multiplayer dispatch: settings, the form posts to
// the lobby web service and the handling of its XML answers.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/net/httprequest.h"
#include "engine/net/lobbyclient.h"
#include "engine/base/log.h"
#include "engine/net/mpdispatch.h"
#include "engine/platform/platform.h"
#include "engine/base/xml.h"

namespace {
// Read by LoadSettings when it is handed no settings text.
const char kSettingsFile[] = "assets/settings.xml";
// Login results are strings: this marker, kFailure, another name offered by the lobby, or the
// empty string while the answer is still awaited.
const char kSuccess[] = "_success_";
const char kFailure[] = "_failure_";
// The game code's result when no code was obtained. An empty result means the game was created, so
// failure needs text of its own.
const char kErrorConnecting[] = "___ERRORCONNECTING___";
// What an abuse report's failure shows of the answer.
constexpr int kLoggedAnswer = 512;
// An abuse report is waited for at most this long.
constexpr int kAbuseWaitMs = 60000;

std::atomic<int> gAnswerWait{kLobbyAnswerWaitMs};

// Milliseconds from the platform's clock, or from the steady clock when there is no platform. The
// two need not share a starting point, so values are useful just as differences.
int Now() {
  if (TPlatform* p = GetPlatform()) return p->GetTime();
  using namespace std::chrono;
  return (int)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Blocks the calling thread; the waiting loops below use it between polls.
void Pause(int ms) {
  if (TPlatform* p = GetPlatform()) return p->Sleep(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Note(TMPNotify* notify, const str& text) {
  if (notify) notify->OnGameMessage(text.c_str(), text.length(), -1);
}

void Report(TMPNotify* notify, const str& text) {
  if (notify) notify->OnLogMessage(text);
}

}  // namespace

int LobbyAnswerWait() { return gAnswerWait; }
// Zero or a negative value restores the default: 500 sets half a second, 0 sets 16000 ms again.
void SetLobbyAnswerWait(int ms) { gAnswerWait = ms > 0 ? ms : kLobbyAnswerWaitMs; }

// Compares host and port as exact text, and both must match within the same record. An empty host
// or port is refused first, so a record with blank fields cannot match.
bool IsLobbyGameServer(const TMPDispatch& dispatch, const str& host, const str& port) {
  if (host.empty() || port.empty()) return false;
  for (const std::vector<SMPGame>* list : {&dispatch.GetRooms(), &dispatch.GetGames(), &dispatch.GetGameServers()})
    for (const SMPGame& g : *list)
      if (g.host == host && g.port == port) return true;
  return false;
}

// Non-empty text is parsed as the settings document itself; empty text means the settings file is
// loaded instead.
void TMPDispatch::LoadSettings(str text) {
  TXmlElement doc;
  if (text.empty())
    doc.LoadFile(str(kSettingsFile));
  else
    doc.ParseString(text.c_str());
  TXmlElement* settings = doc.FindChild(str("settings"));
  if (!settings) LogMessage("Lobby settings missing: no \"settings\" element");
  auto get = [settings](const char* name) { return settings ? settings->GetChildText(str(name)) : str(""); };
  // The slash lets callers append a bare verb: a configured value "base" becomes "base/", and
  // StartLogin then asks for "base/login".
  mLoginServer = get("loginserver") + "/";
  mLobbyServer = get("lobbyserver") + "/";
  mGameName = get("game");
  mGameVersion = get("gameversion");
  mServerVersion = get("serverversion");
  mLocale = get("locale");
}

// Loads the settings on first use. Testing the lobby's address is enough for both, because
// LoadSettings fills the two together.
str TMPDispatch::GetServerURL(bool login) {
  if (mLobbyServer.empty()) LoadSettings(str(""));
  return login ? mLoginServer : mLobbyServer;
}

// Login, room list, game and code requests share the single mHttp, so starting one deletes
// whichever came before. Callers then add their own parameters, call Start, and set mRequestTime
// and mState, which UpdateLobby needs to follow the request.
void TMPDispatch::NewRequest(str url) {
  if (mCodePending) {
    // Another request takes the lobby's line: the code's wait ends here.
    mCodePending = false;
    // With the flag cleared and a non-empty result set, a script or loop waiting for the code ends
    // with a failure instead of waiting on.
    mCodeResult = kErrorConnecting;
  }
  delete mHttp;
  mHttp = new THttpRequest();
  mHttp->SetURL(url, true, nullptr);
  // The answer is read as it arrives, off the main loop's path.
  mHttp->SetAnswerReader(LobbyAnswerReader());
  AddCommonParams();
}

void TMPDispatch::AddCommonParams() {
  ASSERT(mHttp);
  AddCommonParamsTo(mHttp);
}

// Takes the request as an argument so that the abuse report, which has its own THttpRequest,
// carries the same parameters as mHttp.
void TMPDispatch::AddCommonParamsTo(THttpRequest* http) {
  // An empty game name is taken as the sign that no settings have been loaded yet.
  if (mGameName.empty()) LoadSettings(str(""));
  if (!http) return;
  http->AddParam(str("game"), mGameName);
  http->AddParam(str("game_client_version"), mGameVersion);
  http->AddParam(str("game_server_version"), mServerVersion);
  http->AddParam(str("guid"), mGuid);
  http->AddParam(str("locale"), mLocale);
  // The lobby serves only its logins: every request after one names it.
  if (!mLoginGuid.empty()) http->AddParam(str("loginguid"), mLoginGuid);
}

namespace {
// Prefers the answer already built by the reader that NewRequest installed, and parses the raw
// data when there is no such reader. A null request gives an empty answer, whose hasLobby is
// false.
SLobbyAnswer ReadAnswer(THttpRequest* http) {
  if (auto* source = dynamic_cast<TLobbyAnswerSource*>(http ? http->GetReader() : nullptr)) return source->Answer();
  SLobbyAnswer answer;
  ReadLobbyAnswer(http ? http->GetData() : nullptr, &answer);
  return answer;
}

// The limit itself is still in time: with a wait of 16000, an elapsed 16000 ms goes on waiting and
// 16001 ms has timed out.
bool TimedOut(int since) { return Now() - since > LobbyAnswerWait(); }
}  // namespace

str TMPDispatch::Login(str user, str password, bool account) {
  StartLogin(user, password, account);
  return WaitLogin();
}

// Polls until LoginResult gives text. This ends even without an answer, since LoginResult applies
// the time limit.
str TMPDispatch::WaitLogin() {
  str result;
  while ((result = LoginResult()).empty()) Pause(32);
  return result;
}

void TMPDispatch::StartLogin(str user, str password, bool account) {
  // A second click waits for the same answer; another name or password
  // replaces the login still running.
  str key = user + "\n" + password + (account ? "\n1" : "\n0");
  // The match counts just while that login is running; once it has finished, the same name and
  // password start a new request.
  if (mLoginPending && key == mLoginKey) return;
  mLoginPending = true;
  mLoginKey = key;
  mLoginResult = "";
  // Game servers named under an earlier login are not carried into this one. Resetting
  // mRoomsReceived also means that a failure of the new login's first room list is reported, not
  // silently retried.
  mGameServers.clear();
  mRoomsReceived = false;
  mRetries = 0;
  mUserName = user;
  mState = kMPDispatchLoginRunning;
  Note(mChatNotify, str("%LOGIN%"));

  NewRequest(GetServerURL(true) + "login");
  mHttp->AddParam(str("username"), user);
  if (password.empty()) {
    // A guest's password is a secret of its own: the GUID travels in clear
    // with every request.
    mHttp->AddParam(str("password"), GetGuestPassword());
    mPasswordLogin = false;
  } else {
    mHttp->AddParam(str("password"), password);
  }
  // An account login must already exist, so "create" is sent just for the other kind.
  // mPasswordLogin later lets FinishLogin report a wrong password when the lobby gives no message.
  if (account) {
    mHttp->AddParam(str("qr"), str("true"));
    mPasswordLogin = true;
  } else {
    mHttp->AddParam(str("qr"), str("false"));
    mHttp->AddParam(str("create"), str("true"));
  }
  mHttp->Start(THttpRequest::kNoCacheWrite);
  mRequestTime = Now();
}

// Polling this is what completes a login, because UpdateLobby leaves a pending one alone. Later
// calls return the stored result, and an empty stored result reads as failure so that waiting
// loops end.
str TMPDispatch::LoginResult() {
  if (!mLoginPending) return mLoginResult.empty() ? str(kFailure) : mLoginResult;
  // A request that is missing, ended or out of time falls through to FinishLogin, which treats any
  // status but kDone as a failure.
  if (mHttp && mHttp->GetStatus() == THttpRequest::kRunning && !TimedOut(mRequestTime)) return str("");
  // Cleared before FinishLogin, whose notifications run other code: a nested LoginResult call then
  // returns at once instead of finishing the same login twice.
  mLoginPending = false;
  mLoginResult = FinishLogin();
  return mLoginResult;
}

// Ends the wait without notifying the chat side. The stored failure is what a waiting script gets
// from its next LoginResult call.
void TMPDispatch::CancelLogin() {
  if (!mLoginPending) return;
  LogMessage("Lobby login left by the player");
  mLoginPending = false;
  mLoginResult = kFailure;
  delete mHttp;
  mHttp = nullptr;
  mState = kMPDispatchIdle;
}

str TMPDispatch::FinishLogin() {
  // mState is still kMPDispatchLoginRunning here, so LobbyConnectionFailed reports
  // kMPNoLoginAnswer.
  if (!mHttp || mHttp->GetStatus() != THttpRequest::kDone) {
    Report(mChatNotify, str("HTTP connection to lobby failed."));
    LobbyConnectionFailed();
    return str(kFailure);
  }

  // From here on the lobby has answered, so a failure is reported as kMPLoginRefused unless a more
  // exact state is set below.
  mState = kMPDispatchLoginAnswered;
  SLobbyAnswer a = ReadAnswer(mHttp);
  if (!a.hasLobby) {
    if (a.hasTopError) Report(mChatNotify, a.topError);
    if (a.hasTopMessage) Note(mChatNotify, str("%ERROR%=") + a.topMessage);
    LobbyConnectionFailed();
    return str(kFailure);
  }
  if (a.hasLogin) {
    // Must be stored before the room request, which sends it as "loginguid".
    mLoginGuid = a.loginGuid;
    mIconURL = a.iconUrl;
    // Passes false because the state is now kMPDispatchLoginAnswered, which the idle check would
    // turn away. The call deletes the login's request; the answer in use here is a separate copy.
    RequestLobbyRooms(false);
    return str(kSuccess);
  }
  Report(mChatNotify, a.error);
  // The lobby proposes another name. That name becomes the login's result, and no connection
  // failure is reported.
  if (a.hasAlt) {
    mUserName = a.altName;
    return mUserName;
  }
  if (a.hasMessage)
    Note(mChatNotify, str("%ERROR%=") + a.message);
  else if (mPasswordLogin)
    mState = kMPDispatchBadPassword;
  LobbyConnectionFailed();
  return str(kFailure);
}

// With onlyWhenIdle a refresh gives way to whatever is running, since NewRequest would delete that
// request.
void TMPDispatch::RequestLobbyRooms(bool onlyWhenIdle) {
  if (onlyWhenIdle && mState != kMPDispatchIdle && mState != kMPDispatchRoomsKnown) return;
  NewRequest(GetServerURL(false) + "lobby");
  mHttp->Start(THttpRequest::kNoCacheWrite);
  mRequestTime = Now();
  mState = kMPDispatchRoomsRunning;
}

// One step of the lobby's state machine, run from Update. It returns at once while an answer is
// awaited, otherwise it passes the answer on or reports the failure, and then frees the request.
void TMPDispatch::UpdateLobby() {
  auto drop = [this] {
    delete mHttp;
    mHttp = nullptr;
  };
  switch (mState) {
    case kMPDispatchLoginRunning:
      // The login's answer waits for LoginResult.
      if (mLoginPending) return;
      [[fallthrough]];
    case kMPDispatchIdle:
    case kMPDispatchRoomsKnown:
      // Frees a finished request that its handler left behind, such as the one UpdateGameCode
      // keeps when the lobby offers another name.
      if (mHttp && mHttp->GetStatus() != THttpRequest::kRunning) drop();
      return;
    case kMPDispatchRoomsRunning: {
      if (!mHttp) return LobbyConnectionFailed();
      int status = mHttp->GetStatus();
      if (status == THttpRequest::kRunning && !TimedOut(mRequestTime)) return;
      // Also reached by a request still running past its time limit.
      if (status != THttpRequest::kDone) {
        // A refresh that fails after a first list keeps the old list.
        if (mRoomsReceived && ++mRetries <= 16) {
          // mRetries counts failures in a row and a good list resets it: failures 1 to 16 return
          // here to await the next refresh, and the 17th goes on to LobbyConnectionFailed.
          mState = kMPDispatchRoomsKnown;
          return drop();
        }
        return LobbyConnectionFailed();
      }
      bool parsed = ParseNewGames(mRooms);
      if (!parsed || mRooms.empty()) {
        Report(mChatNotify, str(parsed ? "No rooms available" : "Invalid response from lobby."));
        // An unusable or empty list is tolerated only while the player is joined to a room, and it
        // draws on the same 16 retries as a failed transfer. ParseNewGames has already replaced
        // mRooms, so the old list is gone here.
        if (mRoomsReceived && mChatSocket && mChatSocket->GetState() == kMPJoined && mRetries + 1 <= 16) {
          ++mRetries;
          mState = kMPDispatchRoomsKnown;
          return drop();
        }
        return LobbyConnectionFailed();
      }
      mChatNotify->OnGames(mRooms.data(), (int)mRooms.size());
      mRoomsReceived = true;
      mRetries = 0;
      mState = kMPDispatchRoomsKnown;
      return drop();
    }
    case kMPDispatchGamesRunning: {
      // StartGameCode uses this same state, so a pending code must be handled first or its answer
      // would be taken for an ordinary game list.
      if (mCodePending) return UpdateGameCode();
      if (!mHttp) return GameConnectionFailed();
      int status = mHttp->GetStatus();
      if (status == THttpRequest::kRunning && !TimedOut(mRequestTime)) return;
      if (status != THttpRequest::kDone) {
        LogMessage("kGettingGameNames: Net connection failure");
        return GameConnectionFailed();
      }
      // ParseNewGames may have set kMPDispatchNoSuchGame, which makes the failure below report
      // kMPUnknownGame.
      if (!ParseNewGames(mGames)) {
        LogMessage("kGettingGameNames: ParseNewGames failure");
        return GameConnectionFailed();
      }
      if (mGames.empty()) {
        LogMessage("kGettingGameNames: ParseNewGames returned no games");
        return GameConnectionFailed();
      }
      LogMessage("kGettingGameNames: received games; processing");
      mGameNotify->OnGames(mGames.data(), (int)mGames.size());
      mState = kMPDispatchIdle;
      return drop();
    }
    default:
      return;
  }
}

// Fills the list from the current answer. False means no "lobby" element or an error text, with
// the list left empty; true with an empty list is a valid answer without games, which callers
// check for themselves.
bool TMPDispatch::ParseNewGames(std::vector<SMPGame>& list) {
  list.clear();
  SLobbyAnswer a = ReadAnswer(mHttp);
  if (!a.hasLobby) return false;
  // An answer that names no game servers leaves the earlier ones in force for IsLobbyGameServer.
  if (!a.gameServers.empty()) mGameServers = a.gameServers;
  if (!a.players.empty()) Note(mChatNotify, str("%NUMSYSTEMPLAYERS%=") + a.players);
  if (!a.games.empty()) Note(mChatNotify, str("%NUMSYSTEMGAMES%=") + a.games);
  if (!a.message.empty()) Note(mChatNotify, str("%MESSAGE%=") + a.message);
  if (!a.error.empty()) {
    // The state carries the reason to GetFailureReason, so the caller has to report the failure
    // before changing mState.
    if (a.error.find("No such game") != str::npos) mState = kMPDispatchNoSuchGame;
    return false;
  }
  if (a.refused) LogMessage("Lobby answer: %d games left out (no valid game server, or past the first %d)", a.refused,
                          (int)kMaxLobbyRecords);
  list = a.records;
  return true;
}

void TMPDispatch::ChatRoom(int index) {
  // The index refers to mRooms as last received; a refresh may have shortened or emptied it, and
  // an index outside it is ignored.
  if (index < 0 || index >= (int)mRooms.size()) return;
  Note(mChatNotify, str("%CHATROOMNAME%=") + mRooms[index].name);
  // There is no chat socket until SetChatNotify has been given a notification; that case is
  // reported like a failed connection.
  if (!mChatSocket || !mChatSocket->Connect(mRooms[index])) LobbyConnectionFailed();
}

void TMPDispatch::NewGame(str type, int maxPlayers, str filter) {
  mPrivate = false;
  bool random = type == str("randomgame");
  if (!random && !(type == str("newgame"))) {
    // Only the two game verbs are lobby requests: any other text would
    // post to a path of the caller's choosing.
    ASSERT(false);
    return;
  }
  NewRequest(GetServerURL(false) + type);
  mHttp->AddIntParam(str("maxplayers"), maxPlayers);
  Note(mGameNotify, str("%TYPE%=") + type);
  // The filter matters just for a random game; for "newgame" it is dropped.
  if (random) mHttp->AddParam(str("filter"), filter);
  mHttp->Start(THttpRequest::kNoCacheWrite);
  mRequestTime = Now();
  mState = kMPDispatchGamesRunning;
}

// Asks for a game by name. The answer arrives through the same UpdateLobby branch as NewGame's,
// and mPrivate makes GameIsPrivate true once the game socket has joined.
void TMPDispatch::JoinGame(str name) {
  mPrivate = true;
  Note(mGameNotify, str("%TYPE%=game"));
  NewRequest(GetServerURL(false) + "game");
  mHttp->AddParam(str("name"), name);
  mHttp->Start(THttpRequest::kNoCacheWrite);
  mRequestTime = Now();
  mState = kMPDispatchGamesRunning;
}

// The blocking form. It calls UpdateGameCode itself, because the main loop does not turn while it
// waits.
str TMPDispatch::CreateGameCode(int maxPlayers, str name) {
  StartGameCode(maxPlayers, name);
  while (mCodePending) {
    Pause(100);
    UpdateGameCode();
  }
  return mCodeResult;
}

void TMPDispatch::StartGameCode(int maxPlayers, str name) {
  mPrivate = true;
  NewRequest(GetServerURL(false) + "newgame");
  mHttp->AddIntParam(str("maxplayers"), maxPlayers);
  mHttp->AddParam(str("name"), name);
  Note(mGameNotify, str("%TYPE%=newgame"));
  mHttp->Start(THttpRequest::kNoCacheWrite);
  mRequestTime = Now();
  // While the code request runs the lobby takes no other request: the
  // room list's refresh waits for an idle state.
  mCodeSavedState = mState == kMPDispatchGamesRunning ? int(kMPDispatchIdle) : mState;
  // Set after the old state is saved above. A game request that was running is saved as idle,
  // because NewRequest has just deleted it and its state could not be resumed.
  mState = kMPDispatchGamesRunning;
  // Has to follow NewRequest, which would otherwise take this new code for an older one and end
  // it.
  mCodePending = true;
  mCodeResult = "";
}

void TMPDispatch::CancelGameCode() {
  if (!mCodePending) return;
  LogMessage("Private game code left by the player");
  mCodePending = false;
  mCodeResult = kErrorConnecting;
  mPrivate = false;
  mState = mCodeSavedState;
  delete mHttp;
  mHttp = nullptr;
}

// Finishes the code request once it has ended or timed out. It is called from UpdateLobby and from
// the blocking loops, and does nothing when no code is pending.
void TMPDispatch::UpdateGameCode() {
  if (!mCodePending) return;
  int status = mHttp ? mHttp->GetStatus() : int(THttpRequest::kFailed);
  if (status == THttpRequest::kRunning && !TimedOut(mRequestTime)) return;
  mCodePending = false;
  // Set ahead of the checks so that each early return below leaves a failure, unless it stores a
  // result of its own.
  mCodeResult = kErrorConnecting;
  // The failures below report by the state the request came in.
  mState = mCodeSavedState;
  if (status == THttpRequest::kRunning) {
    // Out of time: the lobby's late answer is not read.
    LogMessage("Private game code: no answer from the lobby in time");
    delete mHttp;
    mHttp = nullptr;
    return;
  }
  if (status != THttpRequest::kDone) {
    // This state makes GetFailureReason answer kMPLobbyFailed, and it lasts until another request
    // replaces it or AbortGame returns it to idle.
    mState = kMPDispatchCodeFailed;
    return;
  }
  SLobbyAnswer a = ReadAnswer(mHttp);
  if (!a.hasLobby) return LobbyConnectionFailed();
  // Another name offered by the lobby becomes the result; a caller can tell it from success, which
  // is empty.
  if (a.hasAlt) {
    mCodeResult = a.altName;
    return;
  }
  // Reads the same answer again, this time for its game records and error text.
  if (!ParseNewGames(mGames) || mGames.empty()) return GameConnectionFailed();
  mCodeResult = "";
  mGameNotify->OnGames(mGames.data(), (int)mGames.size());
  mState = kMPDispatchIdle;
  delete mHttp;
  mHttp = nullptr;
}

bool TMPDispatch::SendAbuse(str name, str abuser, str category, str text) {
  StartAbuse(name, abuser, category, text);
  while (AbusePending()) Pause(32);
  return mAbuseSent;
}

// The report has its own request, so it can run beside a login or room list without ending it. A
// second report replaces one still running.
void TMPDispatch::StartAbuse(str name, str abuser, str category, str text) {
  TXmlElement abuse{str("abuse")};
  abuse.SetAttribute(str("name"), name);
  abuse.SetAttribute(str("abuser"), abuser);
  abuse.SetAttribute(str("category"), category);
  abuse.SetText(text);
  delete mAbuseHttp;
  mAbuseHttp = new THttpRequest();
  mAbuseHttp->SetURL(GetServerURL(false) + "issue", true, nullptr);
  // Only its end matters: what the lobby says is kept short, for the log.
  mAbuseHttp->SetAnswerReader(LobbyAnswerReader(), kLoggedAnswer);
  AddCommonParamsTo(mAbuseHttp);
  mAbuseHttp->AddParam(str("msg"), abuse.ToString());
  mAbuseHttp->Start(THttpRequest::kNoCacheWrite);
  mAbuseStart = Now();
  mAbusePending = true;
  mAbuseSent = false;
}

// Both the poll and the finish: the call that finds the report ended or out of time records the
// outcome in mAbuseSent and frees the request. Update calls it too, so the report completes even
// if no script asks.
bool TMPDispatch::AbusePending() {
  if (!mAbusePending) return false;
  int status = mAbuseHttp ? mAbuseHttp->GetStatus() : int(THttpRequest::kFailed);
  if (status == THttpRequest::kRunning && Now() - mAbuseStart <= kAbuseWaitMs) return true;
  mAbusePending = false;
  // Success means that the transfer completed; the content of the lobby's answer is not examined.
  mAbuseSent = status == THttpRequest::kDone;
  if (!mAbuseSent) {
    const char* data = mAbuseHttp ? mAbuseHttp->GetData() : nullptr;
    // The length stops at the terminator or at 512 bytes, whichever comes first.
    str shown = data ? str(data, (int)strnlen(data, kLoggedAnswer)) : str("");
    LogMessage("SendAbuse failed:\n%s", shown.c_str());
  }
  delete mAbuseHttp;
  mAbuseHttp = nullptr;
  return false;
}

void TMPDispatch::LobbyConnectionFailed() {
  LogMessage("TMPDispatch::LobbyConnectionFailed() in state %d", mState);
  // The reason is derived from mState, so this must come before the reset to idle.
  mChatNotify->OnConnected(false, GetFailureReason());
  mState = kMPDispatchIdle;
  // Closing does not delete the socket; it remains owned by the dispatch until its notification is
  // replaced or the dispatch is destroyed.
  if (mChatSocket) CloseSocket(mChatSocket);
  if (mGameSocket) CloseSocket(mGameSocket);
  delete mHttp;
  mHttp = nullptr;
}

void TMPDispatch::GameConnectionFailed() {
  LogMessage("TMPDispatch::GameConnectionFailed() in state %d", mState);
  // As with the lobby's failure, the reason has to be read before mState becomes idle.
  mGameNotify->OnConnected(false, GetFailureReason());
  // Only the game failed: the room's connection is the game server's, not
  // the lobby's, and stays open, so the player is still in the room (the
  // room list's refreshes tell when the lobby itself is gone).
  if (mGameSocket) CloseSocket(mGameSocket);
  mState = kMPDispatchIdle;
  delete mHttp;
  mHttp = nullptr;
}
