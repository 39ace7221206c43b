/*
 * Plays back scripted window input and keeps a record of what the program asked of its window
 * system. The functions in namespace sim add entries to one script; PeekMessageA in the window
 * layer calls Pump, which takes the due entries out and delivers them to the main window as posted
 * or sent messages. Script, records and prepared answers live in one TSimBackend object reached
 * through Sim(), so Reset, which installs a new object, clears them together.
 */
#include "host/win32/sim/sim.h"

#include <algorithm>
#include <map>

#include "host/win32/backend.h"
#include "host/win32/clock.h"

namespace host {
namespace {
// One scripted entry. A kMove entry carries x in w and y in l; msg counts only for kMessage.
struct TScripted {
  DWORD time;
  bool timed;
  bool send;
  enum { kMessage, kMove, kLeave } kind;
  UINT msg;
  WPARAM w;
  LPARAM l;
};

struct TForeign {
  int w, h;
  std::vector<MSG> received;
};

class TSimBackend : public TWindowBackend {
 public:
  std::vector<TScripted> script;
  std::vector<std::string> calls;
  std::vector<sim::TBox> boxes;
  int boxAnswer = IDOK;
  std::vector<int> exits;
  std::vector<std::vector<std::string>> spawns;
  std::string clipboard;
  bool faults[(int)sim::TSimFault::kCount] = {};
  std::map<HWND, TForeign> foreign;
  // Made-up handles, starting well above the window layer's own, which count up from 0x10010.
  uintptr_t nextForeign = 0x50000;

  const char* Name() const override { return "sim"; }
  bool CreateNative(TWindowRec& w) override {
    calls.push_back("CreateWindow " + w.title + " " + std::to_string(w.rect.left) + "," + std::to_string(w.rect.top) +
                    " " + std::to_string(w.rect.right - w.rect.left) + "x" + std::to_string(w.rect.bottom - w.rect.top) +
                    ((w.style & WS_CHILD) ? " child" : "") + ((w.style & WS_VISIBLE) ? " visible" : ""));
    return true;
  }
  void DestroyNative(TWindowRec&) override { calls.push_back("DestroyWindow"); }
  void SetTitle(TWindowRec& w) override { calls.push_back("Title " + w.title); }
  void Show(TWindowRec&, int cmd) override { calls.push_back("Show " + std::to_string(cmd)); }
  void Place(TWindowRec& w) override {
    calls.push_back("Place " + std::to_string(w.rect.left) + "," + std::to_string(w.rect.top) + " " +
                    std::to_string(w.rect.right - w.rect.left) + "x" + std::to_string(w.rect.bottom - w.rect.top));
  }
  void Raise(TWindowRec&) override { calls.push_back("Raise"); }
  void Capture(bool on) override { calls.push_back(on ? "Capture 1" : "Capture 0"); }
  void ShowSystemCursor(bool) override {}

  void Pump() override {
    DWORD now = timeGetTime();
    // Due items in script order; an item may script more.
    for (size_t i = 0; i < script.size();) {
      // A copy, taken out of the script before delivery: the window procedure may script more
      // entries, which can move the vector's storage.
      TScripted s = script[i];
      // The signed difference survives the clock's wrap: for time 0xFFFFFFF0 and now 0x10 it is
      // 0x20, so the entry is due.
      if (s.timed && (int32_t)(now - s.time) < 0) {
        ++i;
        continue;
      }
      script.erase(script.begin() + (long)i);
      TWindowRec* main = MainRec();
      // Without a window the entry is dropped; i stays, as the next entry has moved into its
      // place.
      if (!main) continue;
      HWND h = main->hwnd;
      switch (s.kind) {
        case TScripted::kMove: PostInput(h, WM_MOUSEMOVE, 0, MAKELPARAM((int)s.w, (int)s.l)); break;
        case TScripted::kLeave: PointerLeftWindow(h); break;
        case TScripted::kMessage:
          if (s.send)
            SendMessageA(h, s.msg, s.w, s.l);
          else
            PostInput(h, s.msg, s.w, s.l);
          break;
      }
      i = 0;
    }
  }

