/*
 * Starts the engine, owns the process-wide platform and passes the engine's drawing calls to the
 * current display handler. RunEngine reads the switches, makes the TPlatformData, wraps it in a
 * TPlatform, then brings up window, sound and display in that order before it calls the main
 * function. TPlatform holds nearly all its state in that data object and deletes it in its
 * destructor, so after construction the two live and die together. A start that fails sets the
 * exit flag in the data, which RunEngine tests after each of the two constructors. A separate
 * thread moves the software cursor and reads the display and window manager pointers through
 * atomics.
 */
#include "engine/platform/platform.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/base/os/folders.h"
#include "engine/display/displayhandler.h"
#include "engine/display/displayhost.h"
#include "host/win32/clock.h"
#include "host/win32/crt.h"
#include "host/win32/folders.h"
#include "host/win32/guid.h"
#include "host/win32/instance.h"
#include "host/win32/version.h"
#include "engine/platform/hostsession.h"
#include "engine/base/log.h"
#include "engine/platform/platformdata.h"
#include "engine/script/script.h"
#include "engine/base/thread.h"

namespace {
// Set by the TPlatformData constructor. It serves both to find the window of a copy already
// running and to register this copy's own class, so the two uses must keep the same text.
str gWindowClassName;
// Makers for the replaceable parts. Each entry is tested before use, so a null one leaves that
// part out; the window manager's and font cache's makers are called as early as the TPlatformData
// constructor, so set them before RunEngine.
TPlatformFactories gFactories;

// Appears in the log line alone; what the thread asks the system for is the niceness below.
constexpr int kCursorThreadPriority = 15;
// The niceness that stands for it on Linux.
constexpr int kCursorNiceness = -10;
// How often the cursor moves: the cursor thread's turn.
constexpr int kCursorStepMs = 16;

// Falls back to the raw clock when no platform exists, so the value jumps when a platform comes or
// goes: platform time counts from the start, the raw clock does not.
int32_t PlatformTimeSource() {
  TPlatform* p = GetPlatform();
  return p ? p->GetTime() : (int32_t)timeGetTime();
}

// Scripts and compiled scripts find their files where every asset is found.
str PlatformFileLookup(const str& name) {
  TPlatform* p = GetPlatform();
  return p ? p->FindFile(name) : str();
}

// A plain substring search, not a match of whole words: the text counts wherever it stands in the
// line, even inside a longer argument.
bool Has(const std::string& line, const char* what) { return line.find(what) != std::string::npos; }

// Removes all trailing slashes but leaves a lone "/" as it is: "/a/b//" becomes "/a/b". Folder
// comparisons and the walk in DataFolderIsPrivate depend on this form.
std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A data folder and the folders above it up to the base it was made in:
// another user who could change any of them could read or replace what we
// write there.
bool DataFolderIsPrivate(const std::string& folder, std::string base, std::string* why) {
  // The walk below ends by comparing lengths, so a trailing slash on the base would make it stop
  // one folder too early.
  base = StripSlash(base);
  std::string at = folder;
  for (;;) {
    std::string reason;
    if (!host::FolderIsPrivate(at, &reason)) {
      *why = "Skyvolt cannot start: the data folder " + folder + " is not safe to use: " +
             (at == folder ? std::string() : "the folder above it, " + at + ", ") + reason +
             ". Skyvolt keeps no player's data there.";
      return false;
    }
    // With folder "/h/u/share/game" and base "/h/u/share", the first round checks the folder, the
    // second the base itself, and then the lengths are equal and the walk ends. The base is thus
    // checked too, but nothing above it.
    if (at.size() <= base.size()) return true;
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    at = at.substr(0, slash);
  }
}


}  // namespace

// Keeps the software cursor moving independently of the frame rate.
class TCursorThread : public TThread {
 public:
  explicit TCursorThread(TPlatformData* data) : mData(data) {}
  // Stops the thread here, while this class's members still exist; Run uses the mutex, the reason
  // and the data pointer until it returns.
  ~TCursorThread() override { Stop(); }
  // Whether the thread got its higher priority: -1 until it has tried.
  int WaitPriorityResult(std::string* reason) {
    // Polls for about half a second at least, then gives up with -1, so a thread that never gets
    // going cannot hold up the start.
    for (int i = 0; i < 500 && mPriority.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Run stores the reason and the result under this same lock. Seeing a result and then taking
    // the lock therefore guarantees that the reason is complete.
    std::lock_guard<std::mutex> lock(mReasonLock);
    *reason = mReason;
    return mPriority.load();
  }
  void Run(TStopFlag* stop) override {
    {
      std::string reason;
      // Done on the new thread itself, since the call changes the priority of the thread that
      // makes it. That is why the starter has to wait for the answer.
      bool raised = RaiseCurrentThreadPriority(kCursorNiceness, &reason);
      std::lock_guard<std::mutex> lock(mReasonLock);
      mReason = raised ? std::string() : reason;
      mPriority.store(raised ? 1 : 0);
    }
    while (!*stop) {
      // Both pointers are read afresh in each round, because the main thread may fill or empty the
      // slots while this loop runs.
      TDisplayHandler* display = mData->mDisplayHandler.load();
      TPlatformWindowManager* wm = mData->mWindowManager.load();
      if (display && wm && !wm->IsMoviePlaying()) {
        TPoint drawn = display->DrawCursor(-1, -1);
        // A result of -1 slows the loop from 16 ms to 250 ms until a draw returns another
        // position.
        Pause(drawn.mX == -1 ? 250 : kCursorStepMs);
      } else {
        Pause(kCursorStepMs);
      }
    }
  }

 private:
  TPlatformData* mData;
  std::atomic<int> mPriority{-1};
  std::mutex mReasonLock;
  std::string mReason;
};

void SetPlatformFactories(const TPlatformFactories& factories) { gFactories = factories; }

const str& GetWindowClassName() { return gWindowClassName; }

// Drops separators and colons and lowers ASCII capitals, so the path can be part of a mutex or
// class name: "/opt/Game/Run" gives "optgamerun". Other bytes pass through unchanged.
std::string InstanceNameFromPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' || c == ':' || c == '/') continue;
    out += (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  }
  return out;
}

