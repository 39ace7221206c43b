/*
 * Implements DirectDraw 7 objects over plain memory, with a backend that can observe, fail or take
 * over the work. DirectDrawCreateEx ties a new object to an adapter device, and its CreateSurface
 * makes surfaces that keep their pixels in a byte vector and are listed in their owner. CPU
 * drawing runs between SyncToMemory and MemoryWritten; Blt and BltFast offer the job to the
 * backend first and draw here only on kNotHandled. Many calls ask Fault for an injected error
 * before changing state. A lost surface refuses locking, drawing and flipping until a restore
 * zeroes its pixels and clears the flag.
 */
#include "host/dx/ddraw.h"

#include <algorithm>
#include <cstring>

#include "host/dx/backend.h"

const IID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const IID IID_IDirect3D7 = {0xf5049e77, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};

namespace host::dx {
namespace {
// Objects made by DirectDrawCreateEx, held as raw pointers without a reference. The IDirectDraw7
// destructor takes its own entry out, so walks over this set meet live objects.
std::set<IDirectDraw7*> gDirectDraws;
// Ids start at 1 and are not reused when a surface dies; the Blt and BltFast log texts name
// surfaces by them.
DWORD gNextSurfaceId = 1;

// Each pass clears the lowest set bit, so the count equals the number of passes: 0x07e0 gives 6.
int Bits(DWORD mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string RectText(const RECT* r) {
  if (!r) return "all";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
         "," + std::to_string(r->bottom);
}

// Clips dest (and the matching source) to the surface; false when empty.
bool ClipTo(RECT& d, RECT& s, int w, int h) {
  // The source edge moves by as many pixels as the destination edge: a left of -10 becomes 0 while
  // a source left of 0 becomes 10. The shift is one to one, with no scaling.
  if (d.left < 0) { s.left -= d.left; d.left = 0; }
  if (d.top < 0) { s.top -= d.top; d.top = 0; }
  if (d.right > w) { s.right -= d.right - w; d.right = w; }
  if (d.bottom > h) { s.bottom -= d.bottom - h; d.bottom = h; }
  // A rectangle wholly outside ends up inverted: on a 640 wide surface, left 700 and right 800
  // become 700 and 640, so the test fails.
  return d.left < d.right && d.top < d.bottom;
}
}  // namespace

DDPIXELFORMAT MakeRgbFormat(int bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT pf = {};
  pf.dwSize = sizeof pf;
  // A zero alpha mask means the format has no alpha, and the flag follows from that.
  pf.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
  pf.dwRGBBitCount = (DWORD)bits;
  pf.dwRBitMask = r;
  pf.dwGBitMask = g;
  pf.dwBBitMask = b;
  pf.dwRGBAlphaBitMask = a;
  return pf;
}
DDPIXELFORMAT Format565() { return MakeRgbFormat(16, 0xf800, 0x07e0, 0x001f, 0); }
DDPIXELFORMAT Format4444() { return MakeRgbFormat(16, 0x0f00, 0x00f0, 0x000f, 0xf000); }
DDPIXELFORMAT FormatX888() { return MakeRgbFormat(32, 0xff0000, 0xff00, 0xff, 0); }
DDPIXELFORMAT Format8888() { return MakeRgbFormat(32, 0xff0000, 0xff00, 0xff, 0xff000000); }
// Compares flags, bit depth and masks; dwSize is left out, so it has no effect on the result.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  return a.dwFlags == b.dwFlags && a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
         a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask &&
         a.dwRGBAlphaBitMask == b.dwRGBAlphaBitMask;
}
bool RectsEqual(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sets only the flag. The old pixels stay in memory until Restore or RestoreAllSurfaces zeroes
// them.
void LoseAllSurfaces() {
  for (IDirectDraw7* dd : gDirectDraws)
    for (IDirectDrawSurface7* s : dd->mSurfaces) s->mLost = true;
  GetBackend()->OnCall("LoseAllSurfaces", "");
}

// Counts surfaces whose owning DirectDraw object still exists; a surface that outlives its owner
// is no longer included.
int LiveSurfaceCount() {
  int n = 0;
  for (IDirectDraw7* dd : gDirectDraws) n += (int)dd->mSurfaces.size();
  return n;
}

}  // namespace host::dx

using namespace host::dx;

// ---- palette and clipper ---------------------------------------------------
HRESULT IDirectDrawPalette::GetEntries(DWORD, DWORD base, DWORD count, PALETTEENTRY* out) {
  // The range may end exactly at the table's end: base 250 with count 6 passes, count 7 is
  // refused.
  if (!out || base + count > 256) return DDERR_INVALIDPARAMS;
  std::memcpy(out, mEntries + base, count * sizeof(PALETTEENTRY));
  return DD_OK;
}
HRESULT IDirectDrawPalette::SetEntries(DWORD, DWORD base, DWORD count, const PALETTEENTRY* in) {
  if (!in || base + count > 256) return DDERR_INVALIDPARAMS;
  std::memcpy(mEntries + base, in, count * sizeof(PALETTEENTRY));
  return DD_OK;
}
HRESULT IDirectDrawClipper::SetHWnd(DWORD, HWND window) {
  // An injected error leaves the previous window in place.
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetHWnd)) return hr;
  mWindow = window;
  return DD_OK;
}

