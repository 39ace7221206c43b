// The game-server frame reader on arbitrary bytes from the server. The first
// byte picks the state the bytes arrive in (waiting for the login answer, or
// joined) and how many bytes each receive hands over.
#include "host/sock/sim/sim.h"
#include "engine/net/mpgamesocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct TQuiet : TMPNotify {
  void OnConnected(bool, int) override {}
  void OnConnectionLost() override {}
  void OnGameMessage(const char* text, int length, int) override { Touch(text, length); }
  void OnChatMessage(const char* text, int length, int) override { Touch(text, length); }
  void OnServerMessage(str) override {}
  void OnClientEnters(int, bool, str, str, str data, int length) override {
    // The field's length counts every byte the server sent; the text stops
    // at the first zero byte among them, so it may be shorter, never longer.
    if (length < 0 || data.length() > length) std::abort();
  }
  void OnClientLeaves(int) override {}
  void OnGames(SMPGame*, int) override {}
  void OnLogMessage(str) override {}
  // Every byte the reader hands out must be readable.
  static void Touch(const char* text, int length) {
    volatile char sum = 0;
    for (int i = 0; i < length; i++) sum = char(sum + text[i]);
    if (text[length] != 0) std::abort();
  }
};

struct TNoLogin : TMPLoginSource {
  str GetUserName() override { return "fuzz"; }
  str GetLoginGuid() override { return "token"; }
};

std::string Frame(uint8_t command, const std::string& fields) {
  size_t n = fields.size() + 1;
  return std::string{char(n >> 8), char(n), char(command)} + fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kChunks[] = {1, 2, 3, 7, 64, 1000, 4096, 1 << 20};
  auto owned = std::make_unique<host::sock::TSimSockets>();
  host::sock::TSimSockets* sim = owned.get();
  host::sock::InstallBackend(std::move(owned));
  TQuiet quiet;
  TNoLogin login;
  {
    TMPGameSocket socket(&quiet, &login);
    SMPGame target;
    target.host = "10.1.2.3";
    target.port = "4000";
    target.guid = "room";
    if (!socket.Connect(target)) std::abort();
    host::sock::SOCKET s = sim->Last();
    if (data[0] & 1) {
      sim->Queue(s, Frame(13, std::string(1, '\1')) + Frame(1, std::string("\2\0\0\0\0\1\0\0", 8)));
      socket.ReadMessages();
      socket.ReadMessages();
      if (socket.GetState() != kMPJoined) std::abort();
    }
    sim->SetChunk(kChunks[(data[0] >> 1) & 7]);
    sim->Queue(s, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    for (size_t poll = 0; poll < size + 4; poll++) {
      if (!socket.HasSocket()) break;
      socket.ReadMessages();
      if (socket.GetReadPosition() < 0 || socket.GetReadPosition() >= socket.GetBufferSize()) std::abort();
      if (socket.BufferAvailable() >= socket.GetBufferSize()) std::abort();
    }
  }
  host::sock::InstallBackend(nullptr);
  return 0;
}
