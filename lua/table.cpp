// Tables. Integer keys 1..n that fill more than half of the array part
// live there; every other key lives in the hash part, a vector of nodes
// whose collision chains stay inside the vector: a key that finds its main
// node taken by a key from another chain moves that key to a free node,
// otherwise it takes the free node itself. Free nodes are taken from the
// top of the vector down; the insertion that takes the last one resizes
// the table before it returns.
#include "table.h"
#include "debug.h"
#include "allocator.h"
#include "collector.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLogHash = 24;
constexpr int kMaxLogArray = 24;

// The hash part of every table that has none.
Node gNoNodes;

inline int nodeCount(const Table* t) { return 1 << t->logNodes; }
inline bool hasNodes(const Table* t) { return t->nodes != &gNoNodes; }
// A table made with a small hash part gets its nodes in its own block: most
// such tables are small records that never grow, and one block is one
// allocation and one release instead of two.
// So does a small array part (the pairs and triples of coordinates and
// colours scripts build), after the built-in nodes if there are any.
constexpr int kLargestBuiltInLog = 2;
constexpr int kLargestBuiltInArray = 4;
inline Node* builtInNodes(Table* t) { return reinterpret_cast<Node*>(t + 1); }
inline size_t builtInNodeBytes(const Table* t) { return t->builtInLog == 0 ? 0 : sizeof(Node) << t->builtInLog; }
inline Value* builtInArray(Table* t) {
  return reinterpret_cast<Value*>(reinterpret_cast<char*>(t + 1) + builtInNodeBytes(t));
}
inline bool arrayIsBuiltIn(Table* t) { return t->builtInArray != 0 && t->arrayPart == builtInArray(t); }
inline size_t tableBlockSize(const Table* t) {
  return sizeof(Table) + builtInNodeBytes(t) + sizeof(Value) * t->builtInArray;
}
// Resizes the array part's block; a built-in part is left in place (unused
// from then on) and its values copied to a block of their own.
void resizeArrayBlock(lua_State* L, Table* t, int oldSize, int newSize) {
  if (!arrayIsBuiltIn(t)) {
    resizeBlocks<Value>(L, t->arrayPart, static_cast<size_t>(oldSize), static_cast<size_t>(newSize));
    return;
  }
  Value* moved = newSize == 0 ? nullptr : allocBlocks<Value>(L, static_cast<size_t>(newSize));
  for (int i = 0; i < oldSize && i < newSize; i++) moved[i] = t->arrayPart[i];
  t->arrayPart = moved;
}
// Frees a node vector unless it is the shared empty one or built in.
void releaseNodes(lua_State* L, Table* t, Node* nodes, int count) {
  if (nodes != &gNoNodes && (t->builtInLog == 0 || nodes != builtInNodes(t))) freeBlocks<Node>(L, nodes, static_cast<size_t>(count));
}
void clearNodes(Node* nodes, int count) {
  for (int i = 0; i < count; i++) {
    setNil(&nodes[i].key);
    setNil(&nodes[i].value);
    nodes[i].value.keyHash = 0;
    nodes[i].key.chainStep = 0;
  }
}

// Numbers and pointers take their main node by a remainder: a number the
// sum of the two 32-bit halves of value + 1 (so 0 and -0 meet), a pointer
// its address, each modulo the node count - 1 made odd.
inline uint32_t hashDivisor(const Table* t) { return t->nodeMask | 1u; }

Node* nodeForNumber(const Table* t, lua_Number n) {
  n += 1;
  uint32_t halves[2];
  memcpy(halves, &n, sizeof halves);
  return &t->nodes[(halves[0] + halves[1]) % hashDivisor(t)];
}

Node* nodeForPointer(const Table* t, const void* p) {
  return &t->nodes[static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(p)) % hashDivisor(t)];
}

// The key as an array index (1 .. 2^24), or 0.
int arrayIndexOf(const Value* key) {
  if (!isNumber(key)) return 0;
  lua_Number n = numberOf(key);
  if (!(n >= 1 && n <= static_cast<lua_Number>(1 << kMaxLogArray))) return 0;
  int i = static_cast<int>(n);
  return static_cast<lua_Number>(i) == n ? i : 0;
}

