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
  for (UpvalueCell* up = L->openUpvalues; up != nullptr; up = up->opennext) up->slot = moved(up->slot);
  for (CallRecord* ci = L->firstRecord; ci <= L->callRecord; ci++) {
    ci->top = moved(ci->top);
    ci->base = moved(ci->base);
    ci->func = moved(ci->func);
  }
  L->base = L->callRecord->base;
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
  freeBlocks<Value>(L, old, static_cast<size_t>(owner->stackSize));
  owner->stackSize = total;
  owner->stackLimit = fresh + slots;
}

void installCallRecords(lua_State* L, lua_State* owner, CallRecord* fresh, int size, int inUse) {
  for (int i = 0; i < inUse; i++) fresh[i] = owner->firstRecord[i];
  freeBlocks<CallRecord>(L, owner->firstRecord, static_cast<size_t>(owner->recordCount));
  owner->firstRecord = fresh;
  owner->callRecord = fresh + (inUse - 1);
  owner->recordCount = size;
  owner->recordEnd = fresh + size;
}

// A vararg function gets its extra arguments as the table `arg` (with n).
void packExtraArguments(lua_State* L, int fixed, StackSlot base) {
  int given = static_cast<int>(L->top - base);
  for (; given < fixed; given++) {
    ensureStack(L, 1);
    setNil(L->top++);
  }
  int extra = given - fixed;
  Table* arg = luaH_new(L, extra, 1);
  for (int i = 0; i < extra; i++) *luaH_setnum(L, arg, i + 1) = L->top[i - extra];
  Value n;
  setString(&n, internLiteral(L, "n"));
  setNumber(luaH_set(L, arg, &n), extra);
  L->top -= extra;
  setTable(L->top, arg);
  bumpTop(L);
}

// A value called that is not a function: its `__call' takes its place and
// the value becomes the first argument.
StackSlot throughCallEvent(lua_State* L, StackSlot func) {
  const Value* tm = luaT_gettmbyobj(L, func, EV_CALL);
  if (!isFunction(tm)) luaG_typeerror(L, func, "call");
  Value handler = *tm;
  ptrdiff_t at = stackOffset(L, func);
  ensureStack(L, 1);
  func = stackAt(L, at);
  for (StackSlot p = L->top; p > func; p--) *p = p[-1];
  L->top++;
  *func = handler;
  return func;
}

StringObj* errorInErrorText(lua_State* L) { return internLiteral(L, "error in error handling"); }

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

void placeError(lua_State* L, int errcode, StackSlot oldtop) {
  if (errcode == LUA_ERRMEM) {
    setString(oldtop, globalOf(L)->memoryMessage);
  } else if (errcode == LUA_ERRERR) {
    setString(oldtop, errorInErrorText(L));
  } else {
    *oldtop = L->top[-1];
  }
  L->top = oldtop + 1;
}

void raiseStatus(lua_State* L, int errcode) {
  if (L->protectedRuns > 0) throw LuaException{errcode};
  if (globalOf(L)->panic) globalOf(L)->panic(L);
  exit(EXIT_FAILURE);
}

// --- stack and call records ----------------------------------------------------

void resizeStack(lua_State* L, int newsize) {
  Value* fresh = allocBlocks<Value>(L, static_cast<size_t>(newsize + 1 + SPARE_SLOTS));
  installStack(L, L, fresh, newsize, L->stackSize);
}

void growStack(lua_State* L, int n) {
  resizeStack(L, n <= L->stackSize ? 2 * L->stackSize : L->stackSize + n + SPARE_SLOTS);
}

void resizeCallRecords(lua_State* L, int newsize) {
  CallRecord* fresh = allocBlocks<CallRecord>(L, static_cast<size_t>(newsize));
  int inUse = static_cast<int>(L->callRecord - L->firstRecord) + 1;
  installCallRecords(L, L, fresh, newsize, inUse < newsize ? inUse : newsize);
}

