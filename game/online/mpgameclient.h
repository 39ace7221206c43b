// The game client: the game notification of the multiplayer dispatch. It
// turns a lobby answer into a connection to a game server, sets up the
// two-player match between the peers (who creates it, with which city and
// building, with which shared seed) and then carries every game command
// between the game socket and the attached game. Until a game is attached
// it queues what arrives and replays it on attachment.
#pragma once

#include <cstdint>
#include <list>

#include "engine/net/mpnotify.h"
#include "engine/base/str.h"

class TGame;
class TMPDispatch;

struct SMPQueuedEvent {
  enum { kGameMessage = 0, kChatMessage = 1, kConnectionLost = 3, kClientLeaves = 5 };
  str text;
  str second;
  str third;
  int playerId = -1;
  int kind = kGameMessage;
  uint8_t flag = 0;
};

class TMPGameClient : public TMPNotify {
 public:
  // The filter of every random game: the room's button asks with it, and a
  // refused join asks again with it.
  static constexpr const char* kRandomFilter = "vornet";

  explicit TMPGameClient(TMPDispatch* dispatch);
  ~TMPGameClient() override;

  // Attaches (or, with null, detaches) the match the commands go to.
  void Setting(TGame* game);
  uint32_t GetSeed() const { return mSeed; }
  void SendSeed();

  void OnConnected(bool ok, int code) override;
  void OnConnectionLost() override;
  void OnGameMessage(const char* text, int length, int sender) override;
  void OnChatMessage(const char* text, int length, int sender) override;
  void OnServerMessage(str text) override;
  void OnClientEnters(int id, bool flag, str name, str iconUrl, str userData, int userDataLength) override;
  void OnClientLeaves(int id) override;
  void OnGames(SMPGame* first, int count) override;
  void OnLogMessage(str text) override;

  // For the registry, the windows and the tests.
  TGame* GetGame() const { return mGame; }
  int GetPlayerId() const { return mPlayerId; }
  int GetPeerId() const { return mPeerId; }
  bool IsRejecting() const { return mRejecting; }
  const str& GetType() const { return mType; }
  const str& GetGameDesc() const { return mGameDesc; }
  const SMPGame& GetServerGame() const { return mServerGame; }
  const std::list<SMPQueuedEvent>& GetEvents() const { return mEvents; }
  // Messages from peers refused since construction (local-only notes,
  // bad "@RANDOM" or "@GAMEDESC", commands of a player not in the game).
  int GetRejectedCount() const { return mRejected; }

 private:
  // Checks a message against who may send it; counts what it refuses.
  bool Accept(const str& text, int sender);
  // Acts on a message already accepted (also a replayed one).
  void Deliver(const str& text, int sender);
  void EndLostMatch();
  void Queue(int kind, const str& text, int playerId);
  // The game socket's player id, -2 without one.
  int OwnNumber() const;
  void TellChat(const char* note, int sender = -1);
  void SendGameMessage(const str& text);
  void CreateMatch(const str& description);

  TMPDispatch* mDispatch;
  TGame* mGame = nullptr;
  uint32_t mSeed;
  bool mRejecting = false;
  int mPlayerId = -1;
  int mPeerId = -1;
  str mType;
  str mGameDesc;
  SMPGame mServerGame;
  std::list<SMPQueuedEvent> mEvents;
  int mRejected = 0;
  bool mRandomTaken = false;
};
