#include "game/registry/profilemanager.h"

#include <set>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/net/hiscoreclient.h"
#include "host/win32/folders.h"
#include "engine/window/layeredwindow.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformsound.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/text/textgraphic.h"
#include "skv_version.h"
#include "engine/sound/soundmanager.h"
#include "engine/base/stringtable.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
const char* const kGameModeTables[TProfileManager::kGameModes] = {
    "vornet_single_total",   "vornet_single_seattle", "vornet_single_sanfrancisco", "vornet_single_chicago",
    "vornet_single_houston", "vornet_single_washingtondc", "vornet_single_newyork", "vornet_multi_total",
    "vornet_multi_seattle",  "vornet_multi_sanfrancisco",  "vornet_multi_chicago",  "vornet_multi_houston",
    "vornet_multi_washingtondc", "vornet_multi_newyork",
};

const char* const kScriptFunctions[] = {
    "ToggleFullScreen", "ToggleSoundMute", "SetCurrentGameMode", "GetNumUsers",   "CreateNewUser",
    "SetCurrentUser",   "ChangeCurrentUserName", "DeleteUser", "IsNameInUse", "TakeDataNotice",
};

enum { kScoreLinkPlayer = 1, kScoreLinkGameType = 2 };
const int kDefaultLevel = 750;

TProfileManager* gManager = nullptr;

class THiscoreScoreLink : public TProfileScoreLink {
 public:
  THiscoreScoreLink(const str& keyText, const str& dataFolder)
      : mClient(str("vornet"), keyText, str(SKV_VERSION_STRING), true, dataFolder) {}
  void SetString(int kind, const str& value) override { mClient.SetString(kind, value); }
  THiscoreClient* GetClient() override { return &mClient; }
  bool NamesService() override {
    // A host under the reserved ".invalid" name resolves nowhere: the
    // build's stand-in when it names no service.
    std::string url = mClient.GetServiceURL().c_str();
    size_t from = url.find("://");
    from = from == std::string::npos ? 0 : from + 3;
    std::string host = url.substr(from, url.find_first_of(":/?", from) - from);
    const std::string reserved = ".invalid";
    bool stand_in = host.size() >= reserved.size() &&
                    host.compare(host.size() - reserved.size(), reserved.size(), reserved) == 0;
    return !host.empty() && !stand_in && host != "invalid";
  }

 private:
  THiscoreClient mClient;
};

// The platform, its sound manager and its window manager.
class TPlatformProfileHost : public TProfileHost {
 public:
  TPrefsFolders GetFolders() override {
    TPrefsFolders f;
    if (TPlatform* p = GetPlatform()) f.mDataFolder = p->GetDataDirectory(false);
    if (f.mDataFolder.empty())
      LogMessage("Profiles: no per-user data folder; \"prefs.dat\" is opened in the working folder");
    f.mProgramFolder = str(host::ProgramFolder().c_str());
    return f;
  }
  str GetKeyText() override { return str(GetCipherKeyText()); }
  std::unique_ptr<TProfileScoreLink> MakeScoreLink(const str& keyText) override {
    return MakeHiscoreScoreLink(keyText, GetFolders().mDataFolder);
  }
  str GetStringText(const str& label) override {
    TPlatform* p = GetPlatform();
    TStringTable* table = p ? p->GetStringTable() : nullptr;
    if (!table || !table->Has(label)) return str();
    str out;
    return table->GetString(&out, label, 0, nullptr);
  }
  str FormatStringText(const str& label, const std::vector<str>& args) override {
    TPlatform* p = GetPlatform();
    TStringTable* table = p ? p->GetStringTable() : nullptr;
    if (!table || !table->Has(label)) return str();
    str out;
    return table->GetString(&out, label, (int)args.size(), args.data());
  }
  void SetDisplay(int width, int height, bool fullscreen) override {
    if (TPlatform* p = GetPlatform()) p->SetDisplay(width, height, fullscreen);
  }
  bool IsFullscreen() override {
    TPlatform* p = GetPlatform();
    return p && p->IsFullscreen();
  }
  bool SetFullscreen(bool on) override {
    TPlatform* p = GetPlatform();
    return p && p->SetFullscreen(on);
  }
  TSoundManager* GetSoundManager() override { return GetPlatformSoundManager(); }
  void CreateGuid(uint32_t words[4]) override { ::CreateGuid(words); }
  lua_State* GetScriptState() override {
    TWindowManager* wm = TWindowManager::Get();
    TWindowScript* script = wm ? wm->GetScript() : nullptr;
    return script ? script->GetState() : nullptr;
  }
  TButton* FindTopModalButton(const str& name) override {
    TWindowManager* wm = TWindowManager::Get();
    TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
    return top ? CastToButton(top->FindChild(name)) : nullptr;
  }
  // The registry's flag and the hover pop-ups (without a registry, the
  // handler only).
  void SetPopupDisabled(int disabled) override { SwitchPopups(disabled != 0); }
};
}  // namespace

