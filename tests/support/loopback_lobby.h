// A lobby web service on 127.0.0.1 with a port the system chooses, started
// by the test itself. It answers the lobby's form posts in the lobby's XML:
// "login" (guest names and password accounts, a suggested name for a taken
// one, a refusal with or without a message), "lobby" (the rooms), "newgame"
// (a game, optionally under a private name), "randomgame" (an open game of
// the filter, else a new one), "game" (a game by its name, or "No such
// game") and "issue" (abuse reports). Faults can be scripted: a delay, a
// status code, a broken or empty answer.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_http.h"

namespace loopback {

// Text as XML character data or attribute value.
std::string XmlText(const std::string& s);

// "a=b&c=d" with %XX and '+' decoded.
std::map<std::string, std::string> DecodeForm(const std::string& body);

class TLobbyService {
 public:
  struct TRoom {
    std::string name, guid, server;  // server "host:port"
  };
  struct TGame {
    std::string name, guid, server, filter;
    int maxPlayers = 2;
    int players = 1;
  };
  struct TCall {
    std::string verb;
    std::map<std::string, std::string> params;
  };
  enum class TFault { kNone, kStatus, kBrokenXml, kNoLobbyElement, kSilent };

  // gameServer: "host:port" of the game server that rooms and games use.
  explicit TLobbyService(const std::string& gameServer);
  ~TLobbyService();

  std::string BaseUrl() const { return mServer->Url(""); }
  // The settings text that points the dispatch here.
  std::string Settings(const std::string& locale = "en") const;

  // Script.
  void AddAccount(const std::string& user, const std::string& password);
  void TakeName(const std::string& user);  // guest logins of it get a suggestion
  void RefuseLogins(const std::string& message);  // "" refuses without a message
  void AddRoom(const std::string& name, const std::string& guid);
  void AddRoomOn(const std::string& name, const std::string& guid, const std::string& server);
  void SetMessage(const std::string& text);
  void SetCounts(int players, int games);
  // Faults for the next count requests of that verb ("" for any verb).
  void Fail(const std::string& verb, TFault fault, int count = 1, int status = 500);
  // Every answer waits this long first (a slow lobby).
  void SetDelayMs(int ms);
  // The raw answer to the next request of that verb, as it is.
  void AnswerRaw(const std::string& verb, const std::string& xml);

  // Journal.
  std::vector<TCall> Calls() const;
  std::vector<TGame> Games() const;
  std::string LoginGuid(const std::string& user) const;

 private:
  void Handle(const TRequest& request, int fd, const std::atomic<bool>& stop);
  std::string Answer(const std::string& verb, const std::map<std::string, std::string>& p);
  std::string Lobby(const std::string& inner) const;
  std::string GameRecord(const TGame& g) const;

  std::string mGameServer;
  mutable std::mutex mLock;
  std::map<std::string, std::string> mAccounts;
  std::vector<std::string> mTaken;
  bool mRefuse = false;
  std::string mRefuseMessage;
  std::vector<TRoom> mRooms;
  std::vector<TGame> mGames;
  std::map<std::string, std::string> mTokens;
  std::string mMessage;
  int mPlayers = -1, mGameCount = -1;
  struct TPlannedFault {
    std::string verb;
    TFault fault;
    int count, status;
  };
  std::vector<TPlannedFault> mFaults;
  std::map<std::string, std::string> mRaw;
  int mDelayMs = 0;
  int mNextId = 1;
  std::vector<TCall> mCalls;
  std::unique_ptr<THttpServer> mServer;  // last: stops before the rest goes
};

}  // namespace loopback
