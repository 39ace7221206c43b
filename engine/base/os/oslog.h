// Where the file calls report what they refuse or fail at. This folder sits
// below the engine's log, so the log installs itself here when it starts;
// until then (and in a program without it) the lines go to stderr.
#pragma once

using TOsLogSink = void (*)(const char* line);

void SetOsLogSink(TOsLogSink sink);
void OsLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