// ---- surface ----------------------------------------------------------------
IDirectDrawSurface7::~IDirectDrawSurface7() {
  // The backend hears of this first, while the pixels, attachments and owner link are still there
  // to be used.
  GetBackend()->OnSurfaceDestroyed(this);
  // Gives back the references taken by AddAttachedSurface, or handed over by CreateSurface for a
  // back buffer.
  for (IDirectDrawSurface7* s : mAttached) s->Release();
  if (mClipper) mClipper->Release();
  if (mPalette) mPalette->Release();
  // The owner is null if the DirectDraw object was destroyed first; its destructor clears this
  // link.
  if (mOwner) {
    mOwner->mSurfaces.erase(this);
    // The amount is capped at the current total, so the unsigned counter cannot wrap below zero.
    if (mDesc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)
      mOwner->mVidMemUsed -= std::min<DWORD>(mOwner->mVidMemUsed, (DWORD)mPixels.size());
    if (mOwner->mPrimary == this) mOwner->mPrimary = nullptr;
  }
}

// Joins the bytes lowest first: in a 16-bit surface, bytes 0x1f and 0xf8 read as 0xf81f. The
// position is not checked here, so callers must keep x and y inside the surface.
DWORD IDirectDrawSurface7::ReadPixel(int x, int y) {
  uint8_t* p = Row(y) + (size_t)x * (Bpp() / 8);
  switch (Bpp()) {
    case 8: return p[0];
    case 16: return (DWORD)(p[0] | (p[1] << 8));
    case 24: return (DWORD)(p[0] | (p[1] << 8) | (p[2] << 16));
    default: return (DWORD)(p[0] | (p[1] << 8) | (p[2] << 16) | ((DWORD)p[3] << 24));
  }
}

// The reverse of ReadPixel: stores the low Bpp() / 8 bytes of v, lowest first, and drops higher
// bits. The same rule on x and y applies.
void IDirectDrawSurface7::WritePixel(int x, int y, DWORD v) {
  uint8_t* p = Row(y) + (size_t)x * (Bpp() / 8);
  int n = Bpp() / 8;
  for (int i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// Gives the caller a direct pointer into mPixels. Only one lock can be held at a time, and while
// it is held Blt and BltFast differ: Blt answers DDERR_SURFACEBUSY if either surface is locked.
HRESULT IDirectDrawSurface7::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kLock)) return hr;
  if (!desc) return DDERR_INVALIDPARAMS;
  if (mLost) return DDERR_SURFACELOST;
  if (mLocked) return DDERR_SURFACEBUSY;
  // Must come before the pointer is handed out, so that the caller reads memory the backend has
  // had a chance to update.
  GetBackend()->SyncToMemory(this);
  *desc = mDesc;
  desc->dwFlags |= DDSD_PITCH | DDSD_LPSURFACE;
  desc->lPitch = mPitch;
  uint8_t* base = mPixels.data();
  // The pointer starts at the rectangle's top left pixel, yet lPitch remains the full surface row:
  // at 16 bits, left 10 moves it 20 bytes into the row.
  if (rect) base = Row(rect->top) + (size_t)rect->left * (Bpp() / 8);
  desc->lpSurface = base;
  mLocked = true;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(RECT*) {
  if (!mLocked) return DDERR_NOTLOCKED;
  mLocked = false;
  // The caller wrote through a raw pointer, so unlocking is the moment at which the backend can be
  // told of the change.
  GetBackend()->MemoryWritten(this);
  return DD_OK;
}

