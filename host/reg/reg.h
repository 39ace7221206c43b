// The registry calls the URL-protocol registration makes. Values written
// under HKEY_CLASSES_ROOT are kept by the stand-in; once a key holds a URL
// protocol with an open command, the back end installs it as a desktop
// handler for the scheme (backend.h).
#pragma once

#include "host/win32/types.h"
#include "host/win32/window.h"  // ERROR_SUCCESS

struct HKEY__;
typedef HKEY__* HKEY;
typedef DWORD REGSAM;

// The one predefined key the engine writes under.
extern HKEY const HKEY_CLASSES_ROOT;

constexpr DWORD REG_SZ = 1;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BADKEY = 1010;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// subKey null or empty: a new handle on the key itself.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result);
// name null or empty: the key's default value. REG_SZ only; the data
// counts its terminating zero.
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);