std::unique_ptr<TProfileScoreLink> MakeHiscoreScoreLink(const str& keyText, const str& dataFolder) {
  return std::make_unique<THiscoreScoreLink>(keyText, dataFolder);
}

std::unique_ptr<TProfileHost> MakePlatformProfileHost() { return std::make_unique<TPlatformProfileHost>(); }

TProfileManager* TProfileManager::Get() {
  if (!gManager) Create();
  return gManager;
}

void TProfileManager::Create() { Create(MakePlatformProfileHost()); }

void TProfileManager::Create(std::unique_ptr<TProfileHost> host) {
  Destroy();
  gManager = new TProfileManager(std::move(host));
}

void TProfileManager::Destroy() {
  delete gManager;
  gManager = nullptr;
}

TProfileManager::TProfileManager(std::unique_ptr<TProfileHost> host) : mHost(std::move(host)) {
  if (lua_State* L = mHost->GetScriptState()) BindScriptFunctions(L);
  str key = mHost->GetKeyText();
  mPrefs = std::make_unique<TPrefs>(key, true, mHost->GetFolders());
  mHiscores = mHost->MakeScoreLink(key);
  mGameMode = 0;
  if (mHiscores) mHiscores->SetString(kScoreLinkGameType, kGameModeTables[0]);
  mHiscoreMode = mHost->GetStringText("highscoremode").atoi();
  if (mHiscoreMode < 0 || mHiscoreMode > 2) mHiscoreMode = 2;
  // The pack ships local tables only; a service named by the build or by
  // "hiscoreserver.txt" brings the online tables in.
  if (mHiscoreMode == 2 && mHiscores && mHiscores->NamesService()) mHiscoreMode = 0;
}

TProfileManager::~TProfileManager() {
  // A manager replaced at start-up hands on what it found.
  if (mPrefs) QueueDataTroubles();
  UnbindScriptFunctions();
  mPrefs.reset();
  mHiscores.reset();
}

int TProfileManager::GetCurrentUser() { return mPrefs->GetInt("curuser", -1, -1); }

int TProfileManager::ProfileSection() {
  int current = GetCurrentUser();
  // A current index past the profiles (a file edited by hand) must not make
  // nameless profiles appear when a setting is written.
  return current >= 0 && current < mPrefs->CountUsers() ? current : -1;
}

str TProfileManager::GetCurrentUserName() { return mPrefs->GetString("name", "", GetCurrentUser()); }

str TProfileManager::GetUserName(int index) { return mPrefs->GetString("name", "", index); }

str TProfileManager::GetGuidText() {
  str guid = mPrefs->GetString("GUID", "", -1);
  if (!guid.empty()) return guid;
  uint32_t w[4] = {0, 0, 0, 0};
  mHost->CreateGuid(w);
  guid = str::Format("%x:%x:%x:%x", (unsigned)w[0], (unsigned)w[1], (unsigned)w[2], (unsigned)w[3]);
  mPrefs->SetString("GUID", guid, -1, true);
  return guid;
}

bool TProfileManager::IsFullscreen() { return mHost->IsFullscreen(); }

void TProfileManager::SetFullscreen() { mPrefs->SetInt("fullscreen", mHost->IsFullscreen() ? 1 : 0, -1, true); }

void TProfileManager::ApplyDisplaySettings() {
  mHost->SetDisplay(800, 600, mPrefs->GetInt("fullscreen", 1, -1) == 1);
  ApplyVolumes();
}

void TProfileManager::ApplyVolumes() {
  TSoundManager* sound = mHost->GetSoundManager();
  if (!sound) return;
  int user = ProfileSection();
  float effects = mPrefs->GetInt("soundlevel", kDefaultLevel, user) * 0.00075f + 0.25f;
  float music = mPrefs->GetInt("musiclevel", kDefaultLevel, user) * 0.001f;
  sound->SetGroupVolume(kSoundGroupEffects, effects);
  sound->SetGroupVolume(0, effects);
  sound->SetGroupVolume(kSoundGroupMusic, music);
  sound->SetMasterVolume(mPrefs->GetInt("soundoff", 0, user) != 0 ? 0.0f : 1.0f);
}

