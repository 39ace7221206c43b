/*
 * Supplies the pieces a new registry is built from: a table that maps type words to game makers, a
 * function that attaches the online clients, and one that binds the script functions.
 * InstallGameInfoParts hands them over together, so it has to run before a registry is made. The
 * client adapter keeps only the dispatch pointer and asks it for the clients on each call.
 */
#include "game/app/gameparts.h"

#include "engine/net/mpdispatch.h"
#include "game/app/registryscript.h"
#include "game/city/citymatch.h"
#include "game/classic/classicgame.h"
#include "game/online/mpchatclient.h"
#include "game/online/mpgameclient.h"
#include "game/registry/gameinfoparts.h"

namespace {

TRegisteredGame* MakeCityMatch(const str& type) {
  // "metro", a separator, then city, comma, lot.
  TMetroGame* match = new TMetroGame();
  // The first six characters are "metro" and its separator, so "metro 2,5" leaves "2,5"; a text of
  // six characters or fewer gives an empty description.
  match->SetGameDescription(type.length() > 6 ? str(type.c_str() + 6) : str());
  return match;
}

TRegisteredGame* MakeClassicGame(const str&) { return new TClassicGame(); }

const TGameType kGameTypes[] = {
    {"metro", &MakeCityMatch},
    {"classic", &MakeClassicGame},
};

// The clients as the dispatch holds them now: a test or a caller may have
// put others in their place.
class TDispatchClients : public TOnlineClients {
 public:
  explicit TDispatchClients(TMPDispatch* dispatch) : mDispatch(dispatch) {}
  // The cast gives null for an empty slot or another kind of notifier, so callers test the result.
  TMPChatClient* GetChatClient() override { return dynamic_cast<TMPChatClient*>(mDispatch->GetChatNotify()); }
  TMPGameClient* GetGameClient() override { return dynamic_cast<TMPGameClient*>(mDispatch->GetGameNotify()); }
  void FindChatMenuWindow() override {
    if (TMPChatClient* chat = GetChatClient()) chat->FindMenuWindow();
  }
  TWindow* GetChatMenuWindow() override {
    TMPChatClient* chat = GetChatClient();
    return chat ? chat->GetMenuWindow() : nullptr;
  }
  void EnterChatRoom() override {
    if (TMPChatClient* chat = GetChatClient()) chat->EnterChatRoom();
  }
  void SetOnlineGame(TGame* game) override {
    if (TMPGameClient* client = GetGameClient()) client->Setting(game);
  }
  bool GetSeed(uint32_t* seed) override {
    TMPGameClient* client = GetGameClient();
    if (!client) return false;
    *seed = client->GetSeed();
    return true;
  }
  // A peer id of -1 counts as no peer.
  bool IsPeerAttached() override {
    TMPGameClient* client = GetGameClient();
    return client && client->GetPeerId() != -1;
  }

 private:
  TMPDispatch* mDispatch;
};

TOnlineClients* MakeOnlineClients(TMPDispatch* dispatch) {
  dispatch->SetChatNotify(new TMPChatClient(dispatch));
  dispatch->SetGameNotify(new TMPGameClient(dispatch));
  return new TDispatchClients(dispatch);
}

void BindScriptFunctions() { BindRegistryScriptFunctions(); }

}  // namespace

void InstallGameInfoParts() {
  TGameInfoParts parts;
  parts.types = kGameTypes;
  parts.typeCount = int(sizeof kGameTypes / sizeof kGameTypes[0]);
  parts.bindScriptFunctions = &BindScriptFunctions;
  parts.makeOnlineClients = &MakeOnlineClients;
  SetGameInfoParts(parts);
}
