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

// Whether a description's city and lot ("metro%d,%d...") name a lot of the
// registry's campaign; descriptions of other types pass.
bool IsCampaignDescription(const str& description);
