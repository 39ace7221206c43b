// Scripted message sequences and the events the pump makes of them.
#include <thread>

#include "support/platform_fixture.h"

using namespace skvtest;
using host::sim::KeyParam;

namespace {
// Scripts window messages into the simulated window system and compares the events that come out
// of the pump with expected lists. Each table row holds a command line, a script and its events;
// RunCases starts a new platform for a row, discards the start-up events, runs the script and
// compares. Posted messages wait in the queue and are taken one by one, while sent ones reach the
// window procedure when the queue is looked at, so rows depend on which kind they use and on where
// Deliver stands. The later tests call GetEvent step by step or check sound, clipboard, links and
// cursor updates.
TEvent E(int type, int param = 0, int x = 0, int y = 0, int mods = 0) {
  TEvent e;
  e.mType = type;
  e.mParam = param;
  e.mX = x;
  e.mY = y;
  e.mModifiers = mods;
  return e;
}

// Compares the printed forms, so two lists count as equal when Show prints them alike. The failure
// message in RunCases uses the same text, so a mismatch is visible there.
bool Same(const std::vector<TEvent>& a, const std::vector<TEvent>& b) { return Show(a) == Show(b); }

// One table row. The command line may hold "%HOST%", which RunCases replaces with the handle of a
// live foreign window, and it gets " --multiple" added at the end.
struct EventCase {
  const char* name;
  const char* commandLine;
  // Scripts the messages (and any state), returns the events taken.
  std::function<std::vector<TEvent>(TPlatform*)> run;
  // The whole list in order: one event too many or too few fails the row, and an empty list says
  // that the script must produce nothing.
  std::vector<TEvent> expected;
};

// Takes the first list by value and appends to that copy, so a script can drain at several moments
// and still return one list in time order.
std::vector<TEvent> Then(std::vector<TEvent> a, const std::vector<TEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lets the window procedure take the sent messages now, as it would before
// the loop looks again.
void Deliver() { PeekMessageA(nullptr, nullptr, 0, 0, PM_NOREMOVE); }

// Packs a position as mouse messages carry it, x in the low word and y in the high word: At(10,
// 20) is 0x0014000A.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// Some rows post WM_KEYUP with this value too and still expect a key-up event, so the message
// number decides between press and release, not the parameter.
const LPARAM kKey = KeyParam();
// Shows up in the expected events as 8 added to the modifiers.
const LPARAM kExtKey = KeyParam(true);
// Alt is read from this parameter and not from an earlier key press: the alt row posts no press of
// the alt key itself, yet expects modifier 4.
const LPARAM kAltKey = KeyParam(false, true);
}  // namespace

class EventTest : public PlatformTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so the factories chosen below are the last ones set before a
    // test body runs.
    PlatformTest::SetUp();
    // Positions come from the messages: no display handler unless a case makes one.
    TPlatformFactories f = AllFakes();
    f.display = nullptr;
    SetPlatformFactories(f);
  }

  // Runs each row on a platform of its own. What outlives a platform (the simulation, the host
  // session, the recorded pointer, the movie flag, the journal) is cleared before the row starts,
  // or one row would change the result of the next. The final check is an EXPECT, so a failing row
  // does not stop the others.
  void RunCases(const std::vector<EventCase>& cases) {
    for (const EventCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Comes before CreateForeignWindow, so that the host window belongs to the simulation as it
      // is after the reset.
      host::sim::Reset();
      HostSession::Reset();
      // The screen saver measures a move against a recorded position. One left by an earlier row
      // would make the first move of this row count, where the table expects it only to be
      // recorded.
      ResetScreenSaverPointer();
      // The flag is static and one row turns it on; left on, it would switch off the activation
      // click rule in the rows after it.
      FakeWindowManager::movie = false;
      Journal().clear();
      std::vector<TEvent> got;
      std::string line = c.commandLine;
      // Made for every row, used only by those with the marker. The handle must name a live
      // window, because start-up ends the program when "-wnd=" names something else.
      HWND host = host::sim::CreateForeignWindow(800, 600);
      size_t at = line.find("%HOST%");
      // Six is the length of "%HOST%", so the text around the marker stays as it is.
      if (at != std::string::npos) line.replace(at, 6, Hex(host));
      // The added switch keeps the run from claiming the single-instance name; its leading blank
      // separates it from the row's own switches.
      Run(line + " --multiple", [&](TPlatform* p, const char*) {
        Drain(p);  // whatever start-up left
        Journal().clear();
        got = c.run(p);
      });
      EXPECT_TRUE(Same(got, c.expected)) << "got      " << Show(got) << "\nexpected " << Show(c.expected);
    }
  }
};

