// How the game-server sockets and the lobby client report to the game: the
// notification interface, its stand-by that only logs, and the record of
// one room or game.
#pragma once

#include "engine/base/str.h"

struct SMPGame {
  SMPGame() {}
  ~SMPGame() {}
  SMPGame(const SMPGame&) = default;
  SMPGame& operator=(const SMPGame&) = default;

  str host;
  str port;  // decimal text
  str guid;
  str name;
  int playerCount = 0;
  int maxPlayers = 0;
};

// Failure reasons of OnConnected (ok false).
enum {
  kMPNoLoginAnswer = 1,
  kMPLobbyFailed = 2,
  kMPUnknownGame = 3,
  kMPNoServer = 4,
  kMPLoginRefused = 5,
  kMPJoinRefused = 6,
  kMPClosedByGame = 7,
  kMPConnectionLost = 9,
  kMPWrongPassword = 10,
  kMPOtherFailure = 11,
};

class TMPNotify {
 public:
  virtual ~TMPNotify();
  // code: the player id on success, a failure reason otherwise.
  virtual void OnConnected(bool ok, int code) = 0;
  virtual void OnConnectionLost() = 0;
  // sender: a player id, or -1 for a note of the local side.
  virtual void OnGameMessage(const char* text, int length, int sender) = 0;
  virtual void OnChatMessage(const char* text, int length, int sender) = 0;
  virtual void OnServerMessage(str text) = 0;
  virtual void OnClientEnters(int id, bool flag, str name, str iconUrl, str userData, int userDataLength) = 0;
  virtual void OnClientLeaves(int id) = 0;
  virtual void OnGameState(int state);
  virtual void OnGames(SMPGame* first, int count) = 0;
  virtual void OnLogMessage(str text);
};

// The stand-by notification until the real ones are installed.
class MPNotifyNULL : public TMPNotify {
 public:
  MPNotifyNULL() {}
  void OnConnected(bool ok, int code) override;
  void OnConnectionLost() override;
  void OnGameMessage(const char* text, int length, int sender) override;
  void OnChatMessage(const char* text, int length, int sender) override;
  void OnServerMessage(str text) override;
  void OnClientEnters(int id, bool flag, str name, str iconUrl, str userData, int userDataLength) override;
  void OnClientLeaves(int id) override;
  void OnGames(SMPGame* first, int count) override;
};
