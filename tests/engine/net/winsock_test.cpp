// The Winsock calls themselves. No system socket header here: its macros
// would rename the stand-in's constants.
#include "host/sock/backend.h"
#include "host/sock/sim/sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tools/skvlobbyd/game_server.h"

using Clock = std::chrono::steady_clock;

namespace {

// The stand-in's calls on the posix back end answer in Winsock's terms.
TEST(WinsockCalls, PosixAnswersWithWinsockCodes) {
  namespace ws = host::sock;
  host::sock::InstallBackend(host::sock::MakePosixBackend());
  int freePort = 0;
  {
    loopback::TGameServer gone;
    freePort = gone.Port();
  }
  loopback::TGameServer mServer;
  auto to = [](uint16_t port) {
    ws::sockaddr_in in{};
    in.sin_family = ws::AF_INET;
    in.sin_port = ws::htons(port);
    in.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    ws::sockaddr out;
    std::memcpy(&out, &in, sizeof in);
    return out;
  };

  // Nobody listens: refused.
  ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ASSERT_NE(ws::INVALID_SOCKET, s);
  ws::sockaddr nobody = to(uint16_t(freePort));
  EXPECT_EQ(ws::SOCKET_ERROR, ws::connect(s, &nobody, sizeof(ws::sockaddr_in)));
  EXPECT_EQ(ws::WSAECONNREFUSED, ws::WSAGetLastError());
  EXPECT_EQ(0, ws::closesocket(s));

  // Connected, nothing to read yet: would block; select sees nothing.
  s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ws::sockaddr server = to(uint16_t(mServer.Port()));
  ASSERT_EQ(0, ws::connect(s, &server, sizeof(ws::sockaddr_in)));
  char byte;
  EXPECT_EQ(ws::SOCKET_ERROR, ws::recv(s, &byte, 1, 0));
  EXPECT_EQ(ws::WSAEWOULDBLOCK, ws::WSAGetLastError());
  ws::fd_set readable;
  readable.fd_count = 1;
  readable.fd_array[0] = s;
  ws::timeval wait = {0, 1000};
  EXPECT_EQ(0, ws::select(0, &readable, nullptr, nullptr, &wait));
  EXPECT_EQ(0u, readable.fd_count);

  // The server goes: select reports the socket readable, recv answers 0,
  // and sends fail with a reset instead of raising SIGPIPE.
  auto end = Clock::now() + std::chrono::seconds(5);
  while (mServer.Connections() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  mServer.DropAll();
  readable.fd_count = 1;
  readable.fd_array[0] = s;
  ws::timeval longer = {5, 0};
  EXPECT_EQ(1, ws::select(0, &readable, nullptr, nullptr, &longer));
  EXPECT_EQ(0, ws::recv(s, &byte, 1, 0));
  int result = 0;
  for (int i = 0; i < 20 && result != ws::SOCKET_ERROR; i++) {
    result = ws::send(s, "ping", 4, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ws::SOCKET_ERROR, result);
  EXPECT_EQ(ws::WSAECONNRESET, ws::WSAGetLastError());
  EXPECT_EQ(0, ws::closesocket(s));
  EXPECT_EQ(ws::SOCKET_ERROR, ws::closesocket(s));
  host::sock::InstallBackend(nullptr);
}

TEST(SockBackend, InstallReplacesAndNullChoosesFromTheEnvironment) {
  struct TCounted : host::sock::TSimSockets {
    explicit TCounted(int* gone) : mGone(gone) {}
    ~TCounted() override { ++*mGone; }
    int* mGone;
  };
  int gone = 0;
  host::sock::InstallBackend(std::make_unique<TCounted>(&gone));
  host::sock::InstallBackend(host::sock::MakePosixBackend());
  EXPECT_EQ(1, gone);
  EXPECT_STREQ("posix", host::sock::GetBackend()->Name());
  host::sock::InstallBackend(nullptr);
  EXPECT_STREQ("sim", host::sock::GetBackend()->Name());  // SKYVOLT_HOST=sim
}

}  // namespace
