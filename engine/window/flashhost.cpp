// TFlashHost over the movie control stand-in.
#include "engine/window/flashhost.h"


#include <cstdio>

#include "engine/base/os/folders.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/window/windowmanager.h"

namespace {
const char kProgId[] = "ShockwaveFlash.ShockwaveFlash.4";

void SetMovieFlag(bool on) {
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetMovie(on);
}

// The 800 by 600 default stands when there is no platform window or its client area can't be read.
void GameClientArea(int* w, int* h) {
  *w = 800;
  *h = 600;
  TPlatform* p = GetPlatform();
  RECT r{0, 0, 0, 0};
  if (p && p->GetWindow() && GetClientRect(p->GetWindow(), &r)) {
    *w = r.right - r.left;
    *h = r.bottom - r.top;
  }
}
}  // namespace

TFlashHost::TFlashHost(const str& path) : mPath(path) {}

TFlashHost::~TFlashHost() { Close(); }

// Success needs the host window, a control of version 4 or later and a loaded movie, tested in
// that order. Otherwise everything created here is taken down again.
bool TFlashHost::Play(bool loop) {
  int w, h;
  GameClientArea(&w, &h);
  mBlocker = host::ax::CreateBlockerWindow(0, 0, w, h);
  mHost = host::ax::CreateHostWindow(kProgId, 0, 0, w, h, &mControl);
  if (!mHost) {
    // Nothing would ever take the blocker away again.
    host::ax::DestroyHostWindow(mBlocker);
    mBlocker = 0;
    return false;
  }
  if (mControl && GetVersion() >= 4 && LoadMovie(loop)) {
    SetMovieFlag(true);
    return true;
  }
  host::ax::DestroyHostWindow(mHost);
  host::ax::DestroyHostWindow(mBlocker);
  // Cleared handles make a later Close skip its window branch, so it doesn't switch off a movie
  // flag that was never set here.
  mHost = mBlocker = 0;
  delete mControl;
  mControl = nullptr;
  return false;
}

// The preset false also covers a property that comes back as something other than a bool.
bool TFlashHost::IsPlaying() {
  bool playing = false;
  return SetProperty("Playing", false, nullptr, &playing, nullptr) && playing;
}

// May be called repeatedly: the movie flag is cleared only when a host window was still open. The
// destructor relies on this.
void TFlashHost::Close() {
  delete mControl;
  mControl = nullptr;
  if (mHost) {
    host::ax::DestroyHostWindow(mHost);
    host::ax::DestroyHostWindow(mBlocker);
    mHost = mBlocker = 0;
    SetMovieFlag(false);
  }
}

// The major version sits in bits 16 to 23, so 0x00060041 gives 6. Any failure gives 0, which Play
// rejects as too old.
int TFlashHost::GetVersion() {
  host::ax::TValue v;
  if (!mControl || !mControl->Call("FlashVersion", &v) || v.kind != host::ax::TValue::kInt) return 0;
  return (v.i >> 16) & 0xff;
}

bool TFlashHost::LoadMovie(bool loop) {
  str full;
  TPlatform* p = GetPlatform();
  if (p) {
    // The file is opened only to prove it exists and to learn its full path, which the control
    // needs to load it by itself.
    FILE* f = p->OpenFile(mPath, &full);
    if (!f) return false;
    std::fclose(f);
  } else {
    full = TScript::FindFile(mPath);
    if (full.empty()) return false;
  }
  if (GetPathKind(full.c_str()) == TPathKind::kMissing) return false;
  bool ok = SetProperty("Movie", true, full.c_str(), nullptr, nullptr);
  bool flag = loop;
  // Loop is put even when Movie failed, but both must succeed.
  return SetProperty("Loop", true, nullptr, &flag, nullptr) && ok;
}

bool TFlashHost::SetProperty(const char* name, bool put, const char* text, bool* b, int* i) {
  // The control is used only while its host window is alive.
  if (!mControl || !host::ax::IsWindowAlive(mHost)) return false;
  host::ax::TValue v;
  if (put) {
    if (text) {
      v.kind = host::ax::TValue::kString;
      v.s = text;
    } else if (b) {
      v.kind = host::ax::TValue::kBool;
      v.b = *b;
    } else if (i) {
      v.kind = host::ax::TValue::kInt;
      v.i = *i;
    }
    return mControl->Put(name, v);
  }
  if (!mControl->Get(name, &v)) return false;
  // The kind that comes back selects the output, so the caller must pass the pointer matching the
  // property. Other kinds leave both outputs untouched.
  switch (v.kind) {
    case host::ax::TValue::kBool:
      if (b) *b = v.b; else AssertFailed("pBool", "flashhost", 290);
      break;
    case host::ax::TValue::kInt:
      if (i) *i = v.i; else AssertFailed("pNum", "flashhost", 295);
      break;
    case host::ax::TValue::kString: AssertFailed("0", "flashhost", 288); break;
    default: break;
  }
  return true;
}
