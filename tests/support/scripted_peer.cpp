/*
 * Plays a client over a blocking loopback socket, all on the calling thread. Join opens the
 * connection and must succeed before the other calls are of use; the senders wrap their fields in
 * a frame and pass it to SendRaw. Incoming bytes go from the socket into mIn, and Poll cuts whole
 * frames from there into mFrames. Both waits simply repeat Poll and look through what it gathered,
 * and nothing is ever taken out of mFrames.
 */
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tools/skvlobbyd/game_server.h"

namespace loopback {

TScriptedPeer::~TScriptedPeer() { Close(); }

void TScriptedPeer::Close() {
  if (mFd >= 0) ::close(mFd);
  // With the descriptor at -1 a second Close does nothing, as when the destructor follows an
  // explicit call. Frames already received stay readable.
  mFd = -1;
}

void TScriptedPeer::SendRaw(const std::string& bytes) {
  size_t done = 0;
  while (mFd >= 0 && done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed connection
    // an error return rather than a SIGPIPE that would end the test program.
    ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

void TScriptedPeer::SendGame(const std::string& text) { SendRaw(Frame(7, String(text))); }
void TScriptedPeer::SendChat(const std::string& text) { SendRaw(Frame(6, String(text))); }
void TScriptedPeer::SendTo(int target, const std::string& text) { SendRaw(Frame(9, Byte(uint8_t(target)) + String(text))); }

void TScriptedPeer::Poll() {
  if (mFd < 0) return;
  char bytes[8192];
  for (;;) {
    ssize_t n = ::recv(mFd, bytes, sizeof bytes, MSG_DONTWAIT);
    // Nothing waiting, a closed connection and an error all end the reading alike; what came
    // before is still parsed below.
    if (n <= 0) break;
    mIn.append(bytes, size_t(n));
  }
  while (mIn.size() >= 2) {
    // The length is big-endian and counts the command byte but not itself: 00 03 07 41 42 gives
    // command 7 with body "AB", and 5 bytes leave mIn.
    size_t length = size_t(uint8_t(mIn[0])) << 8 | uint8_t(mIn[1]);
    // An incomplete frame stays in mIn until a later Poll brings the rest.
    if (mIn.size() < 2 + length) break;
    if (length > 0) mFrames.push_back({uint8_t(mIn[2]), mIn.substr(3, length - 1)});
    mIn.erase(0, 2 + length);
  }
}

std::vector<std::string> TScriptedPeer::GameTexts() const {
  std::vector<std::string> out;
  for (const TFrame& f : mFrames) {
    // sender byte, then a 16-bit length and the text
    if ((f.command != 7 && f.command != 9) || f.body.size() < 3) continue;
    size_t n = size_t(uint8_t(f.body[1])) << 8 | uint8_t(f.body[2]);
    // substr stops at the body's end, so a stated length beyond it yields a shorter text.
    out.push_back(f.body.substr(3, n));
  }
  return out;
}

bool TScriptedPeer::WaitForGameText(const std::string& prefix, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    Poll();
    // The search covers everything received since the start, so an earlier message with this
    // prefix satisfies the wait at once.
    for (const std::string& t : GameTexts())
      if (t.compare(0, prefix.size(), prefix) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

int TScriptedPeer::WaitFrame(uint8_t command, int timeoutMs, size_t from) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The position survives the rounds, so each frame is examined once.
  size_t seen = from;
  while (std::chrono::steady_clock::now() < end) {
    Poll();
    for (; seen < mFrames.size(); ++seen)
      if (mFrames[seen].command == command) return int(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

bool TScriptedPeer::Join(int port, const std::string& user, const std::string& guid) {
  mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (mFd < 0 || ::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  SendRaw(Frame(13, String(user) + String("peer-token")));
  int login = WaitFrame(13, 5000);
  if (login < 0 || mFrames[size_t(login)].body.empty() || mFrames[size_t(login)].body[0] != 1) return false;
  SendRaw(Frame(0, String(guid)));
  // The answer may come in one read with the notices of those already
  // there: the join's own frame is the one to read.
  int answer = WaitFrame(1, 5000, size_t(login) + 1);
  if (answer < 0) return false;
  const std::string& joined = mFrames[size_t(answer)].body;
  if (joined.size() < 6 || joined[5] != 1) return false;
  // The id is set only after the join is accepted; until then Id() stays at -1.
  mId = uint8_t(joined[0]);
  return true;
}

}  // namespace loopback
