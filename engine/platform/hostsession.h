// The session protocol with a partner portal's host window ("-kzo"): the
// game announces itself, waits until the host lets it run, and obeys the
// host's pause, resume, mute and unmute commands. Time the host keeps the
// game paused is taken out of the platform clock.
#pragma once

#include <cstdint>

#include "host/win32/window.h"

namespace HostSession {
void Enable();
bool IsEnabled();
// Where the game's texts go (the window given by "-wnd=").
void SetHostWindow(HWND host);
void Send(const char* text, bool startPause);
void SendSessionReady();
void BeginPause();
void EndPause();
bool IsPaused();
// All paused time so far, the running pause included, so the platform time
// stands still during a pause instead of jumping back when it ends.
uint32_t GetPausedTime();
void OnHostCommand(WPARAM command, LPARAM parameter);
// Back to the start state (off, nothing sent, no pause, not muted).
void Reset();
}  // namespace HostSession