bool TProfileManager::ToggleFullScreen() {
  bool switched = mHost->SetFullscreen(!mHost->IsFullscreen());
  if (switched) SetFullscreen();
  // The box's own flip comes after this command, so it is set to the
  // opposite of the mode the display is now in; the flip then shows the mode.
  if (TButton* box = mHost->FindTopModalButton("fullscreen")) box->SetChecked(!mHost->IsFullscreen());
  return switched;
}

void TProfileManager::ToggleSoundMute() {
  int user = ProfileSection();
  int off = (mPrefs->GetInt("soundoff", 0, user) + 1) % 2;
  mPrefs->SetInt("soundoff", off, user, true);
  if (TSoundManager* sound = mHost->GetSoundManager()) sound->SetMasterVolume(off ? 0.0f : 1.0f);
}

void TProfileManager::SetCurrentGameMode(int index) {
  if (index < 0 || index >= kGameModes) return;
  mGameMode = index;
  if (mHiscores) mHiscores->SetString(kScoreLinkGameType, kGameModeTables[index]);
}

int TProfileManager::GetNumUsers() { return mPrefs->CountUsers(); }

void TProfileManager::CreateNewUser(str name) {
  int from = ProfileSection();
  bool hasCurrent = from >= 0;
  int sound = hasCurrent ? mPrefs->GetInt("soundlevel", kDefaultLevel, from) : kDefaultLevel;
  int music = hasCurrent ? mPrefs->GetInt("musiclevel", kDefaultLevel, from) : kDefaultLevel;
  int off = hasCurrent ? mPrefs->GetInt("soundoff", 0, from) : 0;
  int n = mPrefs->CountUsers();
  mPrefs->SetString("name", name, n, true);
  mPrefs->SetInt("soundlevel", sound, n, true);
  mPrefs->SetInt("musiclevel", music, n, true);
  mPrefs->SetInt("soundoff", off, n, true);
  SetCurrentUser(n);
}

void TProfileManager::SetCurrentUser(int index) {
  if (index >= mPrefs->CountUsers()) return;
  mPrefs->SetInt("curuser", index, -1, true);
  if (index < 0) return;
  if (mHiscores) mHiscores->SetString(kScoreLinkPlayer, GetUserName(index));
  ApplyVolumes();
  mHost->SetPopupDisabled(mPrefs->GetInt("popupdisabled", 0, index));
}

void TProfileManager::ChangeCurrentUserName(str name) {
  int current = mPrefs->GetInt("curuser", 0, -1);
  // Writing the name to an index without a profile would make one.
  if (current < 0 || current >= mPrefs->CountUsers()) {
    LogMessage("ChangeCurrentUserName: no current profile (%d of %d); name not changed", current,
               mPrefs->CountUsers());
    return;
  }
  mPrefs->SetString("name", name, current, true);
}

void TProfileManager::DeleteUser(int index) {
  int count = mPrefs->CountUsers();
  if (index < 0 || index >= count) {
    LogMessage("DeleteUser: no profile %d (%d profiles); nothing deleted", index, count);
    return;
  }
  mPrefs->DeleteUser(index);
  // The new current index is stored (and the file written) at once.
  SetCurrentUser(index == 0 ? mPrefs->CountUsers() - 1 : index - 1);
}

bool TProfileManager::IsNameInUse(str name) {
  int count = mPrefs->CountUsers();
  for (int i = 0; i < count; ++i)
    if (mPrefs->GetString("name", "", i) == name) return true;
  return false;
}

namespace {
// One paragraph of the notice: the label's text with the file names filled
// in, shown as they are (never read as mark-up).
str Paragraph(TProfileHost* host, const char* label, const std::string& path, const std::string& keptAs = "") {
  std::vector<str> args{EscapeMarkup(str(path.c_str()))};
  if (!keptAs.empty()) args.push_back(EscapeMarkup(str(keptAs.c_str())));
  str text = host->FormatStringText(str(label), args);
  if (!text.empty()) return text;
  // A pack without the texts still tells the player something.
  text = str(label) + str(": ") + args[0];
  if (args.size() > 1) text += str(" -> ") + args[1];
  return text;
}

// What went wrong with one file, or nothing: damaged and kept aside, left
// untouched (never written over), or not saved.
str TroubleParagraph(TProfileHost* host, const TDataTrouble& t, const char* damaged, const char* unreadable,
                     const char* notSaved) {
  switch (t.kind) {
    case TDataTrouble::kDamaged:
      if (!t.keptAs.empty()) return Paragraph(host, damaged, t.path, t.keptAs);
      return Paragraph(host, unreadable, t.path);  // still where it was
    case TDataTrouble::kUnreadable: return Paragraph(host, unreadable, t.path);
    case TDataTrouble::kNotSaved: return Paragraph(host, notSaved, t.path);
    case TDataTrouble::kNone: break;
  }
  return str();
}

// The paragraphs waiting to be told, and every one ever queued: the game
// may replace its manager at start-up (the second one finds a damaged file
// already kept aside), and what the first one found is told all the same,
// once.
std::vector<str> gUntold;
std::set<std::string> gQueued;

void Queue(const str& paragraph) {
  if (!paragraph.empty() && gQueued.insert(paragraph.c_str()).second) gUntold.push_back(paragraph);
}
}  // namespace

