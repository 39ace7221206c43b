/*
 * Keeps the open games in a list whose front entry is the current one, and runs the clocks, chat
 * text, music and multiplayer dispatch around it. The list is changed in mEntries and then copied
 * by SyncGames into mGames, which callers see. A new game passes through CreateGame and AdoptGame,
 * which in multiplayer also inform the chat socket and the online clients. GetDispatch makes the
 * dispatch and its clients together, and the constructor already calls it once. SetGameInfoParts
 * therefore has to run before a registry is made.
 */
#include "game/registry/gameinfo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/base/cipher.h"
#include "engine/base/log.h"
#include "engine/base/prefs.h"
#include "engine/base/stringtable.h"
#include "engine/net/httprequest.h"
#include "engine/net/mpdispatch.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/text/textgraphic.h"
#include "engine/window/mousehover.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "game/registry/gameinfoparts.h"
#include "game/registry/profilemanager.h"
#include "game/registry/registeredgame.h"
#include "host/win32/crt.h"
#include "lua/lua.h"

namespace {
// Names the registry made last, for runs where the platform holds no pointer. The destructor
// clears it only while it still points at the registry being destroyed.
TGameInfo* gLiveInfo = nullptr;
// The limit counts the "<br>" marks too; AppendChatOutput cuts whole lines from the front to stay
// within it.
constexpr int kChatOutputLimit = 1024;
TGameInfoParts gParts;
}  // namespace

// Copies the struct but not the table behind types, so that table has to stay alive as long as
// games are made from it.
void SetGameInfoParts(const TGameInfoParts& parts) { gParts = parts; }

// The platform's pointer is untyped and cast back without a check, so nothing but a TGameInfo may
// be stored there.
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

// Leaves exactly one value on the Lua stack in each case: nil, or the boxed pointer with or
// without its metatable. lua_setmetatable takes the table off the stack; the other branch pops
// whatever was found in its place.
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
  if (gParts.bindScriptFunctions) gParts.bindScriptFunctions();
  // Published before the campaign is loaded and the dispatch is made, so that code reached from
  // there can already find this registry through GetGameInfo.
  gLiveInfo = this;
  if (TPlatform* p = GetPlatform()) p->SetUserData(this);
  mSpec.Load(str(TMetroSpec::kPath), GetCipherKeyText());
  mMultiplayer = false;
  GetDispatch();
}

TGameInfo::~TGameInfo() {
  mAssets.Clear();
  if (mMusic) mMusic->Stop(mMusicHandle);
  // Nothing reads the copy back; a folder that cannot be written is no
  // fault. Without a platform (the headless tools) there is no player's
  // folder and no copy.
  if (TPlatform* p = GetPlatform()) {
    str folder = p->GetDataDirectory(false);
    if (!folder.empty()) mSpec.WriteCopy(folder + str("/") + str(TMetroSpec::kCopyName));
  }
  mTasks.DeleteAll();
  // Tests make many registries in one process; the dispatch goes with its own.
  mOnline.reset();
  // The clients object was made from this dispatch, so it is released first and never outlives it.
  delete mDispatch;
  mDispatch = nullptr;
  // In a process that makes several registries a later one may have taken this pointer, so only an
  // entry of our own is cleared.
  if (TPlatform* p = GetPlatform())
    if (p->GetUserData() == this) p->SetUserData(nullptr);
  if (gLiveInfo == this) gLiveInfo = nullptr;
}

void TGameInfo::RunTasks() { mTasks.Run(kPassUpdate); }

void TGameInfo::AddTask(TTask* task) { mTasks.Add(task); }

