// The engine's log: one time-stamped line per call in "logfile.txt". The
// file stays open; each line is flushed as it is written, so the file holds
// every line after a crash, and a removed or replaced file is opened anew.
#pragma once

#include <exception>

#include "engine/base/str.h"

void InitLog(const str& folder);
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OnBoostException(const std::exception& e);

// Logs the failed condition with its source; execution always continues.
void AssertFailed(const char* condition, const char* file, int line);

// Test seams: where the log writes, and the write position.
const str& GetLogPath();
unsigned GetLogWritePosition();
void SetLogWritePosition(unsigned pos);

#define SKV_ASSERT_AT(cond, file, line) \
  do {                                  \
    if (!(cond)) AssertFailed(#cond, file, line); \
  } while (0)
#define ASSERT(cond) SKV_ASSERT_AT(cond, __FILE__, __LINE__)

// "TRACE:" lines name the class and function, then the source and line.
#define TRACE_AT(name, file, line) LogMessage("TRACE:" name " %s, %d", file, line)
