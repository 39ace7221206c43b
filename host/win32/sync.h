// Mutexes and events with the Win32 calls. Named objects are shared within
// this process only: engine locks (sound streams, the cursor) guard this
// process's data, so two running copies must never block each other.
#pragma once

#include "host/win32/types.h"

enum : DWORD { WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 0x102, WAIT_FAILED = 0xFFFFFFFF, INFINITE = 0xFFFFFFFF };

// A recursive mutex owned by a thread; with a name already in use the
// existing object is returned and the last error is ERROR_ALREADY_EXISTS.
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Waits for a mutex or an event (real time, never the fake clock).
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
BOOL CloseHandle(HANDLE handle);