const Value* findNumber(const Table* t, lua_Number k) {
  for (const Node* n = nodeForNumber(t, k); n != nullptr; n = nextInChain(n)) {
    if (isNumber(&n->key) && numberOf(&n->key) == k) return &n->value;
  }
  return nilValue();
}

// Keys other than numbers and strings: a boolean, a light pointer or an
// object, each equal only to itself.
const Value* findAny(Table* t, const Value* key) {
  int tag = tagOf(key);
  if (tag == LUA_TBOOLEAN) {
    for (const Node* n = luaH_mainposition(t, key); n != nullptr; n = nextInChain(n))
      if (tagOf(&n->key) == tag && boolOf(&n->key) == boolOf(key)) return &n->value;
    return nilValue();
  }
  const void* p = tag == LUA_TLIGHTUSERDATA ? pointerOf(key) : static_cast<const void*>(gcOf(key));
  for (const Node* n = nodeForPointer(t, p); n != nullptr; n = nextInChain(n)) {
    if (tagOf(&n->key) != tag) continue;
    if ((tag == LUA_TLIGHTUSERDATA ? pointerOf(&n->key) : static_cast<const void*>(gcOf(&n->key))) == p)
      return &n->value;
  }
  return nilValue();
}

// The free cursor points at the highest node whose key is nil, or is null
// when no such node is left. Nodes above it are all taken, so only the
// node it points at can be taken from under it.
void passTakenNodes(Table* t) {
  Node* n = t->freeCursor;
  while (n != nullptr && !isNil(&n->key)) n = n == t->nodes ? nullptr : n - 1;
  t->freeCursor = n;
}

Value* insert(lua_State* L, Table* t, const Value* key, uint32_t hash);
inline bool isAnyString(const Value* key) { return isString(key) || isWString(key); }
// The hash an inserted key is stored with: a string's own, else unused.
inline uint32_t keyHashOf(const Value* key) { return isAnyString(key) ? stringOf(key)->hashCode : 0; }

Node* newNodes(lua_State* L, int logSize) {
  if (logSize > kMaxLogHash) luaG_runerror(L, "table overflow");
  if (logSize == 0) return &gNoNodes;
  // A node whose bytes are all zero is free: nil key and value, no hash,
  // the end of its chain.
  static_assert(LUA_TNIL == 0, "zero bytes read as nil");
  return static_cast<Node*>(luaM_newcleared(L, sizeof(Node) << logSize));
}

void resize(lua_State* L, Table* t, int arraySize, int logHash) {
  Node* fresh = newNodes(L, logHash);
  int oldArray = t->arraySize;
  if (arraySize > oldArray) {
    try {
      resizeArrayBlock(L, t, oldArray, arraySize);
    } catch (const LuaException&) {
      releaseNodes(L, t, fresh, 1 << logHash);
      throw;
    }
    for (int i = oldArray; i < arraySize; i++) setNil(&t->arrayPart[i]);
    t->arraySize = arraySize;
  }
  Node* old = t->nodes;
  int oldCount = nodeCount(t);
  t->nodes = fresh;
  t->logNodes = static_cast<uint8_t>(logHash);
  t->nodeMask = (1u << logHash) - 1;
  t->freeCursor = fresh == &gNoNodes ? nullptr : fresh + (1 << logHash) - 1;
  if (arraySize < oldArray) {
    // The slice past the new end moves into the hash part.
    t->arraySize = arraySize;
    Value k;
    for (int i = arraySize; i < oldArray; i++) {
      if (isNil(&t->arrayPart[i])) continue;
      setNumber(&k, i + 1);
      *insert(L, t, &k, 0) = t->arrayPart[i];
    }
    resizeArrayBlock(L, t, oldArray, arraySize);
  }
  // The keys are distinct and the new parts have room for all of them, so
  // each goes in without a lookup and without another resize. An integer key
  // that now falls in the array part goes there.
  // The new main nodes of string keys a few entries ahead are fetched
  // early: for a large table each is a cache miss, and the kept hashes
  // name them without reading the strings.
  constexpr int kAhead = 16;
  for (int i = oldCount - 1; i >= 0; i--) {
    if (i >= kAhead && isAnyString(&old[i - kAhead].key)) __builtin_prefetch(&fresh[old[i - kAhead].value.keyHash & t->nodeMask], 1);
    if (isNil(&old[i].value)) continue;
    const Value* key = &old[i].key;
    if (isNumber(key)) {
      lua_Number n = numberOf(key);
      if (n >= 1 && n <= t->arraySize && static_cast<lua_Number>(static_cast<int>(n)) == n) {
        t->arrayPart[static_cast<int>(n) - 1] = old[i].value;
        continue;
      }
    }
    *insert(L, t, key, old[i].value.keyHash) = old[i].value;
  }
  releaseNodes(L, t, old, oldCount);
}

