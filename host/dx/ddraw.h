// The DirectDraw 7 subset the display code calls, over our own in-memory
// surface model. Objects are reference counted like their COM originals:
// AddRef/Release, and the last Release deletes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/win32/guid.h"
#include "host/win32/types.h"

// ---- result codes -------------------------------------------------------
#define DD_OK ((HRESULT)0)
// Direct3D and DirectDraw results share the same zero for success, so one test serves both.
#define D3D_OK ((HRESULT)0)
#define S_OK ((HRESULT)0)
// Counts as success under SUCCEEDED but is not zero, so a caller that tests the bare value, as
// OnCooperativeLevel does with MakeContext's result, would take it for a failure.
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
// These four are second names for the E_ codes, not codes of their own, so a switch cannot have a
// case for both names of a pair.
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_CURRENTLYNOTAVAIL ((HRESULT)0x88760028)
#define DDERR_INVALIDOBJECT ((HRESULT)0x88760082)
#define DDERR_INVALIDPIXELFORMAT ((HRESULT)0x88760091)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096)
#define DDERR_NOEXCLUSIVEMODE ((HRESULT)0x887600E1)
#define DDERR_NOTFOUND ((HRESULT)0x887600FF)
#define DDERR_OUTOFVIDEOMEMORY ((HRESULT)0x8876017C)
#define DDERR_SURFACEBUSY ((HRESULT)0x887601AE)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2)
#define DDERR_WASSTILLDRAWING ((HRESULT)0x8876021C)
#define DDERR_NOPALETTEATTACHED ((HRESULT)0x8876023C)
#define DDERR_EXCLUSIVEMODEALREADYSET ((HRESULT)0x88760245)
#define DDERR_WRONGMODE ((HRESULT)0x8876024B)
#define DDERR_NOTLOCKED ((HRESULT)0x88760248)
#define D3DERR_RENDERTARGETNOTVIDMEM ((HRESULT)0x887602EB)
#define D3DERR_SCENE_IN_SCENE ((HRESULT)0x887602F8)
#define D3DERR_SCENE_NOT_IN_SCENE ((HRESULT)0x887602F9)
#define D3DERR_SCENE_END_FAILED ((HRESULT)0x887602FB)
// Only the sign counts: 0x80004005 has its top bit set and is negative as a signed 32-bit HRESULT,
// while 0 and 1 both succeed. An unsigned HRESULT would never fail here.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)

// ---- plain records ------------------------------------------------------
typedef GUID IID;

extern const IID IID_IDirectDraw7;
extern const IID IID_IDirect3D7;

// An inclusive range of raw pixel values in the surface's own format; a key of a single colour has
// both ends equal.
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_ALPHA 0x00000002
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED4 0x00000008
#define DDPF_PALETTEINDEXEDTO8 0x00000010
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040
#define DDPF_COMPRESSED 0x00000080
#define DDPF_RGBTOYUV 0x00000100
#define DDPF_YUV 0x00000200
#define DDPF_ZBUFFER 0x00000400
#define DDPF_PALETTEINDEXED1 0x00000800
#define DDPF_PALETTEINDEXED2 0x00001000
#define DDPF_ZPIXELS 0x00002000
#define DDPF_STENCILBUFFER 0x00004000
#define DDPF_ALPHAPREMULT 0x00008000
#define DDPF_LUMINANCE 0x00020000
#define DDPF_BUMPLUMINANCE 0x00040000
#define DDPF_BUMPDUDV 0x00080000

// dwFlags says which name of each union is meant: the same DWORD is the colour depth under
// DDPF_RGB and the depth-buffer bits under DDPF_ZBUFFER. Read a mask only after checking the
// flags, or a stencil depth may pass for a red mask.
struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  union {
    DWORD dwRGBBitCount;
    DWORD dwZBufferBitDepth;
    DWORD dwAlphaBitDepth;
    DWORD dwLuminanceBitCount;
  };
  union {
    DWORD dwRBitMask;
    DWORD dwStencilBitDepth;
  };
  union {
    DWORD dwGBitMask;
    DWORD dwZBitMask;
  };
  DWORD dwBBitMask;
  union {
    DWORD dwRGBAlphaBitMask;
    DWORD dwRGBZBitMask;
  };
};

