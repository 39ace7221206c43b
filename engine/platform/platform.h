// The process-wide platform: start-up and shut-down, the game window and its
// events, the millisecond time, files and data folders, and the one way from
// the engine to the drawing device.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/win32/window.h"
#include "engine/platform/platformslots.h"
#include "engine/base/str.h"

class TPlatformData;
class TTask;
class TTaskList;
class TAssetCache;
class TStringTable;
class TTexture;
class TVertexBatch;
struct TColor;

// The input record GetEvent returns; every call fills all five fields.
struct TEvent {
  int32_t mType = 0;
  int32_t mParam = 0;
  int32_t mX = 0;
  int32_t mY = 0;
  int32_t mModifiers = 0;
};

enum {
  kEventIdle = 1,
  kEventNone = 2,
  kEventClose = 4,
  kEventQuit = 5,
  kEventLeftDown = 6,
  kEventButton = 7,
  kEventLeftUp = 8,
  kEventMouseMove = 9,
  kEventMouseLeft = 10,
  kEventHover = 11,
  kEventKeyDown = 12,
  kEventKeyUp = 13,
  kEventChar = 14,
  kEventRedraw = 15,
  kEventDisplayReset = 17,
  kEventActivate = 18,
  kEventFullscreen = 19,
};

// Key-event modifier bits.
enum { kModShift = 1, kModControl = 2, kModAlt = 4, kModExtended = 8 };

// The application's first message number: the host-session commands.
constexpr UINT kHostMessage = WM_USER;

typedef void (*TMainFunction)(class TPlatform* platform, const char* commandLine);

class TPlatform {
 public:
  explicit TPlatform(TPlatformData* data);
  ~TPlatform();
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  static TPlatform** GetInstanceHolder();

  // Start-up steps of the engine start.
  bool CreateAppWindow();
  // A start that cannot go on: the reason (a sentence that names the
  // program) goes to the terminal, the log (when one is open) and, where a
  // display is up, a message box; the engine start then returns 1.
  void ReportStartFailure(const char* text);
  // The engine start's result (0 unless a start failure was reported).
  int GetExitCode();
  void StartSoundManager();
  void CreateDisplayHandler();

  bool GetEvent(TEvent* event);
  bool WasDisplayReset();

  TPlatformWindowManager* GetWindowManager();
  TStringTable* GetStringTable();
  TPlatformSound* GetSoundManager();
  // The display slot. Set takes ownership of the handler and makes it the
  // process's display handler; the one it replaces is released, with the
  // device surfaces of the asset cache, and deleted.
  TDisplayHandler* GetDisplayHandler();
  void SetDisplayHandler(TDisplayHandler* handler);
  TPlatformFontRasteriser* GetFontRasteriser();
  TPlatformFontCache* GetFontCache();
  TAssetCache* GetAssetCacheObject();
  void SetUserData(void* data);
  void* GetUserData();
  // Copies the common (true) or per-user folder, without a trailing "/";
  // false (and an empty buffer) when it does not fit.
  bool GetDataDirectory(char* buffer, size_t size, bool common);
  str GetDataDirectory(bool common);
  const char* GetVersion();
  bool IsScreenSaver();
  bool GetWindowScale(float* scale);
  void SetWindowTitle(const char* text);
  void PostQuit(int code);
  void Sleep(int ms);
  // The C runtime's generator: 0..32767.
  int Rand();
  void CreateGuid(uint32_t words[4]);
  int32_t GetTime();
  void AddTask(TTask* task);
  bool RemoveTask(TTask* task);
  void AddRestoreTask(TTask* task);
  TTaskList* GetMainTaskList();
  str FindFile(const str& name);
  FILE* OpenFile(const str& name, str* fullPath);
  HWND GetWindow();
  void OpenURL(const char* url);
  str GetClipboardText();

  // Drawing bridge.
  void SetDisplay(int width, int height, bool fullscreen);
  bool BeginDraw(bool flag);
  void EndDraw(bool flag);
  bool Begin2d();
  void End2d();
  void DrawVertices(int primitive, const TVertexBatch& batch);
  void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count);
  void SetCursor(const boost::shared_ptr<TTexture>& texture, int hotX, int hotY);
  bool SetFullscreen(bool on);
  bool IsFullscreen();
  void GetDisplay(int* width, int* height, bool* fullscreen);
  void SetViewport(int x1, int y1, int x2, int y2);
  void ResetViewport();
  void GetViewport(int* x1, int* y1, int* x2, int* y2);
  void SetCullMode(int mode);
  void SetTextureFilter(int mode);
  void SetBlendMode(int mode);
  void FillRect(int x1, int y1, int x2, int y2, const TColor& color, const boost::shared_ptr<TTexture>& target);
  void SetTexture(const boost::shared_ptr<TTexture>& texture);
  bool BeginRenderTarget(const boost::shared_ptr<TTexture>& target);
  void EndRenderTarget();
  void OnOutOfVideoMemory();
  bool IsFlipDone();
  // Shows a cursor that moved since the last frame on that frame again.
  void PresentCursor();

  TPlatformData* GetData() { return mData; }

 private:
  TPlatformData* mData;
};

TPlatform* GetPlatform();

// The engine start: switches, the platform, the window, sound and display,
// the main function, shut-down. Returns the process's exit code.
int RunEngine(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int show, TMainFunction main,
              bool allowSeveral);

// Called by the display handler after it restored the device.
void RestoreAssets();

void CreateGuid(uint32_t words[4]);
// A fresh GUID as 32 lower-case hexadecimal digits.
str GuidToString();
bool StringToClipboard(const char* text);

// 0 on success, -1 on a null argument or no folder, else the length needed.
int GetUserDataFolder(bool common, const char* product, char* out, int length);

// The files (never folders) of a folder.
class TDirIterator {
 public:
  TDirIterator() {}
  explicit TDirIterator(const char* folder) { Open(folder); }
  ~TDirIterator();
  TDirIterator(const TDirIterator&) = delete;
  TDirIterator& operator=(const TDirIterator&) = delete;
  bool Open(const char* folder);
  bool NextFile(char* buffer, int length);

 private:
  void SkipFolders();
  void* mDir = nullptr;
  str mFolder;
  str mCurrent;
  bool mHave = false;
};

// The command line the program was given, rebuilt from argv as one string.
str BuildCommandLine(int argc, char** argv);
// The program's own switches: the command line before its join link. A
// link ("/url=" and everything after it) comes from a web page; nothing in
// it may act as a switch.
std::string ProgramSwitches(const std::string& commandLine);
