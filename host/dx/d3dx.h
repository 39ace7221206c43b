// The D3DX utility subset: start/stop, three matrix builders, and the
// texture creator and loader the texture data uses.
#pragma once

#include "host/dx/d3d.h"

enum D3DX_SURFACEFORMAT {
  D3DX_SF_UNKNOWN = 0,
  D3DX_SF_R5G6B5 = 1,
  D3DX_SF_X8R8G8B8 = 4,
  D3DX_SF_A8R8G8B8 = 5,
  D3DX_SF_A4R4G4B4 = 6,
};
#define D3DX_DEFAULT 0xFFFFFFFF
#define D3DX_FT_LINEAR 1
#define D3DX_TEXTURE_NOMIPMAP 0x1

HRESULT D3DXInitialize();
HRESULT D3DXUninitialize();
D3DMATRIX* D3DXMatrixOrthoLH(D3DMATRIX* out, float w, float h, float zn, float zf);
D3DMATRIX* D3DXMatrixPerspectiveFovLH(D3DMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at,
                              const D3DVECTOR* up);
// Creates a texture surface of at least the size asked; width, height,
// mip levels and format are updated to what was made.
HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, IDirectDrawPalette* palette,
                          IDirectDrawSurface7** out, DWORD* mipLevels);
// Loads A8R8G8B8 pixels into the texture, converting to its format; level
// -1 (D3DX_DEFAULT) fills the mip levels too.
HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7* device, IDirectDrawSurface7* texture,
                                  DWORD mipLevel, void* pixels, IDirectDrawPalette* palette,
                                  D3DX_SURFACEFORMAT format, DWORD pitch, RECT* dest, DWORD filter);
int D3DXInitCount();