// ---- TPlatformData

TPlatformData* TPlatformData::Create(HINSTANCE instance, const char* commandLine, int show, bool allowSeveral) {
  // The product is taken in 64 bits because it would overflow 32. The seed falls in 0 to 104728: a
  // clock of 1000 gives 8627000, and modulo 104729 that is 39222.
  host::crt_srand((unsigned)(((uint64_t)timeGetTime() * 8627u) % 104729u));
  return new TPlatformData(instance, commandLine, show, allowSeveral);
}

TPlatformData::TPlatformData(HINSTANCE instance, const char* commandLine, int show, bool allowSeveral)
    : mInstance(instance), mCommandLine(commandLine ? commandLine : ""), mShowCommand(show) {
  if (gFactories.windowManager) mWindowManager = gFactories.windowManager();
  mAssetCache = new TAssetCache;
  SetAssetCache(mAssetCache);
  mStringTable = new TStringTable;
  if (gFactories.fontCache) mFontCache.reset(gFactories.fontCache());

  // The program's path and folder; the current folder becomes the program's.
  std::string path = host::ProgramPath();
  // Resolving links makes copies started through different links agree on one path, and so on one
  // instance name and one assets folder.
  mProgramPath = RealPath(path);
  if (mProgramPath.empty()) mProgramPath = path;
  size_t slash = mProgramPath.rfind('/');
  mProgramFolder = slash == std::string::npos ? std::string("./") : mProgramPath.substr(0, slash + 1);
  // Must be read before the change of folder below, after which the folder the user started from
  // can no longer be asked for.
  mStartFolder = CurrentFolder();
  if (!ChangeFolder(mProgramFolder)) LogMessage("Cannot enter the program folder %s", mProgramFolder.c_str());

  mInstanceName = InstanceNameFromPath(mProgramPath);
  std::string mutexName = mInstanceName + "_MUTEX";
  gWindowClassName = str((mInstanceName + "_WNDCLASS").c_str());

  if (!allowSeveral) {
    // Clears any older error first, so that ERROR_ALREADY_EXISTS below can come from the mutex
    // call alone.
    SetLastError(0);
    mInstanceMutex = host::CreateInstanceMutex(mutexName.c_str());
    // Another copy holds the mutex: bring its window forward, if it has one yet, and end this
    // copy.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      HWND other = FindWindowA(gWindowClassName.c_str(), nullptr);
      if (other) {
        SetForegroundWindow(other);
        ShowWindow(other, SW_SHOWNORMAL);
      }
      host::ExitProcess(0);
      // Covers an ExitProcess that returns. RunEngine sees the flag, deletes the data and leaves
      // with this code; the assets folder and start time below are never set in that case.
      mExit = true;
      mExitCode = 0;
      return;
    }
  }

  mAssetsFolder = mProgramFolder + "assets/";
  // The zero point of TPlatform::GetTime.
  mStartTime = timeGetTime();
}

TPlatformData::~TPlatformData() {
  if (mFontCache) mFontCache->Clear();
  mFontCache.reset();
  // Normally gone already (the platform's shut-down); not when start-up ended early.
  delete mWindowManager.exchange(nullptr);
  delete mStringTable;
  // Clears the global pointer before the cache is deleted, but leaves it alone if another cache
  // has taken its place.
  if (GetAssetCache() == mAssetCache) SetAssetCache(nullptr);
  delete mAssetCache;
  if (mInstanceMutex) host::CloseInstanceMutex(mInstanceMutex);
}

bool TPlatformData::TrackMouse() {
  // Under Win32 rules a hover request is used up once its message is sent, so the next hover needs
  // another call.
  TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER, mWindow, HOVER_DEFAULT};
  return TrackMouseEvent(&tme) != FALSE;
}