HRESULT IDirectDrawSurface7::Blt(RECT* dest, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags,
                                 DDBLTFX* fx) {
  // Logged before any check, so calls that fail appear in the log too.
  GetBackend()->OnCall("Blt", "surface " + std::to_string(mId) + " dest " + RectText(dest) +
                                  ((flags & DDBLT_COLORFILL) && fx ? " fill " + std::to_string(fx->dwFillColor)
                                                                   : std::string()));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kBlt)) return hr;
  if (mLost || (src && src->mLost)) return DDERR_SURFACELOST;
  if (mLocked || (src && src->mLocked)) return DDERR_SURFACEBUSY;
  RECT d = dest ? *dest : RECT{0, 0, Width(), Height()};
  // A fill takes its colour from fx and ignores srcRect; src matters only for the lost and locked
  // tests above.
  if (flags & DDBLT_COLORFILL) {
    if (!fx) return DDERR_INVALIDPARAMS;
    // ClipTo adjusts a source rectangle as well; a fill has none, so a throwaway copy takes those
    // changes.
    RECT dummy = d;
    // An inverted rectangle is an error, but one that is empty or wholly off the surface succeeds
    // and draws nothing.
    if (d.left > d.right || d.top > d.bottom) return DDERR_INVALIDRECT;
    if (!ClipTo(d, dummy, Width(), Height())) return DD_OK;
    HRESULT done = GetBackend()->Fill(this, d, fx->dwFillColor);
    if (done != TBackend::kNotHandled) return done;
    GetBackend()->SyncToMemory(this);
    for (int y = d.top; y < d.bottom; ++y)
      for (int x = d.left; x < d.right; ++x) WritePixel(x, y, fx->dwFillColor);
    GetBackend()->MemoryWritten(this);
    return DD_OK;
  }
  if (!src) return DDERR_INVALIDPARAMS;
  RECT s = srcRect ? *srcRect : RECT{0, 0, src->Width(), src->Height()};
  int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return DDERR_INVALIDRECT;
  // The source must fit with or without a clipper, because ReadPixel does no bounds check.
  if (s.left < 0 || s.top < 0 || s.right > src->Width() || s.bottom > src->Height()) return DDERR_INVALIDRECT;
  // Having a clipper attached is what permits a destination that hangs over the edge; its window
  // is not consulted.
  if (!mClipper && (d.left < 0 || d.top < 0 || d.right > Width() || d.bottom > Height()))
    return DDERR_INVALIDRECT;
  bool sameFormat = Bpp() == src->Bpp();
  bool keyed = (flags & DDBLT_KEYSRC) && src->mHasSrcKey;
  // The backend receives d before it is cut to the surface, so with a clipper it may reach
  // outside.
  HRESULT done = GetBackend()->Blit(this, d, src, s, keyed);
  if (done != TBackend::kNotHandled) return done;
  GetBackend()->SyncToMemory(src);
  GetBackend()->SyncToMemory(this);
  // The loop bounds do the clipping, while d itself keeps its full size for the scaling below.
  for (int y = std::max<LONG>(d.top, 0); y < std::min<LONG>(d.bottom, Height()); ++y) {
    // Picks the source row by proportion, rounding down: from 100 rows to 200, row 51 reads row
    // 25. Measuring from the uncut d.top keeps the scale right when the top is clipped, and 64-bit
    // maths keeps the product from overflowing.
    int sy = s.top + (int)((int64_t)(y - d.top) * sh / dh);
    for (int x = std::max<LONG>(d.left, 0); x < std::min<LONG>(d.right, Width()); ++x) {
      int sx = s.left + (int)((int64_t)(x - d.left) * sw / dw);
      DWORD v = src->ReadPixel(sx, sy);
      // Both ends of the key range are included, and the raw pixel value is compared as one
      // number, not channel by channel.
      if (keyed && v >= src->mSrcKey.dwColorSpaceLowValue && v <= src->mSrcKey.dwColorSpaceHighValue)
        continue;
      if (sameFormat) WritePixel(x, y, v);
    }
  }
  GetBackend()->MemoryWritten(this);
  return DD_OK;
}