// Sizes both parts for the keys in use plus `extra` (if any): the array part gets
// the largest power of two n with more than n/2 of the keys 1..n present.
void rehash(lua_State* L, Table* t, const Value* extra) {
  int bySlice[kMaxLogArray + 1] = {};  // slice b: keys in (2^(b-1), 2^b]
  int total = 0;
  auto count = [&](const Value* key) {
    total++;
    int i = arrayIndexOf(key);
    if (i > 0) bySlice[i == 1 ? 0 : luaO_log2(static_cast<unsigned>(i - 1)) + 1]++;
  };
  // The array part slice by slice, without making a key of each index.
  for (int b = 0, first = 1; b <= kMaxLogArray && first <= t->arraySize; first = (1 << b) + 1, b++) {
    int last = (1 << b) < t->arraySize ? (1 << b) : t->arraySize;
    int used = 0;
    for (int i = first; i <= last; i++) used += !isNil(&t->arrayPart[i - 1]);
    bySlice[b] += used;
    total += used;
  }
  for (int i = 0; i < nodeCount(t); i++) {
    if (!isNil(&t->nodes[i].value)) count(&t->nodes[i].key);
  }
  if (extra != nullptr) count(extra);
  int arraySize = 0, inArray = 0, seen = 0;
  // Once half a slice's size reaches the count of all keys, neither it nor
  // any larger one can be more than half used: the scan stops there.
  for (int b = 0; b <= kMaxLogArray && (1 << b) / 2 < total; b++) {
    seen += bySlice[b];
    if (seen > (1 << b) / 2) {
      arraySize = 1 << b;
      inArray = seen;
    }
  }
  int inHash = total - inArray;
  resize(L, t, arraySize, inHash == 0 ? 0 : luaO_log2(static_cast<unsigned>(inHash)) + 1);
}

// The main node of a key, with the string case first and inline: most
// keys inserted, and most keys a collision moves, are strings.
inline Node* mainNode(const Table* t, const Value* key) {
  if (isAnyString(key)) return &t->nodes[stringOf(key)->hashCode & t->nodeMask];
  return luaH_mainposition(t, key);
}
// The main node of the key a node holds, a string's from the hash kept
// with it.
inline Node* mainNodeOfEntry(const Table* t, const Node* n) {
  if (isAnyString(&n->key)) return &t->nodes[n->value.keyHash & t->nodeMask];
  return luaH_mainposition(t, &n->key);
}

Value* growWithKey(lua_State* L, Table* t, Node* taken, const Value* key);

