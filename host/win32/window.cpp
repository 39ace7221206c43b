/*
 * Runs a small Win32 window layer on one process-wide state: window records, classes, a message
 * queue, key and pointer state, and the clipboard. Back ends feed it through PostInput and
 * PointerLeftWindow. PeekMessageA pumps the back end, then answers from the posted queue, the quit
 * flag and the windows' invalid flags, in that order; DispatchMessageA hands the result to the
 * window procedure. Most API calls look up a record, change it and tell the back end. The posted
 * queue is touched only under queueLock; the other state has no lock.
 */
#include "host/win32/window.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "host/select.h"
#include "host/win32/backend.h"
#include "host/win32/clock.h"
#include "host/win32/instance.h"
#include "host/win32/terminate.h"

namespace host {
namespace {

// What an HGLOBAL points to. GlobalLock hands out bytes.data(), so the vector must not be resized
// while a caller holds that pointer.
struct TGlobalBlock {
  std::vector<char> bytes;
};

// Window-class proxies: handles that stand for another process's window.
constexpr uintptr_t kProxyBase = 0x7f000000;

// The state behind the API calls. InstallBackend clears most of it but lets nextHandle and
// nextProxy run on, so a handle kept from before a reset does not name a new window.
struct TState {
  std::unique_ptr<TWindowBackend> backend;
  std::map<HWND, std::unique_ptr<TWindowRec>> windows;
  std::vector<HWND> order;  // creation order; the first top-level one is the game window
  std::map<std::string, WNDCLASSA> classes;
  std::map<HWND, std::string> proxies;
  uintptr_t nextHandle = 0x10010;
  uintptr_t nextProxy = kProxyBase;

  std::mutex queueLock;  // PostMessage may come from any thread
  std::deque<MSG> posted;
  // A flag rather than a queued message, so that PeekMessageA can hold it back until no posted
  // message matches.
  bool quit = false;
  int quitCode = 0;
  // Set once and kept: TerminationRequested stays true, and without this latch each peek would
  // raise the quit again after it was taken.
  bool terminationSeen = false;  // a SIGTERM became the quit message

  // Indexed by virtual key; bit 0x80 means down.
  BYTE keys[256] = {};
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND foreground = nullptr;

  // Hover and leave requests are one-shot and exist once each, so a new request replaces the one
  // before, whichever window it was for.
  bool hoverArmed = false;
  HWND hoverWnd = nullptr;
  DWORD hoverSince = 0;
  DWORD hoverTime = kHoverTimeMs;
  bool leaveArmed = false;
  HWND leaveWnd = nullptr;
  // Relative to the window in pointerWnd, as mouse messages carry it; GetCursorPos turns it into
  // screen coordinates.
  POINT pointer{0, 0};
  HWND pointerWnd = nullptr;

  bool clipOpen = false;
  // The block last given out by GetClipboardData. It is owned here and freed at the next get, at
  // CloseClipboard or at a reset.
  TGlobalBlock* clipBlock = nullptr;
  std::vector<int> accepted;  // instance connections still to be read
};

TState& S() {
  static TState* s = new TState;  // never freed: used up to the last exit
  return *s;
}

// One value per thread, as in Win32, so a failing call on another thread cannot overwrite it.
thread_local DWORD gLastError = 0;

bool IsProxy(HWND h) { return (uintptr_t)h >= kProxyBase && S().proxies.count(h); }

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = w;
  m.lParam = l;
  m.time = timeGetTime();
  m.pt = S().pointer;
  return m;
}

// Runs when a message is taken from the queue, not when it arrives, so GetKeyState agrees with the
// message the program is handling rather than with keys pressed since.
void UpdateKeyState(const MSG& m) {
  BYTE* k = S().keys;
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      k[m.wParam & 0xff] |= 0x80;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      k[m.wParam & 0xff] &= (BYTE)~0x80;
      break;
    case WM_LBUTTONDOWN: k[VK_LBUTTON] |= 0x80; break;
    case WM_LBUTTONUP: k[VK_LBUTTON] &= (BYTE)~0x80; break;
    case WM_RBUTTONDOWN: k[VK_RBUTTON] |= 0x80; break;
    case WM_RBUTTONUP: k[VK_RBUTTON] &= (BYTE)~0x80; break;
    case WM_MBUTTONDOWN: k[VK_MBUTTON] |= 0x80; break;
    case WM_MBUTTONUP: k[VK_MBUTTON] &= (BYTE)~0x80; break;
    default: break;
  }
}

