// Calls and their records, the stack, error unwinding and coroutines.
//
// Errors travel as C++ exceptions (LuaException) from the raise point to
// the innermost protected run; the error value is on top of the stack.
// A state counts its active protected runs: with none, an error goes to
// the panic function and ends the process.
#include "calls.h"
#include "debug.h"

#include <cstdio>
#include <cstdlib>

#include "table.h"
#include "vm.h"
#include "allocator.h"
#include "strtable.h"
#include "function.h"
#include "metamethods.h"

namespace {

// After the stack moved: every pointer into it follows.
void followStack(lua_State* L, Value* old) {
  auto moved = [&](Value* p) { return L->stack + (p - old); };
  L->top = moved(L->top);
  for (UpVal* up = L->openUpvalues; up != nullptr; up = up->opennext) up->v = moved(up->v);
  for (CallRecord* ci = L->firstRecord; ci <= L->ci; ci++) {
    ci->top = moved(ci->top);
    ci->base = moved(ci->base);
    ci->func = moved(ci->func);
  }
  L->base = L->ci->base;
}

// Installs a new stack of `slots` usable slots (plus the spare ones),
// copying the first `keep` values and clearing the rest.
void installStack(lua_State* L, lua_State* owner, Value* fresh, int slots, int keep) {
  int total = slots + 1 + SPARE_SLOTS;
  for (int i = 0; i < total; i++) {
    if (i < keep) {
      fresh[i] = owner->stack[i];
    } else {
      setNil(&fresh[i]);
    }
  }
  Value* old = owner->stack;
  owner->stack = fresh;
  followStack(owner, old);
  luaM_freearray(L, old, owner->stackSize, Value);
  owner->stackSize = total;
  owner->stackLimit = fresh + slots;
}

void installCallRecords(lua_State* L, lua_State* owner, CallRecord* fresh, int size, int inUse) {
  for (int i = 0; i < inUse; i++) fresh[i] = owner->firstRecord[i];
  luaM_freearray(L, owner->firstRecord, owner->recordCount, CallRecord);
  owner->firstRecord = fresh;
  owner->ci = fresh + (inUse - 1);
  owner->recordCount = size;
  owner->recordEnd = fresh + size;
}

// A vararg function gets its extra arguments as the table `arg` (with n).
void packExtraArguments(lua_State* L, int fixed, StackSlot base) {
  int given = static_cast<int>(L->top - base);
  for (; given < fixed; given++) {
    luaD_checkstack(L, 1);
    setNil(L->top++);
  }
  int extra = given - fixed;
  Table* arg = luaH_new(L, extra, 1);
  for (int i = 0; i < extra; i++) *luaH_setnum(L, arg, i + 1) = L->top[i - extra];
  Value n;
  setString(&n, luaS_newliteral(L, "n"));
  setNumber(luaH_set(L, arg, &n), extra);
  L->top -= extra;
  setTable(L->top, arg);
  luaD_incrtop(L);
}

// A value called that is not a function: its `__call' takes its place and
// the value becomes the first argument.
StackSlot throughCallEvent(lua_State* L, StackSlot func) {
  const Value* tm = luaT_gettmbyobj(L, func, TM_CALL);
  if (!isFunction(tm)) luaG_typeerror(L, func, "call");
  Value handler = *tm;
  ptrdiff_t at = stackOffset(L, func);
  luaD_checkstack(L, 1);
  func = stackAt(L, at);
  for (StackSlot p = L->top; p > func; p--) *p = p[-1];
  L->top++;
  *func = handler;
  return func;
}

TString* errorInErrorText(lua_State* L) { return luaS_newliteral(L, "error in error handling"); }

// Runs f protected with the state's protected count raised; the status of
// an error, 0 otherwise.
template <typename F>
int guarded(lua_State* L, F f) {
  L->protectedRuns++;
  int status = 0;
  try {
    f();
  } catch (const LuaException& e) {
    status = e.status;
  }
  L->protectedRuns--;
  return status;
}

}  // namespace

void luaD_seterrorobj(lua_State* L, int errcode, StackSlot oldtop) {
  if (errcode == LUA_ERRMEM) {
    setString(oldtop, globalOf(L)->memoryMessage);
  } else if (errcode == LUA_ERRERR) {
    setString(oldtop, errorInErrorText(L));
  } else {
    *oldtop = L->top[-1];
  }
  L->top = oldtop + 1;
}

void luaD_throw(lua_State* L, int errcode) {
  if (L->protectedRuns > 0) throw LuaException{errcode};
  if (globalOf(L)->panic) globalOf(L)->panic(L);
  exit(EXIT_FAILURE);
}

// --- stack and call records ----------------------------------------------------

void luaD_reallocstack(lua_State* L, int newsize) {
  Value* fresh = luaM_newvector(L, newsize + 1 + SPARE_SLOTS, Value);
  installStack(L, L, fresh, newsize, L->stackSize);
}

