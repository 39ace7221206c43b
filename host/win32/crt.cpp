/*
 * Keeps one process-wide seed, 1 until set; each draw advances it and returns bits 16 to 30.
 */
#include "host/win32/crt.h"

#include <atomic>

namespace {
std::atomic<unsigned> gSeed{1};
}

namespace host {
void crt_srand(unsigned seed) { gSeed = seed; }

int crt_rand() {
  unsigned next = gSeed.load() * 214013u + 2531011u;
  gSeed = next;
  // From seed 1, next is 2745024, which gives 41.
  return (int)((next >> 16) & 0x7fff);
}
}  // namespace host