// A second instance asked for our window: 'F' foreground, 'S' show.
void ServeInstanceRequests() {
  TState& s = S();
  for (auto& [h, w] : s.windows) {
    if (w->classSocket < 0) continue;
    // Takes connections until accept4 fails, which is how an empty backlog shows. The listening
    // socket must be non-blocking, or the pump would hang here.
    for (;;) {
      int fd = accept4(w->classSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (PeerIsSameUser(fd))
        s.accepted.push_back(fd);
      else
        close(fd);  // another user's program has no say over our window
    }
  }
  for (size_t i = 0; i < s.accepted.size();) {
    char buf[16];
    ssize_t n = recv(s.accepted[i], buf, sizeof buf, 0);
    // Connected but nothing sent yet: kept for the next pump, so a slow peer does not hold up the
    // message loop.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ++i;
      continue;
    }
    // Whatever the bytes say, the main window is raised. A closed or failed connection gives n <=
    // 0 and is just dropped.
    if (n > 0) {
      TWindowRec* main = MainRec();
      if (main) RaiseWindow(main->hwnd);
    }
    close(s.accepted[i]);
    s.accepted.erase(s.accepted.begin() + (long)i);
  }
}

void CheckHover() {
  TState& s = S();
  if (!s.hoverArmed || !FindRec(s.hoverWnd)) return;
  if (s.pointerWnd != s.hoverWnd) return;
  // Unsigned subtraction stays right when the clock wraps: since 0xFFFFFF00 and now 0x100 give
  // 0x200, that is 512 ms.
  if ((DWORD)(timeGetTime() - s.hoverSince) < s.hoverTime) return;
  // One-shot: the program must call TrackMouseEvent again for another hover.
  s.hoverArmed = false;
  WPARAM mk = 0;
  if (s.keys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (s.keys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.posted.push_back(MakeMsg(s.hoverWnd, WM_MOUSEHOVER, mk, MAKELPARAM(s.pointer.x, s.pointer.y)));
}

// The back end goes first, so a move that arrives in this turn restarts the hover wait before
// CheckHover looks at it.
void PumpAll() {
  Backend()->Pump();
  ServeInstanceRequests();
  CheckHover();
}

// A null hwnd accepts every window, and lo = hi = 0 accepts every message; otherwise the range
// includes both ends. A message without a window never matches a given hwnd.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}
}  // namespace

const TBackendChoice<TWindowBackend> kWindowBackends[] = {
    {"sim", MakeSimBackend},
    {"sdl", MakeSdlBackend},
};

// Made at first use, so any call that asks for the back end, even IsSimBackend, creates the chosen
// one if none was installed.
TWindowBackend* Backend() {
  TState& s = S();
  if (!s.backend) s.backend = MakeChosen(kWindowBackends, "sdl");
  return s.backend.get();
}

// Swaps the back end and returns the layer to an empty start. The old back end must still be there
// to destroy its native windows, so it is replaced last. The window procedures hear nothing of it:
// no WM_DESTROY is sent.
void InstallBackend(std::unique_ptr<TWindowBackend> backend) {
  TState& s = S();
  for (auto& [h, w] : s.windows) {
    if (s.backend) s.backend->DestroyNative(*w);
    if (w->classSocket >= 0) close(w->classSocket);
  }
  for (int fd : s.accepted) close(fd);
  s.accepted.clear();
  s.windows.clear();
  s.order.clear();
  s.classes.clear();
  s.proxies.clear();
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.posted.clear();
  }
  s.quit = false;
  s.quitCode = 0;
  std::memset(s.keys, 0, sizeof s.keys);
  s.capture = s.focus = s.foreground = nullptr;
  s.hoverArmed = s.leaveArmed = false;
  s.hoverWnd = s.leaveWnd = s.pointerWnd = nullptr;
  s.pointer = POINT{0, 0};
  s.clipOpen = false;
  delete s.clipBlock;
  s.clipBlock = nullptr;
  s.backend = std::move(backend);
}

