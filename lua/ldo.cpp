// Calls, stack growth, error unwinding, protected execution and coroutines.
#include <cstdio>
#include <cstdlib>
#include "lopcodes.h"
#include "lstate.h"
#include "table.h"
#include "vm.h"
#include "stream.h"

// Runs calls on one value stack per thread and turns C++ exceptions into status codes at protected
// boundaries. luaD_precall builds a frame and either runs a host function to its end or leaves a
// script frame for luaV_execute; luaD_poscall pops the frame and moves the results down to where
// the function stood. The stack and the frame array can both move when they grow, so positions
// that must outlive growth are kept as offsets. lua_resume and lua_yield suspend a thread by
// leaving its frames in place and returning through the host stack.
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop) {
  switch (errcode) {
    case LUA_ERRMEM: setsvalue(oldtop, G(L)->memerr); break;
    case LUA_ERRERR: setsvalue(oldtop, luaS_newliteral(L, "error in error handling")); break;
    default: setobj(oldtop, L->top - 1); break;
  }
  L->top = oldtop + 1;
}

[[noreturn]] void luaD_throw(lua_State* L, int errcode) {
  if (L->nprotected > 0) throw LuaException{errcode};
  if (G(L)->panic) G(L)->panic(L);
  exit(EXIT_FAILURE);
}

// Rebases pointers by their distance from the old start: a top 12 slots above oldstack ends 12
// slots above L->stack. L->stack must already be the new block; oldstack serves only for the
// subtraction.
static void correctstack(lua_State* L, TValue* oldstack) {
  L->top = (L->top - oldstack) + L->stack;
  for (UpVal* up = L->openupval; up != nullptr; up = up->opennext) up->v = (up->v - oldstack) + L->stack;
  for (CallInfo* ci = L->base_ci; ci <= L->ci; ci++) {
    ci->top = (ci->top - oldstack) + L->stack;
    ci->base = (ci->base - oldstack) + L->stack;
    ci->func = (ci->func - oldstack) + L->stack;
  }
  L->base = L->ci->base;
}

void luaD_reallocstack(lua_State* L, int newsize) {
  TValue* oldstack = L->stack;
  int realsize = newsize + 1 + EXTRA_STACK;
  TValue* ns = luaM_newvector(L, realsize, TValue);
  int i = 0;
  for (; i < L->stacksize && i < realsize; i++) ns[i] = oldstack[i];
  for (; i < realsize; i++) setnilvalue(&ns[i]);
  L->stack = ns;
  correctstack(L, oldstack);
  luaM_freearray(L, oldstack, L->stacksize, TValue);
  L->stacksize = realsize;
  L->stack_last = L->stack + newsize;
}

void luaD_reallocCI(lua_State* L, int newsize) {
  CallInfo* oldci = L->base_ci;
  CallInfo* nci = luaM_newvector(L, newsize, CallInfo);
  int n = static_cast<int>(L->ci - oldci) + 1;
  for (int i = 0; i < n && i < newsize; i++) nci[i] = oldci[i];
  L->base_ci = nci;
  L->ci = nci + (n - 1);
  luaM_freearray(L, oldci, L->size_ci, CallInfo);
  L->size_ci = newsize;
  L->end_ci = L->base_ci + L->size_ci;
}

