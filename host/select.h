// How every host piece picks its back end, and who owns it.
//
// Choice: a table of {name, make} walked once. SKYVOLT_HOST names the back
// end ("sim": the test back ends); a piece whose table has no such name
// takes its default.
//
// Ownership, the same in every piece: a piece owns the back end it runs,
// the one its table made as well as the one a caller hands to its
// InstallBackend (always a std::unique_ptr). An install deletes the
// installed back end it replaces; InstallBackend(nullptr) goes back to the
// one SKYVOLT_HOST names. A test that scripts the back end it installed
// keeps a plain pointer to it until its next install. A piece whose back
// end is named rather than handed over (the sound output, by an enum) owns
// what it opens just the same.
//
// Fault points of a test back end are an enum of the piece (dx: TDxCall,
// and TGlFault on the GL back end; dsound: Call; inet and the window sim:
// TSimFault), never a string.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace host {

template <class T>
struct TBackendChoice {
  const char* name;
  std::unique_ptr<T> (*make)();
};

// SKYVOLT_HOST, or "" when it is not set.
inline const char* HostChoice() {
  const char* v = std::getenv("SKYVOLT_HOST");
  return v ? v : "";
}

// The back end that SKYVOLT_HOST names, else the one named fallback.
template <class T, std::size_t N>
std::unique_ptr<T> MakeChosen(const TBackendChoice<T> (&table)[N], const char* fallback) {
  const char* want = HostChoice();
  for (const char* name : {want, fallback})
    for (const TBackendChoice<T>& c : table)
      if (std::strcmp(c.name, name) == 0) return c.make();
  return nullptr;
}

}  // namespace host
