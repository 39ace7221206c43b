// How every host piece picks its back end: a table of {name, make} walked
// once. SKYVOLT_HOST names the back end ("sim": the test back ends); a
// piece whose table has no such name takes its default.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace host {

template <class T>
struct TBackendChoice {
  const char* name;
  T* (*make)();
};

// SKYVOLT_HOST, or "" when it is not set.
inline const char* HostChoice() {
  const char* v = std::getenv("SKYVOLT_HOST");
  return v ? v : "";
}

// The back end that SKYVOLT_HOST names, else the one named fallback.
template <class T, std::size_t N>
T* MakeChosen(const TBackendChoice<T> (&table)[N], const char* fallback) {
  const char* want = HostChoice();
  for (const char* name : {want, fallback})
    for (const TBackendChoice<T>& c : table)
      if (std::strcmp(c.name, name) == 0) return c.make();
  return nullptr;
}

}  // namespace host