void luaD_growstack(lua_State* L, int n) {
  luaD_reallocstack(L, n <= L->stackSize ? 2 * L->stackSize : L->stackSize + n + SPARE_SLOTS);
}

void luaD_reallocCI(lua_State* L, int newsize) {
  CallRecord* fresh = luaM_newvector(L, newsize, CallRecord);
  int inUse = static_cast<int>(L->ci - L->firstRecord) + 1;
  installCallRecords(L, L, fresh, newsize, inUse < newsize ? inUse : newsize);
}

CallRecord* luaD_growCI(lua_State* L) {
  if (L->ci + 1 == L->recordEnd) {
    // Past the limit already: this is an overflow while reporting one.
    if (L->recordCount > MAX_RECORDS) luaD_throw(L, LUA_ERRERR);
    luaD_reallocCI(L, 2 * L->recordCount);
    if (L->recordCount > MAX_RECORDS) luaG_runerror(L, "stack overflow");
  }
  return ++L->ci;
}

void luaD_tryshrink(lua_State* L1, lua_State* L) {
  int inUse = static_cast<int>(L1->ci - L1->firstRecord) + 1;
  if (L1->recordCount > 2 * INITIAL_RECORDS && inUse < L1->recordCount / 4) {
    int size = L1->recordCount / 2;
    void* fresh = luaM_tryrealloc(L, nullptr, 0, sizeof(CallRecord) * static_cast<size_t>(size));
    if (fresh != nullptr) installCallRecords(L, L1, static_cast<CallRecord*>(fresh), size, inUse);
  }
  StackSlot highest = L1->top;
  for (CallRecord* ci = L1->firstRecord; ci <= L1->ci; ci++) {
    if (ci->top > highest) highest = ci->top;
  }
  int used = static_cast<int>(highest - L1->stack);
  int slots = L1->stackSize - 1 - SPARE_SLOTS;
  if (slots > 2 * INITIAL_STACK && used < slots / 4) {
    int half = slots / 2;
    void* fresh = luaM_tryrealloc(L, nullptr, 0, sizeof(Value) * static_cast<size_t>(half + 1 + SPARE_SLOTS));
    if (fresh != nullptr) installStack(L, L1, static_cast<Value*>(fresh), half, used);
  }
}

// --- calls ---------------------------------------------------------------------

int luaD_precall(lua_State* L, StackSlot func, int nresults) {
  if (!isFunction(func)) func = throughCallEvent(L, func);
  ptrdiff_t at = stackOffset(L, func);
  Closure* cl = closureOf(func);
  if (!cl->isC) {
    Proto* p = cl->p;
    if (p->is_vararg) {
      luaD_checkstack(L, p->maxstacksize + p->numparams + 2);
      packExtraArguments(L, p->numparams, stackAt(L, at) + 1);
    } else {
      luaD_checkstack(L, p->maxstacksize);
      // Extra arguments are dropped: the registers above the parameters start as nil.
      StackSlot argsEnd = stackAt(L, at) + 1 + p->numparams;
      if (L->top > argsEnd) L->top = argsEnd;
    }
    CallRecord* ci = luaD_growCI(L);
    ci->func = stackAt(L, at);
    ci->base = ci->func + 1;
    ci->top = ci->base + p->maxstacksize;
    ci->savedPc = p->code;
    ci->tailCalls = 0;
    ci->state = REC_SAVEDPC;
    ci->wantedResults = nresults;
    L->base = ci->base;
    while (L->top < ci->top) setNil(L->top++);
    return PCRLUA;
  }
  luaD_checkstack(L, LUA_MINSTACK);
  CallRecord* ci = luaD_growCI(L);
  ci->func = stackAt(L, at);
  ci->base = ci->func + 1;
  ci->top = L->top + LUA_MINSTACK;
  ci->state = REC_HOST;
  ci->wantedResults = nresults;
  ci->tailCalls = 0;
  ci->savedPc = nullptr;
  L->base = ci->base;
  int n = closureOf(ci->func)->f(L);
  if (n < 0) return PCRYIELD;  // lua_yield's answer
  luaD_poscall(L, nresults, L->top - n);
  return PCRC;
}

void luaD_poscall(lua_State* L, int wanted, StackSlot firstResult) {
  StackSlot dest = L->ci->func;
  L->ci--;
  L->base = L->ci->base;
  for (; wanted != 0 && firstResult < L->top; wanted--) *dest++ = *firstResult++;
  for (; wanted > 0; wanted--) setNil(dest++);
  L->top = dest;
}

void luaD_call(lua_State* L, StackSlot func, int nResults) {
  GlobalState* g = globalOf(L);
  if (++g->hostDepth >= MAX_HOST_DEPTH) {
    // The count stays raised, so the error handler still has a little room.
    if (g->hostDepth == MAX_HOST_DEPTH) {
      luaG_runerror(L, "C stack overflow");
    } else if (g->hostDepth >= MAX_HOST_DEPTH + (MAX_HOST_DEPTH >> 3)) {
      luaD_throw(L, LUA_ERRERR);
    }
  }
  L->hostCalls++;
  struct Leave {
    lua_State* L;
    ~Leave() {
      globalOf(L)->hostDepth--;
      L->hostCalls--;
    }
  } leave{L};
  switch (luaD_precall(L, func, nResults)) {
    case PCRLUA:
      L->ci->state |= REC_ENTRY;  // its return leaves this interpreter run
      luaV_execute(L);
      break;
    case PCRYIELD:
      luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
    default:
      break;
  }
}

