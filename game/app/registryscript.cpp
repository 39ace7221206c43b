/*
 * Gives Lua scripts their view of the registry: global functions for settings, windows, games and
 * the online connection, and an index function that answers for game objects. A global reads and
 * checks its arguments, looks up the live registry, window manager or profile manager, and acts or
 * falls back to a default when that is absent. Game objects carry plain pointers, so a pointer is
 * compared with the registry's list of open games before it is used. Binding writes the globals
 * and the metatable into one Lua state and can only happen once the window manager has a script.
 */
#include "game/app/registryscript.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/window/dialog.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "engine/net/httprequest.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "engine/window/mousehover.h"
#include "engine/net/mpdispatch.h"
#include "game/online/mpchatclient.h"
#include "engine/platform/platform.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "engine/script/scriptbind.h"
#include "skv_version.h"
#include "engine/base/stringtable.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

// Games travel to scripts as boxed pointers under this class name; their
// arguments are checked by the binding family's own object rule.
SKV_LUA_CLASS(TGame, "skvGameInfo", false)

namespace {

// Must stay equal to the class name given to SKV_LUA_CLASS above, since the index function is
// registered under this text.
const char kGameMetatable[] = "skvGameInfo";
// The version the scripts are told, as the version resource writes it.
const char kVersionText[] = SKV_VERSION_RESOURCE_TEXT;

TGameInfo* Info() { return GetGameInfo(); }

// The preferences of the current player.
TPrefs* Prefs() {
  TProfileManager* p = TProfileManager::Get();
  return p ? p->GetPrefs() : nullptr;
}
// Without a profile manager the user is -1, but Prefs() is then null too, so that -1 reaches no
// preferences call.
int User() {
  TProfileManager* p = TProfileManager::Get();
  return p ? p->GetCurrentUser() : -1;
}
str PrefString(const char* key) {
  TPrefs* prefs = Prefs();
  return prefs ? prefs->GetString(key, "", User()) : str("");
}

TModalWindow* Top() {
  TWindowManager* wm = GetWindowManager();
  return wm ? wm->GetTopModal() : nullptr;
}

// A window by name: in the top modal window, then in every modal window.
TWindow* FindAnywhere(const str& name) {
  TWindowManager* wm = GetWindowManager();
  if (!wm) return nullptr;
  // The top modal window goes first so that, when several windows share a name, the one in front
  // wins.
  if (TModalWindow* top = wm->GetTopModal())
    if (TWindow* w = top->FindChild(name)) return w;
  for (TModalWindow* m : wm->GetModals())
    if (TWindow* w = m->FindChild(name)) return w;
  return nullptr;
}

bool IsModal(TWindow* w) { return w && w->IsKindOf(TModalWindow::Id()); }

// Compares addresses only and never reads through the pointer, so it can be asked about a game
// that has since been deleted. Without a registry no game counts as open.
bool IsOpen(TGame* game) {
  TGameInfo* info = Info();
  if (!info || !game) return false;
  for (TGame* g : info->GetGames())
    if (g == game) return true;
  return false;
}

// ---- argument kinds

void BadArgument(lua_State* L, int i) { luaL_argerror(L, i, "bad argument"); }

// A missing argument reads as the empty string, but an explicit nil or a number is an error.
// luaL_argerror does not return, so the code after BadArgument runs only with a good argument.
str StringArg(lua_State* L, int i) {
  int t = lua_type(L, i);
  if (t == LUA_TNONE) return str("");
  if (t != LUA_TSTRING) BadArgument(L, i);
  return str(lua_tostring(L, i), (int)lua_strlen(L, i));
}

// Stricter than StringArg: a missing argument is refused as well, and nil or 0 does not pass for
// false.
bool BoolArg(lua_State* L, int i) {
  if (lua_type(L, i) != LUA_TBOOLEAN) BadArgument(L, i);
  return lua_toboolean(L, i) != 0;
}

// nil is a null game; a missing argument or any other value is refused.
TGame* GameArg(lua_State* L, int i) {
  typedef luabind::Arg<TGame*> GameCheck;
  if (!GameCheck::Check(L, i)) BadArgument(L, i);
  bool own = false;
  return GameCheck::Get(L, i, own);
}

// Both Push overloads return 1, the number of Lua results, so a function can end with "return
// Push(...)". Wrap literals in str: a bare char pointer would convert to bool and choose this
// overload.
int Push(lua_State* L, bool b) {
  lua_pushboolean(L, b ? 1 : 0);
  return 1;
}
int Push(lua_State* L, const str& s) {
  lua_pushlstring(L, s.c_str(), (size_t)s.length());
  return 1;
}

// ---- the globals

int GetCurrentGameFn(lua_State* L) {
  PushGameInfo(L, Info() ? Info()->GetCurrentGame() : nullptr);
  return 1;
}

int AreAssetsLoadedFn(lua_State* L) { return Push(L, Info() && Info()->AreAssetsLoaded()); }

int GetVersionFn(lua_State* L) {
  // Every ", " becomes ".".
  std::string v = "v";
  for (const char* c = kVersionText; *c; ++c) {
    if (c[0] == ',' && c[1] == ' ') {
      v += '.';
      ++c;
    } else {
      v += *c;
    }
  }
  return Push(L, str(v.c_str()));
}

int SetBoolSettingFn(lua_State* L) {
  str key = StringArg(L, 1);
  bool on = BoolArg(L, 2);
  if (TPrefs* prefs = Prefs()) prefs->SetInt(key, on ? 1 : 0, User(), false);
  return 0;
}

int SaveSettingsFn(lua_State*) {
  if (TPrefs* prefs = Prefs()) prefs->Save();
  return 0;
}

// The script's own default comes back when there are no preferences, and it is also what GetInt
// receives as the fallback, as 1 or 0. A stored value other than 0 reads as true.
int GetBoolSettingFn(lua_State* L) {
  str key = StringArg(L, 1);
  bool def = BoolArg(L, 2);
  TPrefs* prefs = Prefs();
  return Push(L, prefs ? prefs->GetInt(key, def ? 1 : 0, User()) != 0 : def);
}

int SetPopupDisabledFn(lua_State* L) {
  ApplyPopupDisabled(BoolArg(L, 1));
  return 0;
}

int GetPopupDisabledFn(lua_State* L) { return Push(L, Info() && Info()->IsPopupDisabled()); }

int SelectGameByTypeFn(lua_State* L) {
  str type = StringArg(L, 1);
  if (Info()) Info()->SelectGameByType(type);
  return 0;
}

// Searches the top modal window only, unlike FindAnywhere, so a check box in a window underneath
// is not reached by GetChecked or SetChecked.
TButton* TopButton(const str& name) {
  TModalWindow* top = Top();
  return top ? CastToButton(top->FindChild(name)) : nullptr;
}

int GetCheckedFn(lua_State* L) {
  TButton* b = TopButton(StringArg(L, 1));
  return Push(L, b && b->IsChecked());
}

int SetCheckedFn(lua_State* L) {
  str name = StringArg(L, 1);
  bool on = BoolArg(L, 2);
  if (TButton* b = TopButton(name)) b->SetChecked(on);
  return 0;
}

int GetQRNameFn(lua_State* L) { return Push(L, PrefString("qrname")); }
int GetQRPasswordFn(lua_State* L) { return Push(L, PrefString("qrpassword")); }
int GetTempNameFn(lua_State* L) { return Push(L, PrefString("tempname")); }

// A window taken out of the tree. A modal window goes through the stack,
// which must never keep a deleted window.
void RemoveAndDelete(TWindowManager* wm, TWindow* w) {
  if (IsModal(w)) {
    SKV_ASSERT_AT(!IsModal(w), "game/gameinfo", 1124);
    wm->PopModal(static_cast<TModalWindow*>(w));
    return;
  }
  // An ordinary window leaves its parent's child list before it is deleted, so the parent is not
  // left holding a dead pointer.
  if (TWindow* parent = w->GetParent()) parent->RemoveChild(w);
  wm->DeleteWindow(w);
}

// What gets closed depends on where the name is found. The top modal window itself, or a direct
// child of it, pops the whole top window; a deeper descendant is removed alone. Only when the top
// window has no match are the other modal windows searched, and there the match itself is removed.
int CloseFn(lua_State* L) {
  str name = StringArg(L, 1);
  TWindowManager* wm = GetWindowManager();
  TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
  // Covers a missing window manager too, so wm can be used freely below.
  if (!top) return 0;
  if (TWindow* w = top->FindChild(name)) {
    if (w->GetParent() == top) {
      LogMessage("Popping modal window [1] %s", w->GetName().c_str());
      wm->PopModal();
    } else if (w == top) {
      LogMessage("Popping modal window [2] %s", w->GetName().c_str());
      wm->PopModal();
    } else {
      RemoveAndDelete(wm, w);
    }
    return 0;
  }
  for (TModalWindow* m : wm->GetModals())
    if (TWindow* w = m->FindChild(name)) {
      // The return right after the removal matters: it ends the walk before the loop could step on
      // through a stack that has just changed.
      RemoveAndDelete(wm, w);
      return 0;
    }
  return 0;
}

int SaveNamesFn(lua_State* L) {
  // Missing arguments become empty strings, so calling this with a name alone overwrites the
  // stored password and temporary name with empty text.
  str name = StringArg(L, 1), password = StringArg(L, 2), temporary = StringArg(L, 3);
  if (TPrefs* prefs = Prefs()) {
    prefs->SetString("qrname", name, User(), false);
    prefs->SetString("qrpassword", password, User(), false);
    prefs->SetString("tempname", temporary, User(), false);
  }
  return 0;
}

int SelectGameFn(lua_State* L) {
  TGame* game = GameArg(L, 1);
  if (Info()) Info()->SelectGame(game);
  return 0;
}

int MultiPlayerGameFn(lua_State* L) { return Push(L, Info() && Info()->IsMultiplayer()); }

// Looks through all open games, not just the current one; a single match on the mode "single" is
// enough.
int SinglePlayerGameFn(lua_State* L) {
  bool any = false;
  if (Info())
    for (TGame* g : Info()->GetGames()) any = any || g->GetMode() == str("single");
  return Push(L, any);
}

int GetSavedNameFn(lua_State* L) {
  TProfileManager* p = TProfileManager::Get();
  return Push(L, p ? p->GetCurrentUserName() : str(""));
}

// Switches the window's visibility, and then invalidates it so that the change gets drawn.
int EnableWindowFn(lua_State* L) {
  str name = StringArg(L, 1);
  bool on = BoolArg(L, 2);
  if (TWindow* w = FindAnywhere(name)) {
    w->SetVisible(on);
    w->Invalidate();
  }
  return 0;
}

int SetGameSpecFn(lua_State* L) {
  str spec = StringArg(L, 1);
  StringArg(L, 2);  // checked, not used
  TGameInfo* info = Info();
  if (!info) return 0;
  // A city the campaign lacks would index past the city screens' tables.
  int city = spec.atoi();
  int comma = spec.find(',');
  int building = comma >= 0 ? spec.substr(comma + 1).atoi() : 0;
  // Cities run from 0 to 5 and buildings from 0 to 13. "3,12" gives city 3, building 12, while "3"
  // alone means building 0. The range tests come before LotCount, so it is asked only about cities
  // 0 to 5. A refused spec leaves the registry's present one untouched.
  if (city < 0 || city > 5 || building < 0 || building > 13 || info->GetMetroSpec().LotCount(city) <= 0) {
    LogMessage("SetGameSpec: no city %d, building %d in the campaign (%s)", city, building, spec.c_str());
    return 0;
  }
  info->SetGameSpec(spec);
  return 0;
}

int GetGameSpecFn(lua_State* L) { return Push(L, Info() ? Info()->GetGameSpec() : str("")); }

int SetChatWindowFn(lua_State*) {
  // The chat client looks up its menu window again.
  if (TGameInfo* info = Info())
    if (TMPChatClient* chat = info->GetChatClient()) chat->FindMenuWindow();
  return 0;
}

// The description is checked against the campaign before anything is made, so a script gets nil
// for an unknown lot and no game is created.
int CreateGameFn(lua_State* L) {
  str description = StringArg(L, 1);
  TGameInfo* info = Info();
  if (!info || !IsCampaignDescription(description)) {
    lua_pushnil(L);
    return 1;
  }
  PushGameInfo(L, info->CreateGame(description));
  return 1;
}

int SendGameMessageFn(lua_State* L) {
  str text = StringArg(L, 1);
  if (TGame* game = Info() ? Info()->GetCurrentGame() : nullptr) game->SendGameMessage(text);
  return 0;
}

// Having no current game also counts as over.
int IsGameOverFn(lua_State* L) {
  TGame* game = Info() ? Info()->GetCurrentGame() : nullptr;
  // The game base's game-over flag: set while a finished round waits for
  // its next.
  return Push(L, game == nullptr || game->IsBusy());
}

int RemoveFloaterFn(lua_State* L) {
  str name = StringArg(L, 1);
  TGameInfo* info = Info();
  TWindowManager* wm = GetWindowManager();
  if (!info || !wm) return 0;
  std::list<TWindow*>& floaters = info->GetFloaters();
  for (auto it = floaters.begin(); it != floaters.end(); ++it) {
    if ((*it)->GetName() != name) continue;
    // The pointer is copied out first because erase invalidates the iterator. The break further
    // down then leaves the loop before that iterator would be advanced.
    TWindow* w = *it;
    floaters.erase(it);
    // The overlay entry goes before the window does, so the window manager does not keep an
    // overlay that has been deleted.
    wm->RemoveOverlay(w);
    wm->DeleteWindow(w);
    for (TWindow* other : floaters) other->SetPosition(0, 0);
    break;
  }
  return 0;
}

// Pops modal windows until the top one has no parent. That root window stays on the stack and only
// loses its children.
int CloseAllWindowsFn(lua_State*) {
  TWindowManager* wm = GetWindowManager();
  if (!wm) return 0;
  while (wm->GetTopModal() && wm->GetTopModal()->GetParent()) wm->PopModal();
  if (TModalWindow* root = wm->GetTopModal()) root->DestroyChildren();
  // The game's board and status windows may have been among those just destroyed, so its pointers
  // to them are cleared last.
  if (TGame* game = Info() ? Info()->GetCurrentGame() : nullptr) {
    game->SetGameWindow(nullptr);
    game->SetStatusWindow(nullptr);
  }
  return 0;
}

int CreateChildFn(lua_State* L) {
  str name = StringArg(L, 1), file = StringArg(L, 2);
  TWindowManager* wm = GetWindowManager();
  TWindow* w = FindAnywhere(name);
  // The file name is handed over as a value: it never becomes script text.
  if (wm && w) wm->RunScriptFile(w, file);
  return 0;
}

// The loading screen is ruled out first because its name would otherwise pass the "common/" test.
// The rfind call with position 0 is a prefix test: "common/x.lua" matches, "menu/common/x.lua"
// does not.
bool IsInfoWindow(TModalWindow* w) {
  std::string name = w->GetName().c_str();
  if (name == "common/loading.lua") return false;
  return w->IsKindOf(TDialog::Id()) || name == "menu/options.lua" || name.rfind("common/", 0) == 0;
}

int CloseInfoWindowsFn(lua_State*) {
  TWindowManager* wm = GetWindowManager();
  if (!wm) return 0;
  // Stops at the first window that is the root or not an info window, so an info window lying
  // beneath another kind of window stays open.
  while (TModalWindow* top = wm->GetTopModal()) {
    if (!top->GetParent() || !IsInfoWindow(top)) break;
    LogMessage("CloseInfoWindows: closing %s", top->GetName().c_str());
    wm->PopModal();
  }
  // Whatever window is on top after the loop may still hold the login panel as a child; that panel
  // is removed without closing its host.
  if (TModalWindow* top = wm->GetTopModal())
    if (TWindow* login = top->FindChild("loginconnect"))
      if (login != top) RemoveAndDelete(wm, login);
  return 0;
}

int SetModeFn(lua_State* L) {
  str mode = StringArg(L, 1);
  if (Info()) Info()->SetMode(mode);
  return 0;
}

int PauseGameFn(lua_State* L) {
  bool pause = BoolArg(L, 1);
  if (Info()) Info()->Pause(pause);
  return 0;
}

int IsClassicGameFn(lua_State* L) { return Push(L, Info() && Info()->IsClassicGame()); }

// The online dispatch's game-server and chat-room sockets.
TMPDispatch* Dispatch() { return Info() ? Info()->GetDispatch() : nullptr; }

int CancelCodeFn(lua_State*) {
  if (TMPDispatch* d = Dispatch()) d->CancelCode();
  return 0;
}

int IsGameOpenFn(lua_State* L) {
  TMPDispatch* d = Dispatch();
  return Push(L, d && d->IsGameOpen());
}

int LeaveRoomFn(lua_State*) {
  if (TMPDispatch* d = Dispatch()) d->LeaveRoom();
  return 0;
}

int GetTextFromHttpFn(lua_State* L) { return Push(L, FetchTextBlocking(StringArg(L, 1))); }

// True as soon as one game is open, whether or not it is current or has a round running.
int IsGameActiveFn(lua_State* L) { return Push(L, Info() && !Info()->GetGames().empty()); }

int QueryTutorialFn(lua_State* L) {
  str key = StringArg(L, 1);
  return Push(L, Info() && Info()->QueryTutorial(key));
}

// ---- game objects

// The functions a game object hands out hold their game; they act only
// while it is still open.
TGame* UpvalueGame(lua_State* L) {
  // The first upvalue is the bare pointer stored by PushGameFunction. It does not keep the game
  // alive, so IsOpen decides before anyone uses it.
  TGame* game = static_cast<TGame*>(lua_touserdata(L, lua_upvalueindex(1)));
  return IsOpen(game) ? game : nullptr;
}

int GameLastErrorFn(lua_State* L) {
  TGame* game = UpvalueGame(L);
  return Push(L, game ? game->GetLastError() : str(""));
}

int GameMarkForDeleteFn(lua_State* L) {
  if (TGame* game = UpvalueGame(L)) game->CloseGame();
  return 0;
}

int GameCloseWindowFn(lua_State* L) {
  if (TGame* game = UpvalueGame(L)) game->CloseWindows();
  return 0;
}

int GameAnimatingFn(lua_State* L) {
  // The argument is checked before the game, so a wrong type raises an error even when the game
  // has closed.
  bool on = BoolArg(L, 1);
  if (TGame* game = UpvalueGame(L)) game->Animating(on);
  return 0;
}

// Handed out for MarkForDelete and CloseGameWindow on a game that is open but not current: the
// script's call still works, changes nothing and yields 0.
int ReturnZeroFn(lua_State* L) {
  lua_pushnumber(L, 0);
  return 1;
}

void PushGameFunction(lua_State* L, TGame* game, lua_CFunction fn) {
  lua_pushlightuserdata(L, game);
  lua_pushcclosure(L, fn, 1);
}

// registry["skvGameInfo"].__index (object, key).
int GameIndexFn(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
  TGame* game = static_cast<TGame*>(lua_touserdata(L, 1));
  // Returning no results makes the lookup read as nil in Lua, so every key of a closed game is
  // nil.
  if (!game || !IsOpen(game)) return 0;
  // Info() needs no test here, because IsOpen has just succeeded and it fails without a registry.
  bool current = Info()->GetCurrentGame() == game;
  // The type is tested first because lua_tostring would turn a number key into a string. Any other
  // key type becomes "" and matches none of the names below.
  std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
  if (key == "name") {
    if (current) return Push(L, game->GetMessagePrefix());
    lua_pushnil(L);
    return 1;
  }
  if (key == "active") {
    // The flag pointer may be empty, so it is tested before it is read; a game that is not current
    // is never active.
    boost::shared_ptr<int> round = game->GetRoundFlag();
    return Push(L, current && round && *round != 0);
  }
  if (key == "type") return Push(L, current ? game->GetMode() : str(""));
  if (key == "mode") return Push(L, current ? game->GetType() : str(""));
  if (key == "clientid") {
    // This player's id on the game server; 0 without a connection.
    TMPGameSocket* socket = current ? game->GetSocket() : nullptr;
    lua_pushnumber(L, socket && socket->GetPlayerId() >= 0 ? socket->GetPlayerId() : 0);
    return 1;
  }
  if (key == "boardwindow") return Push(L, current && game->GetGameWindow() != nullptr);
  if (key == "SendGameMessage") {
    lua_pushcfunction(L, SendGameMessageFn);
    return 1;
  }
  if (key == "GetLastError") {
    if (current)
      PushGameFunction(L, game, GameLastErrorFn);
    else
      Push(L, str(""));
    return 1;
  }
  if (key == "MarkForDelete" || key == "CloseGameWindow") {
    if (current)
      PushGameFunction(L, game, key == "MarkForDelete" ? GameMarkForDeleteFn : GameCloseWindowFn);
    else
      lua_pushcfunction(L, ReturnZeroFn);
    return 1;
  }
  if (key == "Animating") {
    // Given out for games that are not current too, since GameAnimatingFn itself checks that the
    // game is still open.
    PushGameFunction(L, game, GameAnimatingFn);
    return 1;
  }
  if (key == "id") {
    if (current) return Push(L, game->GetGameMode());
    lua_pushnumber(L, 0);
    return 1;
  }
  // The order of the last tests counts. Keys not handled above are nil on a game that is not
  // enhanced, and 0 on an enhanced game that is not current. StillAnimating is therefore a real
  // answer only for the current, enhanced game.
  if (!game->IsEnhanced()) {
    lua_pushnil(L);
    return 1;
  }
  if (!current) {
    lua_pushnumber(L, 0);
    return 1;
  }
  if (key == "StillAnimating") return Push(L, game->GetAnimatingCount() > 0);
  lua_pushnil(L);
  return 1;
}

struct TGlobal {
  const char* name;
  lua_CFunction fn;
};

// In the order the registry binds them.
const TGlobal kGlobals[] = {
    {"GetCurrentGame", GetCurrentGameFn},     {"AreAssetsLoaded", AreAssetsLoadedFn},
    {"GetVersion", GetVersionFn},             {"SetBoolSetting", SetBoolSettingFn},
    {"SaveSettings", SaveSettingsFn},         {"GetBoolSetting", GetBoolSettingFn},
    {"SetPopupDisabled", SetPopupDisabledFn}, {"GetPopupDisabled", GetPopupDisabledFn},
    {"SelectGameByType", SelectGameByTypeFn}, {"GetChecked", GetCheckedFn},
    {"SetChecked", SetCheckedFn},             {"GetQRName", GetQRNameFn},
    {"GetQRPassword", GetQRPasswordFn},       {"Close", CloseFn},
    {"SaveNames", SaveNamesFn},               {"GetTempName", GetTempNameFn},
    {"SelectGame", SelectGameFn},             {"MultiPlayerGame", MultiPlayerGameFn},
    {"SinglePlayerGame", SinglePlayerGameFn}, {"GetSavedName", GetSavedNameFn},
    {"EnableWindow", EnableWindowFn},         {"SetGameSpec", SetGameSpecFn},
    {"GetGameSpec", GetGameSpecFn},           {"SetChatWindow", SetChatWindowFn},
    {"CreateGame", CreateGameFn},             {"SendGameMessage", SendGameMessageFn},
    {"IsGameOver", IsGameOverFn},             {"RemoveFloater", RemoveFloaterFn},
    {"CloseAllWindows", CloseAllWindowsFn},   {"CreateChild", CreateChildFn},
    {"CloseInfoWindows", CloseInfoWindowsFn}, {"SetMode", SetModeFn},
    {"PauseGame", PauseGameFn},               {"IsClassicGame", IsClassicGameFn},
    {"CancelCode", CancelCodeFn},             {"IsGameOpen", IsGameOpenFn},
    {"LeaveRoom", LeaveRoomFn},               {"GetTextFromHttp", GetTextFromHttpFn},
    {"IsGameActive", IsGameActiveFn},         {"QueryTutorial", QueryTutorialFn},
};
// Adding or removing a row stops the build until this number is changed as well.
static_assert(sizeof(kGlobals) / sizeof(kGlobals[0]) == 40, "the scripts' 40 registry functions");

}  // namespace