void TPlatformData::ForceForeground() {
  if (!(GetWindowLongPtrA(mWindow, GWL_EXSTYLE) & WS_EX_TOPMOST)) LogMessage("Window does NOT have topmost style");
  HWND fg = GetForegroundWindow();
  if (fg != mWindow) {
    LogMessage("Forcing foreground. Previous foreground window: %x", (unsigned)(uintptr_t)fg);
    if (!SetForegroundWindow(mWindow)) LogMessage("Error using BringWindowToTop: %x", (unsigned)GetLastError());
  }
  SetActiveWindow(mWindow);
  RECT r;
  if (GetWindowRect(mWindow, &r) && (r.left != 0 || r.top != 0)) ShowWindow(mWindow, SW_SHOWNORMAL);
  HWND top = GetTopWindow(nullptr);
  TDisplayHandler* display = mDisplayHandler.load();
  // If some other window is still on top, ours is moved to the screen's corner at the size of the
  // current viewport. Without a display there is no size to use, and the step is skipped.
  if (top && top != mWindow && IsWindow(top) && display) {
    int x1, y1, x2, y2;
    display->GetViewport(&x1, &y1, &x2, &y2);
    LogMessage("SetWindowPos %d, %d", x2 - x1, y2 - y1);
    if (!SetWindowPos(mWindow, HWND_TOP, 0, 0, x2 - x1, y2 - y1, 0))
      LogMessage("Error using BringWindowToTop: %x", (unsigned)GetLastError());
  }
}

void TPlatformData::Restore() {
  if (TDisplayHandler* d = mDisplayHandler.load()) d->Restore();
}

void TPlatformData::SetCursorMode() {
  if (!mSoftCursorAvailable || !mSoftCursorOn) return;
  if (TDisplayHandler* d = mDisplayHandler.load()) d->SetCursor(mCursorTexture, mCursorHotX, mCursorHotY);
  // With a texture the window's own pointer is switched off, or two would be seen; without one the
  // arrow comes back.
  SetClassCursor(mWindow, mCursorTexture ? nullptr : LoadCursorA(nullptr, IDC_ARROW));
}

// ---- TPlatform

TPlatform** TPlatform::GetInstanceHolder() {
  // The holder is allocated once and never freed, so GetPlatform still has a valid slot to read
  // while static objects are destroyed at exit.
  static TPlatform** holder = new TPlatform*(nullptr);
  return holder;
}

TPlatform* GetPlatform() { return *TPlatform::GetInstanceHolder(); }