void TProfileManager::QueueDataTroubles() {
  // The player is told where a damaged file is kept: it is moved there now,
  // if no save has moved it yet.
  mPrefs->KeepDamagedFileAside();
  TProfileHost* host = mHost.get();
  Queue(TroubleParagraph(host, mPrefs->GetLoadTrouble(), "prefsdamaged", "prefsunreadable", "prefsnotsaved"));
  Queue(TroubleParagraph(host, mPrefs->GetSaveTrouble(), "prefsdamaged", "prefsunreadable", "prefsnotsaved"));
  THiscoreClient* scores = mHiscores ? mHiscores->GetClient() : nullptr;
  if (!scores) return;
  scores->KeepDamagedFileAside();
  Queue(TroubleParagraph(host, scores->GetLoadTrouble(), "hiscoredamaged", "hiscoreunreadable", "hiscorenotsaved"));
  Queue(TroubleParagraph(host, scores->GetSaveTrouble(), "hiscoredamaged", "hiscoreunreadable", "hiscorenotsaved"));
}

str TProfileManager::TakeDataNotice() {
  QueueDataTroubles();
  str notice;
  for (const str& paragraph : gUntold) {
    // Paragraphs apart by a little more than a line.
    if (!notice.empty()) notice += "<br pad='10'/>";
    notice += paragraph;
  }
  gUntold.clear();
  if (!notice.empty()) LogMessage("Profiles: the player is told: %s", notice.c_str());
  return notice;
}

void TProfileManager::BindScriptFunctions(lua_State* L) {
  LuaSetGlobalClosure(L, "ToggleFullScreen", [&] { LuaBindMethod(L, this, &TProfileManager::ToggleFullScreen); });
  LuaSetGlobalClosure(L, "ToggleSoundMute", [&] { LuaBindMethod(L, this, &TProfileManager::ToggleSoundMute); });
  LuaSetGlobalClosure(L, "SetCurrentGameMode",
                      [&] { LuaBindMethod(L, this, &TProfileManager::SetCurrentGameMode); });
  LuaSetGlobalClosure(L, "GetNumUsers", [&] { LuaBindMethod(L, this, &TProfileManager::GetNumUsers); });
  LuaSetGlobalClosure(L, "CreateNewUser", [&] { LuaBindMethod(L, this, &TProfileManager::CreateNewUser); });
  LuaSetGlobalClosure(L, "SetCurrentUser", [&] { LuaBindMethod(L, this, &TProfileManager::SetCurrentUser); });
  LuaSetGlobalClosure(L, "ChangeCurrentUserName",
                      [&] { LuaBindMethod(L, this, &TProfileManager::ChangeCurrentUserName); });
  LuaSetGlobalClosure(L, "DeleteUser", [&] { LuaBindMethod(L, this, &TProfileManager::DeleteUser); });
  LuaSetGlobalClosure(L, "IsNameInUse", [&] { LuaBindMethod(L, this, &TProfileManager::IsNameInUse); });
  LuaSetGlobalClosure(L, "TakeDataNotice", [&] { LuaBindMethod(L, this, &TProfileManager::TakeDataNotice); });
  mBoundState = L;
}

void TProfileManager::UnbindScriptFunctions() {
  // The closures point at this manager: a state that outlives it must not
  // reach it any more.
  if (!mBoundState || mHost->GetScriptState() != mBoundState) return;
  for (const char* name : kScriptFunctions) {
    lua_pushstring(mBoundState, name);
    lua_pushstring(mBoundState, "");
    lua_settable(mBoundState, LUA_GLOBALSINDEX);
  }
  mBoundState = nullptr;
}
