// The SDL2 window back end of the game.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "host/win32/backend.h"
#include "host/win32/sdl/input.h"
#include "host/win32/terminate.h"

extern char** environ;

namespace host {
namespace {
// The display is a fixed 800 x 600: the window manager is told to offer no
// maximise (its button would do nothing). The Motif hints name the
// window's functions and decorations; SDL writes them again when full
// screen ends, so they are written again then.
void OfferNoMaximise(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  // flags: functions and decorations given; functions: resize, move,
  // minimise, close; decorations: border, resize handles, title, menu,
  // minimise.
  long value[5] = {1 | 2, 2 | 4 | 8 | 32, 2 | 4 | 8 | 16 | 32, 0, 0};
  XChangeProperty(display, info.info.x11.window, hints, hints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(value), 5);
  XFlush(display);
}

class TSdlBackend : public TWindowBackend {
 public:
  bool videoUp = false;
  std::map<Uint32, HWND> byId;
  TSdlInputState input;
  std::vector<pid_t> children;
  int desktopW = 0, desktopH = 0, desktopBpp = 0;
  // The main window was full screen at the last look.
  bool fullscreenShown = false;

  TSdlBackend() {
    // SIGTERM must end the game even while its loop waits on something:
    // SDL would only queue a quit event, which a waiting loop never takes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    InstallTerminationHandler();
  }

  ~TSdlBackend() override {
    // Only our share of SDL: the display may still hold the video system.
    if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  const char* Name() const override { return "sdl"; }

  bool Video() {
    if (videoUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
      return false;
    }
    videoUp = true;
    ReadDesktop(&desktopW, &desktopH, &desktopBpp);
    return true;
  }

  void ReadDesktop(int* w, int* h, int* bpp) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return;
    *w = m.w;
    *h = m.h;
    *bpp = (int)SDL_BITSPERPIXEL(m.format);
    if (*bpp == 24) *bpp = 32;
  }

  static SDL_Window* Win(TWindowRec& w) { return static_cast<SDL_Window*>(w.native); }

  bool CreateNative(TWindowRec& w) override {
    if (!Video()) return false;
    int width = std::max(1, (int)(w.rect.right - w.rect.left));
    int height = std::max(1, (int)(w.rect.bottom - w.rect.top));
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
    SDL_Window* win = SDL_CreateWindow(Latin1ToUtf8(w.title).c_str(), w.rect.left, w.rect.top, width, height, flags);
    if (!win) win = SDL_CreateWindow(Latin1ToUtf8(w.title).c_str(), w.rect.left, w.rect.top, width, height,
                                     SDL_WINDOW_HIDDEN);
    if (!win) {
      std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
      return false;
    }
    w.native = win;
    OfferNoMaximise(win);
    fullscreenShown = false;
    byId[SDL_GetWindowID(win)] = w.hwnd;
    input.windowW = width;
    input.windowH = height;
    if (w.visible) SDL_ShowWindow(win);
    SDL_StartTextInput();
    return true;
  }

  void DestroyNative(TWindowRec& w) override {
    if (!w.native) return;
    byId.erase(SDL_GetWindowID(Win(w)));
    SDL_DestroyWindow(Win(w));
    w.native = nullptr;
  }

  void SetTitle(TWindowRec& w) override {
    if (w.native) SDL_SetWindowTitle(Win(w), Latin1ToUtf8(w.title).c_str());
  }

  void Show(TWindowRec& w, int cmd) override {
    if (!w.native) return;
    switch (cmd) {
      case SW_HIDE: SDL_HideWindow(Win(w)); break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED: SDL_MinimizeWindow(Win(w)); break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        // Showing normally also activates, as the Windows call does; without
        // a window manager (a bare X server) nobody else would give focus.
        SDL_ShowWindow(Win(w));
        SDL_RestoreWindow(Win(w));
        SDL_RaiseWindow(Win(w));
        SDL_SetWindowInputFocus(Win(w));
        break;
      default: SDL_ShowWindow(Win(w)); break;
    }
  }

  void Place(TWindowRec& w) override {
    if (!w.native) return;
    SDL_SetWindowPosition(Win(w), w.rect.left, w.rect.top);
    SDL_SetWindowSize(Win(w), std::max(1, (int)(w.rect.right - w.rect.left)),
                      std::max(1, (int)(w.rect.bottom - w.rect.top)));
    if (w.visible) SDL_ShowWindow(Win(w));
  }

  void Raise(TWindowRec& w) override {
    if (!w.native) return;
    SDL_ShowWindow(Win(w));
    SDL_RestoreWindow(Win(w));
    SDL_RaiseWindow(Win(w));
  }

  void Capture(bool on) override {
    if (videoUp) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
  }

  void ShowSystemCursor(bool on) override {
    if (videoUp) SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
  }

  // Screen positions (GetCursorPos, ClientToScreen) add the window's place:
  // it must be where the window really is, also after full screen put it at
  // the corner and a window put it back.
  static void Moved(TWindowRec& w, int x, int y) {
    LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    w.rect = RECT{x, y, x + width, y + height};
  }

  // SDL sends no move event for a move it made itself (the display's move to
  // the corner, full screen) or that the X server made as asked (a bare X
  // server): its own record of the place is the one that holds.
  static void FollowNative(TWindowRec& w) {
    if (!w.native) return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(Win(w), &x, &y);
    if (x != w.rect.left || y != w.rect.top) Moved(w, x, y);
  }