// A new key (`hash`: its string hash, see keyHashOf).
Value* insert(lua_State* L, Table* t, const Value* key, uint32_t hash) {
  Node* home = isAnyString(key) ? &t->nodes[hash & t->nodeMask] : luaH_mainposition(t, key);
  if (!hasNodes(t) || t->freeCursor == nullptr) {
    // No node to take (no hash part, or a growth that failed for memory):
    // grow first, counting the new key.
    rehash(L, t, key);
    return luaH_set(L, t, key);
  }
  // A collision puts one of the two keys on the free node.
  bool tookFree = home == t->freeCursor;
  if (!isNil(&home->value)) {
    tookFree = true;
    Node* spare = t->freeCursor;
    Node* owner = mainNodeOfEntry(t, home);
    if (owner != home) {
      // The occupant belongs to another chain: it moves to the spare node.
      Node* before = owner;
      while (nextInChain(before) != home) before = nextInChain(before);
      chainTo(before, spare);
      Node* after = nextInChain(home);
      *spare = *home;
      chainTo(spare, after);
      chainTo(home, nullptr);
      setNil(&home->value);
    } else {
      chainTo(spare, nextInChain(home));
      chainTo(home, spare);
      home = spare;
    }
  }
  static_cast<Value&>(home->key) = *key;
  home->value.keyHash = hash;
  if (tookFree) {
    passTakenNodes(t);
    if (t->freeCursor == nullptr) return growWithKey(L, t, home, key);
  }
  return &home->value;
}

// The insertion that takes the last free node grows the table at once,
// with the new key among those counted and moved (a placeholder value
// keeps it from counting as removed); the caller then stores the value.
Value* growWithKey(lua_State* L, Table* t, Node* taken, const Value* key) {
  Value k = *key;
  setBool(&taken->value, 0);
  try {
    rehash(L, t, nullptr);
  } catch (const LuaException&) {
    setNil(&taken->value);  // the table is as it was, the key without a value
    throw;
  }
  Value* slot = const_cast<Value*>(luaH_get(t, &k));
  setNil(slot);
  return slot;
}

// Position of a key in the traversal order: array slots first, then
// nodes; -1 for nil (before the first), -2 for a key the table lacks.
int traversalIndex(Table* t, const Value* key) {
  if (isNil(key)) return -1;
  int i = arrayIndexOf(key);
  if (i > 0 && i <= t->arraySize) return i - 1;
  // A walk passes each key back in: the node handed out last is checked
  // first, which spares the lookup (and the read of a string's hash).
  int hint = t->lastVisited - t->arraySize;
  if (hint >= 0 && hint < nodeCount(t)) {
    const Value* k = &t->nodes[hint].key;
    if (tagOf(k) == tagOf(key) && (isNumber(key) ? numberOf(k) == numberOf(key)
                                   : isBoolean(key) ? boolOf(k) == boolOf(key)
                                                    : pointerOf(k) == pointerOf(key)))
      return t->lastVisited;
  }
  bool byIdentity = isCollectable(key);  // strings are interned: equal ones are one object
  for (Node* n = mainNode(t, key); n != nullptr; n = nextInChain(n)) {
    // A key the collector dropped from a weak table still matches by identity.
    bool same = tagOf(&n->key) == tagOf(key)
                    ? (byIdentity       ? gcOf(&n->key) == gcOf(key)
                       : isNumber(key) ? numberOf(&n->key) == numberOf(key)
                                       : luaO_rawequalObj(&n->key, key) != 0)
                    : tagOf(&n->key) == LUA_TDEADKEY && byIdentity && gcOf(&n->key) == gcOf(key);
    if (same) return t->arraySize + static_cast<int>(n - t->nodes);
  }
  return -2;
}

}  // namespace

Node* luaH_mainposition(const Table* t, const Value* key) {
  switch (tagOf(key)) {
    case LUA_TNUMBER: return nodeForNumber(t, numberOf(key));
    case LUA_TSTRING:
    case LUA_TWSTRING: return &t->nodes[stringOf(key)->hashCode & t->nodeMask];
    case LUA_TBOOLEAN: return &t->nodes[static_cast<unsigned>(boolOf(key)) & static_cast<unsigned>(nodeCount(t) - 1)];
    case LUA_TLIGHTUSERDATA: return nodeForPointer(t, pointerOf(key));
    default: return nodeForPointer(t, gcOf(key));
  }
}

