// Everything loaded from a file that may need rebuilding after the display
// device is lost is a TAsset, held through shared pointers. The cache maps
// keys to weak references so a live asset is shared, never kept alive.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <map>

#include "engine/base/classid.h"
#include "engine/base/str.h"

class TAsset : public boost::enable_shared_from_this<TAsset> {
 public:
  SKV_PLAIN_CLASSID(TAsset)
  static TClassId GetTypeId() { return &TAsset::ClassId; }

  virtual bool IsKindOf(TClassId id) const { return id == GetTypeId(); }
  virtual ~TAsset() {}
  // Frees what depends on the display device.
  virtual void Release() {}
  // Rebuilds it after the device is back.
  virtual void Restore() {}

  // A counted pointer from a plain one; null when no shared pointer holds it yet.
  boost::shared_ptr<TAsset> GetShared();
};

typedef boost::shared_ptr<TAsset> TAssetRef;

class TAssetCache {
 public:
  TAssetRef Find(const str& key);
  void Add(const str& key, const TAssetRef& asset);
  void Remove(const str& key);
  int GetCount() const { return (int)mEntries.size(); }
  void RestoreAll();
  // Erases dead entries and releases every live asset.
  void ReleaseAll();

 private:
  std::map<str, boost::weak_ptr<TAsset>> mEntries;
};

// The process-wide cache; the platform data owns it once it exists.
TAssetCache* GetAssetCache();
void SetAssetCache(TAssetCache* cache);