// In the expected lists 12 is a key down, 13 a key up, 14 a character, and 2 a message that was
// taken but means nothing to the game. Modifiers add up: 1 shift, 2 control, 4 alt, 8 extended
// key.
TEST_F(EventTest, KeysAndCharacters) {
  using host::sim::Post;
  RunCases({
      {"key down, character, key up", "",
       [](TPlatform* p) {
         Post(WM_KEYDOWN, 'A', kKey);
         // The character is posted by hand. Rows that post only key messages expect no 14, so key
         // downs alone do not yield characters here.
         Post(WM_CHAR, 'a', kKey);
         Post(WM_KEYUP, 'A', KeyParam(false, false, true));
         return Drain(p);
       },
       {E(12, 'A'), E(14, 'a'), E(13, 'A')}},
      {"extended key", "",
       [](TPlatform* p) {
         Post(WM_KEYDOWN, VK_LEFT, kExtKey);
         return Drain(p);
       },
       {E(12, VK_LEFT, 0, 0, 8)}},
      {"shift and control", "",
       [](TPlatform* p) {
         // Modifiers follow the keys seen so far: shift reports 1, control 1 + 2 = 3, and after
         // shift is released D carries 2. The release of shift itself reports 0 although control
         // is still held, so key-up events carry no modifiers.
         Post(WM_KEYDOWN, VK_SHIFT, kKey);
         Post(WM_KEYDOWN, VK_CONTROL, kKey);
         Post(WM_KEYDOWN, 'C', kKey);
         Post(WM_KEYUP, VK_SHIFT, kKey);
         Post(WM_KEYDOWN, 'D', kKey);
         return Drain(p);
       },
       {E(12, VK_SHIFT, 0, 0, 1), E(12, VK_CONTROL, 0, 0, 3), E(12, 'C', 0, 0, 3), E(13, VK_SHIFT),
        E(12, 'D', 0, 0, 2)}},
      {"insert only with shift alone", "",
       [](TPlatform* p) {
         // Insert passes only while shift is the one modifier held: 1 from the keypad, 1 + 8 = 9
         // for the extended key. Before shift goes down and after control joins it, the press is
         // swallowed as 2.
         Post(WM_KEYDOWN, VK_INSERT, kExtKey);  // alone
         Post(WM_KEYDOWN, VK_SHIFT, kKey);
         Post(WM_KEYDOWN, VK_INSERT, kKey);     // shift, keypad insert
         Post(WM_KEYDOWN, VK_INSERT, kExtKey);  // shift, extended insert
         Post(WM_KEYDOWN, VK_CONTROL, kKey);
         Post(WM_KEYDOWN, VK_INSERT, kExtKey);  // shift and control
         return Drain(p);
       },
       {E(2), E(12, VK_SHIFT, 0, 0, 1), E(12, VK_INSERT, 0, 0, 1), E(12, VK_INSERT, 0, 0, 9),
        E(12, VK_CONTROL, 0, 0, 3), E(2)}},
      {"control and insert", "",
       [](TPlatform* p) {
         Post(WM_KEYDOWN, VK_CONTROL, kKey);
         Post(WM_KEYDOWN, VK_INSERT, kExtKey);
         return Drain(p);
       },
       {E(12, VK_CONTROL, 0, 0, 2), E(2)}},
      {"alt with a key", "",
       [](TPlatform* p) {
         // The release of an alt key is swallowed as 2, while the press gives an ordinary key down
         // with modifier 4.
         Post(WM_SYSKEYDOWN, 'X', kAltKey);
         Post(WM_SYSKEYDOWN, VK_F10, kKey);  // no alt: a plain key
         Post(WM_SYSKEYUP, 'X', kAltKey);
         return Drain(p);
       },
       {E(12, 'X', 0, 0, 4), E(12, VK_F10), E(2)}},
      {"alt and enter toggles full screen", "",
       [](TPlatform* p) {
         p->SetDisplayHandler(new FakeDisplay);
         // The same key twice gives 1 and then 0, so each press asks for the opposite of the one
         // before.
         Post(WM_SYSKEYDOWN, VK_RETURN, kAltKey);
         Post(WM_SYSKEYDOWN, VK_RETURN, kAltKey);
         return Drain(p);
       },
       {E(19, 1), E(19, 0)}},
      {"alt and enter while hosted", "-wnd=%HOST%",
       [](TPlatform* p) {
         // The display is there as in the row above, so only being hosted explains why the key is
         // swallowed.
         p->SetDisplayHandler(new FakeDisplay);
         Post(WM_SYSKEYDOWN, VK_RETURN, kAltKey);
         return Drain(p);
       },
       {E(2)}},
  });
}

