// The game server's protocol over a TMPSocket: length-prefixed frames
// (a 16-bit big-endian length of the rest, a command byte, its fields),
// login and join, chat, game messages and states, and a keep-alive every
// 15 s while joined.
#pragma once

#include <cstdint>
#include <map>

#include "engine/net/mpsocket.h"
#include "engine/base/task.h"

// Commands, client to server.
enum {
  kMPCmdJoin = 0,
  kMPCmdGameState = 4,
  kMPCmdChat = 6,
  kMPCmdGameMessage = 7,
  kMPCmdPlayerMessage = 9,
  kMPCmdLogin = 13,
  kMPCmdKeepAlive = 16,
};

// Commands, server to client.
enum {
  MESSAGE_ID_JOINED_GAME = 1,
  MESSAGE_ID_PLAYER_ENTERS = 2,
  MESSAGE_ID_PLAYER_LEAVES = 3,
  MESSAGE_ID_GET_GAME_STATE = 4,
  MESSAGE_ID_SET_GAME_STATE = 5,
  MESSAGE_ID_CHAT = 6,
  MESSAGE_ID_GAME_MESSAGE = 7,
  MESSAGE_ID_PLAYER_MESSAGE = 9,
  MESSAGE_ID_LOGIN = 13,
  MESSAGE_ID_SERVER_MESSAGE = 15,
  MESSAGE_ID_PLAYER_STATE = 17,
};

// Where the login's user name and login guid come from (the multiplayer
// dispatch).
class TMPLoginSource {
 public:
  virtual ~TMPLoginSource() {}
  virtual str GetUserName() = 0;
  virtual str GetLoginGuid() = 0;
};

// The frame being built.
class TMPMessageBuffer {
 public:
  TMPMessageBuffer();
  void Reserve(int n);
  void AppendByte(uint8_t b);
  void AppendBytes(const void* data, int length);  // 16-bit length first
  void AppendString(const str& text) { AppendBytes(text.c_str(), text.length()); }
  void Free();
  // Writes the length of everything after the first two bytes into them.
  void SetFrameLength();
  const uint8_t* Data() const { return mData.get(); }
  int Used() const { return mUsed; }

 private:
  int mUsed = 0;
  int mCapacity = 0;
  std::unique_ptr<uint8_t[]> mData;
};

class TMPGameSocket;

class TMPKeepAlive : public TTimedTask {
 public:
  static constexpr int kPeriodMs = 15000;
  explicit TMPKeepAlive(TMPGameSocket* socket);
  bool Animate() override;

 private:
  TMPGameSocket* mSocket;
};

class TMPGameSocket : public TMPSocket {
 public:
  TMPGameSocket(TMPNotify* notify, TMPLoginSource* dispatch);
  ~TMPGameSocket() override;

  void OnConnect() override;
  void ReadMessages() override;
  void Close() override;

  void SendCommand(uint8_t command);
  void SendByteCommand(uint8_t command, uint8_t value);
  void SendStringCommand(uint8_t command, const str& text);
  void SendTwoStringCommand(uint8_t command, const str& first, const str& second);
  void SendGameState(uint8_t state);
  void SendChatMessage(const str& text);
  void SendGameMessage(const str& text);
  void SendPlayerMessage(const char* text, int length, int target);

  // What one ReadMessages call handles at most; the rest waits in the ring
  // (and the system's buffer) for the next poll, so a flooding server
  // cannot hold the game's loop.
  static constexpr int kMaxFramesPerRead = 256;
  static constexpr int kMaxReadMs = 4;
  // A server that answers neither the login nor the join within two
  // keep-alive periods is taken as lost.
  static constexpr int kAnswerTimeoutMs = 2 * TMPKeepAlive::kPeriodMs;
  void SetAnswerTimeoutMs(int ms) { mAnswerTimeoutMs = ms; }
  // Calls that stopped at a bound with frames still buffered.
  int GetBoundedReads() const { return mBoundedReads; }
  // Frames the last call took from the ring (empty ones included).
  int GetLastReadFrames() const { return mLastReadFrames; }

  // Frames a joined client never gets (kinds 0 and 1), frames of unknown
  // kinds and broken frames: the first few of each kind per connection are
  // logged, the rest only counted, and the count is logged when the
  // connection ends.
  static constexpr int kOddFramesLogged = 3;

  int GetPlayerId() const { return mPlayerId; }
  int GetJoinValue() const { return mJoinValue; }
  TMPKeepAlive* GetKeepAlive() const { return mKeepAlive; }

 private:
  // Handles one frame whose body (command and fields) is buffered.
  void HandleFrame(int length);
  void HandleJoined(int length);
  void ReportBrokenFrame(int expected, int length, int frameStart);
  // Counts one odd frame of a kind (a command, or kBrokenKind plus the
  // command for a broken frame); true while its lines are still logged.
  bool LogOddFrame(int kind);
  // The counts of the frames not logged, then a fresh count.
  void ReportOddFrames();
  void Send(TMPMessageBuffer& frame);
  // Milliseconds on a steady clock.
  static int64_t NowMs();
  // A silent server in login or join: lost after the answer time-out.
  void CheckAnswerTime();

  int mPlayerId = -1;
  int mJoinValue = -1;
  TMPLoginSource* mDispatch;
  TMPKeepAlive* mKeepAlive;
  bool mKeepAliveListed = false;
  int mAnswerTimeoutMs = kAnswerTimeoutMs;
  // The connection (by reset count) the wait and flood notes belong to.
  int mWaitResets = -1;
  int64_t mWaitSince = 0;
  int mWaitState = -1;
  int mFloodResets = -1;
  bool mFlooding = false;
  bool mEmptyLogged = false;
  std::map<int, int> mOddFrames;
  int mBoundedReads = 0;
  int mLastReadFrames = 0;
};
