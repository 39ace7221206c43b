// Strings are interned: one object per content and kind, found through a
// bucket table of chains linked by the objects' collector links.
#include "strtable.h"

#include "debug.h"
#include "allocator.h"

namespace {

constexpr size_t kLongestString = 4294967293u;
constexpr int kLargestTable = 1073741822;

// The hash samples at most about 32 characters, from the end.
template <typename Unit>
uint32_t hashOf(const Unit* text, size_t len) {
  uint32_t h = static_cast<uint32_t>(len);
  // Up to 31 characters the step is 1 and all of them count. With 100 the step is 4, so 25 are
  // sampled, at positions 100, 96 and so on down to 4.
  size_t step = (len >> 5) + 1;
  for (size_t i = len; i >= step; i -= step) h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(text[i - 1]);
  return h;
}

template <typename Unit>
StringObj* intern(lua_State* L, const Unit* text, size_t len, uint8_t tag) {
  if (len >= kLongestString / sizeof(Unit)) luaG_runerror(L, "string size overflow");
  uint32_t h = hashOf(text, len);
  StringTable& table = globalOf(L)->strings;
  // The mask picks a valid bucket only while the table size is a nonzero power of two.
  Collectable** bucket = &table.buckets[h & static_cast<uint32_t>(table.size - 1)];
  for (Collectable* o = *bucket; o != nullptr; o = o->gcnext) {
    StringObj* s = static_cast<StringObj*>(o);
    // The hash ignores the tag, so narrow and wide strings with the same characters share a bucket
    // and only the tag check separates them. The cheap comparisons run before memcmp, which is
    // skipped for an empty string.
    if (s->hashCode == h && s->tag == tag && s->length == len && (len == 0 || memcmp(text, s + 1, len * sizeof(Unit)) == 0)) return s;
  }
  StringObj* s = static_cast<StringObj*>(luaM_realloc(L, nullptr, 0, sizeof(StringObj) + (len + 1) * sizeof(Unit)));
  s->tag = tag;
  s->mark = 0;
  s->keywordIndex = 0;
  s->hashCode = h;
  s->length = len;
  Unit* chars = reinterpret_cast<Unit*>(s + 1);
  if (len > 0) memcpy(chars, text, len * sizeof(Unit));
  // The terminator is not counted in length, which is why the block was allocated for len + 1
  // units.
  chars[len] = 0;
  s->gcnext = *bucket;
  *bucket = s;
  table.nuse++;
  // Growth starts when strings outnumber buckets. It comes after linking, so the new string is
  // rehashed with the others; bucket is stale afterwards. Past the size limit, chains just get
  // longer.
  if (table.nuse > static_cast<uint32_t>(table.size) && table.size <= kLargestTable / 2) luaS_resize(L, table.size * 2);
  return s;
}

}  // namespace

// Must match the size intern allocates, terminator included, because freeAllStrings releases
// blocks by this figure.
size_t stringBlockSize(const StringObj* ts) {
  size_t unit = ts->tag == LUA_TWSTRING ? sizeof(lua_WChar) : 1;
  return sizeof(StringObj) + (ts->length + 1) * unit;
}

// For a boxed block, length is a marker and not a size: one pointer follows the header.
size_t userdataBlockSize(const UserBlock* u) { return sizeof(UserBlock) + (u->length == UDATA_BOXED ? sizeof(void*) : u->length); }

// newsize must be a power of two. The new buckets are allocated before the old ones are touched,
// so the early return leaves the table as it was.
void luaS_resize(lua_State* L, int newsize, bool mayfail) {
  size_t bytes = static_cast<size_t>(newsize) * sizeof(Collectable*);
  void* block = mayfail ? tryRealloc(L, nullptr, 0, bytes) : luaM_realloc(L, nullptr, 0, bytes);
  if (block == nullptr) return;
  Collectable** buckets = static_cast<Collectable**>(block);
  for (int i = 0; i < newsize; i++) buckets[i] = nullptr;
  StringTable& table = globalOf(L)->strings;
  for (int i = 0; i < table.size; i++) {
    prefetchBucketAhead(table, i);
    for (Collectable* o = table.buckets[i]; o != nullptr;) {
      Collectable* next = o->gcnext;
      // The stored hash saves reading the characters again. Growing from 4 to 8 buckets, hash 13
      // moves from bucket 1 to bucket 5.
      Collectable** to = &buckets[static_cast<StringObj*>(o)->hashCode & static_cast<uint32_t>(newsize - 1)];
      o->gcnext = *to;
      *to = o;
      o = next;
    }
  }
  // The old array is released with its old count, so this comes before size is overwritten.
  freeBlocks<Collectable*>(L, table.buckets, static_cast<size_t>(table.size));
  table.size = newsize;
  table.buckets = buckets;
}

StringObj* luaS_newlstr(lua_State* L, const char* str, size_t l) {
  return intern(L, reinterpret_cast<const unsigned char*>(str), l, LUA_TSTRING);
}

StringObj* luaS_newlwstr(lua_State* L, const lua_WChar* str, size_t l) { return intern(L, str, l, LUA_TWSTRING); }

UserBlock* luaS_newudata(lua_State* L, size_t s) {
  // A request for 1 byte becomes 2 and one for 5 becomes 6, so a plain length cannot be mistaken
  // for the marker.
  size_t len = s + (s & 1);  // lengths are even: 1 marks a boxed pointer
  UserBlock* u = static_cast<UserBlock*>(luaM_realloc(L, nullptr, 0, sizeof(UserBlock) + len));
  u->tag = LUA_TUSERDATA;
  u->mark = 0;
  u->length = len;
  u->metatable = tableOf(&globalOf(L)->typeTables[LUA_TUSERDATA]);
  u->gcnext = globalOf(L)->allUserdata;  // kept apart until finalized
  globalOf(L)->allUserdata = u;
  return u;
}

// Frees every string whatever its mark, so no StringObj pointer may be used afterwards. The table
// is left without buckets, and intern needs a luaS_resize before it can work again.
void freeAllStrings(lua_State* L) {
  StringTable& table = globalOf(L)->strings;
  for (int i = 0; i < table.size; i++) {
    prefetchBucketAhead(table, i);
    for (Collectable* o = table.buckets[i]; o != nullptr;) {
      // The link lives inside the block about to be freed, so it is read first.
      Collectable* next = o->gcnext;
      luaM_realloc(L, o, stringBlockSize(static_cast<StringObj*>(o)), 0);
      o = next;
    }
  }
  freeBlocks<Collectable*>(L, table.buckets, static_cast<size_t>(table.size));
  table.buckets = nullptr;
  table.size = 0;
}
