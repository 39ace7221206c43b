/*
 * Keeps the current sound host in one process-wide pointer and falls back to a stand-alone host,
 * built on first use, while that pointer is null. The stand-alone host opens media files through
 * the checked opener, under a size cap.
 */
#include "engine/sound/soundhost.h"

#include <string>

#include "engine/base/os/filecheck.h"
#include "engine/display/dxerror.h"
#include "host/dsound/dsound.h"
#include "host/win32/folders.h"

namespace {
TSoundHost* gSoundHost = nullptr;
}

TStandaloneSoundHost* GetStandaloneSoundHost() {
  static TStandaloneSoundHost host;
  return &host;
}

TSoundHost* GetSoundHost() { return gSoundHost ? gSoundHost : GetStandaloneSoundHost(); }

// Only the pointer is kept: the host must outlive its use here, or be replaced with null first.
void SetSoundHost(TSoundHost* host) { gSoundHost = host; }

FILE* TStandaloneSoundHost::OpenFile(const char* name) {
  if (!name || !*name) return nullptr;
  std::string folder = mAssetsFolder.empty() ? host::ProgramFolder() + "assets/" : mAssetsFolder.c_str();
  std::string path = host::ToHostPath(name);
  // With mAssetsFolder "data/" and a host path "a.ogg", "data/a.ogg" is tried first, then "a.ogg".
  if (FILE* f = OpenCheckedFile(folder + path, kMediaFileLimit)) return f;
  return OpenCheckedFile(path, kMediaFileLimit);
}

// The one table of DirectX result texts, the display's and the sound's.
const char* TStandaloneSoundHost::ErrorText(HRESULT code) { return DxErrorText(code); }
