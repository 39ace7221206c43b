// The scripted socket back end for tests: each socket has what its peer has
// sent (bytes the test queues, handed out at most `chunk` bytes per
// receive), what the program sent, and whether the peer has closed; a fault
// plan makes the n-th call of one kind fail with a given code.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/sock/backend.h"

namespace host::sock {

enum class TSimFault { kOpen, kConnect, kSend, kReceive, kWait, kResolve };

class TSimSockets : public TBackend {
 public:
  struct TPeer {
    uint32_t address = 0;
    uint16_t port = 0;
    bool connected = false;
    bool closed = false;      // closed by the program
    bool peerClosed = false;  // receives answer 0 once the queue is empty
    std::string incoming;     // not yet received
    std::string sent;         // everything the program sent
  };

  const char* Name() const override { return "sim"; }
  SOCKET Open(int* error) override;
  int Connect(SOCKET s, uint32_t address, uint16_t port, const TLimits& limits) override;
  int Send(SOCKET s, const char* data, int length, const TLimits& limits, int* error) override;
  int Receive(SOCKET s, char* buffer, int length, int* error) override;
  int WaitReadable(SOCKET s, int timeoutUs, int* error) override;
  int Close(SOCKET s) override;
  std::vector<uint32_t> Resolve(const std::string& name, int* error) override;

  // Script.
  void AddName(const std::string& name, uint32_t address) { mNames[name] = address; }
  // The n-th (1-based, counted from now) call of that kind fails with code.
  void FailCall(TSimFault call, int nth, int code);
  void Queue(SOCKET s, const std::string& bytes) { mPeers[s].incoming += bytes; }
  void ClosePeer(SOCKET s) { mPeers[s].peerClosed = true; }
  void SetChunk(int bytes) { mChunk = bytes; }
  // A send takes at most this many bytes (0: all).
  void SetSendLimit(int bytes) { mSendLimit = bytes; }

  // Journal.
  TPeer* Find(SOCKET s);
  SOCKET Last() const { return mNext - 1; }
  const std::vector<std::string>& Resolved() const { return mResolved; }
  int OpenCount() const;

 private:
  bool Faulted(TSimFault call, int* code);

  struct TPlanned {
    TSimFault call;
    int countdown;
    int code;
  };
  std::vector<TPlanned> mPlan;
  std::map<SOCKET, TPeer> mPeers;
  std::map<std::string, uint32_t> mNames;
  std::vector<std::string> mResolved;
  SOCKET mNext = 100;
  int mChunk = 1 << 30;
  int mSendLimit = 0;
};

}  // namespace host::sock
