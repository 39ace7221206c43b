// The multiplayer dispatch: the game's client of the lobby web service and
// the owner of the two game-server connections (the chat room and the game)
// with their notifications (the chat client and the game client). One is
// made by the registry at start-up and lives until the process ends; a
// 10 ms task on the platform's main list reads both sockets and advances
// the lobby request.
//
// The lobby half (settings, requests, answers) is built in lobbyclient.cpp;
// the connections, the notifications, the poll task and the script
// functions in mpdispatch.cpp.
#pragma once

#include <memory>
#include <vector>

#include "engine/net/mpgamesocket.h"
#include "engine/net/mpnotify.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

struct lua_State;
class THttpRequest;
class TWindowScript;
class TMPDispatch;

// Where a guest's lobby password is kept between runs (the preferences).
class TMPSecretStore {
 public:
  virtual ~TMPSecretStore() {}
  virtual str Load() = 0;
  virtual void Save(const str& secret) = 0;
};

// Request states (mState) of the lobby client.
enum {
  kMPDispatchIdle = 0,
  kMPDispatchLoginRunning = 1,
  kMPDispatchLoginAnswered = 2,
  kMPDispatchCodeFailed = 3,
  kMPDispatchRoomsRunning = 4,
  kMPDispatchRoomsKnown = 5,
  kMPDispatchNoSuchGame = 6,
  kMPDispatchGamesRunning = 8,
  kMPDispatchBadPassword = 9,
};

class TMPDispatchTask : public TTimedTask {
 public:
  static constexpr int kPeriodMs = 10;
  explicit TMPDispatchTask(TMPDispatch* dispatch);
  bool Animate() override;
  // The dispatch's destructor cuts the link; the task then ends on its
  // next run.
  void Detach() { mDispatch = nullptr; }

 private:
  TMPDispatch* mDispatch;
};

class TMPDispatch : public TMPLoginSource {
 public:
  // guid: the player's GUID text; settings: the settings XML itself, or
  // empty to read "assets/settings.xml" on first use.
  TMPDispatch(str guid, str settings);
  ~TMPDispatch() override;
  TMPDispatch(const TMPDispatch&) = delete;
  TMPDispatch& operator=(const TMPDispatch&) = delete;

  // The stand-by notification shared by every dispatch; never deleted.
  static TMPNotify* NullNotify();

  // Notifications: the dispatch owns what it is given (the stand-by
  // excepted); each setter replaces its socket by a new one for the new
  // notification.
  void SetChatNotify(TMPNotify* notify);
  void SetGameNotify(TMPNotify* notify);
  TMPNotify* GetChatNotify() const { return mChatNotify; }
  TMPNotify* GetGameNotify() const { return mGameNotify; }
  TMPGameSocket* GetChatSocket() const { return mChatSocket; }
  TMPGameSocket* GetGameSocket() const { return mGameSocket; }
  TMPDispatchTask* GetPollTask() const { return mPollTask; }

  // TMPLoginSource: what the game-server login sends.
  str GetUserName() override { return mUserName; }
  str GetLoginGuid() override { return mLoginGuid; }
  str GetIconURL() { return mIconURL; }
  str GetGuid() const { return mGuid; }
  int GetState() const { return mState; }
  void SetState(int state) { mState = state; }
  int GetFailureReason() const;
  const std::vector<SMPGame>& GetRooms() const { return mRooms; }
  const std::vector<SMPGame>& GetGames() const { return mGames; }
  // The game servers the lobby last named as its own (host and port).
  const std::vector<SMPGame>& GetGameServers() const { return mGameServers; }

