// A game server on 127.0.0.1 speaking the game server's frame protocol:
// login, join of a room or game by guid, players entering and leaving, game
// states, chat, game messages to all and messages to one player,
// keep-alives. Chat, game and player messages are never echoed to their
// sender.
//
// With a lobby attached (TLobbyService attaches itself), a login must carry
// the token that lobby issued to that name and a join a guid of one of its
// rooms or games, and a game takes no more players than it was made for.
// With none attached it is the stand-in the protocol tests script by hand:
// any login and any guid are taken.
//
// Player ids are a byte on the wire: each room hands out the lowest id from
// 1 to 255 not in use there (0 speaks for the server), and refuses a joiner
// when none is free. One thread serves every connection through one poll
// loop and never waits on a peer: what a peer is sent waits in its own
// queue, and a peer whose queue outgrows TSettings::maxQueueBytes is dropped.
// A connection that sends nothing for TSettings::idleMs is dropped too.
//
// Work is bounded per connection, not only per server: a connection must
// be in a room or game within TSettings::joinMs; when every place is taken
// the oldest connection not yet in one gives way to a newcomer; a player
// name holds at most TSettings::connectionsPerUser connections (a newer one
// replaces the oldest); and a connection sending more than
// TSettings::floodBytesPerSecond (beyond a burst of floodBurstBytes, or of
// a quarter of maxQueueBytes when that is less) is dropped as a flooder
// before its bytes reach anyone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// Frame building, shared with the tests that script a server by hand.
std::string Frame(uint8_t command, const std::string& fields = "");
std::string Byte(uint8_t b);
std::string Long(uint32_t v);
std::string String(const std::string& text);

class TGameServer {
 public:
  // The client sends a keep-alive every 15 s while joined
  // (TMPKeepAlive::kPeriodMs); one may be missed before the server gives up.
  static constexpr int kKeepAliveMs = 15000;

  struct TSettings {
    int port = 0;  // 0: the system chooses
    int idleMs = 2 * kKeepAliveMs;
    size_t maxQueueBytes = 1 << 20;
    int maxConnections = 1000;
    int joinMs = 10000;  // the client logs in and joins at once
    int connectionsPerUser = 3;  // a room's and a game's, and one closing
    size_t floodBytesPerSecond = 64 * 1024;
    size_t floodBurstBytes = 256 * 1024;
    std::function<void(const std::string&)> log;  // drops and refusals; none by default
  };

  // What a lobby tells the game server about its logins and games.
  class TGate {
   public:
    virtual ~TGate() = default;
    virtual bool Admits(const std::string& user, const std::string& token) = 0;
    // Players the room or game takes; 0 when the guid is not the lobby's.
    virtual int Capacity(const std::string& guid) = 0;
    // A player entered or left a room or game (called with the server's
    // lock held: a gate must not call back into the server).
    virtual void Joined(const std::string& /*guid*/, const std::string& /*user*/) {}
    virtual void Left(const std::string& /*guid*/, const std::string& /*user*/) {}
  };

  TGameServer();
  explicit TGameServer(TSettings settings);
  ~TGameServer();
  TGameServer(const TGameServer&) = delete;
  TGameServer& operator=(const TGameServer&) = delete;

  int Port() const { return mPort; }
  std::string PortText() const { return std::to_string(mPort); }

  void Attach(TGate* gate);
  void Detach(TGate* gate);

  // Script (before or while clients connect).
  void RefuseLogin(const std::string& user);
  void RefuseJoin(const std::string& guid, const std::string& why);
  // Sends a chat line from the server (sender 0) to everyone in the room.
  void SystemChat(const std::string& guid, const std::string& text);
  // Raw bytes to the player of that name, as they are.
  void SendRaw(const std::string& user, const std::string& bytes);
  // A user without a connection who sits in that room from now on: every
  // newcomer hears of it with its icon address and user data, and it takes
  // a place and an id there. Nothing sent to it goes anywhere. The lobby's
  // stand-ins for a busy room.
  void AddStandIn(const std::string& room, const std::string& user, const std::string& iconUrl,
                  const std::string& userData);
  // A server message each connection is sent once it is in a room or game
  // ("" sends none).
  void SetGreeting(const std::string& text);
  // A connection silent this long is dropped from now on.
  void SetIdleMs(int ms);
  // Closes every connection at once (a server that died).
  void DropAll();

  // Journal: the last kJournalClients connections gone and those open, each
  // with its last frames (at most kJournalBytes of them).
  static constexpr size_t kJournalClients = 256;
  static constexpr size_t kJournalBytes = 64 * 1024;
  struct TSeen {
    std::string user;
    std::string token;
    std::string room;
    int id = -1;
    int keepAlives = 0;
    std::vector<std::string> frames;  // command byte and fields, as received
    std::string dropped;              // why the server closed it, if it did
  };
  std::vector<TSeen> Clients();
  int Connections();
  // Bytes the server holds for its connections: input, output queues and
  // journal.
  size_t BufferedBytes();

 private:
  struct TClient {
    int fd = -1;
    std::string in, out;
    size_t outAt = 0;
    size_t journalBytes = 0;
    TSeen seen;
    bool loggedIn = false;
    bool joined = false;
    bool closeWhenSent = false;
    std::string drop;  // set: closed at the end of this round
    std::chrono::steady_clock::time_point heard, accepted, budgetAt;
    double budget = 0;  // bytes it may still send now
  };

  void Serve();
  void Accept();
  void Read(TClient& client);
  void Handle(TClient& client, uint8_t command, const std::string& body);
  void Join(TClient& client, const std::string& room);
  void Flush(TClient& client);
  void CloseMarked();
  void Write(TClient& client, const std::string& bytes);
  void ToRoom(const std::string& room, const std::string& bytes, const TClient* except);
  void Drop(TClient& client, const std::string& why);
  void Log(const std::string& line) const;
  void Remember(const TSeen& seen);
  void Gone(TClient& client);
  bool Spend(TClient& client, size_t bytes);
  double Burst() const;
  TClient* FindUser(const std::string& user);

  TSettings mSettings;
  int mListen = -1;
  int mPort = 0;
  int mWake[2] = {-1, -1};
  std::atomic<bool> mStop{false};
  std::mutex mLock;
  std::vector<std::unique_ptr<TClient>> mClients;
  std::vector<TSeen> mGone;
  std::map<std::string, std::set<int>> mIds;  // ids in use, by room
  std::vector<TGate*> mGates;
  std::set<std::string> mRefusedUsers;
  std::map<std::string, std::string> mRefusedRooms;
  bool mDropAll = false;
  struct TStandIn {
    int id;
    std::string user, iconUrl, userData;
  };
  std::map<std::string, std::vector<TStandIn>> mStandIns;  // by room
  std::string mGreeting;
  std::thread mThread;
};

}  // namespace loopback
