// Compiled scripts shared through the asset cache: a script file compiled
// once to a binary chunk and run from memory by every holder.
#pragma once

#include <cstdint>

#include "engine/base/asset.h"
#include "engine/base/str.h"

struct lua_State;

class TScriptCode : public TAsset {
 public:
  SKV_PLAIN_CLASSID(TScriptCode)
  static TClassId GetTypeId() { return &TScriptCode::ClassId; }

  TScriptCode(const char* bytes, int32_t size);
  ~TScriptCode() override;
  bool IsKindOf(TClassId id) const override { return id == GetTypeId() || TAsset::IsKindOf(id); }
  // Bytecode holds no device objects.
  void Release() override {}
  void Restore() override {}

  // The chunk's bytes (with a zero after them); always used with GetSize.
  const char* GetBytes() const { return mBytes.c_str(); }
  int32_t GetSize() const { return mSize; }

  // The cached code of a file, compiled when missing; null when the file
  // cannot be compiled.
  static boost::shared_ptr<TScriptCode> Get(const str& path, const str& searchPath = str());
  // How many files were compiled (a test seam for the cache).
  static int GetCompileCount();

 private:
  str mBytes;
  int32_t mSize;
};

// A growable byte buffer for the chunk writer.
struct TScriptDumpBuffer {
  size_t used = 0;
  char* block = nullptr;
};
// The chunk writer: appends to a TScriptDumpBuffer; returns 1.
int ScriptDumpWriter(lua_State* L, const void* bytes, size_t count, void* buffer);