// Halves the frame array and the stack of L1 when less than a quarter is in use. The collector
// calls it, so it allocates with luaM_tryrealloc and keeps the larger block when that returns
// null.
void luaD_tryshrink(lua_State* L1, lua_State* L) {
  int inuse = static_cast<int>(L1->ci - L1->base_ci) + 1;
  if (L1->size_ci > 2 * BASIC_CI_SIZE && inuse < L1->size_ci / 4) {
    int newsize = L1->size_ci / 2;
    CallInfo* nci = static_cast<CallInfo*>(luaM_tryrealloc(L, nullptr, 0, sizeof(CallInfo) * static_cast<size_t>(newsize)));
    if (nci != nullptr) {
      for (int i = 0; i < inuse; i++) nci[i] = L1->base_ci[i];
      luaM_freearray(L, L1->base_ci, L1->size_ci, CallInfo);
      L1->base_ci = nci;
      L1->ci = nci + (inuse - 1);
      L1->size_ci = newsize;
      L1->end_ci = nci + newsize;
    }
  }
  StkId lim = L1->top;
  // Frame limits count as used, not just the current top, because an outer frame may reach higher
  // than the one it called.
  for (CallInfo* ci = L1->base_ci; ci <= L1->ci; ci++)
    if (lim < ci->top) lim = ci->top;
  int used = static_cast<int>(lim - L1->stack);
  int size = L1->stacksize - 1 - EXTRA_STACK;
  if (size > 2 * BASIC_STACK_SIZE && used < size / 4) {
    int newsize = size / 2;
    int realsize = newsize + 1 + EXTRA_STACK;
    TValue* ns = static_cast<TValue*>(luaM_tryrealloc(L, nullptr, 0, sizeof(TValue) * static_cast<size_t>(realsize)));
    if (ns != nullptr) {
      TValue* oldstack = L1->stack;
      for (int i = 0; i < realsize; i++) {
        if (i < used) ns[i] = oldstack[i];
        else setnilvalue(&ns[i]);
      }
      L1->stack = ns;
      correctstack(L1, oldstack);
      luaM_freearray(L, oldstack, L1->stacksize, TValue);
      L1->stacksize = realsize;
      L1->stack_last = L1->stack + newsize;
    }
  }
}

void luaD_growstack(lua_State* L, int n) {
  if (n <= L->stacksize) luaD_reallocstack(L, 2 * L->stacksize);
  else luaD_reallocstack(L, L->stacksize + n + EXTRA_STACK);
}

static void growCI(lua_State* L) {
  // An array already past LUA_MAXCALLS means an earlier overflow is still being handled, so this
  // one ends as LUA_ERRERR. The first overflow doubles the array before it raises, which leaves
  // the error handler frames to run in.
  if (L->size_ci > LUA_MAXCALLS) luaD_throw(L, LUA_ERRERR);
  luaD_reallocCI(L, 2 * L->size_ci);
  if (L->size_ci > LUA_MAXCALLS) luaG_runerror(L, "stack overflow");
}

CallInfo* luaD_growCI(lua_State* L) {
  if (L->ci + 1 == L->end_ci) growCI(L);
  return ++L->ci;
}

// The script frame of a vararg function keeps its extra arguments in `arg`.
static void adjust_varargs(lua_State* L, int nfixargs, StkId base) {
  int actual = static_cast<int>(L->top - base);
  if (actual < nfixargs) {
    luaD_checkstack(L, nfixargs - actual);
    for (; actual < nfixargs; ++actual) setnilvalue(L->top++);
  }
  actual -= nfixargs;
  Table* htab = luaH_new(L, actual, 1);
  // With two fixed parameters and five arguments, actual is 3 here: the last three values become
  // arg[1] to arg[3], arg.n is 3, and the table takes their place right after the parameters.
  for (int i = 0; i < actual; i++) setobj(luaH_setnum(L, htab, i + 1), L->top - actual + i);
  TValue nname;
  setsvalue(&nname, luaS_newliteral(L, "n"));
  setnvalue(luaH_set(L, htab, &nname), actual);
  L->top -= actual;
  sethvalue(L->top, htab);
  incr_top(L);
}

// Makes a non-function callable by inserting its call metamethod below it, so the object becomes
// the first argument: obj, a, b turns into tm, obj, a, b.
static StkId tryfuncTM(lua_State* L, StkId func) {
  const TValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
  ptrdiff_t funcr = savestack(L, func);
  if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
  TValue tmv = *tm;
  luaD_checkstack(L, 1);
  func = restorestack(L, funcr);
  for (StkId p = L->top; p > func; p--) setobj(p, p - 1);
  incr_top(L);
  func = restorestack(L, funcr);
  setobj(func, &tmv);
  return func;
}

