// The event pump and the game window's procedure.
#include <cstring>

#include "engine/display/displayhandler.h"
#include "host/win32/clock.h"
#include "engine/platform/hostsession.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformdata.h"

namespace {
const char kSource[] = "platform";
constexpr int32_t kActivationClickMs = 400;
// Wait between checks while the host keeps us paused or the device is unusable.
constexpr DWORD kWaitMs = 10;

// -1 means no position is recorded yet, so the first mouse move under the screen saver is only
// remembered and does not quit.
int gSaverX = -1;
int gSaverY = -1;

// The pointer sits in the window's own extra bytes and reads as null until it has been stored
// there, so callers must test it. Data() below takes the other route, through the global platform.
TPlatformData* DataOf(HWND hwnd) { return reinterpret_cast<TPlatformData*>(GetWindowLongPtrA(hwnd, 0)); }

TPlatformData* Data() {
  TPlatform* p = GetPlatform();
  return p ? p->GetData() : nullptr;
}

// Writes all five fields, so nothing from an earlier event stays behind in a reused TEvent.
void Fill(TEvent* e, int type, int param = 0, int x = 0, int y = 0, int mods = 0) {
  e->mType = type;
  e->mParam = param;
  e->mX = x;
  e->mY = y;
  e->mModifiers = mods;
}

// The pointer in game coordinates: the display handler's when there is one.
void PointerOf(TPlatformData* d, const MSG* m, int* x, int* y) {
  // The handler is loaded once and the local pointer is used after that, so the test and the call
  // see the same object.
  if (TDisplayHandler* display = d->mDisplayHandler.load()) {
    TPoint at = display->GetCursorPos();
    *x = at.mX;
    *y = at.mY;
    return;
  }
  if (m) {
    *x = GET_X_LPARAM(m->lParam);
    *y = GET_Y_LPARAM(m->lParam);
    return;
  }
  // Without a message the position comes from the system in screen coordinates and has to be
  // mapped into the window.
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(d->mWindow, &pt);
  *x = pt.x;
  *y = pt.y;
}

bool MoviePlaying(TPlatformData* d) {
  TPlatformWindowManager* wm = d->mWindowManager.load();
  return wm && wm->IsMoviePlaying();
}

// A click that activated the window, and any button within 400 ms of it,
// is not the player's.
// Button-ups end the rule (the flag goes before the test), so they always pass.
bool ActivationClick(TPlatformData* d, bool buttonUp) {
  if (buttonUp) d->mActivationClick = false;
  if (!d->mActivationClick || MoviePlaying(d)) return false;
  // With activation at 10000, a press at 10250 gives 250 and is dropped, while one at 10400 gives
  // 400 and passes. A negative difference also passes. During a movie this point is not reached,
  // so clicks go through.
  int32_t since = GetPlatform()->GetTime() - d->mActivationTime;
  return since >= 0 && since < kActivationClickMs;
}

// Input that ends a screen saver: true (with the event filled) when it did.
bool SaverQuit(TPlatformData* d, TEvent* e, const char* what) {
  if (!d->mScreenSaver) return false;
  // Under a host the input is swallowed and the saver goes on; standing alone, it ends the
  // program.
  if (d->mHosted) {
    Fill(e, kEventNone);
  } else {
    LogMessage("Screen saver quit: %s", what);
    Fill(e, kEventQuit);
  }
  return true;
}

int KeyMods(const MSG& m) {
  int mods = 0;
  if (GetKeyState(VK_CONTROL) < 0) mods |= kModControl;
  if (GetKeyState(VK_SHIFT) < 0) mods |= kModShift;
  if (m.lParam & KF_EXTENDED_BIT) mods |= kModExtended;
  return mods;
}

void KeyDown(TPlatformData*, const MSG& m, TEvent* e) {
  int mods = KeyMods(m);
  // Insert is passed on only with Shift and without Control; the extended bit is masked out so
  // that both Insert keys behave alike. Shift+Insert on the extended key leaves just kModShift and
  // passes, while Insert alone leaves 0 and is dropped.
  if (m.wParam == VK_INSERT && (mods & ~kModExtended) != kModShift) {
    Fill(e, kEventNone);
    return;
  }
  Fill(e, kEventKeyDown, (int)m.wParam, 0, 0, mods);
}

void Translate(TPlatformData* d, const MSG& m, TEvent* e) {
  int x = 0, y = 0;
  switch (m.message) {
    case WM_QUIT:
      TRACE_AT("TPlatform::GetEvent", kSource, 1385);
      Fill(e, kEventQuit);
      return;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // This pair validates the window's update region; without it Windows would keep producing
      // WM_PAINT. GetEvent still dispatches the message afterwards, and WndProc then sets
      // mRedrawPending, so another redraw can follow.
      BeginPaint(m.hwnd, &ps);
      EndPaint(m.hwnd, &ps);
      d->mHoverArmed = false;
      Fill(e, kEventRedraw);
      return;
    }
    case WM_KEYDOWN:
      if (SaverQuit(d, e, "WM_KEYDOWN")) return;
      KeyDown(d, m, e);
      return;
    case WM_SYSKEYDOWN:
      if (SaverQuit(d, e, "WM_SYSKEYDOWN")) return;
      if (m.lParam & KF_ALTDOWN_BIT) {
        if (m.wParam == VK_RETURN) {
          TDisplayHandler* display = d->mDisplayHandler.load();
          // Alt+Enter is swallowed when hosted or without a display handler, so no key event
          // reaches the game for it.
          if (d->mHosted || !display) {
            Fill(e, kEventNone);
            return;
          }
          display->SetFullscreen(!display->IsFullscreen());
          // The mode is read back after the switch, so the event carries what the display really
          // is in, not what was asked for.
          Fill(e, kEventFullscreen, display->IsFullscreen() ? 1 : 0);
          return;
        }
        int mods = kModAlt | KeyMods(m);
        Fill(e, kEventKeyDown, (int)m.wParam, 0, 0, mods);
        return;
      }
      // A system key without Alt, such as F10, is treated as an ordinary key.
      KeyDown(d, m, e);
      return;
    case WM_KEYUP:
      if (SaverQuit(d, e, "WM_KEYUP")) return;
      Fill(e, kEventKeyUp, (int)m.wParam);
      return;
    case WM_CHAR:
      if (SaverQuit(d, e, "WM_CHAR")) return;
      Fill(e, kEventChar, (int)m.wParam);
      return;
    case WM_MOUSEMOVE:
      PointerOf(d, &m, &x, &y);
      if (d->mScreenSaver) {
        if (d->mHosted) {
          Fill(e, kEventNone);
          return;
        }
        // Both coordinates must differ from the last recorded position. From 100,100 a move to
        // 103,100 is only recorded; a further move to 104,101 quits.
        if (gSaverX >= 0 && gSaverY >= 0 && x != gSaverX && y != gSaverY) {
          LogMessage("Screen saver quit: WM_MOUSEMOVE");
          Fill(e, kEventQuit);
          return;
        }
        gSaverX = x;
        gSaverY = y;
        Fill(e, kEventNone);
        return;
      }
      // The flag takes the result of the request, so a failed one is tried again at the next move.
      if (!d->mHoverArmed) d->mHoverArmed = d->TrackMouse();
      Fill(e, kEventMouseMove, 0, x, y);
      return;
    case WM_LBUTTONDOWN:
      if (ActivationClick(d, false)) {
        Fill(e, kEventNone);
        return;
      }
      if (SaverQuit(d, e, "WM_LBUTTONDOWN")) return;
      if (d->mHosted) SetFocus(d->mWindow);
      // Capture keeps the mouse messages coming when the pointer is dragged out of the window, so
      // the button-up that releases it still arrives. An activation click returns earlier and
      // takes no capture.
      SetCapture(d->mWindow);
      PointerOf(d, &m, &x, &y);
      Fill(e, kEventLeftDown, 0, x, y);
      return;
    case WM_LBUTTONUP:
      if (ActivationClick(d, true)) {
        Fill(e, kEventNone);
        return;
      }
      if (SaverQuit(d, e, "WM_LBUTTONUP")) return;
      ReleaseCapture();
      PointerOf(d, &m, &x, &y);
      Fill(e, kEventLeftUp, 0, x, y);
      return;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      if (ActivationClick(d, false)) {
        Fill(e, kEventNone);
        return;
      }
      int which;
      // In kEventButton, 0 and 1 are right up and down, 2 and 3 are middle up and down, and 4 and
      // 5 are presses of the two extra buttons, told apart by the high word of wParam.
      if (m.message == WM_RBUTTONDOWN) which = 1;
      else if (m.message == WM_MBUTTONDOWN) which = 3;
      else if (HIWORD(m.wParam) & XBUTTON1) which = 4;
      else if (HIWORD(m.wParam) & XBUTTON2) which = 5;
      else {
        Fill(e, kEventNone);
        return;
      }
      if (d->mHosted) SetFocus(d->mWindow);
      SetCapture(d->mWindow);
      PointerOf(d, &m, &x, &y);
      Fill(e, kEventButton, which, x, y);
      return;
    }
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if (ActivationClick(d, true)) {
        Fill(e, kEventNone);
        return;
      }
      ReleaseCapture();
      PointerOf(d, &m, &x, &y);
      Fill(e, kEventButton, m.message == WM_RBUTTONUP ? 0 : 2, x, y);
      return;
    case WM_CAPTURECHANGED:
      if ((HWND)m.lParam == d->mWindow)
        Fill(e, kEventNone);
      else
        Fill(e, kEventMouseLeft);
      return;
    case WM_MOUSEHOVER:
      if (d->mScreenSaver) {
        Fill(e, kEventNone);
        return;
      }
      // Windows ends hover tracking once it has reported a hover, so it is requested again here;
      // otherwise a resting pointer would give one hover event and no more.
      d->mHoverArmed = d->TrackMouse();
      PointerOf(d, &m, &x, &y);
      Fill(e, kEventHover, 0, x, y);
      return;
    default:
      Fill(e, kEventNone);
      return;
  }
}
}  // namespace

