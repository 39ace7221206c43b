/*
 * Keeps one global session with a host window: whether it is enabled, paused or muted, and how
 * long it has been paused. Once enabled, the first SendSessionReady posts a greeting and starts a
 * pause, which lasts until a host command ends it. OnHostCommand receives those commands from the
 * window procedure, so messages must be dispatched during a pause.
 */
#include "engine/platform/hostsession.h"

#include <cstring>

#include "host/win32/clock.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"

namespace {
struct TSession {
  bool enabled = false;
  bool readySent = false;
  bool paused = false;
  DWORD pauseStart = 0;
  uint32_t pausedTotal = 0;
  bool muted = false;
  float savedVolume = 1.0f;
  HWND host = nullptr;
};
TSession gSession;

const char kReady[] = "SessionReady(\"<data></data>\")";
}  // namespace

namespace HostSession {
void Enable() { gSession.enabled = true; }
bool IsEnabled() { return gSession.enabled; }
void SetHostWindow(HWND host) { gSession.host = host; }

void Send(const char* text, bool startPause) {
  // 8 bytes a message, the terminating zero included; the bytes after it in
  // the last group do not matter.
  size_t n = std::strlen(text) + 1;
  // kReady takes 30 bytes with its zero, so it goes out as four messages, the last carrying six
  // bytes.
  for (size_t at = 0; at < n; at += 8) {
    unsigned char group[8] = {};
    std::memcpy(group, text + at, n - at < 8 ? n - at : 8);
    // The first character goes in the lowest byte, so the receiver must unpack in the same order.
    uint32_t lo = (uint32_t)group[0] | (uint32_t)group[1] << 8 | (uint32_t)group[2] << 16 | (uint32_t)group[3] << 24;
    uint32_t hi = (uint32_t)group[4] | (uint32_t)group[5] << 8 | (uint32_t)group[6] << 16 | (uint32_t)group[7] << 24;
    PostMessageA(gSession.host, kHostMessage, (WPARAM)lo, (LPARAM)hi);
  }
  if (startPause) BeginPause();
}

void SendSessionReady() {
  if (!gSession.enabled || gSession.readySent) return;
  gSession.readySent = true;
  if (!gSession.host) {
    // Nobody could ever resume us: run instead of waiting for ever.
    LogMessage("Host session: no host window, not waiting for one");
    return;
  }
  Send(kReady, true);
}

void BeginPause() {
  if (gSession.paused) return;
  gSession.paused = true;
  gSession.pauseStart = GetTickCount();
}

void EndPause() {
  if (!gSession.paused) return;
  gSession.paused = false;
  // Unsigned subtraction gives the right length even when the tick count wraps during the pause.
  gSession.pausedTotal += GetTickCount() - gSession.pauseStart;
}

bool IsPaused() { return gSession.enabled && gSession.paused; }

uint32_t GetPausedTime() {
  if (!gSession.enabled) return 0;
  uint32_t total = gSession.pausedTotal;
  // A pause still running is included, so the total grows steadily and does not jump at its end.
  if (gSession.paused) total += GetTickCount() - gSession.pauseStart;
  return total;
}

void OnHostCommand(WPARAM command, LPARAM) {
  if (!gSession.enabled) return;
  TPlatform* p = GetPlatform();
  TPlatformSound* sound = p ? p->GetSoundManager() : nullptr;
  switch (command) {
    case 1:
    case 8:
      break;
    case 2:
      // A repeated mute is ignored; otherwise it would save the silent volume and unmuting would
      // restore silence.
      if (!gSession.muted) {
        gSession.muted = true;
        gSession.savedVolume = sound ? sound->GetVolume(-1) : 1.0f;
        if (sound) sound->SetMasterVolume(0.0f);
      }
      break;
    case 3:
      if (gSession.muted) {
        gSession.muted = false;
        if (sound) sound->SetMasterVolume(gSession.savedVolume);
      }
      break;
    case 4:
      BeginPause();
      break;
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
      EndPause();
      break;
    default:
      break;
  }
}

void Reset() { gSession = TSession(); }
}  // namespace HostSession
