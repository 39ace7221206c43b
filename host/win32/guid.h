// GUIDs: 16 random bytes, shown in the registry format.
#pragma once

#include <string>

#include "host/win32/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

HRESULT CoCreateGuid(GUID* guid);  // 0 on success

namespace host {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string GuidText(const GUID& g);
}  // namespace host