#define DDSCAPS_ALPHA 0x00000002
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_FRONTBUFFER 0x00000020
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_PALETTE 0x00000100
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_3DDEVICE 0x00002000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_ZBUFFER 0x00020000
#define DDSCAPS_MIPMAP 0x00400000
#define DDSCAPS_LOCALVIDMEM 0x10000000
// The DDSCAPS2_ bits go in dwCaps2, not dwCaps. The numbers overlap: 0x10 is texture management
// here but DDSCAPS_FLIP in dwCaps.
#define DDSCAPS2_TEXTUREMANAGE 0x00000010
#define DDSCAPS2_ENABLEALPHACHANNEL 0x00100000

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

// Bits for DDSURFACEDESC2::dwFlags that mark which fields carry a value. A description with caps,
// height, width and pixel format has 0x1 + 0x2 + 0x4 + 0x1000 = 0x1007.
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_ZBUFFERBITDEPTH 0x00000040
#define DDSD_ALPHABITDEPTH 0x00000080
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_CKDESTOVERLAY 0x00002000
#define DDSD_CKDESTBLT 0x00004000
#define DDSD_CKSRCOVERLAY 0x00008000
#define DDSD_CKSRCBLT 0x00010000
#define DDSD_MIPMAPCOUNT 0x00020000
#define DDSD_REFRESHRATE 0x00040000
#define DDSD_LINEARSIZE 0x00080000
#define DDSD_TEXTURESTAGE 0x00100000

// A field means something only when its DDSD_ bit is set in dwFlags, so whoever fills one in must
// set the bit as well; a zero alone does not say that a field is absent.
struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  // One DWORD with two readings: bytes per row under DDSD_PITCH, or the size of the whole image
  // under DDSD_LINEARSIZE, as for compressed formats.
  union {
    LONG lPitch;
    DWORD dwLinearSize;
  };
  DWORD dwBackBufferCount;
  // Shared storage again: textures use the mipmap count and display modes the refresh rate, so one
  // description cannot carry both.
  union {
    DWORD dwMipMapCount;
    DWORD dwRefreshRate;
  };
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

// DDCAPS: the fields the dumps and the mode set-up read.
#define DDCAPS_3D 0x00000001
#define DDCAPS_BLT 0x00000040
#define DDCAPS_BLTCOLORFILL 0x04000000
#define DDCAPS_BLTSTRETCH 0x00000200
#define DDCAPS_COLORKEY 0x00400000
#define DDCAPS2_CANRENDERWINDOWED 0x00080000
#define DDCAPS2_WIDESURFACES 0x00001000
// Each prefix belongs to its own DDCAPS field, and the numbers repeat between them: 0x200 is
// DDCKEYCAPS_SRCBLT in dwCKeyCaps but DDCAPS_BLTSTRETCH in dwCaps.
#define DDCKEYCAPS_SRCBLT 0x00000200
#define DDCKEYCAPS_DESTBLT 0x00000002
#define DDFXCAPS_BLTSTRETCHX 0x00200000
#define DDFXCAPS_BLTSTRETCHY 0x02000000

struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  // In bytes, so a DWORD stops just short of 4 GB; the GL adapter reports 512u << 20, which is
  // 536870912.
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwSVBCKeyCaps;
  DWORD dwVSBCKeyCaps;
  DWORD dwSSBCKeyCaps;
  DWORD dwNLVBCKeyCaps;
};

struct DDDEVICEIDENTIFIER2 {
  // Fixed buffers that the GL adapter fills with strcpy, so a name may have at most 511 characters
  // before its terminator.
  char szDriver[512];
  char szDescription[512];
  DWORD dwDriverVersionHigh;  // split of the 64-bit version
  DWORD dwDriverVersionLow;
  DWORD dwVendorId;
  DWORD dwDeviceId;
  DWORD dwSubSysId;
  DWORD dwRevision;
  GUID guidDeviceIdentifier;
  DWORD dwWHQLLevel;
};

