/*
 * Keeps two lists under one lock: SetValue checks the plan that Fail stores before it adds a row,
 * while Install adds its entry without consulting the plan.
 */
#include "host/reg/sim/sim.h"

namespace host::reg {

bool TSimBackend::SetValue(const TRow& row) {
  std::lock_guard<std::mutex> g(mLock);
  if (mFault != TSimFault::kNone && mFaultCount != 0) {
    // After Fail(kAccessDenied, 2) two writes return false and the third is recorded; a negative
    // count is never used up.
    if (mFaultCount > 0) --mFaultCount;
    return false;
  }
  mRows.push_back(row);
  return true;
}

void TSimBackend::Install(const TDesktopEntry& entry) {
  std::lock_guard<std::mutex> g(mLock);
  mInstalled.push_back(entry);
}

void TSimBackend::Fail(TSimFault fault, int count) {
  std::lock_guard<std::mutex> g(mLock);
  mFault = fault;
  mFaultCount = count;
}

std::vector<TRow> TSimBackend::Rows() const {
  std::lock_guard<std::mutex> g(mLock);
  return mRows;
}

std::vector<TDesktopEntry> TSimBackend::Installed() const {
  std::lock_guard<std::mutex> g(mLock);
  return mInstalled;
}

std::unique_ptr<TBackend> MakeSimBackend() { return std::make_unique<TSimBackend>(); }

}  // namespace host::reg