// Expects the function at func and its arguments above it up to L->top. PCRLUA means the frame is
// ready but nothing has run, PCRC that the results are already in place, PCRYIELD that the host
// frame stays for a later resume.
int luaD_precall(lua_State* L, StkId func, int nresults) {
  if (!ttisfunction(func)) func = tryfuncTM(L, func);
  Closure* cl = clvalue(func);
  if (!cl->isC) {
    Proto* p = cl->p;
    ptrdiff_t funcr = savestack(L, func);
    if (p->is_vararg) {
      luaD_checkstack(L, p->maxstacksize + p->numparams + 2);
      func = restorestack(L, funcr);
      adjust_varargs(L, p->numparams, func + 1);
      func = restorestack(L, funcr);
    } else {
      luaD_checkstack(L, p->maxstacksize);
      func = restorestack(L, funcr);
      // Extra arguments are dropped: the code assumes the registers
      // above the parameters start as nil.
      if (L->top > func + 1 + p->numparams) L->top = func + 1 + p->numparams;
    }
    CallInfo* ci = luaD_growCI(L);
    ci->func = func;
    StkId base = func + 1;
    ci->base = base;
    L->base = base;
    ci->top = base + p->maxstacksize;
    ci->savedpc = p->code;
    ci->tailcalls = 0;
    ci->state = CI_SAVEDPC;
    ci->nresults = nresults;
    for (StkId st = L->top; st < ci->top; st++) setnilvalue(st);
    L->top = ci->top;
    return PCRLUA;
  }
  ptrdiff_t funcr = savestack(L, func);
  luaD_checkstack(L, LUA_MINSTACK);
  CallInfo* ci = luaD_growCI(L);
  ci->func = restorestack(L, funcr);
  L->base = ci->base = ci->func + 1;
  ci->top = L->top + LUA_MINSTACK;
  ci->state = CI_C;
  ci->nresults = nresults;
  ci->tailcalls = 0;
  ci->savedpc = nullptr;
  int n = (*clvalue(ci->func)->f)(L);
  if (n < 0) return PCRYIELD;
  luaD_poscall(L, nresults, L->top - n);
  return PCRC;
}

// Results move down over the function slot, so the copy runs from the lowest upwards to survive an
// overlap. With wanted 3 and two results the third slot is nil; a negative LUA_MULTRET is not
// stopped by the count and copies them all.
void luaD_poscall(lua_State* L, int wanted, StkId firstResult) {
  StkId res = L->ci->func;
  L->ci--;
  L->base = L->ci->base;
  while (wanted != 0 && firstResult < L->top) {
    setobj(res++, firstResult++);
    wanted--;
  }
  while (wanted-- > 0) setnilvalue(res++);
  L->top = res;
}

// A call through the runtime's call path: it may not yield and counts
// towards the host-level depth.
void luaD_call(lua_State* L, StkId func, int nResults) {
  global_State* g = G(L);
  if (++g->nCcalls >= LUA_MAXCCALLS) {
    // The count stays raised: the error handler still gets a little room.
    if (g->nCcalls == LUA_MAXCCALLS) luaG_runerror(L, "C stack overflow");
    if (g->nCcalls >= LUA_MAXCCALLS + (LUA_MAXCCALLS >> 3)) luaD_throw(L, LUA_ERRERR);
  }
  L->nny++;
  // Lowers both counters on return and on exception alike. It is built only after the limit tests,
  // so a failed test leaves nCcalls raised until luaD_pcall restores it.
  struct Guard {
    lua_State* L;
    ~Guard() {
      G(L)->nCcalls--;
      L->nny--;
    }
  } guard{L};
  int r = luaD_precall(L, func, nResults);
  if (r == PCRLUA) {
    L->ci->state |= CI_FRESH;
    luaV_execute(L);
  } else if (r == PCRYIELD) {
    luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
  }
}

// On failure the frame, base, counters and handler go back to their earlier state and the error
// value ends up at old_top. Positions are held as offsets because both arrays may have moved
// meanwhile.
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
  ptrdiff_t old_ci = saveci(L, L->ci);
  ptrdiff_t old_errfunc = L->errfunc;
  int old_nny = L->nny;
  int old_ncc = G(L)->nCcalls;
  L->errfunc = ef;
  int status = luaD_rawrunprotected(L, func, u);
  if (status != 0) {
    StkId oldtop = restorestack(L, old_top);
    // Upvalues above the old top must take their values before the error object is written over
    // the slot at oldtop.
    luaF_close(L, oldtop);
    try {
      L->nprotected++;
      luaD_seterrorobj(L, status, oldtop);
      L->nprotected--;
    } catch (const LuaException&) {
      L->nprotected--;
      setsvalue(oldtop, G(L)->memerr);
      L->top = oldtop + 1;
      status = LUA_ERRMEM;
    }
    L->ci = restoreci(L, old_ci);
    L->base = L->ci->base;
    L->nny = old_nny;
    G(L)->nCcalls = old_ncc;
    // After an overflow the array returns to LUA_MAXCALLS once the frames fit, so growCI can
    // report the next overflow as an ordinary error. If that allocation fails, the larger array
    // stays in use.
    if (L->size_ci > LUA_MAXCALLS && L->ci - L->base_ci < LUA_MAXCALLS - 1) {
      try {
        L->nprotected++;
        luaD_reallocCI(L, LUA_MAXCALLS);
      } catch (const LuaException&) {
      }
      L->nprotected--;
    }
  }
  L->errfunc = old_errfunc;
  return status;
}

