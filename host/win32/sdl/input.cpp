/*
 * Turns one SDL event at a time into zero or more records in Win32 terms, which the caller then
 * carries out in order. TranslateSdlEvent() appends them to the caller's list and keeps what later
 * events need (modifiers, held buttons, window size, the focus-click mark) in the TSdlInputState
 * passed in. VirtualKeyFromSdl() supplies the key codes, and MapPointer() turns window positions
 * into logical ones, so the caller must fill in the logical size before translating.
 */
#include "host/win32/sdl/input.h"

#include <algorithm>
#include <string>

#include "host/win32/backend.h"

namespace host {
namespace {
void Add(std::vector<TSdlOut>& out, TSdlOut::Kind k, UINT msg = 0, WPARAM w = 0, LPARAM l = 0) {
  TSdlOut o;
  o.kind = k;
  o.msg = msg;
  o.wParam = w;
  o.lParam = l;
  out.push_back(o);
}

// Shift and Ctrl are as of the last key event, the one place where mods is written.
WPARAM MouseFlags(const TSdlInputState& st) {
  WPARAM w = st.buttons;
  if (st.mods & KMOD_SHIFT) w |= MK_SHIFT;
  if (st.mods & KMOD_CTRL) w |= MK_CONTROL;
  return w;
}

// SDL gives no text for these keys; Windows sends their control characters.
int ControlChar(SDL_Keycode key, Uint16 mods) {
  switch (key) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: break;
  }
  // Ctrl+A to Ctrl+Z give 1 to 26: for Ctrl+C, 'c' - 'a' + 1 = 3. A result of 0 means no control
  // character.
  if ((mods & KMOD_CTRL) && key >= SDLK_a && key <= SDLK_z) return (int)(key - SDLK_a) + 1;
  return 0;
}
}  // namespace

// Letters, digits, F1 to F12 and keypad 1 to 9 are computed by offset, since both sides number
// them in a row: SDLK_KP_3 gives VK_NUMPAD0 + 1 + 2. Other keys go through the switch.
UINT VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode sc, bool* extended) {
  bool ext = false;
  UINT vk = 0;
  if (key >= SDLK_a && key <= SDLK_z) vk = 'A' + (UINT)(key - SDLK_a);
  else if (key >= SDLK_0 && key <= SDLK_9) vk = '0' + (UINT)(key - SDLK_0);
  else if (key >= SDLK_F1 && key <= SDLK_F12) vk = VK_F1 + (UINT)(key - SDLK_F1);
  else if (key >= SDLK_KP_1 && key <= SDLK_KP_9) vk = VK_NUMPAD0 + 1 + (UINT)(key - SDLK_KP_1);
  else {
    switch (key) {
      case SDLK_BACKSPACE: vk = VK_BACK; break;
      case SDLK_TAB: vk = VK_TAB; break;
      case SDLK_RETURN: vk = VK_RETURN; break;
      // Both Enter keys share VK_RETURN; the extended mark alone tells them apart.
      case SDLK_KP_ENTER: vk = VK_RETURN; ext = true; break;
      case SDLK_ESCAPE: vk = VK_ESCAPE; break;
      case SDLK_SPACE: vk = VK_SPACE; break;
      // Both Shift keys come out the same here, without the mark that separates left from right
      // for Ctrl and Alt.
      case SDLK_LSHIFT: case SDLK_RSHIFT: vk = VK_SHIFT; break;
      case SDLK_LCTRL: vk = VK_CONTROL; break;
      case SDLK_RCTRL: vk = VK_CONTROL; ext = true; break;
      case SDLK_LALT: vk = VK_MENU; break;
      case SDLK_RALT: vk = VK_MENU; ext = true; break;
      case SDLK_LGUI: vk = VK_LWIN; ext = true; break;
      case SDLK_RGUI: vk = VK_RWIN; ext = true; break;
      case SDLK_APPLICATION: vk = VK_APPS; ext = true; break;
      case SDLK_PAUSE: vk = VK_PAUSE; break;
      case SDLK_CAPSLOCK: vk = VK_CAPITAL; break;
      case SDLK_NUMLOCKCLEAR: vk = VK_NUMLOCK; ext = true; break;
      case SDLK_SCROLLLOCK: vk = VK_SCROLL; break;
      case SDLK_PRINTSCREEN: vk = VK_SNAPSHOT; ext = true; break;
      case SDLK_PAGEUP: vk = VK_PRIOR; ext = true; break;
      case SDLK_PAGEDOWN: vk = VK_NEXT; ext = true; break;
      case SDLK_END: vk = VK_END; ext = true; break;
      case SDLK_HOME: vk = VK_HOME; ext = true; break;
      case SDLK_LEFT: vk = VK_LEFT; ext = true; break;
      case SDLK_UP: vk = VK_UP; ext = true; break;
      case SDLK_RIGHT: vk = VK_RIGHT; ext = true; break;
      case SDLK_DOWN: vk = VK_DOWN; ext = true; break;
      case SDLK_INSERT: vk = VK_INSERT; ext = true; break;
      case SDLK_DELETE: vk = VK_DELETE; ext = true; break;
      // SDL numbers the keypad 1 to 9 and then 0, so this key cannot join the range above.
      case SDLK_KP_0: vk = VK_NUMPAD0; break;
      case SDLK_KP_PERIOD: vk = VK_DECIMAL; break;
      case SDLK_KP_MULTIPLY: vk = VK_MULTIPLY; break;
      case SDLK_KP_PLUS: vk = VK_ADD; break;
      case SDLK_KP_MINUS: vk = VK_SUBTRACT; break;
      case SDLK_KP_DIVIDE: vk = VK_DIVIDE; ext = true; break;
      case SDLK_SEMICOLON: vk = VK_OEM_1; break;
      case SDLK_EQUALS: vk = VK_OEM_PLUS; break;
      case SDLK_COMMA: vk = VK_OEM_COMMA; break;
      case SDLK_MINUS: vk = VK_OEM_MINUS; break;
      case SDLK_PERIOD: vk = VK_OEM_PERIOD; break;
      case SDLK_SLASH: vk = VK_OEM_2; break;
      case SDLK_BACKQUOTE: vk = VK_OEM_3; break;
      case SDLK_LEFTBRACKET: vk = VK_OEM_4; break;
      case SDLK_BACKSLASH: vk = VK_OEM_5; break;
      case SDLK_RIGHTBRACKET: vk = VK_OEM_6; break;
      case SDLK_QUOTE: vk = VK_OEM_7; break;
      default: break;
    }
  }
  // Layouts whose keys give other characters still have the US key positions.
  if (vk == 0 && sc == SDL_SCANCODE_NONUSBACKSLASH) vk = VK_OEM_102;
  if (extended) *extended = ext;
  return vk;
}

