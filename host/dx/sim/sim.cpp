/*
 * Counts calls per operation, fails those the plan names and journals what happens. Fault compares
 * each running count with absolute call numbers that FailCall and FailAlways stored, while the On
 * methods append to the journal that CountCalls searches.
 */
#include "host/dx/sim/sim.h"

#include <string>

namespace host::dx {

TSimBackend::TSimBackend() : adapter(dx::StandardAdapter()) {}

HRESULT TSimBackend::Fault(TDxCall op) {
  // Counted before the plan is looked up, so calls made without a plan still move the numbering
  // on.
  int n = ++mCounts[op];
  auto it = mPlan.find(op);
  if (it == mPlan.end()) return 0;
  for (const TPlanned& p : it->second)
    if (p.n == n || (p.always && n >= p.n)) {
      // Journalled under a "FAIL " name, so CountCalls with the plain name does not count this
      // entry.
      calls.push_back({std::string("FAIL ") + CallName(op), std::to_string((unsigned)p.hr)});
      return p.hr;
    }
  return 0;
}

HRESULT TSimBackend::CooperativeLevel() {
  if (coopAnswers.empty()) return DD_OK;
  HRESULT hr = coopAnswers.front();
  coopAnswers.pop_front();
  return hr;
}

void TSimBackend::OnCall(const char* op, const std::string& detail) { calls.push_back({op, detail}); }

void TSimBackend::OnDraw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
                         DWORD indexCount, const TDxDrawState& state) {
  draws.push_back(MakeDrawRecord(type, fvf, vertices, count, indices, indexCount, state));
  calls.push_back({"Draw", std::to_string(count)});
}

void TSimBackend::OnPresent(IDirectDrawSurface7*) {
  ++presents;
  calls.push_back({"Present", ""});
}

void TSimBackend::FailCall(TDxCall op, int n, HRESULT hr) {
  // After 3 calls, n = 2 is stored as 5, so the second call from now fails.
  mPlan[op].push_back({mCounts[op] + n, hr, false});
}

void TSimBackend::FailAlways(TDxCall op, HRESULT hr, int from) {
  mPlan[op].push_back({mCounts[op] + from, hr, true});
}

void TSimBackend::ClearFaults() {
  // The counts stay, as later plans are numbered from them.
  mPlan.clear();
  coopAnswers.clear();
}

int TSimBackend::CallCount(TDxCall op) const {
  auto it = mCounts.find(op);
  return it == mCounts.end() ? 0 : it->second;
}

void TSimBackend::ClearJournal() {
  calls.clear();
  draws.clear();
  presents = 0;
}

int TSimBackend::CountCalls(const std::string& op) const {
  int n = 0;
  for (const TCallRecord& c : calls) n += c.op == op;
  return n;
}

}  // namespace host::dx