// In the expected lists 9 is a move, 6 and 8 the left button down and up, 7 the other buttons, 11
// a hover, and 10 the pointer leaving or the capture ending.
TEST_F(EventTest, MouseButtonsMovesHoverLeaveAndCapture) {
  using host::sim::Post;
  RunCases({
      {"move, left click: the capture ends with the click", "",
       [](TPlatform* p) {
         host::sim::MoveMouse(10, 20);
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 20));
         // No capture message is posted by the script. The closing 10 comes from the capture being
         // given up on the button-up, the same event that the last row gets from
         // WM_CAPTURECHANGED.
         Post(WM_LBUTTONUP, 0, At(11, 21));
         return Drain(p);
       },
       {E(9, 0, 10, 20), E(6, 0, 10, 20), E(8, 0, 11, 21), E(10)}},
      {"other buttons", "",
       [](TPlatform* p) {
         // The parameter tells button and direction apart: 1 and 0 for right down and up, 3 and 2
         // for middle, 4 and 5 for the two extra buttons. An extra-button message that names no
         // button gives 2. The two closing 10s match the two releases.
         Post(WM_RBUTTONDOWN, MK_RBUTTON, At(1, 2));
         Post(WM_RBUTTONUP, 0, At(1, 2));
         Post(WM_MBUTTONDOWN, MK_MBUTTON, At(3, 4));
         Post(WM_MBUTTONUP, 0, At(3, 4));
         Post(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), At(5, 6));
         Post(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), At(7, 8));
         Post(WM_XBUTTONDOWN, 0, At(7, 8));
         return Drain(p);
       },
       // The capture's end is queued behind what was already waiting.
       {E(7, 1, 1, 2), E(7, 0, 1, 2), E(7, 3, 3, 4), E(7, 2, 3, 4), E(7, 4, 5, 6), E(7, 5, 7, 8), E(2), E(10),
        E(10)}},
      {"hover after the pointer rests 400 ms", "",
       [](TPlatform* p) {
         host::sim::MoveMouse(5, 5);
         auto ev = Drain(p);  // the idle turn took 1 ms
         // 1 + 398 = 399 ms, one short of the limit. The next Drain finds no hover but its idle
         // turn adds the last millisecond, so it takes a third Drain to see it.
         host::AdvanceFakeTime(398);
         ev = Then(ev, Drain(p));  // 399 ms: not yet
         ev = Then(ev, Drain(p));  // 400 ms
         return ev;
       },
       {E(9, 0, 5, 5), E(11, 0, 5, 5)}},
      {"a move restarts the hover wait", "",
       [](TPlatform* p) {
         host::sim::MoveMouse(5, 5);
         auto ev = Drain(p);
         host::AdvanceFakeTime(300);
         host::sim::MoveMouse(6, 5);
         ev = Then(ev, Drain(p));
         host::AdvanceFakeTime(300);
         ev = Then(ev, Drain(p));
         // The pointer has rested at (6, 5) for 1 + 300 + 1 = 302 ms by now; these 100 make 402
         // and pass the limit.
         host::AdvanceFakeTime(100);
         ev = Then(ev, Drain(p));
         return ev;
       },
       {E(9, 0, 5, 5), E(9, 0, 6, 5), E(11, 0, 6, 5)}},
      {"leaving the window", "",
       [](TPlatform* p) {
         host::sim::MoveMouse(3, 4);
         auto ev = Drain(p);
         // The leave message itself gives 2 and leaves a pending notice, which comes out as 10
         // with the last known position.
         host::sim::PointerLeaves();
         return Then(ev, Drain(p));
       },
       {E(9, 0, 3, 4), E(2), E(10, 0, 3, 4)}},
      {"no leave without a move first", "",
       [](TPlatform* p) {
         // As on Windows, where WM_MOUSELEAVE comes only after TrackMouseEvent has asked for it,
         // nothing arrives unless a move was seen first.
         host::sim::PointerLeaves();
         return Drain(p);
       },
       {}},
      {"capture changes", "",
       [](TPlatform* p) {
         // The last parameter names the window that gains the capture: the game's own window loses
         // nothing and gives 2, no window gives 10.
         Post(WM_CAPTURECHANGED, 0, (LPARAM)p->GetWindow());
         Post(WM_CAPTURECHANGED, 0, 0);
         return Drain(p);
       },
       {E(2), E(10)}},
  });
}

