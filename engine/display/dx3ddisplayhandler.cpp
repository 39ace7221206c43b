/*
 * Drives the fixed-function 3-D side of a Direct3D 7 device on top of the DirectDraw handler: it
 * sets matrices, lights, materials and render states and submits vertex batches. The device, the
 * remembered projection, the near and far planes and the viewport live in the data behind
 * GetData(), shared with the base class. SetDisplay comes first, since it puts the starting
 * transforms and material in place; without a device, the calls that need one do nothing. Drawing
 * is bracketed by InitDrawVertices and EndDrawVertices of the base class, which may swap the
 * projection for one batch.
 */
#include "engine/display/dx3ddisplayhandler.h"

#include <cmath>

#include "engine/display/displayhost.h"
#include "engine/display/dxerror.h"
#include "host/dx/d3dx.h"
#include "engine/base/log.h"

namespace {
const char kDisplay3DSource[] = "dx3ddisplayhandler";

TVec3 Sub(const TVec3& a, const TVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVec3 Cross(const TVec3& a, const TVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const TVec3& a, const TVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DVECTOR ToD3D(const TVec3& v) { return {v.x, v.y, v.z}; }
}  // namespace

// RS and TSS expand to calls on a local variable named dev, so a function must declare and
// null-check it before using them. TSS addresses texture stage 0.
#define RS(state, value) DX_CHECK(dev->SetRenderState(state, value), kDisplay3DSource)
#define TSS(type, value) DX_CHECK(dev->SetTextureStageState(0, type, value), kDisplay3DSource)

TDx3DDisplayHandler* TDx3DDisplayHandler::Create() { return new TDx3DDisplayHandler; }

TMaterial TDx3DDisplayHandler::DefaultMaterial() {
  TMaterial m = {};
  m.diffuse = {1, 1, 1, 1};
  m.ambient = {0.5f, 0.5f, 0.5f, 1};
  m.specular = {1, 1, 1, 1};
  m.emissive = {0, 0, 0, 1};
  m.power = 1;
  return m;
}

void TDx3DDisplayHandler::SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted) {
  // An inactive application keeps its display as it is unless the caller forces the change.
  if (!GetDisplayHost()->IsActive() && !force) return;
  TDxDisplayHandler::SetDisplay(width, height, fullscreen, force, quiet, hosted);
  if (!IsDeviceReady()) return;
  TMatrix identity = {};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  SetWorldTransform(identity);
  SetViewTransform(identity);
  // An aspect of 0 makes SetPerspective derive it from the viewport, so this has to come after the
  // base class has set the display up.
  SetPerspective(0.1f, 1000.0f, (float)M_PI / 4, 0);
  SetAmbientLight(TColor(1, 1, 1, 1));
  SetMaterial(DefaultMaterial());
}

// Solves for the hit with barycentric coordinates u and v, left multiplied by det until the
// triangle is known to be hit. Both facings count. Example: a=(0,0,0), b=(1,0,0), c=(0,1,0) with a
// ray from (0.25,0.25,-1) along (0,0,1) gives det -1, flipped to 1, then u=v=0.25, distance 1 and
// hit (0.25,0.25,0). The distance is in lengths of d, so it is a true distance when d is
// normalised. On a miss the outputs are not written; either may be null.
bool TDx3DDisplayHandler::IntersectTriangle(const TVec3& o, const TVec3& d, const TVec3& a, const TVec3& b,
                                            const TVec3& c, float* distance, TVec3* hit) {
  const float kThreshold = 0.0001f;
  TVec3 e1 = Sub(b, a), e2 = Sub(c, a);
  TVec3 p = Cross(d, e2);
  float det = Dot(e1, p);
  TVec3 s;
  if (det > 0) {
    s = Sub(o, a);
  } else {
    // Flipping s together with det keeps the signs of u, v and t right for a triangle seen from
    // its other side.
    s = Sub(a, o);
    det = -det;
  }
  // A det near zero means the ray runs almost parallel to the triangle. Det is not normalised, so
  // it also shrinks with the triangle and with d.
  if (det < kThreshold) return false;
  float u = Dot(s, p);
  if (u < 0 || u > det) return false;
  TVec3 q = Cross(s, e1);
  float v = Dot(d, q);
  if (v < 0 || u + v > det) return false;
  float t = Dot(e2, q) / det;
  if (distance) *distance = t;
  if (hit) {
    float fu = u / det, fv = v / det;
    *hit = {a.x + fu * e1.x + fv * e2.x, a.y + fu * e1.y + fv * e2.y, a.z + fu * e1.z + fv * e2.z};
  }
  return true;
}

void TDx3DDisplayHandler::SetMaterial(const TMaterial& material) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  TMaterial m = material;
  DX_CHECK(dev->SetMaterial(&m), kDisplay3DSource);
}