// Null for foreign windows and proxies, which have no record. The pointer holds until that window
// is destroyed; the code that sends a message must look it up again afterwards.
TWindowRec* FindRec(HWND hwnd) {
  auto it = S().windows.find(hwnd);
  return it == S().windows.end() ? nullptr : it->second.get();
}

// The first window in creation order that is not a child, or failing that the first window at all.
// Null before any window exists.
TWindowRec* MainRec() {
  for (HWND h : S().order) {
    TWindowRec* w = FindRec(h);
    if (w && !(w->style & WS_CHILD)) return w;
  }
  // Hosted, the game window is a child of a foreign window.
  for (HWND h : S().order) {
    TWindowRec* w = FindRec(h);
    if (w) return w;
  }
  return nullptr;
}

bool IsSimBackend() { return std::strcmp(Backend()->Name(), "sim") == 0; }

// Whether a display can be expected at all. A variable set to an empty string counts as unset; the
// sim needs no display.
bool DisplayServerNamed() {
  if (IsSimBackend()) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

void ExitProcess(int code) { Backend()->Exit(code); }

void* NativeWindow(HWND hwnd) {
  TWindowRec* w = FindRec(hwnd);
  return w ? w->native : nullptr;
}

void EndWindowing() {
  // Asks the state directly: Backend() would create a back end just to shut it down.
  if (S().backend) S().backend->Shutdown();
}

void SetLogicalSize(HWND hwnd, int width, int height) {
  if (TWindowRec* w = FindRec(hwnd)) {
    w->logicalW = width;
    w->logicalH = height;
  }
}

void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TState& s = S();
  if (msg == WM_MOUSEMOVE) {
    // Before MakeMsg, which stamps the message with the pointer. The position thus changes when
    // the move is posted, not when the program takes it.
    SetPointer(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    // Hover needs the pointer at rest: every move restarts the wait.
    if (s.hoverArmed) s.hoverSince = timeGetTime();
  }
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.posted.push_back(MakeMsg(hwnd, msg, wParam, lParam));
}

// The pointer is forgotten in any case, but WM_MOUSELEAVE is posted only if TrackMouseEvent armed
// it for this window. Leaving also ends a pending hover.
void PointerLeftWindow(HWND hwnd) {
  TState& s = S();
  if (s.pointerWnd == hwnd) s.pointerWnd = nullptr;
  if (!s.leaveArmed || s.leaveWnd != hwnd) return;
  s.leaveArmed = false;
  s.hoverArmed = false;
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.posted.push_back(MakeMsg(hwnd, WM_MOUSELEAVE, 0, 0));
}

void RefreshPointer() {
  TWindowRec* main = MainRec();
  int x = 0, y = 0;
  if (main && Backend()->ReadPointer(*main, &x, &y)) SetPointer(main->hwnd, x, y);
}

void SetPointer(HWND hwnd, int x, int y) {
  S().pointer = POINT{x, y};
  S().pointerWnd = hwnd;
}

// Unlike SetForegroundWindow this also marks the window visible, so that its paint messages flow
// again if it was hidden.
void RaiseWindow(HWND hwnd) {
  TWindowRec* w = FindRec(hwnd);
  if (!w) return;
  w->visible = true;
  Backend()->Raise(*w);
  S().foreground = hwnd;
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += (char)c;
    } else {
      // A Latin-1 byte from 0x80 up takes two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
      // 0xA9.
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Gives one output byte per character. C3 A9 becomes (3 << 6) | 0x29 = 0xE9, while E2 82 AC
// becomes 0x20AC, which is over 255 and so a single '?'.
std::string Utf8ToLatin1(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    unsigned cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else { out += '?'; ++i; continue; }
    // A sequence cut off by the end of the string gives one '?' and ends the loop before it could
    // read past the end.
    if (i + n > s.size()) { out += '?'; break; }
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
    // Text the 8-bit engine cannot show becomes '?', never a cut string.
    out += cp < 256 ? (char)cp : '?';
    i += n;
  }
  return out;
}
}  // namespace host