// Forgets the recorded position, so the next move starts a new comparison instead of being
// measured against an old one.
void ResetScreenSaverPointer() {
  gSaverX = -1;
  gSaverY = -1;
}

// Produces one event per call and returns true on every path, even when the event is kEventNone.
// The order is fixed: host pause, unusable device, flags left by the window procedure, then the
// message queue. State changes are therefore reported before input that is still queued.
bool TPlatform::GetEvent(TEvent* e) {
  TPlatformData* d = mData;
  Fill(e, kEventNone);
  MSG m;

  // Must come before the pause loop: its first call may itself start the pause that the loop waits
  // out.
  HostSession::SendSessionReady();
  while (HostSession::IsPaused()) {
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // The host's window went and took ours with it: end, don't wait on.
      if (m.message == WM_QUIT) {
        Translate(d, m, e);
        return true;
      }
      // While paused, messages are dispatched but not turned into events, so the player's input is
      // lost to the game. Dispatching must go on, because the host's resume command arrives
      // through the window procedure.
      TranslateMessage(&m);
      DispatchMessageA(&m);
    } else {
      // Wakes early when a message arrives, so the 10 ms bound how long a resume can go unnoticed.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kWaitMs, QS_ALLINPUT);
    }
  }

  TDisplayHandler* display = d->mDisplayHandler.load();
  // An activation change that arrives while the device is unusable must
  // still be reported: only then may the restore run. Holding it back here
  // would wait for the restore for ever.
  if (display && !display->IsDeviceReady() && !d->mWindowActivationPending) {
    // Only WM_QUIT is taken from the queue, so other posted messages wait for the device to
    // return. Peeking also delivers messages sent by other threads, which can run WndProc and set
    // the activation flag; hence the second test of it before Restore.
    if (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
      Fill(e, kEventQuit);
      return true;
    }
    if (d->mWindowActive && !d->mWindowActivationPending) d->Restore();
    // The loop comes straight back: rest instead of spinning on a lost device.
    if (display == d->mDisplayHandler.load() && !display->IsDeviceReady()) Sleep((int)kWaitMs);
    return true;
  }

  // Reading and clearing in one step keeps a request that is set at the same moment from being
  // lost.
  if (d->mDisplayResetPending.exchange(false)) {
    Fill(e, kEventDisplayReset);
    return true;
  }
  if (d->mWindowActivationPending) {
    d->mWindowActivationPending = false;
    LogMessage("Handling Active State Change to %s", d->mWindowActive ? "ACTIVE" : "INACTIVE");
    if (!d->mWindowActive && display) display->ResetWorkingCount();
    Fill(e, kEventActivate, d->mWindowActive ? 1 : 0);
    return true;
  }
  if (d->mRedrawPending) {
    d->mRedrawPending = false;
    LogMessage("FORCING REDRAW");
    Fill(e, kEventRedraw);
    return true;
  }
  if (d->mAppActivationPending) {
    // Window and application activation have separate flags but report the same event type, so one
    // switch can reach the game as two kEventActivate events.
    d->mAppActivationPending = false;
    Fill(e, kEventActivate, d->mAppActive ? 1 : 0);
    return true;
  }
  if (d->mClosePending) {
    d->mClosePending = false;
    Fill(e, kEventClose);
    return true;
  }
  if (d->mMouseLeftPending) {
    d->mMouseLeftPending = false;
    int x = 0, y = 0;
    PointerOf(d, nullptr, &x, &y);
    Fill(e, kEventMouseLeft, 0, x, y);
    return true;
  }

  if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (display && display->IsFullscreen() && d->mWindowActive && !d->mWindowActivationPending) d->ForceForeground();
    // Sound events and the update pass run only when the queue is empty; a steady stream of
    // messages holds them back. The short sleep keeps an idle loop from using a whole processor.
    if (d->mSoundManager) d->mSoundManager->ProcessEvents();
    d->mMainList.Run(kPassUpdate);
    ::Sleep(1);
    Fill(e, kEventIdle);
    return true;
  }

  // The event is filled before dispatch, so it reflects the state before WndProc handles this
  // message. Flags that WndProc sets are reported by later calls.
  Translate(d, m, e);
  if (m.message == WM_QUIT) return true;
  bool rightButton = m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONUP;
  // A hosted right click on our own window is not dispatched, because default handling of the
  // button-up would generate a context menu message. TranslateMessage is what posts WM_CHAR, so
  // typed characters come as separate, later events.
  if (!(rightButton && d->mHosted && m.hwnd == d->mWindow)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return true;
}