// Copies at the source's own size to x, y. Unlike Blt it neither scales nor clips: a rectangle
// reaching past the destination is refused even when a clipper is set.
HRESULT IDirectDrawSurface7::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags) {
  GetBackend()->OnCall("BltFast", "surface " + std::to_string(mId) + " at " + std::to_string(x) + "," +
                                      std::to_string(y) + " src " + RectText(srcRect));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kBltFast)) return hr;
  if (!src) return DDERR_INVALIDPARAMS;
  if (mLost || src->mLost) return DDERR_SURFACELOST;
  RECT s = srcRect ? *srcRect : RECT{0, 0, src->Width(), src->Height()};
  int w = s.right - s.left, h = s.bottom - s.top;
  if (w < 0 || h < 0 || s.left < 0 || s.top < 0 || s.right > src->Width() || s.bottom > src->Height() ||
      (LONG)x + w > Width() || (LONG)y + h > Height())
    return DDERR_INVALIDRECT;
  bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) && src->mHasSrcKey;
  // Comes after the range check, so an empty rectangle in a bad position is still an error.
  if (w == 0 || h == 0) return DD_OK;
  RECT d = {(LONG)x, (LONG)y, (LONG)x + w, (LONG)y + h};
  HRESULT done = GetBackend()->Blit(this, d, src, s, keyed);
  if (done != TBackend::kNotHandled) return done;
  GetBackend()->SyncToMemory(src);
  GetBackend()->SyncToMemory(this);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      DWORD v = src->ReadPixel(s.left + i, s.top + j);
      if (keyed && v >= src->mSrcKey.dwColorSpaceLowValue && v <= src->mSrcKey.dwColorSpaceHighValue)
        continue;
      if (Bpp() == src->Bpp()) WritePixel((int)x + i, (int)y + j, v);
    }
  GetBackend()->MemoryWritten(this);
  return DD_OK;
}

// Shows the back buffer by trading pixel storage with it. If several attached surfaces carry the
// back buffer flag, the last one is used.
HRESULT IDirectDrawSurface7::Flip(IDirectDrawSurface7*, DWORD) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kFlip)) return hr;
  if (mLost) return DDERR_SURFACELOST;
  IDirectDrawSurface7* back = nullptr;
  for (IDirectDrawSurface7* s : mAttached)
    if (s->mDesc.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER) back = s;
  if (!back) return DDERR_INVALIDOBJECT;
  if (back->mLost) return DDERR_SURFACELOST;
  // Swapping the vectors copies no pixels, and both surface objects keep their identity, so a
  // caller's front and back pointers still mean front and back afterwards.
  std::swap(mPixels, back->mPixels);
  // The backend learns of the swap before it is asked to present, so the present concerns the new
  // front image.
  GetBackend()->OnFlip(this, back);
  GetBackend()->OnPresent(this);
  return DD_OK;
}

// Needs no lock and also works on a lost surface; it reports the pitch but sets no pixel pointer.
HRESULT IDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = mDesc;
  desc->dwFlags |= DDSD_PITCH;
  desc->lPitch = mPitch;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetPixelFormat(DDPIXELFORMAT* pf) {
  if (!pf) return DDERR_INVALIDPARAMS;
  *pf = mDesc.ddpfPixelFormat;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kGetAttachedSurface)) return hr;
  if (!caps || !out) return DDERR_INVALIDPARAMS;
  // Takes the first attached surface that has all the requested caps bits; extra bits do not
  // matter. The caller gets its own reference and must release it.
  for (IDirectDrawSurface7* s : mAttached)
    if ((s->mDesc.ddsCaps.dwCaps & caps->dwCaps) == caps->dwCaps) {
      s->AddRef();
      *out = s;
      return DD_OK;
    }
  return DDERR_NOTFOUND;
}

HRESULT IDirectDrawSurface7::AddAttachedSurface(IDirectDrawSurface7* s) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kAddAttachedSurface)) return hr;
  if (!s) return DDERR_INVALIDPARAMS;
  // The attachment holds a reference until DeleteAttachedSurface or this surface's destructor
  // drops it.
  s->AddRef();
  mAttached.push_back(s);
  return DD_OK;
}

HRESULT IDirectDrawSurface7::DeleteAttachedSurface(DWORD, IDirectDrawSurface7* s) {
  auto it = std::find(mAttached.begin(), mAttached.end(), s);
  if (it == mAttached.end()) return DDERR_NOTFOUND;
  // The entry goes before the release, since that release may destroy s and leave a dangling
  // pointer in the list.
  mAttached.erase(it);
  s->Release();
  return DD_OK;
}

