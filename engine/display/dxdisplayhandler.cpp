/*
 * Runs a Direct3D 7 device for 2-D drawing, frames, viewports, render targets and the cursor, and
 * leaves the 3-D operations as asserting stubs for a subclass. A frame goes from BeginDraw through
 * state and vertex calls to EndDraw, which presents through the TDXContext; BeginRenderTarget and
 * EndRenderTarget nest inside or outside a frame. The state shared by these calls sits in mData:
 * the device, the current target and viewport rectangles, the projection and the broken flag that
 * stops drawing. Rectangles are kept in unscaled game units and multiplied by the host's scale on
 * their way to the device. The display host must be set before a handler is used.
 */
#include "engine/display/dxdisplayhandler.h"

#include <cmath>
#include <cstring>

#include "engine/display/displayhost.h"
#include "engine/display/dxerror.h"
#include "host/dx/d3dx.h"
#include "engine/base/log.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"

namespace {
const char kDisplayHandlerSource[] = "dxdisplayhandler";
// A plain pointer that is not owned here; the handler's destructor clears it when it points to the
// dying object.
TDisplayHandler* gHandler = nullptr;
TDisplayHost* gHost = nullptr;

TMatrix IdentityMatrix() {
  TMatrix m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Gives 1 when scaling is off, so callers can divide by it without a separate case.
float WindowScale() {
  TDisplayHost* h = GetDisplayHost();
  return h->IsScaled() ? h->GetScale() : 1.0f;
}

void Stub() { AssertFailed("false&&\"No 3d display handler!\"", kDisplayHandlerSource, __LINE__); }

// The hook takes no argument, so it finds the handler through gHandler; the null test covers a
// call made after the handler has gone.
void OnLowVideoMemoryHook() {
  if (gHandler) gHandler->OnLowVideoMemory();
}
}  // namespace

TDisplayHandler* GetDisplayHandler() { return gHandler; }
void SetDisplayHandler(TDisplayHandler* handler) { gHandler = handler; }
// Gives null both when no handler is set and when the installed one is not a TDxDisplayHandler.
TDxDisplayHandler* GetDxDisplayHandler() { return dynamic_cast<TDxDisplayHandler*>(gHandler); }
TDisplayHost* GetDisplayHost() { return gHost; }
void SetDisplayHost(TDisplayHost* host) { gHost = host; }

// Fractions are cut, not rounded: 0.5 becomes 127, and opaque white 0xFFFFFFFF. Nothing clamps the
// components, so they must lie in 0 to 1 or a channel spills into its neighbour's bits.
uint32_t TColor::ToARGB(const TColor& c) {
  return ((uint32_t)(int64_t)(c.a * 255) << 24) | ((uint32_t)(int64_t)(c.r * 255) << 16) |
         ((uint32_t)(int64_t)(c.g * 255) << 8) | (uint32_t)(int64_t)(c.b * 255);
}

// Both projections start as identity, so a restore that comes before the first projection is set
// still loads a usable matrix.
TDxDisplayHandlerData::TDxDisplayHandlerData()
    : mDxContext(new TDXContext),
      mRenderTargetData(new std::list<TRenderTargetRef>),
      mViewportStack(new std::list<TRect>),
      mProjection(IdentityMatrix()),
      mSavedProjection(IdentityMatrix()) {
  mLowMemoryVideo = TDxDisplayHandler::ReadLowMemoryVideoSetting();
}

TDxDisplayHandlerData::~TDxDisplayHandlerData() {
  delete mRenderTargetData;
  delete mViewportStack;
  // The texture reference goes before the context, because the context's destruction releases the
  // DirectDraw objects.
  mTexture.reset();
  delete mDxContext;
}

TDxDisplayHandler::TDxDisplayHandler() {
  // D3DX has to be initialised before any of its matrix helpers run; the destructor shuts it down
  // last, after mData is gone.
  D3DXInitialize();
  mData = new TDxDisplayHandlerData;
  SetLowVideoMemoryHook(OnLowVideoMemoryHook);
}

TDxDisplayHandler::~TDxDisplayHandler() {
  if (gHandler == this) gHandler = nullptr;
  delete mData;
  D3DXUninitialize();
}

// Makes a handler without 3-D overrides, so the operations in the stub section below assert when
// called. The caller owns the result.
TDxDisplayHandler* CreateDxDisplayHandler() {
  struct TPlain : TDxDisplayHandler {};
  return new TPlain;
}

// While the flag is set, BeginDraw, BeginRenderTarget and IsDeviceReady refuse to work. A further
// call restarts the recorded time.
void TDxDisplayHandler::MarkBroken() {
  mData->mBroken = true;
  mData->mBrokenTime = GetDisplayHost()->GetTime();
}

// ---- 3-D stubs ---------------------------------------------------------------
bool TDxDisplayHandler::IntersectTriangle(const TVec3&, const TVec3&, const TVec3&, const TVec3&, const TVec3&,
                                          float*, TVec3*) {
  Stub();
  return false;
}
void TDxDisplayHandler::SetMaterial(const TMaterial&) { Stub(); }
void TDxDisplayHandler::SetLight(int, const TLight*) { Stub(); }
bool TDxDisplayHandler::Begin3d() {
  Stub();
  return true;
}
void TDxDisplayHandler::End3d() { Stub(); }
void TDxDisplayHandler::SetWorldTransform(const TMatrix&) { Stub(); }
void TDxDisplayHandler::SetViewTransform(const TMatrix&) { Stub(); }
void TDxDisplayHandler::SetProjectionTransform(const TMatrix&) { Stub(); }
void TDxDisplayHandler::LookAt(const TVec3&, const TVec3&, const TVec3&) { Stub(); }
void TDxDisplayHandler::SetPerspective(float, float, float, float) { Stub(); }
void TDxDisplayHandler::SetOrtho(float, float) { Stub(); }
void TDxDisplayHandler::GetWorldTransform(TMatrix*) { Stub(); }
void TDxDisplayHandler::GetViewTransform(TMatrix*) { Stub(); }
void TDxDisplayHandler::GetProjectionTransform(TMatrix*) { Stub(); }
void TDxDisplayHandler::SetCullMode(int) { Stub(); }
void TDxDisplayHandler::SetAmbientLight(const TColor&) { Stub(); }

// ---- states -------------------------------------------------------------------
#define RS(state, value) DX_CHECK(dev->SetRenderState(state, value), kDisplayHandlerSource)
#define TSS(type, value) DX_CHECK(dev->SetTextureStageState(0, type, value), kDisplayHandlerSource)

// Null unbinds the texture. The readiness test can itself mark the handler broken, unlike the
// plain device checks in the other state calls.
void TDxDisplayHandler::SetTexture(const TTextureRef& texture) {
  if (!IsDeviceReady()) return;
  IDirect3DDevice7* dev = mData->mDevice;
  if (texture) {
    ASSERT(texture->GetData());
    auto* data = dynamic_cast<TDxTextureData*>(texture->GetData());
    // Texture data of another type has no DirectDraw surface to offer, so stage 0 is cleared
    // instead.
    DX_CHECK(dev->SetTexture(0, data ? data->GetSurface() : nullptr), kDisplayHandlerSource);
    // Holding the reference keeps the texture object alive while the device has its surface bound.
    mData->mTexture = texture;
  } else {
    DX_CHECK(dev->SetTexture(0, nullptr), kDisplayHandlerSource);
    mData->mTexture.reset();
  }
}

// Sets every state that flat drawing relies on, since a 3-D pass may have left depth, culling and
// specular on. It reports true even without a device, so the result does not tell whether drawing
// is possible.
bool TDxDisplayHandler::Begin2d() {
  IDirect3DDevice7* dev = mData->mDevice;
  if (!dev) return true;
  TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // Alpha is texture times vertex diffuse, which lets a vertex colour fade a whole image.
  TSS(D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  TSS(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  TSS(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  TSS(D3DTSS_MINFILTER, D3DTFN_LINEAR);
  TSS(D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  // Result = source * alpha + destination * (1 - alpha).
  RS(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  RS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  RS(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  // With the depth test and depth writes off, later draws cover earlier ones, so the order of
  // calls decides what is on top.
  RS(D3DRENDERSTATE_ZENABLE, FALSE);
  RS(D3DRENDERSTATE_SPECULARENABLE, FALSE);
  RS(D3DRENDERSTATE_WRAP0, 0);
  RS(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  RS(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
  RS(D3DRENDERSTATE_CLIPPING, FALSE);
  return true;
}

void TDxDisplayHandler::End2d() {
  // Clears the device's stage; the reference in mTexture stays until the next SetTexture.
  if (mData->mDevice) DX_CHECK(mData->mDevice->SetTexture(0, nullptr), kDisplayHandlerSource);
}

// Changes blending and the stage 0 combiners together, so that leaving one mode does not carry its
// alpha source into the next.
void TDxDisplayHandler::SetBlendMode(int mode) {
  IDirect3DDevice7* dev = mData->mDevice;
  if (!dev) return;
  switch (mode) {
    case kBlendNormal:
      TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(D3DTSS_COLORARG2, D3DTA_CURRENT);
      TSS(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      RS(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
      RS(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
      RS(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
      TSS(D3DTSS_COLOROP, D3DTOP_MODULATE);
      // Normal mode has to match the pass it is used in: these branches repeat the alpha argument
      // and specular choice of Begin2d and Begin3d.
      if (GetDisplayHost()->IsIn2d()) {
        TSS(D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        RS(D3DRENDERSTATE_SPECULARENABLE, FALSE);
      } else {
        if (!mData->mNoSpecular) RS(D3DRENDERSTATE_SPECULARENABLE, TRUE);
        TSS(D3DTSS_COLORARG2, D3DTA_CURRENT);
        TSS(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      }
      break;
    case kBlendOpaque:
      RS(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
      RS(D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFF);
      TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(D3DTSS_COLOROP, D3DTOP_MODULATE);
      // Alpha comes from the texture factor, set to full just above, so the texture's own alpha
      // has no effect.
      TSS(D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
      TSS(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      break;
    case kBlendAdditive:
    case kBlendAdditiveAlpha:
    case kBlendSubtractive: {
      // Additive gives destination + source, the alpha variant destination + source * alpha, and
      // subtractive destination * (1 - source). Example: a source of 0.25 over 0.8 subtracts to
      // 0.8 * 0.75 = 0.6, while additive reaches 1.05 and saturates at 1.
      DWORD src = mode == kBlendAdditive ? D3DBLEND_ONE : mode == kBlendAdditiveAlpha ? D3DBLEND_SRCALPHA
                                                                                         : D3DBLEND_ZERO;
      DWORD dst = mode == kBlendSubtractive ? D3DBLEND_INVSRCCOLOR : D3DBLEND_ONE;
      RS(D3DRENDERSTATE_SRCBLEND, src);
      RS(D3DRENDERSTATE_DESTBLEND, dst);
      RS(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
      TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(D3DTSS_COLOROP, D3DTOP_MODULATE);
      TSS(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      break;
    }
    default:  // kBlendLit and unknown values change nothing
      break;
  }
}

// 0 selects point sampling and 1 linear; other values leave the filters alone.
void TDxDisplayHandler::SetTextureFilter(int filter) {
  IDirect3DDevice7* dev = mData->mDevice;
  if (!dev) return;
  if (filter == 0) {
    TSS(D3DTSS_MAGFILTER, D3DTFG_POINT);
    TSS(D3DTSS_MINFILTER, D3DTFN_POINT);
  } else if (filter == 1) {
    TSS(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    TSS(D3DTSS_MINFILTER, D3DTFN_LINEAR);
  }
}

void TDxDisplayHandler::SetZWrite(bool on) {
  IDirect3DDevice7* dev = mData->mDevice;
  if (dev) RS(D3DRENDERSTATE_ZWRITEENABLE, on ? TRUE : FALSE);
}

void TDxDisplayHandler::SetZEnable(bool on) {
  IDirect3DDevice7* dev = mData->mDevice;
  if (dev) RS(D3DRENDERSTATE_ZENABLE, on ? TRUE : FALSE);
}

void TDxDisplayHandler::SetShadeMode(int mode) {
  IDirect3DDevice7* dev = mData->mDevice;
  if (dev) RS(D3DRENDERSTATE_SHADEMODE, mode == 2 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
}

// Returns the vertex format for the kind and prepares lighting and, for scaled pixel vertices, the
// projection. EndDrawVertices must follow with the same kind.
DWORD TDxDisplayHandler::InitDrawVertices(int kind) {
  IDirect3DDevice7* dev = mData->mDevice;
  // These two kinds carry finished colours, which device lighting would replace.
  if (dev) RS(D3DRENDERSTATE_LIGHTING, (kind == kVertexPreLit || kind == kVertexPixels) ? FALSE : TRUE);
  switch (kind) {
    case kVertexModel: return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    case kVertexPreLit: return D3DFVF_XYZ | D3DFVF_RESERVED1 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
    case kVertexPixels:
      // Pre-transformed vertices bypass the matrices and would ignore the scale. Here they go
      // through an orthographic projection instead, which stretches game units over the scaled
      // viewport.
      if (GetDisplayHost()->IsScaled() && dev) {
        mData->mSavedProjection = mData->mProjection;
        TMatrix m;
        D3DXMatrixOrthoLH(&m, (float)mData->mViewport.Width(), (float)mData->mViewport.Height(), mData->mNear,
                          mData->mFar);
        // Moves the origin from the centre to the top left with y pointing down. For an 800 by 600
        // viewport, x 0, 400, 800 become -1, 0, 1 and y 0, 600 become 1, -1.
        m.m[1][1] = -m.m[1][1];
        m.m[3][0] = -1.0f;
        m.m[3][1] = 1.0f;
        mData->mProjection = m;
        dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m);
        // XYZ plus the reserved DWORD takes the same 16 bytes as XYZRHW, so the same vertex data
        // is read without conversion and the rhw value is skipped.
        return D3DFVF_XYZ | D3DFVF_RESERVED1 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
      }
      return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
    case kVertexScreen: return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
    default:
      AssertFailed("!\"InitDrawVertices failed\"", kDisplayHandlerSource, __LINE__);
      return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  }
}

#undef RS
#undef TSS

// Undoes the projection swap under the same conditions that made it, so the scaling state must not
// change between the two calls.
void TDxDisplayHandler::EndDrawVertices(int kind) {
  if (kind == kVertexPixels && GetDisplayHost()->IsScaled() && mData->mDevice) {
    mData->mProjection = mData->mSavedProjection;
    mData->mDevice->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &mData->mSavedProjection);
  }
}

// ---- viewports ------------------------------------------------------------------
HRESULT TDxDisplayHandler::SetViewportScaled(const TRect& r, const TRect& t, IDirect3DDevice7* device) {
  // Clips r to the size of t in game units and then scales the result. Negative edges become 0,
  // and a reversed rectangle collapses to zero size.
  int x1 = std::max(r.mX1, 0), y1 = std::max(r.mY1, 0);
  int x2 = std::max(r.mX2, x1), y2 = std::max(r.mY2, y1);
  int W = t.mX2 - t.mX1, H = t.mY2 - t.mY1;
  // The start stays inside the target. For a target 640 wide, 700 to 800 turns into 639 to 640,
  // one column.
  if (x1 >= W) x1 = W - 1;
  if (y1 >= H) y1 = H - 1;
  x2 = std::min(x2, W);
  y2 = std::min(y2, H);
  int x = x1, y = y1, w = std::max(x2 - x1, 0), h = std::max(y2 - y1, 0);
  TDisplayHost* host = GetDisplayHost();
  if (host->IsScaled()) {
    float s = host->GetScale();
    // Position and size are rounded separately, so together they can pass the edge by a pixel; the
    // checks below trim that. At scale 1.5 on a width of 801, x=401 and w=400 become 602 and 600,
    // ending at 1202, and w is cut to 1201 - 602 = 599.
    x = (int)(x * s + 0.5f);
    y = (int)(y * s + 0.5f);
    w = (int)(w * s + 0.5f);
    h = (int)(h * s + 0.5f);
    if (s != 0) {
      int dw, dh;
      bool full;
      GetDisplay(&dw, &dh, &full);
      if ((x + w) / s > dw) w = (int)(dw * s) - x;
      if ((y + h) / s > dh) h = (int)(dh * s) - y;
    }
  }
  // The fields are unsigned, so a negative value would wrap to a huge one without these limits.
  D3DVIEWPORT7 vp = {(DWORD)std::max(x, 0), (DWORD)std::max(y, 0), (DWORD)std::max(w, 0), (DWORD)std::max(h, 0),
                     0.0f, 1.0f};
  return device->SetViewport(&vp);
}

void TDxDisplayHandler::SetViewport(int x1, int y1, int x2, int y2) {
  if (!mData->mDevice) return;
  // The rectangle is stored as requested, unclipped and unscaled, even if the device then refuses
  // it; GetViewport returns this value.
  mData->mViewport = TRect(x1, y1, x2, y2);
  HRESULT hr = SetViewportScaled(mData->mViewport, mData->mTargetRect, mData->mDevice);
  if (!DX_CHECK(hr, kDisplayHandlerSource)) LogMessage("Bad viewport: %d, %d, %d, %d", x1, y1, x2, y2);
}

// Sends the stored rectangle to the device again. Its edges are passed by value, so SetViewport
// can overwrite the stored one.
void TDxDisplayHandler::ApplyViewport() {
  const TRect& v = mData->mViewport;
  SetViewport(v.mX1, v.mY1, v.mX2, v.mY2);
}

void TDxDisplayHandler::GetViewport(int* x1, int* y1, int* x2, int* y2) {
  const TRect& v = mData->mViewport;
  if (x1) *x1 = v.mX1;
  if (y1) *y1 = v.mY1;
  if (x2) *x2 = v.mX2;
  if (y2) *y2 = v.mY2;
}

// Saves the current viewport and replaces it; the new rectangle is not intersected with the old
// one. ResetViewport undoes one such call, and the pairs can nest.
void TDxDisplayHandler::SetClipRect(int x1, int y1, int x2, int y2) {
  mData->mViewportStack->push_front(mData->mViewport);
  SetViewport(x1, y1, x2, y2);
}

void TDxDisplayHandler::ResetViewport() {
  if (mData->mViewportStack->empty()) {
    // An unpaired call: fall back to the whole current target.
    ASSERT(!mData->mViewportStack->empty());
    const TRect& t = mData->mTargetRect;
    SetViewport(t.mX1, t.mY1, t.mX2, t.mY2);
    return;
  }
  // Copied, because pop_front destroys the list element.
  TRect v = mData->mViewportStack->front();
  mData->mViewportStack->pop_front();
  SetViewport(v.mX1, v.mY1, v.mX2, v.mY2);
}

// Reports the current target in game units, so between BeginRenderTarget and EndRenderTarget this
// is the texture's size. Null outputs are skipped.
void TDxDisplayHandler::GetDisplay(int* width, int* height, bool* fullscreen) {
  if (width) *width = mData->mTargetRect.mX2 - mData->mTargetRect.mX1;
  if (height) *height = mData->mTargetRect.mY2 - mData->mTargetRect.mY1;
  if (fullscreen) *fullscreen = mData->mFullscreen;
}

// ---- frames -----------------------------------------------------------------------
bool TDxDisplayHandler::BeginDraw(bool prepare) {
  // Opens the scene. When this returns false no scene is open, and EndDraw must not be called.
  TDxDisplayHandlerData* d = mData;
  if (!d->mDevice || d->mBroken) return false;
  if (!GetDisplayHost()->IsActive()) {
    // The pause keeps a caller that loops on drawing from using a full processor while the
    // application is inactive.
    GetDisplayHost()->Sleep(200);
    return false;
  }
  if (d->mInDraw) AssertFailed("!mData->mInDraw", kDisplayHandlerSource, __LINE__);
  d->mInDraw = true;
  if (prepare) d->mDxContext->PrepareBackBuffer();
  HRESULT hr = d->mDevice->BeginScene();
  // Lost surfaces get one Restore and one more try; if the second BeginScene fails too, the
  // handler is marked broken.
  if (hr == DDERR_SURFACELOST) {
    LogMessage("TPlatform::BeginDraw: DDERR_SURFACELOST on BeginScene");
    Restore();
    if (d->mBroken || !d->mDevice) {
      d->mInDraw = false;
      return false;
    }
    hr = d->mDevice->BeginScene();
    if (!DX_CHECK(hr, kDisplayHandlerSource)) {
      MarkBroken();
      d->mInDraw = false;
      return false;
    }
  } else if (!DX_CHECK(hr, kDisplayHandlerSource)) {
    d->mInDraw = false;
    return false;
  }
  ++d->mWorkingCount;
  // A Direct3D clear is limited to the viewport, so the whole target is selected for the depth
  // clear and the caller's viewport put back afterwards.
  DX_CHECK(SetViewportScaled(d->mTargetRect, d->mTargetRect, d->mDevice), kDisplayHandlerSource);
  d->mDxContext->ClearZBuffer();
  DX_CHECK(SetViewportScaled(d->mViewport, d->mTargetRect, d->mDevice), kDisplayHandlerSource);
  return true;
}

void TDxDisplayHandler::EndDraw(bool present) {
  TDxDisplayHandlerData* d = mData;
  if (!d->mDevice) return;
  if (!d->mInDraw) AssertFailed("mData->mInDraw", kDisplayHandlerSource, __LINE__);
  if (!d->mInDraw) return;
  // Cleared before EndScene, so that a failure below still lets the next BeginDraw start normally.
  d->mInDraw = false;
  HRESULT hr = d->mDevice->EndScene();
  if (hr == D3DERR_SCENE_END_FAILED) {
    MarkBroken();
    return;
  }
  // A lost surface is an expected result with its own branch below, so it is not reported here as
  // an error.
  if (hr != DDERR_SURFACELOST) DX_CHECK(hr, kDisplayHandlerSource);
  // The frame is presented when the scene closed properly, and the result of UpdateFrame then
  // takes over hr for the recovery below.
  if (present && SUCCEEDED(hr)) hr = d->mDxContext->UpdateFrame();
  if (hr == DDERR_SURFACELOST) {
    LogMessage("TPlatform::EndDraw: DDERR_SURFACELOST on UpdateFrame or EndScene");
    Restore();
  } else if (FAILED(hr)) {
    DxLogError(hr, kDisplayHandlerSource, __LINE__);
    LogMessage("TPlatform::EndDraw: Unexpected error (see above) on UpdateFrame or EndScene");
    Restore();
  }
}

HRESULT TDxDisplayHandler::BltRect(const TRect& dest, const TRect& src) {
  if (!mData->mDevice) return E_POINTER;
  return mData->mDxContext->BltRect(RECT{dest.mX1, dest.mY1, dest.mX2, dest.mY2},
                                    RECT{src.mX1, src.mY1, src.mX2, src.mY2});
}

// Fills a texture or, with a null target, the back buffer. A negative x2 or y2 means up to the far
// edge: (10, 10, -1, -1) on a 640 by 480 target fills from 10,10 to 640,480.
void TDxDisplayHandler::FillRect(int x1, int y1, int x2, int y2, const TColor& color, const TTextureRef& target) {
  IDirectDrawSurface7* dest = nullptr;
  if (target) {
    auto* data = dynamic_cast<TDxTextureData*>(target->GetData());
    dest = data ? data->GetSurface() : nullptr;
  } else if (mData->mDevice) {
    dest = mData->mDxContext->GetBackBuffer();
  }
  if (!dest) return;
  int W = mData->mTargetRect.mX2, H = mData->mTargetRect.mY2;
  x1 = std::min(std::max(x1, 0), W);
  if (x2 < 0) x2 = W;
  x2 = std::min(x2, W);
  y1 = std::min(std::max(y1, 0), H);
  if (y2 < 0) y2 = H;
  y2 = std::min(y2, H);
  if (x1 > x2 || y1 > y2) return;
  if (GetDisplayHost()->IsScaled()) {
    float s = GetDisplayHost()->GetScale();
    x1 = (int)(x1 * s);
    y1 = (int)(y1 * s);
    x2 = (int)(x2 * s);
    y2 = (int)(y2 * s);
  }
  DDPIXELFORMAT pf = {};
  dest->GetPixelFormat(&pf);
  // Scales a channel in place within its mask and drops the bits that fall below it: red mask
  // 0xF800 at 0.5 gives 0x7C00, masked to 0x7800. A format without alpha has a zero mask and adds
  // nothing, and separate masks let the parts be summed without carries.
  auto part = [](DWORD m, float c) -> DWORD { return (DWORD)(uint64_t)((double)m * c) & m; };
  DDBLTFX fx = {sizeof(DDBLTFX), 0};
  fx.dwFillColor = part(pf.dwRBitMask, color.r) + part(pf.dwGBitMask, color.g) + part(pf.dwBBitMask, color.b) +
                   part(pf.dwRGBAlphaBitMask, color.a);
  RECT r = {x1, y1, x2, y2};
  DX_CHECK(dest->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), kDisplayHandlerSource);
}

// ---- render targets -------------------------------------------------------------------
bool TDxDisplayHandler::BeginRenderTarget(const TTextureRef& texture) {
  // Redirects drawing to the texture. After a true result the caller must call EndRenderTarget, in
  // reverse order when targets are nested.
  if (!mData->mDevice || mData->mBroken || !texture) return false;
  auto* data = dynamic_cast<TDxTextureData*>(texture->GetData());
  if (!data || !data->Has(TTextureData::kRenderTarget) || !data->GetSurface()) {
    AssertFailed("!\"Attempt to call BeginRenderTarget on a texture that wasn't created as a render target.\"", kDisplayHandlerSource,
                 __LINE__);
    return false;
  }
  auto rt = boost::shared_ptr<TDxDisplayHandlerData::SRenderTarget>(new TDxDisplayHandlerData::SRenderTarget{
      data->GetSurface(), TRect(0, 0, texture->GetWidth(), texture->GetHeight())});
  IDirect3DDevice7* dev = mData->mDevice;
  rt->inFrame = mData->mInDraw;
  if (rt->inFrame) {
    // The device is inside the frame's scene already and a second scene
    // cannot begin: the target is drawn in that scene, and the frame's
    // viewport and transforms are kept for its end.
    rt->frameViewport = mData->mViewport;
    rt->frameTargetRect = mData->mTargetRect;
    rt->frameHandlerProjection = mData->mProjection;
    dev->GetTransform(D3DTRANSFORMSTATE_WORLD, &rt->frameWorld);
    dev->GetTransform(D3DTRANSFORMSTATE_VIEW, &rt->frameView);
    dev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &rt->frameProjection);
  }
  // The frame's values have to be recorded before this call, which resets the target rectangle and
  // viewport. The front of the list is the target in use, with the screen at the bottom.
  if (!SwitchRenderTarget(mData->mRenderTargetData->front()->surface, data->GetSurface())) return false;
  // The entry stores a bare surface pointer, so it takes a COM reference of its own.
  data->GetSurface()->AddRef();
  mData->mRenderTargetData->push_front(rt);
  // Inside a frame the open scene is reused; otherwise a scene is begun without preparing the back
  // buffer, which is not being drawn to.
  return rt->inFrame || BeginDraw(false);
}

void TDxDisplayHandler::EndRenderTarget() {
  std::list<TDxDisplayHandlerData::TRenderTargetRef>& stack = *mData->mRenderTargetData;
  bool inFrame = stack.size() > 1 && stack.front()->inFrame;
  // A scene opened for this target is closed before the switch, and nothing is presented.
  if (!inFrame) EndDraw(false);
  if (stack.size() <= 1) {
    // Only the screen is left: it is never popped.
    AssertFailed("mData->mRenderTargetData->size()", kDisplayHandlerSource, __LINE__);
    return;
  }
  // Holding the entry keeps its surface pointer and saved frame values valid after the pop.
  TDxDisplayHandlerData::TRenderTargetRef old = stack.front();
  stack.pop_front();
  SwitchRenderTarget(old->surface, stack.front()->surface);
  IDirect3DDevice7* dev = mData->mDevice;
  if (!inFrame || !dev) return;
  // Back to where the frame was drawing: its clipping and its transforms.
  mData->mTargetRect = old->frameTargetRect;
  mData->mViewport = old->frameViewport;
  DX_CHECK(SetViewportScaled(mData->mViewport, mData->mTargetRect, dev), kDisplayHandlerSource);
  mData->mProjection = old->frameHandlerProjection;
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &old->frameWorld);
  dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &old->frameView);
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &old->frameProjection);
}

// The screen's entry is always at the bottom, so a size of 1 means that no texture target is
// active.
bool TDxDisplayHandler::IsRenderTargetStackEmpty() { return mData->mRenderTargetData->size() == 1; }

// Points the device at newSurface and resets target and viewport to its full size. The same
// surface twice counts as success and leaves the viewport alone.
bool TDxDisplayHandler::SwitchRenderTarget(IDirectDrawSurface7* oldSurface, IDirectDrawSurface7* newSurface) {
  static bool loggedAlphaDepth = false;
  if (oldSurface == newSurface) {
    LogMessage("SwitchRenderTarget switching to SAME target");
    return true;
  }
  if (!oldSurface) AssertFailed("oldSurface", kDisplayHandlerSource, __LINE__);
  if (!newSurface) AssertFailed("newSurface", kDisplayHandlerSource, __LINE__);
  IDirect3DDevice7* dev = mData->mDevice;
  if (!dev || !newSurface) return false;
  // The switch itself is checked: a refused target must not look like success.
  HRESULT hr = dev->SetRenderTarget(newSurface, 0);
  if (FAILED(hr)) {
    DxLogError(hr, kDisplayHandlerSource, __LINE__);
    LogMessage("SwitchRenderTarget failed");
    return false;
  }
  // Kept for the fallback when the device refuses the new viewport.
  TRect kept = mData->mTargetRect;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  newSurface->GetSurfaceDesc(&desc);
  float s = WindowScale();
  // The surface description is in real pixels, while the target rectangle is in game units: 1200
  // pixels at scale 1.5 give 800.
  mData->mTargetRect = TRect(0, 0, (int)(desc.dwWidth / s + 0.5f), (int)(desc.dwHeight / s + 0.5f));
  mData->mViewport = mData->mTargetRect;
  hr = SetViewportScaled(mData->mViewport, mData->mTargetRect, dev);
  if (FAILED(hr)) {
    mData->mTargetRect = kept;
    DxLogError(hr, kDisplayHandlerSource, __LINE__);
    LogMessage("Bad viewport in switching render target!");
    // The second attempt uses the previous target's size; the switch fails if this is refused as
    // well.
    mData->mViewport = mData->mTargetRect;
    hr = SetViewportScaled(mData->mViewport, mData->mTargetRect, dev);
    if (FAILED(hr)) {
      mData->mTargetRect = kept;
      DxLogError(hr, kDisplayHandlerSource, __LINE__);
      int depth = (int)desc.ddpfPixelFormat.dwRGBBitCount;
      if (hr == DDERR_CURRENTLYNOTAVAIL && depth == 16) {
        LogMessage("Failed to SetRenderTarget with bit depth 16");
        // Records that 16-bit targets were refused, for the set-up code that reads this flag, and
        // marks the handler broken.
        mData->mDxContext->mRenderTarget32 = true;
        MarkBroken();
      } else if (!loggedAlphaDepth) {
        loggedAlphaDepth = true;
        LogMessage("Failed to SetRenderTarget with alpha bit depth %d", depth);
      }
      // Drawing into a target whose viewport was refused would go nowhere.
      dev->SetRenderTarget(oldSurface, 0);
      return false;
    }
  }
  return true;
}

// ---- device state -----------------------------------------------------------------
bool TDxDisplayHandler::IsDeviceReady() {
  if (mData->mBroken) return false;
  if (mData->mDirectDraw && mData->mDirect3D && mData->mDevice) return true;
  MarkBroken();
  return false;
}

bool TDxDisplayHandler::IsFlipDone() {
  IDirectDrawSurface7* back = mData->mDevice ? mData->mDxContext->GetBackBuffer() : nullptr;
  // Having no back buffer counts as done, so a caller waiting for the flip does not wait forever.
  return !back || back->GetFlipStatus(DDGFS_ISFLIPDONE) != DDERR_WASSTILLDRAWING;
}

void TDxDisplayHandler::MarkDeviceLost() { MarkBroken(); }

void TDxDisplayHandler::UpdateDesktopMode() { mData->mDxContext->ReadDesktopMode(); }

// ---- cursor --------------------------------------------------------------------------
void TDxDisplayHandler::HideCursor() { mData->mDxContext->HideCursor(); }
// The false says that the cursor is not being drawn as part of a present.
TPoint TDxDisplayHandler::DrawCursor(int x, int y) { return mData->mDxContext->DrawCursor(x, y, false); }
void TDxDisplayHandler::PresentCursor() {
  TDxDisplayHandlerData* d = mData;
  // Never in the middle of a frame or of a texture target: the back buffer
  // holds half a scene there.
  if (!d->mDevice || d->mInDraw || d->mRenderTargetData->size() > 1) return;
  d->mDxContext->PresentCursor();
}
void TDxDisplayHandler::UpdateCursorClip() { mData->mDxContext->UpdateCursorClip(); }
TPoint TDxDisplayHandler::GetCursorPos() { return mData->mDxContext->GetCursorPos(); }
bool TDxDisplayHandler::HasCursorImage() {
  bool has = mData->mDxContext->HasCursorImage();
  // The system pointer is hidden as a side effect, so that it does not show together with the
  // drawn cursor.
  if (has) GetDisplayHost()->HideSystemCursor();
  return has;
}
bool TDxDisplayHandler::SetCursor(const TTextureRef& texture, int hotX, int hotY) {
  return mData->mDxContext->SetCursor(texture, hotX, hotY);
}

// The caller owns the new object. SetTexture, FillRect and BeginRenderTarget cast back to this
// type to reach the surface.
TTextureData* TDxDisplayHandler::CreateTextureData() { return new TDxTextureData; }
