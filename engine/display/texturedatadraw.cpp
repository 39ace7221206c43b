// The three drawing operations of the texture data: sprites as screen
// quads, whole textures under a clip rectangle, and fast copies by blit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/display/displayhost.h"
#include "engine/display/dxdisplayhandler.h"
#include "engine/display/dxerror.h"
#include "engine/base/log.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"

namespace {
const char kTextureDrawSource[] = "dxtexturedata";

// Direct3D reads these fields as raw memory in a fixed order: position with rhw, diffuse,
// specular, then texture coordinates. Moving or adding a field would garble the quads.
struct TScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(TScreenVertex) == 32, "screen vertices are 32 bytes");

uint32_t Diffuse(float alpha, const TColor& c) {
  float a = std::min(std::max(alpha * 255.0f, 0.0f), 255.0f);
  auto ch = [](float f) { return (uint32_t)(std::min(std::max(f * 255.0f, 0.0f), 255.0f)); };
  return ((uint32_t)a << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

// Cuts one axis of the quad at lo and hi, moving the texture coordinate too.
void CutAxis(float& p0, float& p1, float& t0, float& t1, float lo, float hi) {
  // A quad without extent on this axis would divide by zero below.
  if (p1 == p0) return;
  // The coordinate moves in proportion to the part cut off: from -356 to 644 with t from 0 to 1
  // and lo at -256, t0 becomes 100 / 1000 = 0.1. With lo below zero both tests imply p0 < p1, so
  // an axis reversed by a negative scale passes uncut.
  if (p0 < lo && p1 > 0) {
    t0 += (t1 - t0) * (lo - p0) / (p1 - p0);
    p0 = lo;
  }
  if (p1 > hi && p0 < hi) {
    t1 -= (t1 - t0) * (p1 - hi) / (p1 - p0);
    p1 = hi;
  }
}

// The corners must run round the edge of the quad, as they are drawn as a triangle fan. A scaled
// host changes them in place.
void DrawQuad(TDxDisplayHandler* h, IDirectDrawSurface7* surface, TScreenVertex* v) {
  IDirect3DDevice7* dev = h->GetData()->mDevice;
  DxCheck(dev->SetTexture(0, surface), kTextureDrawSource, __LINE__);
  TDisplayHost* host = GetDisplayHost();
  if (host->IsScaled()) {
    float s = host->GetScale();
    for (int i = 0; i < 4; ++i) {
      v[i].x *= s;
      v[i].y *= s;
    }
  }
  DWORD fvf = h->InitDrawVertices(kVertexScreen);
  DxCheck(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, fvf, v, 4, 0), kTextureDrawSource, __LINE__);
  h->EndDrawVertices(kVertexScreen);
}
}  // namespace

// The order of the steps matters: place and scale, cut, shift by half a pixel, then transform,
// mirror and rotate. CutAxis needs an axis-aligned rectangle, so the cut has to come before the
// corners are turned.
void TDxTextureData::DrawSprite(const TVec2& posIn, float alpha, float xScale, float yScale, float angle,
                                const TVec2* registration, const TColor& color, int flags, const float* transform,
                                const TRect* srcIn) {
  TDxDisplayHandler* h = GetDxDisplayHandler();
  if (!h || !h->GetData()->mDevice || !mSurface) return;
  IDirect3DDevice7* dev = h->GetData()->mDevice;
  TRect src = srcIn ? *srcIn : TRect(0, 0, mWidth, mHeight);
  TVec2 off = h->GetDrawOffset();
  TVec2 pos(posIn.x + off.x, posIn.y + off.y);
  // The sign is a switch: a negative alpha ignores the texture's own alpha and uses the diffuse
  // alpha alone. At -0.5 even a transparent texel gets alpha 127.
  if (alpha < 0) {
    alpha = -alpha;
    DxCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE), kTextureDrawSource, __LINE__);
    DxCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), kTextureDrawSource, __LINE__);
  } else {
    // Stage states persist in the device, so the normal case must undo what a draw with negative
    // alpha has set.
    DxCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE), kTextureDrawSource, __LINE__);
  }
  float w = xScale * (float)src.Width(), hgt = yScale * (float)src.Height();
  float left, top;
  if (registration) {
    // The registration point counts in unscaled pixels: with pos.x 100, registration 10 and xScale
    // 2, left is 80, which puts the point itself on 100.
    left = pos.x - xScale * registration->x;
    top = pos.y - yScale * registration->y;
  } else {
    left = pos.x - w / 2;
    top = pos.y - hgt / 2;
  }
  float x0 = left, x1 = left + w, y0 = top, y1 = top + hgt;
  // Texture coordinates are fractions of the surface, not of mWidth and mHeight: a source edge at
  // 100 on a surface 128 wide gives 0.78125. The lower bound of 1 avoids a division by zero.
  float sw = (float)std::max(mSurfaceW, 1), sh = (float)std::max(mSurfaceH, 1);
  float u0 = (float)src.mX1 / sw, u1 = (float)src.mX2 / sw, v0 = (float)src.mY1 / sh, v1 = (float)src.mY2 / sh;
  CutAxis(x0, x1, u0, u1, -256.0f, 1200.0f);
  CutAxis(y0, y1, v0, v1, -256.0f, 1200.0f);
  // Direct3D 7 has its pixel centres at whole coordinates; the half pixel makes texels and pixels
  // meet one to one at scale 1.
  x0 -= 0.5f;
  x1 -= 0.5f;
  y0 -= 0.5f;
  y1 -= 0.5f;
  uint32_t diffuse = Diffuse(alpha, color);
  TScreenVertex v[4] = {
      {x0, y0, 0.1f, 0.5f, diffuse, 0xff000000u, u0, v0},
      {x1, y0, 0.1f, 0.5f, diffuse, 0xff000000u, u1, v0},
      {x1, y1, 0.1f, 0.5f, diffuse, 0xff000000u, u1, v1},
      {x0, y1, 0.1f, 0.5f, diffuse, 0xff000000u, u0, v1},
  };
  if (transform) {
    // A 2x2 matrix by rows, applied to the offsets from corner 0, which therefore stays put: {0,
    // -1, 1, 0} takes the offset (10, 0) to (0, 10).
    for (int i = 1; i < 4; ++i) {
      float dx = v[i].x - v[0].x, dy = v[i].y - v[0].y;
      v[i].x = v[0].x + transform[0] * dx + transform[1] * dy;
      v[i].y = v[0].y + transform[2] * dx + transform[3] * dy;
    }
  }
  // Mirroring and rotation turn about the registration point (or the centre),
  // which lies on the position in both cases.
  float px = pos.x - 0.5f, py = pos.y - 0.5f;
  for (TScreenVertex& c : v) {
    if (flags & 1) c.x = 2 * px - c.x;
    if (flags & 2) c.y = 2 * py - c.y;
  }
  if (angle != 0) {
    float cs = std::cos(angle), sn = std::sin(angle);
    for (TScreenVertex& c : v) {
      float dx = c.x - px, dy = c.y - py;
      c.x = px + dx * cs - dy * sn;
      c.y = py + dx * sn + dy * cs;
    }
  }
  DrawQuad(h, mSurface, v);
}

