/*
 * Answers requests from a table keyed by the full URL, without a network. Answer and Fail set up
 * what Perform will return, and Journal gives back a copy of the requests it received; one lock
 * guards all this state.
 */
#include "host/inet/sim/sim.h"

#include "host/inet/inet.h"

namespace host::inet {

TAnswer TSimBackend::Perform(const TRequest& request, const TLimits& limits) {
  std::lock_guard<std::mutex> g(mLock);
  // Recorded before the fault check and the lookup, so failed and unknown requests are in the
  // journal too.
  mJournal.push_back(request);
  TAnswer answer;
  if (mFaultCount > 0) {
    --mFaultCount;
    switch (mFault) {
      case TSimFault::kNone: break;
      case TSimFault::kCannotConnect: answer.error = ERROR_INTERNET_CANNOT_CONNECT; return answer;
      case TSimFault::kTimeout: answer.error = ERROR_INTERNET_TIMEOUT; return answer;
      case TSimFault::kBadCertificate: answer.error = ERROR_INTERNET_SEC_INVALID_CERT; return answer;
      case TSimFault::kReset: answer.error = ERROR_INTERNET_CONNECTION_RESET; return answer;
    }
  }
  auto it = mAnswers.find(request.url);
  if (it == mAnswers.end()) {
    answer.status = 404;
    return answer;
  }
  // The copy is cut, not the table's entry: a 10-byte body under a 4-byte cap gives 4 bytes with
  // cutOff set.
  answer = it->second;
  if (answer.body.size() > limits.maxBytes) {
    answer.body.resize(limits.maxBytes);
    answer.cutOff = true;
  }
  return answer;
}

void TSimBackend::Answer(const std::string& url, long status, const std::string& body) {
  std::lock_guard<std::mutex> g(mLock);
  TAnswer a;
  a.status = status;
  a.body = body;
  mAnswers[url] = a;
}

void TSimBackend::Fail(TSimFault fault, int count) {
  std::lock_guard<std::mutex> g(mLock);
  mFault = fault;
  mFaultCount = count;
}

std::vector<TRequest> TSimBackend::Journal() const {
  std::lock_guard<std::mutex> g(mLock);
  return mJournal;
}

std::unique_ptr<TBackend> MakeSimBackend() { return std::make_unique<TSimBackend>(); }

}  // namespace host::inet
