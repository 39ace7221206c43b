// What the display code needs of the platform (window, boxes, activation,
// time, files, asset passes). The platform implements it; tests supply
// their own. Kept small so the display has no other way into the platform.
#pragma once

#include "engine/base/displaytypes.h"
#include "host/win32/types.h"
#include "engine/base/str.h"

class TTaskList;

// Message-box flags, as the Windows ones.
enum {
  kMbOk = 0x0,
  kMbIconError = 0x10,
  kMbIconExclamation = 0x30,
};

class TDisplayHost {
 public:
  virtual ~TDisplayHost() {}
  virtual void MessageBox(const char* text, const char* caption, unsigned flags, bool ownedByGame) = 0;
  virtual void PostQuit(int code) = 0;
  // Ends the process; a test host records it and returns.
  virtual void ExitProcess(int code) = 0;
  virtual bool IsActive() = 0;
  virtual bool IsForeground() = 0;
  virtual bool IsScreenSaver() = 0;
  virtual HWND GetGameWindow() = 0;
  // A host program's window we run inside (none: null), and whether it is
  // still a window.
  virtual HWND GetHostWindow() = 0;
  virtual bool IsHostWindowValid() = 0;
  // The scale of the game inside a host window (1 when not scaled).
  virtual bool IsScaled() = 0;
  virtual float GetScale() = 0;
  // The game window's client area in screen coordinates.
  virtual TRect GetClientRectOnScreen() = 0;
  // Window arrangement; styles as the Windows bits.
  virtual void SetWindowStyle(unsigned style, unsigned exStyle) = 0;
  virtual void SetWindowClientSize(int w, int h) = 0;
  virtual void ShowWindow(bool activate) = 0;
  // The game window's outer rectangle on the screen, and a move of it
  // (no resize, no z-order change, no activation).
  virtual TRect GetWindowRect() = 0;
  virtual void MoveWindow(int left, int top) = 0;
  // The monitor nearest to a rectangle: its work area or its whole area.
  virtual TRect GetMonitorArea(const TRect& near, bool workArea) = 0;
  // The system pointer in screen coordinates.
  virtual TPoint GetCursorScreenPos() = 0;
  virtual void HideSystemCursor() = 0;
  virtual str GetCommonDataFolder() = 0;
  // Resolves a data file (assets folder first); false when it is missing.
  virtual bool ResolveFile(const str& path, str* resolved) = 0;
  virtual int32_t GetTime() = 0;
  virtual void Sleep(int ms) = 0;
  virtual void ReleaseAssets() = 0;
  virtual void RestoreAssets() = 0;
  virtual TTaskList* GetRestoreTasks() = 0;
  // Asks the window manager to redraw the whole root window. The cursor
  // thread calls it too, so the flag behind it must be atomic.
  virtual void RaiseDisplayReset() = 0;
  virtual bool IsIn2d() = 0;
  // A present after a set-up needs something to show.
  virtual bool CanPresentAfterSetup() = 0;
};

TDisplayHost* GetDisplayHost();
void SetDisplayHost(TDisplayHost* host);  // not owned