// --- protected execution -----------------------------------------------------

int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud) {
  return guarded(L, [&] { f(L, ud); });
}

int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
  ptrdiff_t oldRecord = recordOffset(L, L->ci);
  ptrdiff_t oldHandler = L->errorHandler;
  int oldNny = L->hostCalls;
  int oldDepth = globalOf(L)->hostDepth;
  L->errorHandler = ef;
  int status = luaD_rawrunprotected(L, func, u);
  if (status != 0) {
    StackSlot base = stackAt(L, old_top);
    luaF_close(L, base);
    if (guarded(L, [&] { luaD_seterrorobj(L, status, base); }) != 0) {
      // No memory left even for the message: the fixed one.
      setString(base, globalOf(L)->memoryMessage);
      L->top = base + 1;
      status = LUA_ERRMEM;
    }
    L->ci = recordAt(L, oldRecord);
    L->base = L->ci->base;
    L->hostCalls = oldNny;
    globalOf(L)->hostDepth = oldDepth;
    // After an overflow the call records go back to their limit.
    if (L->recordCount > MAX_RECORDS && L->ci - L->firstRecord < MAX_RECORDS - 1) {
      guarded(L, [&] { luaD_reallocCI(L, MAX_RECORDS); });
    }
  }
  L->errorHandler = oldHandler;
  return status;
}

// --- coroutines ----------------------------------------------------------------

namespace {

// Starts the body, or completes the host call that yielded and carries on
// with the script function that made it.
void resumeBody(lua_State* L, void* ud) {
  int nargs = *static_cast<int*>(ud);
  CallRecord* ci = L->ci;
  if (ci == L->firstRecord) {
    if (luaD_precall(L, L->top - (nargs + 1), LUA_MULTRET) == PCRLUA) {
      L->ci->state |= REC_ENTRY;
      luaV_execute(L);
    }
    return;
  }
  ci->state &= ~REC_YIELD;
  int wanted = ci->wantedResults;
  luaD_poscall(L, wanted, L->top - nargs);
  if (L->ci != L->firstRecord && isScriptRecord(L->ci)) {
    if (wanted >= 0) L->top = L->ci->top;
    luaV_execute(L);
  }
}

int refuseResume(lua_State* L, int nargs, const char* why) {
  L->top -= nargs;
  lua_pushstring(L, why);
  return LUA_ERRRUN;
}

}  // namespace

int lua_resume(lua_State* L, int nargs) {
  CallRecord* ci = L->ci;
  if (ci == L->firstRecord) {
    if (nargs >= L->top - L->base) return refuseResume(L, nargs, "cannot resume dead coroutine");
  } else if (!(ci->state & REC_YIELD)) {
    return refuseResume(L, nargs, "cannot resume non-suspended coroutine");
  }
  if (globalOf(L)->hostDepth >= MAX_HOST_DEPTH) return refuseResume(L, nargs, "C stack overflow");
  globalOf(L)->hostDepth++;
  int outerNny = L->hostCalls;
  L->hostCalls = 0;
  int status = luaD_rawrunprotected(L, resumeBody, &nargs);
  globalOf(L)->hostDepth--;
  L->hostCalls = outerNny;
  if (status != 0) {
    // The coroutine is dead: back at its base with the error value.
    Value err = L->top[-1];
    if (status == LUA_ERRMEM) {
      setString(&err, globalOf(L)->memoryMessage);
    } else if (status == LUA_ERRERR) {
      setString(&err, errorInErrorText(L));
    }
    L->ci = L->firstRecord;
    L->base = L->ci->base;
    luaF_close(L, L->base);
    L->top = L->base;
    *L->top++ = err;
    L->hostCalls = 0;
  }
  return status;
}

int lua_yield(lua_State* L, int nresults) {
  CallRecord* ci = L->ci;
  if (L->hostCalls > 0) luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
  if (!isScriptRecord(ci - 1)) luaG_runerror(L, "cannot yield a C function");
  // The values yielded sit at the host function's base for lua_resume.
  StackSlot from = L->top - nresults;
  for (int i = 0; i < nresults; i++) ci->base[i] = from[i];
  L->top = ci->base + nresults;
  ci->state |= REC_YIELD;
  return -1;
}

int lua_issuspended(lua_State* L) { return L->ci != L->firstRecord && (L->ci->state & REC_YIELD) != 0; }

// Host-level calls active in the thread: non-zero means a yield would fail.
int lua_getccalls(lua_State* L) { return L->hostCalls; }
