// A screen's collection of named assets, loaded on demand: a name is tried
// as a texture, then as a model, then as a sound.
#pragma once

#include <map>
#include <set>

#include <boost/shared_ptr.hpp>

#include "engine/base/asset.h"
#include "engine/base/str.h"

class TTexture;
class TSound;

class TAssetMap {
 public:
  TAssetMap() {}
  virtual ~TAssetMap();
  TAssetMap(const TAssetMap&) = delete;
  TAssetMap& operator=(const TAssetMap&) = delete;

  // Stores asset under name ("\" becomes "/"); without one, the first of
  // texture, model and sound that loads. Nothing is stored when none does,
  // and the failure is remembered: the map does not read that file again
  // (a screen asks for its pictures every frame), until Clear.
  void Load(const str& name, const TAssetRef& asset = TAssetRef());
  // Load for each name up to the null entry.
  void LoadList(const char* const* names);
  // The stored texture (loaded first when auto-load is on), or null; a
  // missing one is logged at the first request for its name (not at every
  // frame that asks again), one of another kind is not.
  boost::shared_ptr<TTexture> GetTexture(const str& name);
  boost::shared_ptr<TSound> GetSound(const str& name);
  void Clear();
  void SetAutoLoad(bool on) { mAutoLoad = on; }
  bool GetAutoLoad() const { return mAutoLoad; }

  static boost::shared_ptr<TTexture> CastTexture(const TAssetRef& asset);
  static boost::shared_ptr<TSound> CastSound(const TAssetRef& asset);

 private:
  TAssetRef Find(const str& name) const;
  // The stored asset, loaded first when auto-load is on.
  TAssetRef Lookup(const str& name);
  // Whether a missing name is reported now: true the first time for its
  // kind ("texture", "sound").
  bool FirstMiss(const str& name, const char* kind) { return mReported.insert(str(kind) + ":" + name).second; }
  std::map<str, TAssetRef> mAssets;
  std::set<str> mFailed;    // names that loaded as nothing
  std::set<str> mReported;  // kind and name of those already logged as not found
  bool mAutoLoad = false;
};
