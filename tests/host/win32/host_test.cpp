// host/win32 below the platform: the queue, tracking, capture, sync objects
// and the SDL translation tables.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/win32/backend.h"
#include "host/win32/clock.h"
#include "host/win32/instance.h"
#include "host/win32/sdl/input.h"
#include "host/win32/sim/sim.h"
#include "host/win32/sync.h"

namespace {
// Filled by Recorder with what the window procedure gets directly, while messages read with
// PeekMessageA stay out of it. It is shared by the tests in this file, so a test that counts
// entries must clear it first.
std::vector<MSG> gSeen;
// Answers 0 to everything and does no default handling, so a WM_PAINT is not validated here and
// the tests must call ValidateRect themselves. The window handle is not recorded.
LRESULT Recorder(HWND, UINT msg, WPARAM w, LPARAM l) {
  MSG m{};
  m.message = msg;
  m.wParam = w;
  m.lParam = l;
  gSeen.push_back(m);
  return 0;
}

// Gives each test the simulated back end, a fake clock standing at 1000 and one visible 800x600
// window with nothing left to paint.
class HostTest : public ::testing::Test {
 protected:
  HWND mWindow = nullptr;
  // The old state goes first, then the clock is fixed before the window exists. gSeen is emptied
  // before the window is created, so a message sent during creation would show up in the tests
  // that count entries.
  void SetUp() override {
    host::sim::Reset();
    host::UseFakeClock(true);
    host::SetFakeTime(1000);
    gSeen.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Recorder;
    wc.lpszClassName = "skv_host_test_class";
    ASSERT_NE(RegisterClassA(&wc), 0);
    mWindow = CreateWindowExA(0, "skv_host_test_class", "t", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(mWindow, nullptr);
    // A visible window starts out needing paint. Without this, a WM_PAINT would turn up in the
    // tests that expect Take() to return an empty list.
    ValidateRect(mWindow, nullptr);
  }
  // The fake clock outlives the fixture object, so it is switched off here for the tests that do
  // not use this fixture.
  void TearDown() override {
    host::sim::Reset();
    host::UseFakeClock(false);
  }
  // Empties the queue without dispatching and returns the message numbers in the order they came.
  // WM_PAINT is made anew for as long as the window has an invalid area, whatever PM_REMOVE says,
  // so the loop would not end without the ValidateRect.
  std::vector<UINT> Take() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      out.push_back(m.message);
      if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
    }
    return out;
  }
};
}  // namespace

TEST_F(HostTest, PeekingForQuitStillDeliversWindowState) {
  host::sim::Send(WM_SIZE, SIZE_RESTORED);
  MSG m;
  // The filter lets through WM_QUIT alone and none is pending, hence FALSE. A sent message is not
  // subject to the filter, so the size change must have reached Recorder by the time this returns.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].message, (UINT)WM_SIZE);
}