Table* luaH_new(lua_State* L, int narray, int lnhash) {
  // Parts are built in only when all the table starts with fits in its block.
  bool fits = lnhash <= kLargestBuiltInLog && narray <= kLargestBuiltInArray;
  int builtIn = fits ? lnhash : 0;
  int builtInSlots = fits ? narray : 0;
  size_t bytes = sizeof(Table) + (builtIn == 0 ? 0 : sizeof(Node) << builtIn) + sizeof(Value) * builtInSlots;
  Table* t = static_cast<Table*>(luaM_realloc(L, nullptr, 0, bytes));
  t->builtInLog = static_cast<uint8_t>(builtIn);
  t->builtInArray = static_cast<uint8_t>(builtInSlots);
  t->absentEvents = 0;
  t->metatable = nullptr;
  t->arrayPart = nullptr;
  t->arraySize = 0;
  t->logNodes = 0;
  t->nodeMask = 0;
  t->nodes = &gNoNodes;
  t->freeCursor = nullptr;
  t->grayNext = nullptr;
  t->lastVisited = -1;
  luaC_link(L, t, LUA_TTABLE);
  const Value* typeTable = &globalOf(L)->typeTables[LUA_TTABLE];
  if (isTable(typeTable)) t->metatable = tableOf(typeTable);
  if (builtIn != 0) {
    int count = 1 << builtIn;
    t->nodes = builtInNodes(t);
    clearNodes(t->nodes, count);
    t->logNodes = static_cast<uint8_t>(builtIn);
    t->nodeMask = static_cast<uint32_t>(count - 1);
    t->freeCursor = t->nodes + count - 1;
  }
  if (builtInSlots != 0) {
    t->arrayPart = builtInArray(t);
    t->arraySize = builtInSlots;
    for (int i = 0; i < builtInSlots; i++) setNil(&t->arrayPart[i]);
  }
  if (!fits) resize(L, t, narray, lnhash);
  return t;
}

void luaH_free(lua_State* L, Table* t) {
  releaseNodes(L, t, t->nodes, nodeCount(t));
  if (t->arrayPart != nullptr && !arrayIsBuiltIn(t)) freeBlocks<Value>(L, t->arrayPart, static_cast<size_t>(t->arraySize));
  luaM_realloc(L, t, tableBlockSize(t), 0);
}


const Value* luaH_getnum(Table* t, int key) {
  if (static_cast<unsigned>(key) - 1u < static_cast<unsigned>(t->arraySize)) return &t->arrayPart[key - 1];
  return findNumber(t, static_cast<lua_Number>(key));
}

const Value* luaH_get(Table* t, const Value* key) {
  switch (tagOf(key)) {
    case LUA_TNIL: return nilValue();
    case LUA_TSTRING: return luaH_getstr(t, stringOf(key));
    case LUA_TWSTRING: return luaH_getwstr(t, stringOf(key));
    case LUA_TNUMBER: {
      lua_Number n = numberOf(key);
      // Range first: converting a double outside int's range is undefined.
      if (n >= 1 && n <= t->arraySize) {
        int i = static_cast<int>(n);
        if (static_cast<lua_Number>(i) == n) return &t->arrayPart[i - 1];
      }
      return findNumber(t, n);
    }
    default: return findAny(t, key);
  }
}

Value* luaH_set(lua_State* L, Table* t, const Value* key) {
  t->absentEvents = 0;  // the key may be an event name of a metatable
  const Value* slot = luaH_get(t, key);
  if (slot != nilValue()) return const_cast<Value*>(slot);
  if (isNil(key)) luaG_runerror(L, "table index is nil");
  if (isNumber(key) && std::isnan(numberOf(key))) luaG_runerror(L, "table index is NaN");
  return insert(L, t, key, keyHashOf(key));
}

Value* insertStringKey(lua_State* L, Table* t, const Value* key) {
  t->absentEvents = 0;
  // A free main node takes the key at once (most fields of a record
  // constructor land there); collisions take the general path.
  Node* home = &t->nodes[stringOf(key)->hashCode & t->nodeMask];
  if (hasNodes(t) && isNil(&home->value) && home != t->freeCursor) {
    static_cast<Value&>(home->key) = *key;
    home->value.keyHash = stringOf(key)->hashCode;
    return &home->value;
  }
  return insert(L, t, key, stringOf(key)->hashCode);
}

