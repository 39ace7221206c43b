// The interning string table shared by narrow and wide strings, and
// userdata allocation.
#include <type_traits>
#include "lstate.h"
#include "debug.h"

// Allocates strings and userdata as linked collector objects, keeping a single copy of each
// distinct string in a chained hash table held in the global state. Both string constructors go
// through intern, which hashes, searches the bucket and allocates on a miss, then doubles the
// table through luaS_resize once entries outnumber buckets. The table must exist before the first
// string is made, because its size and array are used unchecked. The size functions must mirror
// the allocation sizes, as luaS_freeall passes one back when freeing.
size_t luaS_size(const TString* ts) {
  size_t unit = ts->tt == LUA_TWSTRING ? 2 : 1;
  return sizeof(TString) + (ts->len + 1) * unit;
}

size_t luaS_udsize(const Udata* u) {
  size_t len = u->len == UDATA_BOXED ? sizeof(void*) : u->len;
  return sizeof(Udata) + len;
}

// newsize must be a power of two, because the bucket is hash & (newsize - 1): hash 13 sits in
// bucket 5 of 8 and in bucket 13 of 16. Objects are relinked, not copied, so TString pointers stay
// valid. With mayfail, a null result leaves the old table in use.
void luaS_resize(lua_State* L, int newsize, bool mayfail) {
  size_t bytes = static_cast<size_t>(newsize) * sizeof(GCObject*);
  GCObject** newhash = static_cast<GCObject**>(mayfail ? luaM_tryrealloc(L, nullptr, 0, bytes)
                                                       : luaM_realloc(L, nullptr, 0, bytes));
  if (newhash == nullptr) return;
  stringtable* tb = &G(L)->strt;
  for (int i = 0; i < newsize; i++) newhash[i] = nullptr;
  for (int i = 0; i < tb->size; i++) {
    GCObject* p = tb->hash[i];
    while (p) {
      GCObject* next = p->gcnext;
      uint32_t h = static_cast<TString*>(p)->hash;
      int h1 = static_cast<int>(h & static_cast<uint32_t>(newsize - 1));
      p->gcnext = newhash[h1];
      newhash[h1] = p;
      p = next;
    }
  }
  luaM_freearray(L, tb->hash, tb->size, GCObject*);
  tb->size = newsize;
  tb->hash = newhash;
}

template <typename Ch>
static uint32_t hash_chars(const Ch* str, size_t l) {
  uint32_t h = static_cast<uint32_t>(l);
  // Strings of up to 31 characters are read in full; 100 characters give step 4, so 25 are read,
  // from the last backwards.
  size_t step = (l >> 5) + 1;
  for (size_t l1 = l; l1 >= step; l1 -= step) {
    uint32_t c = static_cast<uint32_t>(static_cast<typename std::make_unsigned<Ch>::type>(str[l1 - 1]));
    h = h ^ ((h << 5) + (h >> 2) + c);
  }
  return h;
}

template <typename Ch>
static TString* intern(lua_State* L, const Ch* str, size_t l, uint8_t tt) {
  if (l >= 4294967293u / sizeof(Ch)) luaG_runerror(L, "string size overflow");
  uint32_t h = hash_chars(str, l);
  stringtable* tb = &G(L)->strt;
  for (GCObject* o = tb->hash[h & static_cast<uint32_t>(tb->size - 1)]; o != nullptr; o = o->gcnext) {
    TString* ts = static_cast<TString*>(o);
    // The tag is compared because narrow and wide text with equal units hash alike and share a
    // chain.
    if (ts->tt == tt && ts->len == l && (l == 0 || memcmp(str, ts + 1, l * sizeof(Ch)) == 0)) return ts;
  }
  size_t bytes = sizeof(TString) + (l + 1) * sizeof(Ch);
  void* mem = luaM_realloc(L, nullptr, 0, bytes);
  TString* ts = static_cast<TString*>(mem);
  ts->tt = tt;
  ts->marked = 0;
  ts->reserved = 0;
  ts->hash = h;
  ts->len = l;
  Ch* dst = reinterpret_cast<Ch*>(ts + 1);
  if (l) memcpy(dst, str, l * sizeof(Ch));
  dst[l] = 0;
  int h1 = static_cast<int>(h & static_cast<uint32_t>(tb->size - 1));
  ts->gcnext = tb->hash[h1];
  tb->hash[h1] = ts;
  tb->nuse++;
  // The new string is already linked, so the rehash moves it too.
  if (tb->nuse > static_cast<uint32_t>(tb->size) && tb->size <= 1073741822 / 2) luaS_resize(L, tb->size * 2);
  return ts;
}

TString* luaS_newlstr(lua_State* L, const char* str, size_t l) { return intern(L, str, l, LUA_TSTRING); }

TString* luaS_newlwstr(lua_State* L, const lua_WChar* str, size_t l) {
  return intern(L, reinterpret_cast<const int16_t*>(str), l, LUA_TWSTRING);
}

Udata* luaS_newudata(lua_State* L, size_t s) {
  // An odd size is rounded up, so 5 is allocated and recorded as 6.
  if (s & 1) s++;
  Udata* u = static_cast<Udata*>(luaM_realloc(L, nullptr, 0, sizeof(Udata) + s));
  u->marked = 0;
  u->len = s;
  u->metatable = hvalue(&G(L)->typetables[LUA_TUSERDATA]);
  u->tt = LUA_TUSERDATA;
  u->gcnext = G(L)->rootudata;
  G(L)->rootudata = u;
  return u;
}

void luaS_freeall(lua_State* L) {
  stringtable* tb = &G(L)->strt;
  for (int i = 0; i < tb->size; i++) {
    GCObject* p = tb->hash[i];
    while (p) {
      GCObject* next = p->gcnext;
      // The size is read from the string's header, so it must be computed before the block is
      // released.
      luaM_realloc(L, p, luaS_size(static_cast<TString*>(p)), 0);
      p = next;
    }
  }
  luaM_freearray(L, tb->hash, tb->size, GCObject*);
  tb->hash = nullptr;
  tb->size = 0;
}