// cooperative levels
#define DDSCL_FULLSCREEN 0x00000001
// The GL back end looks at DDSCL_FULLSCREEN alone to choose between full screen and a window; this
// bit and DDSCL_EXCLUSIVE do not affect that choice.
#define DDSCL_NORMAL 0x00000008
#define DDSCL_EXCLUSIVE 0x00000010
// blits
#define DDBLT_COLORFILL 0x00000400
#define DDBLT_KEYSRC 0x00008000
#define DDBLT_WAIT 0x01000000
// Zero, so it cannot be tested with a mask: it is simply the absence of DDBLTFAST_SRCCOLORKEY.
#define DDBLTFAST_NOCOLORKEY 0x00000000
#define DDBLTFAST_SRCCOLORKEY 0x00000001
// BltFast has its own flag numbers: waiting is 0x10 here but 0x01000000 for Blt, so flags cannot
// be passed from one call to the other.
#define DDBLTFAST_WAIT 0x00000010
#define DDCKEY_SRCBLT 0x00000008
#define DDLOCK_WAIT 0x00000001
#define DDLOCK_DISCARDCONTENTS 0x00002000
#define DDGFS_ISFLIPDONE 0x00000002
#define DDEDM_DEFAULT 0x00000000
#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001
// The reverse of the HRESULT habit: an enumeration callback that returns 0, which is also DD_OK,
// asks for the enumeration to stop.
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1
#define DDPCAPS_8BIT 0x00000004
#define DDPCAPS_ALLOW256 0x00000040

// The fill colour is a raw pixel value in the destination's format, not ARGB: pure red is 0xF800
// on a 5-6-5 surface and 0xFF0000 on a 32-bit X8R8G8B8 one.
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwFillColor;
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

namespace host::dx {
class TSurfaceModel;
class TDeviceModel;
}  // namespace host::dx

// A counted object; the last Release deletes it.
class TDxObject {
 public:
  // Virtual because Release deletes through this base class; without it the destructors of
  // surfaces and DirectDraw objects would not run.
  virtual ~TDxObject() {}
  // The count is a plain integer with no atomic step, so two threads must not change the
  // references of one object at the same time.
  DWORD AddRef() { return ++mRefs; }
  DWORD Release() {
    // The new count is kept in a local because mRefs no longer exists after the delete. After a
    // return of 0 the caller's pointer is dead.
    DWORD n = --mRefs;
    if (n == 0) delete this;
    return n;
  }
  DWORD RefCount() const { return mRefs; }

 private:
  // Starts at 1 for whoever creates the object, who therefore needs no AddRef. With one AddRef the
  // count goes to 2, and it then takes two Releases to delete the object.
  DWORD mRefs = 1;
};

class IDirectDraw7;

class IDirectDrawPalette : public TDxObject {
 public:
  HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, PALETTEENTRY* out);
  HRESULT SetEntries(DWORD flags, DWORD base, DWORD count, const PALETTEENTRY* in);
  // Room for every 8-bit index, 0 to 255; entries are all zero, that is black, until they are set.
  PALETTEENTRY mEntries[256] = {};
};

class IDirectDrawClipper : public TDxObject {
 public:
  HRESULT SetHWnd(DWORD flags, HWND window);
  HWND mWindow = nullptr;
};