bool TPlatform::WasDisplayReset() {
  // Reading clears the flag, so each reset is seen by one caller only.
  bool was = mData->mDisplayWasReset;
  mData->mDisplayWasReset = false;
  return was;
}

void HandleActivation(HWND hwnd, bool active) {
  TPlatformData* d = DataOf(hwnd);
  if (!d) return;
  LogMessage("HandleActivation: %d", active ? 1 : 0);
  // Done before the equality test, so the sound manager is told even when the window state has not
  // changed.
  if (d->mSoundManager) d->mSoundManager->SetActive(active);
  if (active == d->mWindowActive) return;
  LogMessage("HandleActivation[%x]: Switching to %s", (unsigned)(uintptr_t)hwnd, active ? "ACTIVE" : "INACTIVE");
  // A pending flag means the game has not yet heard of the last change, and the new one undoes it.
  // Minimising sets the flag; restoring before the next GetEvent clears it, and the game sees
  // neither.
  if (d->mWindowActivationPending) {
    LogMessage("HandleActivation: Cancelling last ACTIVATE message prior to handling");
    d->mWindowActivationPending = false;
  } else {
    d->mWindowActivationPending = true;
  }
  d->mWindowActive = active;
}

void HandleActivateApp(HWND hwnd, bool active) {
  TPlatformData* d = DataOf(hwnd);
  if (!d || active == d->mAppActive) return;
  d->mAppActive = active;
  // Unlike window activation, opposite changes do not cancel here: two quick ones give one event
  // carrying the latest state.
  d->mAppActivationPending = true;
  if (d->mSoundManager) d->mSoundManager->SetActive(active);
}

