// What the platform calls on the pieces it owns but others build: the
// display handler (the engine's own TDisplayHandler), the sound manager,
// the window manager with its window script, the font rasteriser and the
// font cache. Each piece implements its interface (directly or through a
// small adapter) and is made by a factory
// that the program installs before the engine starts; a missing factory
// leaves the slot empty and the platform runs without that piece.
#pragma once

#include <functional>

#include "host/win32/window.h"

class TDisplayHandler;
struct TEvent;
class TPlatform;

// The sound manager.
class TPlatformSound {
 public:
  virtual ~TPlatformSound() {}
  virtual bool Start(HWND window) = 0;
  virtual void SetActive(bool active) = 0;
  virtual void ProcessEvents() = 0;
  // group -1: the master volume.
  virtual float GetVolume(int group) = 0;
  virtual void SetMasterVolume(float volume) = 0;
};

// The window script: the window system's script host. It is a task of the
// main list once the window manager has it.
class TPlatformWindowScript {
 public:
  virtual ~TPlatformWindowScript() {}
};

// The window manager.
class TPlatformWindowManager {
 public:
  virtual ~TPlatformWindowManager() {}
  // Takes the window script (the manager adds it to the main task list).
  virtual void SetScript(TPlatformWindowScript* script) = 0;
  virtual void SetLabelLookup(bool on) = 0;
  // The root screen window: made and sized on the first display mode.
  virtual bool HasRoot() = 0;
  virtual void CreateRoot(int width, int height) = 0;
  virtual void InvalidateRoot() = 0;
  // Read by the cursor thread as well: answer from a flag, take no locks.
  virtual bool IsMoviePlaying() = 0;
  virtual void HandleEvent(const TEvent& event) = 0;
};

// The vector-font rasteriser, made after the first display mode.
class TPlatformFontRasteriser {
 public:
  virtual ~TPlatformFontRasteriser() {}
  virtual void Calibrate() = 0;
};

// The vector-font cache, held for the whole run and cleared at shut-down.
class TPlatformFontCache {
 public:
  virtual ~TPlatformFontCache() {}
  virtual void Clear() = 0;
};

struct TPlatformFactories {
  std::function<TPlatformWindowManager*()> windowManager;
  std::function<TPlatformWindowScript*()> windowScript;
  std::function<TPlatformSound*()> sound;
  // The engine's display handler itself. The slot owns it and installs the
  // platform's display host before it is made (it reads its settings there).
  std::function<TDisplayHandler*()> display;
  std::function<TPlatformFontRasteriser*()> fontRasteriser;
  std::function<TPlatformFontCache*()> fontCache;
};

// Installed by the program before RunEngine; read by the platform as it builds.
void SetPlatformFactories(const TPlatformFactories& factories);
