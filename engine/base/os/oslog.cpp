/*
 * Formats each message into a fixed buffer, cutting it at 2047 characters, and passes it to the
 * installed sink or, without one, to stderr.
 */
#include "engine/base/os/oslog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<TOsLogSink> gSink{nullptr};
}  // namespace

void SetOsLogSink(TOsLogSink sink) { gSink = sink; }

void OsLog(const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n < 0) line[0] = 0;
  if (TOsLogSink sink = gSink.load())
    sink(line);
  else
    std::fprintf(stderr, "%s\n", line);
}
