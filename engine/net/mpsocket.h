// One TCP connection to a game server: the socket, a ring of received bytes
// read big-endian, the room or game being joined and the connection state.
// What a message means belongs to the subclass (mpgamesocket.h).
#pragma once

#include <cstdint>
#include <memory>

#include "host/sock/sock.h"
#include "engine/net/mpnotify.h"
#include "engine/base/str.h"

// Connection states (mState).
enum {
  kMPIdle = 0,
  kMPLoginSent = 1,  // also set just before closing a failed connect
  kMPJoinSent = 2,
  kMPJoined = 3,
  kMPLost = 4,
  kMPClosing = 5,  // the game asked to close; set just before Close
  kMPClosed = 7,
};

// A connected stream socket to host:port, or INVALID_SOCKET. A host that
// begins with a letter is resolved by name, anything else must be a
// dotted address.
host::sock::SOCKET OpenTcpConnection(const char* host, int port, int type);

class TMPSocket {
 public:
  explicit TMPSocket(TMPNotify* notify);
  virtual ~TMPSocket();
  TMPSocket(const TMPSocket&) = delete;
  TMPSocket& operator=(const TMPSocket&) = delete;

  virtual void ReadMessages() = 0;
  virtual void Close() = 0;
  virtual void OnConnect() = 0;

  bool Connect(const SMPGame& target);
  void CloseSocket();
  void RawSend(const uint8_t* data, int length);
  int FillBuffer();

  bool IsBufferEmpty() const { return mBufferValidStart == mBufferValidEnd; }
  int BufferAvailable() const;

  uint8_t ReadByte();
  uint16_t ReadShort();
  uint32_t ReadLong();
  str ReadBytes(int count);
  str ReadString(int* length = nullptr);
  void RestoreReadPosition(int position);
  void GrowBuffer(int capacity);

  int GetState() const { return mState; }
  void SetState(int state) { mState = state; }
  const SMPGame& GetTarget() const { return mTarget; }
  bool HasSocket() const { return mSocket != 0 && mSocket != host::sock::INVALID_SOCKET; }
  int GetBufferSize() const { return mBufferSize; }
  int GetReadPosition() const { return mBufferValidStart; }
  bool GetUnderflow() const { return mUnderflow; }
  TMPNotify* GetNotify() const { return mNotify; }
  // Counts CloseSocket calls: a reader that calls out can tell whether the
  // connection it was reading went away meanwhile.
  int GetResetCount() const { return mResets; }

 protected:
  // Bytes a read may take: what is buffered, bounded by the frame being
  // read when one is set (a short frame never reads into the next one).
  int Readable() const;
  void LimitReads(int bytes) { mReadLimit = bytes; }
  int ReadsLeft() const { return mReadLimit; }
  void Consume(int count);
  void ConnectionLost(const char* format, int code);

  TMPNotify* mNotify;
  int mState = kMPIdle;
  SMPGame mTarget;
  host::sock::SOCKET mSocket = 0;
  std::unique_ptr<uint8_t[]> mBuffer;
  int mBufferSize = 0;
  int mBufferValidStart = 0;
  int mBufferValidEnd = 0;
  bool mUnderflow = false;

 private:
  bool Take(int count);
  uint8_t At(int offset) const { return mBuffer[(mBufferValidStart + offset) % mBufferSize]; }
  void CloseHandle();

  int mReadLimit = -1;  // -1: no frame bound
  int mResets = 0;
};
