#include "game/app/gamemain.h"
#include "game/app/gameparts.h"

#include <sys/stat.h>

#include <cinttypes>
#include <memory>
#include <string>

#include "game/match/boardwindow.h"
#include "game/online/chatwindow.h"
#include "game/screens/choosebuilding.h"
#include "game/screens/chooseplayer.h"
#include "game/screens/credits.h"
#include "game/screens/decorwindows.h"
#include "game/screens/entername.h"
#include "game/screens/gameover.h"
#include "game/screens/levelcheckers.h"
#include "game/screens/postcardselect.h"
#include "game/city/statuswindow.h"
#include "game/online/gameselector.h"
#include "game/online/inroom.h"
#include "game/online/onlinewindows.h"
#include "engine/window/typingtextedit.h"
#include "engine/display/displayhandler.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "game/screens/hiscorewindow.h"
#include "engine/base/log.h"
#include "engine/window/mousehover.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdisplay.h"
#include "engine/platform/platformsound.h"
#include "engine/sound/soundmanager.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "game/screens/assetloader.h"
#include "game/screens/fountain.h"
#include "game/screens/loadingbar.h"
#include "game/screens/menuwindow.h"
#include "game/screens/optionswindow.h"
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "engine/display/texture.h"
#include "engine/window/textwidget.h"
#include "game/registry/urlprotocol.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/platform/platformdata.h"
#include "engine/base/os/filecheck.h"
#include "lua/lauxlib.h"
#include "lua/lua.h"

namespace {

const char kOptionsScript[] = "menu/options.lua";
const char kPauseScript[] = "menu/pausemenu.lua";
const char kJoinSwitch[] = "/url=";
const char kMainScript[] = "mainloop.lua";
const char kScriptSwitch[] = "-script=";
// The first screen the main script opens.
const char kMenuScript[] = "menu/main.lua";

TClassId BoardWindowType() { return GetBoardWindowFactory(); }

// A window of that name on the modal stack, or one of its ancestors.
bool ModalOpen(TWindowManager* wm, const char* name) {
  if (!wm) return false;
  for (TWindow* w = wm->GetTopModal(); w; w = w->GetParent())
    if (w->GetName() == name) return true;
  return false;
}

}  // namespace

// Registration order matters to nothing at run time, but it is the order the
// types are documented in; a null entry is a type whose class is still to
// come (its owner fills in the creation function).
const TGameWindowType* GetGameWindowTypes(int* count) {
  static const TGameWindowType kTypes[] = {
      {"BoardWindow", BoardWindowType()},
      {"CheckerJuice", CheckerJuice::ClassId()},
      {"GameOver", GameOver::ClassId()},
      {"GlowWindow", GlowWindow::ClassId()},
      {"HelpText", HelpText::ClassId()},
      {"StatusWindow", StatusWindow::ClassId()},
      {"GameSelector", GameSelector::ClassId()},
      {"ChatWindow", ChatWindow::ClassId()},
      {"MenuWindow", MenuWindow::ClassId()},
      {"Fountain", Fountain::ClassId()},
      {"InRoom", InRoom::ClassId()},
      {"LevelCheckers", LevelCheckers::ClassId()},
      {"PostcardSelect", PostcardSelect::ClassId()},
      {"HiscoreWindow", HiscoreWindow::ClassId()},
      {"OptionsWindow", OptionsWindow::ClassId()},
      {"CreditsWindow", CreditsWindow::ClassId()},
      {"EnterNameWindow", EnterNameWindow::ClassId()},
      {"ChoosePlayerWindow", ChoosePlayerWindow::ClassId()},
      {"ChooseBuilding", ChooseBuilding::ClassId()},
      {"AssetLoader", AssetLoader::ClassId()},
      {"LoadingBar", LoadingBar::ClassId()},
      {"FadeDialog", FadeDialog::ClassId()},
  };
  *count = (int)(sizeof kTypes / sizeof kTypes[0]);
  return kTypes;
}

