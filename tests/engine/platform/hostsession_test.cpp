// The host-window session protocol over a fake host window.
#include "support/platform_fixture.h"

using namespace skvtest;

namespace {
// The host's view: the bytes of its messages up to the zero byte.
std::string Reassemble(const std::vector<MSG>& msgs, size_t* groups) {
  std::string bytes;
  *groups = 0;
  for (const MSG& m : msgs) {
    EXPECT_EQ(m.message, kHostMessage);
    ++*groups;
    // A message carries eight bytes, four in each parameter, with the lowest byte of a word first.
    uint32_t w[2] = {(uint32_t)m.wParam, (uint32_t)m.lParam};
    for (uint32_t word : w)
      for (int i = 0; i < 4; ++i) bytes += (char)((word >> (8 * i)) & 0xff);
  }
  // Drops the zero byte and the filling behind it. Without a zero byte, find gives npos and the
  // whole text is kept.
  return bytes.substr(0, bytes.find('\0'));
}

}  // namespace

class HostSessionTest : public PlatformTest {};

TEST_F(HostSessionTest, TheReadyMessageGoesOutInEightByteGroups) {
  HWND host = host::sim::CreateForeignWindow(800, 600);
  HostSession::Enable();
  HostSession::SetHostWindow(host);
  HostSession::SendSessionReady();
  HostSession::SendSessionReady();  // once only
  size_t groups;
  std::string text = Reassemble(host::sim::TakeForeignMessages(host), &groups);
  EXPECT_EQ(text, "SessionReady(\"<data></data>\")");
  // 29 characters and the zero byte make 30, which takes four groups of eight. A second ready
  // message would double the number of groups.
  EXPECT_EQ(text.size(), 29u);
  EXPECT_EQ(groups, 4u);
  EXPECT_TRUE(HostSession::IsPaused());

  // A text whose terminator starts a group of its own.
  HostSession::Send("12345678", false);
  std::string eight = Reassemble(host::sim::TakeForeignMessages(host), &groups);
  EXPECT_EQ(eight, "12345678");
  EXPECT_EQ(groups, 2u);
}

// The session is never enabled here, so even with a host window set it sends nothing, ignores the
// pause command and counts no paused time.
TEST_F(HostSessionTest, OffItDoesNothing) {
  HWND host = host::sim::CreateForeignWindow(800, 600);
  HostSession::SetHostWindow(host);
  HostSession::SendSessionReady();
  HostSession::OnHostCommand(4, 0);
  host::AdvanceFakeTime(1000);
  EXPECT_FALSE(HostSession::IsPaused());
  EXPECT_EQ(HostSession::GetPausedTime(), 0u);
  EXPECT_TRUE(host::sim::TakeForeignMessages(host).empty());
}

// Command 4 pauses and 5 resumes. Game time leaves out the paused stretch: 2000 + 3000 = 5000 ms
// go to the paused time, and only the 100 ms after the resume reach the game's clock.
TEST_F(HostSessionTest, PausedTimeIsTakenOutAndTheClockStandsStillMeanwhile) {
  HostSession::Enable();
  Run("--multiple", [&](TPlatform* p, const char*) {
    int32_t t0 = p->GetTime();
    HostSession::OnHostCommand(4, 0);
    host::AdvanceFakeTime(2000);
    EXPECT_EQ(p->GetTime(), t0) << "frozen during the pause";
    host::AdvanceFakeTime(3000);
    EXPECT_EQ(p->GetTime(), t0);
    HostSession::OnHostCommand(5, 0);
    EXPECT_EQ(p->GetTime(), t0) << "no jump back at the end";
    host::AdvanceFakeTime(100);
    EXPECT_EQ(p->GetTime(), t0 + 100);
    EXPECT_EQ(HostSession::GetPausedTime(), 5000u);
    // Every resume command ends a pause; 1 and 8 do nothing; others are ignored.
    for (WPARAM resume : {6, 7, 9, 10}) {
      HostSession::OnHostCommand(4, 0);
      host::AdvanceFakeTime(10);
      HostSession::OnHostCommand(resume, 0);
      EXPECT_FALSE(HostSession::IsPaused()) << resume;
    }
    for (WPARAM nothing : {0, 1, 8, 11, 1000}) {
      HostSession::OnHostCommand(4, 0);
      HostSession::OnHostCommand(nothing, 0);
      EXPECT_TRUE(HostSession::IsPaused()) << nothing;
      // Ends the pause that the command under test left in place, so the next turn starts
      // unpaused.
      HostSession::OnHostCommand(5, 0);
    }
  });
}