TEST_F(HostTest, QuitComesAfterPostedMessagesAndPaintLast) {
  // The three are requested in the reverse of the order expected back: a quit is held until the
  // posted messages are gone, and a paint is reported when nothing else is left.
  InvalidateRect(mWindow, nullptr, FALSE);
  PostQuitMessage(3);
  PostMessageA(mWindow, WM_USER + 1, 0, 0);
  EXPECT_EQ(Take(), (std::vector<UINT>{WM_USER + 1, WM_QUIT, WM_PAINT}));
  // Paint stays until the window is validated.
  InvalidateRect(mWindow, nullptr, FALSE);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // The first peek already returned the paint with PM_REMOVE; the second must return it again,
  // because only validating the window ends it.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_PAINT);
  ValidateRect(mWindow, nullptr);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(HostTest, HoverOnceAfterRestLeaveOnlyWhenAsked) {
  host::sim::MoveMouse(10, 10);
  Take();
  host::sim::PointerLeaves();
  EXPECT_EQ(Take(), std::vector<UINT>{}) << "no leave without tracking";
  // The pointer is brought back inside before tracking is asked for, and Take() drops the move
  // message, so the later lists hold tracking messages alone.
  host::sim::MoveMouse(10, 10);
  Take();
  // HOVER_DEFAULT stands for 400 ms here: 399 ms of rest give nothing and one more gives the
  // hover. Hover and leave are each used up on their own, so the leave is still armed after the
  // hover has fired, and a second leave gives nothing.
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, mWindow, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  host::AdvanceFakeTime(399);
  EXPECT_EQ(Take(), std::vector<UINT>{});
  host::AdvanceFakeTime(1);
  EXPECT_EQ(Take(), std::vector<UINT>{WM_MOUSEHOVER});
  host::AdvanceFakeTime(1000);
  EXPECT_EQ(Take(), std::vector<UINT>{}) << "once per request";
  host::sim::PointerLeaves();
  EXPECT_EQ(Take(), std::vector<UINT>{WM_MOUSELEAVE});
  host::sim::PointerLeaves();
  EXPECT_EQ(Take(), std::vector<UINT>{});
}

TEST_F(HostTest, EveryCaptureReleaseIsAnnounced) {
  // SetCapture returns the previous holder, which is null here. Taking the capture puts nothing in
  // the queue; giving it up does.
  EXPECT_EQ(SetCapture(mWindow), nullptr);
  EXPECT_EQ(GetCapture(), mWindow);
  EXPECT_EQ(Take(), std::vector<UINT>{});
  ReleaseCapture();
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_CAPTURECHANGED);
  // lParam names the window that gains the capture; after a plain release there is none.
  EXPECT_EQ(m.lParam, 0);
  ReleaseCapture();  // nothing held: nothing said
  EXPECT_EQ(Take(), std::vector<UINT>{});
}