// Lays out a quad for the whole surface and lets the clip rectangle show the wanted part, where
// DrawSprite picks the part by texture coordinates.
void TDxTextureData::Draw(float x, float y, float alpha, float scale, const TRect* src) {
  TDxDisplayHandler* h = GetDxDisplayHandler();
  if (!h || !h->GetData()->mDevice || !mSurface) return;
  IDirect3DDevice7* dev = h->GetData()->mDevice;
  if (alpha < 0) {
    alpha = -alpha;
    DxCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE), kTextureDrawSource, __LINE__);
    DxCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), kTextureDrawSource, __LINE__);
  } else {
    DxCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE), kTextureDrawSource, __LINE__);
  }
  float qx = x, qy = y;
  TRect clip((int)x, (int)y, (int)(x + mWidth * scale), (int)(y + mHeight * scale));
  if (src) {
    clip = TRect((int)x, (int)y, (int)(x + src->Width() * scale), (int)(y + src->Height() * scale));
    // Shifts the quad so that the source's corner lands on x: with x 100, mX1 32 and scale 2 it
    // starts at 36, and texel 32 falls on 36 + 64 = 100.
    qx = x - src->mX1 * scale;
    qy = y - src->mY1 * scale;
  }
  const TDxDisplayHandlerData* d = h->GetData();
  clip.mX1 = std::max(clip.mX1, std::max(0, d->mViewport.mX1));
  clip.mY1 = std::max(clip.mY1, std::max(0, d->mViewport.mY1));
  clip.mX2 = std::min(clip.mX2, std::min(d->mTargetRect.mX2, d->mViewport.mX2));
  clip.mY2 = std::min(clip.mY2, std::min(d->mTargetRect.mY2, d->mViewport.mY2));
  h->SetClipRect(clip.mX1, clip.mY1, clip.mX2, clip.mY2);
  float w = mSurfaceW * scale, hh = mSurfaceH * scale;
  uint32_t diffuse = Diffuse(alpha, TColor(1, 1, 1, 1));
  TScreenVertex v[4] = {
      {qx - 0.5f, qy - 0.5f, 0.1f, 0.5f, diffuse, 0xff000000u, 0, 0},
      {qx + w - 0.5f, qy - 0.5f, 0.1f, 0.5f, diffuse, 0xff000000u, 1, 0},
      {qx + w - 0.5f, qy + hh - 0.5f, 0.1f, 0.5f, diffuse, 0xff000000u, 1, 1},
      {qx - 0.5f, qy + hh - 0.5f, 0.1f, 0.5f, diffuse, 0xff000000u, 0, 1},
  };
  DrawQuad(h, mSurface, v);
  h->ResetViewport();
}

