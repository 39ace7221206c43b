// The player's persistent data: the one preferences store, the current
// player profile, the display and sound settings it carries, and the
// script functions that the screens use to manage profiles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/prefs.h"
#include "game/registry/progress.h"
#include "engine/base/str.h"

struct lua_State;
class TButton;
class THiscoreClient;
class TSoundManager;

// The high-score client as the profile manager drives it: kind 1 is the
// current player's name, kind 2 the game type (the table name).
class TProfileScoreLink {
 public:
  virtual ~TProfileScoreLink() {}
  virtual void SetString(int kind, const str& value) = 0;
  // The client behind the link, for the high-score screens.
  virtual THiscoreClient* GetClient() { return nullptr; }
  // Whether the build or "hiscoreserver.txt" names a high-score service
  // that can be reached at all.
  virtual bool NamesService() { return false; }
};

// Everything the manager reaches outside the store. The platform's version
// (MakePlatformProfileHost) goes to the platform, its sound manager and the
// window manager; tests put their own in.
// The game's link: a high-score client keeping "hiscore.dat" in the data
// folder.
std::unique_ptr<TProfileScoreLink> MakeHiscoreScoreLink(const str& keyText, const str& dataFolder);

class TProfileHost {
 public:
  virtual ~TProfileHost() {}
  virtual TPrefsFolders GetFolders() = 0;
  virtual str GetKeyText() = 0;
  // The high-score client the manager owns; null runs without one.
  virtual std::unique_ptr<TProfileScoreLink> MakeScoreLink(const str& keyText) = 0;
  // The string table's text of a label (empty when there is none).
  virtual str GetStringText(const str& label) = 0;
  // The same with its numbered arguments "%1%", "%2%", ... filled in.
  virtual str FormatStringText(const str& label, const std::vector<str>& args) {
    (void)args;
    return GetStringText(label);
  }
  virtual void SetDisplay(int width, int height, bool fullscreen) = 0;
  virtual bool IsFullscreen() = 0;
  virtual bool SetFullscreen(bool on) = 0;
  virtual TSoundManager* GetSoundManager() = 0;
  virtual void CreateGuid(uint32_t words[4]) = 0;
  // The shared script state the functions are bound into; null when there
  // is none (yet, or any more).
  virtual lua_State* GetScriptState() = 0;
  // The top modal window's child of that name when it is a button.
  virtual TButton* FindTopModalButton(const str& name) = 0;
  // The registry's hover pop-up switch.
  virtual void SetPopupDisabled(int disabled) = 0;
};

std::unique_ptr<TProfileHost> MakePlatformProfileHost();

class TProfileManager {
 public:
  static constexpr int kGameModes = 14;

  // The singleton; made on the platform when there is none yet.
  static TProfileManager* Get();
  // Replaces any existing manager with a new one on the platform (or on
  // the given host).
  static void Create();
  static void Create(std::unique_ptr<TProfileHost> host);
  static void Destroy();

  explicit TProfileManager(std::unique_ptr<TProfileHost> host);
  ~TProfileManager();
  TProfileManager(const TProfileManager&) = delete;
  TProfileManager& operator=(const TProfileManager&) = delete;

  TPrefs* GetPrefs() const { return mPrefs.get(); }
  TProfileScoreLink* GetScoreLink() const { return mHiscores.get(); }
  int GetGameMode() const { return mGameMode; }
  int GetHiscoreMode() const { return mHiscoreMode; }

  int GetCurrentUser();
  str GetCurrentUserName();
  str GetUserName(int index);
  str GetGuidText();
  bool IsFullscreen();
  void SetFullscreen();
  void ApplyDisplaySettings();
  void ApplyVolumes();

  // The script functions, also called by the game directly.
  bool ToggleFullScreen();
  void ToggleSoundMute();
  void SetCurrentGameMode(int index);
  int GetNumUsers();
  void CreateNewUser(str name);
  void SetCurrentUser(int index);
  void ChangeCurrentUserName(str name);
  void DeleteUser(int index);
  bool IsNameInUse(str name);
  // What could not be read or saved of the player's data (preferences,
  // high scores), where any kept copy is and what it means, as one text
  // for the game's message box; each trouble is told once, and an empty
  // text means nothing new to tell. Bound as TakeDataNotice.
  str TakeDataNotice();

  // Binds the nine functions into a script state (construction does it
  // for the host's shared state).
  void BindScriptFunctions(lua_State* L);

 private:
  // The section that per-profile settings of the current player live in:
  // the current profile, or the global section (-1) when it names none.
  int ProfileSection();
  void UnbindScriptFunctions();
  // Queues what went wrong with the store's and the high scores' files
  // for TakeDataNotice, each text once per process.
  void QueueDataTroubles();

  std::unique_ptr<TPrefs> mPrefs;
  std::unique_ptr<TProfileScoreLink> mHiscores;
  int mGameMode = 0;
  int mHiscoreMode = 2;
  std::unique_ptr<TProfileHost> mHost;
  lua_State* mBoundState = nullptr;
};
