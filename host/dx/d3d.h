// The Direct3D 7 subset the display code calls, drawing into the surface
// model of ddraw.h; what a draw would paint goes to the active back end.
#pragma once

#include <map>
#include <vector>

#include "host/dx/ddraw.h"

// Direct3D's names for a plain float and for a colour packed into 32 bits.
typedef float D3DVALUE;
typedef DWORD D3DCOLOR;

struct D3DVECTOR {
  float x, y, z;
};
// Direct3D multiplies row vectors from the left, so a translation sits in m[3][0] to m[3][2].
struct D3DMATRIX {
  float m[4][4];
};
struct D3DCOLORVALUE {
  float r, g, b, a;
};
struct D3DMATERIAL7 {
  D3DCOLORVALUE diffuse, ambient, specular, emissive;
  float power;
};
// type takes a D3DLIGHT_ value and decides which fields matter: a directional light has no use for
// position or range, and the cone fields falloff, theta and phi concern spot lights only.
struct D3DLIGHT7 {
  int type;
  D3DCOLORVALUE diffuse, specular, ambient;
  D3DVECTOR position, direction;
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
// A rectangle in target pixels plus a depth range. Its six 4-byte members leave no padding, which
// lets SetViewport compare two of them with memcmp.
struct D3DVIEWPORT7 {
  DWORD dwX, dwY, dwWidth, dwHeight;
  float dvMinZ, dvMaxZ;
};

// Capability bits, combined with | into the D3DPRIMCAPS field their prefix names; the standard
// adapter claims only some of them.
#define D3DPMISCCAPS_MASKZ 0x00000002
#define D3DPMISCCAPS_CULLNONE 0x00000010
#define D3DPMISCCAPS_CULLCW 0x00000020
#define D3DPMISCCAPS_CULLCCW 0x00000040
#define D3DPRASTERCAPS_DITHER 0x00000001
#define D3DPRASTERCAPS_ZTEST 0x00000010
#define D3DPRASTERCAPS_FOGVERTEX 0x00000080
#define D3DPSHADECAPS_COLORFLATRGB 0x00000004
#define D3DPSHADECAPS_COLORGOURAUDRGB 0x00000008
#define D3DPSHADECAPS_SPECULARFLATRGB 0x00000100
#define D3DPSHADECAPS_SPECULARGOURAUDRGB 0x00000200
#define D3DPSHADECAPS_ALPHAGOURAUDBLEND 0x00004000
#define D3DPTEXTURECAPS_PERSPECTIVE 0x00000001
// Without SQUAREONLY beside it, this asks for power-of-two sides that may differ, such as 256 by
// 64.
#define D3DPTEXTURECAPS_POW2 0x00000002
#define D3DPTEXTURECAPS_ALPHA 0x00000004
#define D3DPTEXTURECAPS_SQUAREONLY 0x00000020
#define D3DPTEXTURECAPS_NONPOW2CONDITIONAL 0x00000100

// One block describes lines and another triangles. A field left at 0 claims no capability.
struct D3DPRIMCAPS {
  DWORD dwSize;
  DWORD dwMiscCaps;
  DWORD dwRasterCaps;
  DWORD dwZCmpCaps;
  DWORD dwSrcBlendCaps;
  DWORD dwDestBlendCaps;
  DWORD dwAlphaCmpCaps;
  DWORD dwShadeCaps;
  DWORD dwTextureCaps;
  DWORD dwTextureFilterCaps;
  DWORD dwTextureBlendCaps;
  DWORD dwTextureAddressCaps;
  DWORD dwStippleWidth;
  DWORD dwStippleHeight;
};

// Bits for dwDevCaps. CreateDevice tests HWRASTERIZATION to decide whether the target must be in
// video memory.
#define D3DDEVCAPS_FLOATTLVERTEX 0x00000001
#define D3DDEVCAPS_SORTINCREASINGZ 0x00000004
#define D3DDEVCAPS_SORTDECREASINGZ 0x00000008
#define D3DDEVCAPS_SORTEXACT 0x00000010
#define D3DDEVCAPS_EXECUTESYSTEMMEMORY 0x00000020
#define D3DDEVCAPS_EXECUTEVIDEOMEMORY 0x00000040
#define D3DDEVCAPS_TLVERTEXSYSTEMMEMORY 0x00000080
#define D3DDEVCAPS_TLVERTEXVIDEOMEMORY 0x00000100
#define D3DDEVCAPS_TEXTURESYSTEMMEMORY 0x00000200
#define D3DDEVCAPS_TEXTUREVIDEOMEMORY 0x00000400
#define D3DDEVCAPS_DRAWPRIMTLVERTEX 0x00000800
#define D3DDEVCAPS_CANRENDERAFTERFLIP 0x00001000
#define D3DDEVCAPS_TEXTURENONLOCALVIDMEM 0x00002000
#define D3DDEVCAPS_SEPARATETEXTUREMEMORIES 0x00004000
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000
#define D3DDEVCAPS_CANBLTSYSTONONLOCAL 0x00020000
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000

// The bits fall as the depth rises, so test them with & and do not compare them by size. 16, 24
// and 32 bits together are 0x700.
#define DDBD_8 0x00000800
#define DDBD_16 0x00000400
#define DDBD_24 0x00000200
#define DDBD_32 0x00000100

// The adapter description holds one of these for each Direct3D device; EnumDevices and GetCaps
// hand out copies.
struct D3DDEVICEDESC7 {
  DWORD dwDevCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth;
  DWORD dwDeviceZBufferBitDepth;
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
  DWORD dwMaxTextureRepeat;
  DWORD dwMaxTextureAspectRatio;
  DWORD dwMaxAnisotropy;
  float dvGuardBandLeft, dvGuardBandTop, dvGuardBandRight, dvGuardBandBottom;
  float dvExtentsAdjust;
  // The key by which CreateDevice picks the device, compared byte by byte.
  GUID deviceGUID;
};

// render states (the values are this layer's own)
enum D3DRENDERSTATETYPE {
  // The number is the key in TDxDrawState::renderStates, so two states must not share a value.
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_TEXTUREFACTOR = 60,
  D3DRENDERSTATE_WRAP0 = 128,
  D3DRENDERSTATE_CLIPPING = 136,
  D3DRENDERSTATE_LIGHTING = 137,
  D3DRENDERSTATE_AMBIENT = 139,
  D3DRENDERSTATE_COLORVERTEX = 141,
  D3DRENDERSTATE_NORMALIZENORMALS = 143,
  D3DRENDERSTATE_DIFFUSEMATERIALSOURCE = 145,
  D3DRENDERSTATE_SPECULARMATERIALSOURCE = 146,
  D3DRENDERSTATE_AMBIENTMATERIALSOURCE = 147,
  D3DRENDERSTATE_EMISSIVEMATERIALSOURCE = 148,
};
enum { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum { D3DCMP_GREATEREQUAL = 7 };
// SetLight checks the type as a range from POINT to DIRECTIONAL, so these must stay consecutive
// and in this order.
enum { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
enum { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
enum D3DBLEND {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
};

enum D3DTEXTURESTAGESTATETYPE {
  // These values are the keys of TDxDrawState::stageStates.
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_ADDRESS = 12,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
};
enum { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
enum { D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3 };
enum { D3DTFG_POINT = 1, D3DTFG_LINEAR = 2 };
enum { D3DTFN_POINT = 1, D3DTFN_LINEAR = 2 };
enum { D3DTFP_NONE = 1, D3DTFP_POINT = 2 };
enum { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };

// Distinct values and not bits: one SetTransform call stores one matrix.
enum D3DTRANSFORMSTATETYPE {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
};
// The type decides how vertices form shapes: six make two triangles as a list, but four are enough
// for two as a strip or a fan.
enum D3DPRIMITIVETYPE {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};
// Bits that say which parts a vertex has; VertexSize adds up their bytes. XYZ, DIFFUSE and TEX1
// together are 0x142 and take 12 + 4 + 8 = 24 bytes.
#define D3DFVF_XYZ 0x002
#define D3DFVF_XYZRHW 0x004
#define D3DFVF_NORMAL 0x010
#define D3DFVF_RESERVED1 0x020
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
#define D3DFVF_TEX1 0x100
// Clear flags may be combined; 0x3 names both colour and depth.
#define D3DCLEAR_TARGET 0x1
#define D3DCLEAR_ZBUFFER 0x2

// The strings and the description are temporary copies inside EnumDevices, so a callback must copy
// whatever it wants to keep. Returning D3DENUMRET_CANCEL stops the enumeration.
typedef HRESULT (*LPD3DENUMDEVICESCALLBACK7)(char* description, char* name, D3DDEVICEDESC7* desc,
                                             void* context);
// pf also points into a temporary copy that is gone once the enumeration returns.
typedef HRESULT (*LPD3DENUMPIXELFORMATSCALLBACK)(DDPIXELFORMAT* pf, void* context);
#define D3DENUMRET_CANCEL 0
#define D3DENUMRET_OK 1

class IDirect3DDevice7;

#define D3DVBCAPS_SYSTEMMEMORY 0x00000800
#define D3DVBCAPS_WRITEONLY 0x00010000

// CreateVertexBuffer reads only dwFVF and dwNumVertices, which must be from 1 to 65536.
struct D3DVERTEXBUFFERDESC {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwFVF;
  DWORD dwNumVertices;
};

// A vertex buffer: its vertices stay in memory, where draws read them.
class IDirect3DVertexBuffer7 : public TDxObject {
 public:
  // Calls pair up: each successful Lock needs an Unlock before the next Lock can succeed.
  HRESULT Lock(DWORD flags, void** data, DWORD* size);
  HRESULT Unlock();
  // ---- model ----
  const void* Vertices() const { return mData.data(); }
  // The vertex format; with mCount it fixes the size of mData, which is VertexSize(mFvf) * mCount
  // bytes.
  DWORD mFvf = 0;
  DWORD mCount = 0;
  std::vector<uint8_t> mData;
  bool mLocked = false;
};

// Makes devices and vertex buffers for one DirectDraw object, whose adapter entry supplies the
// lists it enumerates.
class IDirect3D7 : public TDxObject {
 public:
  ~IDirect3D7() override;
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context);
  HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                             void* context);
  HRESULT CreateDevice(const GUID& device, IDirectDrawSurface7* target, IDirect3DDevice7** out);
  HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, DWORD flags);
  IDirectDraw7* mDirectDraw = nullptr;  // referenced
};

// What one draw call hands to the back end: the full state it ran under.
struct TDxDrawState {
  // Holds only the states that were set; GetRenderState reports a missing one as 0.
  std::map<int, DWORD> renderStates;
  std::map<int, DWORD> stageStates;  // stage 0
  // The device holds a reference on this while it is set. A back end that needs it for longer must
  // take its own.
  IDirectDrawSurface7* texture = nullptr;
  DWORD textureId = 0;
  // Always the device's mTarget, whose reference covers this pointer too; change the two together.
  IDirectDrawSurface7* target = nullptr;
  D3DVIEWPORT7 viewport = {};
  D3DMATRIX world = {}, view = {}, projection = {};
  D3DMATERIAL7 material = {};
  std::map<DWORD, D3DLIGHT7> lights;  // set lights; `on` says which are enabled
  // Kept apart from lights so that switching a light off does not lose its settings, and an index
  // may appear here before its light is set.
  std::map<DWORD, bool> lightOn;
  // Grows with every change of the states above except texture and target,
  // so a back end can tell that two draws ran under the same state.
  uint64_t version = 0;
};

// One rendering device: its setters build up mState, and the draws pass it on. It keeps its target
// and texture alive through references until they are replaced or the device is destroyed.
class IDirect3DDevice7 : public TDxObject {
 public:
  ~IDirect3DDevice7() override;
  HRESULT GetCaps(D3DDEVICEDESC7* desc);
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Clear(DWORD count, RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT SetViewport(D3DVIEWPORT7* vp);
  HRESULT GetViewport(D3DVIEWPORT7* vp);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m);
  HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD flags);
  HRESULT GetRenderTarget(IDirectDrawSurface7** out);
  HRESULT SetMaterial(D3DMATERIAL7* m);
  HRESULT SetLight(DWORD index, D3DLIGHT7* light);
  HRESULT LightEnable(DWORD index, BOOL on);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count, DWORD flags);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                               WORD* indices, DWORD indexCount, DWORD flags);

  // ---- model ----
  IDirectDraw7* mDirectDraw = nullptr;  // not referenced (the device lives inside it)
  IDirectDrawSurface7* mTarget = nullptr;  // referenced
  // Set by CreateDevice from the position of the matching GUID; GetCaps relies on the list keeping
  // its order.
  int mD3DDevice = 0;  // index into the adapter device's Direct3D devices
  // True from a successful BeginScene until the next EndScene, even if that EndScene reports an
  // error.
  bool mInScene = false;
  // Passed to OnDraw by reference and changed in place by later setters, so a back end that stores
  // a draw for later has to copy it.
  TDxDrawState mState;
};