bool TGameMain::FindJoinUrl(const str& commandLine, str* url) {
  int at = commandLine.find(kJoinSwitch);
  if (at == (int)str::npos || at < 0) return false;
  *url = commandLine.substr(at + (int)(sizeof kJoinSwitch - 1));
  return true;
}

bool TGameMain::FindFirstScript(const str& commandLine, str* name) {
  // Only a switch of the program's own: a join link is never one.
  str switches(ProgramSwitches(commandLine.c_str()).c_str());
  int at = switches.find(kScriptSwitch);
  if (at < 0) return false;
  str rest = switches.substr(at + (int)(sizeof kScriptSwitch - 1));
  int end = rest.find(' ');
  str candidate = end < 0 ? rest : rest.substr(0, end);
  // A relative script name inside the program's folders, nothing else.
  bool ok = candidate.length() > 4 && candidate.find("..") < 0 && candidate.c_str()[0] != '/' &&
            candidate.substr(candidate.length() - 4) == ".lua";
  for (int i = 0; ok && i < candidate.length(); ++i) {
    char c = candidate.c_str()[i];
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/';
  }
  if (!ok) {
    LogMessage("Ignored first script: %s", candidate.c_str());
    return false;
  }
  *name = candidate;
  return true;
}

bool TGameMain::CheckStartFiles(TPlatform* platform, const str& firstScript, std::string* why) {
  TPlatformData* d = platform->GetData();
  std::string assets = d->mAssetsFolder;
  struct stat st;
  if (stat(assets.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "Skyvolt cannot start: its assets folder is missing (looked for " + assets + ").";
    return false;
  }
  const str scripts[] = {firstScript, str(kMenuScript)};
  for (const str& name : scripts) {
    str full = platform->FindFile(name);
    if (full.empty()) {
      *why = std::string("Skyvolt cannot start: the script ") + name.c_str() + " is missing (looked for " + assets +
             name.c_str() + ").";
      return false;
    }
    // Compiled only: a cut or broken file fails here, before any window shows.
    std::string bytes;
    if (!ReadCheckedFile(full.c_str(), kScriptFileLimit, &bytes, nullptr)) {
      *why = std::string("Skyvolt cannot start: the script ") + full.c_str() + " cannot be read.";
      return false;
    }
    lua_State* L = lua_open();
    std::string chunk = std::string("@") + full.c_str();
    int status = luaL_loadbuffer(L, bytes.data(), bytes.size(), chunk.c_str());
    std::string error = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_close(L);
    if (status != 0) {
      *why = std::string("Skyvolt cannot start: the script ") + full.c_str() + " cannot be read: " + error + ".";
      return false;
    }
  }
  return true;
}

str TGameMain::FirstScript() const {
  str chosen;
  if (FindFirstScript(mCommandLine, &chosen)) return chosen;
  return str(kMainScript);
}

TGameMain::TGameMain(TPlatform* platform, const char* commandLine)
    : mPlatform(platform), mCommandLine(commandLine ? commandLine : "") {}

TGameMain::~TGameMain() { ShutDown(); }

bool TGameMain::StartUp() {
  // Before any window shows: without these the game would show a black
  // window or its start-up card for ever.
  std::string why;
  if (!CheckStartFiles(mPlatform, FirstScript(), &why)) {
    mPlatform->ReportStartFailure(why.c_str());
    return false;
  }
  // The game's line metrics, before any font is loaded.
  TMVecFont::SetCompactMetrics();
  // The registry binds its script functions, reads the campaign and becomes
  // the platform's application pointer; what it makes above it, it gets here.
  InstallGameInfoParts();
  mInfo = new TGameInfo();
  // The online windows reach the registry's dispatch through this.
  SetOnlineDispatchGetter([]() -> TMPDispatch* {
    TGameInfo* info = ::GetGameInfo();
    return info ? info->GetDispatch() : nullptr;
  });
  RegisterUrlProtocol("skv");
  if (TPlatformSound* sound = mPlatform->GetSoundManager()) sound->SetMasterVolume(0.8f);
  // Said once here; the options screen tells the player.
  TSoundManager* sounds = GetPlatformSoundManager();
  if (!sounds || !sounds->IsInitialized()) LogMessage("No sound device was found: the game plays without sound.");
  mPlatform->SetWindowTitle("Vornet");

  // The player's store; its display mode makes the display, the root window
  // and the font rasteriser; then the current player's volumes.
  TProfileManager::Create();
  TProfileManager* profiles = TProfileManager::Get();
  profiles->ApplyDisplaySettings();
  mFullscreen = mPlatform->IsFullscreen();
  profiles->SetCurrentUser(profiles->GetCurrentUser());
  // Without a working display the window is still shown, so the program
  // can be closed.
  TDisplayHandler* display = mPlatform->GetDisplayHandler();
  if (!display || !display->IsDeviceReady()) {
    SetWindowPos(mPlatform->GetWindow(), HWND_TOP, 0, 0, 800, 600, SWP_NOMOVE);
    ShowWindow(mPlatform->GetWindow(), SW_SHOWNORMAL);
  }

  // A missing picture leaves the system arrow.
  mPlatform->SetCursor(TTexture::GetSimple("common/cursor.png"), 1, 2);

  TWindowManager* wm = TWindowManager::Get();
  if (wm) {
    int count = 0;
    const TGameWindowType* types = GetGameWindowTypes(&count);
    for (int i = 0; i < count; ++i)
      if (types[i].create) wm->RegisterWindowType(types[i].name, types[i].create);
    // Every text edit a screen script makes types with key clicks and its
    // placeholder text.
    TTypingTextEdit::RegisterFactory();
    Slider::Register();
    ScrolledWindow::Register();
    wm->SetMouseHover(new TMouseHover());
    // The player's choice was read before the handler existed: it holds
    // from the first pointer rest on.
    if (TGameInfo* info = GetGameInfo()) SwitchPopups(info->IsPopupDisabled());
  }

  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  // A join link: the address reaches the scripts as a value.
  str url;
  if (script && FindJoinUrl(mCommandLine, &url)) {
    script->SetGlobalString("gType", "join");
    script->SetGlobalString("gURL", url);
  }

  // This machine's identity: made on the first run, kept afterwards.
  uint32_t w[4];
  mPlatform->CreateGuid(w);
  str fresh = str::Format("%" PRIx32 ":%" PRIx32 ":%" PRIx32 ":%" PRIx32, w[0], w[1], w[2], w[3]);
  if (TPrefs* prefs = profiles->GetPrefs()) prefs->SetString("localGUID", prefs->GetString("localGUID", fresh, -1), -1, true);

  // The main script opens the first screen; a missing one is logged by the
  // script runtime and the loop runs with whatever windows exist.
  str first = FirstScript();
  if (first != str(kMainScript)) LogMessage("First script: %s", first.c_str());
  if (script) script->RunScript(first);
  return true;
}

void TGameMain::ResumeUnseenPause() {
  if (!mInfo || !mInfo->IsActive()) return;
  TGame* game = mInfo->GetCurrentGame();
  if (!game || ModalOpen(TWindowManager::Get(), kPauseScript)) return;
  // A pause menu closed while the program was in the background un-pauses
  // the registry only; the game itself stays paused, with no menu to leave
  // the pause by. Without a pause menu nothing holds the game.
  if (mInfo->IsPaused()) mInfo->Pause(false);
  game->PauseGame(false);
}

void TGameMain::OnEscape() {
  if (!mInfo || !mInfo->IsGameRunning()) return;
  const std::list<TGame*>& games = mInfo->GetGames();
  if (!games.empty() && games.front()) {
    // A pause always comes with its menu: a game left paused without one
    // would take this pause without opening it.
    ResumeUnseenPause();
    mInfo->Pause(true);
    return;
  }
  TWindowManager* wm = TWindowManager::Get();
  if (!wm || wm->IsMoviePlaying()) return;
  // Once only: not when the options are on top or hold the top window.
  if (ModalOpen(wm, kOptionsScript)) return;
  TWindowScript* script = wm->GetScript();
  if (!script) return;
  // A screen with an Esc of its own (the main script lists those waiting)
  // does that, and the key reaches it below: no options over it.
  if (TModalWindow* top = wm->GetTopModal()) {
    std::unique_ptr<TLuaTable> own(script->GetGlobalTable("gEscapeScreens"));
    if (own && own->GetBool(top->GetIdString().c_str(), false)) return;
  }
  script->DoLuaString(str::Format("DoModal('%s')", kOptionsScript));
}

void TGameMain::OnFullscreenToggled(bool fullscreen) {
  TProfileManager* profiles = TProfileManager::Get();
  if (!profiles) return;
  if (fullscreen == mFullscreen) {
    // A window needs a desktop larger than the game, which this one is
    // not: the display kept its mode, and that mode is what is stored.
    int width = 0, height = 0;
    mPlatform->GetDisplay(&width, &height, nullptr);
    LogMessage("Alt+Enter: the display stays %s at %dx%d", fullscreen ? "full screen" : "a window", width, height);
  }
  // What the display shows holds for the next start.
  profiles->SetFullscreen();
}

bool TGameMain::HandleEvent(const TEvent& event) {
  switch (event.mType) {
    case kEventQuit:
      return false;
    case kEventClose:
      mPlatform->PostQuit(0);
      break;
    case kEventFullscreen:
      OnFullscreenToggled(event.mParam != 0);
      break;
    case kEventActivate:
      if (mInfo) mInfo->Activate(event.mParam != 0);
      if (event.mParam != 0) ResumeUnseenPause();
      break;
    case kEventKeyDown:
      if (event.mParam == 27) OnEscape();
      break;
    default:
      break;
  }
  if (mInfo) mInfo->RunTasks();
  if (TPlatformWindowManager* wm = mPlatform->GetWindowManager()) wm->HandleEvent(event);
  // What the display shows before the next Alt+Enter switches it.
  mFullscreen = mPlatform->IsFullscreen();
  return true;
}

bool TGameMain::Step() {
  TEvent event;
  mPlatform->GetEvent(&event);
  return HandleEvent(event);
}

void TGameMain::ShutDown() {
  if (!mInfo) return;
  // Games still open go while the platform's lists still hold what they
  // own, each out of the main list before it is deleted. The registry is
  // detached first, so a closing game runs no screen script any more.
  if (mPlatform->GetUserData() == mInfo) mPlatform->SetUserData(nullptr);
  while (!mInfo->GetGames().empty()) {
    TGame* game = mInfo->GetGames().front();
    mInfo->DeleteGame(game);
    mPlatform->RemoveTask(game);
    delete game;
  }
  // The registry writes the campaign's plain copy and leaves the platform.
  delete mInfo;
  mInfo = nullptr;
  // Before the platform takes the window script down.
  TProfileManager::Destroy();
}

void GameMain(TPlatform* platform, const char* commandLine) {
  TGameMain game(platform, commandLine);
  if (!game.StartUp()) return;
  while (game.Step()) {
  }
  game.ShutDown();
}

void SetGamePlatformFactories() {
  TPlatformFactories factories;
  factories.sound = &CreatePlatformSoundManager;
  factories.display = &CreatePlatformDisplay;
  factories.windowManager = &CreatePlatformWindowManager;
  factories.windowScript = &CreatePlatformWindowScript;
  factories.fontRasteriser = &CreatePlatformFontRasteriser;
  factories.fontCache = &CreatePlatformFontCache;
  SetPlatformFactories(factories);
}
