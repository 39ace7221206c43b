// SDL events as the Win32 messages the engine reads. A pure translation (no
// SDL calls), so the tables are tested without a display.
#pragma once

#include <SDL.h>

#include <vector>

#include "host/win32/window.h"

namespace host {
struct TSdlInputState {
  int windowW = 0, windowH = 0;    // the window's size in SDL coordinates
  int logicalW = 0, logicalH = 0;  // 0: positions are not mapped
  Uint16 mods = 0;                 // SDL modifier state of the last key event
  WPARAM buttons = 0;              // MK_ bits of the buttons held
  bool focusClickPending = false;  // focus came; a click now activated the window
  Uint32 focusTime = 0;            // SDL time of that focus gain, ms
};

// A click this soon after the focus came is the click that brought it; a
// later one is a plain click (the focus came by the keyboard or the window
// manager).
constexpr Uint32 kFocusClickMs = 500;

struct TSdlOut {
  // kMoved: the native window's client area now starts at (wParam, lParam)
  // on the screen (the window manager, or a switch to or from full screen,
  // moved it).
  enum Kind { kPost, kSend, kLeave, kInvalidate, kCheckDisplay, kMoved } kind;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The Win32 virtual key of an SDL key (0: none); `extended` tells whether
// Windows marks it as an extended key.
UINT VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode, bool* extended);
// A pointer position mapped into the logical size (letterboxed), clamped.
void MapPointer(const TSdlInputState& st, int x, int y, int* outX, int* outY);
void TranslateSdlEvent(const SDL_Event& e, TSdlInputState& st, std::vector<TSdlOut>& out);
}  // namespace host
