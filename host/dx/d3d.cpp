/*
 * Implements the Direct3D calls mostly by recording state: the setters store into the device's
 * mState, and a draw hands that state with its vertices to the active back end, which decides what
 * to do with them. The back end's adapter description answers the enumerations and capability
 * queries, and its Fault can make many calls return an error before they take effect. Control
 * starts at IDirect3D7::CreateDevice, which ties a device to a render target; scene, state and
 * draw calls then go to that device. The device counts references on its target and its texture,
 * so replacing or destroying has to release them.
 */
#include "host/dx/d3d.h"

#include <cstring>
#include <string>

#include "host/dx/backend.h"

using namespace host::dx;

namespace {
// Asks the back end anew on each call instead of keeping a pointer. at() throws std::out_of_range
// if mDevice lies outside the list.
const TDdDeviceInfo& DeviceOf(IDirectDraw7* dd) { return GetBackend()->Adapter().devices.at(dd->mDevice); }

D3DMATRIX Identity() {
  D3DMATRIX m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}
}  // namespace

IDirect3D7::~IDirect3D7() {
  if (mDirectDraw) mDirectDraw->Release();
}

HRESULT IDirect3D7::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) {
  // Zero means no fault, so the condition both tests the code and keeps it for the return. The
  // other Fault checks work the same way.
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kEnumDevices)) return hr;
  // Works on a copy, so a callback may write to the description it gets, or cause the adapter to
  // change, without disturbing the loop.
  std::vector<TD3DDeviceInfo> devices = DeviceOf(mDirectDraw).d3dDevices;
  for (TD3DDeviceInfo& d : devices) {
    // The callback takes non-const char pointers, so it gets a scratch copy; description and name
    // are the same buffer.
    std::string name = d.name;
    // Cancelling ends the enumeration early but still counts as success.
    if (callback(name.data(), name.data(), &d.desc, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

// The device GUID is ignored because the depth formats are stored per DirectDraw device, not per
// Direct3D device.
HRESULT IDirect3D7::EnumZBufferFormats(const GUID&, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kEnumZBufferFormats)) return hr;
  std::vector<DDPIXELFORMAT> formats = DeviceOf(mDirectDraw).zFormats;
  for (DDPIXELFORMAT& pf : formats)
    if (callback(&pf, context) == D3DENUMRET_CANCEL) break;
  return D3D_OK;
}

// Looks the GUID up in the adapter's list; one that is not there ends in DDERR_INVALIDPARAMS. *out
// is written only on success.
HRESULT IDirect3D7::CreateDevice(const GUID& guid, IDirectDrawSurface7* target, IDirect3DDevice7** out) {
  GetBackend()->OnCall("CreateDevice", "");
  if (!target || !out) return DDERR_INVALIDPARAMS;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kCreateDevice)) return hr;
  const std::vector<TD3DDeviceInfo>& devices = DeviceOf(mDirectDraw).d3dDevices;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (std::memcmp(&devices[i].desc.deviceGUID, &guid, sizeof guid) != 0) continue;
    bool hardware = devices[i].desc.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION;
    // A device that rasterizes in hardware accepts only a target in video memory.
    if (hardware && !(target->mDesc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) return D3DERR_RENDERTARGETNOTVIDMEM;
    auto* dev = new IDirect3DDevice7;
    dev->mDirectDraw = mDirectDraw;
    // Only the index is kept; GetCaps uses it to look the description up again.
    dev->mD3DDevice = (int)i;
    // This reference belongs to mTarget. mState.target below is a plain copy for the back end and
    // holds none of its own.
    target->AddRef();
    dev->mTarget = target;
    dev->mState.target = target;
    // Identity transforms leave positions unchanged for draws made before the first SetTransform.
    dev->mState.world = dev->mState.view = dev->mState.projection = Identity();
    *out = dev;
    return D3D_OK;
  }
  return DDERR_INVALIDPARAMS;
}