  // The lobby (lobbyclient.cpp).
  void LoadSettings(str text);
  str GetServerURL(bool login);
  void NewRequest(str url);
  void AddCommonParams();
  void AddCommonParamsTo(THttpRequest* http);
  // "_success_", "_failure_" or a name the lobby suggests; waits.
  str Login(str user, str password, bool account);
  // The login in steps, so that the main loop turns while the lobby
  // answers: StartLogin sends it (the same login already running is kept),
  // LoginResult is "" while it runs and then its result (the same on later
  // calls), CancelLogin drops a running one (its result is "_failure_").
  void StartLogin(str user, str password, bool account);
  str LoginResult();
  void CancelLogin();
  // LoginResult until it is not "".
  str WaitLogin();
  void RequestLobbyRooms(bool onlyWhenIdle);
  void ChatRoom(int index);
  void NewGame(str type, int maxPlayers, str filter);
  void JoinGame(str name);
  // "" when made, a suggested name, or "___ERRORCONNECTING___"; waits.
  str CreateGameCode(int maxPlayers, str name);
  // The private game code in steps, as the login: StartGameCode asks the
  // lobby, the poll step reads the answer; while GameCodePending the
  // answer is out, then GameCodeResult holds what CreateGameCode returns.
  // CancelGameCode drops a running request (the result is then
  // "___ERRORCONNECTING___" and the game is no longer private).
  void StartGameCode(int maxPlayers, str name);
  bool GameCodePending() const { return mCodePending; }
  str GameCodeResult() const { return mCodeResult; }
  void CancelGameCode();
  // True when the lobby took the report; waits.
  bool SendAbuse(str name, str abuser, str category, str text);
  // The abuse report in steps: it travels on a request of its own, so that
  // the lobby's other requests go on meanwhile. AbusePending reads its end
  // (the poll step does too); AbuseResult then tells whether it arrived.
  void StartAbuse(str name, str abuser, str category, str text);
  bool AbusePending();
  bool AbuseResult() const { return mAbuseSent; }
  bool ParseNewGames(std::vector<SMPGame>& list);
  void LobbyConnectionFailed();
  void GameConnectionFailed();
  // The answered (or timed-out) login read: its result.
  str FinishLogin();
  // The running game-code request's step: its answer read once it is in.
  void UpdateGameCode();
  // Steps 2 to 5 of the poll: the running lobby request by state.
  void UpdateLobby();

  // Games (mpdispatch.cpp).
  void DoAccept(bool accept);
  void AbortGame();
  // The player withdraws the game it offers: the game-server socket
  // closes, and a joined room hears "@DELETEGAME".
  void CancelCode();
  // Whether the game-server socket is joined.
  bool IsGameOpen() const;
  // The player leaves the chat room: its socket closes.
  void LeaveRoom();
  bool GameIsPrivate() const;
  void ResetPrivateGame() { mPrivate = false; }
  // The poll step: both sockets read, then the lobby request.
  void Update();
  // Binds the script functions of the dispatch into the shared state.
  void RegisterScriptFunctions();
  // The script's LoginResult: waits here when the calling script cannot.
  int ScriptLoginResult(lua_State* L);
  // The script's GameCodeResult and AbuseResult: nil while the lobby has
  // not answered (they wait here when the calling script cannot).
  int ScriptGameCodeResult(lua_State* L);
  int ScriptAbuseResult(lua_State* L);

  // Closes a socket at the game's request (state 5, then Close).
  static void CloseSocket(TMPGameSocket* socket);

  // Shared by the dispatch and its clients: the platform's main task list
  // (null without a platform), the shared script state, a fixed script
  // text run there (never one with outside text in it).
  static TTaskList* MainTasks();
  static TWindowScript* Script();
  static void RunFixedScript(const char* code);

  // The password a guest login sends: a secret made once per profile store,
  // never the GUID (which every request carries in clear).
  str GetGuestPassword();
  // The store is owned by the dispatch.
  void SetSecretStore(TMPSecretStore* store) { mPasswordStore.reset(store); }

 protected:
  TMPDispatchTask* mPollTask = nullptr;
  int mState = kMPDispatchIdle;
  THttpRequest* mHttp = nullptr;
  TMPGameSocket* mChatSocket = nullptr;
  TMPNotify* mChatNotify;
  TMPGameSocket* mGameSocket = nullptr;
  TMPNotify* mGameNotify;
  str mLoginGuid;
  str mIconURL;
  std::vector<SMPGame> mRooms;
  std::vector<SMPGame> mGames;
  std::vector<SMPGame> mGameServers;
  str mUserName;
  bool mPasswordLogin = false;
  str mLoginServer;
  str mLobbyServer;
  str mLocale;
  str mGameName;
  str mGameVersion;
  str mServerVersion;
  str mGuid;
  bool mPrivate = false;
  bool mRoomsReceived = false;
  int mRetries = 0;
  int mRequestTime = 0;
  bool mLoginPending = false;
  str mLoginKey;  // what the running login was started with
  str mLoginResult;
  str mGuestPassword;
  bool mCodePending = false;
  int mCodeSavedState = kMPDispatchIdle;  // the state the code request came in
  str mCodeResult;
  THttpRequest* mAbuseHttp = nullptr;  // the abuse report's own request; owned
  bool mAbusePending = false;
  bool mAbuseSent = false;
  int mAbuseStart = 0;
  std::unique_ptr<TMPSecretStore> mPasswordStore;
};
