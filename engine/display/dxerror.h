// Texts for DirectX result codes and dumps of DirectX records for the log.
#pragma once

#include "host/dx/d3d.h"
#include "engine/base/str.h"

const char* DxErrorText(HRESULT hr);

str DumpDeviceDesc(const D3DDEVICEDESC7& desc);
str DumpPrimCaps(const D3DPRIMCAPS& caps);
str DumpDriverCaps(const DDCAPS& caps);
str DumpColorKeyCaps(DWORD caps);
str DumpSurfaceDesc(const DDSURFACEDESC2& desc);
str DumpPixelFormat(const DDPIXELFORMAT& pf);
str DumpSurfaceCaps(const DDSCAPS2& caps);
str DumpColorKey(const DDCOLORKEY& key);

// The result convention of the display code: 0 goes on; anything else
// first reaches the out-of-video-memory hook (for that code), then is
// logged "DX Error: %s, File %s, Line %d". Answers whether hr succeeded.
bool DxCheck(HRESULT hr, const char* source, int line);
void DxLogError(HRESULT hr, const char* source, int line);
// The hook the out-of-video-memory code reaches (the display handler's).
void SetLowVideoMemoryHook(void (*hook)());

#define DX_CHECK(hr, source) DxCheck((hr), source, __LINE__)
