// The device side of the platform's display slot.
#include "asset.h"
#include "displayhost.h"
#include "dxdisplayhandler.h"
#include "dx3ddisplayhandler.h"
#include "host/dx/backend.h"
#include "log.h"
#include "platformdisplay.h"

// The handler slot and the host slot are filled by the constructor and emptied again by the
// destructor. The host is borrowed and is not deleted here; the handler created below belongs to
// the bridge.
TDxDisplayBridge::TDxDisplayBridge(TDisplayHost* host) : mHost(host) {
  // The handler reads its settings through the host as it is made.
  SetDisplayHost(mHost);
  mHandler = TDx3DDisplayHandler::Create();
  SetDisplayHandler(mHandler);
}

// Teardown runs in the reverse order of creation: cached assets, handler, then host. The host slot
// is cleared last, so it can still be read while the handler is being deleted.
TDxDisplayBridge::~TDxDisplayBridge() {
  // Device surfaces must not outlive the device.
  if (TAssetCache* cache = GetAssetCache()) cache->ReleaseAll();
  // The slot is emptied only while it still holds this handler, so one installed later by someone
  // else stays. Emptying it before the delete keeps callers from picking up a dead pointer.
  if (GetDisplayHandler() == mHandler) SetDisplayHandler(nullptr);
  delete mHandler;
  if (GetDisplayHost() == mHost) SetDisplayHost(nullptr);
}

// The size comes from the backend's adapter data, not from the handler. Both pointers are written
// without a check, so neither may be null.
void TDxDisplayBridge::GetDesktopSize(int* width, int* height) {
  const host::dx::TAdapterInfo& a = host::dx::GetBackend()->Adapter();
  *width = a.desktopWidth;
  *height = a.desktopHeight;
}

// This and the forwarding methods below pass their arguments on unchanged and use mHandler without
// a null check, so they rely on the handler made in the constructor.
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
// The handler returns the drawn position as one point, which is split here into two optional
// outputs. The cursor is drawn even when both pointers are null.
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
// Either output may be null here, unlike in GetDesktopSize, so a caller can ask for a single
// coordinate.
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
