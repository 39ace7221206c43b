// TScriptCode: a script file compiled once in a scratch state, dumped to a
// binary chunk and cached under its resolved path.
#include "engine/script/scriptcode.h"

#include <cstdlib>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "engine/script/script.h"
#include "scriptfile.h"

namespace {
int gCompileCount = 0;
}

TScriptCode::TScriptCode(const char* bytes, int32_t size) : mBytes(bytes, size), mSize(size) {}

TScriptCode::~TScriptCode() { mBytes.Release(); }

int TScriptCode::GetCompileCount() { return gCompileCount; }

// Appends one piece of the chunk to the buffer that Get passes to lua_dump. The grown pointer is
// stored only on success, so after a failed realloc the old block still belongs to the buffer and
// Get frees it.
int ScriptDumpWriter(lua_State*, const void* bytes, size_t count, void* buffer) {
  TScriptDumpBuffer* b = static_cast<TScriptDumpBuffer*>(buffer);
  // With an empty buffer realloc would be asked for zero bytes and may return null, which would
  // look like a lack of memory.
  if (count == 0) return 1;
  char* grown = static_cast<char*>(realloc(b->block, b->used + count));
  if (!grown) return 0;
  b->block = grown;
  memcpy(b->block + b->used, bytes, count);
  b->used += count;
  return 1;
}

boost::shared_ptr<TScriptCode> TScriptCode::Get(const str& path, const str& searchPath) {
  if (path.empty()) return boost::shared_ptr<TScriptCode>();
  // The resolved path is the key, so two spellings that resolve to one file share an entry. An
  // unresolved path stays as given, and that is also the name loaded below.
  str key = path;
  str found = TScript::FindFile(path);
  if (!found.empty()) key = found;
  TAssetCache* cache = GetAssetCache();
  if (cache) {
    TAssetRef held = cache->Find(key);
    // The cast is unchecked, so the type test must come first.
    if (held && held->IsKindOf(TScriptCode::GetTypeId())) return boost::static_pointer_cast<TScriptCode>(held);
  }
  boost::shared_ptr<TScriptCode> result;
  lua_State* L = lua_open();
  if (!L) return result;
  str search = searchPath.empty() ? str("assets/?;../?;?") : searchPath;
  str setPath = "LUA_PATH='" + search + "' ;";
  // Only sets the scratch state's LUA_PATH; a failure here changes nothing.
  if (luaL_loadbuffer(L, setPath.c_str(), static_cast<size_t>(setPath.length()), setPath.c_str()) == 0)
    lua_pcall(L, 0, 0, 0);
  // Drops any error message left by the set-up, so the script's function is the only value when
  // lua_dump reads the stack top. The script itself is only compiled here, not run.
  lua_settop(L, 0);
  // Raised before the file is read, so a failed load counts too, while a cache hit does not.
  gCompileCount++;
  if (LoadScriptFile(L, key.c_str()) == 0) {
    TScriptDumpBuffer buffer;
    // The upper bound keeps the cast to int32_t from overflowing.
    if (lua_dump(L, ScriptDumpWriter, &buffer) && buffer.used > 0 && buffer.used < 0x7fffffff)
      result.reset(new TScriptCode(buffer.block, static_cast<int32_t>(buffer.used)));
    free(buffer.block);
  }
  lua_close(L);
  if (cache) cache->Add(key, result);
  return result;
}
