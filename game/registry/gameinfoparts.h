// What the registry makes and binds through the folders above it: the games
// of CreateGame, the online clients of its dispatch, and its script
// functions. game/app installs them once, before the first registry is
// made; a registry made without them makes no game by description, gives
// its dispatch no clients and binds no script functions.
#pragma once

#include <cstdint>

#include "engine/base/str.h"

class TGame;
class TMPChatClient;
class TMPDispatch;
class TMPGameClient;
class TRegisteredGame;
class TWindow;

// One entry of CreateGame's table: a description whose type begins with
// name is made by make, which gets the whole type ("metro%6,3").
struct TGameType {
  const char* name;
  TRegisteredGame* (*make)(const str& type);
};

// What the registry asks of its dispatch's online clients. Each call looks
// at the clients the dispatch holds now: a client replaced by another kind
// answers as a missing one.
class TOnlineClients {
 public:
  virtual ~TOnlineClients() = default;
  // Null when the dispatch holds no such client.
  virtual TMPChatClient* GetChatClient() = 0;
  virtual TMPGameClient* GetGameClient() = 0;
  // The chat client looks up its menu window again.
  virtual void FindChatMenuWindow() = 0;
  // The chat client's menu window; null without a client or a window.
  virtual TWindow* GetChatMenuWindow() = 0;
  virtual void EnterChatRoom() = 0;
  // The game the game client plays; null detaches it.
  virtual void SetOnlineGame(TGame* game) = 0;
  // The seed the game client shares with the peer; false without a client.
  virtual bool GetSeed(uint32_t* seed) = 0;
  // The game client is attached to a peer.
  virtual bool IsPeerAttached() = 0;
};

struct TGameInfoParts {
  const TGameType* types = nullptr;
  int typeCount = 0;
  // Binds the screens' script functions and the game-object metatable
  // (the registry's constructor calls it before anything else).
  void (*bindScriptFunctions)() = nullptr;
  // Makes the dispatch's chat and game clients, installs them on it, and
  // answers for them; the registry deletes the answer with the dispatch.
  TOnlineClients* (*makeOnlineClients)(TMPDispatch* dispatch) = nullptr;
};

// For every registry made afterwards.
void SetGameInfoParts(const TGameInfoParts& parts);
