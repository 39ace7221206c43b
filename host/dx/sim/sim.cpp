#include "host/dx/sim/sim.h"

#include <cstring>

namespace host::dx {
namespace {

D3DPRIMCAPS TriCaps() {
  D3DPRIMCAPS c = {};
  c.dwSize = sizeof c;
  c.dwMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE;
  c.dwRasterCaps = D3DPRASTERCAPS_ZTEST;
  c.dwShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  c.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_POW2;
  return c;
}

DDPIXELFORMAT ZFormat(int bits) {
  DDPIXELFORMAT pf = {};
  pf.dwSize = sizeof pf;
  pf.dwFlags = DDPF_ZBUFFER;
  pf.dwZBufferBitDepth = (DWORD)bits;
  pf.dwZBitMask = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  return pf;
}
}  // namespace


DWORD TDrawRecord::Diffuse(int v) const {
  DWORD d;
  std::memcpy(&d, &vertices[(size_t)v * 8 + 4], 4);
  return d;
}

TD3DDeviceInfo TSimBackend::HardwareDevice() {
  TD3DDeviceInfo d;
  d.name = "Sim HAL";
  d.desc = D3DDEVICEDESC7{};
  d.desc.dwDevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                     D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_DRAWPRIMTLVERTEX;
  d.desc.dpcTriCaps = TriCaps();
  d.desc.dpcLineCaps = TriCaps();
  d.desc.dwDeviceRenderBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.desc.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.desc.dwMinTextureWidth = d.desc.dwMinTextureHeight = 1;
  d.desc.dwMaxTextureWidth = d.desc.dwMaxTextureHeight = 2048;
  d.desc.dwMaxTextureRepeat = 2048;
  d.desc.dwMaxTextureAspectRatio = 2048;
  d.desc.dwMaxAnisotropy = 1;
  d.desc.deviceGUID = GUID{0x84e63de0, 0x46aa, 0x11cf, {0x81, 0x6f, 0, 0, 0xc0, 0x20, 0x15, 0x6e}};
  return d;
}

TAdapterInfo TSimBackend::StandardAdapter() {
  TAdapterInfo a;
  TDdDeviceInfo dev;
  dev.hasGuid = false;
  dev.description = "Primary Display Driver";
  dev.caps.dwSize = sizeof(DDCAPS);
  dev.caps.dwCaps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY;
  dev.caps.dwCaps2 = DDCAPS2_CANRENDERWINDOWED;
  dev.caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT;
  dev.caps.dwVidMemTotal = 64u << 20;
  dev.caps.dwVidMemFree = 64u << 20;
  for (int bpp : {16, 24, 32}) {
    dev.modes.push_back({640, 480, bpp});
    dev.modes.push_back({800, 600, bpp});
  }
  dev.d3dDevices.push_back(HardwareDevice());
  dev.textureFormats = {Format565(), Format4444(), FormatX888(), Format8888(),
                        MakeRgbFormat(16, 0x7c00, 0x03e0, 0x001f, 0x8000)};
  dev.zFormats = {ZFormat(16), ZFormat(24)};
  std::strcpy(dev.identifier.szDriver, "simdx.drv");
  std::strcpy(dev.identifier.szDescription, "Simulated adapter");
  dev.identifier.dwVendorId = 0x1234;
  dev.identifier.dwDeviceId = 0x5678;
  a.devices.push_back(dev);
  return a;
}

TSimBackend::TSimBackend() : adapter(StandardAdapter()) {}

HRESULT TSimBackend::Fault(TDxCall op) {
  int n = ++mCounts[op];
  auto it = mPlan.find(op);
  if (it == mPlan.end()) return 0;
  for (const TPlanned& p : it->second)
    if (p.n == n || (p.always && n >= p.n)) {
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

TDrawRecord MakeDrawRecord(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
                           DWORD indexCount, const TDxDrawState& state) {
  TDrawRecord r;
  r.type = type;
  r.fvf = fvf;
  r.vertices.resize((size_t)count * 8);
  std::memcpy(r.vertices.data(), vertices, (size_t)count * 32);
  if (indices) r.indices.assign(indices, indices + indexCount);
  r.state = state;
  r.state.texture = nullptr;  // the id stays; the pointer may die
  r.state.target = nullptr;
  return r;
}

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
  mPlan[op].push_back({mCounts[op] + n, hr, false});
}

void TSimBackend::FailAlways(TDxCall op, HRESULT hr, int from) {
  mPlan[op].push_back({mCounts[op] + from, hr, true});
}

void TSimBackend::ClearFaults() {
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
