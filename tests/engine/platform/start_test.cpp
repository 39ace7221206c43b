// Start-up and shut-down of the engine on the test back end.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/platform_fixture.h"
#include "host/win32/crt.h"
#include "host/win32/instance.h"
#include "engine/platform/platformsound.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"

using namespace skvtest;

namespace {
// Starts the engine through Run on the simulated window system and judges it by the journal, the
// recorded calls, the log file and the folders on disk. The callback handed to Run takes the place
// of the game's main, so checks on a live platform stand inside it, and checks on shut-down and
// the exit code follow Run. Tests that start the engine in a loop reset the simulation and the
// journal before each start. The last tests also cover helpers that need no running platform, and
// the platform's own sound manager in place of the fake.
void WriteStrings(const std::filesystem::path& assets) {
  std::ofstream(assets / "strings.xml")
      << "<?xml version=\"1.0\"?><Workbook><Worksheet><Table>"
         "<Row><Cell><Data>hello</Data></Cell><Cell><Data>Hello there</Data></Cell></Row>"
         "</Table></Worksheet></Workbook>";
}

// Asks for both lines to be present. Without the tests against 0, a missing first line at -1 would
// count as coming before everything.
bool Before(const std::string& a, const std::string& b) {
  int ia = IndexOf(a), ib = IndexOf(b);
  return ia >= 0 && ib >= 0 && ia < ib;
}
}  // namespace

