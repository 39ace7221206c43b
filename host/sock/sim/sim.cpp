/*
 * Plays the network in memory, with one record per socket number that both the test's script and
 * the socket calls change. Open makes the record, Connect marks it connected, and Send and Receive
 * work on its two strings. Connect, Send, Receive and WaitReadable check that the socket is open
 * before they ask Faulted, so a call on a bad socket uses up no planned fault. Nothing here waits
 * or locks.
 */
#include "host/sock/sim/sim.h"

#include <algorithm>
#include <cstring>

namespace host::sock {

std::unique_ptr<TBackend> MakeSimBackend() { return std::make_unique<TSimSockets>(); }

void TSimSockets::FailCall(TSimFault call, int nth, int code) { mPlan.push_back({call, nth, code}); }

bool TSimSockets::Faulted(TSimFault call, int* code) {
  bool hit = false;
  for (auto it = mPlan.begin(); it != mPlan.end();) {
    // Each plan of this kind counts the call, even after another has hit: plans made together for
    // nth 1 and 2 fail the first and the second call. If two run out at once, the earlier one
    // gives the code and both are removed.
    if (it->call == call && --it->countdown == 0) {
      if (!hit) *code = it->code;
      hit = true;
      it = mPlan.erase(it);
    } else {
      ++it;
    }
  }
  return hit;
}

// Records are never erased and map nodes do not move, so the pointer stays good as long as the
// back end lives.
TSimSockets::TPeer* TSimSockets::Find(SOCKET s) {
  auto it = mPeers.find(s);
  return it == mPeers.end() ? nullptr : &it->second;
}

int TSimSockets::OpenCount() const {
  return (int)std::count_if(mPeers.begin(), mPeers.end(), [](const auto& p) { return !p.second.closed; });
}

SOCKET TSimSockets::Open(int* error) {
  if (Faulted(TSimFault::kOpen, error)) return INVALID_SOCKET;
  SOCKET s = mNext++;
  mPeers[s];
  return s;
}

int TSimSockets::Connect(SOCKET s, uint32_t address, uint16_t port, const TLimits&) {
  TPeer* p = Find(s);
  if (!p || p->closed) return WSAENOTSOCK;
  int code = 0;
  if (Faulted(TSimFault::kConnect, &code)) return code;
  p->address = address;
  p->port = port;
  p->connected = true;
  return 0;
}

int TSimSockets::Send(SOCKET s, const char* data, int length, const TLimits&, int* error) {
  TPeer* p = Find(s);
  if (!p || p->closed) {
    *error = WSAENOTSOCK;
    return -1;
  }
  if (Faulted(TSimFault::kSend, error)) return -1;
  if (!p->connected) {
    *error = WSAENOTCONN;
    return -1;
  }
  if (p->peerClosed) {
    *error = WSAECONNRESET;
    return -1;
  }
  // With a limit of 4, a send of 10 bytes records 4 and returns 4.
  int n = mSendLimit > 0 ? std::min(length, mSendLimit) : length;
  p->sent.append(data, size_t(n));
  return n;
}

int TSimSockets::Receive(SOCKET s, char* buffer, int length, int* error) {
  TPeer* p = Find(s);
  if (!p || p->closed) {
    *error = WSAENOTSOCK;
    return -1;
  }
  if (Faulted(TSimFault::kReceive, error)) return -1;
  // Queued bytes are handed out before a close by the peer shows. With 8 queued and a chunk of 3,
  // receives into a large buffer give 3, 3 and 2.
  if (p->incoming.empty()) {
    if (p->peerClosed) return 0;
    *error = WSAEWOULDBLOCK;
    return -1;
  }
  int n = std::min({length, mChunk, (int)p->incoming.size()});
  std::memcpy(buffer, p->incoming.data(), size_t(n));
  p->incoming.erase(0, size_t(n));
  return n;
}

int TSimSockets::WaitReadable(SOCKET s, int, int* error) {
  TPeer* p = Find(s);
  if (!p || p->closed) {
    *error = WSAENOTSOCK;
    return -1;
  }
  if (Faulted(TSimFault::kWait, error)) return -1;
  // A closed peer counts as readable, so that the caller goes on to receive the 0.
  return !p->incoming.empty() || p->peerClosed ? 1 : 0;
}

int TSimSockets::Close(SOCKET s) {
  TPeer* p = Find(s);
  if (!p || p->closed) return WSAENOTSOCK;
  // The record stays, so a test can still read what was sent.
  p->closed = true;
  return 0;
}

std::vector<uint32_t> TSimSockets::Resolve(const std::string& name, int* error) {
  // Noted before the fault check, so failed lookups are listed too.
  mResolved.push_back(name);
  if (Faulted(TSimFault::kResolve, error)) return {};
  auto it = mNames.find(name);
  if (it == mNames.end()) {
    *error = WSAHOST_NOT_FOUND;
    return {};
  }
  return {it->second};
}

}  // namespace host::sock