// Returns zero or the status of the caught exception. Frames, top and call counters stay as they
// were at the throw, so the caller must repair them.
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud) {
  L->nprotected++;
  int status = 0;
  try {
    f(L, ud);
  } catch (const LuaException& e) {
    status = e.status;
  }
  L->nprotected--;
  return status;
}

// Resuming: start the body, or finish the host call that yielded and go on
// with the script frame that made it.
static void resume(lua_State* L, void* ud) {
  int nargs = *static_cast<int*>(ud);
  CallInfo* ci = L->ci;
  if (ci == L->base_ci) {
    StkId func = L->top - (nargs + 1);
    int r = luaD_precall(L, func, LUA_MULTRET);
    if (r == PCRLUA) {
      L->ci->state |= CI_FRESH;
      luaV_execute(L);
    }
    return;
  }
  ci->state &= ~CI_YIELD;
  int wanted = ci->nresults;
  // The resume arguments become the results of the yielding call, cut or padded to the count that
  // call asked for.
  luaD_poscall(L, wanted, L->top - nargs);
  if (L->ci != L->base_ci && isLua(L->ci)) {
    // A fixed count gives the frame its full register range again; with LUA_MULTRET the top must
    // stay, since it shows how many values arrived.
    if (wanted >= 0) L->top = L->ci->top;
    luaV_execute(L);
  }
}

int lua_resume(lua_State* L, int nargs) {
  CallInfo* ci = L->ci;
  const char* msg = nullptr;
  if (ci == L->base_ci) {
    // A thread that can start holds the body plus nargs arguments; one holding only the arguments
    // has nothing left to run.
    if (nargs >= L->top - L->base) msg = "cannot resume dead coroutine";
  } else if (!(ci->state & CI_YIELD)) {
    msg = "cannot resume non-suspended coroutine";
  }
  if (msg) {
    L->top -= nargs;
    lua_pushstring(L, msg);
    return LUA_ERRRUN;
  }
  if (G(L)->nCcalls >= LUA_MAXCCALLS) {
    L->top -= nargs;
    lua_pushstring(L, "C stack overflow");
    return LUA_ERRRUN;
  }
  G(L)->nCcalls++;
  int old_nny = L->nny;
  L->nny = 0;
  int status = luaD_rawrunprotected(L, resume, &nargs);
  G(L)->nCcalls--;
  L->nny = old_nny;
  if (status != 0) {
    L->ci = L->base_ci;
    L->base = L->ci->base;
    StkId errv = L->top - 1;
    TValue err = *errv;
    if (status == LUA_ERRMEM) setsvalue(&err, G(L)->memerr);
    else if (status == LUA_ERRERR) setsvalue(&err, luaS_newliteral(L, "error in error handling"));
    luaF_close(L, L->base);
    L->top = L->base;
    setobj(L->top, &err);
    L->top++;
    L->nny = 0;
  }
  return status;
}

// Slides the yielded values to the frame base and returns -1, which luaD_precall turns into
// PCRYIELD. With base at slot 5, top at 10 and two results, slots 8 and 9 go to 5 and 6.
int lua_yield(lua_State* L, int nresults) {
  CallInfo* ci = L->ci;
  if (L->nny > 0) luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
  // resume goes on with luaV_execute, so the calling frame must be a script frame.
  if (!isLua(ci - 1)) luaG_runerror(L, "cannot yield a C function");
  StkId top = L->top;
  StkId dst = ci->base;
  for (int i = 0; i < nresults; i++) setobj(dst + i, top - nresults + i);
  L->top = dst + nresults;
  ci->state |= CI_YIELD;
  return -1;
}

int lua_issuspended(lua_State* L) { return L->ci != L->base_ci && (L->ci->state & CI_YIELD) != 0; }

// Gives nny, the luaD_call levels on this thread that block a yield, and not the shared nCcalls.
int lua_getccalls(lua_State* L) { return L->nny; }