void MapPointer(const TSdlInputState& st, int x, int y, int* outX, int* outY) {
  // With a size missing, or both sizes equal, the position passes through unscaled and unclamped.
  if (st.logicalW <= 0 || st.logicalH <= 0 || st.windowW <= 0 || st.windowH <= 0 ||
      (st.windowW == st.logicalW && st.windowH == st.logicalH)) {
    *outX = x;
    *outY = y;
    return;
  }
  // The smaller ratio fits the whole logical picture into the window, and the bars share the rest
  // equally. For 800 x 600 in a 1920 x 1200 window, scale is 2, offX 160 and offY 0: x = 960 maps
  // to 400, while x = 100 lies in the left bar, gives -30 and is clamped to 0.
  double scale = std::min((double)st.windowW / st.logicalW, (double)st.windowH / st.logicalH);
  double offX = (st.windowW - st.logicalW * scale) / 2.0;
  double offY = (st.windowH - st.logicalH * scale) / 2.0;
  int mx = (int)((x - offX) / scale);
  int my = (int)((y - offY) / scale);
  *outX = std::clamp(mx, 0, st.logicalW - 1);
  *outY = std::clamp(my, 0, st.logicalH - 1);
}

void TranslateSdlEvent(const SDL_Event& e, TSdlInputState& st, std::vector<TSdlOut>& out) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = e.type == SDL_KEYDOWN;
      // Stored before the early return below, so a key without a virtual key still updates the
      // modifiers.
      st.mods = e.key.keysym.mod;
      // Once a key event follows the focus gain, a later click no longer counts as the one that
      // activated the window.
      st.focusClickPending = false;
      bool ext = false;
      UINT vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode, &ext);
      if (!vk) return;
      bool alt = (st.mods & KMOD_ALT) != 0;
      // Laid out like a Win32 key lParam: repeat count 1 in the low word and the low byte of SDL's
      // own scancode in bits 16 to 23. The A key (SDL scancode 4) gives 0x40001 before the flags.
      LPARAM l = 1 | ((LPARAM)(e.key.keysym.scancode & 0xff) << 16);
      if (ext) l |= KF_EXTENDED_BIT;
      if (alt) l |= KF_ALTDOWN_BIT;
      if (!down) l |= KF_REPEAT_BIT | KF_UP_BIT;
      else if (e.key.repeat) l |= KF_REPEAT_BIT;
      // Windows uses the WM_SYS messages while Alt is held and for F10. Alt is also tested by key,
      // because on its release the modifier may already be gone.
      bool sys = alt || vk == VK_F10 || vk == VK_MENU;
      UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      Add(out, TSdlOut::kPost, msg, vk, l);
      // Added after the key message, so WM_CHAR follows its WM_KEYDOWN. Printable characters come
      // through SDL_TEXTINPUT instead.
      if (down && !alt) {
        if (int c = ControlChar(e.key.keysym.sym, st.mods)) Add(out, TSdlOut::kPost, WM_CHAR, (WPARAM)c, l);
      }
      return;
    }
    case SDL_TEXTINPUT: {
      if (st.mods & KMOD_CTRL) return;  // the control character went with the key
      std::string text = Utf8ToLatin1(e.text.text);
      // One event can carry several characters; each becomes its own WM_CHAR with repeat count 1.
      for (unsigned char c : text) Add(out, TSdlOut::kPost, WM_CHAR, c, 1);
      return;
    }
    case SDL_MOUSEMOTION: {
      int x, y;
      MapPointer(st, e.motion.x, e.motion.y, &x, &y);
      Add(out, TSdlOut::kPost, WM_MOUSEMOVE, MouseFlags(st), MAKELPARAM(x, y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      int x, y;
      MapPointer(st, e.button.x, e.button.y, &x, &y);
      UINT msg = 0;
      WPARAM bit = 0, extra = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; bit = MK_LBUTTON; break;
        case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; bit = MK_RBUTTON; break;
        case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; bit = MK_MBUTTON; break;
        case SDL_BUTTON_X1: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; bit = MK_XBUTTON1; extra = XBUTTON1; break;
        case SDL_BUTTON_X2: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; bit = MK_XBUTTON2; extra = XBUTTON2; break;
        // An unknown button leaves before the state is touched, so a pending focus click stays
        // pending.
        default: return;
      }
      // Added ahead of the click itself, so the window is asked about activation first. The
      // unsigned difference holds across a wrap of SDL's clock: with focus at 1000, a press at
      // 1499 counts and one at 1500 does not.
      if (down && st.focusClickPending && e.button.timestamp - st.focusTime < kFocusClickMs)
        Add(out, TSdlOut::kSend, WM_MOUSEACTIVATE, 0, MAKELPARAM(HTCLIENT, (int)msg));
      st.focusClickPending = false;
      // Must come before MouseFlags() below: as in Win32, a press reports its own button as held
      // and a release does not.
      if (down)
        st.buttons |= bit;
      else
        st.buttons &= ~bit;
      Add(out, TSdlOut::kPost, msg, MouseFlags(st) | (extra << 16), MAKELPARAM(x, y));
      return;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED: Add(out, TSdlOut::kSend, WM_SIZE, SIZE_MINIMIZED, 0); break;
        case SDL_WINDOWEVENT_RESTORED:
          Add(out, TSdlOut::kSend, WM_SIZE, SIZE_RESTORED, MAKELPARAM(st.windowW, st.windowH));
          Add(out, TSdlOut::kInvalidate);
          break;
        case SDL_WINDOWEVENT_MOVED:
          // Each coordinate gets a whole parameter, so neither is cut to the 16 bits MAKELPARAM
          // leaves.
          Add(out, TSdlOut::kMoved, 0, (WPARAM)(intptr_t)e.window.data1, (LPARAM)e.window.data2);
          break;
        // Only recorded, for MapPointer() and the WM_SIZE of a later restore; no message goes out.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          st.windowW = e.window.data1;
          st.windowH = e.window.data2;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          st.focusClickPending = true;
          st.focusTime = e.window.timestamp;
          Add(out, TSdlOut::kSend, WM_ACTIVATEAPP, 1, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          st.focusClickPending = false;
          // The releases may go to another window, so held buttons are forgotten; otherwise later
          // moves could report a button stuck down.
          st.buttons = 0;
          Add(out, TSdlOut::kSend, WM_KILLFOCUS, 0, 0);
          Add(out, TSdlOut::kSend, WM_ACTIVATEAPP, 0, 0);
          break;
        case SDL_WINDOWEVENT_CLOSE: Add(out, TSdlOut::kSend, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_LEAVE: Add(out, TSdlOut::kLeave); break;
        case SDL_WINDOWEVENT_EXPOSED: Add(out, TSdlOut::kInvalidate); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: Add(out, TSdlOut::kCheckDisplay); break;
        default: break;
      }
      return;
    case SDL_DISPLAYEVENT: Add(out, TSdlOut::kCheckDisplay); return;
    // Takes the same way as the window's close button, so one WM_CLOSE handler covers both.
    case SDL_QUIT: Add(out, TSdlOut::kSend, WM_CLOSE, 0, 0); return;
    default: return;
  }
}
}  // namespace host
