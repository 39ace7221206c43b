// The global state, threads and call records.
#ifndef SKV_LUA_STATE_H
#define SKV_LUA_STATE_H

#include "value.h"

#define BASIC_CI_SIZE 8
#define BASIC_STACK_SIZE 45
#define EXTRA_STACK 5
#define LUA_MAXCALLS 4096
#define LUA_MAXCCALLS 200
#define LUA_MAXCSTACK 2048
#define MINSTRTABSIZE 32

// Call-record state bits.
#define CI_C 1
#define CI_HASFRAME 2
#define CI_CALLING 4
#define CI_SAVEDPC 8
#define CI_YIELD 16
// The script frame where the running interpreter loop began: its return
// leaves the loop.
#define CI_FRESH 32

struct CallInfo {
  StackSlot func;
  StackSlot base;
  StackSlot top;
  int state;
  const Instruction* savedpc;
  int nresults;
  int tailcalls;
};

struct stringtable {
  GCObject** hash;
  uint32_t nuse;
  int size;
};

struct Mbuffer {
  char* buffer;
  size_t size;
};

enum TMS { TM_INDEX, TM_NEWINDEX, TM_GC, TM_MODE, TM_EQ, TM_ADD, TM_SUB, TM_MUL, TM_DIV,
           TM_POW, TM_UNM, TM_LT, TM_LE, TM_CONCAT, TM_CALL, TM_N };

struct global_State {
  stringtable strt;
  lua_Alloc frealloc;
  void* ud;
  GCObject* rootgc;
  GCObject* rootudata;  // userdata not yet finalized are kept here too
  GCObject* tmudata;  // userdata waiting for their finalizer
  Mbuffer buff;
  size_t GCthreshold;
  size_t nblocks;
  lua_CFunction panic;
  Value registry;
  lua_State* mainthread;
  Value typetables[NUMTAGS];
  Table* defaultmeta;
  TString* tmname[TM_N];
  TString* memerr;
  int nCcalls;  // host-level call depth over all threads
  int gcrunning;
  int closing;
};

struct lua_State : GCObject {
  StackSlot top;
  StackSlot base;
  global_State* l_G;
  CallInfo* ci;
  StackSlot stack_last;
  StackSlot stack;
  int stacksize;
  CallInfo* end_ci;
  CallInfo* base_ci;
  int size_ci;
  int nny;  // calls made through the call path inside this thread
  int nprotected;
  UpVal* openupval;
  GCObject* gclist;
  Value gt;
  ptrdiff_t errfunc;
  int dead;
};

#define G(L) ((L)->l_G)
#define registry(L) (&G(L)->registry)
#define gt(L) (&(L)->gt)
#define ci_func(ci) (closureOf((ci)->func))
#define isLua(ci) (!((ci)->state & CI_C))

#define savestack(L, p) (reinterpret_cast<char*>(p) - reinterpret_cast<char*>((L)->stack))
#define restorestack(L, n) reinterpret_cast<Value*>(reinterpret_cast<char*>((L)->stack) + (n))
#define saveci(L, p) (reinterpret_cast<char*>(p) - reinterpret_cast<char*>((L)->base_ci))
#define restoreci(L, n) reinterpret_cast<CallInfo*>(reinterpret_cast<char*>((L)->base_ci) + (n))

// Errors travel as this exception; the error value is on top of the stack.
struct LuaException {
  int status;
};

// A new thread sharing L's globals; freeing one.
lua_State* luaE_newthread(lua_State* L);
void luaE_freethread(lua_State* L, lua_State* L1);

// Collector mark bits.
#define MARKBIT 0x01
#define FINALIZEDBIT 0x02
#define FIXEDBIT 0x80


#endif
