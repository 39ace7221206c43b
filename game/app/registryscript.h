// The registry's script functions: the 40 globals the screens' scripts call
// and the metatable through which scripts see open games as objects.
#pragma once

#include "engine/base/str.h"

struct lua_State;

// Binds the globals and the game-object metatable into the window
// manager's script state (nothing without one). The functions act on the
// live registry and do nothing once it is gone.
void BindRegistryScriptFunctions();
void BindRegistryScriptFunctions(lua_State* L);

// Hover pop-ups off (true) or on for the current player: the registry's
// flag, the window manager's hover handler, and the player's
// "popupdisabled" preference, saved at once.
void ApplyPopupDisabled(bool disabled);
// The flag and the hover handler only (the value came from the store).
void SwitchPopups(bool disabled);

// The blocking text fetch of the scripts: at most kTextFetchMs and
// kTextFetchBytes; any failure gives the string table's "failedtogettos".
constexpr int kTextFetchMs = 20000;
constexpr int kTextFetchBytes = 256 * 1024;
str FetchTextBlocking(const str& url, int timeoutMs = kTextFetchMs, int maxBytes = kTextFetchBytes);

class TGame;
// Game types the script function CreateGame makes when the registry has no
// type of that name (a test game; a type before it joins the registry).
using TGameMaker = TGame* (*)();
void AddScriptGameType(const str& prefix, TGameMaker make);
void ClearScriptGameTypes();

// Whether a description's city and lot ("metro%d,%d...") name a lot of the
// registry's campaign; descriptions of other types pass.
bool IsCampaignDescription(const str& description);
