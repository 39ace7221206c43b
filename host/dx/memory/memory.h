// The display back end of a run without a GL context: the standard adapter,
// every pixel in memory, nothing shown, no journal (a long run does not
// grow) and no fault counts (the cursor thread calls in too).
#pragma once

#include "host/dx/sim/sim.h"

namespace host::dx {

class TMemoryBackend : public TSimBackend {
 public:
  HRESULT Fault(TDxCall) override { return DD_OK; }
  HRESULT CooperativeLevel() override { return DD_OK; }
  void OnCall(const char*, const std::string&) override {}
  void OnDraw(D3DPRIMITIVETYPE, DWORD, const void*, DWORD, const WORD*, DWORD, const TDxDrawState&) override {}
  void OnPresent(IDirectDrawSurface7*) override {}
};

}  // namespace host::dx