using host::S;

DWORD GetLastError() { return host::gLastError; }
void SetLastError(DWORD code) { host::gLastError = code; }

// Registering a name again replaces the class for later windows; existing ones keep the procedure
// and cursor copied at their creation. The result is only good as a non-zero sign of success,
// since classes are looked up by name.
ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  S().classes[wc->lpszClassName] = *wc;
  return (ATOM)S().classes.size();
}

// Needs a registered class and, if a parent is given, one that IsWindow accepts, which includes
// foreign windows. The window procedure is not called here, so the program gets no creation
// message.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE, void*) {
  auto& s = S();
  if (!className) return nullptr;
  auto cls = s.classes.find(className);
  if (cls == s.classes.end()) return nullptr;
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto rec = std::make_unique<host::TWindowRec>();
  rec->hwnd = (HWND)s.nextHandle;
  s.nextHandle += 0x10;
  rec->className = className;
  rec->title = title ? title : "";
  rec->proc = cls->second.lpfnWndProc;
  rec->style = style;
  rec->exStyle = exStyle;
  rec->parent = parent;
  // Stored as edges: x 10, y 20, width 100, height 50 become {10, 20, 110, 70}.
  rec->rect = RECT{x, y, x + width, y + height};
  rec->visible = (style & WS_VISIBLE) != 0;
  rec->classCursor = cls->second.hCursor;
  // The record enters the window map only after this succeeds. Until then FindRec does not know
  // the handle, and on failure the unique_ptr frees the record.
  if (!host::Backend()->CreateNative(*rec)) return nullptr;
  // Other instances look for the game window only, which is top-level or sits in a foreign host;
  // ordinary children do not listen.
  if (!(style & WS_CHILD) || (parent && host::Backend()->IsForeign(parent)))
    rec->classSocket = host::ListenForWindowClass(rec->className);
  HWND h = rec->hwnd;
  s.windows[h] = std::move(rec);
  s.order.push_back(h);
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  // While the record still exists. The WM_CAPTURECHANGED this posts is removed again with the
  // window's other messages below.
  if (S().capture == hwnd) ReleaseCapture();
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  // The procedure may have destroyed the window itself during these two messages, so w has to be
  // looked up again before use.
  w = host::FindRec(hwnd);
  if (!w) return TRUE;
  host::Backend()->DestroyNative(*w);
  if (w->classSocket >= 0) close(w->classSocket);
  auto& s = S();
  {
    // Messages left for a dead handle would otherwise still come out of PeekMessageA.
    std::lock_guard<std::mutex> lock(s.queueLock);
    for (auto it = s.posted.begin(); it != s.posted.end();)
      it = it->hwnd == hwnd ? s.posted.erase(it) : it + 1;
  }
  if (s.focus == hwnd) s.focus = nullptr;
  if (s.foreground == hwnd) s.foreground = nullptr;
  if (s.hoverWnd == hwnd) s.hoverArmed = false;
  if (s.leaveWnd == hwnd) s.leaveArmed = false;
  if (s.pointerWnd == hwnd) s.pointerWnd = nullptr;
  s.windows.erase(hwnd);
  std::erase(s.order, hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (host::FindRec(hwnd)) return TRUE;
  if (host::IsProxy(hwnd)) return TRUE;
  return host::Backend()->IsForeign(hwnd) ? TRUE : FALSE;
}

