// The device side of the platform's display slot.
#include "asset.h"
#include "displayhost.h"
#include "dxdisplayhandler.h"
#include "host/dx/sim.h"
#include "log.h"
#include "platformdisplay.h"

namespace {
// The device stand-in of a run without a screen back end: no journal (a
// long run does not grow) and no fault counts (the cursor thread calls in
// too), so nothing here is written after construction.
class TMemoryBackend : public host::dx::TSimBackend {
 public:
  HRESULT Fault(const char*) override { return DD_OK; }
  HRESULT CooperativeLevel() override { return DD_OK; }
  void OnCall(const char*, const std::string&) override {}
  void OnDraw(D3DPRIMITIVETYPE, DWORD, const void*, DWORD, const WORD*, DWORD, const TDxDrawState&) override {}
  void OnPresent(IDirectDrawSurface7*) override {}
};
}  // namespace

TDxDisplayBridge::TDxDisplayBridge(TDisplayHost* host, bool memoryDevice) : mHost(host) {
  if (memoryDevice) {
    mBackend = new TMemoryBackend;
    host::dx::SetBackend(mBackend);
    LogMessage("Display: no screen back end yet, drawing to memory");
  }
  // The handler reads its settings through the host as it is made.
  SetDisplayHost(mHost);
  mHandler = CreateDxDisplayHandler();
  SetDisplayHandler(mHandler);
}

TDxDisplayBridge::~TDxDisplayBridge() {
  // Device surfaces must not outlive the device.
  if (TAssetCache* cache = GetAssetCache()) cache->ReleaseAll();
  if (GetDisplayHandler() == mHandler) SetDisplayHandler(nullptr);
  delete mHandler;
  if (GetDisplayHost() == mHost) SetDisplayHost(nullptr);
  if (mBackend) {
    if (host::dx::GetBackend() == mBackend) host::dx::SetBackend(nullptr);
    delete mBackend;
  }
}

void TDxDisplayBridge::GetDesktopSize(int* width, int* height) {
  const host::dx::TAdapterInfo& a = host::dx::GetBackend()->Adapter();
  *width = a.desktopWidth;
  *height = a.desktopHeight;
}

void TDxDisplayBridge::SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted) {
  mHandler->SetDisplay(width, height, fullscreen, force, quiet, hosted);
}
bool TDxDisplayBridge::IsDeviceReady() { return mHandler->IsDeviceReady(); }
void TDxDisplayBridge::Restore() { mHandler->Restore(); }
void TDxDisplayBridge::ResetWorkingCount() { mHandler->ResetWorkingCount(); }
bool TDxDisplayBridge::IsFullscreen() { return mHandler->IsFullscreen(); }
bool TDxDisplayBridge::SetFullscreen(bool on) { return mHandler->SetFullscreen(on); }
void TDxDisplayBridge::GetDisplay(int* width, int* height, bool* fullscreen) {
  mHandler->GetDisplay(width, height, fullscreen);
}
void TDxDisplayBridge::UpdateDesktopMode() { mHandler->UpdateDesktopMode(); }
void TDxDisplayBridge::OnLowVideoMemory() { mHandler->OnLowVideoMemory(); }
bool TDxDisplayBridge::IsFlipDone() { return mHandler->IsFlipDone(); }
bool TDxDisplayBridge::BeginDraw(bool flag) { return mHandler->BeginDraw(flag); }
void TDxDisplayBridge::EndDraw(bool flag) { mHandler->EndDraw(flag); }
bool TDxDisplayBridge::Begin2d() { return mHandler->Begin2d(); }
void TDxDisplayBridge::End2d() { mHandler->End2d(); }
bool TDxDisplayBridge::HasCursorImage() { return mHandler->HasCursorImage(); }
void TDxDisplayBridge::DrawCursor(int x, int y, int* drawnX, int* drawnY) {
  TPoint p = mHandler->DrawCursor(x, y);
  if (drawnX) *drawnX = p.mX;
  if (drawnY) *drawnY = p.mY;
}
void TDxDisplayBridge::HideCursor() { mHandler->HideCursor(); }
void TDxDisplayBridge::UpdateCursorClip() { mHandler->UpdateCursorClip(); }
void TDxDisplayBridge::SetCursor(const boost::shared_ptr<TTexture>& texture, int hotX, int hotY) {
  mHandler->SetCursor(texture, hotX, hotY);
}
void TDxDisplayBridge::GetCursorPos(int* x, int* y) {
  TPoint p = mHandler->GetCursorPos();
  if (x) *x = p.mX;
  if (y) *y = p.mY;
}
void TDxDisplayBridge::GetViewport(int* x1, int* y1, int* x2, int* y2) { mHandler->GetViewport(x1, y1, x2, y2); }
void TDxDisplayBridge::SetClipRect(int x1, int y1, int x2, int y2) { mHandler->SetClipRect(x1, y1, x2, y2); }
void TDxDisplayBridge::ResetViewport() { mHandler->ResetViewport(); }
void TDxDisplayBridge::SetCullMode(int mode) { mHandler->SetCullMode(mode); }
void TDxDisplayBridge::SetTextureFilter(int mode) { mHandler->SetTextureFilter(mode); }
void TDxDisplayBridge::SetBlendMode(int mode) { mHandler->SetBlendMode(mode); }
void TDxDisplayBridge::SetTexture(const boost::shared_ptr<TTexture>& texture) { mHandler->SetTexture(texture); }
void TDxDisplayBridge::FillRect(int x1, int y1, int x2, int y2, const TColor& color,
                                const boost::shared_ptr<TTexture>& target) {
  mHandler->FillRect(x1, y1, x2, y2, color, target);
}
bool TDxDisplayBridge::BeginRenderTarget(const boost::shared_ptr<TTexture>& target) {
  return mHandler->BeginRenderTarget(target);
}
void TDxDisplayBridge::EndRenderTarget() { mHandler->EndRenderTarget(); }
void TDxDisplayBridge::DrawVertices(int primitive, const TVertexBatch& batch) {
  mHandler->DrawVertices(primitive, batch);
}
void TDxDisplayBridge::DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices,
                                           int count) {
  mHandler->DrawIndexedVertices(primitive, batch, indices, count);
}
