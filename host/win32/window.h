// Windows, the message queue and input, as the engine calls them. One common
// layer keeps the window table, the queue, key state, capture and mouse
// tracking; a back end (SDL2 for the game, the scriptable "sim" for tests)
// supplies the native windows and the input.
#pragma once

#include <string>

#include "host/win32/types.h"

typedef void* HINSTANCE;
typedef void* HMENU;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef void* HDC;
typedef WORD ATOM;
typedef intptr_t LONG_PTR;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};

// Messages.
enum : UINT {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_MOUSEACTIVATE = 0x0021,
  WM_WINDOWPOSCHANGING = 0x0046,
  WM_DISPLAYCHANGE = 0x007E,
  WM_NCDESTROY = 0x0082,
  WM_NCHITTEST = 0x0084,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_INITMENU = 0x0116,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_XBUTTONDOWN = 0x020B,
  WM_XBUTTONUP = 0x020C,
  WM_CAPTURECHANGED = 0x0215,
  WM_MOUSEHOVER = 0x02A1,
  WM_MOUSELEAVE = 0x02A3,
  WM_USER = 0x0400,
};

// Virtual keys.
enum : UINT {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_LWIN = 0x5B,
  VK_RWIN = 0x5C,
  VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_F10 = 0x79,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_OEM_1 = 0xBA,
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,
  VK_OEM_3 = 0xC0,
  VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC,
  VK_OEM_6 = 0xDD,
  VK_OEM_7 = 0xDE,
  VK_OEM_102 = 0xE2,
};

// Key-message lParam bits.
constexpr LPARAM KF_EXTENDED_BIT = 1 << 24;
constexpr LPARAM KF_ALTDOWN_BIT = 1 << 29;
constexpr LPARAM KF_REPEAT_BIT = 1 << 30;
constexpr LPARAM KF_UP_BIT = (LPARAM)1 << 31;

// Mouse-message wParam bits.
enum : WPARAM {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
  MK_XBUTTON1 = 0x0020,
  MK_XBUTTON2 = 0x0040,
};
enum : WORD { XBUTTON1 = 1, XBUTTON2 = 2 };

// WM_SIZE kinds.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// Styles.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000,
  WS_CAPTION = 0x00C00000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_APPWINDOW = 0x00040000,
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
};

// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9 };

// PeekMessage.
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };

// Hit tests.
enum : LRESULT {
  HTNOWHERE = 0,
  HTCLIENT = 1,
  HTCAPTION = 2,
  HTSIZE = 4,
  HTMAXBUTTON = 9,
  HTLEFT = 10,
  HTRIGHT = 11,
  HTTOP = 12,
  HTTOPLEFT = 13,
  HTTOPRIGHT = 14,
  HTBOTTOM = 15,
  HTBOTTOMLEFT = 16,
  HTBOTTOMRIGHT = 17,
  HTBORDER = 18,
};

// TrackMouseEvent.
enum : DWORD { TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000, HOVER_DEFAULT = 0xFFFFFFFF };
constexpr DWORD kHoverTimeMs = 400;

// SetWindowPos.
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
enum : UINT { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_SHOWWINDOW = 0x40 };
// What WM_WINDOWPOSCHANGING's lParam points to: the place about to be taken.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// Window memory.
enum : int { GWL_EXSTYLE = -20, GWL_STYLE = -16, GWLP_USERDATA = -21 };

// System menu.
enum : UINT { SC_SIZE = 0xF000, MF_BYCOMMAND = 0, MF_BYPOSITION = 0x400, MF_GRAYED = 0x1 };

// Message boxes.
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Last-error values the engine tests.
enum : DWORD { ERROR_SUCCESS = 0, ERROR_INVALID_WINDOW_HANDLE = 1400, ERROR_ALREADY_EXISTS = 183 };

// QS_ALLINPUT for MsgWaitForMultipleObjects.
enum : DWORD { QS_ALLINPUT = 0x04FF };