// Copies pixels one to one. A blit knows nothing of the host's scale, so on a scaled host a copy
// to the screen goes through Draw instead.
void TDxTextureData::DrawFast(int x, int y, const TRect* srcIn, TTexture* dest) {
  // Shared by all textures, so a failing blit in every frame logs one line per run.
  static bool loggedBlitFailure = false;
  TDxDisplayHandler* h = GetDxDisplayHandler();
  if (!h || !h->GetData()->mDevice || !mSurface) return;
  if (!dest && GetDisplayHost()->IsScaled()) {
    Draw((float)x, (float)y, 1, 1, srcIn);
    return;
  }
  TDxDisplayHandlerData* d = h->GetData();
  IDirectDrawSurface7* target = nullptr;
  TDxTextureData* destData = dest ? dynamic_cast<TDxTextureData*>(dest->GetData()) : nullptr;
  // Without dest the front render target is written. A dest whose data is of another class gives
  // no target, and nothing is drawn.
  if (dest) target = destData ? destData->GetSurface() : nullptr;
  else if (!d->mRenderTargetData->empty()) target = d->mRenderTargetData->front()->surface;
  if (!target) return;
  TRect src = srcIn ? *srcIn : TRect(0, 0, mWidth, mHeight);
  RECT r = {src.mX1, src.mY1, src.mX2, src.mY2};
  // Palette indices mean nothing to a target with direct colours, so each pixel is looked up and
  // written by the processor, and pixels outside either surface are skipped.
  if (Has(kPalettized) && mCurrentPalette && destData && !destData->Has(kPalettized)) {
    DDSURFACEDESC2 sd = {}, dd = {};
    sd.dwSize = dd.dwSize = sizeof sd;
    int depth = (int)target->Desc().ddpfPixelFormat.dwRGBBitCount;
    if (depth == 8) {
      AssertFailed("DrawFast cannot be called from a palettized texture to an 8-bit texture.", kTextureDrawSource, __LINE__);
      return;
    }
    if (!DxCheck(mSurface->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr), kTextureDrawSource, __LINE__)) return;
    if (!DxCheck(target->Lock(nullptr, &dd, DDLOCK_WAIT, nullptr), kTextureDrawSource, __LINE__)) {
      // The source is already locked here and must be released on this way out too.
      mSurface->Unlock(nullptr);
      return;
    }
    const DDPIXELFORMAT& pf = dd.ddpfPixelFormat;
    for (int j = 0; j < src.Height(); ++j) {
      int sy = src.mY1 + j, ty = y + j;
      if (sy < 0 || sy >= (int)sd.dwHeight || ty < 0 || ty >= (int)dd.dwHeight) continue;
      for (int i = 0; i < src.Width(); ++i) {
        int sx = src.mX1 + i, tx = x + i;
        if (sx < 0 || sx >= (int)sd.dwWidth || tx < 0 || tx >= (int)dd.dwWidth) continue;
        const uint8_t* e = mCurrentPalette + 4 * ((const uint8_t*)sd.lpSurface)[(size_t)sy * sd.lPitch + sx];
        uint8_t* o = (uint8_t*)dd.lpSurface + (size_t)ty * dd.lPitch;
        if (depth == 32) {
          std::memcpy(o + tx * 4, e, 4);
        } else if (depth == 16 || depth == 15) {
          // Fits an 8-bit channel into its mask: for 0x07e0 shift is 5 and bits is 6, so 255
          // becomes 63 << 5 = 0x07e0. A zero mask, as in a format without alpha, has to return
          // early because the first loop would find no set bit.
          auto pack = [](DWORD m, uint8_t c) -> DWORD {
            if (!m) return 0;
            int shift = 0, bits = 0;
            while (!((m >> shift) & 1)) ++shift;
            while ((m >> (shift + bits)) & 1) ++bits;
            return ((DWORD)(c >> (8 - std::min(bits, 8))) << shift) & m;
          };
          DWORD v = pack(pf.dwBBitMask, e[0]) | pack(pf.dwGBitMask, e[1]) | pack(pf.dwRBitMask, e[2]) |
                    pack(pf.dwRGBAlphaBitMask, e[3]);
          o[tx * 2] = (uint8_t)v;
          o[tx * 2 + 1] = (uint8_t)(v >> 8);
        }
      }
    }
    target->Unlock(nullptr);
    mSurface->Unlock(nullptr);
    return;
  }
  HRESULT hr = target->BltFast((DWORD)x, (DWORD)y, mSurface, &r, DDBLTFAST_WAIT);
  if (hr == DDERR_SURFACELOST) {
    h->MarkDeviceLost();
    return;
  }
  // BltFast fails on a surface with a clipper attached, which Blt can handle, so the same copy is
  // tried once more that way.
  if (FAILED(hr)) {
    if (!loggedBlitFailure) {
      loggedBlitFailure = true;
      DxLogError(hr, kTextureDrawSource, __LINE__);
    }
    RECT to = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    target->Blt(&to, mSurface, &r, DDBLT_WAIT, nullptr);
  }
}
