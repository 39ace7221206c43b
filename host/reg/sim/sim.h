// The test back end of the registry stand-in: records every value written
// and every desktop entry that would be installed; a fault plan denies
// writes as for a user without the right to change the registry.
#pragma once

#include <mutex>
#include <vector>

#include "host/reg/backend.h"

namespace host::reg {

enum class TSimFault { kNone, kAccessDenied };

class TSimBackend : public TBackend {
 public:
  const char* Name() const override { return "sim"; }
  bool SetValue(const TRow& row) override;
  void Install(const TDesktopEntry& entry) override;

  // The next count writes fail with the fault (-1: all of them).
  void Fail(TSimFault fault, int count = -1);
  std::vector<TRow> Rows() const;
  std::vector<TDesktopEntry> Installed() const;

 private:
  mutable std::mutex mLock;
  TSimFault mFault = TSimFault::kNone;
  int mFaultCount = 0;
  std::vector<TRow> mRows;
  std::vector<TDesktopEntry> mInstalled;
};

}  // namespace host::reg