// GetKeyState reports a held key in the top bit of a signed 16-bit value, so down reads as
// negative. Posting the key message must not change the state; taking it from the queue does,
// which keeps the state in step with the message being handled.
TEST_F(HostTest, KeyStateFollowsTheMessagesTaken) {
  host::sim::Post(WM_KEYDOWN, VK_SHIFT, 1);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  Take();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  host::sim::Post(WM_KEYUP, VK_SHIFT, 1);
  Take();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(HostTest, WaitingForAMessageSleepsUntilOneComes) {
  DWORD start = timeGetTime();
  // With no handles given, WAIT_OBJECT_0 means that input arrived. The wait moves the fake clock
  // itself, so the time passed can be checked exactly: this one ends at 1050, and the message due
  // at 1070 ends the next wait after 20 of its 1000 ms.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(timeGetTime() - start, 50u);
  host::sim::PostAt(timeGetTime() + 20, WM_USER, 0, 0);
  start = timeGetTime();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(timeGetTime() - start, 20u);
}

TEST_F(HostTest, MessageBoxesAreRecorded) {
  // The answer has to be set before the call, since MessageBoxA returns it at once with nobody
  // there to press a button.
  host::sim::SetBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxA(mWindow, "Text", "Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(host::sim::Boxes().size(), 1u);
  EXPECT_EQ(host::sim::Boxes()[0].text, "Text");
  EXPECT_EQ(host::sim::Boxes()[0].caption, "Caption");
  EXPECT_EQ(host::sim::Boxes()[0].type, (UINT)(MB_YESNO | MB_ICONQUESTION));
}

TEST(HostSync, NamedMutexesAreProcessLocalAndRecursive) {
  HANDLE a = CreateMutexA(nullptr, FALSE, "TSoundManagerMutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateMutexA(nullptr, FALSE, "TSoundManagerMutex");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Opening an existing name gives back the same handle value, yet each of the two CreateMutexA
  // calls is paired with its own CloseHandle at the end.
  EXPECT_EQ(a, b);
  // No trace in the name space other programs see.
  SetLastError(0);
  // The same name is still free as an instance mutex, which shows that CreateMutexA did not claim
  // it there. The last error is cleared first so that the ERROR_ALREADY_EXISTS from above cannot
  // be read again.
  HANDLE inst = host::CreateInstanceMutex("TSoundManagerMutex");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  host::CloseInstanceMutex(inst);

  EXPECT_EQ(WaitForSingleObject(a, INFINITE), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), (DWORD)WAIT_OBJECT_0);  // the owner again
  DWORD other = 0;
  // Ownership belongs to a thread, so a second thread is needed to see the mutex as taken. The
  // result is read after join, which makes the shared variable safe to read without a lock.
  std::thread t([&] { other = WaitForSingleObject(a, 5); });
  t.join();
  EXPECT_EQ(other, (DWORD)WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_TRUE(ReleaseMutex(a));
  // Two waits by the owner need two releases. The third fails because the thread no longer owns
  // the mutex.
  EXPECT_FALSE(ReleaseMutex(a));
  std::thread t2([&] {
    other = WaitForSingleObject(a, 1000);
    // The thread that got the mutex must release it itself; the main thread does not own it at
    // this point.
    ReleaseMutex(a);
  });
  t2.join();
  EXPECT_EQ(other, (DWORD)WAIT_OBJECT_0);
  CloseHandle(b);
  CloseHandle(a);
}

TEST(HostSync, EventsAutoAndManualReset) {
  // The second argument chooses manual reset and the third the starting state: this event starts
  // unset and a successful wait clears it, while the next starts set and stays so until
  // ResetEvent.
  HANDLE autoEv = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_TIMEOUT);
  SetEvent(autoEv);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_TIMEOUT);
  std::thread t([&] { SetEvent(autoEv); });
  // It does not matter whether the thread sets the event before or during this wait, because the
  // event stays set until a wait takes it. The 5000 ms is just an upper limit.
  EXPECT_EQ(WaitForSingleObject(autoEv, 5000), (DWORD)WAIT_OBJECT_0);
  t.join();
  CloseHandle(autoEv);
  CloseHandle(manual);
}

TEST(HostInstance, OneClaimPerNameAndLongNamesFit) {
  std::string name(300, 'x');
  SetLastError(0);
  HANDLE a = host::CreateInstanceMutex(name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  host::CreateInstanceMutex(name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  host::CloseInstanceMutex(a);
  // This name differs from the first in its 301st character alone, so shortening by cutting off
  // the end would make the two collide and report ERROR_ALREADY_EXISTS.
  host::CreateInstanceMutex((name + "y").c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "distinct long names stay distinct";
  // The name has to fit in the path field of a Unix socket address, 108 bytes on Linux, together
  // with the zero byte in front that marks an abstract name.
  EXPECT_LE(host::AbstractName("mutex", name).size(), 100u);
  // Names are per user, as a desktop session's named objects are.
  EXPECT_NE(host::AbstractName("mutex", "x").find("/" + std::to_string(getuid()) + "/"), std::string::npos);
}

// ---- SDL translation

namespace {
// Fields that are not passed in stay zero, the timestamp among them.
SDL_Event Key(Uint32 type, SDL_Keycode key, Uint16 mods = 0, SDL_Scancode sc = SDL_SCANCODE_UNKNOWN) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mods;
  e.key.keysym.scancode = sc;
  return e;
}

// The output list is new on each call but the state is the caller's, so what one event leaves
// behind, such as a fresh focus, affects the next one translated with the same state.
std::vector<host::TSdlOut> Translate(const SDL_Event& e, host::TSdlInputState& st) {
  std::vector<host::TSdlOut> out;
  host::TranslateSdlEvent(e, st, out);
  return out;
}
}  // namespace

// Keys that share a virtual key are told apart by the extended flag: the keypad's Enter and the
// main one both give VK_RETURN, but only the keypad's is extended. The two Shift keys come out
// alike.
TEST(SdlInput, VirtualKeysOfSdlKeys) {
  struct KeyCase {
    SDL_Keycode key;
    UINT vk;
    bool extended;
  };
  const KeyCase cases[] = {
      {SDLK_a, 'A', false},          {SDLK_z, 'Z', false},          {SDLK_0, '0', false},
      {SDLK_9, '9', false},          {SDLK_F1, VK_F1, false},       {SDLK_F10, VK_F10, false},
      {SDLK_RETURN, VK_RETURN, false}, {SDLK_KP_ENTER, VK_RETURN, true}, {SDLK_ESCAPE, VK_ESCAPE, false},
      {SDLK_BACKSPACE, VK_BACK, false}, {SDLK_TAB, VK_TAB, false},    {SDLK_SPACE, VK_SPACE, false},
      {SDLK_LEFT, VK_LEFT, true},    {SDLK_UP, VK_UP, true},        {SDLK_RIGHT, VK_RIGHT, true},
      {SDLK_DOWN, VK_DOWN, true},    {SDLK_INSERT, VK_INSERT, true}, {SDLK_DELETE, VK_DELETE, true},
      {SDLK_HOME, VK_HOME, true},    {SDLK_END, VK_END, true},      {SDLK_PAGEUP, VK_PRIOR, true},
      {SDLK_PAGEDOWN, VK_NEXT, true}, {SDLK_LSHIFT, VK_SHIFT, false}, {SDLK_RSHIFT, VK_SHIFT, false},
      {SDLK_LCTRL, VK_CONTROL, false}, {SDLK_RCTRL, VK_CONTROL, true}, {SDLK_LALT, VK_MENU, false},
      {SDLK_RALT, VK_MENU, true},    {SDLK_KP_0, VK_NUMPAD0, false}, {SDLK_KP_5, VK_NUMPAD0 + 5, false},
      {SDLK_KP_DIVIDE, VK_DIVIDE, true}, {SDLK_KP_MULTIPLY, VK_MULTIPLY, false}, {SDLK_MINUS, VK_OEM_MINUS, false},
      {SDLK_PERIOD, VK_OEM_PERIOD, false}, {SDLK_SLASH, VK_OEM_2, false}, {SDLK_PAUSE, VK_PAUSE, false},
  };
  for (const KeyCase& c : cases) {
    // Starts as the opposite of the expected value, so the function has to write the flag in both
    // cases. The last check passes null for it, which must be accepted.
    bool ext = !c.extended;
    EXPECT_EQ(host::VirtualKeyFromSdl(c.key, SDL_SCANCODE_UNKNOWN, &ext), c.vk) << SDL_GetKeyName(c.key);
    EXPECT_EQ(ext, c.extended) << SDL_GetKeyName(c.key);
  }
  EXPECT_EQ(host::VirtualKeyFromSdl(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, nullptr), 0u);
}

// SDL sends no text event for keys such as Backspace or Ctrl+C, so the translation adds the
// WM_CHAR itself; Ctrl+C gives 3, the low five bits of 'c' (0x63). A plain letter gets none here,
// since its text event brings the character and it would otherwise appear twice. With Alt held,
// Return becomes WM_SYSKEYDOWN and gets no character.
TEST(SdlInput, KeysWithoutTextGetTheirCharacterRightAfterTheKeyDown) {
  struct CharCase {
    SDL_Keycode key;
    Uint16 mods;
    int ch;  // 0: no character
  };
  const CharCase cases[] = {
      {SDLK_BACKSPACE, 0, 8}, {SDLK_TAB, 0, 9},        {SDLK_RETURN, 0, 13}, {SDLK_KP_ENTER, 0, 13},
      {SDLK_ESCAPE, 0, 27},   {SDLK_c, KMOD_LCTRL, 3}, {SDLK_a, 0, 0},       {SDLK_RETURN, KMOD_LALT, 0},
      {SDLK_LEFT, 0, 0},
  };
  for (const CharCase& c : cases) {
    host::TSdlInputState st;
    auto out = Translate(Key(SDL_KEYDOWN, c.key, c.mods), st);
    ASSERT_GE(out.size(), 1u);
    bool alt = (c.mods & KMOD_ALT) != 0;
    EXPECT_EQ(out[0].msg, alt ? (UINT)WM_SYSKEYDOWN : (UINT)WM_KEYDOWN);
    EXPECT_EQ(((out[0].lParam & KF_ALTDOWN_BIT) != 0), alt);
    if (c.ch) {
      ASSERT_EQ(out.size(), 2u) << SDL_GetKeyName(c.key);
      EXPECT_EQ(out[1].msg, (UINT)WM_CHAR);
      EXPECT_EQ((int)out[1].wParam, c.ch);
    } else {
      EXPECT_EQ(out.size(), 1u) << SDL_GetKeyName(c.key);
    }
  }
  host::TSdlInputState st;
  auto up = Translate(Key(SDL_KEYUP, SDLK_a), st);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].msg, (UINT)WM_KEYUP);
  EXPECT_TRUE(up[0].lParam & KF_UP_BIT);
}

TEST(SdlInput, TextBecomesLatin1Characters) {
  host::TSdlInputState st;
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // There is one message per character, not per byte: these six bytes give three. C3 A9 decodes to
  // U+00E9, which fits in Latin-1 as 0xE9; E2 82 AC decodes to U+20AC, which does not fit and
  // becomes '?'.
  std::strcpy(e.text.text, "a\xc3\xa9\xe2\x82\xac");  // a, e acute, euro sign
  auto out = Translate(e, st);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].wParam, (WPARAM)'a');
  EXPECT_EQ(out[1].wParam, (WPARAM)0xE9);
  EXPECT_EQ(out[2].wParam, (WPARAM)'?');
}

