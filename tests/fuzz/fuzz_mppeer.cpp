// What peers send to the game client and the chat client: arbitrary texts
// from arbitrary senders, one per line of the input (its first byte picks
// the sender and the path). No peer text may change what only the local
// side decides: the request type, the room name, the error text.
#include "host/sock/sim/sim.h"
#include "game/online/mpchatclient.h"
#include "engine/net/mpdispatch.h"
#include "game/online/mpgameclient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Frame(uint8_t command, const std::string& fields) {
  size_t n = fields.size() + 1;
  return std::string{char(n >> 8), char(n), char(command)} + fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto owned = std::make_unique<host::sock::TSimSockets>();
  host::sock::TSimSockets* sim = owned.get();
  host::sock::InstallBackend(std::move(owned));
  {
    TMPDispatch dispatch("guid", "");
    auto* chat = new TMPChatClient(&dispatch);
    auto* game = new TMPGameClient(&dispatch);
    dispatch.SetChatNotify(chat);
    dispatch.SetGameNotify(game);
    chat->OnGameMessage("%CHATROOMNAME%=Lounge", 21, -1);
    game->OnGameMessage("%TYPE%=game", 11, -1);
    SMPGame target;
    target.host = "10.1.2.3";
    target.port = "4000";
    target.guid = "g1";
    game->OnGames(&target, 1);
    host::sock::SOCKET s = sim->Last();
    // Logged in, joined as player 2; player 1 is there.
    sim->Queue(s, Frame(13, std::string(1, '\1')) + Frame(1, std::string("\2\0\0\0\2\1\0\0", 8)) +
                      Frame(2, std::string("\1\0\0\3mal\0\0\0\0", 11)));
    for (int i = 0; i < 4; i++) dispatch.Update();
    if (game->GetPeerId() != 1 || game->GetPlayerId() != 2) std::abort();

    static const int kSenders[] = {0, 1, 2, 3, 255};
    size_t at = 0;
    while (at < size) {
      size_t end = at;
      while (end < size && data[end] != '\n') end++;
      if (end > at) {
        uint8_t pick = data[at];
        int sender = kSenders[pick % 5];
        const char* text = reinterpret_cast<const char*>(data + at + 1);
        std::string copy(text, end - at - 1);
        int length = int(copy.size());
        switch ((pick / 5) % 4) {
          case 0: game->OnGameMessage(copy.c_str(), length, sender); break;
          case 1: game->OnChatMessage(copy.c_str(), length, sender); break;
          case 2: chat->OnGameMessage(copy.c_str(), length, sender); break;
          default: chat->OnChatMessage(copy.c_str(), length, sender); break;
        }
      }
      at = end + 1;
      if (dispatch.GetGameSocket()->GetState() != kMPJoined) break;  // a "%REJECT%" from the host ends it
      if (game->GetType() != "game" || chat->GetRoomName() != "Lounge" || !chat->GetErrorText().empty()) std::abort();
      if (chat->GetChatText().length() > TMPChatClient::kMaxChatText) std::abort();
    }
  }
  host::sock::InstallBackend(nullptr);
  return 0;
}
