/*
 * Holds one TCP connection to a game server and the ring in which its bytes wait. Connect opens
 * the socket and calls OnConnect; FillBuffer moves arrived bytes into the ring, and the Read
 * methods take them out as big-endian numbers and length-prefixed text. A read that lacks bytes
 * sets mUnderflow instead of waiting, and the caller can go back with RestoreReadPosition. A lost
 * connection ends in Close, which reports it, while CloseSocket just resets the socket and the
 * ring.
 */
#include "engine/net/mpsocket.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"

using namespace host::sock;

namespace {
// Takes a frame length of up to 65533 without growing: two bytes go to the length field and one
// stays free.
const int kInitialRing = 65536;
}

// The caller owns the socket returned; a failure after socket() closes it here and gives
// INVALID_SOCKET. A leading letter selects the name lookup, anything else is read as a dotted
// address. Just IPv4 results pass, since four address bytes are copied.
SOCKET OpenTcpConnection(const char* host, int port, int type) {
  if (!host || port <= 0 || port > 65535) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  if (std::isalpha((unsigned char)host[0])) {
    hostent* found = gethostbyname(host);
    if (!found || !found->h_addr_list || !found->h_addr_list[0] || found->h_length != 4) {
      closesocket(s);
      return INVALID_SOCKET;
    }
    std::memcpy(&to.sin_addr.s_addr, found->h_addr_list[0], 4);
  } else {
    // Text that is no dotted address fails here instead of connecting to
    // the broadcast address.
    to.sin_addr.s_addr = inet_addr(host);
    if (to.sin_addr.s_addr == kAddressNone) {
      closesocket(s);
      return INVALID_SOCKET;
    }
  }
  sockaddr address;
  static_assert(sizeof address == sizeof to, "address records differ");
  std::memcpy(&address, &to, sizeof to);
  if (connect(s, &address, sizeof to) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

TMPSocket::TMPSocket(TMPNotify* notify) : mNotify(notify) { GrowBuffer(kInitialRing); }

TMPSocket::~TMPSocket() { CloseSocket(); }

void TMPSocket::CloseHandle() {
  if (HasSocket()) closesocket(mSocket);
  mSocket = 0;
}

// Resets without telling the notification. mResets rises even if no socket was open, which is how
// ReadMessages notices that a frame's handler closed or reopened the connection.
void TMPSocket::CloseSocket() {
  LogMessage("TMPSocket::CloseSocket");
  CloseHandle();
  mState = kMPIdle;
  mBufferValidStart = 0;
  mBufferValidEnd = 0;
  mUnderflow = false;
  mReadLimit = -1;
  mResets++;
}

// Drops an earlier connection without a notice and leaves the state idle, as OnConnect expects.
// The target is kept because the join needs its guid later. True means that the TCP connection
// opened; the outcome of login and join comes through OnConnected.
bool TMPSocket::Connect(const SMPGame& target) {
  LogMessage("TMPSocket::Connect");
  CloseSocket();
  mTarget = target;
  WSADATA data;
  WSAStartup(0x101, &data);
  mSocket = OpenTcpConnection(target.host.c_str(), target.port.atoi(), SOCK_STREAM);
  if (mSocket != INVALID_SOCKET) {
    OnConnect();
    return true;
  }
  mSocket = 0;
  mNotify->OnLogMessage("Failed to connect to game server. Is your Internet connection working?");
  // Close derives its reason from the state, and kMPLoginSent makes it kMPNoServer.
  mState = kMPLoginSent;
  Close();
  return false;
}

// The receiver hears OnConnectionLost first and then, from Close, OnConnected with
// kMPConnectionLost. CloseSocket clears mUnderflow on the way, so the flag is set after Close.
void TMPSocket::ConnectionLost(const char* format, int code) {
  mNotify->OnConnectionLost();
  mState = kMPLost;
  LogMessage(format, code);
  Close();
  mUnderflow = true;
  CloseHandle();
}

// A failed send closes the connection before this returns, and no result says so: callers that go
// on must look at mState.
void TMPSocket::RawSend(const uint8_t* data, int length) {
  if (mState == kMPClosed || !HasSocket()) {
    LogMessage("TMPSocket::RawSend BAD STATE: state %d, socket %" PRIxPTR, mState, uintptr_t(mSocket));
    return;
  }
  int sent = send(mSocket, reinterpret_cast<const char*>(data), length, 0);
  if (sent == SOCKET_ERROR) {
    LogMessage("TMPSocket::RawSend SOCKET_ERROR: state %d, socket %" PRIxPTR, mState, uintptr_t(mSocket));
    LogMessage("TMPSocket::RawSend SOCKET_ERROR");
    ConnectionLost("RawSend: Connection aborted. (error %d)", WSAGetLastError());
    return;
  }
  if (sent < length)
    LogMessage("RawSend: Send fewer than full # of bytes [%d]: Error code %d", sent, WSAGetLastError());
}

// Returns the read position for a later RestoreReadPosition. select waits at most 1 ms, and recv
// runs just when it reports the socket readable. ReadMessages calls this before each frame, so
// these waits count against kMaxReadMs.
int TMPSocket::FillBuffer() {
  if (!HasSocket()) return mBufferValidStart;
  host::sock::fd_set readable;
  readable.fd_count = 1;
  readable.fd_array[0] = mSocket;
  host::sock::timeval wait = {0, 1000};
  int ready = host::sock::select(0, &readable, nullptr, nullptr, &wait);
  if (ready == SOCKET_ERROR) {
    int code = WSAGetLastError();
    LogMessage("TMPSocket::FillBuffer: Socket error");
    char text[64];
    std::snprintf(text, sizeof text, "Select Error: %d", code);
    mNotify->OnLogMessage(text);
    return mBufferValidStart;
  }
  if (ready == 0) return mBufferValidStart;
  int space;
  // One byte stays free, since equal positions mean an empty ring. With size 65536 and end 65000,
  // start 0 leaves 535 bytes and start 100 leaves 536, because the free byte then lies before the
  // start.
  if (mBufferValidStart > mBufferValidEnd)
    space = mBufferValidStart - mBufferValidEnd - 1;
  else
    space = mBufferSize - mBufferValidEnd - (mBufferValidStart == 0 ? 1 : 0);
  if (space <= 0) return mBufferValidStart;
  int got = recv(mSocket, reinterpret_cast<char*>(&mBuffer[mBufferValidEnd]), space, 0);
  if (got == SOCKET_ERROR) {
    int code = WSAGetLastError();
    switch (code) {
      case WSAEINTR:
      case WSAEWOULDBLOCK:
        return mBufferValidStart;
      case WSAEMSGSIZE:
        got = space;
        break;
      case WSAENETRESET:
      case WSAECONNABORTED:
      case WSAECONNRESET:
      case WSAENOTCONN:
        ConnectionLost("Connection aborted. (error %d)", code);
        return mBufferValidStart;
      // mState is left alone here, unlike in ConnectionLost: OnConnectionLost is not called, and a
      // joined socket reports kMPOtherFailure.
      default:
        LogMessage("Connection aborted. (error %d)", code);
        Close();
        mUnderflow = true;
        CloseHandle();
        return mBufferValidStart;
    }
  }
  if (got == 0) {
    // The server closed the connection: say so now rather than at the next
    // send, which may be many seconds away.
    ConnectionLost("Connection closed by the server. (error %d)", 0);
    return mBufferValidStart;
  }
  if (got > space) {
    ASSERT(got <= space);
    got = space;
  }
  mBufferValidEnd += got;
  if (mBufferValidEnd >= mBufferSize) {
    if (mBufferValidStart == 0) {
      LogMessage("ILLEGAL WRAP: space %d, got %d, start %d, end %d, buffersize %d", space, got, mBufferValidStart,
                 mBufferValidEnd, mBufferSize);
      ASSERT(mBufferValidStart != 0);
    }
    // recv fills one unbroken stretch, so the front of the ring needs a second call. That call
    // cannot wrap again, as its space ends one byte before the read position.
    mBufferValidEnd = 0;
    FillBuffer();
  }
  return mBufferValidStart;
}

// A wrapped ring of 65536 bytes with start 65530 and end 4 holds 4 + 65536 - 65530 = 10 bytes.
int TMPSocket::BufferAvailable() const {
  return mBufferValidEnd >= mBufferValidStart ? mBufferValidEnd - mBufferValidStart
                                              : mBufferValidEnd + mBufferSize - mBufferValidStart;
}

// A limit of -1 means none; otherwise the frame's remaining bytes cap what is buffered.
int TMPSocket::Readable() const {
  int avail = BufferAvailable();
  return mReadLimit >= 0 && mReadLimit < avail ? mReadLimit : avail;
}

void TMPSocket::Consume(int count) {
  mBufferValidStart = (mBufferValidStart + count) % mBufferSize;
  if (mReadLimit >= 0) mReadLimit -= count;
  ASSERT(mBufferValidStart < mBufferSize);
}

// Tests before anything is consumed, so a number that is cut short stays unread as a whole. The
// flag outlives this call; RestoreReadPosition and CloseSocket clear it.
bool TMPSocket::Take(int count) {
  if (Readable() >= count) return true;
  mUnderflow = true;
  return false;
}

uint8_t TMPSocket::ReadByte() {
  if (!Take(1)) return 0;
  uint8_t v = At(0);
  Consume(1);
  return v;
}

uint16_t TMPSocket::ReadShort() {
  if (!Take(2)) return 0;
  uint16_t v = uint16_t(At(0) << 8 | At(1));
  Consume(2);
  return v;
}

uint32_t TMPSocket::ReadLong() {
  if (!Take(4)) return 0;
  uint32_t v = uint32_t(At(0)) << 24 | uint32_t(At(1)) << 16 | uint32_t(At(2)) << 8 | uint32_t(At(3));
  Consume(4);
  return v;
}

str TMPSocket::ReadBytes(int count) {
  if (count < 0) {
    mUnderflow = true;
    return str();
  }
  if (count > mBufferSize - 4) {
    GrowBuffer(count > 2 * mBufferSize - 4 ? 2 * count : 2 * mBufferSize);
    mUnderflow = true;
    return str();
  }
  if (!Take(count)) return str();
  std::string bytes(size_t(count), '\0');
  // The bytes may wrap: with size 65536, start 65533 and a count of 5, three come from the end and
  // two from the front.
  int first = mBufferSize - mBufferValidStart;
  if (first > count) first = count;
  std::memcpy(&bytes[0], &mBuffer[mBufferValidStart], size_t(first));
  std::memcpy(&bytes[size_t(first)], &mBuffer[0], size_t(count - first));
  Consume(count);
  return str(bytes.data(), count);
}

// A flag left by an earlier field also gives empty text here, so a handler can read its fields in
// a row and check once.
str TMPSocket::ReadString(int* length) {
  int start = mBufferValidStart;
  int limit = mReadLimit;
  int n = ReadShort();
  str text = mUnderflow ? str() : ReadBytes(n);
  if (mUnderflow) {
    // Keep the length unread too, so a retry sees the whole field.
    mBufferValidStart = start;
    mReadLimit = limit;
    if (length) *length = 0;
    return str();
  }
  if (length) *length = n;
  return text;
}

void TMPSocket::RestoreReadPosition(int position) {
  mBufferValidStart = position;
  mUnderflow = false;
  ASSERT(mBufferValidStart < mBufferSize);
}

// Copies the unread bytes in order to the front, so a wrapped ring comes out straight. The old
// size must stay until the copy is done, because BufferAvailable counts with it.
void TMPSocket::GrowBuffer(int capacity) {
  if (capacity <= mBufferSize) {
    ASSERT(capacity > mBufferSize);
    return;
  }
  std::unique_ptr<uint8_t[]> ring(new uint8_t[size_t(capacity)]);
  int count = mBuffer ? BufferAvailable() : 0;
  for (int i = 0; i < count; i++) ring[i] = At(i);
  mBuffer = std::move(ring);
  mBufferValidStart = 0;
  mBufferValidEnd = count;
  mBufferSize = capacity;
}
