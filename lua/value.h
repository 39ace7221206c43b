// Script values and the collectable objects behind them.
#ifndef SKV_LUA_VALUE_H
#define SKV_LUA_VALUE_H

#include <cstdint>
#include <cstring>
#include "lua.h"

// Tags beyond the value types: objects that are never values.
#define LUA_TPROTO 10
#define LUA_TUPVAL 11
// A hash key whose value was removed and whose object may be gone.
#define LUA_TDEADKEY 12

#define NUMTAGS 11

typedef uint32_t Instruction;
// What the interpreter loop runs, one word per instruction: the operands
// taken out of the instruction ahead of time and the number of the
// instruction's handler. A register or constant operand is kept as a byte
// offset (16 per value, see the loop); a Bx or jump operand fills `b` and
// `c` as one 32-bit number (`codeBx`).
struct CodeWord {
  uint16_t a;
  uint16_t b;
  uint16_t c;
  uint16_t handler;
};
static_assert(sizeof(CodeWord) == 8, "a code word is one 64-bit load");
// What a call needs of a function, kept in the two words before its first
// code word, so that entering it reads the closure and then this block
// only.
struct CodeHeader {
  uintptr_t biasedConstants;  // see biasedConstants() in vm.h
  int32_t entryBytes;  // Proto::entryBytes
  uint8_t paramCount;
  uint8_t frameSize;
  uint16_t unused;
};
constexpr size_t kCodeHeaderWords = sizeof(CodeHeader) / sizeof(CodeWord);
static_assert(sizeof(CodeHeader) == kCodeHeaderWords * sizeof(CodeWord), "the header fills whole words");
inline const CodeHeader* codeHeaderOf(const CodeWord* code) { return reinterpret_cast<const CodeHeader*>(code) - 1; }

struct Collectable {
  Collectable* gcnext;
  uint8_t tag;
  uint8_t mark;
};

struct StringObj;
struct Table;
struct Closure;
struct UserBlock;
struct Proto;
struct UpvalueCell;

// A script value: a type tag and its payload. Tags 4 and up (but not
// LUA_TDEADKEY) carry a collectable object.
union Payload {
  Collectable* gc;
  void* p;
  lua_Number n;
  int b;
};

struct Value {
  Payload as;
  int tag;
  // Copied field by field: the setters store the payload and the tag
  // separately, and a copy read as one 16-byte block right after such a
  // store cannot take its data from the two stores in flight (it waits for
  // them to reach the cache); two reads that match the two stores can.
  Value() = default;
  constexpr Value(Payload p, int t) : as(p), tag(t) {}
  constexpr Value(const Value& o) noexcept : as(o.as), tag(o.tag) {}
  Value& operator=(const Value& o) noexcept {
    as = o.as;
    tag = o.tag;
    return *this;
  }
};
typedef Value* StackSlot;

inline int tagOf(const Value* o) { return o->tag; }
inline bool isNil(const Value* o) { return o->tag == LUA_TNIL; }
inline bool isNumber(const Value* o) { return o->tag == LUA_TNUMBER; }
inline bool isString(const Value* o) { return o->tag == LUA_TSTRING; }
inline bool isWString(const Value* o) { return o->tag == LUA_TWSTRING; }
inline bool isTable(const Value* o) { return o->tag == LUA_TTABLE; }
inline bool isFunction(const Value* o) { return o->tag == LUA_TFUNCTION; }
inline bool isBoolean(const Value* o) { return o->tag == LUA_TBOOLEAN; }
inline bool isUserdata(const Value* o) { return o->tag == LUA_TUSERDATA; }
inline bool isThread(const Value* o) { return o->tag == LUA_TTHREAD; }
inline bool isLightUserdata(const Value* o) { return o->tag == LUA_TLIGHTUSERDATA; }
inline bool isCollectable(const Value* o) { return o->tag >= LUA_TSTRING && o->tag != LUA_TDEADKEY; }
inline bool isFalsy(const Value* o) { return o->tag == LUA_TNIL || (o->tag == LUA_TBOOLEAN && o->as.b == 0); }

inline Collectable* gcOf(const Value* o) { return o->as.gc; }
inline void* pointerOf(const Value* o) { return o->as.p; }
inline lua_Number numberOf(const Value* o) { return o->as.n; }
inline int boolOf(const Value* o) { return o->as.b; }
#define stringOf(o) (reinterpret_cast<StringObj*>((o)->as.gc))
#define userdataOf(o) (reinterpret_cast<UserBlock*>((o)->as.gc))
#define closureOf(o) (reinterpret_cast<Closure*>((o)->as.gc))
#define tableOf(o) (reinterpret_cast<Table*>((o)->as.gc))
#define threadOf(o) (reinterpret_cast<lua_State*>((o)->as.gc))

