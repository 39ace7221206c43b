// Tables. Integer keys 1..n that fill more than half of the array part
// live there; every other key lives in the hash part, a vector of nodes
// whose collision chains stay inside the vector: a key that finds its main
// node taken by a key from another chain moves that key to a free node,
// otherwise it takes the free node itself. Free nodes are taken from the
// top of the vector down; when none is left the table is resized.
#include "table.h"
#include "debug.h"
#include "allocator.h"
#include "collector.h"

#include <cmath>

namespace {

constexpr int kMaxLogHash = 24;
constexpr int kMaxLogArray = 24;

// The hash part of every table that has none.
Node gNoNodes = {};

inline int nodeCount(const Table* t) { return 1 << t->logNodes; }
inline bool hasNodes(const Table* t) { return t->nodes != &gNoNodes; }
// A table made with a small hash part gets its nodes in its own block: most
// such tables are small records that never grow, and one block is one
// allocation and one release instead of two.
constexpr int kLargestBuiltInLog = 2;
inline Node* builtInNodes(Table* t) { return reinterpret_cast<Node*>(t + 1); }
inline size_t tableBlockSize(const Table* t) {
  return sizeof(Table) + (t->builtInLog == 0 ? 0 : sizeof(Node) << t->builtInLog);
}
// Frees a node vector unless it is the shared empty one or built in.
void releaseNodes(lua_State* L, Table* t, Node* nodes, int count) {
  if (nodes != &gNoNodes && (t->builtInLog == 0 || nodes != builtInNodes(t))) freeBlocks<Node>(L, nodes, static_cast<size_t>(count));
}
void clearNodes(Node* nodes, int count) {
  for (int i = 0; i < count; i++) {
    setNil(&nodes[i].key);
    setNil(&nodes[i].value);
    nodes[i].chain = nullptr;
  }
}

Node* nodeForNumber(const Table* t, lua_Number n) {
  lua_Number shifted = n + 1;  // also makes -0 and 0 one key
  uint32_t halves[2];
  memcpy(halves, &shifted, sizeof halves);
  uint32_t modulus = static_cast<uint32_t>((nodeCount(t) - 1) | 1);
  return &t->nodes[(halves[0] + halves[1]) % modulus];
}

Node* nodeForPointer(const Table* t, const void* p) {
  uintptr_t modulus = static_cast<uintptr_t>((nodeCount(t) - 1) | 1);
  return &t->nodes[reinterpret_cast<uintptr_t>(p) % modulus];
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
  for (const Node* n = nodeForNumber(t, k); n != nullptr; n = n->chain) {
    if (isNumber(&n->key) && numberOf(&n->key) == k) return &n->value;
  }
  return nilValue();
}

const Value* findAny(Table* t, const Value* key) {
  for (const Node* n = luaH_mainposition(t, key); n != nullptr; n = n->chain) {
    if (luaO_rawequalObj(&n->key, key)) return &n->value;
  }
  return nilValue();
}

Node* takeFreeNode(Table* t) {
  while (t->freeCursor != nullptr) {
    Node* n = t->freeCursor;
    t->freeCursor = n == t->nodes ? nullptr : n - 1;
    if (isNil(&n->key)) return n;
  }
  return nullptr;
}

Node* newNodes(lua_State* L, int logSize) {
  if (logSize > kMaxLogHash) luaG_runerror(L, "table overflow");
  if (logSize == 0) return &gNoNodes;
  int count = 1 << logSize;
  Node* nodes = allocBlocks<Node>(L, static_cast<size_t>(count));
  clearNodes(nodes, count);
  return nodes;
}

void resize(lua_State* L, Table* t, int arraySize, int logHash) {
  Node* fresh = newNodes(L, logHash);
  int oldArray = t->arraySize;
  if (arraySize > oldArray) {
    try {
      resizeBlocks<Value>(L, t->arrayPart, static_cast<size_t>(oldArray), static_cast<size_t>(arraySize));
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
    for (int i = arraySize; i < oldArray; i++) {
      if (!isNil(&t->arrayPart[i])) *luaH_setnum(L, t, i + 1) = t->arrayPart[i];
    }
    resizeBlocks<Value>(L, t->arrayPart, static_cast<size_t>(oldArray), static_cast<size_t>(arraySize));
  }
  for (int i = oldCount - 1; i >= 0; i--) {
    if (!isNil(&old[i].value)) *luaH_set(L, t, &old[i].key) = old[i].value;
  }
  releaseNodes(L, t, old, oldCount);
}

// Sizes both parts for the keys in use plus `extra`: the array part gets
// the largest power of two n with more than n/2 of the keys 1..n present.
void rehash(lua_State* L, Table* t, const Value* extra) {
  int bySlice[kMaxLogArray + 1] = {};  // slice b: keys in (2^(b-1), 2^b]
  int total = 0;
  auto count = [&](const Value* key) {
    total++;
    int i = arrayIndexOf(key);
    if (i > 0) bySlice[i == 1 ? 0 : luaO_log2(static_cast<unsigned>(i - 1)) + 1]++;
  };
  Value key;
  for (int i = 0; i < t->arraySize; i++) {
    if (isNil(&t->arrayPart[i])) continue;
    setNumber(&key, i + 1);
    count(&key);
  }
  for (int i = 0; i < nodeCount(t); i++) {
    if (!isNil(&t->nodes[i].value)) count(&t->nodes[i].key);
  }
  count(extra);
  int arraySize = 0, inArray = 0, seen = 0;
  for (int b = 0; b <= kMaxLogArray; b++) {
    seen += bySlice[b];
    if (seen > (1 << b) / 2) {
      arraySize = 1 << b;
      inArray = seen;
    }
  }
  int inHash = total - inArray;
  resize(L, t, arraySize, inHash == 0 ? 0 : luaO_log2(static_cast<unsigned>(inHash)) + 1);
}

Value* insert(lua_State* L, Table* t, const Value* key) {
  Node* home = luaH_mainposition(t, key);
  if (!hasNodes(t) || !isNil(&home->value)) {
    Node* spare = takeFreeNode(t);
    if (spare == nullptr) {
      rehash(L, t, key);
      return luaH_set(L, t, key);
    }
    Node* owner = luaH_mainposition(t, &home->key);
    if (owner != home) {
      // The occupant belongs to another chain: it moves to the spare node.
      Node* before = owner;
      while (before->chain != home) before = before->chain;
      before->chain = spare;
      *spare = *home;
      home->chain = nullptr;
      setNil(&home->value);
    } else {
      spare->chain = home->chain;
      home->chain = spare;
      home = spare;
    }
  }
  home->key = *key;
  return &home->value;
}

// Position of a key in the traversal order: array slots first, then nodes.
int traversalIndex(lua_State* L, Table* t, const Value* key) {
  if (isNil(key)) return -1;
  int i = arrayIndexOf(key);
  if (i > 0 && i <= t->arraySize) return i - 1;
  for (Node* n = luaH_mainposition(t, key); n != nullptr; n = n->chain) {
    // A key the collector dropped from a weak table still matches by identity.
    bool same = luaO_rawequalObj(&n->key, key) ||
                (tagOf(&n->key) == LUA_TDEADKEY && isCollectable(key) && gcOf(&n->key) == gcOf(key));
    if (same) return t->arraySize + static_cast<int>(n - t->nodes);
  }
  luaG_runerror(L, "invalid key for `next'");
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
  int builtIn = narray == 0 && lnhash > 0 && lnhash <= kLargestBuiltInLog ? lnhash : 0;
  size_t bytes = sizeof(Table) + (builtIn == 0 ? 0 : sizeof(Node) << builtIn);
  Table* t = static_cast<Table*>(luaM_realloc(L, nullptr, 0, bytes));
  t->builtInLog = static_cast<uint8_t>(builtIn);
  t->absentEvents = 0;
  t->metatable = nullptr;
  t->arrayPart = nullptr;
  t->arraySize = 0;
  t->logNodes = 0;
  t->nodeMask = 0;
  t->nodes = &gNoNodes;
  t->freeCursor = nullptr;
  t->grayNext = nullptr;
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
  if (builtIn == 0 && (narray > 0 || lnhash > 0)) resize(L, t, narray, lnhash);
  return t;
}

void luaH_free(lua_State* L, Table* t) {
  releaseNodes(L, t, t->nodes, nodeCount(t));
  if (t->arrayPart != nullptr) freeBlocks<Value>(L, t->arrayPart, static_cast<size_t>(t->arraySize));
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
  return insert(L, t, key);
}

Value* insertStringKey(lua_State* L, Table* t, const Value* key) {
  t->absentEvents = 0;
  // A free main node takes the key at once (most fields of a record
  // constructor land there); collisions take the general path.
  Node* home = &t->nodes[stringOf(key)->hashCode & t->nodeMask];
  if (hasNodes(t) && isNil(&home->value)) {
    home->key = *key;
    return &home->value;
  }
  return insert(L, t, key);
}

Value* luaH_setnum(lua_State* L, Table* t, int key) {
  const Value* slot = luaH_getnum(t, key);
  if (slot != nilValue()) return const_cast<Value*>(slot);
  Value k;
  setNumber(&k, key);
  return insert(L, t, &k);
}

int luaH_next(lua_State* L, Table* t, StackSlot key) {
  for (int i = traversalIndex(L, t, key) + 1; i < t->arraySize + nodeCount(t); i++) {
    if (i < t->arraySize) {
      if (isNil(&t->arrayPart[i])) continue;
      setNumber(key, i + 1);
      key[1] = t->arrayPart[i];
      return 1;
    }
    Node* n = &t->nodes[i - t->arraySize];
    if (isNil(&n->value)) continue;
    key[0] = n->key;
    key[1] = n->value;
    return 1;
  }
  return 0;
}