  void CheckDisplay(HWND h) {
    int w = desktopW, ht = desktopH, bpp = desktopBpp;
    ReadDesktop(&w, &ht, &bpp);
    if (w == desktopW && ht == desktopH && bpp == desktopBpp) return;
    desktopW = w;
    desktopH = ht;
    desktopBpp = bpp;
    SendMessageA(h, WM_DISPLAYCHANGE, (WPARAM)bpp, MAKELPARAM(w, ht));
  }

  void Pump() override {
    for (size_t i = 0; i < children.size();) {
      if (waitpid(children[i], nullptr, WNOHANG) != 0)
        children.erase(children.begin() + (long)i);
      else
        ++i;
    }
    if (!videoUp) return;
    // Before the pointer's events: their screen positions add this place.
    if (TWindowRec* main = MainRec()) {
      FollowNative(*main);
      if (main->native) {
        bool full = (SDL_GetWindowFlags(Win(*main)) & SDL_WINDOW_FULLSCREEN) != 0;
        if (fullscreenShown && !full) OfferNoMaximise(Win(*main));
        fullscreenShown = full;
      }
    }
    SDL_Event e;
    std::vector<TSdlOut> out;
    while (SDL_PollEvent(&e)) {
      TWindowRec* main = MainRec();
      if (!main) continue;
      HWND h = main->hwnd;
      input.logicalW = main->logicalW;
      input.logicalH = main->logicalH;
      out.clear();
      TranslateSdlEvent(e, input, out);
      for (const TSdlOut& o : out) {
        switch (o.kind) {
          case TSdlOut::kPost: PostInput(h, o.msg, o.wParam, o.lParam); break;
          case TSdlOut::kSend:
            if (o.msg == WM_SIZE) main->minimised = o.wParam == SIZE_MINIMIZED;
            SendMessageA(h, o.msg, o.wParam, o.lParam);
            break;
          case TSdlOut::kLeave: PointerLeftWindow(h); break;
          case TSdlOut::kInvalidate: InvalidateRect(h, nullptr, FALSE); break;
          case TSdlOut::kCheckDisplay: CheckDisplay(h); break;
          case TSdlOut::kMoved: Moved(*main, (int)(intptr_t)o.wParam, (int)o.lParam); break;
        }
        main = MainRec();  // a handler may have destroyed it
        if (!main) break;
      }
    }
  }

  bool ReadPointer(TWindowRec& w, int* x, int* y) override {
    if (!videoUp || !w.native) return false;
    int gx = 0, gy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(Win(w), &wx, &wy);
    SDL_GetWindowSize(Win(w), &ww, &wh);
    int cx = gx - wx, cy = gy - wy;
    if (cx < 0 || cy < 0 || cx >= ww || cy >= wh) return false;
    TSdlInputState st = input;
    st.logicalW = w.logicalW;
    st.logicalH = w.logicalH;
    MapPointer(st, cx, cy, x, y);
    return true;
  }

  bool IsForeign(HWND) override {
    // A host portal's window belongs to another toolkit's world; SDL cannot
    // adopt it as a parent, so a hosted start fails as with a lost host.
    return false;
  }
  bool GetForeignClientSize(HWND, int*, int*) override { return false; }
  void PostToForeign(HWND, UINT, WPARAM, LPARAM) override {}

  int MessageBox(const std::string& text, const std::string& caption, UINT type) override {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    UINT kind = type & 0xf;
    if (kind == MB_YESNO) {
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      count = 2;
    } else if (kind == MB_OKCANCEL) {
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      count = 2;
    } else {
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
      count = 1;
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    UINT icon = type & 0xf0;
    if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    std::string t = Latin1ToUtf8(text), c = Latin1ToUtf8(caption);
    TWindowRec* main = MainRec();
    SDL_MessageBoxData data{flags, main ? static_cast<SDL_Window*>(main->native) : nullptr, c.c_str(), t.c_str(),
                            count, buttons, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
      // No way to ask: the line must not be lost.
      std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
      return count == 1 ? IDOK : buttons[1].buttonid;
    }
    return pressed;
  }

  bool SetClipboardText(const std::string& latin1) override {
    if (!Video()) return false;
    return SDL_SetClipboardText(Latin1ToUtf8(latin1).c_str()) == 0;
  }

  bool GetClipboardText(std::string* latin1) override {
    latin1->clear();
    if (!Video()) return false;
    if (!SDL_HasClipboardText()) return true;
    char* t = SDL_GetClipboardText();
    if (!t) return false;
    *latin1 = Utf8ToLatin1(t);
    SDL_free(t);
    return true;
  }

  bool Spawn(const std::vector<std::string>& argv) override {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    children.push_back(pid);
    return true;
  }

  void Exit(int code) override { std::exit(code); }

  void Shutdown() override {
    for (const auto& [id, h] : byId)
      if (FindRec(h)) return;  // windows still open: keep SDL
    byId.clear();
    // Only our share of SDL: the display may still hold the video system.
    if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoUp = false;
  }
};
}  // namespace

std::unique_ptr<TWindowBackend> MakeSdlBackend() { return std::make_unique<TSdlBackend>(); }
}  // namespace host
