// Which back ends the host stand-ins use: SKYVOLT_HOST names them ("sim"
// for the test back ends); empty means the real ones.
#pragma once

#include <string>

namespace host {
std::string BackendName();
}  // namespace host
