// One texture's device surface: read from an image file with options, made
// in a chosen format and memory, drawn, locked, and made again after a
// device loss by reading its files again.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/base/displaytypes.h"
#include "host/dx/d3d.h"
#include "engine/base/str.h"

class TTexture;

class TTextureData {
 public:
  enum {
    kRenderTarget = 0x01,
    kAlpha = 0x02,
    kAutoAlpha = 0x04,
    kMipmap = 0x08,
    kSimple = 0x10,
    kSlow = 0x20,
    kPalettized = 0x40,
  };
  virtual ~TTextureData() {}
  virtual void ReleaseSurface() = 0;
  virtual bool Restore() = 0;
  virtual bool Load(const str& path, const str* mask) = 0;
  virtual bool CreateSurface(int width, int height) = 0;
  virtual void DrawFast(int x, int y, const TRect* src, TTexture* dest) = 0;
  virtual void Draw(float x, float y, float alpha, float scale, const TRect* src) = 0;
  virtual void DrawSprite(const TVec2& pos, float alpha, float xScale, float yScale, float angle,
                          const TVec2* registration, const TColor& color, int flags, const float* transform,
                          const TRect* src) = 0;
  virtual void Clear() = 0;
  // Any out may be null.
  virtual bool Lock(uint8_t** pixels, int* width, int* height, int* pitch) = 0;
  virtual void Unlock() = 0;
  virtual TPoint GetSurfaceSize() = 0;
  virtual void LoadPalette(const str& name) = 0;

  bool Has(int flag) const { return (mFlags & flag) != 0; }
  void Set(int flag, bool on) { mFlags = (uint8_t)(on ? (mFlags | flag) : (mFlags & ~flag)); }

  str mFileName;
  str mMaskName;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint8_t mFlags = 0;
};

class TDxTextureData : public TTextureData {
 public:
  TDxTextureData() {}
  ~TDxTextureData() override;
  void ReleaseSurface() override;
  bool Restore() override;
  bool Load(const str& path, const str* mask) override;
  bool CreateSurface(int width, int height) override;
  void DrawFast(int x, int y, const TRect* src, TTexture* dest) override;
  void Draw(float x, float y, float alpha, float scale, const TRect* src) override;
  void DrawSprite(const TVec2& pos, float alpha, float xScale, float yScale, float angle,
                  const TVec2* registration, const TColor& color, int flags, const float* transform,
                  const TRect* src) override;
  void Clear() override;
  bool Lock(uint8_t** pixels, int* width, int* height, int* pitch) override;
  void Unlock() override;
  TPoint GetSurfaceSize() override;
  void LoadPalette(const str& name) override;

  IDirectDrawSurface7* GetSurface() const { return mSurface; }
  int GetSurfaceWidth() const { return mSurfaceW; }
  int GetSurfaceHeight() const { return mSurfaceH; }
  bool MadeByD3DX() const { return mD3DX; }
  const uint8_t* GetCurrentPalette() const { return mCurrentPalette; }

  // The alpha format chosen for a display depth, kept until the next set-up.
  static void ForgetRenderTargetFormat();

 private:
  bool WritePixels(int width, int height, const uint8_t* pixels);
  void ReadPixels(uint8_t* out);
  bool CreateDirect(const DDPIXELFORMAT& display, int displayBpp);
  bool TryCreate(DDSURFACEDESC2& desc);
  void ApplyOptions(str& path, str* paletteFile);

  IDirectDrawSurface7* mSurface = nullptr;
  IDirectDrawSurface7* mZBuffer = nullptr;
  int mMipLevel = 0;
  int mSurfaceW = 0, mSurfaceH = 0;
  int mOffsetX = 0, mOffsetY = 0;
  // Taken from the picture budget for the surface of a picture read from a
  // file; returned when the surface goes.
  int64_t mPictureBytes = 0;
  bool mD3DX = false;
  bool mForceManual = false;
  uint8_t* mCurrentPalette = nullptr;  // points into mPalettes
  std::map<str, std::vector<uint8_t>> mPalettes;
  std::vector<uint8_t> mLockBuffer;
  bool mLockedDirect = false;
  bool mLockedBuffer = false;
};