// One surface of the model: its pixels live in memory whatever the back end.
class IDirectDrawSurface7 : public TDxObject {
 public:
  // The owner's mSurfaces holds plain pointers, so a surface must be out of that set by the time
  // its memory goes.
  ~IDirectDrawSurface7() override;
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event);
  HRESULT Unlock(RECT* rect);
  HRESULT Blt(RECT* dest, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags, DDBLTFX* fx);
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags);
  HRESULT Flip(IDirectDrawSurface7* target, DWORD flags);
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc);
  HRESULT GetPixelFormat(DDPIXELFORMAT* pf);
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out);
  HRESULT AddAttachedSurface(IDirectDrawSurface7* s);
  HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* s);
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
  HRESULT GetFlipStatus(DWORD flags);
  HRESULT SetClipper(IDirectDrawClipper* c);
  HRESULT SetPalette(IDirectDrawPalette* p);
  HRESULT GetPalette(IDirectDrawPalette** out);
  HRESULT IsLost();
  HRESULT Restore();

  // ---- the model (host side) ----
  DWORD Id() const { return mId; }
  // The start of row y: with a pitch of 1600, row 3 begins at byte 4800. Nothing is checked, so y
  // must lie in 0 to Height() - 1, and the pointer is good only until mPixels is resized. Widening
  // y first keeps the product from overflowing an int.
  uint8_t* Row(int y) { return mPixels.data() + (size_t)y * mPitch; }
  int Width() const { return (int)mDesc.dwWidth; }
  int Height() const { return (int)mDesc.dwHeight; }
  // Bits, not bytes, per pixel. The count shares storage with dwZBufferBitDepth, so for a depth
  // surface this gives its depth bits.
  int Bpp() const { return (int)mDesc.ddpfPixelFormat.dwRGBBitCount; }
  DWORD ReadPixel(int x, int y);
  void WritePixel(int x, int y, DWORD v);
  const DDSURFACEDESC2& Desc() const { return mDesc; }
  bool lost() const { return mLost; }

  DWORD mId = 0;
  IDirectDraw7* mOwner = nullptr;
  DDSURFACEDESC2 mDesc = {};
  std::vector<uint8_t> mPixels;
  // Bytes from one row to the next, as Row uses them. mDesc has an lPitch of its own, so a change
  // of layout must keep the two and the size of mPixels in step.
  LONG mPitch = 0;
  bool mLost = false;
  bool mLocked = false;
  // A separate flag because a key of 0 to 0, which is black, is a valid key and cannot stand for
  // having none.
  bool mHasSrcKey = false;
  DDCOLORKEY mSrcKey = {};
  int mPendingFlips = 0;  // flips the sim still reports as in progress
  std::vector<IDirectDrawSurface7*> mAttached;  // back buffer, z-buffer
  // Plain pointers, as is the palette below: assigning one changes no reference count, so any
  // reference held has to be taken and released by hand.
  IDirectDrawClipper* mClipper = nullptr;
  IDirectDrawPalette* mPalette = nullptr;
  bool mIsBackOfChain = false;
};

typedef HRESULT (*LPDDENUMMODESCALLBACK2)(DDSURFACEDESC2* desc, void* context);
typedef BOOL (*LPDDENUMCALLBACKEX)(GUID* guid, const char* description, const char* name,
                                   void* context, void* monitor);

class IDirect3D7;

class IDirectDraw7 : public TDxObject {
 public:
  // Surfaces point back here through mOwner, so none may follow that pointer once this has run.
  ~IDirectDraw7() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD bpp, DWORD refresh, DWORD flags);
  HRESULT RestoreDisplayMode();
  // Here the context comes before the callback, while DirectDrawEnumerateEx takes the callback
  // first.
  HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                           LPDDENUMMODESCALLBACK2 callback);
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* hel);
  HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free);
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void* outer);
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer);
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** out, void* outer);
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc);
  HRESULT TestCooperativeLevel();
  HRESULT RestoreAllSurfaces();
  HRESULT QueryInterface(const IID& iid, void** out);
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD flags);

  // ---- model ----
  int mDevice = 0;  // index into the adapter's devices
  DWORD mCoopFlags = 0;
  HWND mCoopWindow = nullptr;
  DWORD mModeW = 0, mModeH = 0, mModeBpp = 0;  // 0: the desktop mode
  DWORD mVidMemUsed = 0;
  std::set<IDirectDrawSurface7*> mSurfaces;  // live surfaces, not owned
  // A plain pointer that must not outlive the surface it names; null while there is no primary.
  IDirectDrawSurface7* mPrimary = nullptr;
  DDPIXELFORMAT ModeFormat() const;
};

HRESULT DirectDrawCreateEx(GUID* guid, void** out, const IID& iid, void* outer);
HRESULT DirectDrawEnumerateEx(LPDDENUMCALLBACKEX callback, void* context, DWORD flags);

// GDI stand-ins used by the display code.
#define HORZRES 8
#define VERTRES 10
#define NUMCOLORS 24
int GetDeviceCaps(void* dc, int index);

namespace host::dx {
// Pixel-format helpers shared by the model and the engine.
DDPIXELFORMAT MakeRgbFormat(int bits, DWORD r, DWORD g, DWORD b, DWORD a);
DDPIXELFORMAT Format565();
DDPIXELFORMAT Format4444();
DDPIXELFORMAT FormatX888();
DDPIXELFORMAT Format8888();
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
bool RectsEqual(const RECT& a, const RECT& b);
}  // namespace host::dx
