// The native side of host/win32: what differs between the SDL2 back end of
// the game and the scriptable back end of the tests. Internal to host/win32.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/win32/window.h"

namespace host {

struct TWindowRec;

class TWindowBackend {
 public:
  virtual ~TWindowBackend() {}
  virtual const char* Name() const = 0;
  // Native window for a top-level window of ours; false when it cannot be made.
  virtual bool CreateNative(TWindowRec& w) = 0;
  virtual void DestroyNative(TWindowRec& w) = 0;
  virtual void SetTitle(TWindowRec& w) = 0;
  virtual void Show(TWindowRec& w, int cmd) = 0;
  virtual void Place(TWindowRec& w) = 0;
  virtual void Raise(TWindowRec& w) = 0;
  virtual void Capture(bool on) = 0;
  virtual void ShowSystemCursor(bool on) = 0;
  // Moves pending native input into the common layer (PostInput, SendMessage).
  virtual void Pump() = 0;
  // Where the pointer is now, in the window's client coordinates (mapped as
  // its input is); false when unknown or outside the window.
  virtual bool ReadPointer(TWindowRec& w, int* x, int* y) {
    (void)w;
    (void)x;
    (void)y;
    return false;
  }
  // A window of another program (a host portal's); the game's own are never foreign.
  virtual bool IsForeign(HWND hwnd) = 0;
  virtual bool GetForeignClientSize(HWND hwnd, int* w, int* h) = 0;
  virtual void PostToForeign(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual int MessageBox(const std::string& text, const std::string& caption, UINT type) = 0;
  virtual bool SetClipboardText(const std::string& latin1) = 0;
  virtual bool GetClipboardText(std::string* latin1) = 0;
  // argv[0] is the program; no shell.
  virtual bool Spawn(const std::vector<std::string>& argv) = 0;
  virtual void Exit(int code) = 0;
  // The program is done with windows: free what the native side holds.
  virtual void Shutdown() = 0;
};

TWindowBackend* Backend();
std::unique_ptr<TWindowBackend> MakeSdlBackend();
std::unique_ptr<TWindowBackend> MakeSimBackend();
// Replaces the back end, owned as host/select.h says, and forgets every
// window, class and queued message of the old one; null: the chosen one.
// Tests use the sim one.
void InstallBackend(std::unique_ptr<TWindowBackend> backend);

struct TWindowRec {
  HWND hwnd = nullptr;
  std::string className;
  std::string title;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  RECT rect{0, 0, 0, 0};
  bool visible = false;
  bool minimised = false;
  bool invalid = false;
  LONG_PTR extra = 0;
  LONG_PTR userData = 0;
  HCURSOR classCursor = nullptr;
  int logicalW = 0;
  int logicalH = 0;
  void* native = nullptr;   // the back end's window
  int classSocket = -1;     // lets a second instance find this window
};

TWindowRec* FindRec(HWND hwnd);
// The first top-level window of ours (the game window).
TWindowRec* MainRec();

// Latin-1 (the engine's 8-bit text) to and from UTF-8.
std::string Latin1ToUtf8(const std::string& s);
std::string Utf8ToLatin1(const std::string& s);

}  // namespace host