TEST(SdlInput, PointerPositionsMapBackToTheGameSize) {
  host::TSdlInputState st;
  st.windowW = 1600;
  st.windowH = 900;
  st.logicalW = 800;
  st.logicalH = 600;
  // Scale 1.5, bars of 200 pixels at the left and right.
  struct MapCase {
    int x, y, mx, my;
  };
  // The scale is the smaller of 1600/800 and 900/600, so the picture is 1200 wide with
  // (1600-1200)/2 = 200 on each side. x = 1399 gives (1399-200)/1.5 = 799.3, cut to 799. Points on
  // the bars are clamped to the nearest edge: x = 0 gives 0 and x = 1599 gives 799.
  const MapCase cases[] = {{200, 0, 0, 0}, {1399, 899, 799, 599}, {800, 450, 400, 300}, {0, 0, 0, 0}, {1599, 10, 799, 6}};
  for (const MapCase& c : cases) {
    int x, y;
    host::MapPointer(st, c.x, c.y, &x, &y);
    EXPECT_EQ(x, c.mx) << c.x;
    EXPECT_EQ(y, c.my) << c.y;
  }
  // Without a game size there is nothing to scale to, and the position passes through unchanged.
  st.logicalW = 0;
  int x, y;
  host::MapPointer(st, 1234, 567, &x, &y);
  EXPECT_EQ(x, 1234);
  EXPECT_EQ(y, 567);
}

