// The lobby's XML answers on arbitrary bytes: whatever arrives, the records
// taken from it name a game server that is a plain host and a port in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/net/lobbyclient.h"

namespace {
void Check(const SMPGame& g) {
  str host, port;
  if (!SplitGameServer(g.host + ":" + g.port, &host, &port)) std::abort();
  if (!(host == g.host) || !(port == g.port)) std::abort();
  if (g.playerCount < 0 || g.maxPlayers < 0) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size > (1u << 20) ? (1u << 20) : size);
  SLobbyAnswer a;
  ReadLobbyAnswer(text.c_str(), &a);
  if (a.records.size() > kMaxLobbyRecords) std::abort();
  for (const SMPGame& g : a.records) Check(g);
  if (!a.hasLobby && (a.hasLogin || a.hasAlt || !a.records.empty())) std::abort();

  str host, port;
  if (SplitGameServer(str(text.c_str()), &host, &port)) {
    long p = std::strtol(port.c_str(), nullptr, 10);
    if (host.empty() || p < 1 || p > 65535) std::abort();
  }
  return 0;
}
