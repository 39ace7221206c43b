// Tables: an array part for keys 1..n and a chained scatter hash part whose
// colliding nodes live in the same node vector.
#include <cmath>
#include "lstate.h"

// Stores and finds table values: whole-number keys from 1 up to the array size sit in a plain
// vector, other keys in hash nodes chained from their main position. Reads answer luaO_nilobject
// for a miss; writes look the key up first and call newkey when it is absent. When newkey gets no
// free node, rehash counts the live keys and resize rebuilds both parts, so a slot pointer from
// luaH_set holds good only until the next insertion.
#define MAXBITS 24
#define MAXASIZE (1 << MAXBITS)

// Shared by tables with an empty node part, so lookups can enter their do-while loops without a
// null test. It must never be written or freed, hence the comparisons with dummynode.
static Node dummynode_ = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL}, nullptr};
#define dummynode (&dummynode_)

static Node* hashnum(const Table* t, lua_Number n) {
  uint32_t a[2];
  // Adding 1 gives 0 and -0 the same bits; they are equal as keys, so they must hash alike.
  lua_Number v = n + 1;
  memcpy(a, &v, sizeof a);
  uint32_t h = a[0] + a[1];
  // The `| 1` keeps the divisor above zero: one node gives 1, eight nodes give 7.
  uint32_t m = static_cast<uint32_t>((sizenode(t) - 1) | 1);
  return gnode(t, h % m);
}

static Node* hashpointer(const Table* t, const void* p) {
  uintptr_t m = static_cast<uintptr_t>((sizenode(t) - 1) | 1);
  return gnode(t, reinterpret_cast<uintptr_t>(p) % m);
}

static Node* mainposition(const Table* t, const TValue* key) {
  switch (ttype(key)) {
    case LUA_TNUMBER: return hashnum(t, nvalue(key));
    case LUA_TSTRING:
    case LUA_TWSTRING: return gnode(t, tsvalue(key)->hash & static_cast<uint32_t>(sizenode(t) - 1));
    case LUA_TBOOLEAN: return gnode(t, static_cast<unsigned>(bvalue(key)) & static_cast<unsigned>(sizenode(t) - 1));
    case LUA_TLIGHTUSERDATA: return hashpointer(t, pvalue(key));
    default: return hashpointer(t, gcvalue(key));
  }
}

// The array index of an integral key, or -1.
static int arrayindex(const TValue* key) {
  if (ttisnumber(key)) {
    lua_Number n = nvalue(key);
    // Testing the range first keeps the cast defined, and NaN fails here too. 3.5 passes, casts to
    // 3, differs and ends as -1.
    if (n >= 1 && n <= MAXASIZE) {
      int k = static_cast<int>(n);
      if (static_cast<lua_Number>(k) == n) return k;
    }
  }
  return -1;
}

static bool samekey(const TValue* nk, const TValue* key) {
  // A dead key can only be matched by object identity; this lets a traversal go on from an entry
  // whose key has died.
  if (ttype(nk) == LUA_TDEADKEY) return iscollectable(key) && gcvalue(nk) == gcvalue(key);
  return luaO_rawequalObj(nk, key);
}

// Position of a key for traversal: array slots first, then the nodes.
static int findindex(lua_State* L, Table* t, StkId key) {
  if (ttisnil(key)) return -1;
  int i = arrayindex(key);
  if (i > 0 && i <= t->sizearray) return i - 1;
  Node* n = mainposition(t, key);
  do {
    if (samekey(&n->key, key)) return static_cast<int>(n - gnode(t, 0)) + t->sizearray;
    n = n->next;
  } while (n);
  luaG_runerror(L, "invalid key for `next'");
}

// Turns the key back into a position and scans on from there for a non-nil value, overwriting key
// and key + 1. With sizearray 4, a key in node 2 has position 6, so the scan resumes at 7, which
// is node 3. A nil key gives -1 and starts at slot 0.
int luaH_next(lua_State* L, Table* t, StkId key) {
  int i = findindex(L, t, key);
  for (i++; i < t->sizearray; i++) {
    if (!ttisnil(&t->array[i])) {
      setnvalue(key, i + 1);
      setobj(key + 1, &t->array[i]);
      return 1;
    }
  }
  for (i -= t->sizearray; i < sizenode(t); i++) {
    if (!ttisnil(&gnode(t, i)->val)) {
      setobj(key, &gnode(t, i)->key);
      setobj(key + 1, &gnode(t, i)->val);
      return 1;
    }
  }
  return 0;
}

size_t luaH_size(const Table* t) {
  size_t n = sizeof(Table) + sizeof(TValue) * static_cast<size_t>(t->sizearray);
  if (t->node != dummynode) n += sizeof(Node) * static_cast<size_t>(sizenode(t));
  return n;
}

