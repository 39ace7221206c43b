// The scripted back end for tests: an adapter described in code, a fault
// plan, scripted cooperative-level answers and a journal of calls and draws.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/dx/adapter.h"
#include "host/dx/backend.h"
#include "host/dx/drawrecord.h"

namespace host::dx {

struct TCallRecord {
  std::string op;
  std::string detail;
};

class TSimBackend : public TBackend {
 public:
  TSimBackend();
  // The adapter a new sim starts with (adapter.h), for a test to go back to.
  static TAdapterInfo StandardAdapter() { return dx::StandardAdapter(); }

  const TAdapterInfo& Adapter() override { return adapter; }
  HRESULT Fault(TDxCall call) override;
  HRESULT CooperativeLevel() override;
  void OnCall(const char* op, const std::string& detail) override;
  void OnDraw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count,
              const WORD* indices, DWORD indexCount, const TDxDrawState& state) override;
  void OnPresent(IDirectDrawSurface7* front) override;
  bool FrontBufferFromAnyThread() override { return frontBufferFromAnyThread; }

  // Fault plan: the n-th call (1-based, counted from now) of a call fails with hr.
  void FailCall(TDxCall call, int n, HRESULT hr);
  // Every call of op from the n-th on fails.
  void FailAlways(TDxCall call, HRESULT hr, int from = 1);
  void ClearFaults();
  int CallCount(TDxCall call) const;
  // Answers of TestCooperativeLevel, in order; DD_OK once they run out.
  std::deque<HRESULT> coopAnswers;

  void ClearJournal();
  int CountCalls(const std::string& op) const;

  TAdapterInfo adapter;
  std::vector<TCallRecord> calls;
  std::vector<TDrawRecord> draws;
  int presents = 0;
  // False: only the drawing thread may present, as on the GL display.
  bool frontBufferFromAnyThread = true;

 private:
  struct TPlanned {
    int n;
    HRESULT hr;
    bool always;
  };
  std::map<TDxCall, std::vector<TPlanned>> mPlan;
  std::map<TDxCall, int> mCounts;
};

// The sim that SKYVOLT_HOST=sim chose (with another back end chosen, an
// idle one that nothing draws to).
TSimBackend& DefaultSim();

}  // namespace host::dx