// Looks among this process's parentless windows first, where a null class or title matches
// anything. Otherwise it asks by class name alone whether another process listens, and answers
// with a proxy handle that ShowWindow and SetForegroundWindow understand.
HWND FindWindowA(const char* className, const char* title) {
  auto& s = S();
  for (HWND h : s.order) {
    host::TWindowRec* w = host::FindRec(h);
    if (!w || w->parent) continue;
    if (className && w->className != className) continue;
    if (title && w->title != title) continue;
    return h;
  }
  if (!className || !host::WindowClassIsListening(className)) return nullptr;
  HWND proxy = (HWND)s.nextProxy++;
  s.proxies[proxy] = className;
  return proxy;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_PAINT:
      // Without this the window would stay invalid and PeekMessageA would offer WM_PAINT again and
      // again.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SETCURSOR:
      if (host::TWindowRec* w = host::FindRec(hwnd)) host::Backend()->ShowSystemCursor(w->classCursor != nullptr);
      return 0;
    default:
      return 0;
  }
}

// Calls the procedure at once on the calling thread, past the queue. The window may be gone when
// this returns. Handles without a record, foreign ones included, give 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& s = S();
  // A null hwnd is allowed and queued; DispatchMessageA later drops such a message, so the loop
  // itself must act on it.
  if (hwnd && !host::FindRec(hwnd)) {
    if (host::Backend()->IsForeign(hwnd)) {
      host::Backend()->PostToForeign(hwnd, msg, wParam, lParam);
      return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.posted.push_back(host::MakeMsg(hwnd, msg, wParam, lParam));
  return TRUE;
}

// Calling it again before the quit is taken only replaces the code.
void PostQuitMessage(int code) {
  S().quit = true;
  S().quitCode = code;
}

// A null msg is allowed and just tells whether something is there, which MsgWaitForMultipleObjects
// relies on.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  auto& s = S();
  host::PumpAll();
  // A termination signal ends the program as a quit does: every loop that
  // takes messages sees it on its next turn.
  if (!s.terminationSeen && host::TerminationRequested()) {
    s.terminationSeen = true;
    s.quit = true;
    s.quitCode = 0;
  }
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
      if (!host::Matches(*it, hwnd, filterMin, filterMax)) continue;
      MSG m = *it;
      if (remove & PM_REMOVE) {
        s.posted.erase(it);
        // Only for a message really taken: a look with PM_NOREMOVE must not change the key state,
        // or a later look would see it too early.
        host::UpdateKeyState(m);
      }
      if (msg) *msg = m;
      return TRUE;
    }
  }
  // Windows returns the quit message only once the posted messages are gone.
  MSG q = host::MakeMsg(nullptr, WM_QUIT, (WPARAM)s.quitCode, 0);
  // The window filter does not apply to the quit message, only the message range does. No range,
  // or one that includes WM_QUIT, lets it through.
  if (s.quit && (filterMin == 0 && filterMax == 0 ? true : WM_QUIT >= filterMin && WM_QUIT <= filterMax)) {
    if (remove & PM_REMOVE) s.quit = false;
    if (msg) *msg = q;
    return TRUE;
  }
  // Paint is made from the window's invalid state and stays until validated.
  for (HWND h : s.order) {
    host::TWindowRec* w = host::FindRec(h);
    if (!w || !w->invalid || !w->visible) continue;
    MSG p = host::MakeMsg(h, WM_PAINT, 0, 0);
    if (!host::Matches(p, hwnd, filterMin, filterMax)) continue;
    if (msg) *msg = p;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) {
  // The back ends post WM_CHAR themselves, right after the key-down.
  return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Waits for messages only; the handles are not looked at. It polls every 5 ms or less: with ms 12
// and exact sleeps the steps are 5, 5 and 2, then 0x102 (the value of WAIT_TIMEOUT) is returned.
// With ms 0 it looks once.
DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD ms, DWORD) {
  DWORD start = timeGetTime();
  for (;;) {
    if (PeekMessageA(nullptr, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    DWORD spent = timeGetTime() - start;
    if (ms != 0xFFFFFFFF && spent >= ms) return 0x102;
    DWORD step = ms == 0xFFFFFFFF ? 5 : std::min<DWORD>(5, ms - spent);
    Sleep(step);
  }
}

// Returns the old value, and 0 for an unknown window or index. Index 0 is a single extra slot for
// the program. A changed style goes into the record only; the back end is not told here.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case 0: old = w->extra; w->extra = value; break;
    case GWLP_USERDATA: old = w->userData; w->userData = value; break;
    case GWL_EXSTYLE: old = (LONG_PTR)w->exStyle; w->exStyle = (DWORD)value; break;
    case GWL_STYLE: old = (LONG_PTR)w->style; w->style = (DWORD)value; break;
    default: break;
  }
  return old;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return 0;
  switch (index) {
    case 0: return w->extra;
    case GWLP_USERDATA: return w->userData;
    case GWL_EXSTYLE: return (LONG_PTR)w->exStyle;
    case GWL_STYLE: return (LONG_PTR)w->style;
    default: return 0;
  }
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  w->title = text ? text : "";
  host::Backend()->SetTitle(*w);
  return TRUE;
}