HRESULT IDirectDrawSurface7::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetColorKey)) return hr;
  if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
  // A null key turns keying off. The old value stays in mSrcKey, but blits look at mHasSrcKey
  // first.
  mHasSrcKey = key != nullptr;
  if (key) mSrcKey = *key;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetFlipStatus(DWORD) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kGetFlipStatus)) return hr;
  if (mLost) return DDERR_SURFACELOST;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::SetClipper(IDirectDrawClipper* c) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetClipper)) return hr;
  // The new clipper is referenced before the old one is released, so setting the same clipper
  // again cannot destroy it in between. SetPalette uses the same order.
  if (c) c->AddRef();
  if (mClipper) mClipper->Release();
  mClipper = c;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::SetPalette(IDirectDrawPalette* p) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetPalette)) return hr;
  if (p) p->AddRef();
  if (mPalette) mPalette->Release();
  mPalette = p;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::GetPalette(IDirectDrawPalette** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (!mPalette) return DDERR_NOPALETTEATTACHED;
  // The returned pointer carries its own reference, which the caller must release.
  mPalette->AddRef();
  *out = mPalette;
  return DD_OK;
}

HRESULT IDirectDrawSurface7::IsLost() { return mLost ? DDERR_SURFACELOST : DD_OK; }

HRESULT IDirectDrawSurface7::Restore() {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kRestore)) return hr;
  // Only a lost surface is wiped; restoring one that was not lost keeps its pixels.
  if (mLost) {
    std::fill(mPixels.begin(), mPixels.end(), 0);
    GetBackend()->MemoryWritten(this);
  }
  mLost = false;
  return DD_OK;
}

// ---- DirectDraw ---------------------------------------------------------------
IDirectDraw7::~IDirectDraw7() {
  // Surfaces may outlive this object. Clearing their owner keeps their destructors from touching
  // mSurfaces and mVidMemUsed after these are gone.
  for (IDirectDrawSurface7* s : mSurfaces) s->mOwner = nullptr;
  gDirectDraws.erase(this);
}

DDPIXELFORMAT IDirectDraw7::ModeFormat() const {
  // A zero mode depth means no mode was set, so the desktop's depth counts.
  DWORD bpp = mModeBpp ? mModeBpp : (DWORD)GetBackend()->Adapter().desktopBpp;
  // Depths other than 16 and 24 get the 32-bit format without alpha, 8 included.
  return bpp == 16 ? Format565() : bpp == 24 ? MakeRgbFormat(24, 0xff0000, 0xff00, 0xff, 0) : FormatX888();
}

HRESULT IDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags) {
  GetBackend()->OnCall("SetCooperativeLevel", std::to_string(flags));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetCooperativeLevel)) return hr;
  // The backend can refuse the level; the flags and window are stored only once it has agreed.
  if (HRESULT hr = GetBackend()->OnCooperativeLevel(window, flags)) return hr;
  mCoopFlags = flags;
  mCoopWindow = window;
  return DD_OK;
}

HRESULT IDirectDraw7::SetDisplayMode(DWORD w, DWORD h, DWORD bpp, DWORD, DWORD) {
  GetBackend()->OnCall("SetDisplayMode", std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bpp));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kSetDisplayMode)) return hr;
  // SetCooperativeLevel with the exclusive flag must come first.
  if (!(mCoopFlags & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  const TDdDeviceInfo& dev = GetBackend()->Adapter().devices.at(mDevice);
  // Width, height and depth must all match a listed mode. Success only records the three numbers,
  // which primary surface creation, ModeFormat and GetDisplayMode read later.
  for (const TDisplayModeInfo& m : dev.modes)
    if (m.width == (int)w && m.height == (int)h && m.bpp == (int)bpp) {
      mModeW = w;
      mModeH = h;
      mModeBpp = bpp;
      return DD_OK;
    }
  return DDERR_INVALIDPARAMS;
}

HRESULT IDirectDraw7::RestoreDisplayMode() {
  // Zero stands for "use the desktop's value" wherever these fields are read.
  mModeW = mModeH = mModeBpp = 0;
  return DD_OK;
}

HRESULT IDirectDraw7::EnumDisplayModes(DWORD, DDSURFACEDESC2*, void* context, LPDDENUMMODESCALLBACK2 callback) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kEnumDisplayModes)) return hr;
  const TDdDeviceInfo& dev = GetBackend()->Adapter().devices.at(mDevice);
  for (const TDisplayModeInfo& m : dev.modes) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH | DDSD_REFRESHRATE;
    d.dwWidth = (DWORD)m.width;
    d.dwHeight = (DWORD)m.height;
    d.ddpfPixelFormat = m.bpp == 16 ? Format565() : m.bpp == 8 ? MakeRgbFormat(8, 0, 0, 0, 0)
                        : m.bpp == 24 ? MakeRgbFormat(24, 0xff0000, 0xff00, 0xff, 0) : FormatX888();
    // An 8-bit mode has no colour masks; this flag marks its pixels as palette indexes.
    if (m.bpp == 8) d.ddpfPixelFormat.dwFlags |= DDPF_PALETTEINDEXED8;
    // Bytes per row without padding: 640 pixels at 16 bits give 1280.
    d.lPitch = m.width * m.bpp / 8;
    if (callback(&d, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT IDirectDraw7::GetCaps(DDCAPS* driver, DDCAPS* hel) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kGetCaps)) return hr;
  const DDCAPS& caps = GetBackend()->Adapter().devices.at(mDevice).caps;
  if (driver) {
    *driver = caps;
    // Reports what is left after this object's own surfaces, stopping at 0 where the unsigned
    // subtraction would wrap.
    driver->dwVidMemFree = caps.dwVidMemFree > mVidMemUsed ? caps.dwVidMemFree - mVidMemUsed : 0;
  }
  if (hel) *hel = DDCAPS{};
  return DD_OK;
}

