// A lobby web service on 127.0.0.1. It answers the lobby's form posts in
// the lobby's XML:
// "login" (guest names and password accounts, a suggested name for a taken
// one, a refusal with or without a message), "lobby" (the rooms), "newgame"
// (a game, optionally under a private name), "randomgame" (an open game of
// the filter, else a new one), "game" (a game by its name, or "No such
// game") and "issue" (abuse reports). Login tokens are random, and every
// request after the login but "issue" (which keeps nothing) must carry its
// login's token as "loginguid". Names are compared as the lobby shows them
// (case and runs of spaces aside): a guest cannot log in under an
// account's name, nor under a name another guest holds with another
// password. A named game that is full takes nobody more.
//
// Built on a game server, it is that server's gate: the game server takes
// only the tokens this lobby issued and the guids of its rooms and games,
// and tells it who is where, so the rooms' and games' player counts and
// the lobby's "players" and "games" are what they are. A game goes when
// nobody is in it any more: its players left, or those it was handed to
// never came within TLimits::seatMs. Logins go after TLimits::loginIdleMs
// without a request or a connection; a full table of logins or games
// makes room by dropping the one least in use (never a game anyone is in),
// and one login makes at most TLimits::gamesPerLogin games at a time.
// Faults can be scripted for the client's tests: a delay, a status code, a
// broken or empty answer.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/skvlobbyd/game_server.h"
#include "tools/skvlobbyd/http_server.h"

namespace loopback {

// Text as XML character data or attribute value.
std::string XmlText(const std::string& s);

// "a=b&c=d" with %XX and '+' decoded.
std::map<std::string, std::string> DecodeForm(const std::string& body);

// A player name as the lobby tells names apart: letters in lower case,
// control characters as spaces, runs of spaces as one, none at the ends.
std::string NameKey(const std::string& name);

class TLobbyService : public TGameServer::TGate {
 public:
  // What the journal and the lists keep at most.
  static constexpr size_t kMaxCalls = 1000;
  static constexpr int kRoomCapacity = 100;
  static constexpr size_t kMaxNameBytes = 64;

  struct TLimits {
    size_t maxLogins = 5000;
    size_t maxGames = 2000;
    int gamesPerLogin = 4;
    int loginIdleMs = 10 * 60 * 1000;
    // A login counts among the "players" this long after its last request
    // (the lobby's menus ask every 2 s), or while it is in a room or game.
    int activeMs = 60 * 1000;
    // A place handed out in a game waits this long for its player.
    int seatMs = 30 * 1000;
  };

  struct TRoom {
    std::string name, guid, server;  // server "host:port"
    int capacity = kRoomCapacity;
  };
  struct TGame {
    std::string name, guid, server, filter;
    int maxPlayers = 2;
    int players = 1;  // in it, and on their way (answered, not yet joined)
    std::string owner;  // the login that made it
    std::multiset<std::string> joined;  // on the game server
    std::map<std::string, std::chrono::steady_clock::time_point> seats;  // handed out, by player
  };
  struct TCall {
    std::string verb;
    std::map<std::string, std::string> params;
  };
  // An abuse report: who sent it and its "msg" (an "abuse" element as XML
  // text), at most kMaxReportBytes of it.
  struct TReport {
    std::string from, msg;
  };
  static constexpr size_t kMaxReportBytes = 4096;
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
  // Players the room takes (its stand-ins among them); a room past that
  // refuses a joiner as full.
  void SetRoomCapacity(const std::string& guid, int players);
  // A crowd of count stand-in users in a room of this lobby's own game
  // server, each with the lobby's crowd icon (the last one's address is
  // gone: a broken icon) and each advertising a game of its own on the
  // games' server. Those games are for show: joining one is refused as a
  // game that is gone.
  void AddCrowd(const std::string& guid, int count);
  // New games go on this game server instead of the rooms' one; the lobby
  // checks its logins and joins there too, and names it in every answer
  // (a "gameserver" child of "lobby", address "host:port").
  void PutGamesOn(TGameServer& games);
  // Undoes PutGamesOn (before that server goes).
  void TakeGamesBack();
  // A game as a player's "newgame" would make it; its guid.
  std::string AddGame(const std::string& name, int maxPlayers);
  void SetMessage(const std::string& text);
  // Fixed counts in place of the true ones.
  void SetCounts(int players, int games);
  void SetLimits(const TLimits& limits);
  // Faults for the next count requests of that verb ("" for any verb).
  void Fail(const std::string& verb, TFault fault, int count = 1, int status = 500);
  // Every answer waits this long first (a slow lobby).
  void SetDelayMs(int ms);
  // The raw answer to the next request of that verb, as it is.
  void AnswerRaw(const std::string& verb, const std::string& xml);

  // Journal.
  std::vector<TCall> Calls() const;
  // The last kMaxCalls abuse reports of logged-in players.
  std::vector<TReport> Reports() const;
  std::vector<TGame> Games() const;
  std::string LoginGuid(const std::string& user) const;
  size_t Logins() const;
  // Players in that room or game, as the game servers told.
  int Occupants(const std::string& guid) const;

  // The game server's questions.
  bool Admits(const std::string& user, const std::string& token) override;
  int Capacity(const std::string& guid) override;
  void Joined(const std::string& guid, const std::string& user) override;
  void Left(const std::string& guid, const std::string& user) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct TLogin {
    std::string user, key, password, token;
    bool account = false;
    Clock::time_point used;
  };

  void Handle(const TRequest& request, int fd, const std::atomic<bool>& stop);
  std::string Answer(const std::string& verb, const std::map<std::string, std::string>& p);
  std::string IssueAnswer(const std::map<std::string, std::string>& p);
  std::string Lobby(const std::string& inner) const;
  std::string GameRecord(const TGame& g, int players) const;
  std::string NewToken();
  const std::string& GamesAt() const { return mGamesAt.empty() ? mGameServer : mGamesAt; }
  std::string FreeName(const std::string& user) const;
  bool NameTaken(const std::string& key) const;
  std::string LoginAnswer(const std::map<std::string, std::string>& p);
  std::string GameAnswer(const std::string& verb, const std::map<std::string, std::string>& p, TLogin& who);
  TLogin* Caller(const std::map<std::string, std::string>& p);
  void Tidy();
  int Count(const TGame& g) const;
  bool Holds(const TGame& g, const std::string& user) const;
  bool Connected(const std::string& user) const;
  bool MakeRoomForLogin();
  bool MakeRoomForGame();

  TGameServer* mAttached = nullptr;
  TGameServer* mGamesServer = nullptr;
  std::string mGamesAt;  // "host:port" of new games; empty: mGameServer
  std::string mGameServer;
  mutable std::mutex mLock;
  std::map<std::string, std::pair<std::string, std::string>> mAccounts;  // by name key: name, password
  std::set<std::string> mTaken;  // name keys
  bool mRefuse = false;
  std::string mRefuseMessage;
  std::vector<TRoom> mRooms;
  std::vector<TGame> mGames;
  std::map<std::string, TLogin> mLogins;      // by token
  std::map<std::string, std::string> mNames;  // name key -> token
  std::map<std::string, int> mOccupants;      // room or game guid -> players there
  std::map<std::string, int> mConnected;      // player -> rooms and games it is in
  TLimits mLimits;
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
  std::vector<TReport> mReports;  // the last kMaxCalls
  THttpServer::TLog mLog;
  std::unique_ptr<THttpServer> mServer;  // last: stops before the rest goes
};

}  // namespace loopback