std::string GetWindowTitle(HWND hwnd) {
  host::TWindowRec* w = host::FindRec(hwnd);
  return w ? w->title : std::string();
}

// Returns whether the window was visible before, not whether the call worked. For a proxy the
// request goes to the process that owns the window.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (host::IsProxy(hwnd)) {
    host::AskWindowClass(S().proxies[hwnd], 'S');
    return TRUE;
  }
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  BOOL was = w->visible;
  // Every command but SW_HIDE counts as visible, minimising included; minimised is kept apart for
  // IsIconic.
  w->visible = cmd != SW_HIDE;
  if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) w->minimised = true;
  if (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE) w->minimised = false;
  // Makes the next idle peek produce a WM_PAINT.
  if (w->visible) w->invalid = true;
  host::Backend()->Show(*w, cmd);
  return was;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  {
    // The window hears of its new place before it is taken.
    WINDOWPOS pos{hwnd, after, (flags & SWP_NOMOVE) ? (int)w->rect.left : x, (flags & SWP_NOMOVE) ? (int)w->rect.top : y,
                  (flags & SWP_NOSIZE) ? (int)(w->rect.right - w->rect.left) : cx,
                  (flags & SWP_NOSIZE) ? (int)(w->rect.bottom - w->rect.top) : cy, flags};
    SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, (LPARAM)(intptr_t)&pos);
    // The procedure may have destroyed the window while handling the message.
    w = host::FindRec(hwnd);
    if (!w) return FALSE;
  }
  if (!(flags & SWP_NOMOVE)) {
    // The size is worked out before the edges are overwritten, and the move comes before the
    // resize, which builds on the new corner: {10, 20, 110, 70} moved to 0,0 and sized 200x80 goes
    // through {0, 0, 100, 50} to {0, 0, 200, 80}.
    LONG wd = w->rect.right - w->rect.left, ht = w->rect.bottom - w->rect.top;
    w->rect = RECT{x, y, x + wd, y + ht};
  }
  if (!(flags & SWP_NOSIZE)) {
    w->rect.right = w->rect.left + cx;
    w->rect.bottom = w->rect.top + cy;
  }
  if (flags & SWP_SHOWWINDOW) w->visible = true;
  host::Backend()->Place(*w);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w || !rect) return FALSE;
  *rect = w->rect;
  return TRUE;
}

// Windows here have no frame in their rect, so the client area is the full size. Foreign windows
// have no record; the back end is asked for their size.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (host::TWindowRec* w = host::FindRec(hwnd)) {
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
  }
  int cw = 0, ch = 0;
  if (host::Backend()->GetForeignClientSize(hwnd, &cw, &ch)) {
    *rect = RECT{0, 0, cw, ch};
    return TRUE;
  }
  return FALSE;
}

BOOL IsIconic(HWND hwnd) {
  host::TWindowRec* w = host::FindRec(hwnd);
  return w && w->minimised;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (host::IsProxy(hwnd)) return host::AskWindowClass(S().proxies[hwnd], 'F') ? TRUE : FALSE;
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  host::Backend()->Raise(*w);
  S().foreground = hwnd;
  return TRUE;
}

HWND GetForegroundWindow() { return S().foreground; }

// Shares the foreground field, so GetForegroundWindow sees the change, but the back end is not
// asked to raise anything.
HWND SetActiveWindow(HWND hwnd) {
  HWND old = S().foreground;
  if (host::FindRec(hwnd)) S().foreground = hwnd;
  return old;
}

