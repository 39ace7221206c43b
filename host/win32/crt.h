// The C runtime's generator as the engine and its scripts know it: values
// 0..32767 from the classic linear congruence, whatever glibc's rand() does.
#pragma once

namespace host {
constexpr int kRandMax = 32767;
void crt_srand(unsigned seed);
int crt_rand();
}  // namespace host