Value* luaH_setnum(lua_State* L, Table* t, int key) {
  const Value* slot = luaH_getnum(t, key);
  if (slot != nilValue()) return const_cast<Value*>(slot);
  Value k;
  setNumber(&k, key);
  return insert(L, t, &k, 0);
}

int luaH_stepNext(Table* t, StackSlot key) {
  int at = traversalIndex(t, key);
  if (at == -2) return -1;
  for (int i = at + 1; i < t->arraySize; i++) {
    if (isNil(&t->arrayPart[i])) continue;
    setNumber(key, i + 1);
    key[1] = t->arrayPart[i];
    t->lastVisited = i;
    return 1;
  }
  int count = nodeCount(t);
  for (int i = (at < t->arraySize ? 0 : at - t->arraySize + 1); i < count; i++) {
    Node* n = &t->nodes[i];
    if (isNil(&n->value)) continue;
    key[0] = n->key;
    key[1] = n->value;
    t->lastVisited = t->arraySize + i;
    return 1;
  }
  return 0;
}

int luaH_next(lua_State* L, Table* t, StackSlot key) {
  int found = luaH_stepNext(t, key);
  if (found < 0) luaG_runerror(L, "invalid key for `next'");
  return found;
}

void luaH_move(lua_State* L, Table* t, int from, int to, int count) {
  int64_t lastFrom = static_cast<int64_t>(from) + count - 1, lastTo = static_cast<int64_t>(to) + count - 1;
  // Within the array part it is one block move (the common case of
  // table.insert and table.remove).
  if (from >= 1 && to >= 1 && lastFrom <= t->arraySize && lastTo <= t->arraySize) {
    memmove(static_cast<void*>(&t->arrayPart[to - 1]), &t->arrayPart[from - 1], static_cast<size_t>(count) * sizeof(Value));
    return;
  }
  if (count <= t->arraySize + nodeCount(t)) {
    // Slot by slot, in the order that reads every source before it is
    // overwritten; a nil onto an absent key adds no key.
    auto moveOne = [&](int k) {
      Value v = *luaH_getnum(t, from + k);
      if (isNil(&v)) {
        const Value* old = luaH_getnum(t, to + k);
        if (old != nilValue()) *const_cast<Value*>(old) = v;
      } else {
        *luaH_setnum(L, t, to + k) = v;
      }
    };
    if (to < from) {
      for (int k = 0; k < count; k++) moveOne(k);
    } else {
      for (int k = count - 1; k >= 0; k--) moveOne(k);
    }
    return;
  }
  // A range longer than the table holds entries (a position far outside
  // the list): only the keys present matter. The sources are set aside,
  // the destinations cleared, then the sources written at their new keys.
  auto inRange = [](lua_Number n, int64_t first, int64_t last, int* key) {
    if (!(n >= static_cast<lua_Number>(first) && n <= static_cast<lua_Number>(last))) return false;
    *key = static_cast<int>(n);
    return static_cast<lua_Number>(*key) == n;
  };
  std::vector<std::pair<int, Value>> moving;
  for (int i = 0; i < t->arraySize; i++) {
    if (isNil(&t->arrayPart[i])) continue;
    if (i + 1 >= from && i + 1 <= lastFrom) moving.push_back({i + 1 - from + to, t->arrayPart[i]});
    if (i + 1 >= to && i + 1 <= lastTo) setNil(&t->arrayPart[i]);
  }
  for (int i = 0; i < nodeCount(t); i++) {
    Node* n = &t->nodes[i];
    int key;
    if (isNil(&n->value) || !isNumber(&n->key)) continue;
    if (inRange(numberOf(&n->key), from, lastFrom, &key)) moving.push_back({key - from + to, n->value});
    if (inRange(numberOf(&n->key), to, lastTo, &key)) setNil(&n->value);
  }
  for (const auto& m : moving) *luaH_setnum(L, t, m.first) = m.second;
}