// The activation is sent and the clicks are posted, so the window procedure knows of the
// activation before the first click is taken from the queue. Button presses then give 2 until 400
// ms have passed or the left button comes up.
TEST_F(EventTest, TheClickThatActivatesIsIgnoredFor400Ms) {
  using host::sim::Post;
  using host::sim::Send;
  RunCases({
      {"activation click", "",
       [](TPlatform* p) {
         Send(WM_MOUSEACTIVATE);
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
         Post(WM_RBUTTONDOWN, MK_RBUTTON, At(1, 1));
         auto ev = Drain(p);
         host::AdvanceFakeTime(398);  // 399 ms after the activation
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(2, 2));
         ev = Then(ev, Drain(p));
         // The Drain before this line took an idle turn of 1 ms, which turns 399 into 400, and the
         // click counts.
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(3, 3));  // 400 ms
         return Then(ev, Drain(p));
       },
       {E(2), E(2), E(2), E(6, 0, 3, 3)}},
      {"the button-up ends the rule", "",
       [](TPlatform* p) {
         Send(WM_MOUSEACTIVATE);
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
         // The release is reported although its press was swallowed, and no 10 follows it as it
         // does after an accepted click.
         Post(WM_LBUTTONUP, 0, At(1, 1));
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(2, 2));
         return Drain(p);
       },
       {E(2), E(8, 0, 1, 1), E(6, 0, 2, 2)}},
      {"no rule while a movie plays", "",
       [](TPlatform* p) {
         FakeWindowManager::movie = true;
         Send(WM_MOUSEACTIVATE);
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
         return Drain(p);
       },
       {E(6, 0, 1, 1)}},
      {"no rule when hosted", "-wnd=%HOST%",
       [](TPlatform* p) {
         Send(WM_MOUSEACTIVATE);
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
         return Drain(p);
       },
       {E(6, 0, 1, 1)}},
  });
}

