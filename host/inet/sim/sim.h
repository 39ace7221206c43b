// The test back end of the HTTP stand-in: answers from a script, a fault
// plan, and a journal of every request.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/inet/backend.h"

namespace host::inet {

enum class TSimFault { kNone, kCannotConnect, kTimeout, kBadCertificate, kReset };

class TSimBackend : public TBackend {
 public:
  const char* Name() const override { return "sim"; }
  TAnswer Perform(const TRequest& request, const TLimits& limits) override;

  // The answer for a URL (its query included); unknown URLs answer 404.
  void Answer(const std::string& url, long status, const std::string& body);
  // The next count requests fail with the fault.
  void Fail(TSimFault fault, int count = 1);
  std::vector<TRequest> Journal() const;

 private:
  mutable std::mutex mLock;
  std::map<std::string, TAnswer> mAnswers;
  TSimFault mFault = TSimFault::kNone;
  int mFaultCount = 0;
  std::vector<TRequest> mJournal;
};

}  // namespace host::inet
