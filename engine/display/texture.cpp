/*
 * Hands out textures by key and forwards drawing and pixel access to the TTextureData the display
 * handler creates. Get, GetMasked and GetSimple build a key from the names and options, return the
 * live texture under it, or make one with New, set its flags and load it. Create and
 * CreateRenderTarget make surfaces without a file, cached under a key built from the object's
 * address. Drawing calls are refused outside a 2-D frame.
 */
#include "engine/display/texture.h"

#include <algorithm>

#include "engine/display/displayhandler.h"
#include "engine/display/displayhost.h"
#include "engine/base/log.h"
#include "engine/display/texturedata.h"

namespace {
// The caller must return on false; a missing display host counts as being outside the frame.
bool In2d(const char* what) {
  TDisplayHost* host = GetDisplayHost();
  if (host && host->IsIn2d()) return true;
  AssertFailed(what, "texture", __LINE__);
  return false;
}

// The TTexture that receives the data owns it and deletes it. Null when there is no display
// handler, which is why the methods below test mData.
TTextureData* NewData() {
  TDisplayHandler* h = GetDisplayHandler();
  return h ? h->CreateTextureData() : nullptr;
}
}  // namespace

TTexture::TTexture() : mData(NewData()) {}

TTexture::~TTexture() {
  // An empty file name marks a texture cached under its address. That entry must go now, because a
  // later texture may be given the same address and so the same key.
  if (mData && mData->mFileName.empty()) GetAssetCache()->Remove(MakeRenderTargetKey(this));
  delete mData;
}

bool TTexture::IsKindOf(TClassId id) const { return id == &TTexture::ClassId || TAsset::IsKindOf(id); }

void TTexture::Release() {
  if (mData) mData->ReleaseSurface();
}

void TTexture::Restore() {
  if (mData) mData->Restore();
}

// The options are part of the key, so variants of one picture are cached side by side: art\ship
// with alpha and mipmap becomes art/ship:a:m:tex. Both slash styles lead to the same entry.
str TTexture::MakeKey(const str& path, bool alpha, bool mipmap, bool simple) {
  str key = path;
  key.Replace("\\", "/", str::kAll);
  if (alpha) key += ":a";
  if (mipmap) key += ":m";
  if (simple) key += ":s";
  key += ":tex";
  return key;
}

// Image and mask both enter the key, so one image with two masks makes two textures. Unlike in
// MakeKey, backslashes stay as they are.
str TTexture::MakeMaskKey(const str& image, const str& mask, bool mipmap, bool simple) {
  str key = image + ":" + mask;
  if (mipmap) key += ":m";
  if (simple) key += ":s";
  key += ":tex";
  return key;
}

str TTexture::MakeRenderTargetKey(const TTexture* texture) {
  return str::Format("%lx:tex:r", (unsigned long)(uintptr_t)texture);
}

TAssetRef FindAsset(const str& key) { return GetAssetCache()->Find(key); }

// Adds the texture to the cache before it has any picture, so a caller whose load fails must take
// it out again with Drop. An empty key stands for a texture without a file.
TTextureRef TTexture::New(const str& key) {
  struct TMade : TTexture {};
  TTextureRef t(new TMade);
  if (!t->mData) return TTextureRef();
  GetAssetCache()->Add(key.empty() ? MakeRenderTargetKey(t.get()) : key, t);
  return t;
}

namespace {
TTextureRef LiveTexture(const str& key) {
  TAssetRef a = FindAsset(key);
  if (a && a->IsKindOf(&TTexture::ClassId)) return boost::static_pointer_cast<TTexture>(a);
  return TTextureRef();
}

// Undoes New after a failed load. t is taken by reference so that the caller's own handle is let
// go before the cache entry is removed; the null result can be returned directly.
TTextureRef Drop(const str& key, TTextureRef& t) {
  t.reset();
  GetAssetCache()->Remove(key);
  return TTextureRef();
}
}  // namespace

TTextureRef TTexture::Get(const str& path, int flags) {
  str key = MakeKey(path, flags & kWithAlpha, flags & kMipmap, false);
  if (TTextureRef t = LiveTexture(key)) return t;
  TTextureRef t = New(key);
  if (!t) return t;
  TTextureData* d = t->mData;
  // kWithAlpha wins if both alpha flags are given; with neither, kAutoAlpha is set instead of a
  // fixed choice.
  if (flags & kWithAlpha) d->Set(TTextureData::kAlpha, true);
  else if (flags & kNoAlpha) d->Set(TTextureData::kAlpha, false);
  else d->Set(TTextureData::kAutoAlpha, true);
  d->Set(TTextureData::kMipmap, flags & kMipmap);
  if (!d->Load(path, nullptr)) return Drop(key, t);
  return t;
}

TTextureRef TTexture::GetMasked(const str& image, const str& mask, int flags) {
  str key = MakeMaskKey(image, mask, flags & kMipmap, false);
  if (TTextureRef t = LiveTexture(key)) return t;
  TTextureRef t = New(key);
  if (!t) return t;
  // A masked texture has alpha whatever the flags say, so its key needs no alpha mark.
  t->mData->Set(TTextureData::kAlpha, true);
  t->mData->Set(TTextureData::kMipmap, flags & kMipmap);
  if (!t->mData->Load(image, &mask)) return Drop(key, t);
  return t;
}

