// What the sound code needs of the platform object: the sound manager, the
// window for the device's cooperative level, the screen-saver flag, the file
// opener (assets folder first) and the text of a device result code. The
// platform installs itself with SetSoundHost; until then (tools, tests) a
// stand-alone host answers.
#pragma once

#include <cstdio>

#include "host/win32/types.h"
#include "engine/base/str.h"

class TSoundManager;

class TSoundHost {
 public:
  virtual ~TSoundHost() {}
  virtual TSoundManager* GetSoundManager() = 0;
  virtual void* GetWindow() = 0;
  virtual bool IsScreenSaver() = 0;
  // Opens a file for binary reading: the assets folder plus the name, else
  // the name itself; null when neither opens.
  virtual FILE* OpenFile(const char* name) = 0;
  // The text logged for a failed device call; never null.
  virtual const char* ErrorText(HRESULT code) = 0;
};

// Never null.
TSoundHost* GetSoundHost();
// null brings back the stand-alone host.
void SetSoundHost(TSoundHost* host);

class TStandaloneSoundHost : public TSoundHost {
 public:
  TSoundManager* GetSoundManager() override { return mManager; }
  void* GetWindow() override { return mWindow; }
  bool IsScreenSaver() override { return mScreenSaver; }
  FILE* OpenFile(const char* name) override;
  const char* ErrorText(HRESULT code) override;

  TSoundManager* mManager = nullptr;
  void* mWindow = nullptr;
  bool mScreenSaver = false;
  // Ends in "/"; empty: the folder "assets/" beside the executable.
  str mAssetsFolder;
};

// The stand-alone host that GetSoundHost gives while no other is set.
TStandaloneSoundHost* GetStandaloneSoundHost();