HRESULT IDirectDraw7::GetAvailableVidMem(DDSCAPS2*, DWORD* total, DWORD* free) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kGetAvailableVidMem)) return hr;
  const DDCAPS& caps = GetBackend()->Adapter().devices.at(mDevice).caps;
  if (total) *total = caps.dwVidMemTotal;
  if (free) *free = caps.dwVidMemFree > mVidMemUsed ? caps.dwVidMemFree - mVidMemUsed : 0;
  return DD_OK;
}

HRESULT IDirectDraw7::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void*) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  // Without DDSD_CAPS the caps field is not read, and the surface counts as plain offscreen.
  DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
  GetBackend()->OnCall("CreateSurface", "caps " + std::to_string(caps) + " " + std::to_string(desc->dwWidth) +
                                            "x" + std::to_string(desc->dwHeight));
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kCreateSurface)) return hr;
  const TAdapterInfo& ad = GetBackend()->Adapter();
  // Allocates a zero-filled surface and lists it in mSurfaces. It neither charges video memory nor
  // tells the backend; the code around it does both.
  auto make = [&](DWORD w, DWORD h, const DDPIXELFORMAT& pf, DWORD surfCaps) -> IDirectDrawSurface7* {
    auto* s = new IDirectDrawSurface7;
    s->mId = gNextSurfaceId++;
    s->mOwner = this;
    s->mDesc.dwSize = sizeof(DDSURFACEDESC2);
    s->mDesc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    s->mDesc.dwWidth = w;
    s->mDesc.dwHeight = h;
    s->mDesc.ddpfPixelFormat = pf;
    s->mDesc.ddsCaps.dwCaps = surfCaps;
    int bytes = std::max<int>(1, (int)pf.dwRGBBitCount / 8);
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, so the pitch is
    // 12.
    s->mPitch = (LONG)((w * bytes + 3) & ~3u);
    s->mPixels.assign((size_t)s->mPitch * h, 0);
    mSurfaces.insert(s);
    return s;
  };
  // Decides where a surface lives and charges for it. System memory requests cost nothing. Others
  // are charged if they fit; if not, explicit video memory, primary and 3D device surfaces fail,
  // while the rest fall back to system memory.
  auto place = [&](DWORD surfCaps, size_t bytes, DWORD* placed) -> HRESULT {
    if (surfCaps & DDSCAPS_SYSTEMMEMORY) {
      *placed = surfCaps;
      return DD_OK;
    }
    DWORD freeMem = ad.devices.at(mDevice).caps.dwVidMemFree;
    DWORD avail = freeMem > mVidMemUsed ? freeMem - mVidMemUsed : 0;
    if (bytes > avail) {
      if (surfCaps & DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
      if (surfCaps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE)) return DDERR_OUTOFVIDEOMEMORY;
      *placed = surfCaps | DDSCAPS_SYSTEMMEMORY;
      return DD_OK;
    }
    mVidMemUsed += (DWORD)bytes;
    *placed = surfCaps | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    return DD_OK;
  };

  if (caps & DDSCAPS_PRIMARYSURFACE) {
    // One primary per object at a time; destroying it clears mPrimary, and a new one can then be
    // made.
    if (mPrimary) return DDERR_INVALIDPARAMS;
    DWORD w = mModeW ? mModeW : (DWORD)ad.desktopWidth;
    DWORD h = mModeH ? mModeH : (DWORD)ad.desktopHeight;
    DDPIXELFORMAT pf = ModeFormat();
    if ((caps & DDSCAPS_FLIP) && !(mCoopFlags & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
    size_t bytes = (size_t)w * h * (pf.dwRGBBitCount / 8);
    int count = (caps & DDSCAPS_FLIP) ? 1 + (int)desc->dwBackBufferCount : 1;
    DWORD placed = 0;
    // Space for the chain is requested in one go, before a surface exists. At 640x480 and 16 bits
    // a buffer takes 614400 bytes, so with one back buffer the request is 1228800.
    if (HRESULT hr = place(caps, bytes * count, &placed)) return hr;
    IDirectDrawSurface7* front = make(w, h, pf, (placed & ~DDSCAPS_FLIP) | (caps & DDSCAPS_FLIP) |
                                                    (caps & DDSCAPS_FLIP ? DDSCAPS_FRONTBUFFER : 0));
    front->mDesc.ddsCaps.dwCaps2 = desc->ddsCaps.dwCaps2;
    if (caps & DDSCAPS_FLIP) {
      IDirectDrawSurface7* back =
          make(w, h, pf, (placed & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER);
      back->mIsBackOfChain = true;
      front->mAttached.push_back(back);  // the chain's own reference
    }
    // The backend is told once the two are linked, so on a refusal releasing the front also
    // releases the back.
    for (IDirectDrawSurface7* made : {front, front->mAttached.empty() ? nullptr : front->mAttached[0]}) {
      if (!made) continue;
      if (HRESULT hr = GetBackend()->OnSurfaceCreated(made)) {
        front->Release();
        return hr;
      }
    }
    // Set last, so a failed creation leaves both mPrimary and the caller's pointer untouched.
    mPrimary = front;
    *out = front;
    return DD_OK;
  }
  if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 ||
      desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384)
    return DDERR_INVALIDPARAMS;
  // A size is required here, but a missing pixel format falls back to that of the current mode.
  DDPIXELFORMAT pf = (desc->dwFlags & DDSD_PIXELFORMAT) ? desc->ddpfPixelFormat : ModeFormat();
  // The fallback format is RGB, so a depth buffer must bring its own pixel format with the
  // DDPF_ZBUFFER flag.
  if (caps & DDSCAPS_ZBUFFER) {
    if (!(pf.dwFlags & DDPF_ZBUFFER)) return DDERR_INVALIDPIXELFORMAT;
  } else if (pf.dwRGBBitCount != 8 && pf.dwRGBBitCount != 16 && pf.dwRGBBitCount != 24 &&
             pf.dwRGBBitCount != 32) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  size_t bytes = (size_t)desc->dwWidth * desc->dwHeight * std::max<DWORD>(1, pf.dwRGBBitCount / 8);
  DWORD placed = 0;
  if (HRESULT hr = place(caps, bytes, &placed)) return hr;
  IDirectDrawSurface7* s = make(desc->dwWidth, desc->dwHeight, pf, placed);
  s->mDesc.ddsCaps.dwCaps2 = desc->ddsCaps.dwCaps2;
  // The texture stage is carried over only when the caller marked it as valid.
  if (desc->dwFlags & DDSD_TEXTURESTAGE) {
    s->mDesc.dwFlags |= DDSD_TEXTURESTAGE;
    s->mDesc.dwTextureStage = desc->dwTextureStage;
  }
  // On refusal the release drops the creation reference, and the out pointer is not written.
  if (HRESULT hr = GetBackend()->OnSurfaceCreated(s)) {
    s->Release();
    return hr;
  }
  *out = s;
  return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(DWORD, IDirectDrawClipper** out, void*) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kCreateClipper)) return hr;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new IDirectDrawClipper;
  return DD_OK;
}

