/*
 * Turns image files or plain size requests into DirectDraw surfaces and moves pixels in and out of
 * them. Load parses the options in the path, decodes the picture and an optional mask, has
 * CreateSurface make the surface and then fills it. CreateSurface uses D3DX for ordinary textures
 * and CreateDirect for render targets, simple and palettized ones. The flags steer these choices,
 * so they must be set before a surface is made. Restore runs Load or CreateSurface again from the
 * remembered names or size. Lock and Unlock form a pair, working on a converted copy unless the
 * surface is 32-bit ARGB.
 */
#include "engine/display/texturedata.h"

#include <algorithm>
#include <cstring>

#include "engine/display/displayhost.h"
#include "engine/display/dxdisplayhandler.h"
#include "engine/display/dxerror.h"
#include "host/dx/d3dx.h"
#include "engine/display/image.h"
#include "engine/base/log.h"
#include "engine/display/texture.h"

namespace {
// The surface's palette as 256 entries of blue, green, red and flags; zeros
// where the surface has none.
std::vector<uint8_t> SurfacePaletteTable(IDirectDrawSurface7* surface) {
  // 256 entries of 4 bytes make 1024. They stay zero when the surface is null or GetPalette fails.
  std::vector<uint8_t> table(1024, 0);
  IDirectDrawPalette* pal = nullptr;
  if (surface && SUCCEEDED(surface->GetPalette(&pal))) {
    PALETTEENTRY e[256];
    pal->GetEntries(0, 0, 256, e);
    for (int i = 0; i < 256; ++i) {
      table[i * 4 + 0] = e[i].peBlue;
      table[i * 4 + 1] = e[i].peGreen;
      table[i * 4 + 2] = e[i].peRed;
      table[i * 4 + 3] = e[i].peFlags;
    }
    // GetPalette added a reference, which has to be given back here.
    pal->Release();
  }
  return table;
}
const char kTextureDataSource[] = "dxtexturedata";

// The alpha texture format chosen per display depth (16, 32); reset by a set-up.
bool gAlphaChosen[2] = {false, false};
// An entry is meaningful only while the gAlphaChosen flag of the same slot is true.
DDPIXELFORMAT gAlphaFormat[2];

int MaskBits(DWORD m) {
  int n = 0;
  // m &= m - 1 clears the lowest set bit, so the loop runs once per set bit: 0xF800 gives 5.
  for (; m; m &= m - 1) ++n;
  return n;
}
int MaskShift(DWORD m) {
  // A zero mask has no set bit to find, and the loop below would never end on it.
  if (!m) return 0;
  int s = 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
// Places the top bits of an 8-bit value under the mask. For mask 0xF800 and v 255, 5 bits are
// kept: 255 >> 3 is 31, and 31 << 11 is 0xF800. A channel the format lacks adds nothing.
DWORD PackChannel(DWORD mask, uint8_t v) {
  if (!mask) return 0;
  int bits = MaskBits(mask);
  return bits >= 8 ? ((DWORD)v << (MaskShift(mask) + bits - 8)) & mask
                   : ((DWORD)(v >> (8 - bits)) << MaskShift(mask)) & mask;
}
// The reverse of PackChannel. A channel with no mask reads as 255, so a format without alpha bits
// comes out opaque.
uint8_t UnpackChannel(DWORD mask, DWORD v) {
  if (!mask) return 255;
  int bits = MaskBits(mask);
  DWORD c = (v & mask) >> MaskShift(mask);
  if (bits >= 8) return (uint8_t)(c >> (bits - 8));
  // Widen by repeating the high bits so full intensity stays 255.
  DWORD out = 0;
  // With 5 bits and c = 16 the loop runs twice: out becomes 16, then 16 * 32 + 16 = 528. The shift
  // below is 2 * 5 - 8 = 2, giving 132.
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | c;
  return (uint8_t)(out >> (((8 + bits - 1) / bits) * bits - 8));
}

TDxDisplayHandler* Handler() { return GetDxDisplayHandler(); }
IDirect3DDevice7* Device() {
  TDxDisplayHandler* h = Handler();
  return h ? h->GetData()->mDevice : nullptr;
}
IDirectDraw7* DirectDraw() {
  TDxDisplayHandler* h = Handler();
  return h ? h->GetData()->mDirectDraw : nullptr;
}
bool Check(HRESULT hr, int line) { return DxCheck(hr, kTextureDataSource, line); }
// A macro, so that __LINE__ is the line of the failing call and not that of Check.
#define CHECK(hr) Check((hr), __LINE__)

// Ends the retries in Load: once an extension has been added, a name that still cannot be resolved
// is not extended again.
bool HasExt(const str& p) { return p.find(".png") >= 0 || p.find(".jpg") >= 0; }

// Carries the wanted depth into the enumeration callback and the best match so far back out,
// through the callback's context pointer.
struct TAlphaSearch {
  int depth;
  bool found = false;
  DDPIXELFORMAT pf = {};
};

// Returns D3DENUMRET_OK on each path, so the enumeration goes on through the whole list. The first
// format of the right depth is kept; a later one replaces it only with more alpha bits and at
// least 3 blue bits. At 16 bits, 4444 replaces 1555, but 8332 does not, having only 2 blue bits.
HRESULT FindAlphaFormat(DDPIXELFORMAT* pf, void* context) {
  auto* s = (TAlphaSearch*)context;
  if (!(pf->dwFlags & DDPF_RGB) || !(pf->dwFlags & DDPF_ALPHAPIXELS) || (pf->dwFlags & DDPF_LUMINANCE))
    return D3DENUMRET_OK;
  LogMessage("Found Alpha pixels: %s", DumpPixelFormat(*pf).c_str());
  if ((int)pf->dwRGBBitCount != s->depth) {
    LogMessage("Ignoring: Different bit count");
    return D3DENUMRET_OK;
  }
  if (!s->found) {
    s->found = true;
    s->pf = *pf;
  } else if (MaskBits(pf->dwRGBAlphaBitMask) > MaskBits(s->pf.dwRGBAlphaBitMask) && MaskBits(pf->dwBBitMask) >= 3) {
    LogMessage("We like this one a bit better.");
    s->pf = *pf;
  }
  return D3DENUMRET_OK;
}
}  // namespace

// Clearing the flags is enough: the stored formats are not read again until a new enumeration has
// set them.
void TDxTextureData::ForgetRenderTargetFormat() { gAlphaChosen[0] = gAlphaChosen[1] = false; }

TDxTextureData::~TDxTextureData() {
  if (mZBuffer) {
    // The z-buffer is detached before its release because the attachment holds a reference of its
    // own. It is then nulled, so ReleaseSurface skips its own z-buffer step.
    if (mSurface) mSurface->DeleteAttachedSurface(0, mZBuffer);
    mZBuffer->Release();
    mZBuffer = nullptr;
  }
  ReleaseSurface();
}

void TDxTextureData::ReleaseSurface() {
  ReturnPictureBudget(mPictureBytes);
  // Zeroed at once, so a second call gives nothing back twice. This comes before the surface test
  // because the budget share is tracked apart from the surface.
  mPictureBytes = 0;
  if (!mSurface) return;
  // Takes off the same pitch times height that CreateSurface added. It has to be read before the
  // surface is released.
  if (TDxDisplayHandler* h = Handler()) h->GetData()->mTextureBytes -= (int64_t)mSurface->mPitch * mSurface->Height();
  if (mZBuffer) {
    mSurface->DeleteAttachedSurface(0, mZBuffer);
    mZBuffer->Release();
    mZBuffer = nullptr;
  }
  mSurface->Release();
  mSurface = nullptr;
}

// Cuts the options off path in place and turns them into flags. Options are matched as substrings
// in any order, and flags are only switched on here, never off.
void TDxTextureData::ApplyOptions(str& path, str* paletteFile) {
  int q = path.find('?');
  if (q < 0) return;
  str opts = path.substr(q + 1);
  path = path.substr(0, q);
  if (opts.find("slow") >= 0) Set(kSlow, true);
  if (opts.find("simple") >= 0) Set(kSimple, true);
  if (opts.find("rt") >= 0) Set(kRenderTarget, true);
  if (opts.find("alpha") >= 0) Set(kAlpha, true);
  if (opts.find("palettized") >= 0) Set(kPalettized, true);
  int p = opts.find("palette");
  if (p >= 0 && paletteFile) {
    str rest = opts.substr(p);
    // Skips the 8 characters of "palette" and its separator: "palette=b.pal,slow" leaves
    // "b.pal,slow", and the comma cut then leaves "b.pal". A file that does not resolve leaves
    // paletteFile as it was.
    rest = rest.length() > 8 ? rest.substr(8) : str("");
    int comma = rest.find(',');
    if (comma >= 0) rest = rest.substr(0, comma);
    str resolved;
    if (!rest.empty() && GetDisplayHost()->ResolveFile(rest, &resolved)) *paletteFile = resolved;
  }
}

// Everything that can fail in decoding comes before ReleaseSurface, so a missing or unreadable
// file leaves the held surface in place. After that point the old surface is gone whatever the
// result.
bool TDxTextureData::Load(const str& pathIn, const str* mask) {
  str path = pathIn;
  int q = path.find('?');
  str suffix = q >= 0 ? path.substr(q) : str("");
  str paletteFile;
  ApplyOptions(path, &paletteFile);
  TDisplayHost* host = GetDisplayHost();
  str resolved;
  if (!host->ResolveFile(path, &resolved)) {
    // The options go back on for the retry: "a?alpha" is tried as "a.png?alpha", then
    // "a.jpg?alpha". The inner call records the name that worked, so a later Restore goes straight
    // to it.
    if (!HasExt(path)) return Load(path + ".png" + suffix, mask) || Load(path + ".jpg" + suffix, mask);
    return false;
  }
  uint8_t* pixels = nullptr;
  uint8_t* palette = nullptr;
  int w = 0, h = 0, s = 0;
  bool alpha = false;
  if (resolved.find(".png") >= 0) {
    if (!LoadPngImage(resolved, &pixels, &w, &h, &s, &alpha, paletteFile, Has(kPalettized) ? &palette : nullptr,
                      Has(kPalettized), kMaxPictureSide))
      return false;
    // Runs after ApplyOptions, so with kAutoAlpha the file's own answer replaces an alpha option.
    // A JPEG leaves the flag alone.
    if (Has(kAutoAlpha)) Set(kAlpha, alpha);
  } else if (resolved.find(".jpg") >= 0) {
    if (!LoadJpegImage(resolved, &pixels, &w, &h, &s, kMaxPictureSide)) return false;
  } else {
    return false;
  }
  if (mask) {
    str maskResolved;
    if (!host->ResolveFile(*mask, &maskResolved)) {
      // The retries below decode the picture again from the start, so both buffers are freed
      // first. Flags already set from the options stay set in the object.
      FreeImage(pixels);
      FreeImage(palette);
      if (!HasExt(*mask)) {
        str m1 = *mask + ".jpg", m2 = *mask + ".png";
        return Load(resolved, &m1) || Load(resolved, &m2);
      }
      return false;
    }
    uint8_t* mp = nullptr;
    int mw, mh, ms = 0;
    bool ok = maskResolved.find(".png") >= 0
                  ? LoadPngImage(maskResolved, &mp, &mw, &mh, &ms, nullptr, str(""), nullptr, false, kMaxPictureSide)
                  : maskResolved.find(".jpg") >= 0 && LoadJpegImage(maskResolved, &mp, &mw, &mh, &ms, kMaxPictureSide);
    if (!ok) {
      FreeImage(pixels);
      FreeImage(palette);
      return false;
    }
    // The mask is applied only when its side equals the picture's; otherwise it is ignored and the
    // load goes on. Palettized pixels are one byte each and have no alpha byte to fill.
    if (ms == s && !Has(kPalettized)) {
      size_t n = (size_t)s * s;
      // Pixels are in blue, green, red, alpha order, so byte 2, the mask's red, becomes the
      // picture's alpha.
      for (size_t i = 0; i < n; ++i) pixels[i * 4 + 3] = mp[i * 4 + 2];
    }
    FreeImage(mp);
  }
  TDxDisplayHandler* handler = Handler();
  int sw = s;
  int sh = (handler && handler->NeedsSquareTextures() && !Has(kSimple)) ? s : (int)ImageSide((uint32_t)h);
  // The surface about to be made replaces any held one; its share of the
  // budget goes back first so a reload is not counted twice.
  ReleaseSurface();
  // One byte a pixel when palettized, else four: 256 x 128 takes 32768 or 131072 bytes.
  int64_t bytes = (int64_t)sw * sh * (Has(kPalettized) ? 1 : 4);
  bool made = TakePictureBudget(bytes, resolved);
  if (made && !CreateSurface(sw, sh)) {
    ReturnPictureBudget(bytes);
    made = false;
  }
  if (!made) {
    FreeImage(pixels);
    FreeImage(palette);
    return false;
  }
  // Recorded only after CreateSurface has succeeded. CreateSurface calls ReleaseSurface, which
  // would hand the new share straight back if it were stored earlier.
  mPictureBytes = bytes;
  // Centres the picture: 100 pixels in a 128 wide surface give an offset of 14. These four must
  // follow CreateSurface, which resets the offsets and sets the size to that of the surface.
  mOffsetX = (mSurfaceW - w) / 2;
  mOffsetY = (mSurfaceH - h) / 2;
  mWidth = w;
  mHeight = h;
  bool ok = true;
  if (Has(kPalettized)) {
    if (palette) {
      PALETTEENTRY entries[256];
      for (int i = 0; i < 256; ++i)
        entries[i] = PALETTEENTRY{palette[i * 4 + 2], palette[i * 4 + 1], palette[i * 4 + 0], palette[i * 4 + 3]};
      IDirectDrawPalette* pal = nullptr;
      if (CHECK(DirectDraw()->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &pal, nullptr))) {
        CHECK(mSurface->SetPalette(pal));
        // The surface holds its own reference once the palette is set, so the local one is
        // dropped.
        pal->Release();
      }
    } else {
      LogMessage("ERROR: Trying to load palettized texture file without any palette data!");
    }
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    if (CHECK(mSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) {
      // One block of s x height index bytes, as far as the surface holds them.
      size_t n = std::min((size_t)s * (size_t)h, (size_t)d.lPitch * d.dwHeight);
      std::memcpy(d.lpSurface, pixels, n);
      mSurface->Unlock(nullptr);
    }
    std::vector<uint8_t> table = SurfacePaletteTable(mSurface);
    mPalettes["default"] = table;
    // Assigning the table may move its bytes, so the pointer is taken afresh after it. A reload
    // thus makes the default palette current again.
    mCurrentPalette = mPalettes["default"].data();
  } else {
    ok = WritePixels(mSurfaceW, mSurfaceH, pixels);
  }
  FreeImage(pixels);
  FreeImage(palette);
  if (!ok) return false;
  if (mask) mMaskName = *mask;
  // Kept with its options, so that Restore parses them again. Neither name is recorded if the
  // pixels could not be written.
  mFileName = pathIn;
  return true;
}

// mSurface changes only on success, so CreateDirect can alter desc and simply try again.
bool TDxTextureData::TryCreate(DDSURFACEDESC2& desc) {
  IDirectDrawSurface7* s = nullptr;
  HRESULT hr = DirectDraw()->CreateSurface(&desc, &s, nullptr);
  if (FAILED(hr)) {
    DxLogError(hr, kTextureDataSource, __LINE__);
    return false;
  }
  mSurface = s;
  return true;
}

// Makes the surface with plain DirectDraw, falling back through formats and memory pools. Handler,
// device and DirectDraw are used without a test, because CreateSurface has checked them.
bool TDxTextureData::CreateDirect(const DDPIXELFORMAT& display, int displayBpp) {
  TDxDisplayHandler* h = Handler();
  TDxDisplayHandlerData* hd = h->GetData();
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = (DWORD)mSurfaceW;
  desc.dwHeight = (DWORD)mSurfaceH;
  if (hd->mSeparateTextureMemories) {
    desc.dwFlags |= DDSD_TEXTURESTAGE;
    desc.dwTextureStage = 0;
  }
  desc.ddpfPixelFormat = display;
  DWORD caps = Has(kSimple) ? DDSCAPS_OFFSCREENPLAIN : DDSCAPS_TEXTURE;
  if (Has(kRenderTarget)) caps |= DDSCAPS_3DDEVICE;
  D3DDEVICEDESC7 dc = {};
  hd->mDevice->GetCaps(&dc);
  // System memory is used when the device cannot texture from video memory, or when a simple
  // surface is also marked slow.
  bool system = !(dc.dwDevCaps & D3DDEVCAPS_TEXTUREVIDEOMEMORY) || (Has(kSimple) && Has(kSlow));
  if (system) {
    caps |= DDSCAPS_SYSTEMMEMORY;
  } else {
    caps |= DDSCAPS_VIDEOMEMORY;
    // Multiplied in 64 bits: 32 * 16384 * 16384 is 2^33, too big for a DWORD, while the result
    // after the division by 8, 2^30, fits.
    DWORD request = (DWORD)((uint64_t)displayBpp * mSurfaceW * mSurfaceH / 8);
    DWORD total = 0, avail = 0;
    DDSCAPS2 vc = {DDSCAPS_TEXTURE, 0, 0, 0};
    hd->mDirectDraw->GetAvailableVidMem(&vc, &total, &avail);
    LogMessage("TDxTextureData::CreateSurface: Requesting %d, %d available.", (int)request, (int)avail);
    // This only signals the handler; creation is still tried below. An avail of 0 is not taken as
    // a shortage.
    if (avail > 0 && request >= avail && displayBpp == 32) {
      LogMessage("TDxTextureData::CreateSurface: Out of Memory in 32 bit mode. Tagging to restart.");
      h->OnLowVideoMemory();
    }
  }
  desc.ddsCaps.dwCaps = caps;

  if (Has(kPalettized)) {
    // Replaces the caps worked out above: palettized surfaces are plain ones in system memory,
    // whatever the device can do.
    desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
    desc.ddpfPixelFormat = host::dx::MakeRgbFormat(8, 0, 0, 0, 0);
    desc.ddpfPixelFormat.dwFlags |= DDPF_PALETTEINDEXED8;
    if (!TryCreate(desc)) {
      LogMessage("SURFACE request FAILED for palettized texture format.");
      return false;
    }
    return true;
  }
  if (Has(kAlpha)) {
    int depth = displayBpp;
    if (Has(kRenderTarget) && hd->mDxContext->mRenderTarget32) {
      depth = 32;
      // Drops the 32-bit choice so that the formats are enumerated anew for this target.
      gAlphaChosen[1] = false;
    }
    // Each depth other than 16 shares slot 1.
    int slot = depth == 16 ? 0 : 1;
    if (!gAlphaChosen[slot]) {
      TAlphaSearch search{depth};
      hd->mDevice->EnumTextureFormats(FindAlphaFormat, &search);
      if (search.found) {
        gAlphaChosen[slot] = true;
        gAlphaFormat[slot] = search.pf;
        LogMessage("Selected enumerated alpha format:\n%s\n", DumpPixelFormat(search.pf).c_str());
      }
    }
    bool made = false;
    if (gAlphaChosen[slot]) {
      desc.ddpfPixelFormat = gAlphaFormat[slot];
      made = TryCreate(desc);
      if (!made) LogMessage("SURFACE request FAILED for enumerated alpha format:\n%s\n", DumpPixelFormat(desc.ddpfPixelFormat).c_str());
    }
    if (!made) {
      LogMessage("First alpha texture failed. Trying backups.");
      // The second of the alpha attempts: a fixed 4444 or 8888 format with the same caps, then the
      // same format forced into video memory.
      desc.ddpfPixelFormat = depth == 16 ? host::dx::Format4444() : host::dx::Format8888();
      made = TryCreate(desc);
      if (!made) {
        LogMessage("SURFACE request FAILED for:\n%s\nTrying with VIDEOMEMORY set.", DumpSurfaceDesc(desc).c_str());
        desc.ddsCaps.dwCaps = (desc.ddsCaps.dwCaps & ~DDSCAPS_SYSTEMMEMORY) | DDSCAPS_VIDEOMEMORY;
        made = TryCreate(desc);
      }
      if (!made) {
        LogMessage("ALPHA SURFACE request FAILED for:\n%s\n", DumpSurfaceDesc(desc).c_str());
        if (Has(kRenderTarget)) {
          // With the flag cleared, the nested call cannot reach this branch again, so the
          // recursion ends.
          Set(kRenderTarget, false);
          return CreateSurface(mSurfaceW, mSurfaceH);
        }
        // Last resort: the display's own format. The kAlpha flag stays set even if that format has
        // no alpha bits.
        desc.ddpfPixelFormat = display;
        made = TryCreate(desc);
      }
    }
    if (made && !(mSurface->Desc().ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS))
      LogMessage("SURFACE request FAILED to get DDPF_ALPHAPIXELS.");
    return made;
  }
  if (TryCreate(desc)) return true;
  DWORD& c = desc.ddsCaps.dwCaps;
  // One more attempt with the other memory pool. c refers into desc, so the change reaches
  // TryCreate.
  c = (c & DDSCAPS_SYSTEMMEMORY) ? ((c & ~DDSCAPS_SYSTEMMEMORY) | DDSCAPS_VIDEOMEMORY)
                                 : ((c & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY);
  return TryCreate(desc);
}

bool TDxTextureData::CreateSurface(int width, int height) {
  TDxDisplayHandler* h = Handler();
  if (h && h->NeedsSquareTextures() && !Has(kSimple) && width != height) {
    int side = (int)std::max<uint32_t>(ImageSide((uint32_t)std::max(width, height)), 2);
    width = height = side;
  }
  // These tests come before ReleaseSurface, so a refused call keeps the surface held so far. Sides
  // must be from 1 to 16384.
  if (!h || !h->GetData()->mDirectDraw || !h->GetData()->mDevice) return false;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  ReleaseSurface();
  TDxDisplayHandlerData* hd = h->GetData();
  IDirectDrawSurface7* primary = hd->mDxContext->GetFrontBuffer();
  DDSURFACEDESC2 pd = {};
  pd.dwSize = sizeof pd;
  // New surfaces follow the depth of the front buffer; without one, 32-bit X888 is assumed.
  if (primary) primary->GetSurfaceDesc(&pd);
  else pd.ddpfPixelFormat = host::dx::FormatX888();
  int bpp = (int)pd.ddpfPixelFormat.dwRGBBitCount;
  mSurfaceW = width;
  mSurfaceH = height;
  if (Has(kRenderTarget) || Has(kSimple) || Has(kPalettized)) {
    mD3DX = false;
    if (!CreateDirect(pd.ddpfPixelFormat, bpp)) return false;
    if (!mSurface) return true;  // made by a nested call after dropping the render-target flag
    // The size is read back from the surface, so later copies go by what was really made.
    mSurfaceW = mSurface->Width();
    mSurfaceH = mSurface->Height();
    // The contents of a new DirectDraw surface are undefined until something is written.
    Clear();
    if (Has(kRenderTarget)) {
      IDirectDrawSurface7* target = hd->mDxContext->GetBackBuffer();
      DDSCAPS2 zc = {DDSCAPS_ZBUFFER, 0, 0, 0};
      IDirectDrawSurface7* z = nullptr;
      if (target && SUCCEEDED(target->GetAttachedSurface(&zc, &z))) {
        DDSURFACEDESC2 zd = {};
        zd.dwSize = sizeof zd;
        zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        zd.dwWidth = (DWORD)mSurfaceW;
        zd.dwHeight = (DWORD)mSurfaceH;
        // The z-buffer copies the pixel format and memory pool of the back buffer's own, at this
        // surface's size. Both are read before z is released.
        zd.ddpfPixelFormat = z->Desc().ddpfPixelFormat;
        zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (z->Desc().ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY));
        z->Release();
        // Not fatal: without a z-buffer the surface is still made and returned.
        if (FAILED(hd->mDirectDraw->CreateSurface(&zd, &mZBuffer, nullptr))) {
          mZBuffer = nullptr;
          LogMessage("FAILED to create z-buffer for render surface!");
        } else if (FAILED(mSurface->AddAttachedSurface(mZBuffer))) {
          LogMessage("FAILED to attach z-buffer for render surface!");
        }
      }
    }
  } else {
    D3DX_SURFACEFORMAT want = bpp == 16 ? (Has(kAlpha) ? D3DX_SF_A4R4G4B4 : D3DX_SF_R5G6B5)
                                        : (Has(kAlpha) ? D3DX_SF_A8R8G8B8 : D3DX_SF_X8R8G8B8);
    D3DX_SURFACEFORMAT got = want;
    DWORD w = (DWORD)width, hh = (DWORD)height, levels = Has(kMipmap) ? 0 : 1, flags = 0;
    IDirectDrawSurface7* s = nullptr;
    if (!CHECK(D3DXCreateTexture(hd->mDevice, &flags, &w, &hh, &got, nullptr, &s, &levels))) return false;
    mSurface = s;
    mD3DX = true;
    // w, hh and got went in as requests and come back as what D3DX made, which may differ.
    mSurfaceW = (int)w;
    mSurfaceH = (int)hh;
    if (got != want && bpp == 32) {
      LogMessage("D3DXCreateTexture::CreateSurface: Created a 16 bit texture when requesting 32 bits. Switching to 16 "
                 "bit mode");
      h->OnLowVideoMemory();
    }
  }
  // Handed on by WritePixels as the level for D3DX to load; it plays no part in the manual copy.
  mMipLevel = Has(kMipmap) ? -1 : 0;
  hd->mTextureBytes += (int64_t)mSurface->mPitch * mSurface->Height();
  mOffsetX = mOffsetY = 0;
  mWidth = width;
  mHeight = height;
  if (Has(kRenderTarget) && Has(kAlpha)) {
    // Switches to the new surface and, if that works, straight back, so the target in use stays
    // the same. The outcome does not change the result.
    IDirectDrawSurface7* current = hd->mRenderTargetData->empty() ? nullptr : hd->mRenderTargetData->front()->surface;
    if (current && h->SwitchRenderTarget(current, mSurface)) h->SwitchRenderTarget(mSurface, current);
  }
  return true;
}

// Expects rows of width pixels, 4 bytes each in blue, green, red, alpha order. D3DX converts for
// surfaces it made; otherwise, or when mForceManual is set, each pixel is packed by hand.
bool TDxTextureData::WritePixels(int width, int height, const uint8_t* pixels) {
  if (!mSurface) return false;
  if (mD3DX && !mForceManual) {
    RECT r = {0, 0, width, height};
    return CHECK(D3DXLoadTextureFromMemory(Device(), mSurface, (DWORD)mMipLevel, (void*)pixels, nullptr,
                                           D3DX_SF_A8R8G8B8, (DWORD)width * 4, &r, D3DX_FT_LINEAR));
  }
  DDSURFACEDESC2 d = {};
  d.dwSize = sizeof d;
  if (!CHECK(mSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return false;
  const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
  int bpp = (int)pf.dwRGBBitCount;
  // The copy is held to the smallest of the picture, the locked surface and the source, so neither
  // buffer is overrun.
  int w = std::min<int>(mWidth, (int)d.dwWidth), h = std::min<int>(mHeight, (int)d.dwHeight);
  w = std::min(w, width);
  h = std::min(h, height);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    const uint8_t* src = pixels + (size_t)y * width * 4;
    uint8_t* dst = (uint8_t*)d.lpSurface + (size_t)y * d.lPitch;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = src + (size_t)x * 4;
      uint8_t a = Has(kAlpha) ? p[3] : 255;
      DWORD v = PackChannel(pf.dwBBitMask, p[0]) | PackChannel(pf.dwGBitMask, p[1]) |
                PackChannel(pf.dwRBitMask, p[2]) | PackChannel(pf.dwRGBAlphaBitMask, a);
      // Without kAlpha, all alpha bits are set, so the pixel is opaque in a format that has them.
      if (!Has(kAlpha)) v |= pf.dwRGBAlphaBitMask;
      if (bpp == 16 || bpp == 15) {
        // Low byte first, as the surface stores its 16-bit pixels.
        dst[x * 2] = (uint8_t)v;
        dst[x * 2 + 1] = (uint8_t)(v >> 8);
      } else if (bpp == 24) {
        dst[x * 3] = p[0];
        dst[x * 3 + 1] = p[1];
        dst[x * 3 + 2] = p[2];
      } else if (bpp == 32) {
        std::memcpy(dst + x * 4, &v, 4);
      } else {
        ASSERT(0);
        // Leaves through the flag and not a return, so that the surface is still unlocked below.
        ok = false;
        break;
      }
    }
  }
  mSurface->Unlock(nullptr);
  return ok;
}

// The reverse of the manual copy in WritePixels. out must hold mSurfaceW * mSurfaceH * 4 bytes; if
// the lock fails it is left untouched.
void TDxTextureData::ReadPixels(uint8_t* out) {
  DDSURFACEDESC2 d = {};
  d.dwSize = sizeof d;
  if (!CHECK(mSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return;
  const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
  int bpp = (int)pf.dwRGBBitCount;
  for (int y = 0; y < mSurfaceH; ++y) {
    const uint8_t* src = (const uint8_t*)d.lpSurface + (size_t)y * d.lPitch;
    for (int x = 0; x < mSurfaceW; ++x) {
      uint8_t* o = out + ((size_t)y * mSurfaceW + x) * 4;
      DWORD v = 0;
      if (bpp == 16 || bpp == 15) v = (DWORD)(src[x * 2] | (src[x * 2 + 1] << 8));
      else if (bpp == 24) v = (DWORD)(src[x * 3] | (src[x * 3 + 1] << 8) | (src[x * 3 + 2] << 16));
      else if (bpp == 32) std::memcpy(&v, src + x * 4, 4);
      if (bpp == 24) {
        o[0] = src[x * 3];
        o[1] = src[x * 3 + 1];
        o[2] = src[x * 3 + 2];
      } else {
        o[0] = UnpackChannel(pf.dwBBitMask, v);
        o[1] = UnpackChannel(pf.dwGBitMask, v);
        o[2] = UnpackChannel(pf.dwRBitMask, v);
      }
      o[3] = Has(kAlpha) ? UnpackChannel(pf.dwRGBAlphaBitMask, v) : 255;
    }
  }
  mSurface->Unlock(nullptr);
}

// Gives the caller 32-bit ARGB whatever the surface holds: its own memory if it has that layout,
// else a converted copy. A second Lock before Unlock is refused.
bool TDxTextureData::Lock(uint8_t** pixels, int* width, int* height, int* pitch) {
  if (!mSurface || mLockedDirect || mLockedBuffer) return false;
  const DDPIXELFORMAT& pf = mSurface->Desc().ddpfPixelFormat;
  if (pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0xff0000 && pf.dwGBitMask == 0xff00 && pf.dwBBitMask == 0xff &&
      pf.dwRGBAlphaBitMask == 0xff000000) {
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    if (!CHECK(mSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return false;
    mLockedDirect = true;
    if (pixels) *pixels = (uint8_t*)d.lpSurface;
    if (width) *width = (int)d.dwWidth;
    if (height) *height = (int)d.dwHeight;
    if (pitch) *pitch = (int)d.lPitch;
    return true;
  }
  // Zero-filled first, so if ReadPixels cannot lock the surface the caller sees zeros.
  mLockBuffer.assign((size_t)mSurfaceW * mSurfaceH * 4, 0);
  ReadPixels(mLockBuffer.data());
  mLockedBuffer = true;
  if (pixels) *pixels = mLockBuffer.data();
  if (width) *width = mSurfaceW;
  if (height) *height = mSurfaceH;
  if (pitch) *pitch = mSurfaceW * 4;
  return true;
}

// Ends either kind of lock and does nothing when none is held. Changes to a copy reach the surface
// only here.
void TDxTextureData::Unlock() {
  if (mLockedDirect) {
    mSurface->Unlock(nullptr);
    mLockedDirect = false;
  } else if (mLockedBuffer) {
    mLockedBuffer = false;
    // The buffer covers the surface; write it all back by hand.
    int w = mWidth, h = mHeight;
    // WritePixels stops at mWidth x mHeight, so both are widened for the call; otherwise edits in
    // the margin around a centred picture would be lost.
    mWidth = mSurfaceW;
    mHeight = mSurfaceH;
    bool keep = mForceManual;
    // Forces the pixel by pixel path even for a D3DX surface, matching how ReadPixels filled the
    // buffer.
    mForceManual = true;
    WritePixels(mSurfaceW, mSurfaceH, mLockBuffer.data());
    mForceManual = keep;
    mWidth = w;
    mHeight = h;
    mLockBuffer.clear();
    // clear alone keeps the capacity; this asks for the memory back.
    mLockBuffer.shrink_to_fit();
  }
}

TPoint TDxTextureData::GetSurfaceSize() {
  int w = mWidth + 2 * mOffsetX, h = mHeight + 2 * mOffsetY;
  // Rounding up to even makes good the half lost in the offsets: 101 in a 128 wide surface has an
  // offset of 13, so 101 + 26 = 127 becomes 128.
  return TPoint((w + 1) & ~1, (h + 1) & ~1);
}

void TDxTextureData::Clear() {
  if (!mSurface) return;
  // The remaining fields are zero, so the fill colour is 0.
  DDBLTFX fx = {sizeof(DDBLTFX), 0};
  HRESULT hr = mSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  if (hr == DDERR_SURFACELOST) {
    // A lost surface has to be restored before it can be drawn on, and the fill is then tried once
    // more.
    mSurface->Restore();
    hr = mSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
  CHECK(hr);
}

bool TDxTextureData::Restore() {
  bool ok;
  if (mFileName.empty()) {
    // With no file to read, only the size comes back; what was drawn on the texture does not.
    ok = CreateSurface(mWidth, mHeight);
    if (!ok) LogMessage("TDxTextureData::Restore: Failed to re-create a blank texture of %d x %d.", mWidth, mHeight);
  } else {
    ok = Load(mFileName, mMaskName.empty() ? nullptr : &mMaskName);
    if (!ok) {
      if (mMaskName.empty())
        LogMessage("TDxTextureData::Restore: Failed to restore from file %s.", mFileName.c_str());
      else
        LogMessage("TDxTextureData::Restore: Failed to restore from file %s and %s.", mFileName.c_str(),
                   mMaskName.c_str());
    }
  }
  if (!ok)
    if (TDxDisplayHandler* h = Handler()) h->MarkDeviceLost();
  return ok;
}

void TDxTextureData::LoadPalette(const str& name) {
  if (!Has(kPalettized)) return;
  // A file is read once per name; later calls only switch to the stored table.
  if (mPalettes.find(name) == mPalettes.end()) {
    str resolved;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!GetDisplayHost()->ResolveFile(name, &resolved) || !ReadWholeFile(resolved, &data, &size, 1u << 20)) {
      LogMessage("Unable to open palette file %s", name.c_str());
      return;
    }
    // Starts from the surface's own palette, so entries the file does not cover keep their
    // colours.
    std::vector<uint8_t> table = SurfacePaletteTable(mSurface);
    uint8_t rgb[256][3];
    // Data without a RIFF header gives 0 entries. With 0 or a negative count the loop below does
    // nothing, and the unchanged copy is stored under the name.
    int n = size >= 4 && std::memcmp(data, "RIFF", 4) == 0 ? ReadRiffPalette(data, size, rgb, 256) : 0;
    if (n < 0) LogMessage("Palette file %s is shorter than its header says", name.c_str());
    for (int i = 0; i < n; ++i) {
      // The file's red, green, blue order is turned into the table's blue, green, red; the flags
      // byte is kept.
      table[i * 4 + 0] = rgb[i][2];
      table[i * 4 + 1] = rgb[i][1];
      table[i * 4 + 2] = rgb[i][0];
    }
    delete[] data;
    mPalettes[name] = table;
  }
  auto it = mPalettes.find(name);
  if (it == mPalettes.end()) {
    LogMessage("Unable to activate palette: %s", name.c_str());
    return;
  }
  // Adding names to a std::map does not move existing tables, so the pointer stays good. The
  // palette set on the surface itself is not changed here.
  mCurrentPalette = it->second.data();
}