void BindRegistryScriptFunctions(lua_State* L) {
  if (!L) return;
  for (const TGlobal& g : kGlobals) {
    lua_pushstring(L, g.name);
    lua_pushcfunction(L, g.fn);
    lua_settable(L, LUA_GLOBALSINDEX);
  }
  // The name is pushed before the table so that the last settable finds key and value in place.
  // The inner settable, at -3, puts __index into the new table and leaves that table on top. The
  // outer one stores it in the registry, and the stack is back at its starting height.
  lua_pushstring(L, kGameMetatable);
  lua_newtable(L);
  lua_pushstring(L, "__index");
  lua_pushcfunction(L, GameIndexFn);
  lua_settable(L, -3);
  lua_settable(L, LUA_REGISTRYINDEX);
}

void BindRegistryScriptFunctions() {
  TWindowManager* wm = GetWindowManager();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  if (script) BindRegistryScriptFunctions(script->GetState());
}

// "metro 2,5:single" gives city 2 and lot 5, as the number parsing stops at the comma and the
// colon. It passes if MetroSpec has City_02 with a "lots" value of at least 6 and a Lot_05 child.
// The mode is not checked. Without a registry every metro description fails.
bool IsCampaignDescription(const str& description) {
  const char* text = description.c_str();
  if (std::strncmp(text, "metro", 5) != 0) return true;
  // "metro", a separator, the city, ",", the lot, then ":" and the mode.
  int city = -1, lot = -1;
  if (description.length() > 6) {
    str rest = description.substr(6);
    city = rest.atoi();
    int comma = rest.find(',');
    // A description without a comma keeps lot at -1 and is refused, unlike SetGameSpec, which
    // takes building 0 in that case.
    lot = comma >= 0 ? rest.substr(comma + 1).atoi() : -1;
  }
  TGameInfo* info = Info();
  TXmlElement* root = info ? info->GetSpecRoot().FindChild("MetroSpec") : nullptr;
  TXmlElement* c = root && city >= 0 ? root->FindChild(str::Format("City_%02d", city)) : nullptr;
  int lots = c ? c->GetAttribute("lots").atoi() : 0;
  if (c && lot >= 0 && lot < lots && c->FindChild(str::Format("Lot_%02d", lot))) return true;
  LogMessage("CreateGame: the campaign has no city %d, lot %d (%s)", city, lot, text);
  return false;
}
