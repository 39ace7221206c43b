/*
 * Holds a map of loaded assets and two sets of names, one for failed loads and one for misses
 * already logged. The public calls turn backslashes into slashes first, so "ui\a" and "ui/a" share
 * one entry. The getters look the name up, call Load only when auto-load is on, look again, and
 * then narrow the result to the kind asked for.
 */
#include "engine/platform/assetmap.h"

#include "engine/base/log.h"
#include "engine/display/model.h"
#include "engine/sound/sound.h"
#include "engine/display/texture.h"

namespace {
str Slashed(const str& name) {
  std::string s = name.c_str();
  for (char& c : s)
    if (c == '\\') c = '/';
  return str(s.c_str());
}
}  // namespace

TAssetMap::~TAssetMap() { Clear(); }

void TAssetMap::Load(const str& nameIn, const TAssetRef& asset) {
  str name = Slashed(nameIn);
  // An earlier failure stops only a load by name. An asset handed in by the caller is still
  // stored, and storing it lifts the failure mark.
  if (!asset && mFailed.count(name)) return;
  TAssetRef found = asset;
  if (!found) found = TTexture::Get(name, 0);
  if (!found) found = TModel::Get(name);
  if (!found) found = TSound::Get(name.c_str(), true, -1);
  if (found) {
    mAssets[name] = found;
    mFailed.erase(name);
    mReported.erase(str("texture:") + name);
    mReported.erase(str("sound:") + name);
  } else {
    mFailed.insert(name);
  }
}

void TAssetMap::LoadList(const char* const* names) {
  for (; names && *names; ++names) Load(str(*names));
}

TAssetRef TAssetMap::Find(const str& name) const {
  auto it = mAssets.find(name);
  return it == mAssets.end() ? TAssetRef() : it->second;
}

TAssetRef TAssetMap::Lookup(const str& name) {
  TAssetRef a = Find(name);
  if (!a && mAutoLoad) {
    Load(name);
    // Load returns nothing, so a second look in the map tells whether it worked.
    a = Find(name);
  }
  return a;
}

boost::shared_ptr<TTexture> TAssetMap::GetTexture(const str& nameIn) {
  str name = Slashed(nameIn);
  TAssetRef a = Lookup(name);
  if (!a && FirstMiss(name, "texture"))
    LogMessage("Texture asset not found: %s (auto load set to %s)", name.c_str(), mAutoLoad ? "true" : "false");
  return CastTexture(a);
}

boost::shared_ptr<TSound> TAssetMap::GetSound(const str& nameIn) {
  str name = Slashed(nameIn);
  TAssetRef a = Lookup(name);
  if (!a && FirstMiss(name, "sound")) LogMessage("Sound asset not found: %s", name.c_str());
  return CastSound(a);
}

void TAssetMap::Clear() {
  mAssets.clear();
  mFailed.clear();
  mReported.clear();
}

boost::shared_ptr<TTexture> TAssetMap::CastTexture(const TAssetRef& asset) {
  // The kind test must come before the static cast, which checks nothing itself.
  if (asset && asset->IsKindOf(&TTexture::ClassId)) return boost::static_pointer_cast<TTexture>(asset);
  return boost::shared_ptr<TTexture>();
}

boost::shared_ptr<TSound> TAssetMap::CastSound(const TAssetRef& asset) {
  if (asset && asset->IsKindOf(TSound::GetTypeId())) return boost::static_pointer_cast<TSound>(asset);
  return boost::shared_ptr<TSound>();
}
