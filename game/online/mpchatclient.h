// The chat client: the chat notification of the multiplayer dispatch. It
// keeps the users of the current room with what each advertises, the
// room's chat as mark-up text, the lobby's counts and message and the
// player's own user data, drives the multiplayer menu scripts through
// globals and commands, and fills the menu's chat text, in-room list and
// game selector.
#pragma once

#include <map>
#include <memory>

#include "engine/net/mpnotify.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

class TMPDispatch;
class TMPChatClient;
class TMPGameSocket;
class TWindow;
class TXmlElement;

struct SMPUser {
  str name;
  str userData;  // raw text of the user's last "userdata" element
  str iconUrl;
  SMPGame game;  // the game the user advertises; empty guid: none
  bool inRoom = false;
};

// Every 2 s on the platform's main list while its client lives.
class TMPChatTicker : public TTimedTask {
 public:
  static constexpr int kPeriodMs = 2000;
  TMPChatTicker(TMPChatClient* client, std::shared_ptr<int> alive);
  bool Animate() override;

 private:
  TMPChatClient* mClient;
  std::shared_ptr<int> mAlive;
};

// What the menu's in-room list ("inroom") and game selector
// ("gamescroller") windows offer the chat client. Texts are plain unless
// said otherwise.
class TMPUserListView {
 public:
  virtual ~TMPUserListView() {}
  virtual void ClearUsers() = 0;
  virtual void AddUser(const str& name, const str& iconUrl, bool inRoom) = 0;
  // More users than the list shows at once.
  virtual bool NeedsScroller() const = 0;
};

class TMPGameListView {
 public:
  virtual ~TMPGameListView() {}
  virtual void ClearGames() = 0;
  // markup: the row's mark-up text, its player texts already escaped.
  virtual void AddGame(const str& markup, const str& guid, const str& host, const str& port) = 0;
  virtual void SetOwnGuid(const str& guid) = 0;
  virtual void RefreshRows() = 0;
};

// True when a window named "mpmenu" or "mpchatmenu" is open in the top
// modal window or in a modal window below it.
bool IsMultiplayerMenuOpen();

class TMPChatClient : public TMPNotify {
 public:
  static constexpr int kMaxChatText = 20480;
  static constexpr int kListIntervalMs = 200;
  static constexpr int kNopIntervalMs = 30000;

  explicit TMPChatClient(TMPDispatch* dispatch);
  ~TMPChatClient() override;

  void OnConnected(bool ok, int code) override;
  void OnConnectionLost() override;
  void OnGameMessage(const char* text, int length, int sender) override;
  void OnChatMessage(const char* text, int length, int sender) override;
  void OnServerMessage(str text) override;
  void OnClientEnters(int id, bool flag, str name, str iconUrl, str userData, int userDataLength) override;
  void OnClientLeaves(int id) override;
  void OnGames(SMPGame* first, int count) override;
  void OnLogMessage(str text) override;

  void EnterChatRoom();
  void UpdateLists();
  void ShowChatText();
  bool FindMenuWindow();
  void ResetLogin();
  // The lobby is gone while its room list or a room is the player's
  // screen: he is led back to the login.
  void LeaveLostLobby();
  void SendUserData();
  void ParseUserData(int id, str text);
  SMPUser& GetUser(int id);
  void OnTick();

  // For the windows and the tests.
  const str& GetChatText() const { return mChatText; }
  const std::map<uint8_t, SMPUser>& GetUsers() const { return mUsers; }
  int GetPlayerId() const { return mPlayerId; }
  TWindow* GetMenuWindow() const { return mMenuWindow; }
  TXmlElement* GetUserData() const { return mUserData; }
  const str& GetRoomName() const { return mRoomName; }
  const str& GetNumPlayers() const { return mNumPlayers; }
  const str& GetNumGames() const { return mNumGames; }
  const str& GetMessage() const { return mMessage; }
  const str& GetErrorText() const { return mErrorText; }
  const str& GetLastLog() const { return mLastLog; }
  bool IsLoginPending() const { return mLoginPending; }
  bool AreListsPending() const { return mListsPending; }
  // Local notes refused because a peer sent them.
  int GetRejectedCount() const { return mRejected; }

 private:
  // A local note ("%" or "@" text from the dispatch or the game client).
  void HandleDeleteGame(int sender);
  void HandleNewGame(const str& text);
  void ShowFailureBox(const char* withText, const char* plain);
  void ShowChatText(bool toEnd);
  TMPGameSocket* ChatSocket() const;

  std::shared_ptr<int> mAlive;
  bool mScrolledOnce = false;
  TMPDispatch* mDispatch;
  TWindow* mMenuWindow = nullptr;
  bool mChatChanged = false;
  bool mLoginPending = false;
  bool mListsPending = false;
  int mPlayerId = -1;
  int mLastNop = 0;
  str mLastLog;
  // Set while the player is led out of a lost lobby.
  bool mLeavingLobby = false;
  str mErrorText;
  str mNumPlayers;
  str mNumGames;
  str mMessage;
  str mRoomName;
  str mChatText;
  int mLastChatSound = 0;
  int mLastListUpdate = 0;
  TXmlElement* mUserData;
  std::map<uint8_t, SMPUser> mUsers;
  int mRejected = 0;
};
