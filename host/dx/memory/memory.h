// The display back end of a run without a GL context: the standard adapter,
// every pixel in memory, nothing shown, no journal (a long run does not
// grow) and no fault counts (the cursor thread calls in too).
#pragma once

#include "host/dx/adapter.h"
#include "host/dx/backend.h"

namespace host::dx {

class TMemoryBackend : public TBackend {
 public:
  const TAdapterInfo& Adapter() override { return mAdapter; }
  HRESULT Fault(TDxCall) override { return DD_OK; }
  HRESULT CooperativeLevel() override { return DD_OK; }
  void OnCall(const char*, const std::string&) override {}
  void OnDraw(D3DPRIMITIVETYPE, DWORD, const void*, DWORD, const WORD*, DWORD, const TDxDrawState&) override {}
  void OnPresent(IDirectDrawSurface7*) override {}

 private:
  TAdapterInfo mAdapter = StandardAdapter();
};

}  // namespace host::dx
