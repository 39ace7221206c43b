// The program's log read back whole, for the fixtures to inherit.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/log.h"

namespace skvtest {

struct LogReader {
  static std::string LogText() {
    std::ifstream f(GetLogPath().c_str());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static bool Logged(const std::string& s) { return LogText().find(s) != std::string::npos; }
};

}  // namespace skvtest
