#include "game/registry/gameinfo.h"

#include "game/online/mpchatclient.h"
#include "engine/net/mpdispatch.h"
#include "game/online/mpgameclient.h"

#include "engine/base/cipher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "game/city/citymatch.h"
#include "game/classic/classicgame.h"
#include "game/match/game.h"
#include "engine/net/httprequest.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/platform/platform.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "game/app/registryscript.h"
#include "engine/sound/sound.h"
#include "engine/base/stringtable.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "host/win32/crt.h"

namespace {
TGameInfo* gLiveInfo = nullptr;
constexpr int kChatOutputLimit = 1024;
}  // namespace

TGameInfo* TGameInfo::GetLive() { return gLiveInfo; }

TGameInfo* GetGameInfo() {
  if (TPlatform* p = GetPlatform())
    if (void* data = p->GetUserData()) return static_cast<TGameInfo*>(data);
  return gLiveInfo;
}

TTaskList* GetGameTaskList() {
  if (TPlatform* p = GetPlatform()) return p->GetMainTaskList();
  if (TWindowManager* wm = GetWindowManager()) return wm->GetMainTaskList();
  return nullptr;
}

void PushGameInfo(lua_State* L, TGame* game) {
  if (!game) {
    lua_pushnil(L);
    return;
  }
  lua_pushboxedpointer(L, game);
  lua_pushstring(L, "skvGameInfo");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

TGameInfo::TGameInfo() {
  mAssets.SetAutoLoad(false);
  mGameClock.Reset();
  mGameClock.Start();
  mAppClock.Reset();
  mAppClock.Start();
  // The screens' script functions and the game-object metatable.
  BindRegistryScriptFunctions();
  gLiveInfo = this;
  if (TPlatform* p = GetPlatform()) p->SetUserData(this);
  mSpec.Load(str(TMetroSpec::kPath), GetCipherKeyText());
  mMultiplayer = false;
  GetDispatch();
}

TGameInfo::~TGameInfo() {
  mAssets.Clear();
  if (mMusic) mMusic->Stop(mMusicHandle);
  // Nothing reads the copy back; a folder that cannot be written is no fault.
  mSpec.WriteCopy(str(TMetroSpec::kCopyPath));
  mTasks.DeleteAll();
  // Tests make many registries in one process; the dispatch goes with its own.
  delete mDispatch;
  mDispatch = nullptr;
  if (TPlatform* p = GetPlatform())
    if (p->GetUserData() == this) p->SetUserData(nullptr);
  if (gLiveInfo == this) gLiveInfo = nullptr;
}

void TGameInfo::RunTasks() { mTasks.Run(kPassUpdate); }

void TGameInfo::AddTask(TTask* task) { mTasks.Add(task); }

void TGameInfo::Activate(bool active) {
  LogMessage("TGameInfo::Activate: %d", active ? 1 : 0);
  if (active == mActive) return;
  mActive = active;
  if (active) {
    mAppClock.Start();
    if (mPaused)
      mGameClock.Pause();
    else
      mGameClock.Start();
    return;
  }
  if (!mGameRunning) return;
  TGame* game = GetCurrentGame();
  // An online match goes on in the other program: one side alone cannot
  // stop it, so losing the focus leaves it running.
  if (game && game->GetMode() != "single") {
    LogMessage("TGameInfo::Activate: the online match runs on");
    return;
  }
  mAppClock.Pause();
  mGameClock.Pause();
  if (game) game->PauseGame(true);
}

void TGameInfo::Pause(bool pause) {
  LogMessage("TGameInfo::Pause: %d", pause ? 1 : 0);
  if (pause == mPaused) return;
  mPaused = pause;
  if (!mActive) return;
  if (TGame* game = GetCurrentGame()) game->PauseGame(pause);
  if (pause)
    mGameClock.Pause();
  else
    mGameClock.Start();
}

TGame* TGameInfo::GetCurrentGame() const { return mGames.empty() ? nullptr : mGames.front(); }

bool TGameInfo::IsClassicGame() const {
  TGame* game = GetCurrentGame();
  return game && !game->IsEnhanced();
}

TGame* TGameInfo::CreateGame(const str& description) {
  mChatOutput = str();
  const char* text = description.c_str();
  const char* colon = strchr(text, ':');
  str type = colon ? str(text, int(colon - text)) : description;
  str mode = colon ? str(colon + 1) : description;
  TGame* game = nullptr;
  if (strncmp(type.c_str(), "metro", 5) == 0) {
    // The city match: "metro", a separator, then city, comma, lot.
    TMetroGame* match = new TMetroGame();
    match->SetGameDescription(type.length() > 6 ? str(type.c_str() + 6) : str());
    game = match;
  } else if (strncmp(type.c_str(), "classic", 7) == 0) {
    // CLASSIC GAME: the classic game is made here.
    game = new TClassicGame();
  }
  if (!game) {
    LogMessage("TGameInfo::CreateGame: no game of type '%s' (%s)", type.c_str(), description.c_str());
    return nullptr;
  }
  AdoptGame(game, mode);
  return game;
}

void TGameInfo::AdoptGame(TGame* game, const str& mode) {
  if (!game) return;
  game->Init(mode);
  mGames.remove(game);
  if (!mGames.empty()) mGames.front()->SetGameWindow(nullptr);
  mGames.push_front(game);
  game->CreateGameWindow();
  if (!mMultiplayer) return;
  TMPDispatch* dispatch = GetDispatch();
  TMPGameSocket* chat = dispatch->GetChatSocket();
  if (chat && chat->GetState() == kMPJoined) chat->SendGameMessage("@DELETEGAME");
  if (TMPChatClient* client = GetChatClient()) client->FindMenuWindow();
  if (TMPGameClient* client = GetGameClient()) client->Setting(game);
}

void TGameInfo::DeleteGame(TGame* game) {
  auto it = std::find(mGames.begin(), mGames.end(), game);
  if (it == mGames.end()) return;
  bool wasCurrent = it == mGames.begin();
  LogMessage("TGameInfo::DeleteGame: Deleting game %s", game->GetMessagePrefix().c_str());
  mGames.erase(it);
  if (wasCurrent && !mGames.empty()) mGames.front()->CreateGameWindow();
  if (!mMultiplayer || !mDispatch) return;
  TMPGameSocket* chat = mDispatch->GetChatSocket();
  if (TMPChatClient* client = GetChatClient()) {
    client->FindMenuWindow();
    if (chat && chat->GetState() == kMPJoined)
      client->EnterChatRoom();
    else
      mDispatch->RequestLobbyRooms(false);
  }
  if (TMPGameClient* client = GetGameClient()) client->Setting(nullptr);
}

void TGameInfo::NextGame() {
  if (mGames.empty()) return;
  TGame* moved = mGames.front();
  mGames.pop_front();
  mGames.push_back(moved);
  if (moved != mGames.front()) moved->SetGameWindow(nullptr);
  TWindowManager* wm = GetWindowManager();
  // The mode is set as a value: a mode from a peer never becomes script text.
  if (wm && wm->GetScript()) wm->GetScript()->SetGlobalString("gMenuType", mGames.front()->GetGameMode());
}

void TGameInfo::SelectGame(TGame* game) {
  for (size_t n = mGames.size(); n > 0 && mGames.front() != game; --n) NextGame();
}

void TGameInfo::SelectGameByType(const str& type) {
  bool multi = type == "multi";
  for (size_t n = mGames.size(); n > 0; --n) {
    bool single = mGames.front()->GetMode() == "single";
    if (multi ? !single : single) return;
    NextGame();
  }
}

void TGameInfo::SetMode(const str& mode) {
  if (mode == "single")
    mMultiplayer = false;
  else if (mode == "multi")
    mMultiplayer = true;
  else
    SKV_ASSERT_AT(0, "game/gameinfo", 897);
}

namespace {

// A guest's lobby password lives in the preferences, beside the GUID.
class TPrefsSecretStore : public TMPSecretStore {
 public:
  str Load() override {
    TPrefs* prefs = Prefs();
    return prefs ? prefs->GetString("mpGuestSecret", "", -1) : str();
  }
  void Save(const str& secret) override {
    if (TPrefs* prefs = Prefs()) prefs->SetString("mpGuestSecret", secret, -1, true);
  }

 private:
  static TPrefs* Prefs() {
    TProfileManager* profiles = TProfileManager::Get();
    return profiles ? profiles->GetPrefs() : nullptr;
  }
};

}  // namespace

TMPDispatch* TGameInfo::GetDispatch() {
  if (mDispatch) return mDispatch;
  // The player's GUID lives in the profiles, which a running platform makes
  // on first use; without a platform no profile store is made for it.
  TProfileManager* profiles = GetPlatform() ? TProfileManager::Get() : nullptr;
  mDispatch = new TMPDispatch(profiles ? profiles->GetGuidText() : str(), str());
  mDispatch->SetSecretStore(new TPrefsSecretStore());
  mDispatch->RegisterScriptFunctions();
  mDispatch->SetChatNotify(new TMPChatClient(mDispatch));
  mDispatch->SetGameNotify(new TMPGameClient(mDispatch));
  return mDispatch;
}

TMPChatClient* TGameInfo::GetChatClient() {
  return dynamic_cast<TMPChatClient*>(GetDispatch()->GetChatNotify());
}

bool TGameInfo::GetOnlineSeed(uint32_t* seed) {
  TMPGameClient* client = mDispatch ? GetGameClient() : nullptr;
  if (!client) return false;
  *seed = client->GetSeed();
  return true;
}

TMPGameClient* TGameInfo::GetGameClient() {
  return dynamic_cast<TMPGameClient*>(GetDispatch()->GetGameNotify());
}

str TGameInfo::GetUserName() { return GetDispatch()->GetUserName(); }

bool TGameInfo::IsGameConnected() {
  TMPGameClient* client = mDispatch ? GetGameClient() : nullptr;
  return client && client->GetPeerId() != -1;
}

str TGameInfo::GetLocalGuid() {
  TProfileManager* profiles = TProfileManager::Get();
  TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr;
  return prefs ? prefs->GetString("localGUID", "", -1) : str();
}

uint32_t TGameInfo::MakeRandomSeed() {
  uint32_t w[4];
  CreateGuid(w);
  return w[0] ^ ((w[0] << 15) * (w[1] + w[2] + w[3])) ^ w[1] ^ w[2] ^ w[3];
}

int TGameInfo::GetPlatformValue() {
  TPlatform* p = GetPlatform();
  return p ? p->Rand() : host::crt_rand();
}

void TGameInfo::AppendChatOutput(const str& text) {
  mChatOutput += text + "<br>";
  while (mChatOutput.length() > kChatOutputLimit) {
    const char* all = mChatOutput.c_str();
    const char* br = strstr(all, "<br>");
    if (!br) {
      mChatOutput = str();
      break;
    }
    mChatOutput = str(br + 4);
  }
  UpdateChatWindow();
}

void TGameInfo::UpdateChatWindow() {
  TWindowManager* wm = GetWindowManager();
  if (!wm) return;
  // The chat client's menu window first, then every modal from the top.
  TMPChatClient* chat = mDispatch ? GetChatClient() : nullptr;
  TWindow* menu = chat ? chat->GetMenuWindow() : nullptr;
  TWindow* found = menu ? menu->FindChild("chatoutput") : nullptr;
  for (TModalWindow* modal : wm->GetModals())
    if (!found && (found = modal->FindChild("chatoutput"))) break;
  TText* text = dynamic_cast<TText*>(found);
  if (!text) return;
  // The lines come from other players: their links press nothing.
  text->SetLinksPressButtons(false);
  text->SetText(mChatOutput);
  int lines = text->GetLineCount();
  if (lines > 3 && text->GetBlock()) text->GetBlock()->SetScroll(lines - 3);
}

void TGameInfo::SetGameSpec(const str& spec) {
  mCitySelected = atoi(spec.c_str());
  const char* comma = strchr(spec.c_str(), ',');
  mBuildingSelected = comma ? atoi(comma + 1) : 0;
  SKV_ASSERT_AT(mCitySelected >= 0 && mCitySelected < 6, "game/gameinfo", 1052);
  SKV_ASSERT_AT(mBuildingSelected >= 0 && mBuildingSelected < 14, "game/gameinfo", 1053);
  TWindowManager* wm = GetWindowManager();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str city = str::Format("city_%02d", mCitySelected);
  str building = str::Format("%02d_%02d_name", mCitySelected, mBuildingSelected);
  str a, b;
  if (table) {
    city = table->GetString(&a, city, 0, nullptr);
    building = table->GetString(&b, building, 0, nullptr);
  }
  mGameSpec = city + ": " + building;
  str desc = str::Format("@GAMEDESC=%d,%d", mCitySelected, mBuildingSelected);
  GetDispatch()->GetGameNotify()->OnGameMessage(desc.c_str(), desc.length(), -1);
}

void TGameInfo::PlayMusic(const str& path) {
  if (path == mMusicName) return;
  if (mMusic) mMusic->Stop(mMusicHandle);
  mMusic = TSound::Get(path.c_str(), false, 1001);
  mMusicHandle = mMusic ? mMusic->Play(true) : 0;
  mMusicName = path;
}

bool TGameInfo::QueryTutorial(const str& key) {
  if (mMultiplayer) return false;
  TProfileManager* profiles = TProfileManager::Get();
  TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr;
  if (!prefs) return false;
  int user = profiles->GetCurrentUser();
  if (prefs->GetInt(key.c_str(), 0, user) != 0) return false;
  prefs->SetInt(key.c_str(), 1, user, true);
  return true;
}

// Blocks the caller, so it is bounded in time and size.
str TGameInfo::GetTextFromHttp(const str& url) { return FetchTextBlocking(url); }
