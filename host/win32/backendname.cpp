/*
 * Reads the environment afresh on each call; unset and empty look alike.
 */
#include "host/win32/backendname.h"

#include <cstdlib>

namespace host {
std::string BackendName() {
  const char* name = std::getenv("SKYVOLT_HOST");
  return name ? name : "";
}
}  // namespace host
