// The scriptable window back end of the tests: no display. Messages are
// scripted (now or at a time of the fake clock), window calls, message boxes,
// process exits and program starts are recorded, and a "foreign" window
// stands in for a host portal's window.
#pragma once

#include <string>
#include <vector>

#include "host/win32/window.h"

namespace host::sim {
// A fresh sim back end: no windows, empty queues and records.
void Reset();

// To the game window at the next peek: posted (queued) or sent (delivered
// straight to the window procedure, as Windows sends window-state messages).
void Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
void Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// The same once the clock reads at least `time`.
void PostAt(DWORD time, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
void SendAt(DWORD time, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// The pointer moves inside the game window (WM_MOUSEMOVE) or leaves it.
void MoveMouse(int x, int y);
void PointerLeaves();
// Key helpers: key-down lParam with the scan code, extended and alt bits.
LPARAM KeyParam(bool extended = false, bool alt = false, bool up = false);

HWND CreateForeignWindow(int clientWidth, int clientHeight);
void DestroyForeignWindow(HWND hwnd);
std::vector<MSG> TakeForeignMessages(HWND hwnd);

// Window calls in order, such as "CreateWindow Quellor 0,0 100x100",
// "Show 1", "Title Vornet", "Raise", "Capture 1".
const std::vector<std::string>& Calls();
bool Called(const std::string& prefix);
void ClearCalls();

struct TBox {
  std::string text;
  std::string caption;
  UINT type;
};
const std::vector<TBox>& Boxes();
void SetBoxAnswer(int id);

const std::vector<int>& Exits();
const std::vector<std::vector<std::string>>& Spawns();

void SetClipboard(const std::string& latin1);
std::string Clipboard();
// The sim's fault points, switched on until switched off (Reset clears them).
enum class TSimFault {
  kClipboardWrite,  // the clipboard refuses to be written, as when another program holds it
  kCount,
};
void Fail(TSimFault fault, bool on = true);
}  // namespace host::sim
