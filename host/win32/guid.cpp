/*
 * Fills a GUID from the kernel's random source and formats GUIDs as text. The bytes are gathered
 * in a local buffer first, so a failed call leaves the caller's GUID untouched.
 */
#include "host/win32/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return (HRESULT)0x80070057;  // E_INVALIDARG
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return (HRESULT)0x80004005;  // E_FAIL
    }
    got += (size_t)n;
  }
  // Version 4, variant 1, as a random GUID is marked.
  bytes[7] = (unsigned char)((bytes[7] & 0x0f) | 0x40);
  bytes[8] = (unsigned char)((bytes[8] & 0x3f) | 0x80);
  std::memcpy(&guid->Data1, bytes, 4);
  std::memcpy(&guid->Data2, bytes + 4, 2);
  // Copied in host order: on a little-endian machine bytes[7] is the high byte, so the text's
  // third group starts with 4.
  std::memcpy(&guid->Data3, bytes + 6, 2);
  std::memcpy(guid->Data4, bytes + 8, 8);
  return 0;
}

namespace host {
std::string GuidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)g.Data1,
                (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}
}  // namespace host