TPlatform::TPlatform(TPlatformData* data) : mData(data) {
  *GetInstanceHolder() = this;
  // The instance is already registered by now, although the constructor has far to go. Code called
  // from here on can reach the platform through GetPlatform.
  SetPlatformTimeSource(&PlatformTimeSource);
  TPlatformData* d = mData;
  // The fallback when no version or product name is known. The checks and the lock further down
  // are skipped for a user folder that is the program's own.
  d->mUserFolder = d->mProgramFolder;
  d->mCommonFolder = d->mProgramFolder;

  unsigned parts[4];
  if (host::GetFileVersion(parts)) {
    char v[64];
    std::snprintf(v, sizeof v, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    d->mVersion = v;
    d->mProductName = host::ProductName();
  }
  if (!d->mProductName.empty()) {
    // RunEngine must have set mHosted before this point. A hosted copy gets a subfolder, and with
    // it a lock of its own, so it can run beside a standalone one.
    std::string product = d->mProductName + (d->mHosted ? "/activex" : "");
    char buf[PATH_MAX];
    if (GetUserDataFolder(false, product.c_str(), buf, sizeof buf) == 0) d->mUserFolder = buf;
    if (GetUserDataFolder(true, product.c_str(), buf, sizeof buf) == 0)
      d->mCommonFolder = buf;
    else
      d->mCommonFolder = d->mUserFolder;
  }
  d->mUserFolder = StripSlash(d->mUserFolder);
  d->mCommonFolder = StripSlash(d->mCommonFolder);

  // Only a folder of this user's own, and one copy writing it at a time:
  // before the log, which a refused copy must leave alone.
  std::string lockNote;
  if (d->mUserFolder != StripSlash(d->mProgramFolder)) {
    std::string why;
    if (!DataFolderIsPrivate(d->mUserFolder, host::UserDataFolder(), &why) ||
        (d->mCommonFolder != d->mUserFolder && !DataFolderIsPrivate(d->mCommonFolder, host::CommonDataFolder(), &why))) {
      ReportStartFailure(why.c_str());
      // Leaves the object half built: no log, cursor thread or scripts. RunEngine finds the exit
      // flag and deletes it, so the destructor must cope with parts that were never made.
      return;
    }
    d->mDataFolderLock = host::LockDataFolder(d->mUserFolder, &lockNote);
    if (d->mDataFolderLock == host::kDataFolderInUse) {
      why = "Skyvolt cannot start: the data folder " + d->mUserFolder + " is in use: " + lockNote +
            ". Close the other copy first; a copy started with --multiple needs a data folder of its own "
            "(XDG_DATA_HOME).";
      ReportStartFailure(why.c_str());
      return;
    }
    if (d->mDataFolderLock == host::kDataFolderNoLock) {
      why = "Skyvolt cannot start: the data folder " + d->mUserFolder + " cannot be locked for this copy: " +
            lockNote + ".";
      ReportStartFailure(why.c_str());
      return;
    }
  }

  if (!d->mHosted) InitLog(str(d->mUserFolder.c_str()));
  // A read-only folder: nothing of ours can be saved there (the player is
  // told when a save fails), so there is nothing another copy could undo.
  if (d->mDataFolderLock == host::kDataFolderReadOnly)
    LogMessage("The data folder takes no new files, so it is used without a lock: %s", lockNote.c_str());

  TScript::SetFileLookup(&PlatformFileLookup);
  TPlatformWindowManager* wm = d->mWindowManager.load();
  if (gFactories.windowScript) {
    TPlatformWindowScript* script = gFactories.windowScript();
    // The window manager takes the script over; without a manager nobody would, so it is deleted
    // here.
    if (wm)
      wm->SetScript(script);
    else
      delete script;
  }

  // Label lookup is switched on only when the table has loaded.
  if (d->mStringTable->Load(str((d->mProgramFolder + "assets/strings.xml").c_str())) && wm) wm->SetLabelLookup(true);

  LogMessage("%s, version %s.", d->mProductName.c_str(), d->mVersion.c_str());

  d->mCursorThread = new TCursorThread(d);
  d->mCursorThread->Start();
  // Linux lets a thread run sooner (a lower niceness) only where the process
  // is permitted to; otherwise the log says so.
  std::string reason;
  int priority = d->mCursorThread->WaitPriorityResult(&reason);
  if (priority == 1)
    LogMessage("Started thread and set thread priority (%d)", kCursorThreadPriority);
  else
    LogMessage("Started thread; thread priority not set (%s)", priority == 0 ? reason.c_str() : "no answer");

  LogMessage("User data dir: %s", d->mUserFolder.c_str());
  LogMessage("Common data dir: %s", d->mCommonFolder.c_str());
}

TPlatform::~TPlatform() {
  TPlatformData* d = mData;
  d->mCursorTexture.reset();
  if (d->mCursorThread) {
    // Must come before the window manager and the display handler go.
    d->mCursorThread->Stop();  // flag, then join: it reads the objects deleted next
    delete d->mCursorThread;
    d->mCursorThread = nullptr;
  }
  delete d->mWindowManager.exchange(nullptr);
  d->mMainList.DeleteAll();
  delete d->mSoundManager;
  d->mSoundManager = nullptr;
  delete d->mFontRasteriser;
  d->mFontRasteriser = nullptr;
  // Lets go of a cursor set during the deletions above, before the display handler is deleted in
  // the next step.
  d->mCursorTexture.reset();
  SetDisplayHandler(nullptr);
  if (d->mWindow) {
    // Clears the window's pointer to the data first, so a message sent during DestroyWindow finds
    // null there and not an object about to be deleted.
    SetWindowLongPtrA(d->mWindow, 0, 0);
    DestroyWindow(d->mWindow);
    d->mWindow = nullptr;
  }
  *GetInstanceHolder() = nullptr;
  // The script and time hooks are unhooked before the data goes, as both lead back to the
  // platform.
  TScript::SetFileLookup(nullptr);
  SetPlatformTimeSource(nullptr);
  // Released near the very end, when the objects deleted above can no longer write to the folder
  // another copy may now take.
  host::UnlockDataFolder(d->mDataFolderLock);
  delete d;
}

namespace {
// A message box as wide as its text would leave the screen: lines of about
// 70 characters, broken at blanks (a long path keeps a line of its own).
std::string WrapForBox(const std::string& text) {
  // A word joins the line while the total, blank included, is at most 70: after 60 characters a
  // word of 9 fits, one of 10 starts a new line. Runs of blanks shrink to one, and no line begins
  // with a blank.
  const size_t kWidth = 70;
  std::string out, line, word;
  auto flushWord = [&]() {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ')
      flushWord();
    else
      word += c;
  }
  // The last word has no blank after it, so the loop leaves it pending.
  flushWord();
  return out + line;
}
}  // namespace

// Works at any stage of the start, since the log and the box are each used only if available. It
// just sets the flag and returns; the caller has to stop by itself.
void TPlatform::ReportStartFailure(const char* text) {
  const char* t = text ? text : "";
  std::fprintf(stderr, "%s\n", t);
  std::fflush(stderr);
  if (!GetLogPath().empty()) LogMessage("Start-up failed: %s", t);
  if (host::DisplayServerNamed()) MessageBoxA(nullptr, WrapForBox(t).c_str(), "Skyvolt", MB_OK | MB_ICONERROR);
  mData->mExit = true;
  mData->mExitCode = 1;
}

int TPlatform::GetExitCode() { return mData->mExitCode; }

bool TPlatform::CreateAppWindow() {
  TPlatformData* d = mData;
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WndProc;
  // Room for one pointer in each window, filled with the data once creation has succeeded.
  // Messages that arrive during CreateWindowExA find it zero.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = d->mInstance;
  wc.hIcon = LoadIconA(d->mInstance, 99);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = gWindowClassName.c_str();
  RegisterClassA(&wc);

  // RunEngine tested this window earlier, but the host may have closed it since.
  if (d->mHostWindow && !IsWindow(d->mHostWindow)) {
    LogMessage("Error: mExternalWindowParent is lost, exiting!");
    host::ExitProcess(-1);
    return false;
  }
  if (d->mHosted)
    d->mWindow = CreateWindowExA(0, gWindowClassName.c_str(), "Quellor", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100,
                                 d->mHostWindow, nullptr, d->mInstance, nullptr);
  else
    d->mWindow = CreateWindowExA(WS_EX_APPWINDOW, gWindowClassName.c_str(), "Quellor",
                                 WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 0, 0, 100, 100, nullptr,
                                 nullptr, d->mInstance, nullptr);
  if (!d->mWindow) {
    // Not a case the game can run in (no display server, for one).
    LogMessage("Error: the game window cannot be created, exiting!");
    host::ExitProcess(-1);
    return false;
  }
  HMENU menu = GetSystemMenu(d->mWindow, FALSE);
  EnableMenuItem(menu, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
  for (UINT i = 0; i < 4; ++i) EnableMenuItem(menu, i, MF_BYPOSITION | MF_GRAYED);
  SetWindowLongPtrA(d->mWindow, 0, (LONG_PTR)d);
  SetActiveWindow(d->mWindow);
  return true;
}

void TPlatform::StartSoundManager() {
  TPlatformData* d = mData;
  // A second call does nothing, and without a sound maker the game runs silent. The window must
  // exist by now, as Start receives its handle.
  if (d->mSoundManager || !gFactories.sound) return;
  d->mSoundManager = gFactories.sound();
  if (d->mSoundManager) d->mSoundManager->Start(d->mWindow);
}

void TPlatform::CreateDisplayHandler() {
  if (!gFactories.display) return;
  // The handler reads its settings through the host as it is made.
  SetDisplayHost(PlatformDisplayHost());
  SetDisplayHandler(gFactories.display());
}

TPlatformWindowManager* TPlatform::GetWindowManager() { return mData->mWindowManager.load(); }
TStringTable* TPlatform::GetStringTable() { return mData->mStringTable; }
TPlatformSound* TPlatform::GetSoundManager() { return mData->mSoundManager; }
TDisplayHandler* TPlatform::GetDisplayHandler() { return mData->mDisplayHandler.load(); }
void TPlatform::SetDisplayHandler(TDisplayHandler* handler) {
  TDisplayHandler* old = mData->mDisplayHandler.exchange(handler);
  // Setting the same handler again must not delete it. Null over null goes on, so that the display
  // host is still cleared at the end.
  if (old == handler && handler) return;
  if (handler) {
    if (!GetDisplayHost()) SetDisplayHost(PlatformDisplayHost());
    ::SetDisplayHandler(handler);
  }
  if (old) {
    // Device surfaces must not outlive the device.
    mData->mAssetCache->ReleaseAll();
    // When a new handler was given, the global already points to it and must stay; it is cleared
    // only if it still names the one about to be deleted.
    if (::GetDisplayHandler() == old) ::SetDisplayHandler(nullptr);
    delete old;
  }
  // Takes back the platform's own host only; a host that someone else installed stays.
  if (!handler && GetDisplayHost() == PlatformDisplayHost()) SetDisplayHost(nullptr);
}
TPlatformFontRasteriser* TPlatform::GetFontRasteriser() { return mData->mFontRasteriser; }
TPlatformFontCache* TPlatform::GetFontCache() { return mData->mFontCache.get(); }
TAssetCache* TPlatform::GetAssetCacheObject() { return mData->mAssetCache; }
void TPlatform::SetUserData(void* data) { mData->mUserData = data; }
void* TPlatform::GetUserData() { return mData->mUserData; }

bool TPlatform::GetDataDirectory(char* buffer, size_t size, bool common) {
  if (!buffer || size == 0) return false;
  const std::string& f = common ? mData->mCommonFolder : mData->mUserFolder;
  // The ending zero byte counts: a folder of 10 characters needs a buffer of 11.
  if (f.size() + 1 > size) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, f.c_str(), f.size() + 1);
  return true;
}

str TPlatform::GetDataDirectory(bool common) {
  return str((common ? mData->mCommonFolder : mData->mUserFolder).c_str());
}

const char* TPlatform::GetVersion() { return mData->mVersion.c_str(); }
bool TPlatform::IsScreenSaver() { return mData->mScreenSaver; }
bool TPlatform::GetWindowScale(float* scale) {
  // The scale is filled in either way; the result says whether the game is hosted, not whether the
  // call worked.
  if (scale) *scale = mData->mWindowScale;
  return mData->mHosted;
}
void TPlatform::SetWindowTitle(const char* text) { SetWindowTextA(mData->mWindow, text); }
void TPlatform::PostQuit(int code) { PostQuitMessage(code); }
void TPlatform::Sleep(int ms) {
  if (ms < 0) ms = 0;
  TDisplayHandler* display = mData->mDisplayHandler.load();
  // Only the main thread may present; other threads just wait.
  if (!display || std::this_thread::get_id() != mData->mMainThread) {
    ::Sleep((DWORD)ms);
    return;
  }
  // The main thread blocks here (restore waits, blocking fetches): the
  // pointer keeps moving at the cursor thread's rate all the same.
  do {
    // A wait of 40 ms runs as 16, 16 and 8. Since the test is at the end, even a wait of 0
    // refreshes and presents the pointer once.
    int step = ms < kCursorStepMs ? ms : kCursorStepMs;
    ::Sleep((DWORD)step);
    ms -= step;
    host::RefreshPointer();
    display->PresentCursor();
  } while (ms > 0);
}
int TPlatform::Rand() { return host::crt_rand(); }
void TPlatform::CreateGuid(uint32_t words[4]) { ::CreateGuid(words); }

int32_t TPlatform::GetTime() {
  // Unsigned arithmetic keeps the difference right when the clock wraps: a start at 0xFFFFFF00 and
  // a clock of 0x100 give 512 ms. With a clock of 10000, a start of 4000 and 1500 ms paused, the
  // result is 4500.
  return (int32_t)(timeGetTime() - mData->mStartTime - HostSession::GetPausedTime());
}

void TPlatform::AddTask(TTask* task) { mData->mMainList.Add(task); }
bool TPlatform::RemoveTask(TTask* task) { return mData->mMainList.Remove(task); }
void TPlatform::AddRestoreTask(TTask* task) { mData->mRestoreList.Add(task); }
TTaskList* TPlatform::GetMainTaskList() { return &mData->mMainList; }
str TPlatform::FindFile(const str& name) { return mData->FindFile(name); }
FILE* TPlatform::OpenFile(const str& name, str* fullPath) { return mData->OpenFile(name, fullPath); }
HWND TPlatform::GetWindow() { return mData->mWindow; }

// ---- Drawing bridge

void TPlatform::SetDisplay(int width, int height, bool fullscreen) {
  TPlatformData* d = mData;
  TPlatformWindowManager* wm = d->mWindowManager.load();
  // Only the first call sizes the root; later mode changes keep the one that exists.
  if (wm && !wm->HasRoot()) wm->CreateRoot(width, height);
  d->mWindowScale = 1.0f;
  if (d->mHosted) {
    RECT r{0, 0, 0, 0};
    GetClientRect(d->mHostWindow, &r);
    // A host area 400 pixels wide gives 0.5, one of 800 gives 1. Height plays no part.
    d->mWindowScale = (float)(r.right - r.left) * 0.00125f;
    fullscreen = false;
  } else if (d->mScreenSaver) {
    fullscreen = true;
  }
  TDisplayHandler* display = d->mDisplayHandler.load();
  if (display) display->SetDisplay(width, height, fullscreen, false, false, d->mHosted);
  // The rasteriser calibrates on the display, so it waits for a mode that worked.
  if (!d->mFontRasteriser && display && display->IsDeviceReady() && gFactories.fontRasteriser) {
    d->mFontRasteriser = gFactories.fontRasteriser();
    if (d->mFontRasteriser) d->mFontRasteriser->Calibrate();
  }
}

bool TPlatform::BeginDraw(bool flag) {
  TDisplayHandler* display = mData->mDisplayHandler.load();
  if (!display || !display->BeginDraw(flag)) return false;
  // Restore tasks wait for the first frame that really begins after RestoreAssets, so they run
  // while drawing is possible. If BeginDraw fails, the flag stays set for the next try.
  if (mData->mRestored) {
    mData->mRestoreList.Run(kPassUpdate);
    mData->mRestored = false;
  }
  return true;
}

void TPlatform::EndDraw(bool flag) {
  TDisplayHandler* display = mData->mDisplayHandler.load();
  if (display) display->EndDraw(flag);
  TPlatformData* d = mData;
  DWORD now = timeGetTime();
  d->mFrameTimes[d->mFrameIndex] = now;
  d->mFrameIndex = (d->mFrameIndex + 1) % 15;
  if (d->mFrameIndex == 0) {
    DWORD span = now - d->mFrameTimes[0];
    if (span) d->mFrameRate = 15000.0 / span;
    // There is no debugger output to feed; the rate stays readable in the data.
    if (now - d->mLastFpsTime > 1000) d->mLastFpsTime = now;
  }
}

bool TPlatform::Begin2d() {
  // A nested call is refused but leaves the outer 2d state on. A caller that got false must not
  // call End2d, or it would end the outer one.
  if (mData->mIn2d) {
    LogMessage("Begin2d called when already in Begin2d state");
    return false;
  }
  TDisplayHandler* display = mData->mDisplayHandler.load();
  mData->mIn2d = display && display->Begin2d();
  return mData->mIn2d;
}

void TPlatform::End2d() {
  if (!mData->mIn2d) {
    LogMessage("End2d called when not in Begin2d state");
    return;
  }
  if (TDisplayHandler* display = mData->mDisplayHandler.load()) display->End2d();
  // Cleared even when the display has gone in between, so the next Begin2d is not refused.
  mData->mIn2d = false;
}

void TPlatform::DrawVertices(int primitive, const TVertexBatch& batch) {
  if (!mData->mIn2d) {
    LogMessage("DrawVertices called when not in Begin2d or Begin3d state");
    return;
  }
  if (TDisplayHandler* display = mData->mDisplayHandler.load()) display->DrawVertices(primitive, batch);
}

void TPlatform::DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) {
  if (!mData->mIn2d) {
    LogMessage("DrawIndexedVertices called when not in Begin2d or Begin3d state");
    return;
  }
  if (TDisplayHandler* display = mData->mDisplayHandler.load())
    display->DrawIndexedVertices(primitive, batch, indices, count);
}