TEST_F(HostSessionTest, TheGameWaitsForTheHostAndTheWaitSleeps) {
  HWND host = host::sim::CreateForeignWindow(800, 600);
  Run("-wnd=" + Hex(host) + " -kzo", [&](TPlatform* p, const char*) {
    HWND game = p->GetWindow();
    DWORD start = timeGetTime();
    int32_t gameStart = p->GetTime();
    // The host resumes 5 s later, by sending its command to the game window.
    host::sim::SendAt(start + 5000, kHostMessage, 5, 0);
    TEvent e;
    p->GetEvent(&e);
    DWORD spent = timeGetTime() - start;
    EXPECT_GE(spent, 5000u);
    // Leaves 100 ms for the end of the waiting turn in which the command arrives.
    EXPECT_LT(spent, 5100u);
    EXPECT_FALSE(HostSession::IsPaused());
    // The wait took real turns of the clock (sleeps), not a spin: the fake
    // clock only moves when someone sleeps.
    EXPECT_LE(p->GetTime() - gameStart, (int32_t)(spent - 5000 + 1));
    size_t groups;
    EXPECT_EQ(Reassemble(host::sim::TakeForeignMessages(host), &groups), "SessionReady(\"<data></data>\")");
    // Commands reach the session through the window procedure.
    EXPECT_EQ(SendMessageA(game, kHostMessage, 4, 0), 1);
    EXPECT_TRUE(HostSession::IsPaused());
    host::sim::SendAt(timeGetTime() + 300, kHostMessage, 7, 0);
    p->GetEvent(&e);
    EXPECT_FALSE(HostSession::IsPaused());
    // The first pause of 5000 ms and this one of 300 add up.
    EXPECT_GE(HostSession::GetPausedTime(), 5300u);
  });
}

TEST_F(HostSessionTest, AQuitDuringAHostPauseEndsTheWait) {
  HWND host = host::sim::CreateForeignWindow(800, 600);
  Run("-wnd=" + Hex(host) + " -kzo", [&](TPlatform* p, const char*) {
    // The host never resumes here, so GetEvent can only return if the wait itself notices the
    // quit.
    host::sim::SendAt(timeGetTime() + 200, WM_DESTROY, 0, 0);
    TEvent e;
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventQuit);
  });
}

// Without "-wnd=" nobody could send the resume command, so the switch must not start a pause that
// would have no end.
TEST_F(HostSessionTest, KzoWithoutAHostDoesNotWait) {
  Run("-kzo --multiple", [&](TPlatform* p, const char*) {
    DWORD start = timeGetTime();
    TEvent e;
    p->GetEvent(&e);
    EXPECT_EQ(e.mType, kEventIdle);
    EXPECT_LE(timeGetTime() - start, 1u);
    EXPECT_FALSE(HostSession::IsPaused());
  });
  auto log = LogLines(UserFolder() + "/logfile.txt");
  EXPECT_NE(std::find(log.begin(), log.end(), "Host session: no host window, not waiting for one"), log.end());
}

// Command 2 mutes and 3 restores. Only the first mute may store the volume: a second one would
// store 0.0 in place of 0.6, and the sound would stay off after the restore.
TEST_F(HostSessionTest, MuteTwiceThenUnmuteRestoresTheFirstVolume) {
  FakeSound* sound = nullptr;
  TPlatformFactories f = AllFakes();
  // Keeps a pointer to the object that the platform receives, so the test can set and read its
  // volume directly.
  f.sound = [&sound] { return sound = new FakeSound; };
  SetPlatformFactories(f);
  HWND host = host::sim::CreateForeignWindow(800, 600);
  Run("-wnd=" + Hex(host) + " -kzo", [&](TPlatform* p, const char*) {
    // Ends the start-up wait for the host, which a hosted run with "-kzo" begins in.
    HostSession::EndPause();
    ASSERT_NE(sound, nullptr);
    sound->master = 0.6f;
    HWND game = p->GetWindow();
    SendMessageA(game, kHostMessage, 2, 0);
    EXPECT_EQ(sound->master, 0.0f);
    SendMessageA(game, kHostMessage, 2, 0);
    EXPECT_EQ(sound->master, 0.0f);
    SendMessageA(game, kHostMessage, 3, 0);
    EXPECT_FLOAT_EQ(sound->master, 0.6f);
    SendMessageA(game, kHostMessage, 3, 0);  // not muted: nothing
    EXPECT_FLOAT_EQ(sound->master, 0.6f);
  });
}