// A null light switches the slot off. Otherwise the slot is enabled first and switched off again
// if the device refuses the parameters, so a rejected light does not stay on.
void TDx3DDisplayHandler::SetLight(int index, const TLight* light) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  if (!light) {
    DX_CHECK(dev->LightEnable((DWORD)index, FALSE), kDisplay3DSource);
    return;
  }
  if (!DX_CHECK(dev->LightEnable((DWORD)index, TRUE), kDisplay3DSource)) return;
  D3DLIGHT7 l = {};
  switch (light->kind) {
    case 0: l.type = D3DLIGHT_DIRECTIONAL; break;
    case 1: l.type = D3DLIGHT_POINT; break;
    case 2: l.type = D3DLIGHT_SPOT; break;
    default: break;  // type 0: the device refuses it
  }
  l.diffuse = {light->diffuse[0], light->diffuse[1], light->diffuse[2], light->diffuse[3]};
  l.specular = {light->specular[0], light->specular[1], light->specular[2], light->specular[3]};
  l.ambient = {light->ambient[0], light->ambient[1], light->ambient[2], light->ambient[3]};
  l.position = {light->position[0], light->position[1], light->position[2]};
  l.direction = {light->direction[0], light->direction[1], light->direction[2]};
  l.range = light->range;
  l.attenuation0 = light->attenuation0;
  l.attenuation1 = light->attenuation1;
  l.attenuation2 = light->attenuation2;
  l.theta = light->theta;
  l.phi = light->phi;
  l.falloff = 1.0f;
  if (!DX_CHECK(dev->SetLight((DWORD)index, &l), kDisplay3DSource)) DX_CHECK(dev->LightEnable((DWORD)index, FALSE), kDisplay3DSource);
}

bool TDx3DDisplayHandler::Begin3d() {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return true;
  // Begin2d turns off specular, depth and clipping, so the 3-D pass has to turn them back on here.
  if (!GetData()->mNoSpecular) RS(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  RS(D3DRENDERSTATE_ZENABLE, TRUE);
  RS(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
  RS(D3DRENDERSTATE_CLIPPING, TRUE);
  TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  TSS(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  TSS(D3DTSS_MINFILTER, D3DTFN_LINEAR);
  TSS(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  TSS(D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
  SetCullMode(3);
  return true;
}

void TDx3DDisplayHandler::DrawVertices(int primitive, const TVertexBatch& batch) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  // InitDrawVertices yields the vertex format and may replace the projection; EndDrawVertices must
  // follow with the same kind to put it back.
  DWORD fvf = InitDrawVertices(batch.GetKind());
  DX_CHECK(dev->DrawPrimitive((D3DPRIMITIVETYPE)primitive, fvf, batch.GetVertices(), (DWORD)batch.GetCount(), 0),
           kDisplay3DSource);
  EndDrawVertices(batch.GetKind());
}

void TDx3DDisplayHandler::DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices,
                                              int count) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  DWORD fvf = InitDrawVertices(batch.GetKind());
  DX_CHECK(dev->DrawIndexedPrimitive((D3DPRIMITIVETYPE)primitive, fvf, batch.GetVertices(), (DWORD)batch.GetCount(),
                                     const_cast<WORD*>(indices), (DWORD)count, 0),
           kDisplay3DSource);
  EndDrawVertices(batch.GetKind());
}

void TDx3DDisplayHandler::SetWorldTransform(const TMatrix& m) {
  if (IDirect3DDevice7* dev = GetData()->mDevice) dev->SetTransform(D3DTRANSFORMSTATE_WORLD, const_cast<TMatrix*>(&m));
}

void TDx3DDisplayHandler::SetViewTransform(const TMatrix& m) {
  if (IDirect3DDevice7* dev = GetData()->mDevice) dev->SetTransform(D3DTRANSFORMSTATE_VIEW, const_cast<TMatrix*>(&m));
}

void TDx3DDisplayHandler::SetProjectionTransform(const TMatrix& m) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  // The handler's copy lets InitDrawVertices save the projection and EndDrawVertices restore it
  // without asking the device.
  GetData()->mProjection = m;
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &GetData()->mProjection);
}