void TPlatform::SetCursor(const boost::shared_ptr<TTexture>& texture, int hotX, int hotY) {
  // Stored even while the software cursor is off or no display exists, so a later SetCursorMode
  // can still apply it.
  mData->mCursorTexture = texture;
  mData->mCursorHotX = hotX;
  mData->mCursorHotY = hotY;
  mData->SetCursorMode();
}

// Returns from the method that uses it on both paths, so nothing after it runs. Methods without a
// result pass void() as the fallback.
#define SKV_DISPLAY(call, fallback)                                \
  do {                                                             \
    TDisplayHandler* display_ = mData->mDisplayHandler.load();    \
    if (display_) return display_->call;                           \
    return fallback;                                               \
  } while (0)

bool TPlatform::SetFullscreen(bool on) { SKV_DISPLAY(SetFullscreen(on), false); }
bool TPlatform::IsFullscreen() { SKV_DISPLAY(IsFullscreen(), false); }
void TPlatform::GetDisplay(int* width, int* height, bool* fullscreen) {
  if (TDisplayHandler* display = mData->mDisplayHandler.load()) return display->GetDisplay(width, height, fullscreen);
  *width = *height = 0;
  *fullscreen = false;
}
// The handler's clip rectangle is what the platform calls a viewport here.
void TPlatform::SetViewport(int x1, int y1, int x2, int y2) { SKV_DISPLAY(SetClipRect(x1, y1, x2, y2), void()); }
void TPlatform::ResetViewport() { SKV_DISPLAY(ResetViewport(), void()); }
void TPlatform::GetViewport(int* x1, int* y1, int* x2, int* y2) {
  if (TDisplayHandler* display = mData->mDisplayHandler.load()) return display->GetViewport(x1, y1, x2, y2);
  *x1 = *y1 = *x2 = *y2 = 0;
}
void TPlatform::SetCullMode(int mode) { SKV_DISPLAY(SetCullMode(mode), void()); }
void TPlatform::SetTextureFilter(int mode) { SKV_DISPLAY(SetTextureFilter(mode), void()); }
void TPlatform::SetBlendMode(int mode) { SKV_DISPLAY(SetBlendMode(mode), void()); }
void TPlatform::FillRect(int x1, int y1, int x2, int y2, const TColor& color,
                         const boost::shared_ptr<TTexture>& target) {
  SKV_DISPLAY(FillRect(x1, y1, x2, y2, color, target), void());
}
void TPlatform::SetTexture(const boost::shared_ptr<TTexture>& texture) { SKV_DISPLAY(SetTexture(texture), void()); }
bool TPlatform::BeginRenderTarget(const boost::shared_ptr<TTexture>& target) {
  SKV_DISPLAY(BeginRenderTarget(target), false);
}
void TPlatform::EndRenderTarget() { SKV_DISPLAY(EndRenderTarget(), void()); }
void TPlatform::OnOutOfVideoMemory() { SKV_DISPLAY(OnLowVideoMemory(), void()); }
// Without a display there is no flip to wait for; false could keep a waiting caller in its loop
// for good.
bool TPlatform::IsFlipDone() { SKV_DISPLAY(IsFlipDone(), true); }
void TPlatform::PresentCursor() { SKV_DISPLAY(PresentCursor(), void()); }