CallRecord* nextCallRecord(lua_State* L) {
  if (L->callRecord + 1 == L->recordEnd) {
    // Past the limit already: this is an overflow while reporting one.
    if (L->recordCount > MAX_RECORDS) raiseStatus(L, LUA_ERRERR);
    resizeCallRecords(L, 2 * L->recordCount);
    if (L->recordCount > MAX_RECORDS) luaG_runerror(L, "stack overflow");
  }
  return ++L->callRecord;
}

void shrinkStacks(lua_State* L1, lua_State* L) {
  int inUse = static_cast<int>(L1->callRecord - L1->firstRecord) + 1;
  if (L1->recordCount > 2 * INITIAL_RECORDS && inUse < L1->recordCount / 4) {
    int size = L1->recordCount / 2;
    void* fresh = tryRealloc(L, nullptr, 0, sizeof(CallRecord) * static_cast<size_t>(size));
    if (fresh != nullptr) installCallRecords(L, L1, static_cast<CallRecord*>(fresh), size, inUse);
  }
  StackSlot highest = L1->top;
  for (CallRecord* ci = L1->firstRecord; ci <= L1->callRecord; ci++) {
    if (ci->top > highest) highest = ci->top;
  }
  int used = static_cast<int>(highest - L1->stack);
  int slots = L1->stackSize - 1 - SPARE_SLOTS;
  if (slots > 2 * INITIAL_STACK && used < slots / 4) {
    int half = slots / 2;
    void* fresh = tryRealloc(L, nullptr, 0, sizeof(Value) * static_cast<size_t>(half + 1 + SPARE_SLOTS));
    if (fresh != nullptr) installStack(L, L1, static_cast<Value*>(fresh), half, used);
  }
}

// --- calls ---------------------------------------------------------------------

int beginCall(lua_State* L, StackSlot func, int nresults) {
  if (!isFunction(func)) func = throughCallEvent(L, func);
  ptrdiff_t at = stackOffset(L, func);
  Closure* cl = closureOf(func);
  if (!cl->isHost) {
    Proto* p = cl->proto;
    if (p->isVararg) {
      ensureStack(L, p->frameSize + p->paramCount + 2);
      packExtraArguments(L, p->paramCount, stackAt(L, at) + 1);
    } else {
      ensureStack(L, p->frameSize);
      // Extra arguments are dropped: the registers above the parameters start as nil.
      StackSlot argsEnd = stackAt(L, at) + 1 + p->paramCount;
      if (L->top > argsEnd) L->top = argsEnd;
    }
    CallRecord* ci = nextCallRecord(L);
    ci->func = stackAt(L, at);
    ci->base = ci->func + 1;
    ci->top = ci->base + p->frameSize;
    ci->savedPc = p->runCode;
    ci->biasedConstants = biasedConstants(p);
    ci->tailCalls = 0;
    ci->state = REC_SAVEDPC;
    ci->wantedResults = nresults;
    L->base = ci->base;
    while (L->top < ci->top) setNil(L->top++);
    return kEnteredScript;
  }
  ensureStack(L, LUA_MINSTACK);
  CallRecord* ci = nextCallRecord(L);
  ci->func = stackAt(L, at);
  ci->base = ci->func + 1;
  ci->top = L->top + LUA_MINSTACK;
  ci->state = REC_HOST;
  ci->wantedResults = nresults;
  ci->tailCalls = 0;
  ci->savedPc = nullptr;
  L->base = ci->base;
  int n = closureOf(ci->func)->hostFunction(L);
  if (n < 0) return kHostYielded;  // lua_yield's answer
  finishCall(L, nresults, L->top - n);
  return kRanHost;
}

void finishCall(lua_State* L, int wanted, StackSlot firstResult) {
  StackSlot dest = L->callRecord->func;
  L->callRecord--;
  L->base = L->callRecord->base;
  for (; wanted != 0 && firstResult < L->top; wanted--) *dest++ = *firstResult++;
  for (; wanted > 0; wanted--) setNil(dest++);
  L->top = dest;
}

