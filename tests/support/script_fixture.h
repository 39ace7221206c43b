// A script fixture: a log in a temporary folder, a fake platform clock,
// and helpers that write script files and read the log's messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/script/script.h"
#include "engine/base/task.h"

namespace scripttest {

inline int32_t& FakeTime() {
  static int32_t now = 1000;
  return now;
}
inline int32_t FakeNow() { return FakeTime(); }

class ScriptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skvscriptXXXXXX";
    mDir = mkdtemp(tmpl);
    InitLog(str(mDir.c_str()));
    SetPlatformTimeSource(&FakeNow);
  }
  void TearDown() override {
    SetPlatformTimeSource(nullptr);
    TScript::SetFileLookup(nullptr);
    std::system(("rm -rf " + mDir).c_str());
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = mDir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The log's messages, without the time stamps.
  std::vector<std::string> Messages() {
    std::ifstream f(mDir + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string all = ss.str();
    std::vector<std::string> out;
    size_t pos = 0;
    // A message may hold line breaks; each entry starts with a 24-character
    // time and ": ".
    while (pos < all.size()) {
      size_t start = pos + 26 <= all.size() ? pos + 26 : all.size();
      size_t next = all.find("\n", start);
      while (next != std::string::npos && next + 1 < all.size() &&
             !(next + 27 <= all.size() && all.compare(next + 25, 2, ": ") == 0))
        next = all.find("\n", next + 1);
      if (next == std::string::npos) next = all.size();
      out.push_back(all.substr(start, next - start));
      pos = next + 1;
    }
    return out;
  }
  bool Logged(const std::string& text) {
    for (const std::string& m : Messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::string mDir;
};

}  // namespace scripttest