// The size of one vertex of a flexible vertex format.
DWORD VertexSize(DWORD fvf) {
  // A position is 4 floats with RHW or 3 without, and RHW wins if both bits are set. XYZ with
  // NORMAL and TEX1 gives 12 + 12 + 8 = 32 bytes. An fvf of 0 gives 0, which CreateVertexBuffer
  // refuses.
  DWORD n = (fvf & D3DFVF_XYZRHW) ? 16 : (fvf & D3DFVF_XYZ) ? 12 : 0;
  if (fvf & D3DFVF_RESERVED1) n += 4;
  if (fvf & D3DFVF_NORMAL) n += 12;
  if (fvf & D3DFVF_DIFFUSE) n += 4;
  if (fvf & D3DFVF_SPECULAR) n += 4;
  // One texture coordinate pair, two floats.
  if (fvf & D3DFVF_TEX1) n += 8;
  return n;
}

HRESULT IDirect3D7::CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, DWORD) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  GetBackend()->OnCall("CreateVertexBuffer", std::to_string(desc->dwNumVertices));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kCreateVertexBuffer)) return hr;
  DWORD size = VertexSize(desc->dwFVF);
  // 65536 vertices are as many as a WORD index can reach, 0 to 65535.
  if (size == 0 || desc->dwNumVertices == 0 || desc->dwNumVertices > 65536) return DDERR_INVALIDPARAMS;
  auto* vb = new IDirect3DVertexBuffer7;
  vb->mFvf = desc->dwFVF;
  vb->mCount = desc->dwNumVertices;
  // The vertices start as zero bytes; 100 vertices of 32 bytes take 3200.
  vb->mData.assign((size_t)size * desc->dwNumVertices, 0);
  *out = vb;
  return D3D_OK;
}

// Gives out the whole buffer whatever the flags. A second Lock before Unlock fails with
// DDERR_SURFACEBUSY, and size may be null if the caller does not need it.
HRESULT IDirect3DVertexBuffer7::Lock(DWORD, void** data, DWORD* size) {
  if (!data) return DDERR_INVALIDPARAMS;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kLockVertexBuffer)) return hr;
  if (mLocked) return DDERR_SURFACEBUSY;
  mLocked = true;
  *data = mData.data();
  if (size) *size = (DWORD)mData.size();
  return D3D_OK;
}

HRESULT IDirect3DVertexBuffer7::Unlock() {
  if (!mLocked) return DDERR_NOTLOCKED;
  mLocked = false;
  return D3D_OK;
}

IDirect3DDevice7::~IDirect3DDevice7() {
  // mState.target is the same pointer as mTarget, so releasing it as well would drop one reference
  // twice.
  if (mTarget) mTarget->Release();
  if (mState.texture) mState.texture->Release();
}

HRESULT IDirect3DDevice7::GetCaps(D3DDEVICEDESC7* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = DeviceOf(mDirectDraw).d3dDevices.at(mD3DDevice).desc;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kEnumTextureFormats)) return hr;
  std::vector<DDPIXELFORMAT> formats = DeviceOf(mDirectDraw).textureFormats;
  for (DDPIXELFORMAT& pf : formats)
    if (callback(&pf, context) == D3DENUMRET_CANCEL) break;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::BeginScene() {
  GetBackend()->OnCall("BeginScene", "");
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kBeginScene)) return hr;
  // A lost target is reported ahead of a nested scene, and neither failure changes mInScene.
  if (mTarget && mTarget->mLost) return DDERR_SURFACELOST;
  if (mInScene) return D3DERR_SCENE_IN_SCENE;
  mInScene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::EndScene() {
  GetBackend()->OnCall("EndScene", "");
  bool was = mInScene;
  // Cleared before the checks, so even an EndScene that fails leaves the scene and the next
  // BeginScene is not refused as nested.
  mInScene = false;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kEndScene)) return hr;
  if (!was) return D3DERR_SCENE_NOT_IN_SCENE;
  if (mTarget && mTarget->mLost) return DDERR_SURFACELOST;
  return D3D_OK;
}