// In the expected lists 18 is activation with 1 or 0, 4 a request to close, 5 the quit, 15 a
// redraw and 17 a display reset.
TEST_F(EventTest, WindowStateCloseAndQuit) {
  using host::sim::Post;
  using host::sim::Send;
  RunCases({
      {"minimise and restore before the loop looks: nothing", "",
       [](TPlatform* p) {
         Send(WM_SIZE, SIZE_MINIMIZED);
         Send(WM_SIZE, SIZE_RESTORED);
         // Both messages are handled in this one look, so the window is back in its first state
         // before events are taken and there is no change to report.
         Deliver();
         return Drain(p);
       },
       {}},
      {"minimise, then restore", "",
       [](TPlatform* p) {
         Send(WM_SIZE, SIZE_MINIMIZED);
         Deliver();
         auto ev = Drain(p);
         Send(WM_SIZE, SIZE_RESTORED);
         Deliver();
         return Then(ev, Drain(p));
       },
       {E(18, 0), E(18, 1)}},
      {"application activation", "",
       [](TPlatform* p) {
         Send(WM_ACTIVATEAPP, 0);
         Deliver();
         auto ev = Drain(p);
         Send(WM_ACTIVATEAPP, 1);
         Deliver();
         return Then(ev, Drain(p));
       },
       {E(18, 0), E(18, 1)}},
      {"close: one request, the window stays", "",
       [](TPlatform* p) {
         // Requests made before the pump reports one merge into a single event. Default handling
         // of WM_CLOSE would destroy the window; the check below shows that the choice is left to
         // the game.
         Send(WM_CLOSE);
         Send(WM_CLOSE);
         Deliver();
         auto ev = Drain(p);
         EXPECT_TRUE(IsWindow(p->GetWindow()));
         return ev;
       },
       {E(4)}},
      {"a posted close", "",
       [](TPlatform* p) {
         // A posted close is itself a message taken from the queue, hence the 2 before the
         // request; the sent ones above leave no such trace.
         PostMessageA(p->GetWindow(), WM_CLOSE, 0, 0);
         return Drain(p);
       },
       {E(2), E(4)}},
      {"destroying the window quits", "",
       [](TPlatform* p) {
         DestroyWindow(p->GetWindow());
         return Drain(p);
       },
       {E(5)}},
      {"the quit message, after what was posted first", "",
       [](TPlatform* p) {
         // Windows hands out the quit message only when no posted message is left, so the key
         // posted after it still comes first.
         p->PostQuit(0);
         Post(WM_KEYDOWN, 'Q', kKey);
         return Drain(p);
       },
       {E(12, 'Q'), E(5)}},
      {"paint, then the forced redraw", "",
       [](TPlatform* p) {
         ShowWindow(p->GetWindow(), SW_SHOWNORMAL);
         auto ev = Drain(p);
         // Reading the flag also clears it, so the second call answers false.
         EXPECT_TRUE(p->WasDisplayReset());
         EXPECT_FALSE(p->WasDisplayReset());
         return ev;
       },
       {E(15), E(15)}},
      {"pending state comes first, in its order", "",
       [](TPlatform* p) {
         Post(WM_KEYDOWN, 'K', kKey);
         Send(WM_SIZE, SIZE_MINIMIZED);
         Send(WM_ACTIVATEAPP, 0);
         Send(WM_CLOSE);
         TPlatformData* d = p->GetData();
         // The three flags set here come out first although the key was posted before them: 17 for
         // the display reset, 15 for the redraw, 10 for the mouse.
         d->mDisplayResetPending = true;
         d->mRedrawPending = true;
         d->mMouseLeftPending = true;
         // The sent messages arrive at the first look at the queue (with the
         // key), so what they leave pending follows the key.
         return Drain(p);
       },
       {E(17), E(15), E(10), E(12, 'K'), E(18, 0), E(18, 0), E(4)}},
  });
}

TEST_F(EventTest, ScreenSaverInputEndsTheProgram) {
  using host::sim::Post;
  RunCases({
      {"first move only records, one coordinate is not enough", "screensaver",
       [](TPlatform* p) {
         // The first move stores (10, 10), the second differs from it in x alone and gives 2, and
         // the third differs in both coordinates and quits.
         host::sim::MoveMouse(10, 10);
         host::sim::MoveMouse(20, 10);
         host::sim::MoveMouse(30, 30);
         return Drain(p);
       },
       {E(2), E(2), E(5)}},
      {"a key", "screensaver",
       [](TPlatform* p) {
         Post(WM_KEYDOWN, 'A', kKey);
         return Drain(p);
       },
       {E(5)}},
      {"a click", "screensaver",
       [](TPlatform* p) {
         Post(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
         return Drain(p);
       },
       {E(5)}},
      {"hover means nothing", "screensaver",
       [](TPlatform* p) {
         Post(WM_MOUSEHOVER, 0, At(1, 1));
         return Drain(p);
       },
       {E(2)}},
      {"hosted, input never ends it", "screensaver -wnd=%HOST%",
       [](TPlatform* p) {
         // The same key and moves that end a screen saver elsewhere in this table are swallowed
         // here, one 2 for each.
         Post(WM_KEYDOWN, 'A', kKey);
         host::sim::MoveMouse(10, 10);
         host::sim::MoveMouse(30, 30);
         return Drain(p);
       },
       {E(2), E(2), E(2)}},
  });
}

TEST_F(EventTest, IdleRunsTheMainListAndSoundNotices) {
  Run("--multiple", [&](TPlatform* p, const char*) {
    Drain(p);
    p->AddTask(new JournalTask("task"));
    // Cleared after the task is added, so that the journal holds nothing but what one idle turn
    // writes.
    Journal().clear();
    DWORD before = timeGetTime();
    TEvent e;
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventIdle);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"sound events", "task ran"}));
    EXPECT_EQ(timeGetTime() - before, 1u);  // the idle turn rests 1 ms
  });
}