TEST(SdlInput, ButtonsAndWindowEvents) {
  host::TSdlInputState st;
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  auto out = Translate(focus, st);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].msg, (UINT)WM_ACTIVATEAPP);
  EXPECT_EQ(out[0].wParam, 1u);

  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.x = 5;
  down.button.y = 6;
  out = Translate(down, st);
  // The focus event left a mark in the state, and the first click uses it up: WM_MOUSEACTIVATE
  // goes ahead of the button message. The same click translated again therefore gives the button
  // message alone.
  ASSERT_EQ(out.size(), 2u) << "the click that came with the focus activates";
  EXPECT_EQ(out[0].kind, host::TSdlOut::kSend);
  EXPECT_EQ(out[0].msg, (UINT)WM_MOUSEACTIVATE);
  EXPECT_EQ(out[1].msg, (UINT)WM_LBUTTONDOWN);
  EXPECT_EQ(out[1].wParam & MK_LBUTTON, (WPARAM)MK_LBUTTON);
  EXPECT_EQ(out[1].lParam, MAKELPARAM(5, 6));
  out = Translate(down, st);
  EXPECT_EQ(out.size(), 1u) << "a later click is only a click";
  // The focus came by the keyboard or the window manager: a click long
  // after it is only a click.
  focus.window.timestamp = 1000;
  Translate(focus, st);
  // A click exactly kFocusClickMs after the focus no longer counts as the one that brought it; one
  // millisecond less, tried below, still does. The limit itself is outside the range.
  down.button.timestamp = 1000 + host::kFocusClickMs;
  out = Translate(down, st);
  ASSERT_EQ(out.size(), 1u) << "a click long after the focus came is only a click";
  EXPECT_EQ(out[0].msg, (UINT)WM_LBUTTONDOWN);
  focus.window.timestamp = 3000;
  Translate(focus, st);
  down.button.timestamp = 3000 + host::kFocusClickMs - 1;
  EXPECT_EQ(Translate(down, st).size(), 2u) << "a click right after the focus came brought it";
  down.button.timestamp = 0;

  // Copied from the left click with its timestamp back at 0. The focus mark was used up by the
  // click before, so a single message is expected.
  SDL_Event x2 = down;
  x2.button.button = SDL_BUTTON_X2;
  out = Translate(x2, st);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].msg, (UINT)WM_XBUTTONDOWN);
  // Both extra buttons share one message; the high word of wParam says which of them it was.
  EXPECT_EQ(HIWORD(out[0].wParam), (WORD)XBUTTON2);

  struct WinCase {
    Uint8 event;
    UINT msg;
    WPARAM wParam;
    host::TSdlOut::Kind kind;
  };
  // Leaving and exposing are not messages in themselves: their kind tells the receiver what to do,
  // and msg stays 0. The loop compares the first result alone, so an event may translate to more
  // than one.
  const WinCase cases[] = {
      {SDL_WINDOWEVENT_MINIMIZED, WM_SIZE, SIZE_MINIMIZED, host::TSdlOut::kSend},
      {SDL_WINDOWEVENT_RESTORED, WM_SIZE, SIZE_RESTORED, host::TSdlOut::kSend},
      {SDL_WINDOWEVENT_CLOSE, WM_CLOSE, 0, host::TSdlOut::kSend},
      {SDL_WINDOWEVENT_FOCUS_LOST, WM_KILLFOCUS, 0, host::TSdlOut::kSend},
      {SDL_WINDOWEVENT_LEAVE, 0, 0, host::TSdlOut::kLeave},
      {SDL_WINDOWEVENT_EXPOSED, 0, 0, host::TSdlOut::kInvalidate},
  };
  for (const WinCase& c : cases) {
    SDL_Event w{};
    w.type = SDL_WINDOWEVENT;
    w.window.event = c.event;
    out = Translate(w, st);
    ASSERT_GE(out.size(), 1u) << (int)c.event;
    EXPECT_EQ(out[0].kind, c.kind) << (int)c.event;
    EXPECT_EQ(out[0].msg, c.msg) << (int)c.event;
    EXPECT_EQ(out[0].wParam, c.wParam) << (int)c.event;
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  out = Translate(quit, st);
  ASSERT_EQ(out.size(), 1u);
  // SDL's quit request arrives as WM_CLOSE, not WM_QUIT, so the game's window gets to handle it
  // like its own close button.
  EXPECT_EQ(out[0].msg, (UINT)WM_CLOSE);
}

