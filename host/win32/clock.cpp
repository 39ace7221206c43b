#include "host/win32/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> gFake{false};
std::atomic<DWORD> gFakeNow{0};

DWORD RealMs() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  // Starting away from 0 keeps code honest about comparing by difference.
  return (DWORD)(duration_cast<milliseconds>(steady_clock::now() - start).count() + 1000);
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