inline WORD LOWORD(uintptr_t v) { return (WORD)(v & 0xffff); }
inline WORD HIWORD(uintptr_t v) { return (WORD)((v >> 16) & 0xffff); }
inline int GET_X_LPARAM(LPARAM l) { return (int)(short)LOWORD((uintptr_t)l); }
inline int GET_Y_LPARAM(LPARAM l) { return (int)(short)HIWORD((uintptr_t)l); }
inline LPARAM MAKELPARAM(int lo, int hi) { return (LPARAM)(DWORD)(((DWORD)(WORD)lo) | (((DWORD)(WORD)hi) << 16)); }
inline WPARAM MAKEWPARAM(int lo, int hi) { return (WPARAM)(DWORD)(((DWORD)(WORD)lo) | (((DWORD)(WORD)hi) << 16)); }

DWORD GetLastError();
void SetLastError(DWORD code);

ATOM RegisterClassA(const WNDCLASSA* wc);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Finds a top-level window by class: ours first, then another process's
// through its instance socket (the answer is a proxy handle).
HWND FindWindowA(const char* className, const char* title);

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int code);
// Any peek, whatever its filter, first lets the back end deliver its pending
// window-state messages to the window procedure (as Windows delivers sent
// messages inside PeekMessage), so a restore is seen even by a loop that
// only peeks for WM_QUIT.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Waits until a message is queued or the time-out passes (0 = WAIT_OBJECT_0,
// 0x102 = WAIT_TIMEOUT). Only the message-queue form is supported.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
BOOL SetWindowTextA(HWND hwnd, const char* text);
std::string GetWindowTitle(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL IsIconic(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND GetTopWindow(HWND parent);
HWND SetFocus(HWND hwnd);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
short GetKeyState(int vk);
BOOL GetCursorPos(POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
HICON LoadIconA(HINSTANCE instance, int resource);
HCURSOR SetCursor(HCURSOR cursor);
// The class cursor (none hides the system pointer over the window).
void SetClassCursor(HWND hwnd, HCURSOR cursor);
#define IDC_ARROW ((const char*)32512)

int MessageBoxA(HWND hwnd, const char* text, const char* caption, UINT type);

// Clipboard: the text formats only.
typedef void* HGLOBAL;
enum : UINT { CF_TEXT = 1, GMEM_MOVEABLE = 0x2 };
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);

// The shell's "open": a program started with one argument, or a document or
// URL handed to the desktop's opener. No shell ever parses the text. Results
// above 32 mean success.
HINSTANCE ShellExecuteA(HWND hwnd, const char* verb, const char* file, const char* params, const char* dir, int show);

namespace host {
// Ends the process (the test back end records the code and returns).
void ExitProcess(int code);

// The engine is done with its windows (the end of the engine start).
void EndWindowing();

// True when the back end is the scriptable test one.
bool IsSimBackend();

// Whether a message box can be shown: a display server is named (the test
// back end always has one).
bool DisplayServerNamed();

// The back end's own window behind one of ours (an SDL window), or null.
void* NativeWindow(HWND hwnd);

// Where the pointer positions of the window come from in a letterboxed
// full-screen window: the logical size that positions are mapped back to
// (0, 0: no mapping).
void SetLogicalSize(HWND hwnd, int width, int height);

// Input the back ends hand to the common layer. Posting through these keeps
// mouse-rest timing (hover) and mouse-leave tracking right.
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PointerLeftWindow(HWND hwnd);
// The pointer in client coordinates, as the back end last saw it.
void SetPointer(HWND hwnd, int x, int y);
// Brings a window of ours to the front and restores it (a second instance asked).
void RaiseWindow(HWND hwnd);
// Reads where the pointer is now from the native side, without taking any
// input: a wait that takes no messages still sees the pointer move.
void RefreshPointer();
}  // namespace host
