// The platform's private state, shared by the platform object, the window
// procedure and the event pump.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/base/asset.h"
#include "engine/platform/platform.h"
#include "engine/base/stringtable.h"
#include "engine/base/task.h"

class TCursorThread;

class TPlatformData {
 public:
  // Seeds the C runtime's generator, then constructs. The result may carry
  // an exit request (a second instance): see mExit.
  static TPlatformData* Create(HINSTANCE instance, const char* commandLine, int show, bool allowSeveral);
  TPlatformData(HINSTANCE instance, const char* commandLine, int show, bool allowSeveral);
  ~TPlatformData();
  TPlatformData(const TPlatformData&) = delete;
  TPlatformData& operator=(const TPlatformData&) = delete;

  FILE* OpenFile(const str& name, str* fullPath);
  str FindFile(const str& name);
  bool TrackMouse();
  void ForceForeground();
  void Restore();
  void SetCursorMode();

  // The constructor ended the process (the test back end returns instead).
  bool mExit = false;
  int mExitCode = 0;

  HINSTANCE mInstance = nullptr;
  str mCommandLine;
  int mShowCommand = 0;
  HWND mWindow = nullptr;
  HWND mHostWindow = nullptr;
  bool mScreenSaver = false;
  bool mHosted = false;
  float mWindowScale = 1.0f;

  bool mSoftCursorAvailable = true;
  boost::shared_ptr<TTexture> mCursorTexture;
  int mCursorHotX = 0;
  int mCursorHotY = 0;
  bool mSoftCursorOn = true;

  // Raised by the cursor thread too.
  std::atomic<bool> mDisplayResetPending{false};
  bool mWindowActive = true;
  bool mIn2d = false;
  bool mWindowActivationPending = false;
  bool mClosePending = false;
  bool mAppActive = true;
  bool mAppActivationPending = false;
  bool mRedrawPending = false;

  std::string mAssetsFolder;   // ends in "/"
  std::string mProgramFolder;  // ends in "/"
  std::string mProgramPath;
  std::string mUserFolder;     // no trailing "/"
  std::string mCommonFolder;   // no trailing "/"
  std::string mVersion;
  std::string mProductName;
  std::string mStartFolder;    // the current folder found at start
  std::string mInstanceName;
  std::map<str, str> mPathCache;

  DWORD mStartTime = 0;
  DWORD mFrameTimes[15] = {};
  int mFrameIndex = 0;
  DWORD mLastFpsTime = 0;
  double mFrameRate = 0;

  TCursorThread* mCursorThread = nullptr;

  bool mActivationClick = false;
  int32_t mActivationTime = 0;

  bool mDisplayWasReset = false;
  bool mRestored = false;
  bool mHoverArmed = false;
  bool mMouseLeftPending = false;
  bool mLeaveArmed = false;

  void* mUserData = nullptr;
  std::unique_ptr<TPlatformFontCache> mFontCache;

  // The cursor thread reads these two without a lock.
  std::atomic<TPlatformWindowManager*> mWindowManager{nullptr};
  std::atomic<TDisplayHandler*> mDisplayHandler{nullptr};
  TPlatformFontRasteriser* mFontRasteriser = nullptr;
  TAssetCache* mAssetCache = nullptr;
  TPlatformSound* mSoundManager = nullptr;
  TStringTable* mStringTable = nullptr;

  TTaskList mRestoreList;
  TTaskList mMainList;
  // The thread that made the platform: the only one that draws.
  std::thread::id mMainThread = std::this_thread::get_id();

  HANDLE mInstanceMutex = nullptr;
  // The per-user data folder's lock, held while the platform lives.
  int mDataFolderLock = -1;
};

// The window-class name of the game window (the instance name + "_WNDCLASS").
const str& GetWindowClassName();

LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void HandleActivation(HWND hwnd, bool active);
void HandleActivateApp(HWND hwnd, bool active);
void HandleDisplayChange(HWND hwnd, int bitsPerPixel, int width, int height);

// The display's view of the running platform, installed by the display slot.
class TDisplayHost;
TDisplayHost* PlatformDisplayHost();

// The instance name of a program path: lower-cased, without separators and ":".
std::string InstanceNameFromPath(const std::string& path);
// The last pointer position seen in screen-saver mode (-1, -1 at start).
void ResetScreenSaverPointer();