void HandleDisplayChange(HWND hwnd, int bitsPerPixel, int width, int height) {
  TPlatformData* d = DataOf(hwnd);
  if (!d) return;
  LogMessage("HandleDisplayChange: %d, %dx%d", bitsPerPixel, width, height);
  TDisplayHandler* display = d->mDisplayHandler.load();
  if (!d->mWindowActive && display) display->UpdateDesktopMode();
}

LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null while the window is still being created, so each use below is guarded and such messages
  // fall through to the default procedure.
  TPlatformData* own = DataOf(hwnd);
  switch (msg) {
    case WM_DESTROY:
      // Posts the WM_QUIT that GetEvent turns into kEventQuit.
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (own && wParam == SIZE_MINIMIZED) {
        LogMessage("WM_SIZE: SIZE_MINIMIZED");
        HandleActivation(hwnd, false);
      } else if (own && wParam == SIZE_RESTORED) {
        LogMessage("WM_SIZE: SIZE_RESTORED");
        HandleActivation(hwnd, true);
      }
      break;
    case WM_KILLFOCUS:
      LogMessage("WndProc: WM_KILLFOCUS, %d, %d", (int)wParam, (int)lParam);
      break;
    case WM_PAINT:
      if (own) {
        LogMessage("WM_PAINT %x %x %x", (unsigned)(uintptr_t)hwnd, (unsigned)wParam, (unsigned)lParam);
        own->mDisplayWasReset = true;
        own->mRedrawPending = true;
      }
      break;
    case WM_CLOSE:
      // Returning without the default handling keeps the window alive; the game gets kEventClose
      // and decides.
      if (own) own->mClosePending = true;
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, so Windows does not paint over the picture between
      // frames.
      return 1;
    case WM_ACTIVATEAPP:
      HandleActivateApp(hwnd, wParam == 1);
      break;
    case WM_SETCURSOR: {
      TPlatformData* d = Data();
      TDisplayHandler* display = d ? d->mDisplayHandler.load() : nullptr;
      // Returning 1 stops further cursor handling, so the system cursor is not put back over the
      // game's own image.
      if (LOWORD((uintptr_t)lParam) == HTCLIENT && display && display->HasCursorImage()) return 1;
      break;
    }
    case WM_MOUSEACTIVATE: {
      TPlatformData* d = Data();
      if (d && !d->mHosted) {
        // This message comes before the button-down of the same click, so flag and time are ready
        // when ActivationClick looks at that press.
        d->mActivationClick = true;
        d->mActivationTime = GetPlatform()->GetTime();
      }
      break;
    }
    case WM_WINDOWPOSCHANGING:
      if (const WINDOWPOS* pos = reinterpret_cast<const WINDOWPOS*>((intptr_t)lParam))
        LogMessage("WM_WINDOWPOSCHANGING: %d,%d,%d,%d", pos->x, pos->y, pos->cx, pos->cy);
      break;
    case WM_DISPLAYCHANGE:
      HandleDisplayChange(hwnd, (int)wParam, LOWORD((uintptr_t)lParam), HIWORD((uintptr_t)lParam));
      break;
    case WM_NCDESTROY:
      LogMessage("WndProc: WM_NCDESTROY, %d, %d", (int)wParam, (int)lParam);
      break;
    case WM_NCHITTEST: {
      LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      // Edges, corners, size box and maximize button are reported as nowhere, so the mouse cannot
      // resize the window. The caption keeps its result, so dragging still moves it.
      if (r == HTSIZE || r == HTMAXBUTTON || (r >= HTLEFT && r <= HTBOTTOMRIGHT) || r == HTBORDER) return HTNOWHERE;
      return r;
    }
    case WM_INITMENU:
      // Closes the menu route to resizing as well, to match the hit test.
      EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
      return 0;
    case WM_MOUSEMOVE: {
      TPlatformData* d = Data();
      if (!d) break;
      if (TDisplayHandler* display = d->mDisplayHandler.load()) {
        // Leave tracking is not armed when the pointer has just come in, so the clip is refreshed
        // on entry and not at every move.
        if (!d->mLeaveArmed) display->UpdateCursorClip();
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        TPoint drawn = display->DrawCursor(x, y);
        lParam = MAKELPARAM(drawn.mX, drawn.mY);
      }
      if (!d->mLeaveArmed || !d->mHoverArmed) {
        TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_HOVER, hwnd, HOVER_DEFAULT};
        // Both flags are set only when the request succeeds; otherwise the next move asks again.
        if (TrackMouseEvent(&tme)) d->mLeaveArmed = d->mHoverArmed = true;
      }
      break;
    }
    case WM_MOUSELEAVE: {
      TPlatformData* d = Data();
      if (!d) return 0;
      if (TDisplayHandler* display = d->mDisplayHandler.load()) display->HideCursor();
      d->mHoverArmed = false;
      // Windows drops the tracking when it reports the leave, so both flags are cleared for the
      // next entry. The game hears of it through the pending flag.
      d->mLeaveArmed = false;
      d->mMouseLeftPending = true;
      return 0;
    }
    case kHostMessage:
      HostSession::OnHostCommand(wParam, lParam);
      return 1;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void TPlatform::OpenURL(const char* url) {
  std::string u = url ? url : "";
  auto startsWith = [&](const char* scheme) {
    size_t n = std::strlen(scheme);
    if (u.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower((unsigned char)u[i]) != scheme[i]) return false;
    return true;
  };
  bool ok = startsWith("http://") || startsWith("https://");
  // One space or control character refuses the whole address, which also keeps it a single
  // argument when it is handed to a browser program below.
  for (unsigned char c : u)
    if (c <= 0x20 || c == 0x7f) ok = false;
  if (!ok) {
    // Only web pages: a link from outside must not start programs or open files.
    LogMessage("OpenURL: refused \"%s\" (only http and https)", u.c_str());
    return;
  }
  TPlatformData* d = mData;
  if (d->mHosted) {
    std::string line = ProgramSwitches(d->mCommandLine.c_str());
    size_t at = line.find("-host=");
    if (at != std::string::npos) {
      // Skips the six characters of "-host=" and takes the text up to the next space, or to the
      // end if there is none. An empty value falls through to the system's default browser.
      std::string browser = line.substr(at + 6);
      browser = browser.substr(0, browser.find(' '));
      if (browser.size() > 259) browser.resize(259);
      if (!browser.empty()) {
        ShellExecuteA(d->mWindow, "open", browser.c_str(), u.c_str(), nullptr, SW_SHOWNORMAL);
        return;
      }
    }
  }
  ShellExecuteA(d->mWindow, "open", u.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool StringToClipboard(const char* text) {
  TPlatform* p = GetPlatform();
  HWND owner = p ? p->GetWindow() : nullptr;
  if (!OpenClipboard(owner)) return false;
  bool ok = false;
  if (EmptyClipboard()) {
    size_t n = std::strlen(text ? text : "") + 1;
    // The clipboard accepts only movable memory. After a successful SetClipboardData the block
    // belongs to the system, so it is freed here only on failure.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, n);
    if (void* bytes = GlobalLock(mem)) {
      std::memcpy(bytes, text ? text : "", n);
      GlobalUnlock(mem);
      ok = SetClipboardData(CF_TEXT, mem) != nullptr;
      if (!ok) GlobalFree(mem);
    }
  }
  CloseClipboard();
  return ok;
}

str TPlatform::GetClipboardText() {
  if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(mData->mWindow)) return str();
  str out;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    // The handle stays the clipboard's property: the text is taken while it is locked, and the
    // handle is not freed.
    if (const char* t = static_cast<const char*>(GlobalLock(h))) out = t;
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}
