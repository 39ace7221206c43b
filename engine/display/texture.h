// The engine's image asset: found or made through the asset cache under a
// key of its file name and options; all device work is in its data object.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/asset.h"
#include "engine/base/displaytypes.h"
#include "engine/base/str.h"

// A forward declaration is enough for the pointer held below, so users of this header need no
// device headers; code that works through GetData must include texturedata.h itself.
class TTextureData;
class TTexture;
typedef boost::shared_ptr<TTexture> TTextureRef;

class TTexture : public TAsset {
 public:
  SKV_PLAIN_CLASSID(TTexture)
  enum { kMipmap = 1, kWithAlpha = 2, kNoAlpha = 4 };

  bool IsKindOf(TClassId id) const override;
  ~TTexture() override;
  void Release() override;
  void Restore() override;
  // Only src has a default. Defaults on a virtual method come from the static type at the call, so
  // an override should repeat the same one.
  virtual void DrawSprite(const TVec2& pos, float alpha, float xScale, float yScale, float angle,
                          const TVec2* registration, const TColor* color, int flags, const TRect* src = nullptr);
  // A subclass that overrides one DrawSprite hides the other overloads unless it brings them in
  // with a using declaration.
  virtual void DrawSprite(const TVec2& pos, float alpha, float scale, float angle, const TVec2* registration,
                          int flags);
  virtual void DrawSprite(float x, float y, float alpha, float scale, float angle, int flags);
  virtual void Draw(float x, float y, float alpha, float scale, const TRect* src);
  virtual void DrawFast(int x, int y, const TRect* src, TTexture* dest);
  virtual void LoadPalette(const str& name);

  static str MakeKey(const str& path, bool alpha, bool mipmap, bool simple);
  static str MakeMaskKey(const str& image, const str& mask, bool mipmap, bool simple);
  static str MakeRenderTargetKey(const TTexture* texture);

  static TTextureRef New(const str& key);
  static TTextureRef Get(const str& path, int flags);
  static TTextureRef GetMasked(const str& image, const str& mask, int flags);
  static TTextureRef GetSimple(const str& path);
  static TTextureRef Create(int width, int height, bool alpha);
  static TTextureRef CreateRenderTarget(int width, int height);

  int GetWidth() const;
  int GetHeight() const;
  bool IsSimple() const;
  bool HasAlpha() const;
  void Clear();
  // The outs default to null, so a caller names just those it needs. Step between rows by pitch,
  // which can exceed width times four.
  bool Lock(uint8_t** pixels = nullptr, int* width = nullptr, int* height = nullptr, int* pitch = nullptr);
  void Unlock();
  TPoint GetSurfaceSize() const;
  str GetSourceName() const;
  // A TTextureRef keeps the texture alive, but a raw pointer taken here adds no such hold.
  TTextureData* GetData() const { return mData; }

 protected:
  // Protected, so outside code gets textures from the static makers, while subclasses can still
  // construct one.
  TTexture();

 private:
  TTextureData* mData;
};

// The live asset the cache holds for the key, or null.
TAssetRef FindAsset(const str& key);