void RestoreAssets() {
  TPlatform* p = GetPlatform();
  if (!p) return;
  TPlatformData* d = p->GetData();
  TDisplayHandler* display = d->mDisplayHandler.load();
  if (!display || !display->IsDeviceReady()) {
    LogMessage("RestoreAssets: DX broken");
    return;
  }
  // Assets come back first, because the restore tasks and the redraw requested below may use them.
  // The tasks themselves run later, in BeginDraw.
  d->mAssetCache->RestoreAll();
  d->mRestored = true;
  if (TPlatformWindowManager* wm = d->mWindowManager.load()) wm->InvalidateRoot();
  d->mDisplayWasReset = true;
}

// ---- Engine start

int RunEngine(HINSTANCE instance, HINSTANCE, const char* commandLine, int show, TMainFunction mainFunction,
              bool allowSeveral) {
  // The tests below use this shortened line, while the main function gets the full one and so
  // still sees the join link.
  std::string line = ProgramSwitches(commandLine ? commandLine : "");
  // A join link ("-nostart -mult /url ...") is no exception: clicked while
  // the game runs, it brings the running copy forward.
  bool several = allowSeveral || Has(line, "-wnd=") || Has(line, "--multiple") || Has(line, "screensaver");
  TPlatformData* data = TPlatformData::Create(instance, commandLine, show, several);
  // No TPlatform owns the data yet, so it is deleted here; once the platform is made, deleting
  // that frees both.
  if (data->mExit) {
    int code = data->mExitCode;
    delete data;
    return code;
  }
  if (Has(line, "screensaver")) data->mScreenSaver = true;
  size_t wnd = line.find("-wnd=");
  if (wnd != std::string::npos) {
    unsigned long handle = 0;
    // Reads the hexadecimal handle after the five characters of the switch: "-wnd=1a2f" gives
    // 6703. If no digits follow, the handle stays 0 and is refused below.
    std::sscanf(line.c_str() + wnd + 5, "%lx", &handle);
    data->mHostWindow = (HWND)(uintptr_t)handle;
    data->mHosted = true;
    if (!handle || !IsWindow(data->mHostWindow)) {
      host::ExitProcess(-1);
      delete data;
      return -1;
    }
  }
  if (Has(line, "-kzo")) {
    HostSession::Enable();
    HostSession::SetHostWindow(data->mHostWindow);
  }
  TPlatform* platform = new TPlatform(data);
  // The constructor cannot return a failure, so its result is read from the flag. The code is
  // copied first because deleting the platform also deletes the data.
  if (data->mExit) {
    int code = data->mExitCode;
    delete platform;
    host::EndWindowing();
    return code;
  }
  if (!platform->CreateAppWindow()) {
    delete platform;
    return -1;
  }
  platform->StartSoundManager();
  platform->CreateDisplayHandler();
  if (mainFunction) mainFunction(platform, commandLine ? commandLine : "");
  // Read before the delete, for it lives in the data the platform takes with it.
  int code = platform->GetExitCode();
  delete platform;
  host::EndWindowing();
  return code;
}

str BuildCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    // The link form "/url <link>" is the same request as "/url=<link>".
    if (arg == "/url" && i + 1 < argc) {
      arg = std::string("/url=") + (argv[i + 1] ? argv[i + 1] : "");
      ++i;
    }
    if (!line.empty()) line += ' ';
    // Arguments with a blank are quoted, so "-a" and "my file" become -a "my file". A link stays
    // bare: cut at "/url=", a quoted one would leave a lone quote among the switches.
    bool quote = arg.find(' ') != std::string::npos && arg.rfind("/url=", 0) != 0;
    line += quote ? "\"" + arg + "\"" : arg;
  }
  return str(line.c_str());
}

std::string ProgramSwitches(const std::string& commandLine) {
  // Without a link, find returns npos and the whole line is kept. With "-mult /url=x --multiple"
  // only "-mult " remains.
  return commandLine.substr(0, commandLine.find("/url="));
}

// ---- GUIDs

void CreateGuid(uint32_t words[4]) {
  GUID g{};
  if (CoCreateGuid(&g) != 0) LogMessage("CreateGuid: no random source");
  unsigned char b[16];
  std::memcpy(b, &g.Data1, 4);
  std::memcpy(b + 4, &g.Data2, 2);
  std::memcpy(b + 6, &g.Data3, 2);
  std::memcpy(b + 8, g.Data4, 8);
  // Builds each word with its lowest byte first, whatever the machine's order. On a little-endian
  // one, Data1 becomes word 0 unchanged, and Data2 0xabcd with Data3 0x4ef0 becomes word 1 as
  // 0x4ef0abcd.
  for (int i = 0; i < 4; ++i)
    words[i] = (uint32_t)b[i * 4] | (uint32_t)b[i * 4 + 1] << 8 | (uint32_t)b[i * 4 + 2] << 16 |
               (uint32_t)b[i * 4 + 3] << 24;
}

str GuidToString() {
  uint32_t w[4];
  CreateGuid(w);
  // Padding each word to eight digits keeps the length at 32 when a word is small. The digits
  // follow the word order above, so Data3 stands before Data2, unlike in the usual dashed form.
  return str::Format("%08x%08x%08x%08x", (unsigned)w[0], (unsigned)w[1], (unsigned)w[2], (unsigned)w[3]);
}