// Sound is switched as each message is handled, not when an event is reported. Minimise and
// restore before one look cancel out for the events, yet both must reach the sound manager.
TEST_F(EventTest, SoundFollowsActivation) {
  Run("--multiple", [&](TPlatform* p, const char*) {
    Drain(p);
    Journal().clear();
    host::sim::Send(WM_SIZE, SIZE_MINIMIZED);
    host::sim::Send(WM_SIZE, SIZE_RESTORED);
    host::sim::Send(WM_ACTIVATEAPP, 0);
    Drain(p);
    std::vector<std::string> sound;
    // Idle turns write other lines such as "sound events", so only the two switches are kept for
    // the comparison.
    for (auto& j : Journal())
      if (j == "sound active" || j == "sound inactive") sound.push_back(j);
    EXPECT_EQ(sound, (std::vector<std::string>{"sound inactive", "sound active", "sound inactive"}));
  });
}

// Goes through GetEvent one call at a time with a display that is not ready. A change of window
// state found during such a call is reported by the next one, and a restore is tried only when the
// window is not minimised and its activation has been reported.
TEST_F(EventTest, AnUnusableDeviceWaitsAndARestoredWindowIsSeen) {
  Run("--multiple", [&](TPlatform* p, const char*) {
    auto* display = new FakeDisplay;
    p->SetDisplayHandler(display);
    Drain(p);
    display->ready = false;
    host::sim::Send(WM_SIZE, SIZE_MINIMIZED);
    TEvent e;
    DWORD before = timeGetTime();
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventNone);
    EXPECT_EQ(display->restores, 0);  // minimised: no restore
    EXPECT_GE(timeGetTime() - before, 10u) << "rests instead of spinning";
    // The minimise was seen while only the quit message was looked for; it
    // is reported, and the restore that follows is seen the same way.
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventActivate);
    EXPECT_EQ(e.mParam, 0);
    host::sim::Send(WM_SIZE, SIZE_RESTORED);
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventNone);
    EXPECT_EQ(display->restores, 0);  // the change is reported first
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventActivate);
    EXPECT_EQ(e.mParam, 1);
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventNone);
    EXPECT_GE(display->restores, 1);
    p->PostQuit(0);
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventQuit);
  });
}

TEST_F(EventTest, ADeviceLostWhileInactiveIsRestoredOnReactivation) {
  // Alt-Tab out of full screen: the deactivation is reported, the device is
  // lost, then the window comes back. The pending activation must not keep
  // the restore from ever running.
  Run("--multiple", [&](TPlatform* p, const char*) {
    auto* display = new FakeDisplay;
    p->SetDisplayHandler(display);
    Drain(p);
    host::sim::Send(WM_SIZE, SIZE_MINIMIZED);
    // Taken while the device is still ready, so the deactivation is already reported when the loss
    // begins.
    Drain(p);
    display->ready = false;
    host::sim::Send(WM_SIZE, SIZE_RESTORED);
    bool sawActivation = false;
    TEvent e;
    // Limited to five calls, so a restore that never comes fails the checks below instead of
    // hanging the test.
    for (int i = 0; i < 5 && display->restores == 0; ++i) {
      p->GetEvent(&e);
      if (e.mType == kEventActivate && e.mParam == 1) sawActivation = true;
    }
    EXPECT_TRUE(sawActivation);
    EXPECT_GE(display->restores, 1);
  });
}

TEST_F(EventTest, DisplayChangeReadsTheDesktopOnlyWhileInactive) {
  Run("--multiple", [&](TPlatform* p, const char*) {
    p->SetDisplayHandler(new FakeDisplay);
    Drain(p);
    Journal().clear();
    host::sim::Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    Drain(p);
    EXPECT_EQ(IndexOf("display desktop mode"), -1);
    host::sim::Send(WM_SIZE, SIZE_MINIMIZED);
    host::sim::Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    // Both messages are handled within this Drain, the minimise first, so the window is already
    // inactive when the display change arrives.
    Drain(p);
    EXPECT_NE(IndexOf("display desktop mode"), -1);
  });
}

