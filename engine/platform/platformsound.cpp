/*
 * Puts the engine's sound manager behind the platform's sound interface and answers the sound
 * code's questions about the window, screen-saver mode and files. One slot object holds both host
 * and manager; its constructor installs the host and records the slot in gSlot, and its destructor
 * undoes both. Calls from the platform pass through the slot to the manager, while the host looks
 * up the platform anew for each window, screen-saver or file request.
 */
#include "engine/platform/platformsound.h"

#include "host/dsound/dsound.h"
#include "engine/display/dxerror.h"
#include "engine/platform/platform.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"

namespace {
class TPlatformSoundHost : public TSoundHost {
 public:
  TSoundManager* GetSoundManager() override { return mManager; }
  void* GetWindow() override {
    TPlatform* p = GetPlatform();
    return p ? (void*)p->GetWindow() : nullptr;
  }
  bool IsScreenSaver() override {
    TPlatform* p = GetPlatform();
    return p && p->IsScreenSaver();
  }
  FILE* OpenFile(const char* name) override {
    TPlatform* p = GetPlatform();
    if (!p) return GetStandaloneSoundHost()->OpenFile(name);
    return p->OpenFile(str(name ? name : ""), nullptr);
  }
  const char* ErrorText(HRESULT code) override { return DxErrorText(code); }

  TSoundManager* mManager = nullptr;
};

class TSoundManagerSlot;
TSoundManagerSlot* gSlot = nullptr;

class TSoundManagerSlot : public TPlatformSound {
 public:
  TSoundManagerSlot() : mManager(&mHost) {
    mHost.mManager = &mManager;
    SetSoundHost(&mHost);
    gSlot = this;
  }
  ~TSoundManagerSlot() override {
    // Sounds still alive ask the stand-alone host from here on: no manager.
    mHost.mManager = nullptr;
    SetSoundHost(nullptr);
    gSlot = nullptr;
  }
  bool Start(HWND) override { return mManager.Init(); }
  void SetActive(bool active) override { mManager.SetActive(active); }
  void ProcessEvents() override { mManager.ProcessEvents(); }
  float GetVolume(int group) override { return mManager.GetVolume(group); }
  void SetMasterVolume(float volume) override { mManager.SetMasterVolume(volume); }

  // Must stay declared before mManager: members are built in this order and destroyed in reverse,
  // so the host outlives the manager that was given its address.
  TPlatformSoundHost mHost;
  TSoundManager mManager;
};
}  // namespace

TPlatformSound* CreatePlatformSoundManager() { return new TSoundManagerSlot; }

TSoundManager* GetPlatformSoundManager() { return gSlot ? &gSlot->mManager : nullptr; }