// The rectangles and the stencil value are ignored: the back end is given the current viewport as
// the area to clear. Without a target the call succeeds and does nothing.
HRESULT IDirect3DDevice7::Clear(DWORD, RECT*, DWORD flags, D3DCOLOR color, float z, DWORD) {
  GetBackend()->OnCall("Clear", std::to_string(flags) + " " + std::to_string(z));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kClear)) return hr;
  if (!mTarget) return D3D_OK;
  return GetBackend()->Clear(mTarget, mState.viewport, flags, color, z);
}

HRESULT IDirect3DDevice7::SetViewport(D3DVIEWPORT7* vp) {
  if (!vp) return DDERR_INVALIDPARAMS;
  GetBackend()->OnCall("SetViewport", std::to_string(vp->dwX) + "," + std::to_string(vp->dwY) + "," +
                                          std::to_string(vp->dwWidth) + "," + std::to_string(vp->dwHeight));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetViewport)) return hr;
  // The viewport has to lie inside the target: on one 640 wide, x 100 with width 540 just fits,
  // and width 541 is refused.
  if (mTarget && (vp->dwX + vp->dwWidth > mTarget->mDesc.dwWidth || vp->dwY + vp->dwHeight > mTarget->mDesc.dwHeight))
    return E_INVALIDARG;
  // Setting the same viewport again leaves the version alone, so a back end can go on treating the
  // state as unchanged.
  if (std::memcmp(&mState.viewport, vp, sizeof *vp) != 0) ++mState.version;
  mState.viewport = *vp;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::GetViewport(D3DVIEWPORT7* vp) {
  if (!vp) return DDERR_INVALIDPARAMS;
  *vp = mState.viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  GetBackend()->OnCall("SetRenderState", std::to_string((int)state) + "=" + std::to_string(value));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetRenderState)) return hr;
  // try_emplace inserts only when the key is absent, so for a known state it->second still holds
  // the old value to compare with. Setting state 7 to 1 twice raises the version once; a first
  // setting counts even if the value is 0.
  auto [it, added] = mState.renderStates.try_emplace((int)state, value);
  if (added || it->second != value) ++mState.version;
  it->second = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value) return DDERR_INVALIDPARAMS;
  // A state that was never set reads as 0; no defaults are filled in.
  auto it = mState.renderStates.find((int)state);
  *value = it == mState.renderStates.end() ? 0 : it->second;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  GetBackend()->OnCall("SetTextureStageState",
                       std::to_string(stage) + ":" + std::to_string((int)type) + "=" + std::to_string(value));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetTextureStageState)) return hr;
  // Only stage 0 is modelled. Settings for other stages are logged and accepted but not stored,
  // which is why GetTextureStageState refuses those stages.
  if (stage == 0) {
    auto [it, added] = mState.stageStates.try_emplace((int)type, value);
    if (added || it->second != value) ++mState.version;
    it->second = value;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage != 0) return DDERR_INVALIDPARAMS;
  auto it = mState.stageStates.find((int)type);
  *value = it == mState.stageStates.end() ? 0 : it->second;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  GetBackend()->OnCall("SetTexture", texture ? std::to_string(texture->mId) : "none");
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetTexture)) return hr;
  // Other stages succeed without taking a reference or changing the state.
  if (stage != 0) return D3D_OK;
  // The new texture is referenced before the old one is released; in the other order, setting the
  // current texture again could free it while it is still needed.
  if (texture) texture->AddRef();
  if (mState.texture) mState.texture->Release();
  mState.texture = texture;
  // 0 stands for no texture.
  mState.textureId = texture ? texture->mId : 0;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) {
  if (!m) return DDERR_INVALIDPARAMS;
  GetBackend()->OnCall("SetTransform", std::to_string((int)type));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetTransform)) return hr;
  // Raised without comparing, so setting an equal matrix also looks like a change to a back end.
  ++mState.version;
  if (type == D3DTRANSFORMSTATE_WORLD) mState.world = *m;
  if (type == D3DTRANSFORMSTATE_VIEW) mState.view = *m;
  if (type == D3DTRANSFORMSTATE_PROJECTION) mState.projection = *m;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) {
  if (!m) return DDERR_INVALIDPARAMS;
  *m = type == D3DTRANSFORMSTATE_WORLD ? mState.world : type == D3DTRANSFORMSTATE_VIEW ? mState.view : mState.projection;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::SetRenderTarget(IDirectDrawSurface7* target, DWORD) {
  GetBackend()->OnCall("SetRenderTarget", target ? std::to_string(target->mId) : "none");
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetRenderTarget)) return hr;
  // Null is refused, so a device that has a target cannot lose it through this call. The surface
  // must also have been made for 3D use.
  if (!target || !(target->mDesc.ddsCaps.dwCaps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDPARAMS;
  // Same order as in SetTexture: setting the current target again must not drop its last
  // reference.
  target->AddRef();
  if (mTarget) mTarget->Release();
  mTarget = target;
  mState.target = target;
  return D3D_OK;
}

// The caller receives a reference of its own and has to release it.
HRESULT IDirect3DDevice7::GetRenderTarget(IDirectDrawSurface7** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (!mTarget) return DDERR_NOTFOUND;
  mTarget->AddRef();
  *out = mTarget;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::SetMaterial(D3DMATERIAL7* m) {
  if (!m) return DDERR_INVALIDPARAMS;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetMaterial)) return hr;
  mState.material = *m;
  ++mState.version;
  return D3D_OK;
}