// Picks the largest power of two whose slots would be more than half used; nums[i] counts the keys
// above 2^(i-1) up to 2^i. Keys 1, 2, 3 and 5 give running totals 1, 2, 3 for sizes 1, 2, 4, and
// size 8 is not tried because 4 keys cannot fill more than half of it. The array gets 4 slots and
// key 5 goes to the hash.
static void computesizes(int nums[], int ntotal, int* narray, int* nhash) {
  int a = 0, na = 0, n = 0;
  for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
    if (nums[i] > 0) {
      a += nums[i];
      if (a > twotoi / 2) {
        n = twotoi;
        na = a;
      }
    }
  }
  *narray = n;
  *nhash = ntotal - na;
}

static void countkey(const TValue* key, int nums[], int* narray) {
  int k = arrayindex(key);
  if (k > 0) {
    nums[luaO_log2(static_cast<unsigned>(k - 1)) + 1]++;
    (*narray)++;
  }
}

static void numuse(const Table* t, int* narray, int* nhash, const TValue* extra) {
  int nums[MAXBITS + 2] = {0};
  int totaluse = 0;
  *narray = 0;
  for (int i = 0; i < t->sizearray; i++) {
    if (!ttisnil(&t->array[i])) {
      nums[luaO_log2(static_cast<unsigned>(i)) + 1]++;
      (*narray)++;
    }
  }
  totaluse = *narray;
  for (int i = sizenode(t) - 1; i >= 0; i--) {
    Node* n = gnode(t, i);
    if (!ttisnil(&n->val)) {
      countkey(&n->key, nums, narray);
      totaluse++;
    }
  }
  // The key being inserted is not yet stored with a value, so it is counted separately; otherwise
  // the rebuilt table might have no room for it.
  countkey(extra, nums, narray);
  totaluse++;
  computesizes(nums, totaluse, narray, nhash);
}

static void setnodevector(lua_State* L, Table* t, int lsize) {
  if (lsize > MAXBITS) luaG_runerror(L, "table overflow");
  if (lsize == 0) {
    t->node = dummynode;
  } else {
    int size = 1 << lsize;
    t->node = luaM_newvector(L, size, Node);
    for (int i = 0; i < size; i++) {
      t->node[i].next = nullptr;
      setnilvalue(&t->node[i].key);
      setnilvalue(&t->node[i].val);
    }
  }
  t->lsizenode = static_cast<uint8_t>(lsize);
  t->firstfree = lsize == 0 ? nullptr : gnode(t, sizenode(t) - 1);
}

static void resize(lua_State* L, Table* t, int nasize, int nhsize) {
  int oldasize = t->sizearray;
  int oldhsize = t->lsizenode;
  Node* nold = t->node;
  bool olddummy = nold == dummynode;
  // Rounds up to a power of two: 5 keys give log2(4) + 1 = 3, so 8 nodes. Zero keys select
  // dummynode.
  int lsize = nhsize > 1 ? luaO_log2(static_cast<unsigned>(nhsize - 1)) + 1 : nhsize;
  if (nasize > oldasize) {
    luaM_reallocvector(L, t->array, oldasize, nasize, TValue);
    for (int i = oldasize; i < nasize; i++) setnilvalue(&t->array[i]);
    t->sizearray = nasize;
  }
  // The new hash part must exist before values move out of the old one.
  try {
    setnodevector(L, t, lsize);
  } catch (...) {
    t->node = nold;
    t->lsizenode = static_cast<uint8_t>(oldhsize);
    // With no free pointer, the next colliding insertion goes straight to rehash.
    t->firstfree = nullptr;
    throw;
  }
  if (nasize < oldasize) {
    // The size drops before the values move, so luaH_setnum misses the array and puts them in the
    // new nodes; the old slots stay readable until the reallocation below.
    t->sizearray = nasize;
    for (int i = nasize; i < oldasize; i++)
      if (!ttisnil(&t->array[i])) setobj(luaH_setnum(L, t, i + 1), &t->array[i]);
    luaM_reallocvector(L, t->array, oldasize, nasize, TValue);
  }
  if (olddummy) return;
  for (int i = (1 << oldhsize) - 1; i >= 0; i--) {
    Node* old = nold + i;
    if (!ttisnil(&old->val)) setobj(luaH_set(L, t, &old->key), &old->val);
  }
  luaM_freearray(L, nold, 1 << oldhsize, Node);
}

static void rehash(lua_State* L, Table* t, const TValue* extra) {
  int nasize, nhsize;
  numuse(t, &nasize, &nhsize, extra);
  resize(L, t, nasize, nhsize);
}