BOOL BringWindowToTop(HWND hwnd) { return SetForegroundWindow(hwnd); }

HWND GetTopWindow(HWND) {
  if (S().foreground) return S().foreground;
  host::TWindowRec* w = host::MainRec();
  return w ? w->hwnd : nullptr;
}

// Only remembers the handle; no focus messages are posted from here.
HWND SetFocus(HWND hwnd) {
  HWND old = S().focus;
  S().focus = hwnd;
  return old;
}

HWND SetCapture(HWND hwnd) {
  auto& s = S();
  HWND old = s.capture;
  if (!host::FindRec(hwnd)) return old;
  s.capture = hwnd;
  host::Backend()->Capture(true);
  // The former holder learns who took the capture from lParam. Capturing again for the same window
  // posts nothing.
  if (old && old != hwnd) {
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.posted.push_back(host::MakeMsg(old, WM_CAPTURECHANGED, 0, (LPARAM)hwnd));
  }
  return old;
}

BOOL ReleaseCapture() {
  auto& s = S();
  HWND old = s.capture;
  // Nothing held is a success without a message, so repeated releases do not flood the queue.
  if (!old) return TRUE;
  s.capture = nullptr;
  host::Backend()->Capture(false);
  // SDL tells nobody when a capture ends; the engine expects to hear it.
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.posted.push_back(host::MakeMsg(old, WM_CAPTURECHANGED, 0, 0));
  return TRUE;
}

HWND GetCapture() { return S().capture; }

// As a short, 0xFF80 is negative and has bit 0x8000 set, so both usual tests for a key that is
// down work. The toggle bit is never reported.
short GetKeyState(int vk) { return (S().keys[vk & 0xff] & 0x80) ? (short)0xFF80 : 0; }

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  *pt = S().pointer;
  // With the pointer at 5,6 and the window at 100,50 this gives 105,56; ScreenToClient takes the
  // same corner off again.
  if (host::TWindowRec* w = host::MainRec()) {
    pt->x += w->rect.left;
    pt->y += w->rect.top;
  }
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w || !pt) return FALSE;
  pt->x -= w->rect.left;
  pt->y -= w->rect.top;
  return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  auto& s = S();
  if (!tme || !host::FindRec(tme->hwndTrack)) return FALSE;
  // TME_CANCEL only disarms the kinds named beside it; the other request stays armed.
  if (tme->dwFlags & TME_CANCEL) {
    if (tme->dwFlags & TME_HOVER) s.hoverArmed = false;
    if (tme->dwFlags & TME_LEAVE) s.leaveArmed = false;
    return TRUE;
  }
  if (tme->dwFlags & TME_HOVER) {
    s.hoverArmed = true;
    s.hoverWnd = tme->hwndTrack;
    s.hoverSince = timeGetTime();
    s.hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? kHoverTimeMs : tme->dwHoverTime;
  }
  if (tme->dwFlags & TME_LEAVE) {
    s.leaveArmed = true;
    s.leaveWnd = tme->hwndTrack;
  }
  return TRUE;
}

// The rectangle is not used: a window is invalid or valid as a whole.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  w->invalid = true;
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return FALSE;
  w->invalid = false;
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  host::TWindowRec* w = host::FindRec(hwnd);
  if (!w) return nullptr;
  // Cleared at the start, so an invalidation made during painting survives and brings another
  // WM_PAINT.
  w->invalid = false;
  if (ps) *ps = PAINTSTRUCT{(HDC)w->hwnd, FALSE, RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}};
  return (HDC)w->hwnd;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

// The window handle doubles as the menu handle, just to be something non-null for EnableMenuItem.
HMENU GetSystemMenu(HWND hwnd, BOOL) { return host::FindRec(hwnd) ? (HMENU)hwnd : nullptr; }

BOOL EnableMenuItem(HMENU menu, UINT, UINT) {
  // There is no system menu on the desktops SDL serves: the window's own
  // style already has no maximise or size entries.
  return menu ? TRUE : FALSE;
}