// Light types the device knows: directional, point and spot.
HRESULT IDirect3DDevice7::SetLight(DWORD index, D3DLIGHT7* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  GetBackend()->OnCall("SetLight", std::to_string(index) + ":" + std::to_string(light->type));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetLight)) return hr;
  // The range test relies on the light types being consecutive, 1 to 3; 0 and 4 are refused.
  if (light->type < D3DLIGHT_POINT || light->type > D3DLIGHT_DIRECTIONAL) return DDERR_INVALIDPARAMS;
  // Lights are keyed by index, so indices may have gaps, and setting one again replaces it.
  mState.lights[index] = *light;
  ++mState.version;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::LightEnable(DWORD index, BOOL on) {
  GetBackend()->OnCall("LightEnable", std::to_string(index) + "=" + std::to_string(on));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kLightEnable)) return hr;
  // Enabling does not require an earlier SetLight, so lightOn can name an index that lights does
  // not have.
  mState.lightOn[index] = on != 0;
  ++mState.version;
  return D3D_OK;
}

HRESULT IDirect3DDevice7::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count, DWORD) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kDrawPrimitive)) return hr;
  if (!vertices) return DDERR_INVALIDPARAMS;
  if (mTarget && mTarget->mLost) return DDERR_SURFACELOST;
  // Null indices with a count of 0 tell the back end that this draw is not indexed.
  GetBackend()->OnDraw(type, fvf, vertices, count, nullptr, 0, mState);
  return D3D_OK;
}

HRESULT IDirect3DDevice7::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                                               WORD* indices, DWORD indexCount, DWORD) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kDrawIndexedPrimitive)) return hr;
  if (!vertices || !indices) return DDERR_INVALIDPARAMS;
  // Checks every index before the back end sees any of them, so one bad index rejects the whole
  // draw. With 4 vertices, 3 is the highest index accepted.
  for (DWORD i = 0; i < indexCount; ++i)
    if (indices[i] >= count) return DDERR_INVALIDPARAMS;
  GetBackend()->OnDraw(type, fvf, vertices, count, indices, indexCount, mState);
  return D3D_OK;
}