void TDx3DDisplayHandler::LookAt(const TVec3& eye, const TVec3& target, const TVec3& up) {
  if (!GetData()->mDevice) return;
  D3DVECTOR e = ToD3D(eye), t = ToD3D(target), u = ToD3D(up);
  TMatrix view;
  D3DXMatrixLookAtLH(&view, &e, &t, &u);
  SetViewTransform(view);
}

void TDx3DDisplayHandler::SetPerspective(float nearPlane, float farPlane, float fov, float aspect) {
  TDxDisplayHandlerData* d = GetData();
  if (!d->mDevice) return;
  d->mNear = nearPlane;
  d->mFar = farPlane;
  if (aspect == 0) aspect = (float)d->mViewport.Height() / (float)d->mViewport.Width();
  // The aspect is height over width: it scales x.
  float c = std::cos(fov / 2) / std::sin(fov / 2);
  // Row-vector, left-handed matrix: w becomes z, and depth runs from 0 at the near plane to 1 at
  // the far plane, so the planes must differ. For an 800 by 600 viewport and a fov of pi/4, c is
  // about 2.414 and the x scale about 0.75 * 2.414 = 1.811.
  TMatrix m = {};
  m.m[0][0] = aspect * c;
  m.m[1][1] = c;
  m.m[2][2] = farPlane / (farPlane - nearPlane);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -nearPlane * farPlane / (farPlane - nearPlane);
  SetProjectionTransform(m);
}

void TDx3DDisplayHandler::SetOrtho(float nearPlane, float farPlane) {
  TDxDisplayHandlerData* d = GetData();
  if (!d->mDevice) return;
  // The planes are remembered because InitDrawVertices builds its pixel projection from them.
  d->mNear = nearPlane;
  d->mFar = farPlane;
  TMatrix m;
  D3DXMatrixOrthoLH(&m, (float)d->mViewport.Width(), (float)d->mViewport.Height(), nearPlane, farPlane);
  SetProjectionTransform(m);
}

// Reads back from the device; without one, *m is left as the caller passed it. The two getters
// below behave alike.
void TDx3DDisplayHandler::GetWorldTransform(TMatrix* m) {
  if (IDirect3DDevice7* dev = GetData()->mDevice) dev->GetTransform(D3DTRANSFORMSTATE_WORLD, m);
}

void TDx3DDisplayHandler::GetViewTransform(TMatrix* m) {
  if (IDirect3DDevice7* dev = GetData()->mDevice) dev->GetTransform(D3DTRANSFORMSTATE_VIEW, m);
}

void TDx3DDisplayHandler::GetProjectionTransform(TMatrix* m) {
  if (IDirect3DDevice7* dev = GetData()->mDevice) dev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, m);
}

void TDx3DDisplayHandler::SetCullMode(int mode) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  // Mode 2 culls clockwise faces, 3 counter-clockwise ones, and other values turn culling off.
  RS(D3DRENDERSTATE_CULLMODE, mode == 2 ? D3DCULL_CW : mode == 3 ? D3DCULL_CCW : D3DCULL_NONE);
}

void TDx3DDisplayHandler::SetAmbientLight(const TColor& color) {
  IDirect3DDevice7* dev = GetData()->mDevice;
  if (!dev) return;
  RS(D3DRENDERSTATE_AMBIENT, TColor::ToARGB(color));
}

#undef RS
#undef TSS
