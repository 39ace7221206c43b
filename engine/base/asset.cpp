#include "engine/base/asset.h"

#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include "engine/base/log.h"

boost::shared_ptr<TAsset> TAsset::GetShared() {
  try {
    return shared_from_this();
  } catch (const boost::bad_weak_ptr& e) {
    OnBoostException(e);
    return boost::shared_ptr<TAsset>();
  }
}

TAssetRef TAssetCache::Find(const str& key) { return mEntries[key].lock(); }

void TAssetCache::Add(const str& key, const TAssetRef& asset) { mEntries[key] = asset; }

void TAssetCache::Remove(const str& key) { mEntries.erase(key); }

void TAssetCache::RestoreAll() {
  // Hold each live asset while it restores: a restore may drop other holders.
  for (auto& entry : mEntries) {
    if (TAssetRef a = entry.second.lock()) a->Restore();
  }
}

void TAssetCache::ReleaseAll() {
  for (auto it = mEntries.begin(); it != mEntries.end();) {
    TAssetRef a = it->second.lock();
    if (!a) {
      it = mEntries.erase(it);
      continue;
    }
    a->Release();
    ++it;
  }
}

namespace {
TAssetCache* gAssetCache = nullptr;
}

TAssetCache* GetAssetCache() {
  // Code that runs before the platform exists (tools, tests) gets a cache too.
  static TAssetCache fallback;
  return gAssetCache ? gAssetCache : &fallback;
}

void SetAssetCache(TAssetCache* cache) { gAssetCache = cache; }
