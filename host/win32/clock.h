// Millisecond clocks: a 32-bit count that wraps, so callers compare readings
// by difference. Tests replace the source with a settable fake.
#pragma once

#include "host/win32/types.h"

DWORD timeGetTime();   // the multimedia timer: ms since an arbitrary start
DWORD GetTickCount();  // the tick counter; same source here
void Sleep(DWORD ms);  // a fake clock advances instead of sleeping

namespace host {
// While the fake is on, both clocks read the value set here and Sleep
// advances it; real time is untouched.
void UseFakeClock(bool on);
bool IsFakeClock();
void SetFakeTime(DWORD ms);
void AdvanceFakeTime(DWORD ms);
}  // namespace host
