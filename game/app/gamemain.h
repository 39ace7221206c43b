// The game's main function: the application-wide objects, the window types
// registered by name, the main script, and the event loop that feeds every
// platform event to the registry and the window manager.
//
// The loop is a class so that a test can take it step by step on the test
// back ends: StartUp, then Step until it answers false, then ShutDown.
// GameMain is exactly that sequence.
#pragma once

#include <string>

#include "engine/base/classid.h"
#include "engine/base/str.h"

class TGameInfo;
class TPlatform;
struct TEvent;

// One entry of the game's window-type table: a name and its creation
// function. A null creation function marks a type whose class has not
// joined the game yet; it is skipped.
struct TGameWindowType {
  const char* name;
  TClassId create;
};

// The game's window types, in the order they are registered.
const TGameWindowType* GetGameWindowTypes(int* count);

class TGameMain {
 public:
  TGameMain(TPlatform* platform, const char* commandLine);
  ~TGameMain();
  TGameMain(const TGameMain&) = delete;
  TGameMain& operator=(const TGameMain&) = delete;

  // Everything before the loop, ending with "mainloop.lua". False when a
  // file the game cannot start without is missing or broken: that was
  // reported (terminal, log, message box) and the loop must not run.
  bool StartUp();
  // The assets folder and the scripts the first screens need (the first
  // script and the main menu): each there and compiling. Otherwise false,
  // with what is wrong and where it was looked for.
  static bool CheckStartFiles(TPlatform* platform, const str& firstScript, std::string* why);
  // One turn of the loop; false once the quit event has arrived.
  bool Step();
  // What the loop does with one event; false for the quit event.
  bool HandleEvent(const TEvent& event);
  // After the loop: the registry goes.
  void ShutDown();

  TGameInfo* GetGameInfo() const { return mInfo; }

  // The text after "/url=" to the end of the command line; false without it.
  static bool FindJoinUrl(const str& commandLine, str* url);
  // A first script in place of "mainloop.lua" ("-script=NAME", a relative
  // ".lua" name without ".."); false without one or for a refused name.
  static bool FindFirstScript(const str& commandLine, str* name);

 private:
  void OnEscape();
  // A game left paused with no pause menu open goes on again.
  void ResumeUnseenPause();
  // The first script: "mainloop.lua" or the command line's choice.
  str FirstScript() const;
  // Alt+Enter: the display's new mode, or the one it kept.
  void OnFullscreenToggled(bool fullscreen);

  TPlatform* mPlatform;
  str mCommandLine;
  TGameInfo* mInfo = nullptr;
  bool mFullscreen = false;
};

// Puts the program's pieces in the platform's slots: window manager and
// window script, display, sound and fonts (the back ends SKYVOLT_HOST picks).
void SetGamePlatformFactories();

// The game's main function, as the engine start calls it.
void GameMain(TPlatform* platform, const char* commandLine);
