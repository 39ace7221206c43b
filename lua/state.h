// The global state, threads and call records.
#ifndef SKV_LUA_STATE_H
#define SKV_LUA_STATE_H

#include "value.h"
#include <cstddef>

// Sizes and limits of stacks and call records.
#define INITIAL_RECORDS 8
#define INITIAL_STACK 45
#define SPARE_SLOTS 5
#define MAX_RECORDS 4096
#define MAX_HOST_DEPTH 200
#define MAX_HOST_STACK 2048
#define MIN_STRING_BUCKETS 32

// Call-record state bits.
#define REC_HOST 1
#define REC_FRAME 2
#define REC_CALLING 4
#define REC_SAVEDPC 8
#define REC_YIELD 16
// The script frame where the running interpreter loop began: its return
// leaves the loop.
#define REC_ENTRY 32

struct CallRecord {
  StackSlot func;
  StackSlot base;
  StackSlot top;
  const CodeWord* savedPc;  // into the function's runCode
  uintptr_t biasedConstants;  // script frames: see biasedConstants() in vm.h
  // Side by side in this order, so that the interpreter writes and tests
  // the two as one 64-bit word (`stateAndWanted`).
  int state;
  int wantedResults;
  int tailCalls;
};
inline uint64_t stateAndWanted(int state, int wanted) {
  return static_cast<uint32_t>(state) | (static_cast<uint64_t>(static_cast<uint32_t>(wanted)) << 32);
}
inline uint64_t stateAndWantedOf(const CallRecord* ci) {
  uint64_t w;
  memcpy(&w, &ci->state, sizeof w);
  return w;
}
inline void setStateAndWanted(CallRecord* ci, uint64_t w) { memcpy(&ci->state, &w, sizeof w); }
static_assert(offsetof(CallRecord, wantedResults) == offsetof(CallRecord, state) + sizeof(int), "state and wantedResults adjoin");

struct StringTable {
  Collectable** buckets;
  uint32_t nuse;
  int size;
};

struct ScratchBuffer {
  char* buffer;
  size_t size;
};

enum MetaEvent { EV_INDEX, EV_NEWINDEX, EV_GC, EV_MODE, EV_EQ, EV_ADD, EV_SUB, EV_MUL, EV_DIV,
           EV_POW, EV_UNM, EV_LT, EV_LE, EV_CONCAT, EV_CALL, EV_COUNT };

struct GlobalState {
  StringTable strings;
  lua_Alloc alloc;
  void* allocData;
  Collectable* allObjects;
  Collectable* allThreads;  // threads are kept apart: the collector visits them before the sweep
  Collectable* allUserdata;  // userdata not yet finalized are kept here too
  Collectable* finalizeQueue;  // userdata waiting for their finalizer
  ScratchBuffer scratch;
  size_t gcThreshold;
  size_t bytesInUse;
  lua_CFunction panic;
  Value registryTable;
  lua_State* mainThread;
  Value typeTables[NUMTAGS];
  Table* defaultMetatable;
  StringObj* eventNames[EV_COUNT];
  StringObj* memoryMessage;
  int hostDepth;  // host-level call depth over all threads
  int gcRunning;
  int closing;
  // Host functions a generic for over a table steps through itself
  // (lua_setloopsteppers): the base library's next and ipairs step.
  lua_CFunction nextStepper;
  lua_CFunction indexStepper;
};

struct lua_State : Collectable {
  StackSlot top;
  StackSlot base;
  GlobalState* global;
  CallRecord* callRecord;
  StackSlot stackLimit;
  StackSlot stack;
  int stackSize;
  CallRecord* recordEnd;
  CallRecord* firstRecord;
  int recordCount;
  int hostCalls;  // calls made through the call path inside this thread
  int protectedRuns;
  UpvalueCell* openUpvalues;
  Collectable* grayNext;
  Value globals;  // the globals table of the thread
  ptrdiff_t errorHandler;
  int dead;
};

#define globalOf(L) ((L)->global)
#define registryOf(L) (&globalOf(L)->registryTable)
#define globalsOf(L) (&(L)->globals)
#define recordClosure(ci) (closureOf((ci)->func))
#define isScriptRecord(ci) (!((ci)->state & REC_HOST))

#define stackOffset(L, p) (reinterpret_cast<char*>(p) - reinterpret_cast<char*>((L)->stack))
#define stackAt(L, n) reinterpret_cast<Value*>(reinterpret_cast<char*>((L)->stack) + (n))
#define recordOffset(L, p) (reinterpret_cast<char*>(p) - reinterpret_cast<char*>((L)->firstRecord))
#define recordAt(L, n) reinterpret_cast<CallRecord*>(reinterpret_cast<char*>((L)->firstRecord) + (n))

// Errors travel as this exception; the error value is on top of the stack.
struct LuaException {
  int status;
};

// A new thread sharing L's globals; freeing one.
lua_State* newThread(lua_State* L);
void freeThread(lua_State* L, lua_State* L1);

// Collector mark bits.
#define MARKBIT 0x01
#define FINALIZEDBIT 0x02
#define FIXEDBIT 0x80


#endif