Table* luaH_new(lua_State* L, int narray, int lnhash) {
  Table* t = luaM_new(L, Table);
  t->metatable = nullptr;
  t->flags = 0;
  t->array = nullptr;
  t->sizearray = 0;
  t->lsizenode = 0;
  t->node = dummynode;
  t->firstfree = nullptr;
  t->gclist = nullptr;
  // The table is linked while empty but consistent, so a failed allocation below leaves an object
  // with no slots and the dummy node.
  luaC_link(L, t, LUA_TTABLE);
  const TValue* tt = &G(L)->typetables[LUA_TTABLE];
  t->metatable = ttistable(tt) ? hvalue(tt) : nullptr;
  if (narray > 0) {
    t->array = luaM_newvector(L, narray, TValue);
    for (int i = 0; i < narray; i++) setnilvalue(&t->array[i]);
    t->sizearray = narray;
  }
  setnodevector(L, t, lnhash);
  return t;
}

void luaH_free(lua_State* L, Table* t) {
  if (t->node != dummynode) luaM_freearray(L, t->node, sizenode(t), Node);
  luaM_freearray(L, t->array, t->sizearray, TValue);
  luaM_realloc(L, t, sizeof(Table), 0);
}

static Node* getfreepos(Table* t) {
  while (t->firstfree != nullptr) {
    Node* n = t->firstfree;
    t->firstfree = n == t->node ? nullptr : n - 1;
    // The test is on the key, not the value: a removed entry keeps its key and may still link a
    // chain, so only rehash reclaims it here.
    if (ttisnil(&n->key)) return n;
  }
  return nullptr;
}

// A new key goes to its main position; a colliding key that is not in its
// own main position moves to a free node.
static TValue* newkey(lua_State* L, Table* t, const TValue* key) {
  Node* mp = mainposition(t, key);
  // A main position with a nil value is reused at once, and its next link is kept so that a chain
  // running through it stays whole.
  if (!ttisnil(&mp->val) || mp == dummynode) {
    Node* n = mp == dummynode ? nullptr : getfreepos(t);
    if (n == nullptr) {
      rehash(L, t, key);
      return luaH_set(L, t, key);
    }
    Node* othern = mainposition(t, &mp->key);
    // Say B sits in node 3 but its main position is node 1, and C now hashes to node 3. B is
    // copied to the free node 2, node 1's chain is pointed there, and C takes node 3. Had B been
    // at home, C would go to the free node, linked right after B.
    if (othern != mp) {
      while (othern->next != mp) othern = othern->next;
      othern->next = n;
      *n = *mp;
      mp->next = nullptr;
      setnilvalue(&mp->val);
    } else {
      n->next = mp->next;
      mp->next = n;
      mp = n;
    }
  }
  setobj(&mp->key, key);
  return &mp->val;
}

const TValue* luaH_getnum(Table* t, int key) {
  if (key >= 1 && key <= t->sizearray) return &t->array[key - 1];
  Node* n = hashnum(t, static_cast<lua_Number>(key));
  do {
    if (ttisnumber(&n->key) && nvalue(&n->key) == static_cast<lua_Number>(key)) return &n->val;
    n = n->next;
  } while (n);
  return luaO_nilobject;
}

const TValue* luaH_getstr(Table* t, TString* key) {
  Node* n = gnode(t, key->hash & static_cast<uint32_t>(sizenode(t) - 1));
  do {
    // Strings are matched by identity, so equal strings must be the same object.
    if (ttype(&n->key) == key->tt && tsvalue(&n->key) == key) return &n->val;
    n = n->next;
  } while (n);
  return luaO_nilobject;
}

const TValue* luaH_get(Table* t, const TValue* key) {
  switch (ttype(key)) {
    case LUA_TSTRING:
    case LUA_TWSTRING: return luaH_getstr(t, tsvalue(key));
    case LUA_TNIL: return luaO_nilobject;
    case LUA_TNUMBER: {
      int k = arrayindex(key);
      if (k > 0) return luaH_getnum(t, k);
      [[fallthrough]];
    }
    default: {
      Node* n = mainposition(t, key);
      do {
        if (luaO_rawequalObj(&n->key, key)) return &n->val;
        n = n->next;
      } while (n);
      return luaO_nilobject;
    }
  }
}

TValue* luaH_set(lua_State* L, Table* t, const TValue* key) {
  const TValue* p = luaH_get(t, key);
  // Any write may add a metamethod, so the absences cached by luaT_gettm are dropped. luaH_setnum
  // skips this because a number key is no event name.
  t->flags = 0;
  if (p != luaO_nilobject) return const_cast<TValue*>(p);
  if (ttisnil(key)) luaG_runerror(L, "table index is nil");
  // NaN differs from itself, so an entry under it could never be found again.
  if (ttisnumber(key) && std::isnan(nvalue(key))) luaG_runerror(L, "table index is NaN");
  return newkey(L, t, key);
}

TValue* luaH_setnum(lua_State* L, Table* t, int key) {
  const TValue* p = luaH_getnum(t, key);
  if (p != luaO_nilobject) return const_cast<TValue*>(p);
  TValue k;
  setnvalue(&k, key);
  return newkey(L, t, &k);
}