TTextureRef TTexture::GetSimple(const str& path) {
  // The simple mark keeps this texture apart from the one Get makes for the same path.
  str key = MakeKey(path, false, false, true);
  if (TTextureRef t = LiveTexture(key)) return t;
  TTextureRef t = New(key);
  if (!t) return t;
  t->mData->Set(TTextureData::kSimple, true);
  t->mData->Set(TTextureData::kAutoAlpha, true);
  if (!t->mData->Load(path, nullptr)) return Drop(key, t);
  return t;
}

TTextureRef TTexture::Create(int width, int height, bool alpha) {
  TTextureRef t = New(str());
  if (!t) return t;
  t->mData->Set(TTextureData::kAlpha, alpha);
  // No Drop is needed on failure: letting go of t runs the destructor, which removes the address
  // key.
  if (!t->mData->CreateSurface(width, height)) return TTextureRef();
  return t;
}

TTextureRef TTexture::CreateRenderTarget(int width, int height) {
  TTextureRef t = New(str());
  if (!t) return t;
  t->mData->Set(TTextureData::kRenderTarget, true);
  t->mData->Set(TTextureData::kSimple, true);
  if (!t->mData->CreateSurface(width, height)) return TTextureRef();
  return t;
}

// Without data the getters answer zero, false or empty values instead of failing.
int TTexture::GetWidth() const { return mData ? mData->mWidth : 0; }
int TTexture::GetHeight() const { return mData ? mData->mHeight : 0; }
bool TTexture::IsSimple() const { return mData && mData->Has(TTextureData::kSimple); }
bool TTexture::HasAlpha() const { return mData && mData->Has(TTextureData::kAlpha); }
void TTexture::Clear() {
  if (mData) mData->Clear();
}
bool TTexture::Lock(uint8_t** pixels, int* width, int* height, int* pitch) {
  return mData && mData->Lock(pixels, width, height, pitch);
}
void TTexture::Unlock() {
  if (mData) mData->Unlock();
}
TPoint TTexture::GetSurfaceSize() const { return mData ? mData->GetSurfaceSize() : TPoint(); }
str TTexture::GetSourceName() const {
  if (!mData) return str();
  // Image and mask name with a dot between; the dot is there even when the mask name is empty.
  return mData->mFileName + "." + mData->mMaskName;
}

void TTexture::DrawSprite(const TVec2& pos, float alpha, float xScale, float yScale, float angle,
                          const TVec2* registration, const TColor* color, int flags, const TRect* src) {
  // The data test comes first, so a texture without data is skipped silently and does not raise
  // the 2-D assertion. A null color means white, (1, 1, 1, 1).
  if (!mData || !In2d("Attempt to call TTexture::DrawSprite outside of Begin2d/End2d")) return;
  mData->DrawSprite(pos, alpha, xScale, yScale, angle, registration, color ? *color : TColor(1, 1, 1, 1), flags,
                    nullptr, src);
}

void TTexture::DrawSprite(const TVec2& pos, float alpha, float scale, float angle, const TVec2* registration,
                          int flags) {
  if (!mData || !In2d("Attempt to call TTexture::DrawSprite outside of Begin2d/End2d")) return;
  mData->DrawSprite(pos, alpha, scale, scale, angle, registration, TColor(1, 1, 1, 1), flags, nullptr, nullptr);
}

void TTexture::DrawSprite(float x, float y, float alpha, float scale, float angle, int flags) {
  if (!mData || !In2d("Attempt to call TTexture::DrawSprite outside of Begin2d/End2d")) return;
  mData->DrawSprite(TVec2(x, y), alpha, scale, scale, angle, nullptr, TColor(1, 1, 1, 1), flags, nullptr, nullptr);
}

void TTexture::Draw(float x, float y, float alpha, float scale, const TRect* src) {
  if (!mData || !In2d("Attempt to call TTexture::Draw outside of Begin2d/End2d")) return;
  mData->Draw(x, y, alpha, scale, src);
}

void TTexture::DrawFast(int x, int y, const TRect* src, TTexture* dest) {
  if (!mData || !In2d("Attempt to call TTexture::DrawFast outside of Begin2d/End2d")) return;
  if (dest && dest->HasAlpha() != HasAlpha())
    AssertFailed("Alpha of source and destination must match in DrawFast", "texture", __LINE__);
  // Without dest the copy goes to the screen, which needs a source without alpha; with dest, both
  // sides must agree on alpha.
  if (!dest && HasAlpha())
    AssertFailed("DrawFast to the screen must be done from a surface without alpha.", "texture", __LINE__);
  TRect r;
  if (src) {
    // Cuts the source to the picture: on a 100 x 50 texture, (-10, 0, 120, 50) becomes (0, 0, 100,
    // 50). One wholly to the right, such as (150, 0, 200, 50), ends with its right edge at 100,
    // left of 150, and is skipped.
    r = TRect(std::max(src->mX1, 0), std::max(src->mY1, 0), std::min(src->mX2, GetWidth()),
              std::min(src->mY2, GetHeight()));
    if (r.mX2 < r.mX1 || r.mY2 < r.mY1) return;
  }
  // A null src is passed on as null, so no clipping rectangle is made for it.
  mData->DrawFast(x, y, src ? &r : nullptr, dest);
}

void TTexture::LoadPalette(const str& name) {
  if (mData && !mData->Has(TTextureData::kPalettized))
    AssertFailed("TTexture::LoadPalette can only be called on palettized textures!", "texture", __LINE__);
  if (mData) mData->LoadPalette(name);
}
