// A game server on 127.0.0.1 with a port the system chooses, started by the
// test itself, speaking the game server's frame protocol: login, join of a
// room or game by guid, players entering and leaving, game states, chat,
// game messages to all and messages to one player, keep-alives. Player ids
// count from 1 in each room; 0 speaks for the server. Chat, game and
// player messages are never echoed to their sender. One thread serves
// every connection and ends with the server.
#pragma once

#include <atomic>
#include <cstdint>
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
  TGameServer();
  ~TGameServer();
  TGameServer(const TGameServer&) = delete;
  TGameServer& operator=(const TGameServer&) = delete;

  int Port() const { return mPort; }
  std::string PortText() const { return std::to_string(mPort); }

  // Script (before or while clients connect).
  void RefuseLogin(const std::string& user);
  void RefuseJoin(const std::string& guid, const std::string& why);
  // Sends a chat line from the server (sender 0) to everyone in the room.
  void SystemChat(const std::string& guid, const std::string& text);
  // Raw bytes to the player of that name, as they are.
  void SendRaw(const std::string& user, const std::string& bytes);
  // Closes every connection at once (a server that died).
  void DropAll();

  // Journal.
  struct TSeen {
    std::string user;
    std::string token;
    std::string room;
    int id = -1;
    int keepAlives = 0;
    std::vector<std::string> frames;  // command byte and fields, as received
  };
  std::vector<TSeen> Clients();
  int Connections();

 private:
  struct TClient {
    int fd = -1;
    std::string in;
    TSeen seen;
    bool loggedIn = false;
    bool joined = false;
  };

  void Serve();
  void Handle(TClient& client, uint8_t command, const std::string& body);
  void Close(size_t index);
  void Write(TClient& client, const std::string& bytes);
  void ToRoom(const std::string& room, const std::string& bytes, const TClient* except);
  TClient* FindUser(const std::string& user);

  int mListen = -1;
  int mPort = 0;
  int mWake[2] = {-1, -1};
  std::atomic<bool> mStop{false};
  std::mutex mLock;
  std::vector<std::unique_ptr<TClient>> mClients;
  std::vector<TSeen> mGone;
  std::map<std::string, int> mNextId;
  std::set<std::string> mRefusedUsers;
  std::map<std::string, std::string> mRefusedRooms;
  bool mDropAll = false;
  std::thread mThread;
};

}  // namespace loopback