void callValue(lua_State* L, StackSlot func, int nResults) {
  GlobalState* g = globalOf(L);
  if (++g->hostDepth >= MAX_HOST_DEPTH) {
    // The count stays raised, so the error handler still has a little room.
    if (g->hostDepth == MAX_HOST_DEPTH) {
      luaG_runerror(L, "C stack overflow");
    } else if (g->hostDepth >= MAX_HOST_DEPTH + (MAX_HOST_DEPTH >> 3)) {
      raiseStatus(L, LUA_ERRERR);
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
  switch (beginCall(L, func, nResults)) {
    case kEnteredScript:
      L->callRecord->state |= REC_ENTRY;  // its return leaves this interpreter run
      luaV_execute(L);
      break;
    case kHostYielded:
      luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
    default:
      break;
  }
}

// --- protected execution -----------------------------------------------------

int runCatching(lua_State* L, GuardedBody f, void* ud) {
  return guarded(L, [&] { f(L, ud); });
}

int runGuarded(lua_State* L, GuardedBody func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
  ptrdiff_t oldRecord = recordOffset(L, L->callRecord);
  ptrdiff_t oldHandler = L->errorHandler;
  int oldNny = L->hostCalls;
  int oldDepth = globalOf(L)->hostDepth;
  L->errorHandler = ef;
  int status = runCatching(L, func, u);
  if (status != 0) {
    StackSlot base = stackAt(L, old_top);
    luaF_close(L, base);
    if (guarded(L, [&] { placeError(L, status, base); }) != 0) {
      // No memory left even for the message: the fixed one.
      setString(base, globalOf(L)->memoryMessage);
      L->top = base + 1;
      status = LUA_ERRMEM;
    }
    L->callRecord = recordAt(L, oldRecord);
    L->base = L->callRecord->base;
    L->hostCalls = oldNny;
    globalOf(L)->hostDepth = oldDepth;
    // After an overflow the call records go back to their limit.
    if (L->recordCount > MAX_RECORDS && L->callRecord - L->firstRecord < MAX_RECORDS - 1) {
      guarded(L, [&] { resizeCallRecords(L, MAX_RECORDS); });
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
  CallRecord* ci = L->callRecord;
  if (ci == L->firstRecord) {
    if (beginCall(L, L->top - (nargs + 1), LUA_MULTRET) == kEnteredScript) {
      L->callRecord->state |= REC_ENTRY;
      luaV_execute(L);
    }
    return;
  }
  ci->state &= ~REC_YIELD;
  int wanted = ci->wantedResults;
  finishCall(L, wanted, L->top - nargs);
  if (L->callRecord != L->firstRecord && isScriptRecord(L->callRecord)) {
    if (wanted >= 0) L->top = L->callRecord->top;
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
  CallRecord* ci = L->callRecord;
  if (ci == L->firstRecord) {
    if (nargs >= L->top - L->base) return refuseResume(L, nargs, "cannot resume dead coroutine");
  } else if (!(ci->state & REC_YIELD)) {
    return refuseResume(L, nargs, "cannot resume non-suspended coroutine");
  }
  if (globalOf(L)->hostDepth >= MAX_HOST_DEPTH) return refuseResume(L, nargs, "C stack overflow");
  globalOf(L)->hostDepth++;
  int outerNny = L->hostCalls;
  L->hostCalls = 0;
  int status = runCatching(L, resumeBody, &nargs);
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
    L->callRecord = L->firstRecord;
    L->base = L->callRecord->base;
    luaF_close(L, L->base);
    L->top = L->base;
    *L->top++ = err;
    L->hostCalls = 0;
  }
  return status;
}

int lua_yield(lua_State* L, int nresults) {
  CallRecord* ci = L->callRecord;
  if (L->hostCalls > 0) luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
  if (!isScriptRecord(ci - 1)) luaG_runerror(L, "cannot yield a C function");
  // The values yielded sit at the host function's base for lua_resume.
  StackSlot from = L->top - nresults;
  for (int i = 0; i < nresults; i++) ci->base[i] = from[i];
  L->top = ci->base + nresults;
  ci->state |= REC_YIELD;
  return -1;
}

int lua_issuspended(lua_State* L) { return L->callRecord != L->firstRecord && (L->callRecord->state & REC_YIELD) != 0; }

// Host-level calls active in the thread: non-zero means a yield would fail.
int lua_getccalls(lua_State* L) { return L->hostCalls; }
