// The client of the lobby web service: settings, the login, the room and
// game lists, private game codes and abuse reports, all HTTP form posts
// answered in XML. What it learns goes to the multiplayer dispatch's two
// notifications; the dispatch owns the game-server sockets and closes them
// when the lobby fails (TLobbyOwner).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "mpnotify.h"
#include "str.h"

class THttpRequest;
class TXmlElement;

// What the lobby client needs of the dispatch that owns it.
class TLobbyOwner {
 public:
  virtual ~TLobbyOwner() {}
  virtual TMPNotify* LobbyChatNotify() = 0;
  virtual TMPNotify* LobbyGameNotify() = 0;
  // The chat socket is joined to its room (state 3).
  virtual bool ChatRoomJoined() = 0;
  // Connects the chat socket to a room the lobby listed; false on failure.
  virtual bool ConnectChatRoom(const SMPGame& room) = 0;
  // Sets the socket's state to closing and closes it (each reports its
  // own close to its notification).
  virtual void CloseChatSocket() = 0;
  virtual void CloseGameSocket() = 0;
};

// Request states.
enum {
  kLobbyIdle = 0,
  kLobbyLoggingIn = 1,
  kLobbyLoginAnswered = 2,
  kLobbyCodeFailed = 3,
  kLobbyRoomsRunning = 4,
  kLobbyRoomsKnown = 5,
  kLobbyNoSuchGame = 6,
  kLobbyGameRunning = 8,
  kLobbyBadPassword = 9,
};

class TLobbyClient {
 public:
  // How long a lobby answer is waited for, in ms.
  static constexpr int kAnswerWaitMs = 16000;
  // Consecutive failed room-list refreshes tolerated after a first list.
  static constexpr int kRoomRetries = 16;
  // Records taken from one answer; a longer list is cut there.
  static constexpr int kMaxRecords = 256;

  // settings: the settings XML itself, or empty to read "assets/settings.xml"
  // on the first request.
  TLobbyClient(TLobbyOwner* owner, const str& guid, const str& settings);
  ~TLobbyClient();
  TLobbyClient(const TLobbyClient&) = delete;
  TLobbyClient& operator=(const TLobbyClient&) = delete;

  void LoadSettings(const str& text);
  str GetServerURL(bool login);

  // Waits for the answer: "_success_", "_failure_" or a suggested name.
  str Login(const str& user, const str& password, bool account);
  void RequestLobbyRooms(bool onlyWhenIdle);
  void ChatRoom(int index);
  void NewGame(const str& type, int maxPlayers, const str& filter);
  void JoinGame(const str& name);
  // Waits: "" when made, a suggested name, or "___ERRORCONNECTING___".
  str CreateGameCode(int maxPlayers, const str& name);
  // Waits for the HTTP layer's own result.
  bool SendAbuse(const str& name, const str& abuser, const str& category, const str& text);

  // The HTTP half of the dispatch's poll step.
  void Update();
  bool ParseNewGames(std::vector<SMPGame>* list);

  void LobbyConnectionFailed();
  void GameConnectionFailed();
  int GetFailureReason() const;

  // The game socket left its game: a game request in flight is forgotten.
  void GameAborted();
  bool IsPrivate() const { return mPrivate; }
  void ResetPrivateGame() { mPrivate = false; }

  // True when host and port name a game server from one of the lobby's
  // own answers since the last login; the login token goes nowhere else.
  bool IsLobbyGameServer(const str& host, const str& port) const;

  int GetState() const { return mState; }
  str GetUserName() const { return mUserName; }
  str GetLoginGuid() const { return mLoginGuid; }
  str GetIconURL() const { return mIconURL; }
  const std::vector<SMPGame>& GetRooms() const { return mRooms; }
  const std::vector<SMPGame>& GetGames() const { return mGames; }
  bool GetPasswordLogin() const { return mPasswordLogin; }
  int GetRetries() const { return mRetries; }
  const str& GetLocale() const { return mLocale; }
  // Tests shorten the answer wait.
  void SetAnswerWait(int ms) { mAnswerWait = ms; }

 private:
  void NewRequest(const str& url);
  void AddCommonParams();
  void StartRequest();
  void DeleteRequest();
  bool RequestTimedOut() const;
  // Parses the finished request's answer into doc; false without data.
  bool ParseAnswer(TXmlElement* doc) const;
  void ChatNote(const str& text);
  void GameNote(const str& text);
  void ChatLog(const str& text);
  void RoomListFailed(bool httpFailure);
  void RememberServers(const std::vector<SMPGame>& list);

  TLobbyOwner* mOwner;
  int mState = kLobbyIdle;
  THttpRequest* mHttp = nullptr;
  str mLoginGuid;
  str mIconURL;
  std::vector<SMPGame> mRooms;
  std::vector<SMPGame> mGames;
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
  int mAnswerWait = kAnswerWaitMs;
  std::set<std::string> mServers;  // "host:port" the lobby named
};