// Follows the focus of the application. mActive changes even where a later return leaves the
// clocks running, as with no game running or an online match in front.
void TGameInfo::Activate(bool active) {
  LogMessage("TGameInfo::Activate: %d", active ? 1 : 0);
  if (active == mActive) return;
  mActive = active;
  if (active) {
    mAppClock.Start();
    // A pause made through Pause outlasts the loss of focus: the application clock starts again,
    // but the game clock stays stopped until Pause(false).
    if (mPaused)
      mGameClock.Pause();
    else
      mGameClock.Start();
    return;
  }
  if (!mGameRunning) return;
  TRegisteredGame* game = Front();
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

// While the application is inactive only the flag is stored; Activate reads it when the focus
// returns and sets the game clock by it.
void TGameInfo::Pause(bool pause) {
  LogMessage("TGameInfo::Pause: %d", pause ? 1 : 0);
  if (pause == mPaused) return;
  mPaused = pause;
  if (!mActive) return;
  if (TRegisteredGame* game = Front()) game->PauseGame(pause);
  if (pause)
    mGameClock.Pause();
  else
    mGameClock.Start();
}

TGame* TGameInfo::GetCurrentGame() const { return mGames.empty() ? nullptr : mGames.front(); }

// Rebuilds mGames from nothing, so it must follow each change of mEntries; otherwise
// GetCurrentGame would answer with a game that has moved or gone.
void TGameInfo::SyncGames() {
  mGames.clear();
  for (TRegisteredGame* entry : mEntries) mGames.push_back(entry->AsGame());
}

bool TGameInfo::IsClassicGame() const {
  TRegisteredGame* game = Front();
  return game && !game->IsEnhanced();
}

// Splits the description at its first colon: "metro%6,3:single" gives the type "metro%6,3" and the
// mode "single". Without a colon the whole text serves as both. The chat output is emptied even
// when no game can be made.
TGame* TGameInfo::CreateGame(const str& description) {
  mChatOutput = str();
  const char* text = description.c_str();
  const char* colon = strchr(text, ':');
  str type = colon ? str(text, int(colon - text)) : description;
  str mode = colon ? str(colon + 1) : description;
  TRegisteredGame* game = nullptr;
  for (int i = 0; i < gParts.typeCount && !game; ++i) {
    const TGameType& t = gParts.types[i];
    // This is a prefix match, so the order of the table counts: the first fitting entry gets the
    // try, and a maker that answers null passes the type on to later entries.
    if (strncmp(type.c_str(), t.name, strlen(t.name)) == 0) game = t.make(type);
  }
  if (!game) {
    LogMessage("TGameInfo::CreateGame: no game of type '%s' (%s)", type.c_str(), description.c_str());
    return nullptr;
  }
  AdoptGame(game, mode);
  return game->AsGame();
}

void TGameInfo::AdoptGame(TRegisteredGame* game, const str& mode) {
  if (!game) return;
  // Runs before the list changes, so the previous game is still the current one during Init.
  game->Init(mode);
  // Adopting a game that is already listed moves it to the front instead of listing it twice. It
  // also keeps the next line from taking the window of the game being adopted.
  mEntries.remove(game);
  if (TRegisteredGame* old = Front()) old->SetGameWindow(nullptr);
  mEntries.push_front(game);
  SyncGames();
  game->CreateGameWindow();
  if (!mMultiplayer) return;
  TMPDispatch* dispatch = GetDispatch();
  TMPGameSocket* chat = dispatch->GetChatSocket();
  if (chat && chat->GetState() == kMPJoined) chat->SendGameMessage("@DELETEGAME");
  if (mOnline && mOnline->GetChatClient()) mOnline->FindChatMenuWindow();
  if (mOnline && mOnline->GetGameClient()) mOnline->SetOnlineGame(game->AsGame());
}

// Only unlinks the game and does not free it, so the object stays with its owner. Null and
// unlisted games are ignored before anything changes.
void TGameInfo::DeleteGame(TGame* game) {
  auto it = std::find_if(mEntries.begin(), mEntries.end(),
                         [game](TRegisteredGame* entry) { return entry->AsGame() == game; });
  if (!game || it == mEntries.end()) return;
  TRegisteredGame* entry = *it;
  // Has to be read before the erase, which invalidates the iterator.
  bool wasCurrent = it == mEntries.begin();
  LogMessage("TGameInfo::DeleteGame: Deleting game %s", entry->GetMessagePrefix().c_str());
  mEntries.erase(it);
  SyncGames();
  // AdoptGame and NextGame set the window of a game to null when it leaves the front, so the one
  // that moves up needs a new window.
  if (wasCurrent && !mEntries.empty()) mEntries.front()->CreateGameWindow();
  // Reads mDispatch instead of calling GetDispatch, so that removing a game never creates a
  // dispatch.
  if (!mMultiplayer || !mDispatch) return;
  TMPGameSocket* chat = mDispatch->GetChatSocket();
  if (mOnline && mOnline->GetChatClient()) {
    mOnline->FindChatMenuWindow();
    if (chat && chat->GetState() == kMPJoined)
      mOnline->EnterChatRoom();
    else
      mDispatch->RequestLobbyRooms(false);
  }
  // The game client lets go of whatever game it played.
  if (mOnline) mOnline->SetOnlineGame(nullptr);
}

void TGameInfo::NextGame() {
  if (mEntries.empty()) return;
  TRegisteredGame* moved = mEntries.front();
  mEntries.pop_front();
  mEntries.push_back(moved);
  SyncGames();
  // With a single open game the rotation changes nothing, and this test lets that game keep its
  // window.
  if (moved != mEntries.front()) moved->SetGameWindow(nullptr);
  LogMessage("TGameInfo::NextGame: %s in front of %d open", mEntries.front()->GetGameMode().c_str(),
             (int)mEntries.size());
  TWindowManager* wm = GetWindowManager();
  // The mode is set as a value: a mode from a peer never becomes script text.
  if (wm && wm->GetScript()) wm->GetScript()->SetGlobalString("gMenuType", mEntries.front()->GetGameMode());
}

// The counter allows at most one full turn. With games A, B and C, selecting C takes two steps and
// gives C, A, B; a game that is not listed takes three steps and restores the order. An empty list
// stops at n = 0, before front() is touched.
void TGameInfo::SelectGame(TGame* game) {
  for (size_t n = mEntries.size(); n > 0 && mEntries.front()->AsGame() != game; --n) NextGame();
}

// "multi" accepts a front game of any mode but "single", and every other type text looks for
// "single". Without a match the list makes one full turn and ends in its old order.
void TGameInfo::SelectGameByType(const str& type) {
  bool multi = type == "multi";
  for (size_t n = mEntries.size(); n > 0; --n) {
    bool single = mEntries.front()->GetMode() == "single";
    if (multi ? !single : single) return;
    NextGame();
  }
}

// The text must match exactly; anything else reaches the assertion with mMultiplayer unchanged.
void TGameInfo::SetMode(const str& mode) {
  if (mode == "single")
    mMultiplayer = false;
  else if (mode == "multi")
    mMultiplayer = true;
  else
    SKV_ASSERT_AT(0, "game/gameinfo", 897);
}

namespace {

// A guest's lobby password lives in the desktop's secret store; the
// preferences, beside the GUID, hold only its marker.
class TPrefsSecretStore : public TMPSecretStore {
 public:
  str Load() override {
    TPrefs* prefs = Prefs();
    return prefs ? prefs->GetSecret("mpGuestSecret") : str();
  }
  void Save(const str& secret) override {
    if (TPrefs* prefs = Prefs()) prefs->SetSecret("mpGuestSecret", secret);
  }

 private:
  // Looked up on each call, so the store holds no pointer of its own to the profiles. Without them
  // Load gives an empty text and Save does nothing.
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
  // mDispatch is set before the secret store and the clients are made, so a nested GetDispatch
  // returns this object instead of making a second one.
  mDispatch = new TMPDispatch(profiles ? profiles->GetGuidText() : str(), str());
  // A guest secret an older version left in the preferences moves to the
  // secret store at the start, not only at the next guest login.
  if (TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr) prefs->GetSecret("mpGuestSecret");
  mDispatch->SetSecretStore(new TPrefsSecretStore());
  mDispatch->RegisterScriptFunctions();
  if (gParts.makeOnlineClients) mOnline.reset(gParts.makeOnlineClients(mDispatch));
  return mDispatch;
}

// GetDispatch runs first because it is what fills mOnline.
TMPChatClient* TGameInfo::GetChatClient() {
  GetDispatch();
  return mOnline ? mOnline->GetChatClient() : nullptr;
}

TMPGameClient* TGameInfo::GetGameClient() {
  GetDispatch();
  return mOnline ? mOnline->GetGameClient() : nullptr;
}

// Unlike the client getters, this creates nothing: without a dispatch or clients it answers false.
bool TGameInfo::GetOnlineSeed(uint32_t* seed) { return mDispatch && mOnline && mOnline->GetSeed(seed); }

str TGameInfo::GetUserName() { return GetDispatch()->GetUserName(); }

bool TGameInfo::IsGameConnected() { return mDispatch && mOnline && mOnline->IsPeerAttached(); }

str TGameInfo::GetLocalGuid() {
  TProfileManager* profiles = TProfileManager::Get();
  TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr;
  return prefs ? prefs->GetString("localGUID", "", -1) : str();
}

// Folds the four words of a new GUID into 32 bits, with unsigned arithmetic that wraps. The words
// 1, 2, 3, 4 give 1 ^ (32768 * 9) ^ 2 ^ 3 ^ 4 = 294916.
uint32_t TGameInfo::MakeRandomSeed() {
  uint32_t w[4];
  CreateGuid(w);
  return w[0] ^ ((w[0] << 15) * (w[1] + w[2] + w[3])) ^ w[1] ^ w[2] ^ w[3];
}

int TGameInfo::GetPlatformValue() {
  TPlatform* p = GetPlatform();
  return p ? p->Rand() : host::crt_rand();
}

// Adds one line and drops the oldest ones until the limit holds. A single line of 1100 letters
// makes 1104 with its mark, so it is cut as well and the output ends up empty.
void TGameInfo::AppendChatOutput(const str& text) {
  mChatOutput += text + "<br>";
  while (mChatOutput.length() > kChatOutputLimit) {
    const char* all = mChatOutput.c_str();
    const char* br = strstr(all, "<br>");
    // Without a mark there is no place to cut and the loop could not end, so the whole text goes.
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
  TWindow* menu = mOnline ? mOnline->GetChatMenuWindow() : nullptr;
  TWindow* found = menu ? menu->FindChild("chatoutput") : nullptr;
  for (TModalWindow* modal : wm->GetModals())
    if (!found && (found = modal->FindChild("chatoutput"))) break;
  // The cast gives null both when no child was found and when the child of that name is no text
  // widget.
  TText* text = dynamic_cast<TText*>(found);
  if (!text) return;
  // The lines come from other players: their links press nothing.
  text->SetLinksPressButtons(false);
  text->SetText(mChatOutput);
  int lines = text->GetLineCount();
  // Keeps the newest lines in view: ten lines scroll to 7, while three or fewer leave the scroll
  // alone.
  if (lines > 3 && text->GetBlock()) text->GetBlock()->SetScroll(lines - 3);
}

// Reads "3,12" as city 3 and building 12; without a comma the building is 0, and atoi turns text
// that is no number into 0.
void TGameInfo::SetGameSpec(const str& spec) {
  mCitySelected = atoi(spec.c_str());
  const char* comma = strchr(spec.c_str(), ',');
  mBuildingSelected = comma ? atoi(comma + 1) : 0;
  SKV_ASSERT_AT(mCitySelected >= 0 && mCitySelected < 6, "game/gameinfo", 1052);
  SKV_ASSERT_AT(mBuildingSelected >= 0 && mBuildingSelected < 14, "game/gameinfo", 1053);
  TWindowManager* wm = GetWindowManager();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  // The label keys double as the fallback text: without a string table "3,12" gives the game spec
  // "city_03: 03_12_name".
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
  // The name is kept even when no sound was found, so a repeated call with the same path does not
  // try again.
  mMusicName = path;
}

// Answers true once for each key and user, because the mark is stored before the answer is given.
// In multiplayer it answers false without marking, so the tutorial is still due in a later
// single-player game.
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

void SwitchPopups(bool disabled) {
  if (TGameInfo* info = GetGameInfo()) info->SetPopupDisabled(disabled);
  TWindowManager* wm = GetWindowManager();
  if (TMouseHover* hover = wm ? dynamic_cast<TMouseHover*>(wm->GetMouseHover()) : nullptr)
    hover->SetEnabled(!disabled);
}

void ApplyPopupDisabled(bool disabled) {
  SwitchPopups(disabled);
  TProfileManager* profiles = TProfileManager::Get();
  if (TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr)
    prefs->SetInt("popupdisabled", disabled ? 1 : 0, profiles->GetCurrentUser(), true);
}

str FetchTextBlocking(const str& url, int timeoutMs, int maxBytes) {
  THttpRequest request;
  request.SetURL(url, false, nullptr);
  request.Start(0);
  // The steady clock does not follow changes of the system time, so the deadline cannot shift
  // during the wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (request.GetStatus() == THttpRequest::kRunning && std::chrono::steady_clock::now() < until) {
    if (TPlatform* p = GetPlatform())
      p->Sleep(16);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  // Read once after the loop, so a request that finishes right at the deadline still counts and
  // the lines below all judge the same status.
  int status = request.GetStatus();
  const char* data = status == THttpRequest::kDone ? request.GetData() : nullptr;
  // An answer of exactly maxBytes still passes. The length is taken up to the first zero byte.
  if (data && (int)std::strlen(data) <= maxBytes) return str(data);
  if (status == THttpRequest::kRunning)
    LogMessage("GetTextFromHttp: no answer within %d ms", timeoutMs);
  else if (data)
    LogMessage("GetTextFromHttp: the answer is larger than %d bytes", maxBytes);
  TWindowManager* wm = GetWindowManager();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str out;
  return table ? table->GetString(&out, "failedtogettos", 0, nullptr) : str("failedtogettos");
}

