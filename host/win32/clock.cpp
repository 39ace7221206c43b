#include "host/win32/clock.h"

#include <atomic>
#include <cstdint>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> gFake{false};
std::atomic<DWORD> gFakeNow{0};

DWORD RealMs() {
  using namespace std::chrono;
  // Milliseconds since the machine started, wrapping at 2^32 like the
  // Windows timer: readings differ from run to run (the C runtime's
  // generator is seeded from one) and code must compare them by difference.
  return (DWORD)(uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

DWORD timeGetTime() { return gFake ? gFakeNow.load() : RealMs(); }
DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD ms) {
  if (gFake) {
    gFakeNow += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace host {
void UseFakeClock(bool on) { gFake = on; }
bool IsFakeClock() { return gFake; }
void SetFakeTime(DWORD ms) { gFakeNow = ms; }
void AdvanceFakeTime(DWORD ms) { gFakeNow += ms; }
}  // namespace host
