/*
 * Hands out the version strings and numbers of skv_version.h; a switch for tests makes the numeric
 * query fail and leave the caller's array untouched.
 */
#include "host/win32/version.h"

#include "skv_version.h"

namespace host {
std::string FileVersion() { return SKV_VERSION_STRING; }
std::string ProductName() { return SKV_PRODUCT_NAME; }
std::string CompanyName() { return SKV_COMPANY_NAME; }

namespace {
bool gHasResource = true;
}

void OverrideVersionResource(bool present) { gHasResource = present; }

bool GetFileVersion(unsigned parts[4]) {
  if (!gHasResource) return false;
  parts[0] = SKV_VERSION_MAJOR;
  parts[1] = SKV_VERSION_MINOR;
  parts[2] = SKV_VERSION_PATCH;
  parts[3] = SKV_VERSION_TWEAK;
  return true;
}
}  // namespace host
