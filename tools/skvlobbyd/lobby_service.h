// A lobby web service on 127.0.0.1. It answers the lobby's form posts in
// the lobby's XML:
// "login" (guest names and password accounts, a suggested name for a taken
// one, a refusal with or without a message), "lobby" (the rooms), "newgame"
// (a game, optionally under a private name), "randomgame" (an open game of
// the filter, else a new one), "game" (a game by its name, or "No such
// game") and "issue" (abuse reports). Login tokens are random; a guest
// cannot log in under an account's name, and a named game that is full
// takes nobody more. Built on a game server, it is that server's gate: the
// game server takes only the tokens this lobby issued and the guids of its
// rooms and games. Faults can be scripted for the client's tests: a delay,
// a status code, a broken or empty answer.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/skvlobbyd/game_server.h"
#include "tools/skvlobbyd/http_server.h"

namespace loopback {

// Text as XML character data or attribute value.
std::string XmlText(const std::string& s);

// "a=b&c=d" with %XX and '+' decoded.
std::map<std::string, std::string> DecodeForm(const std::string& body);

class TLobbyService : public TGameServer::TGate {
 public:
  // What the journal and the lists keep at most.
  static constexpr size_t kMaxCalls = 1000;
  static constexpr size_t kMaxGames = 10000;
  static constexpr int kRoomCapacity = 100;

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

  // gameServer: "host:port" of a game server the lobby does not check for.
  explicit TLobbyService(const std::string& gameServer, THttpServer::TSettings http = {});
  // A lobby for this game server, which checks its logins and joins here.
  explicit TLobbyService(TGameServer& gameServer, THttpServer::TSettings http = {});
  ~TLobbyService() override;
  TLobbyService(const TLobbyService&) = delete;
  TLobbyService& operator=(const TLobbyService&) = delete;

  int Port() const { return mServer->Port(); }
  int Threads() const { return mServer->Threads(); }

  std::string BaseUrl() const { return mServer->Url(""); }
  // The settings text that points the dispatch here.
  std::string Settings(const std::string& locale = "en") const;

  // Script.
  void AddAccount(const std::string& user, const std::string& password);
  void TakeName(const std::string& user);  // guest logins of it get a suggestion
  void RefuseLogins(const std::string& message);  // "" refuses without a message
  void AddRoom(const std::string& name, const std::string& guid);
  void AddRoomOn(const std::string& name, const std::string& guid, const std::string& server);
  // New games go on this game server instead of the rooms' one; the lobby
  // checks its logins and joins there too, and names it in every answer
  // (a "gameserver" child of "lobby", address "host:port").
  void PutGamesOn(TGameServer& games);
  // Undoes PutGamesOn (before that server goes).
  void TakeGamesBack();
  // A game as a player's "newgame" would make it; its guid.
  std::string AddGame(const std::string& name, int maxPlayers);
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

  // The game server's questions.
  bool Admits(const std::string& user, const std::string& token) override;
  int Capacity(const std::string& guid) override;

 private:
  void Handle(const TRequest& request, int fd, const std::atomic<bool>& stop);
  std::string Answer(const std::string& verb, const std::map<std::string, std::string>& p);
  std::string Lobby(const std::string& inner) const;
  std::string GameRecord(const TGame& g) const;
  std::string NewToken();
  const std::string& GamesAt() const { return mGamesAt.empty() ? mGameServer : mGamesAt; }
  std::string FreeName(const std::string& user) const;

  TGameServer* mAttached = nullptr;
  TGameServer* mGamesServer = nullptr;
  std::string mGamesAt;  // "host:port" of new games; empty: mGameServer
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
  std::vector<TCall> mCalls;  // the last kMaxCalls
  std::unique_ptr<THttpServer> mServer;  // last: stops before the rest goes
};

}  // namespace loopback