// The SDL back end itself, on SDL's display-less "dummy" video driver.

TEST(SdlBackend, EventsReachTheQueueAndWindowStateReachesAQuitOnlyPeek) {
  // SDL reads this variable when its video part starts, so it must be set before the back end
  // makes a window.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  host::InstallBackend(host::MakeSdlBackend());
  gSeen.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Recorder;
  wc.lpszClassName = "skv_sdl_test_class";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "skv_sdl_test_class", "t", 0, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  ShowWindow(w, SW_SHOWNORMAL);
  MSG m;
  // Drains what creating and showing the window queued, and gSeen is cleared afterwards, so the
  // checks below see only the two events pushed here.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) ValidateRect(w, nullptr);
  }
  gSeen.clear();

  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e = SDL_Event{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  ASSERT_EQ(SDL_PushEvent(&e), 1);

  // Reading for WM_QUIT alone must still collect SDL's events: the restore reaches Recorder as
  // WM_SIZE during the call, while the key press waits in the queue for the next unfiltered peek.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  bool sawSize = false;
  // Searches the whole list instead of one position, because the back end may send other window
  // messages alongside.
  for (const MSG& s : gSeen) sawSize |= s.message == WM_SIZE && s.wParam == SIZE_RESTORED;
  EXPECT_TRUE(sawSize);

  std::vector<std::pair<UINT, WPARAM>> got;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) {
      ValidateRect(w, nullptr);
      continue;
    }
    got.push_back({m.message, m.wParam});
  }
  // TranslateMessage is not called here, so the WM_CHAR comes from the back end's own translation
  // and follows directly after its key.
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}}));

  SetWindowTextA(w, "Vornet");
  EXPECT_EQ(GetWindowTitle(w), "Vornet");
  DestroyWindow(w);
  host::EndWindowing();
  host::sim::Reset();
  unsetenv("SDL_VIDEODRIVER");
}