TEST_F(PlatformTest, StartsAndEndsInOrder) {
  // Written before Run because the table is loaded during start-up. Its one row accounts for the
  // count of 1 and for the "wm labels on" line below.
  WriteStrings(mProgramDir / "assets");
  bool sawPlatform = false;
  int code = Run("", [&](TPlatform* p, const char*) {
    sawPlatform = GetPlatform() == p;
    EXPECT_STREQ(p->GetVersion(), "1.0.3.91");
    EXPECT_EQ(p->GetDataDirectory(false), str(UserFolder().c_str()));
    EXPECT_EQ(p->GetDataDirectory(true), str(CommonFolder().c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(UserFolder()));
    EXPECT_TRUE(std::filesystem::is_directory(CommonFolder()));
    EXPECT_EQ(p->GetStringTable()->Count(), 1u);
    // The working folder is the program's.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // getcwd returns a path without symbolic links, so the expected folder is resolved the same
    // way before they are compared.
    EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(mProgramDir));
    // The window exists but is not shown before a display mode is set.
    EXPECT_TRUE(IsWindow(p->GetWindow()));
    EXPECT_TRUE(host::sim::Called("CreateWindow Quellor 0,0 100x100"));
    EXPECT_FALSE(host::sim::Called("CreateWindow Quellor 0,0 100x100 visible"));
    // The first display mode is set here, inside main, so its journal lines are checked apart from
    // those of start-up.
    p->SetDisplay(800, 600, true);
    // The cursor thread runs: wait (real time, generously) for its first draw.
    for (int i = 0; i < 400 && FakeDisplay::cursorDraws == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above gives up after 400 turns of 5 ms, about 2 s, so a thread that never draws
    // fails here instead of hanging the test.
    EXPECT_GT(FakeDisplay::cursorDraws.load(), 0);
    // Left in the list on purpose: shut-down has to delete it, between the script and the sound
    // manager.
    p->AddTask(new JournalTask("leftover task"));
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(sawPlatform);
  EXPECT_EQ(GetPlatform(), nullptr);

  // Start-up order.
  EXPECT_TRUE(Before("wm created", "script created"));
  EXPECT_TRUE(Before("script created", "wm SetScript"));
  EXPECT_TRUE(Before("wm SetScript", "wm labels on"));
  EXPECT_TRUE(Before("wm labels on", "sound created"));
  EXPECT_TRUE(Before("sound created", "sound started on window"));
  EXPECT_TRUE(Before("sound started on window", "display created"));
  EXPECT_TRUE(Before("display created", "main"));
  // The first display mode makes the root window and the rasteriser.
  EXPECT_TRUE(Before("wm root 800x600", "display set 800x600 full"));
  EXPECT_TRUE(Before("display set 800x600 full", "rasteriser created"));
  EXPECT_TRUE(Before("rasteriser created", "rasteriser calibrated"));
  // Shut-down order: the cursor thread is stopped and joined before anything it reads goes.
  EXPECT_NE(IndexOf("wm deleted, cursor thread gone"), -1);
  EXPECT_EQ(IndexOf("wm deleted, cursor thread alive"), -1);
  EXPECT_TRUE(Before("wm deleted, cursor thread gone", "script deleted"));
  EXPECT_TRUE(Before("script deleted", "leftover task deleted"));
  EXPECT_TRUE(Before("leftover task deleted", "sound deleted"));
  EXPECT_TRUE(Before("sound deleted", "rasteriser deleted"));
  EXPECT_TRUE(Before("rasteriser deleted", "display deleted"));
  EXPECT_TRUE(Before("display deleted", "font cache cleared"));
  EXPECT_TRUE(host::sim::Called("DestroyWindow"));
  // Read after Run has returned and again 40 ms later; a cursor thread that was still running
  // could add draws in between.
  int draws = FakeDisplay::cursorDraws;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(FakeDisplay::cursorDraws.load(), draws);

  auto log = LogLines(UserFolder() + "/logfile.txt");
  // Gives the position of a line, or the size of the log when it is missing. The checks below form
  // a chain that ends below that size, so a missing line breaks the chain somewhere.
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  ASSERT_LT(at("Skyvolt, version 1.0.3.91."), (long)log.size());
  // The priority line says what happened: set where the process may, else
  // not set with the reason.
  long thread = at("Started thread and set thread priority (15)");
  if (thread == (long)log.size())
    thread = std::find_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Started thread; thread priority not set (", 0) == 0; }) -
             log.begin();
  EXPECT_LT(at("Skyvolt, version 1.0.3.91."), thread);
  EXPECT_LT(thread, at("User data dir: " + UserFolder()));
  EXPECT_LT(at("User data dir: " + UserFolder()), at("Common data dir: " + CommonFolder()));
  EXPECT_LT(at("Common data dir: " + CommonFolder()), (long)log.size());
}

// The fixture's assets have no string table here, and start-up must still reach main.
TEST_F(PlatformTest, WithoutStringsTheLabelLookupStaysOff) {
  Run("", nullptr);
  EXPECT_EQ(IndexOf("wm labels on"), -1);
  EXPECT_NE(IndexOf("main"), -1);
}

TEST_F(PlatformTest, InstanceNameComesFromTheProgramPath) {
  // The name is the path in lower case without slashes, backslashes and the colon; blanks and the
  // dot stay. So "C:\Program Files\Sky\SKY.EXE" becomes "cprogram filesskysky.exe".
  EXPECT_EQ(InstanceNameFromPath("/Opt/My Games/SkyVolt/skyvolt"), "optmy gamesskyvoltskyvolt");
  EXPECT_EQ(InstanceNameFromPath("C:\\Program Files\\Sky\\SKY.EXE"), "cprogram filesskysky.exe");
  std::string expected;
  Run("", [&](TPlatform* p, const char*) {
    expected = InstanceNameFromPath(std::filesystem::canonical(mProgramDir / "skyvolt").string());
    EXPECT_EQ(p->GetData()->mInstanceName, expected);
    EXPECT_EQ(GetWindowClassName(), str((expected + "_WNDCLASS").c_str()));
    // The single-instance name is held while the program runs.
    SetLastError(0);
    // Creating a name that is already held reports ERROR_ALREADY_EXISTS, which shows that the
    // running program holds it.
    HANDLE h = host::CreateInstanceMutex((expected + "_MUTEX").c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    host::CloseInstanceMutex(h);
  });
  // The fixture's program folder has a blank in its path, which stays in the name while the
  // separators around it go.
  EXPECT_NE(expected.find("games dirskyvoltskyvolt"), std::string::npos);
}

// One command line and what start-up makes of it. For rows where main does not run, only the exit
// code, the recorded exit and the lack of a window are checked; the last three flags are not
// compared.
struct SwitchCase {
  const char* name;
  std::string commandLine;  // "%HOST%" becomes a live host window
  int exitCode;
  bool mainRuns;
  bool singleInstance;  // the instance name is claimed
  bool screenSaver;
  bool hosted;
};

// The place of a switch matters: before "/url=" it counts, after it the text belongs to the link.
// That is why the same "-wnd=0" ends the program in one row and changes nothing in another.
TEST_F(PlatformTest, SwitchesOfTheCommandLine) {
  const SwitchCase cases[] = {
      {"plain", "", 0, true, true, false, false},
      {"several", "--multiple", 0, true, false, false, false},
      {"screen saver anywhere", "/s xscreensaverx", 0, true, false, true, false},
      {"hosted", "-wnd=%HOST%", 0, true, false, false, true},
      {"hosted, switch later", "-kzo -wnd=%HOST% -host=/usr/bin/b", 0, true, false, false, true},
      {"host handle 0", "-wnd=0", -1, false, false, false, true},
      {"host handle not a window", "-wnd=1234abc", -1, false, false, false, true},
      {"a join link", "-nostart -mult /url=skv://join?g=1", 0, true, true, false, false},
      {"-mult only as a word", "-multiplayer", 0, true, true, false, false},
      // A join link is the link and nothing else: what it holds is no switch.
      {"a link holding screensaver", "/url=skv://join?screensaver", 0, true, true, false, false},
      {"a link holding --multiple", "-nostart /url=skv://join --multiple", 0, true, true, false, false},
      {"a link holding a host", "/url=skv://join -wnd=%HOST%", 0, true, true, false, false},
      {"a link holding host handle 0", "/url=skv://join -wnd=0", 0, true, true, false, false},
      {"switches before a link count", "screensaver /url=skv://join", 0, true, false, true, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::sim::Reset();
    HostSession::Reset();
    Journal().clear();
    HWND host = host::sim::CreateForeignWindow(1600, 1200);
    std::string line = c.commandLine;
    size_t at = line.find("%HOST%");
    if (at != std::string::npos) line.replace(at, 6, Hex(host));
    bool claimed = false, saver = false, hosted = false;
    float scale = 0;
    int code = Run(line, [&](TPlatform* p, const char*) {
      std::string name = p->GetData()->mInstanceName + "_MUTEX";
      SetLastError(0);
      HANDLE h = host::CreateInstanceMutex(name.c_str());
      claimed = GetLastError() == ERROR_ALREADY_EXISTS;
      // Closed at once: in a run that did not claim the name, this probe is its first holder and
      // would keep it taken for the next row.
      host::CloseInstanceMutex(h);
      saver = p->IsScreenSaver();
      // The return value tells whether the game is hosted. The scale itself is read again once a
      // display mode has been set.
      hosted = p->GetWindowScale(&scale);
      if (hosted) {
        p->SetDisplay(800, 600, true);
        p->GetWindowScale(&scale);
        EXPECT_NE(IndexOf("display set 800x600 window hosted"), -1);
        // 0.00125 is 1/800, so a host window 1600 wide gives an 800 wide display a scale of 2.
        EXPECT_FLOAT_EQ(scale, 1600 * 0.00125f);
      }
    });
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(IndexOf("main") != -1, c.mainRuns);
    if (!c.mainRuns) {
      EXPECT_EQ(host::sim::Exits(), std::vector<int>{-1});
      EXPECT_FALSE(host::sim::Called("CreateWindow"));
      // The callback never ran in such a row, so the values below would still be the initial ones.
      continue;
    }
    EXPECT_EQ(claimed, c.singleInstance);
    EXPECT_EQ(saver, c.screenSaver);
    EXPECT_EQ(hosted, c.hosted);
    if (c.hosted) {
      EXPECT_TRUE(host::sim::Called("CreateWindow Quellor 0,0 100x100 child visible"));
    }
  }
}

TEST_F(PlatformTest, HostedUsesActivexFoldersAndOpensNoLog) {
  // A log opened elsewhere stays where it is: the hosted game opens none.
  std::string before = (mRoot / "elsewhere").string();
  InitLog(str(before.c_str()));
  HWND host = host::sim::CreateForeignWindow(800, 600);
  std::string user, common;
  Run("-wnd=" + Hex(host), [&](TPlatform* p, const char*) {
    user = p->GetDataDirectory(false).c_str();
    common = p->GetDataDirectory(true).c_str();
  });
  // A hosted run uses a subfolder of each data folder and so does not share files with an ordinary
  // run.
  EXPECT_EQ(user, UserFolder() + "/activex");
  EXPECT_EQ(common, CommonFolder() + "/activex");
  EXPECT_EQ(std::string(GetLogPath().c_str()), before + "/logfile.txt");
  EXPECT_FALSE(std::filesystem::exists(user + "/logfile.txt"));
}

TEST_F(PlatformTest, AHostLostBeforeTheWindowIsMadeEndsTheProgram) {
  HWND host = host::sim::CreateForeignWindow(800, 600);
  // The host goes between the switch and the window.
  TPlatformFactories f = AllFakes();
  // The factory serves as a hook in the middle of start-up: the handle is still valid when the
  // switch is checked, and gone when the window needs its parent.
  f.windowScript = [host] {
    host::sim::DestroyForeignWindow(host);
    return new FakeScript;
  };
  SetPlatformFactories(f);
  int code = Run("-wnd=" + Hex(host), nullptr);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(IndexOf("main"), -1);
  EXPECT_EQ(host::sim::Exits(), std::vector<int>{-1});
}

TEST_F(PlatformTest, WithoutAVersionResourceTheProgramFolderHoldsTheData) {
  host::OverrideVersionResource(false);
  // Starts as "x", so the empty text expected below must have come from GetVersion.
  std::string user, common, version = "x";
  Run("", [&](TPlatform* p, const char*) {
    user = p->GetDataDirectory(false).c_str();
    common = p->GetDataDirectory(true).c_str();
    version = p->GetVersion();
  });
  std::string folder = std::filesystem::canonical(mProgramDir).string();
  // With no version information to build the folder names from, the user data and the common data
  // both fall back to the program's folder.
  EXPECT_EQ(user, folder);
  EXPECT_EQ(common, folder);
  EXPECT_EQ(version, "");
  auto log = LogLines(folder + "/logfile.txt");
  // The usual first log line, "Skyvolt, version 1.0.3.91.", with both the name and the number
  // empty.
  EXPECT_NE(std::find(log.begin(), log.end(), ", version ."), log.end());
}

// The test plays the first instance itself by holding the single-instance name and listening under
// its window class. The second start must find both, pass on its request and end with code 0
// before it makes a window, a sound manager or a log.
TEST_F(PlatformTest, ASecondInstanceBringsTheFirstForwardAndEnds) {
  // A plain start and a join link clicked while the game runs alike.
  for (const char* line : {"", "-nostart -mult /url=skv://join?g=1"}) {
    SCOPED_TRACE(line);
    host::sim::Reset();
    Journal().clear();
    std::string name = InstanceNameFromPath(std::filesystem::canonical(mProgramDir / "skyvolt").string());
    // The "first instance": the single-instance name and its window's class.
    HANDLE first = host::CreateInstanceMutex((name + "_MUTEX").c_str());
    // Makes sure that the name was free, so the test really is its first holder.
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    int window = host::ListenForWindowClass(name + "_WNDCLASS");
    ASSERT_GE(window, 0);

    int code = Run(line, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(IndexOf("main"), -1);
    EXPECT_EQ(host::sim::Exits(), std::vector<int>{0});
    EXPECT_FALSE(host::sim::Called("CreateWindow"));
    EXPECT_EQ(IndexOf("sound created"), -1);

    // The first instance was asked to come forward and show itself.
    std::string asked;
    // Each connection brings one character. The loop ends when accept finds nobody waiting, so it
    // relies on the listening socket not blocking.
    for (;;) {
      int fd = accept(window, nullptr, nullptr);
      if (fd < 0) break;
      char c;
      if (recv(fd, &c, 1, 0) == 1) asked += c;
      close(fd);
    }
    EXPECT_NE(asked.find('F'), std::string::npos);
    EXPECT_NE(asked.find('S'), std::string::npos);
    // It left the running copy's data alone: it made no log.
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "/logfile.txt"));
    // Both are given up before the next turn, which has to claim the same name and class again.
    close(window);
    host::CloseInstanceMutex(first);
  }
}

// One copy writes a data folder at a time: a copy of another program
// folder (or one with "--multiple") on a folder in use says why and ends
// before it writes anything there; once the folder is free it runs.
TEST_F(PlatformTest, ADataFolderInUseAdmitsNoSecondCopy) {
  // The folder has to exist before it can be locked, and no engine has run yet to create it.
  std::filesystem::create_directories(UserFolder());
  std::string why;
  int held = host::LockDataFolder(UserFolder(), &why);
  ASSERT_GE(held, 0) << why;
  // "--multiple" lifts the rule of one instance per program, not the rule of one copy per data
  // folder, so both lines must fail alike.
  for (const char* line : {"", "--multiple"}) {
    SCOPED_TRACE(line);
    host::sim::Reset();
    Journal().clear();
    int code = Run(line, nullptr);
    // Ends with 1, unlike a second instance that hands over to the first and ends with 0.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(IndexOf("main"), -1);
    EXPECT_FALSE(host::sim::Called("CreateWindow"));
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "/logfile.txt"));
    ASSERT_EQ(host::sim::Boxes().size(), 1u);
    // The box breaks its lines at blanks.
    std::string text = host::sim::Boxes()[0].text;
    for (char& ch : text)
      if (ch == '\n') ch = ' ';
    EXPECT_NE(text.find("is in use"), std::string::npos) << text;
    EXPECT_NE(text.find("skyvolt.lock"), std::string::npos) << text;
    EXPECT_NE(text.find("--multiple needs a data folder of its own"), std::string::npos) << text;
  }
  // Frees the folder, so the same start that was refused above now has to succeed.
  host::UnlockDataFolder(held);
  host::sim::Reset();
  Journal().clear();
  bool lockedWhileRunning = false;
  EXPECT_EQ(Run("", [&](TPlatform*, const char*) {
              std::string busy;
              int other = host::LockDataFolder(UserFolder(), &busy);
              // A negative result means that the lock was refused. The flag starts as false, so
              // the check below also fails if the callback never ran.
              lockedWhileRunning = other < 0;
              host::UnlockDataFolder(other);
            }),
            0);
  EXPECT_TRUE(lockedWhileRunning) << "the running copy holds its data folder";
  EXPECT_NE(IndexOf("main"), -1);
}

// A data folder, or a folder above it, that another user owns or may write
// to is refused with the reason; nothing is written there.
TEST_F(PlatformTest, ADataFolderOthersCanChangeIsRefused) {
  // One folder made unacceptable by its mode or its owner, and a part of the message that must
  // name the reason.
  struct TCase {
    const char* name;
    std::string folder;  // what is changed
    mode_t mode;
    bool toNobody;
    const char* reason;
  } cases[] = {
      {"the data folder writable by all", UserFolder(), 0777, false, "other users can write to it"},
      {"the folder above it writable by the group", (mRoot / "data" / "Quellor").string(), 0770, false,
       "the folder above it"},
      {"the base writable by all", (mRoot / "data").string(), 0777, false, "other users can write to it"},
      {"the common folder writable by all", CommonFolder(), 0777, false, "other users can write to it"},
      {"the data folder another user's", UserFolder(), 0700, true, "it belongs to another user (nobody)"},
  };
  passwd* nobody = getpwnam("nobody");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder to another user takes root rights, so without them, or without that account,
    // the row is passed over.
    if (c.toNobody && (geteuid() != 0 || !nobody)) continue;
    std::error_code ec;
    // Both trees are built anew, because the row before left a folder with a changed mode or
    // owner, and that could be reported in place of this row's.
    std::filesystem::remove_all(mRoot / "data", ec);
    std::filesystem::remove_all(mRoot / "config", ec);
    std::filesystem::create_directories(UserFolder());
    std::filesystem::create_directories(CommonFolder());
    // create_directories makes folders with a mode that depends on the process umask. Setting each
    // level to 0700 leaves the one changed below as the only reason for a refusal.
    for (const std::string& f : {UserFolder(), CommonFolder(), (mRoot / "data" / "Quellor").string(),
                                 (mRoot / "config" / "Quellor").string(), (mRoot / "data").string(),
                                 (mRoot / "config").string()})
      chmod(f.c_str(), 0700);
    // chmod is not filtered by the umask, so the write bits of 0777 or 0770 really are set.
    ASSERT_EQ(chmod(c.folder.c_str(), c.mode), 0);
    if (c.toNobody) {
      ASSERT_EQ(chown(c.folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    host::sim::Reset();
    Journal().clear();
    EXPECT_EQ(Run("", nullptr), 1);
    EXPECT_EQ(IndexOf("main"), -1);
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "/logfile.txt"));
    // Not even the lock file may appear, so the folders have to be checked before the lock is
    // taken.
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "/" + host::kDataFolderLockName));
    ASSERT_EQ(host::sim::Boxes().size(), 1u);
    std::string text = host::sim::Boxes()[0].text;
    for (char& ch : text)
      if (ch == '\n') ch = ' ';
    EXPECT_NE(text.find("is not safe to use"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST_F(PlatformTest, TheRunningInstanceComesForwardWhenAsked) {
  Run("", [&](TPlatform* p, const char*) {
    // Forgets the calls of start-up, so a "Raise" found below can only come from the request.
    host::sim::ClearCalls();
    EXPECT_TRUE(host::AskWindowClass(GetWindowClassName().c_str(), 'F'));
    // The request only waits at first; the pump has to run once for the window to be raised.
    Drain(p);
    EXPECT_TRUE(host::sim::Called("Raise"));
  });
}

TEST_F(PlatformTest, RandIsTheFifteenBitGeneratorSeededFromTheClock) {
  // Set before Run, because the seed is taken from the clock during start-up.
  host::SetFakeTime(123456);
  std::vector<int> got;
  Run("", [&](TPlatform* p, const char*) {
    for (int i = 0; i < 1000; ++i) got.push_back(p->Rand());
  });
  // The seed is computed as start-up does it: 123456 * 8627 = 1065054912, and the remainder by
  // 104729 is 65711. The 1000 numbers after it must match one by one.
  host::crt_srand((unsigned)((123456ull * 8627u) % 104729u));
  for (int i = 0; i < 1000; ++i) {
    int want = host::crt_rand();
    ASSERT_EQ(got[(size_t)i], want) << i;
    ASSERT_GE(got[(size_t)i], 0);
    // 32767 is 2 to the power of 15, less 1, the largest value of a 15-bit generator.
    ASSERT_LE(got[(size_t)i], 32767);
  }
}

// The platform's own time and the free function must agree, both at the start and after the fake
// clock moves on by 250 ms.
TEST_F(PlatformTest, TimedTasksRunOnThePlatformTime) {
  Run("", [&](TPlatform* p, const char*) {
    int32_t t0 = p->GetTime();
    EXPECT_EQ(GetPlatformTime(), t0);
    host::AdvanceFakeTime(250);
    EXPECT_EQ(p->GetTime(), t0 + 250);
    EXPECT_EQ(GetPlatformTime(), t0 + 250);
  });
}

TEST_F(PlatformTest, FindFileLooksInTheAssetsFirstAndRemembers) {
  // The stream is a temporary, so the file is written and closed by the end of the statement.
  std::ofstream(mProgramDir / "assets" / "a.txt") << "assets";
  std::ofstream(mProgramDir / "plain.txt") << "plain";
  Run("", [&](TPlatform* p, const char*) {
    std::string folder = std::filesystem::canonical(mProgramDir).string();
    str a = p->FindFile("a.txt");
    EXPECT_EQ(std::string(a.c_str()), folder + "/assets/a.txt");
    // Remembered: found again after the file has gone.
    std::filesystem::remove(mProgramDir / "assets" / "a.txt");
    // The same path comes back although the file is gone, so a found path is stored and not looked
    // up on disk again. A caller can therefore receive a path that no longer opens.
    EXPECT_EQ(p->FindFile("a.txt"), a);
    // A plain name is found in the program's folder (the current one), and its path says so.
    EXPECT_EQ(std::string(p->FindFile("plain.txt").c_str()), folder + "/plain.txt");
    // Windows separators work.
    std::filesystem::create_directories(mProgramDir / "assets" / "sub");
    std::ofstream(mProgramDir / "assets" / "sub" / "b.txt") << "b";
    EXPECT_EQ(std::string(p->FindFile("sub\\b.txt").c_str()), folder + "/assets/sub/b.txt");
    // Missing: empty, and a later call looks again.
    EXPECT_TRUE(p->FindFile("late.txt").empty());
    std::ofstream(mProgramDir / "assets" / "late.txt") << "x";
    EXPECT_FALSE(p->FindFile("late.txt").empty());
    // Filled in first, so that the empty path below shows that a failed OpenFile clears it.
    str path = "unchanged";
    EXPECT_EQ(p->OpenFile("", &path), nullptr);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(p->OpenFile("nowhere.txt", &path), nullptr);
    EXPECT_TRUE(path.empty());
  });
}

TEST_F(PlatformTest, DirIteratorListsFilesOnly) {
  std::filesystem::create_directories(mRoot / "onlydirs" / "a");
  std::filesystem::create_directories(mRoot / "onlydirs" / "b");
  // Holds nothing but subfolders, so the first call must already answer false. This path has no
  // slash at the end and the one below has, and both forms must work.
  TDirIterator none((mRoot / "onlydirs").c_str());
  char buf[64];
  EXPECT_FALSE(none.NextFile(buf, sizeof buf));

  std::filesystem::create_directories(mRoot / "mixed" / "sub");
  std::ofstream(mRoot / "mixed" / "one.lua") << "";
  std::ofstream(mRoot / "mixed" / "two_long_name.lua") << "";
  TDirIterator it(((mRoot / "mixed").string() + "/").c_str());
  std::vector<std::string> names;
  while (it.NextFile(buf, 8)) names.push_back(buf);
  // A directory gives its entries in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  // A size of 8 leaves room for seven characters and the zero byte: "one.lua" just fits, and
  // "two_long_name.lua" is cut to "two_lon".
  EXPECT_EQ(names, (std::vector<std::string>{"one.lua", "two_lon"}));
}

TEST_F(PlatformTest, UserDataFolderReportsTheLengthItNeeds) {
  char small[4];
  // A buffer that is too small yields the size needed, a null name or buffer yields -1, and
  // success yields 0. A caller can thus ask once, allocate and ask again.
  int need = GetUserDataFolder(false, "Skyvolt", small, sizeof small);
  std::string want = UserFolder() + "/";
  // The folder comes with a slash at its end, and the size counts the zero byte, hence the 1.
  EXPECT_EQ(need, (int)want.size() + 1);
  EXPECT_EQ(GetUserDataFolder(false, nullptr, small, 4), -1);
  EXPECT_EQ(GetUserDataFolder(false, "Skyvolt", nullptr, 4), -1);
  std::vector<char> buf((size_t)need);
  EXPECT_EQ(GetUserDataFolder(false, "Skyvolt", buf.data(), need), 0);
  EXPECT_EQ(std::string(buf.data()), want);
}

TEST(Guid, GuidToStringIsThirtyTwoHexDigits) {
  str a = GuidToString(), b = GuidToString();
  EXPECT_EQ(a.length(), 32);
  // Digits must be in lower case and without dashes or braces; 32 of them stand for 128 bits.
  for (int i = 0; i < a.length(); ++i) EXPECT_TRUE(std::isxdigit((unsigned char)a.at(i)) && !std::isupper(a.at(i)));
  EXPECT_NE(a, b);
}

TEST(CommandLine, RebuiltFromArgvWithTheLinkFormJoined) {
  // The link comes as an argument of its own after "/url". The two are joined with "=", so the
  // rest of start-up meets one form only, and the program's own name is left out.
  const char* link[] = {"skyvolt", "-nostart", "-mult", "/url", "skv://join?room=1&g=2"};
  EXPECT_EQ(std::string(BuildCommandLine(5, const_cast<char**>(link)).c_str()),
            "-nostart -mult /url=skv://join?room=1&g=2");
  // A link that is already joined passes unchanged, and an argument with a blank is put in quotes
  // as a whole, so it can still be told apart from its neighbours.
  const char* plain[] = {"skyvolt", "/url=skv://x", "-host=/usr/bin/web browser"};
  EXPECT_EQ(std::string(BuildCommandLine(3, const_cast<char**>(plain)).c_str()),
            "/url=skv://x \"-host=/usr/bin/web browser\"");
  const char* none[] = {"skyvolt"};
  EXPECT_TRUE(BuildCommandLine(1, const_cast<char**>(none)).empty());
}

// Uses the platform's real sound manager instead of the fake and follows it through the host's
// mute, minimise and restore, and the end of the platform.
TEST_F(PlatformTest, TheSoundManagerInItsSlot) {
  TPlatformFactories f = AllFakes();
  f.sound = &CreatePlatformSoundManager;
  SetPlatformFactories(f);
  HWND host = host::sim::CreateForeignWindow(800, 600);
  std::ofstream(mProgramDir / "assets" / "snd.txt") << "x";
  Run("-wnd=" + Hex(host) + " -kzo", [&](TPlatform* p, const char*) {
    HostSession::SendSessionReady();  // as the first event would, then the host lets us run
    HostSession::EndPause();
    TSoundManager* manager = GetPlatformSoundManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetSoundHost()->GetSoundManager(), manager);
    EXPECT_EQ(GetSoundHost()->GetWindow(), (void*)p->GetWindow());
    // Given without a folder, the name is still found in the assets, so files for sound go through
    // the platform's lookup.
    FILE* f = GetSoundHost()->OpenFile("snd.txt");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    manager->SetMasterVolume(0.8f);
    SendMessageA(p->GetWindow(), kHostMessage, 2, 0);  // the host mutes
    // Asking for volume -1 gives the master volume: 0 while muted, and the 0.8 set above once the
    // host restores it.
    EXPECT_FLOAT_EQ(manager->GetVolume(-1), 0.0f);
    SendMessageA(p->GetWindow(), kHostMessage, 3, 0);
    EXPECT_FLOAT_EQ(manager->GetVolume(-1), 0.8f);
    host::sim::Send(WM_SIZE, SIZE_MINIMIZED);
    Drain(p);
    EXPECT_FALSE(manager->IsActive());
    host::sim::Send(WM_SIZE, SIZE_RESTORED);
    Drain(p);
    EXPECT_TRUE(manager->IsActive());
  });
  EXPECT_EQ(GetPlatformSoundManager(), nullptr);
  // Once the platform has ended, the standalone sound host is back in place, so later users do not
  // reach into a platform that is gone.
  EXPECT_EQ(GetSoundHost(), GetStandaloneSoundHost());
}