  bool IsForeign(HWND hwnd) override { return foreign.count(hwnd) != 0; }
  bool GetForeignClientSize(HWND hwnd, int* w, int* h) override {
    auto it = foreign.find(hwnd);
    if (it == foreign.end()) return false;
    *w = it->second.w;
    *h = it->second.h;
    return true;
  }
  void PostToForeign(HWND hwnd, UINT msg, WPARAM w, LPARAM l) override {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = w;
    m.lParam = l;
    m.time = timeGetTime();
    // The subscript would add an entry for an unknown handle, so callers ask IsForeign first, as
    // PostMessageA does.
    foreign[hwnd].received.push_back(m);
  }
  int MessageBox(const std::string& text, const std::string& caption, UINT type) override {
    // Returns at once with the answer set beforehand, IDOK unless SetBoxAnswer changed it.
    boxes.push_back(sim::TBox{text, caption, type});
    return boxAnswer;
  }
  bool SetClipboardText(const std::string& t) override {
    if (faults[(int)sim::TSimFault::kClipboardWrite]) return false;
    clipboard = t;
    return true;
  }
  bool GetClipboardText(std::string* t) override {
    *t = clipboard;
    return true;
  }
  bool Spawn(const std::vector<std::string>& argv) override {
    spawns.push_back(argv);
    return true;
  }
  // Only records the code, so ExitProcess returns to its caller under this back end.
  void Exit(int code) override { exits.push_back(code); }
  void Shutdown() override {}
};

// The cast holds because of the name check: any other back end is replaced first, together with
// its windows.
TSimBackend* Sim() {
  if (!IsSimBackend()) sim::Reset();
  return static_cast<TSimBackend*>(Backend());
}

void Script(TScripted s) { Sim()->script.push_back(s); }
}  // namespace

std::unique_ptr<TWindowBackend> MakeSimBackend() { return std::make_unique<TSimBackend>(); }

namespace sim {
void Reset() { InstallBackend(MakeSimBackend()); }

void Post(UINT msg, WPARAM w, LPARAM l) { Script({0, false, false, TScripted::kMessage, msg, w, l}); }
void Send(UINT msg, WPARAM w, LPARAM l) { Script({0, false, true, TScripted::kMessage, msg, w, l}); }
void PostAt(DWORD t, UINT msg, WPARAM w, LPARAM l) { Script({t, true, false, TScripted::kMessage, msg, w, l}); }
void SendAt(DWORD t, UINT msg, WPARAM w, LPARAM l) { Script({t, true, true, TScripted::kMessage, msg, w, l}); }
void MoveMouse(int x, int y) { Script({0, false, false, TScripted::kMove, 0, (WPARAM)x, (LPARAM)y}); }
void PointerLeaves() { Script({0, false, false, TScripted::kLeave, 0, 0, 0}); }

// A key-up also sets the repeat bit, since the key was down before; the low 1 is the repeat count.
LPARAM KeyParam(bool extended, bool alt, bool up) {
  LPARAM l = 1;
  if (extended) l |= KF_EXTENDED_BIT;
  if (alt) l |= KF_ALTDOWN_BIT;
  if (up) l |= KF_REPEAT_BIT | KF_UP_BIT;
  return l;
}

HWND CreateForeignWindow(int w, int h) {
  TSimBackend* s = Sim();
  HWND hwnd = (HWND)s->nextForeign;
  s->nextForeign += 0x10;
  s->foreign[hwnd] = TForeign{w, h, {}};
  return hwnd;
}

void DestroyForeignWindow(HWND hwnd) { Sim()->foreign.erase(hwnd); }

std::vector<MSG> TakeForeignMessages(HWND hwnd) {
  auto it = Sim()->foreign.find(hwnd);
  if (it == Sim()->foreign.end()) return {};
  std::vector<MSG> out;
  // The swap leaves an empty list behind, so the next call gives only later messages.
  out.swap(it->second.received);
  return out;
}

// The live record, not a copy: it grows with later window calls and dies at Reset.
const std::vector<std::string>& Calls() { return Sim()->calls; }
bool Called(const std::string& prefix) {
  const auto& c = Sim()->calls;
  // rfind from position 0 can match only at the start, so "Capture" finds both "Capture 1" and
  // "Capture 0".
  return std::any_of(c.begin(), c.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}
void ClearCalls() { Sim()->calls.clear(); }
const std::vector<TBox>& Boxes() { return Sim()->boxes; }
void SetBoxAnswer(int id) { Sim()->boxAnswer = id; }
const std::vector<int>& Exits() { return Sim()->exits; }
const std::vector<std::vector<std::string>>& Spawns() { return Sim()->spawns; }
// Goes past the kClipboardWrite fault, so a test can fill the clipboard while the program's writes
// fail.
void SetClipboard(const std::string& t) { Sim()->clipboard = t; }
std::string Clipboard() { return Sim()->clipboard; }
void Fail(TSimFault fault, bool on) {
  // kCount is no fault and would index past the array.
  if (fault < TSimFault::kCount) Sim()->faults[(int)fault] = on;
}
}  // namespace sim
}  // namespace host
