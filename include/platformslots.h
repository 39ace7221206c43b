// What the platform calls on the pieces it owns but others build: the
// display handler, the sound manager, the window manager with its window
// script, the font rasteriser and the font cache. Each piece implements its
// interface (directly or through a small adapter) and is made by a factory
// that the program installs before the engine starts; a missing factory
// leaves the slot empty and the platform runs without that piece.
#pragma once

#include <boost/shared_ptr.hpp>
#include <functional>

#include "host/win32/window.h"

class TTexture;
class TVertexBatch;
struct TColor;
struct TEvent;
class TPlatform;

// The drawing device (its one implementation works on the display host).
class TPlatformDisplay {
 public:
  virtual ~TPlatformDisplay() {}
  // Mode set-up and state.
  virtual bool SetDisplay(int width, int height, bool fullscreen, int x, int y, bool hosted) = 0;
  virtual bool IsDeviceReady() = 0;
  virtual void Restore() = 0;
  virtual void ResetWorkingCount() = 0;
  virtual bool IsFullscreen() = 0;
  virtual bool SetFullscreen(bool on) = 0;
  virtual void GetDisplay(int* width, int* height, bool* fullscreen) = 0;
  virtual void UpdateDesktopMode() = 0;
  virtual void OnLowVideoMemory() = 0;
  virtual bool IsFlipDone() = 0;
  // Frame and 2-D brackets.
  virtual bool BeginDraw(bool flag) = 0;
  virtual void EndDraw(bool flag) = 0;
  virtual bool Begin2d() = 0;
  virtual void End2d() = 0;
  // Software cursor. DrawCursor takes -1, -1 for "where the pointer is" and
  // reports the position it drew at (x -1: no position known). The cursor
  // thread calls it too, so it serialises itself with frame presentation.
  virtual bool HasCursorImage() = 0;
  virtual void DrawCursor(int x, int y, int* drawnX, int* drawnY) = 0;
  virtual void HideCursor() = 0;
  virtual void UpdateCursorClip() = 0;
  virtual void SetCursor(const boost::shared_ptr<TTexture>& texture, int hotX, int hotY) = 0;
  virtual void GetCursorPos(int* x, int* y) = 0;
  // Drawing state and drawing.
  virtual void GetViewport(int* x1, int* y1, int* x2, int* y2) = 0;
  virtual void SetClipRect(int x1, int y1, int x2, int y2) = 0;
  virtual void ResetViewport() = 0;
  virtual void SetCullMode(int mode) = 0;
  virtual void SetTextureFilter(int mode) = 0;
  virtual void SetBlendMode(int mode) = 0;
  virtual void SetTexture(const boost::shared_ptr<TTexture>& texture) = 0;
  virtual void FillRect(int x1, int y1, int x2, int y2, const TColor& color,
                        const boost::shared_ptr<TTexture>& target) = 0;
  virtual bool BeginRenderTarget(const boost::shared_ptr<TTexture>& target) = 0;
  virtual void EndRenderTarget() = 0;
  virtual void DrawVertices(int primitive, const TVertexBatch& batch) = 0;
  virtual void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) = 0;
};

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
  std::function<TPlatformDisplay*()> display;
  std::function<TPlatformFontRasteriser*()> fontRasteriser;
  std::function<TPlatformFontCache*()> fontCache;
};

// Installed by the program before RunEngine; read by the platform as it builds.
void SetPlatformFactories(const TPlatformFactories& factories);
const TPlatformFactories& GetPlatformFactories();