// The name pointer itself serves as the cursor. The layer only ever tests it for null, which means
// a hidden system cursor.
HCURSOR LoadCursorA(HINSTANCE, const char* name) { return (HCURSOR)name; }
HICON LoadIconA(HINSTANCE, int resource) { return (HICON)(intptr_t)resource; }

HCURSOR SetCursor(HCURSOR cursor) {
  host::Backend()->ShowSystemCursor(cursor != nullptr);
  return nullptr;
}

void SetClassCursor(HWND hwnd, HCURSOR cursor) {
  if (host::TWindowRec* w = host::FindRec(hwnd)) {
    w->classCursor = cursor;
    host::Backend()->ShowSystemCursor(cursor != nullptr);
  }
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
  return host::Backend()->MessageBox(text ? text : "", caption ? caption : "", type);
}

// Open, use, close: the set, get and empty calls below fail while the clipboard is not open, and a
// second open fails until it is closed.
BOOL OpenClipboard(HWND) {
  if (S().clipOpen) return FALSE;
  S().clipOpen = true;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!S().clipOpen) return FALSE;
  S().clipOpen = false;
  // Ends the life of the block from GetClipboardData, so its text must be copied before closing.
  delete S().clipBlock;
  S().clipBlock = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!S().clipOpen) return FALSE;
  return host::Backend()->SetClipboardText("") ? TRUE : FALSE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::string t;
  return format == CF_TEXT && host::Backend()->GetClipboardText(&t) && !t.empty();
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!S().clipOpen || format != CF_TEXT || !data) return nullptr;
  auto* block = static_cast<host::TGlobalBlock*>(data);
  // The text ends at the first zero byte or, without one, at the end of the block, so the copy
  // cannot run past it.
  std::string text(block->bytes.data(), strnlen(block->bytes.data(), block->bytes.size()));
  // On failure the block is not freed: it still belongs to the caller, who has to pass it to
  // GlobalFree.
  if (!host::Backend()->SetClipboardText(text)) return nullptr;
  delete block;  // the clipboard owns what it was given
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!S().clipOpen || format != CF_TEXT) return nullptr;
  std::string t;
  if (!host::Backend()->GetClipboardText(&t) || t.empty()) return nullptr;
  // A second call frees the block of the first. The caller must not free it, as it stays the
  // property of this layer.
  delete S().clipBlock;
  S().clipBlock = new host::TGlobalBlock;
  S().clipBlock->bytes.assign(t.begin(), t.end());
  // Adds the terminator that readers of CF_TEXT expect; the stored string does not carry one.
  S().clipBlock->bytes.push_back(0);
  return S().clipBlock;
}

HGLOBAL GlobalAlloc(UINT, size_t bytes) {
  auto* b = new host::TGlobalBlock;
  // Zero-filled and at least one byte long, so GlobalLock has an address to give even for a
  // request of 0 bytes.
  b->bytes.assign(bytes ? bytes : 1, 0);
  return b;
}

void* GlobalLock(HGLOBAL mem) { return mem ? static_cast<host::TGlobalBlock*>(mem)->bytes.data() : nullptr; }
BOOL GlobalUnlock(HGLOBAL mem) { return mem ? TRUE : FALSE; }
HGLOBAL GlobalFree(HGLOBAL mem) {
  delete static_cast<host::TGlobalBlock*>(mem);
  return nullptr;
}

// Follows the Win32 rule that a result above 32 means success: 42 for a started program, 31 and 2
// for failures.
HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char* params, const char*, int) {
  if (verb && std::strcmp(verb, "open") != 0) return (HINSTANCE)(intptr_t)31;  // no association
  if (!file || !*file) return (HINSTANCE)(intptr_t)2;
  std::vector<std::string> argv;
  // With parameters, file is a program and params reaches it as one argument, not split at spaces.
  // Without them the desktop's xdg-open picks the program for the file.
  if (params && *params) {
    argv = {file, params};
  } else {
    argv = {"xdg-open", file};
  }
  return host::Backend()->Spawn(argv) ? (HINSTANCE)(intptr_t)42 : (HINSTANCE)(intptr_t)2;
}
