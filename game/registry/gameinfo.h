// The application-wide game registry: the open games with the current one in
// front, the game and application clocks with their activation and pause
// rules, the multiplayer mode and dispatch, the chat output, the music, the
// shared named assets and the registry's own task list. The main function
// makes one; everything else reaches it through GetGameInfo ().
//
// Decisions fixed here for the other game sources:
// - The registry is reached through `GetGameInfo ()` (the platform's
//   application pointer, or the registry alive when no platform runs, as in
//   the tests). Null before the registry is made and after it is gone.
// - The dispatch is made on first use by `GetDispatch`, with the online
//   clients that game/app makes for it (gameinfoparts.h); without them
//   `IsGameConnected` is false and the client getters give null.
// - Games made by description: `CreateGame` walks the {name, make} table
//   game/app installs ("classic", "metro"); a type it cannot make is logged
//   and gives null, leaving the list alone.
// - The registry calls its games through `TRegisteredGame`, which the game
//   base implements; its callers see them as `TGame`.
// - `PushGameInfo` pushes a game as a boxed pointer with the metatable
//   stored in the script registry under "skvGameInfo" (nil for no game);
//   the registry's script functions register that metatable.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "engine/platform/assetmap.h"
#include "game/registry/metrospec.h"
#include "engine/base/str.h"
#include "engine/base/task.h"
#include "engine/base/xml.h"

struct lua_State;
class TGame;
class TMPChatClient;
class TMPDispatch;
class TMPGameClient;
class TOnlineClients;
class TRegisteredGame;
class TSound;
class TWindow;

class TGameInfo {
 public:
  TGameInfo();
  virtual ~TGameInfo();
  TGameInfo(const TGameInfo&) = delete;
  TGameInfo& operator=(const TGameInfo&) = delete;

  // Frame work.
  void RunTasks();
  void AddTask(TTask* task);
  TTaskList& GetTasks() { return mTasks; }
  void SetAssetsLoaded(bool loaded) { mAssetsLoaded = loaded; }
  bool AreAssetsLoaded() const { return mAssetsLoaded; }
  void SetGameRunning(bool running) { mGameRunning = running; }
  bool IsGameRunning() const { return mGameRunning; }
  void Activate(bool active);
  void Pause(bool pause);
  bool IsActive() const { return mActive; }
  bool IsPaused() const { return mPaused; }
  TClock& GetGameClock() { return mGameClock; }
  TClock& GetAppClock() { return mAppClock; }
  TAssetMap& GetAssets() { return mAssets; }

  // Games.
  TGame* GetCurrentGame() const;
  const std::list<TGame*>& GetGames() const { return mGames; }
  TGame* CreateGame(const str& description);
  // The second half of CreateGame for a game already made: Init with the
  // mode, the old current game loses its window, the new one goes in front
  // and makes its window.
  void AdoptGame(TRegisteredGame* game, const str& mode);
  void DeleteGame(TGame* game);
  void NextGame();
  void SelectGame(TGame* game);
  void SelectGameByType(const str& type);
  // True when the current game is a classic one (not enhanced).
  bool IsClassicGame() const;
  void SetMode(const str& mode);
  bool IsMultiplayer() const { return mMultiplayer; }

  // Multiplayer.
  TMPDispatch* GetDispatch();
  // The dispatch's two clients (made with it).
  TMPChatClient* GetChatClient();
  TMPGameClient* GetGameClient();
  // The seed the online game client shares with the peer; false offline.
  bool GetOnlineSeed(uint32_t* seed);
  str GetUserName();
  bool IsGameConnected();
  str GetLocalGuid();
  uint32_t MakeRandomSeed();
  int GetPlatformValue();
  void AppendChatOutput(const str& text);
  void UpdateChatWindow();
  const str& GetChatOutput() const { return mChatOutput; }
  void SetGameSpec(const str& spec);
  str GetGameSpec() const { return mGameSpec; }
  int GetCitySelected() const { return mCitySelected; }
  int GetBuildingSelected() const { return mBuildingSelected; }

  // Other services.
  void PlayMusic(const str& path);
  const str& GetMusicName() const { return mMusicName; }
  bool QueryTutorial(const str& key);
  str GetTextFromHttp(const str& url);
  bool IsPopupDisabled() const { return mPopupDisabled; }
  void SetPopupDisabled(bool disabled) { mPopupDisabled = disabled; }
  // The campaign, read at construction and written back as a plain copy at
  // destruction.
  TXmlElement& GetSpecRoot() { return mSpec.GetDocument(); }
  TMetroSpec& GetMetroSpec() { return mSpec; }
  TXmlElement* GetCitySpec(int city) { return mSpec.GetCitySpec(city); }
  TXmlElement* GetLotSpec(TXmlElement* city, int lot) { return mSpec.GetLotSpec(city, lot); }
  TXmlElement* GetHandSpec(TXmlElement* lot, int which) { return mSpec.GetHandSpec(lot, which, mMultiplayer); }
  TXmlElement* GetBoardSpec(TXmlElement* lot) { return mSpec.GetBoardSpec(lot); }
  TXmlElement* GetBoardSpecAt(int city, int lot) { return mSpec.GetBoardSpecAt(city, lot); }
  std::list<TWindow*>& GetFloaters() { return mFloaters; }


 private:
  std::list<TWindow*> mFloaters;
  bool mMultiplayer = false;
  TMPDispatch* mDispatch = nullptr;
  str mChatOutput;
  TClock mGameClock;
  TClock mAppClock;
  bool mActive = true;
  bool mPaused = false;
  bool mGameRunning = false;
  bool mAssetsLoaded = false;
  str mMusicName;
  // The open games, front first, as the registry calls them and (the same
  // order) as its callers see them.
  std::list<TRegisteredGame*> mEntries;
  std::list<TGame*> mGames;
  TMetroSpec mSpec;
  str mGameSpec;
  int mCitySelected = 0;
  int mBuildingSelected = 0;
  bool mPopupDisabled = false;
  boost::shared_ptr<TSound> mMusic;
  int mMusicHandle = 0;
  TAssetMap mAssets;
  TTaskList mTasks;
  std::unique_ptr<TOnlineClients> mOnline;

  void SyncGames();
  TRegisteredGame* Front() const { return mEntries.empty() ? nullptr : mEntries.front(); }
};

// The registry: the platform's application pointer, else the live one.
TGameInfo* GetGameInfo();
// The main task list games and their polls run in: the platform's, or the
// window manager's own when no platform runs; null without either.
TTaskList* GetGameTaskList();
// Pushes the game object of a game (nil for null).
void PushGameInfo(lua_State* L, TGame* game);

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