TEST_F(EventTest, ClipboardText) {
  Run("--multiple", [&](TPlatform* p, const char*) {
    // The byte 0xE9 followed by a blank is not valid UTF-8, so the round trip shows that the text
    // passes as plain bytes.
    EXPECT_TRUE(StringToClipboard("caf\xe9 au lait"));
    EXPECT_EQ(host::sim::Clipboard(), "caf\xe9 au lait");
    EXPECT_EQ(std::string(p->GetClipboardText().c_str()), "caf\xe9 au lait");
    host::sim::SetClipboard("");
    EXPECT_TRUE(p->GetClipboardText().empty());
    host::sim::Fail(host::sim::TSimFault::kClipboardWrite);
    EXPECT_FALSE(StringToClipboard("x"));
    // The clipboard is closed again in every case.
    EXPECT_TRUE(OpenClipboard(nullptr));
    CloseClipboard();
  });
}

// OpenURL starts a program with the address as one argument, so no shell reads it. The scheme must
// be http or https in either case, with something after it and no blank in the address; everything
// else in the table starts nothing.
TEST_F(EventTest, UrlsOpenWithoutAShellAndOnlyForTheWeb) {
  struct UrlCase {
    const char* url;
    bool opened;
  };
  const UrlCase cases[] = {
      {"http://example.org/a?b=1", true},
      {"HTTPS://example.org/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"http://example.org/a b", false},
      {"http://", false},
      {"-e http://x", false},
      {"", false},
  };
  Run("--multiple", [&](TPlatform* p, const char*) {
    for (const UrlCase& c : cases) {
      SCOPED_TRACE(c.url);
      size_t before = host::sim::Spawns().size();
      p->OpenURL(c.url);
      // An ASSERT, because reading back() from a list that did not grow would compare the wrong
      // entry or none at all.
      ASSERT_EQ(host::sim::Spawns().size(), before + (c.opened ? 1 : 0));
      if (c.opened) {
        EXPECT_EQ(host::sim::Spawns().back(), (std::vector<std::string>{"xdg-open", c.url}));
      }
    }
  });
  HWND host = host::sim::CreateForeignWindow(800, 600);
  // With "-host=" the named program takes the place of xdg-open, and the same rule about addresses
  // still holds.
  Run("-wnd=" + Hex(host) + " -host=/opt/portal/browser --multiple", [&](TPlatform* p, const char*) {
    size_t before = host::sim::Spawns().size();
    p->OpenURL("https://example.org/x");
    ASSERT_EQ(host::sim::Spawns().size(), before + 1);
    EXPECT_EQ(host::sim::Spawns().back(), (std::vector<std::string>{"/opt/portal/browser", "https://example.org/x"}));
    p->OpenURL("file:///etc/passwd");
    EXPECT_EQ(host::sim::Spawns().size(), before + 1);
  });
}

// The main thread's waits (a restore's pauses, the lost device's rest, a
// blocking fetch) keep the cursor moving: every 16 ms of a wait offers the
// display a cursor-only update. Other threads only wait: they never draw.
TEST_F(EventTest, WaitsOfTheMainThreadPresentTheCursorEvery16Ms) {
  Run("--multiple", [&](TPlatform* p, const char*) {
    auto* display = new FakeDisplay;
    p->SetDisplayHandler(display);
    Drain(p);
    struct {
      int ms, presents;
    } waits[] = {{0, 1}, {10, 1}, {16, 1}, {17, 2}, {100, 7}, {2500, 157}};
    for (auto& w : waits) {
      display->cursorPresents = 0;
      DWORD before = timeGetTime();
      p->Sleep(w.ms);
      EXPECT_EQ(timeGetTime() - before, (DWORD)w.ms);
      EXPECT_EQ(display->cursorPresents.load(), w.presents) << w.ms << " ms";
    }
    display->cursorPresents = 0;
    std::thread other([p] { p->Sleep(100); });
    // Joined before the count is read, so the whole wait of the other thread is covered.
    other.join();
    EXPECT_EQ(display->cursorPresents.load(), 0);
    // The lost device's rest in the event pump is such a wait.
    display->ready = false;
    TEvent e;
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventNone);
    EXPECT_GE(display->cursorPresents.load(), 1);
  });
}