inline void setNil(Value* o) {
  o->tag = LUA_TNIL;
  o->as.gc = nullptr;
}
inline void setNumber(Value* o, lua_Number x) {
  o->tag = LUA_TNUMBER;
  o->as.n = x;
}
inline void setBool(Value* o, int x) {
  o->tag = LUA_TBOOLEAN;
  o->as.gc = nullptr;
  o->as.b = x;
}
inline void setPointer(Value* o, void* x) {
  o->tag = LUA_TLIGHTUSERDATA;
  o->as.p = x;
}
inline void setObject(Value* o, Collectable* x, int tag) {
  o->tag = tag;
  o->as.gc = x;
}
#define setString(o, x) setObject(o, reinterpret_cast<Collectable*>(x), (x)->tag)
#define setTable(o, x) setObject(o, reinterpret_cast<Collectable*>(x), LUA_TTABLE)
#define setClosure(o, x) setObject(o, reinterpret_cast<Collectable*>(x), LUA_TFUNCTION)
#define setUserdata(o, x) setObject(o, reinterpret_cast<Collectable*>(x), LUA_TUSERDATA)
#define setThread(o, x) setObject(o, reinterpret_cast<Collectable*>(x), LUA_TTHREAD)
inline void copyValue(Value* d, const Value* s) { *d = *s; }

// Narrow (tag 4) and wide (tag 9) strings share one layout; the characters
// follow the header with one terminating zero character.
struct StringObj : Collectable {
  uint8_t keywordIndex;  // 1 + the reserved word's index, 0 for other strings
  uint32_t hashCode;
  size_t length;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  lua_WChar* units() { return reinterpret_cast<lua_WChar*>(this + 1); }
};
inline char* textOf(StringObj* ts) { return ts->bytes(); }
#define stringBytes(o) (stringOf(o)->bytes())

struct UserBlock : Collectable {
  Table* metatable;
  size_t length;  // even; 1 flags a boxed pointer
  void* block() { return reinterpret_cast<void*>(this + 1); }
};
#define UDATA_BOXED 1

struct LocalVarInfo {
  StringObj* localName;
  int firstPc;
  int endPc;
};

struct Proto : Collectable {
  Value* constants;
  Instruction* instructions;
  CodeWord* runCode;  // instructionCount words made from `instructions` after a CodeHeader, null until the function is complete
  Proto** children;
  int* lines;
  LocalVarInfo* localVars;
  StringObj** upvalueNames;
  StringObj* source;
  int upvalueNameCount;
  int constantCount;
  int instructionCount;
  int lineCount;
  int childCount;
  int localVarCount;
  int firstLine;
  Collectable* grayNext;
  uint8_t upvalueCount;
  uint8_t paramCount;
  uint8_t isVararg;
  uint8_t frameSize;
  // Stack bytes a call made by the interpreter loop needs free above the
  // function slot to enter it without the general path; more than any
  // stack has for a vararg function. Set with runCode.
  int32_t entryBytes;
};

struct UpvalueCell : Collectable {
  Value* slot;  // the stack slot while open, else &value
  Value value;
  UpvalueCell* opennext;  // the owning thread's open list
};

struct Closure : Collectable {
  uint8_t isHost;
  uint8_t upvalueCount;
  Collectable* grayNext;
  Value env;
  union {
    lua_CFunction hostFunction;  // host closures
    const CodeWord* code;  // script closures: proto->runCode, what a call enters
  };
  Proto* proto;  // script closures
  // Host closures hold values, script closures pointers to upvalues.
  Value* cupvalue() { return reinterpret_cast<Value*>(this + 1); }
  UpvalueCell** lupvalue() { return reinterpret_cast<UpvalueCell**>(this + 1); }
};

// A hash node is two values, 32 bytes, with what the table needs of it in
// the spare tail of each: the copies of a value write only its payload and
// tag, so they leave these fields alone.
struct NodeValue : Value {
  uint32_t keyHash;  // a string key's hash, so that a resize or a collision need not read the string
};
struct NodeKey : Value {
  int32_t chainStep;  // nodes from this one to the next of its chain; 0 ends the chain
};
struct Node {
  NodeValue value;
  NodeKey key;
};
static_assert(sizeof(Node) == 2 * sizeof(Value), "the node fields live in the values' tails");
inline const Node* nextInChain(const Node* n) { return n->key.chainStep == 0 ? nullptr : n + n->key.chainStep; }
inline Node* nextInChain(Node* n) { return n->key.chainStep == 0 ? nullptr : n + n->key.chainStep; }
inline void chainTo(Node* n, const Node* next) { n->key.chainStep = next == nullptr ? 0 : static_cast<int32_t>(next - n); }

struct Table : Collectable {
  uint8_t absentEvents;  // bit e set: metamethod e known to be absent
  uint8_t logNodes;
  uint8_t builtInLog;  // log2 of the nodes allocated with the table, 0 for none
  uint8_t builtInArray;  // array slots allocated with the table (after the nodes), 0 for none
  Table* metatable;
  Value* arrayPart;
  Node* nodes;
  Node* freeCursor;
  Collectable* grayNext;
  int arraySize;
  uint32_t nodeMask;  // node count - 1, what a hash is reduced with
  int lastVisited;  // traversal position `next` handed out last: where its next call usually starts
};

// The value every absent entry reads as.
extern const Value kNilValue;
inline const Value* nilValue() { return &kNilValue; }

int luaO_log2(unsigned int x);
int luaO_int2fb(unsigned int x);
// The size a table-constructor byte stands for.
inline int sizeFromByte(int x) { return (x & 7) << (x >> 3); }
int luaO_rawequalObj(const Value* t1, const Value* t2);
int luaO_str2d(const char* s, lua_Number* result);
int luaO_wstr2d(const lua_WChar* s, lua_Number* result);
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* pushFormatted(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, int len);
// Truncation toward zero to the low 32 bits; out-of-range and NaN give 0.
uint32_t toUint32(lua_Number n);
void formatNumber(char* buf, lua_Number n);

#endif