HRESULT IDirectDraw7::CreatePalette(DWORD, PALETTEENTRY* entries, IDirectDrawPalette** out, void*) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kCreatePalette)) return hr;
  if (!out || !entries) return DDERR_INVALIDPARAMS;
  auto* p = new IDirectDrawPalette;
  // Reads as many bytes as the whole table holds, so the caller must supply a full set of entries.
  std::memcpy(p->mEntries, entries, sizeof p->mEntries);
  *out = p;
  return DD_OK;
}

HRESULT IDirectDraw7::GetDisplayMode(DDSURFACEDESC2* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  const TAdapterInfo& ad = GetBackend()->Adapter();
  *desc = DDSURFACEDESC2{};
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc->dwWidth = mModeW ? mModeW : (DWORD)ad.desktopWidth;
  desc->dwHeight = mModeH ? mModeH : (DWORD)ad.desktopHeight;
  desc->ddpfPixelFormat = ModeFormat();
  return DD_OK;
}

HRESULT IDirectDraw7::TestCooperativeLevel() {
  GetBackend()->OnCall("TestCooperativeLevel", "");
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kTestCooperativeLevel)) return hr;
  // Past the injected error, the answer is the backend's; the flags stored by SetCooperativeLevel
  // are not used.
  return GetBackend()->CooperativeLevel();
}

