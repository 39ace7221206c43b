/*
 * Builds left-handed matrices for row vectors, and creates and fills textures held in DirectDraw
 * surfaces. A caller gets a surface from D3DXCreateTexture, which corrects the size, format and
 * level count it was given, then hands that surface to D3DXLoadTextureFromMemory, which repacks
 * 32-bit pixels by the surface's own channel masks. Both texture calls can return an error
 * injected by the backend's Fault.
 */
#include "host/dx/d3dx.h"

#include <cmath>
#include <cstring>

#include "host/dx/backend.h"

using namespace host::dx;

namespace {
// Initialize calls not yet matched by an uninitialize; it does not drop below zero.
int gInit = 0;

D3DVECTOR Sub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length vector comes back unchanged, which avoids dividing by zero.
D3DVECTOR Norm(const D3DVECTOR& a) {
  float l = std::sqrt(Dot(a, a));
  return l > 0 ? D3DVECTOR{a.x / l, a.y / l, a.z / l} : a;
}

// Clearing the lowest set bit on each pass makes the loop run once per set bit: 0xf800 gives 5.
int MaskBits(DWORD m) {
  int n = 0;
  for (; m; m &= m - 1) ++n;
  return n;
}
int MaskShift(DWORD m) {
  int s = 0;
  // Without this exit the loop below would never find a set bit and never end.
  if (!m) return 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
// Keeps the top bits of v and moves them under the mask. For mask 0xf800 and v 0xff, 255 >> 3 is
// 31, and 31 << 11 is 0xf800.
DWORD Pack(DWORD mask, uint8_t v) {
  if (!mask) return 0;
  int bits = MaskBits(mask);
  return ((DWORD)(v >> (8 - bits)) << MaskShift(mask)) & mask;
}
}  // namespace

HRESULT D3DXInitialize() {
  ++gInit;
  return S_OK;
}
HRESULT D3DXUninitialize() {
  if (gInit > 0) --gInit;
  return S_OK;
}
int D3DXInitCount() { return gInit; }

D3DMATRIX* D3DXMatrixOrthoLH(D3DMATRIX* out, float w, float h, float zn, float zf) {
  std::memset(out, 0, sizeof *out);
  out->m[0][0] = 2.0f / w;
  out->m[1][1] = 2.0f / h;
  out->m[2][2] = 1.0f / (zf - zn);
  // With the scale above, depth zn maps to 0 and zf to 1.
  out->m[3][2] = zn / (zn - zf);
  out->m[3][3] = 1.0f;
  return out;
}

D3DMATRIX* D3DXMatrixPerspectiveFovLH(D3DMATRIX* out, float fovy, float aspect, float zn, float zf) {
  std::memset(out, 0, sizeof *out);
  float ys = 1.0f / std::tan(fovy / 2);
  out->m[0][0] = ys / aspect;
  out->m[1][1] = ys;
  out->m[2][2] = zf / (zf - zn);
  // Copies view depth into w, so the later divide by w makes distant things smaller.
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zn * zf / (zf - zn);
  return out;
}

D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up) {
  D3DVECTOR z = Norm(Sub(*at, *eye));
  D3DVECTOR x = Norm(Cross(*up, z));
  // z and x are already perpendicular unit vectors, so y needs no Norm.
  D3DVECTOR y = Cross(z, x);
  std::memset(out, 0, sizeof *out);
  out->m[0][0] = x.x; out->m[0][1] = y.x; out->m[0][2] = z.x;
  out->m[1][0] = x.y; out->m[1][1] = y.y; out->m[1][2] = z.y;
  out->m[2][0] = x.z; out->m[2][1] = y.z; out->m[2][2] = z.z;
  // The last row moves the eye to the origin, measured along the new axes.
  out->m[3][0] = -Dot(x, *eye);
  out->m[3][1] = -Dot(y, *eye);
  out->m[3][2] = -Dot(z, *eye);
  out->m[3][3] = 1.0f;
  return out;
}

HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD*, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, IDirectDrawPalette*, IDirectDrawSurface7** out,
                          DWORD* mipLevels) {
  if (!device || !width || !height || !format || !out) return E_INVALIDARG;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kD3DXCreateTexture)) return hr;
  DDSURFACEDESC2 d = {};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  // CreateSurface refuses a zero size, so zero becomes 1.
  d.dwWidth = *width ? *width : 1;
  d.dwHeight = *height ? *height : 1;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  switch (*format) {
    case D3DX_SF_R5G6B5: d.ddpfPixelFormat = Format565(); break;
    case D3DX_SF_A4R4G4B4: d.ddpfPixelFormat = Format4444(); break;
    case D3DX_SF_X8R8G8B8: d.ddpfPixelFormat = FormatX888(); break;
    // The caller's format is overwritten here, even if creating the surface then fails.
    default: *format = D3DX_SF_A8R8G8B8; d.ddpfPixelFormat = Format8888(); break;
  }
  if (mipLevels && *mipLevels != 1) d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  HRESULT hr = device->mDirectDraw->CreateSurface(&d, out, nullptr);
  if (FAILED(hr)) return hr;
  *width = d.dwWidth;
  *height = d.dwHeight;
  if (mipLevels && *mipLevels == 0) {
    // Counts levels by halving the longer side down to 1: 256x64 gives 9.
    DWORD n = 1, s = d.dwWidth > d.dwHeight ? d.dwWidth : d.dwHeight;
    while (s > 1) {
      s >>= 1;
      ++n;
    }
    *mipLevels = n;
  }
  return S_OK;
}

HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7*, IDirectDrawSurface7* texture, DWORD, void* pixels,
                                  IDirectDrawPalette*, D3DX_SURFACEFORMAT format, DWORD pitch, RECT* dest,
                                  DWORD) {
  if (!texture || !pixels || format != D3DX_SF_A8R8G8B8) return E_INVALIDARG;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kD3DXLoadTextureFromMemory)) return hr;
  if (texture->mLost) return DDERR_SURFACELOST;
  RECT r = dest ? *dest : RECT{0, 0, texture->Width(), texture->Height()};
  if (r.right > texture->Width()) r.right = texture->Width();
  if (r.bottom > texture->Height()) r.bottom = texture->Height();
  const DDPIXELFORMAT& pf = texture->mDesc.ddpfPixelFormat;
  const auto* src = (const uint8_t*)pixels;
  GetBackend()->SyncToMemory(texture);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      // Source rows and columns count from the corner of r, so pixels[0] lands at r.left, r.top.
      const uint8_t* p = src + (size_t)(y - r.top) * pitch + (size_t)(x - r.left) * 4;
      // Source bytes lie in memory as blue, green, red, alpha.
      DWORD v = Pack(pf.dwBBitMask, p[0]) | Pack(pf.dwGBitMask, p[1]) | Pack(pf.dwRBitMask, p[2]);
      v |= pf.dwRGBAlphaBitMask ? Pack(pf.dwRGBAlphaBitMask, p[3]) : 0;
      texture->WritePixel((int)x, (int)y, v);
    }
  GetBackend()->MemoryWritten(texture);
  return S_OK;
}