// One copy per data folder: the lock is held while its holder lives, goes
// with the holder however it ends, and is never taken through a link.
TEST(HostInstance, OneCopyPerDataFolder) {
  // mkdtemp writes the final name into its argument, so this must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/skvlockXXXXXX";
  std::string folder = mkdtemp(tmpl);
  std::string why;
  int first = host::LockDataFolder(folder, &why);
  ASSERT_GE(first, 0) << why;
  // The refusal holds even within one process, which POSIX record locks alone would not give.
  EXPECT_EQ(host::LockDataFolder(folder, &why), host::kDataFolderInUse);
  EXPECT_NE(why.find("another copy of the game holds its lock file"), std::string::npos) << why;
  host::UnlockDataFolder(first);
  int again = host::LockDataFolder(folder, &why);
  EXPECT_GE(again, 0) << why;
  host::UnlockDataFolder(again);

  // A holder killed outright leaves no lock behind.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child reports over the pipe whether it got the lock and then sleeps with it. The parent's
  // read waits for that byte, so the next attempt cannot come before the child has the lock.
  pid_t child = fork();
  if (child == 0) {
    std::string ignored;
    char c = host::LockDataFolder(folder, &ignored) >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  ASSERT_GT(child, 0);
  char c = 0;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(host::LockDataFolder(folder, &why), host::kDataFolderInUse);
  kill(child, SIGKILL);
  // SIGKILL lets no cleanup code run, so the kernel must drop the lock. Waiting for the child
  // makes sure it is gone, and its descriptors closed, before the lock is tried again.
  waitpid(child, nullptr, 0);
  int after = host::LockDataFolder(folder, &why);
  EXPECT_GE(after, 0) << why;
  host::UnlockDataFolder(after);
  close(ready[0]);
  close(ready[1]);

  // A lock file planted as a link is not followed.
  std::string planted = folder + "/planted";
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  std::string target = folder + "/target";
  // The link points at a file that does not exist. Creating the lock file through it would make
  // that file, so its absence is checked as well as the result, which differs from the one for a
  // lock in use.
  ASSERT_EQ(symlink(target.c_str(), (planted + "/" + host::kDataFolderLockName).c_str()), 0);
  EXPECT_EQ(host::LockDataFolder(planted, &why), host::kDataFolderNoLock);
  EXPECT_NE(why.find("cannot be made"), std::string::npos) << why;
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link's target was made";
  std::system(("rm -rf " + folder).c_str());
}

TEST(HostInstance, AnotherUsersSquatterDoesNotStopUs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The name is worked out before the fork and so holds this user's id: the child takes exactly
  // the name this user's own claim would want. The process id keeps runs apart.
  std::string name = host::AbstractName("mutex", "squatted_instance_" + std::to_string(getpid()));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which puts the name in Linux's abstract name space. The
  // length below counts that byte and the name exactly, since trailing zeros would be part of an
  // abstract name.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  socklen_t len = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);  // so the parent's close reaches us as the end of the pipe
    char c = 0;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // The user is changed before bind and listen, so the name is held under the other user's id.
    if (setuid(65534) != 0 || fd < 0 || bind(fd, (sockaddr*)&addr, len) != 0 || listen(fd, 4) != 0) c = 'x';
    else c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Keeps the socket open until the parent closes its end of the pipe; the read then returns 0
    // and the child ends.
    if (read(release[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'r');
  SetLastError(0);
  HANDLE h = host::CreateInstanceMutex(("squatted_instance_" + std::to_string(getpid())).c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  host::CloseInstanceMutex(h);
  // Must come before waitpid: the child sits in its read until this end closes, and the two would
  // otherwise wait for each other.
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  close(release[0]);
}

// A window that full screen put at the corner: screen positions (the
// pointer, client-to-screen) follow the native window wherever it went, not
// the place the game last gave it. A window manager's move comes as an
// event; SDL's own moves (the display's move to the corner before full
// screen, full screen itself) come with none, as on a bare X server.
TEST(SdlBackend, ScreenPositionsFollowTheNativeWindowsMoves) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  host::InstallBackend(host::MakeSdlBackend());
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Recorder;
  wc.lpszClassName = "skv_sdl_move_class";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "skv_sdl_move_class", "t", 0, 240, 212, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  ShowWindow(w, SW_SHOWNORMAL);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) ValidateRect(w, nullptr);
  }
  auto* native = static_cast<SDL_Window*>(host::NativeWindow(w));
  ASSERT_NE(native, nullptr);
  SDL_Rect desktop{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &desktop), 0) << SDL_GetError();
  // The four ways the window gets to a place: a move with its event, a move without one, going
  // full screen, and leaving full screen followed by a move.
  enum How { kManager, kOwnMove, kFullScreen, kWindowAgain };
  struct {
    How how;
    int x, y;  // where the client area is afterwards
  } places[] = {{kManager, 0, 0},         {kManager, 240, 212}, {kManager, 7, 30},
                {kOwnMove, 112, 84},      {kOwnMove, 0, 0},     {kOwnMove, 300, 200},
                {kFullScreen, desktop.x, desktop.y},            {kWindowAgain, 64, 48}};
  for (auto& at : places) {
    SCOPED_TRACE(testing::Message() << "how " << at.how << " to " << at.x << "," << at.y);
    SDL_Event e{};
    switch (at.how) {
      case kManager:
        // SDL has the place from the manager's configure before the event.
        SDL_SetWindowPosition(native, at.x, at.y);
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_MOVED;
        e.window.data1 = at.x;
        e.window.data2 = at.y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        break;
      case kOwnMove: SDL_SetWindowPosition(native, at.x, at.y); break;
      case kFullScreen: ASSERT_EQ(SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError(); break;
      case kWindowAgain:
        ASSERT_EQ(SDL_SetWindowFullscreen(native, 0), 0) << SDL_GetError();
        SDL_SetWindowPosition(native, at.x, at.y);
        break;
    }
    // Cleared because SDL_Event is a union, and the window fields set above would otherwise show
    // through in the motion event.
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    // SDL gives motion relative to the window. For the row at 7,30 the cursor must read 17,50 on
    // the screen, and ScreenToClient must bring it back to 10,20.
    e.motion.x = 10;
    e.motion.y = 20;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PAINT) ValidateRect(w, nullptr);
    }
    RECT r{};
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
    // The width stays at 800 in full screen too: the native window's place is followed, not its
    // size.
    EXPECT_EQ(r.right - r.left, 800);
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, at.x + 10);
    EXPECT_EQ(p.y, at.y + 20);
    // The display's own sum: the pointer on the screen less the client
    // area's place is the point in the window.
    ASSERT_TRUE(ScreenToClient(w, &p));
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
  }
  DestroyWindow(w);
  host::EndWindowing();
  host::sim::Reset();
  unsetenv("SDL_VIDEODRIVER");
}