HRESULT IDirectDraw7::RestoreAllSurfaces() {
  GetBackend()->OnCall("RestoreAllSurfaces", "");
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kRestoreAllSurfaces)) return hr;
  // Does for each lost surface of this object what Restore does for one; surfaces that are not
  // lost keep their pixels.
  for (IDirectDrawSurface7* s : mSurfaces)
    if (s->mLost) {
      std::fill(s->mPixels.begin(), s->mPixels.end(), 0);
      s->mLost = false;
      GetBackend()->MemoryWritten(s);
    }
  return DD_OK;
}

HRESULT IDirectDraw7::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kQueryInterface)) return hr;
  if (!SameGuid(iid, IID_IDirect3D7)) return E_NOINTERFACE;
  auto* d3d = new IDirect3D7;
  d3d->mDirectDraw = this;
  // The 3D object keeps a pointer to this one, so a reference is taken on its behalf.
  AddRef();
  *out = d3d;
  return DD_OK;
}

HRESULT IDirectDraw7::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD) {
  if (!id) return DDERR_INVALIDPARAMS;
  *id = GetBackend()->Adapter().devices.at(mDevice).identifier;
  return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* guid, void** out, const IID& iid, void*) {
  GetBackend()->OnCall("DirectDrawCreateEx", guid ? host::GuidText(*guid) : "default");
  if (!out) return DDERR_INVALIDPARAMS;
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kDirectDrawCreateEx)) return hr;
  if (!SameGuid(iid, IID_IDirectDraw7)) return E_NOINTERFACE;
  const TAdapterInfo& ad = GetBackend()->Adapter();
  int index = -1;
  // A null GUID means the first device. Otherwise devices with a GUID are searched, and if two
  // share it the later one wins. No match leaves -1, which is refused below.
  if (!guid) {
    if (!ad.devices.empty()) index = 0;
  } else {
    for (size_t i = 0; i < ad.devices.size(); ++i)
      if (ad.devices[i].hasGuid && SameGuid(ad.devices[i].guid, *guid)) index = (int)i;
  }
  if (index < 0) return DDERR_INVALIDPARAMS;
  auto* dd = new IDirectDraw7;
  // Later calls look the device up by this index with at(), which throws if the adapter's list has
  // become too short.
  dd->mDevice = index;
  gDirectDraws.insert(dd);
  *out = dd;
  return DD_OK;
}

HRESULT DirectDrawEnumerateEx(LPDDENUMCALLBACKEX callback, void* context, DWORD) {
  if (HRESULT hr = GetBackend()->Fault(TDxCall::kDirectDrawEnumerateEx)) return hr;
  // Copy first: a callback may change the adapter's list in a test.
  std::vector<TDdDeviceInfo> devices = GetBackend()->Adapter().devices;
  for (TDdDeviceInfo& d : devices) {
    // A device without a GUID is reported with a null pointer, and a callback result of zero ends
    // the walk. The GUID and text belong to the local copy, so a callback must copy what it wants
    // to keep.
    if (!callback(d.hasGuid ? &d.guid : nullptr, d.description.c_str(), "display", context, nullptr)) break;
  }
  return DD_OK;
}

// The first argument is ignored; the values describe the adapter's desktop, and an unlisted index
// gives 0.
int GetDeviceCaps(void*, int index) {
  const TAdapterInfo& ad = GetBackend()->Adapter();
  switch (index) {
    case HORZRES: return ad.desktopWidth;
    case VERTRES: return ad.desktopHeight;
    case NUMCOLORS: return ad.desktopColors;
    default: return 0;
  }
}

namespace host::dx {
// Bits has internal linkage, so this wrapper is what lets other source files use the count.
int BitsOf(DWORD mask) { return Bits(mask); }
}  // namespace host::dx
