// The C interface. Indices name either a stack slot of the running call
// (positive from its base, negative from the top) or a pseudo-slot: the
// registry, the globals, a read-only registry entry, or an upvalue of the
// running host function.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "state.h"
#include "debug.h"
#include "calls.h"
#include "chunk.h"
#include "parser.h"
#include "stream.h"
#include "table.h"
#include "vm.h"
#include "allocator.h"
#include "strtable.h"
#include "function.h"
#include "metamethods.h"
#include "collector.h"

namespace {

// The slot of a pseudo-index (registry, globals, registry entry, upvalue).
Value* pseudoSlot(lua_State* L, int idx) {
  // Pseudo-indices count downwards from fixed bases, so the order of the tests matters. The two
  // exact values come first, then everything below LUA_REGISTRYREFBASE, and what remains must be
  // an upvalue.
  switch (idx) {
    case LUA_REGISTRYINDEX: return registryOf(L);
    case LUA_GLOBALSINDEX: return globalsOf(L);
    default: break;
  }
  if (idx < LUA_REGISTRYREFBASE) {
    // The distance below the base is the integer key: LUA_REGISTRYREFBASE - 5 reads registry entry
    // 5. A missing entry reads as nil.
    const Value* entry = luaH_getnum(tableOf(registryOf(L)), LUA_REGISTRYREFBASE - idx);
    return const_cast<Value*>(entry);  // callers only read it
  }
  Closure* running = closureOf(L->callRecord->func);
  // LUA_GLOBALSINDEX - 1 gives up = 1, the first upvalue, which sits at position 0 of cupvalue().
  int up = LUA_GLOBALSINDEX - idx;
  return running->isHost && up <= running->upvalueCount ? &running->cupvalue()[up - 1] : nullptr;
}

// The slot an index names; null for a stack index above the top or an
// upvalue the function does not have. Stack indices, the common case of
// every library call, are resolved inline.
inline Value* slotAt(lua_State* L, int idx) {
  if (idx > 0) {
    Value* o = L->base + (idx - 1);
    return o < L->top ? o : nullptr;
  }
  // Index -1 gives top - 1, the topmost value. Nothing checks a negative index against the base,
  // so the caller must stay inside its own frame.
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  return pseudoSlot(L, idx);
}

// Like slotAt, but an absent value reads as nil.
const Value* valueAt(lua_State* L, int idx) {
  const Value* o = slotAt(L, idx);
  return o != nullptr ? o : nilValue();
}

// Does not return for a non-table, so callers use the result unchecked. An absent index reads as
// nil and raises the same error.
Table* tableAt(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  if (!isTable(o)) luaG_runerror(L, "table expected");
  return tableOf(o);
}

// Every push finds room: a host function may push past its guaranteed
// slots, and the stack then grows by the usual rule.
void makeRoom(lua_State* L) {
  // Growing can move the whole stack, so a Value* into it that was taken before this call must be
  // looked up again afterwards.
  if (L->top >= L->stackLimit - 1) growStack(L, 1);
  if (L->top >= L->callRecord->top) L->callRecord->top = L->top + 1;
}

void push(lua_State* L, const Value* v) {
  Value copy = *v;  // v may live in the stack that makeRoom moves
  makeRoom(L);
  *L->top++ = copy;
}

void pushString(lua_State* L, StringObj* s) {
  makeRoom(L);
  setString(L->top, s);
  L->top++;
}

// A multiple-result call may leave values above the frame's recorded top.
void coverResults(lua_State* L, int nresults) {
  // With a fixed result count the caller has already planned for the slots, so only LUA_MULTRET
  // can pass the recorded top.
  if (nresults == LUA_MULTRET && L->top >= L->callRecord->top) L->callRecord->top = L->top;
}

// The arguments of a guarded call, packed because runGuarded hands its body a single pointer.
// `func` is a plain stack address, good only until the stack moves, so callBody reads it once, as
// the call starts.
struct CallArgs {
  StackSlot func;
  int wantedResults;
};

void callBody(lua_State* L, void* ud) {
  CallArgs* c = static_cast<CallArgs*>(ud);
  callValue(L, c->func, c->wantedResults);
  coverResults(L, c->wantedResults);
}

struct HostCall {
  lua_CFunction func;
  void* ud;
};

// Runs inside the guard on purpose: the closure is allocated here, so running out of memory
// becomes a status for lua_cpcall's caller too.
void hostCallBody(lua_State* L, void* ud) {
  HostCall* c = static_cast<HostCall*>(ud);
  Closure* cl = luaF_newCclosure(L, 0);
  cl->hostFunction = c->func;
  cl->env = *globalsOf(L);
  setClosure(L->top, cl);
  bumpTop(L);
  setPointer(L->top, c->ud);
  bumpTop(L);
  // The closure lies at top - 2 with the pointer above it as its one argument; any results are
  // dropped.
  callValue(L, L->top - 2, 0);
}

// The job lives in parseGuarded's frame, outside the guarded body, so the scratch buffer can still
// be found and freed after an error has abandoned the load.
struct LoadJob {
  InputStream* in;
  ScratchBuffer scratch;
  bool binary;
};

void loadBody(lua_State* L, void* ud) {
  LoadJob* job = static_cast<LoadJob*>(ud);
  collectIfDue(L);
  Proto* main;
  if (job->binary) {
    main = luaU_undump(L, job->in, &job->scratch);
  } else {
    // A byte-order mark FF FE makes the rest of the text 16-bit.
    if (luaZ_lookahead16(job->in) == 0xFEFF) {
      // The lookahead leaves the mark in the stream. It is read off here as two plain bytes,
      // before `wide` is set, so the parser starts at the first real character.
      char mark[2];
      luaZ_read(job->in, mark, sizeof mark);
      job->in->wide = true;
    }
    main = luaY_parser(L, job->in, &job->scratch);
  }
  // The prototype goes on the stack before the closure is allocated, so that it is reachable
  // meanwhile. The closure then takes over the same slot and refers to the prototype itself.
  setObject(L->top, main, LUA_TPROTO);
  bumpTop(L);
  Closure* cl = luaF_newLclosure(L, 0, globalsOf(L));
  cl->proto = main;
  cl->code = main->runCode;
  setClosure(L->top - 1, cl);
}

}  // namespace

// Loads a chunk under guard and leaves its main function on the stack when the status is 0. A
// non-zero `bin` selects the precompiled loader, zero the parser.
int parseGuarded(lua_State* L, InputStream* z, int bin) {
  LoadJob job{z, {nullptr, 0}, bin != 0};
  int status = runGuarded(L, loadBody, &job, stackOffset(L, L->top), L->errorHandler);
  // Runs on success and on failure alike. If the loader never used the buffer, the block is null
  // and this does nothing.
  luaM_realloc(L, job.scratch.buffer, job.scratch.size, 0);
  if (status == 0 && L->top >= L->callRecord->top) L->callRecord->top = L->top;
  return status;
}

// --- state and stack -----------------------------------------------------------

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
  // The handler sits in the global state, so it is shared by all threads of the state. The old one
  // is returned so that a caller can put it back.
  lua_CFunction previous = globalOf(L)->panic;
  globalOf(L)->panic = panicf;
  return previous;
}

lua_State* lua_newthread(lua_State* L) {
  collectIfDue(L);
  lua_State* thread = newThread(L);
  makeRoom(L);
  setThread(L->top, thread);
  L->top++;
  return thread;
}

int lua_gettop(lua_State* L) { return static_cast<int>(L->top - L->base); }

// A negative index keeps everything up to that value: -1 changes nothing and -2 pops one value.
// Zero empties the frame, and an index above the current top fills the new slots with nil.
void lua_settop(lua_State* L, int idx) {
  if (idx < 0) {
    L->top += idx + 1;
    return;
  }
  StackSlot wanted = L->base + idx;
  while (L->top < wanted) {
    makeRoom(L);
    // makeRoom may have moved the stack, which would leave `wanted` pointing into the old one.
    wanted = L->base + idx;
    setNil(L->top++);
  }
  L->top = wanted;
}

// Closes the gap by moving each higher value down one: a, b, c with index 1 becomes b, c. The
// index must name an existing stack slot, not a pseudo-index.
void lua_remove(lua_State* L, int idx) {
  StackSlot gap = slotAt(L, idx);
  for (StackSlot p = gap + 1; p < L->top; p++) p[-1] = *p;
  L->top--;
}

// Moves the top value down to the index and shifts the others up: a, b, c with index 1 becomes c,
// a, b. The loop runs from the top downwards so that no value is overwritten before it has been
// copied.
void lua_insert(lua_State* L, int idx) {
  StackSlot at = slotAt(L, idx);
  Value moved = L->top[-1];
  for (StackSlot p = L->top - 1; p > at; p--) *p = p[-1];
  *at = moved;
}

// The index is resolved while the new value is still on the stack, so a negative index counts that
// value too. Pseudo-slots work as well: replacing LUA_GLOBALSINDEX changes the thread's globals.
void lua_replace(lua_State* L, int idx) {
  *slotAt(L, idx) = L->top[-1];
  L->top--;
}

void lua_pushvalue(lua_State* L, int idx) { push(L, valueAt(L, idx)); }

// Returns 0 and changes nothing if the frame would hold more than MAX_HOST_STACK values. Otherwise
// it reserves the slots and raises the frame's recorded top over them.
int lua_checkstack(lua_State* L, int size) {
  if (L->top - L->base + size > MAX_HOST_STACK) return 0;
  ensureStack(L, size);
  if (L->callRecord->top < L->top + size) L->callRecord->top = L->top + size;
  return 1;
}

void lua_xmove(lua_State* from, lua_State* to, int n) {
  if (from == to) return;
  ensureStack(to, n);
  // Lowering the top first leaves the values in place just above it, so they are copied in their
  // original order.
  from->top -= n;
  for (int i = 0; i < n; i++) *to->top++ = from->top[i];
  if (to->top >= to->callRecord->top) to->callRecord->top = to->top;
}

// --- reading values ------------------------------------------------------------

int lua_type(lua_State* L, int idx) {
  // Uses slotAt and not valueAt, because this is where a caller can tell an absent argument from a
  // nil one.
  const Value* o = slotAt(L, idx);
  return o == nullptr ? LUA_TNONE : tagOf(o);
}

const char* lua_typename(lua_State*, int t) { return t == LUA_TNONE ? "no value" : kTypeNames[t]; }

int lua_iscfunction(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  return isFunction(o) && closureOf(o)->isHost;
}

// The conversion result goes to `scratch`, so testing a value leaves its stack slot unchanged.
int lua_isnumber(lua_State* L, int idx) {
  Value scratch;
  return luaV_tonumber(valueAt(L, idx), &scratch) != nullptr;
}

// Numbers count because they convert to text. Wide strings count too, although lua_tostring gives
// null for them.
int lua_isstring(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TWSTRING;
}

int lua_isuserdata(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  return isUserdata(o) || isLightUserdata(o);
}

// An absent operand equals nothing, so comparing two absent indices gives 0 while comparing two
// nils gives 1.
int lua_rawequal(lua_State* L, int index1, int index2) {
  const Value* a = slotAt(L, index1);
  const Value* b = slotAt(L, index2);
  return a != nullptr && b != nullptr && luaO_rawequalObj(a, b);
}

int lua_equal(lua_State* L, int index1, int index2) {
  const Value* a = slotAt(L, index1);
  const Value* b = slotAt(L, index2);
  return a != nullptr && b != nullptr && rawValuesEqual(L, a, b);
}

int lua_lessthan(lua_State* L, int index1, int index2) {
  const Value* a = slotAt(L, index1);
  const Value* b = slotAt(L, index2);
  if (a == nullptr || b == nullptr) return 0;
  // The comparison gets copies, so its operands stay valid even if the stack moves while it runs.
  Value x = *a, y = *b;
  return luaV_lessthan(L, &x, &y);
}

// Gives 0 for a value that is not convertible, which looks the same as a real 0; lua_isnumber
// tells them apart.
lua_Number lua_tonumber(lua_State* L, int idx) {
  Value scratch;
  const Value* n = luaV_tonumber(valueAt(L, idx), &scratch);
  return n != nullptr ? numberOf(n) : 0;
}

// Only nil and false are false, so the number 0 and the empty string count as true. An absent
// index reads as nil and gives 0.
int lua_toboolean(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  return !(isNil(o) || (isBoolean(o) && boolOf(o) == 0));
}

// A number is converted in its slot and stays a string from then on. Do not call this on a key
// during a lua_next walk: the changed key would no longer match the table's entry.
const char* lua_tostring(lua_State* L, int idx) {
  Value* o = slotAt(L, idx);
  if (o == nullptr) return nullptr;
  if (isString(o)) return stringBytes(o);
  if (!isNumber(o)) return nullptr;
  collectIfDue(L);
  // Looked up again in case the collector has moved the stack.
  o = slotAt(L, idx);
  luaV_tostring(L, o);  // the slot now holds the text
  return stringBytes(o);
}

const lua_WChar* lua_towstring(lua_State* L, int idx) {
  Value* o = slotAt(L, idx);
  if (o == nullptr) return nullptr;
  if (isWString(o)) return stringOf(o)->units();
  if (!isNumber(o)) return nullptr;
  luaV_towstring(L, o);
  return stringOf(o)->units();
}

// Measuring a number turns it into text in its slot, so 125 becomes "125" and gives 3. Absent
// values and other types give 0.
size_t lua_strlen(lua_State* L, int idx) {
  Value* o = slotAt(L, idx);
  if (o == nullptr) return 0;
  if (isNumber(o)) luaV_tostring(L, o);
  return isString(o) || isWString(o) ? stringOf(o)->length : 0;
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  return isFunction(o) && closureOf(o)->isHost ? closureOf(o)->hostFunction : nullptr;
}

void* lua_touserdata(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  if (isLightUserdata(o)) return pointerOf(o);
  if (!isUserdata(o)) return nullptr;
  UserBlock* u = userdataOf(o);
  // A boxed pointer hands out the pointer it holds.
  return u->length == UDATA_BOXED ? *static_cast<void**>(u->block()) : u->block();
}

lua_State* lua_tothread(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  return isThread(o) ? threadOf(o) : nullptr;
}

// An address for identity, not for access. Userdata goes through lua_touserdata, so a boxed
// pointer is identified by the pointer it holds. Strings, numbers, booleans and nil give null.
const void* lua_topointer(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  switch (tagOf(o)) {
    case LUA_TTABLE:
    case LUA_TFUNCTION:
    case LUA_TTHREAD: return gcOf(o);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
  }
}

// --- pushing values ------------------------------------------------------------

void lua_pushnil(lua_State* L) {
  makeRoom(L);
  setNil(L->top++);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
  makeRoom(L);
  setNumber(L->top++, n);
}

void lua_pushlstring(lua_State* L, const char* s, size_t len) {
  // The collector gets its turn before the string exists, since a new string is held by nothing
  // until it is pushed. The other pushes that create objects keep the same order.
  collectIfDue(L);
  makeRoom(L);
  pushString(L, luaS_newlstr(L, s, len));
}

void lua_pushstring(lua_State* L, const char* s) {
  if (s == nullptr) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, s, strlen(s));
  }
}

void lua_pushlwstring(lua_State* L, const lua_WChar* s, size_t len) {
  collectIfDue(L);
  makeRoom(L);
  pushString(L, luaS_newlwstr(L, s, len));
}

void lua_pushwstring(lua_State* L, const lua_WChar* s) {
  if (s == nullptr) {
    lua_pushnil(L);
    return;
  }
  size_t n = 0;
  while (s[n] != 0) n++;
  lua_pushlwstring(L, s, n);
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  collectIfDue(L);
  makeRoom(L);
  return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* text = lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  return text;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
  collectIfDue(L);
  // The closure is created while the n values are still on the stack, which keeps them reachable.
  // Only then are they popped and copied, the lowest one becoming upvalue 1.
  Closure* cl = luaF_newCclosure(L, n);
  cl->hostFunction = fn;
  cl->env = *globalsOf(L);
  L->top -= n;
  for (int i = 0; i < n; i++) cl->cupvalue()[i] = L->top[i];
  makeRoom(L);
  setClosure(L->top, cl);
  L->top++;
}

void lua_pushboolean(lua_State* L, int b) {
  makeRoom(L);
  setBool(L->top++, b != 0);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
  makeRoom(L);
  setPointer(L->top++, p);
}

void lua_pushboxedpointer(lua_State* L, void* p) {
  collectIfDue(L);
  makeRoom(L);
  UserBlock* u = luaS_newudata(L, sizeof(void*));
  // The marker takes the place of the real length, so code that reads a userdata's length must
  // check for UDATA_BOXED first. lua_touserdata relies on it to unwrap the pointer.
  u->length = UDATA_BOXED;
  *static_cast<void**>(u->block()) = p;
  setUserdata(L->top, u);
  L->top++;
}

void* lua_newuserdata(lua_State* L, size_t size) {
  collectIfDue(L);
  makeRoom(L);
  UserBlock* u = luaS_newudata(L, size);
  setUserdata(L->top, u);
  L->top++;
  return u->block();
}

void lua_newtable(lua_State* L) {
  collectIfDue(L);
  makeRoom(L);
  setTable(L->top, luaH_new(L, 0, 0));
  L->top++;
}

// Pushes the running function's upvalues in order and returns their number. The running function
// must be a host function, since the values are read through cupvalue().
int lua_pushupvalues(lua_State* L) {
  Closure* running = closureOf(L->callRecord->func);
  int n = running->upvalueCount;
  // Reserves space for all the values at once, with LUA_MINSTACK slots to spare, so the loop can
  // push without checking.
  ensureStack(L, n + LUA_MINSTACK);
  for (int i = 0; i < n; i++) *L->top++ = running->cupvalue()[i];
  if (L->top >= L->callRecord->top) L->callRecord->top = L->top;
  return n;
}

// --- tables, metatables and environments ------------------------------------

void lua_gettable(lua_State* L, int idx) {
  // The result is held in a local first: the lookup may run script code that moves the stack, and
  // L->top must be read after it.
  Value v = luaV_gettable(L, valueAt(L, idx), L->top - 1);
  L->top[-1] = v;
}

void lua_rawget(lua_State* L, int idx) {
  Table* t = tableAt(L, idx);
  L->top[-1] = *luaH_get(t, L->top - 1);
}

void lua_rawgeti(lua_State* L, int idx, int n) { push(L, luaH_getnum(tableAt(L, idx), n)); }

void lua_settable(lua_State* L, int idx) {
  luaV_settable(L, valueAt(L, idx), L->top - 2, L->top - 1);
  L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
  // The table is found before anything is popped, so a negative index counts the key and value on
  // top of it.
  Table* t = tableAt(L, idx);
  *luaH_set(L, t, L->top - 2) = L->top[-1];
  L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
  Table* t = tableAt(L, idx);
  *luaH_setnum(L, t, n) = L->top[-1];
  L->top--;
}

// `key` is the index of the slot holding the key, not the key itself. Nothing is pushed, and *n is
// left alone when the entry is not a number.
int lua_rawgetnumber(lua_State* L, int idx, int key, lua_Number* n) {
  const Value* v = luaH_get(tableAt(L, idx), valueAt(L, key));
  if (!isNumber(v)) return 0;
  *n = numberOf(v);
  return 1;
}

void lua_rawsetnumber(lua_State* L, int idx, int key, lua_Number n) {
  Table* t = tableAt(L, idx);
  setNumber(luaH_set(L, t, valueAt(L, key)), n);
}

// Counts the non-nil values from key 1 up to the first nil, ignoring any declared size. With an
// array part of 4 whose fourth value is nil the result is 3; with all 4 filled and key 5 stored
// elsewhere it goes on to 5.
int lua_rawcount(lua_State* L, int idx) {
  Table* t = tableAt(L, idx);
  int n = 0;
  while (n < t->arraySize && !isNil(&t->arrayPart[n])) n++;
  if (n < t->arraySize) return n;
  while (n < INT_MAX && !isNil(luaH_getnum(t, n + 1))) n++;
  return n;
}

namespace {
// The slot holding a list's declared size (see lua_rawlistsize), with the
// table that holds it; null when the list declares none.
Value* declaredSizeSlot(lua_State* L, Table* list, const Value* listValue, int nKey, int sizes, Table** holder,
                        int* where) {
  const Value* field = luaH_get(list, valueAt(L, nKey));
  // A number in the list's own field wins over the sizes table unless it is negative: with -1
  // there, the search goes on to the table at `sizes`, which is keyed by the list itself.
  if (isNumber(field) && static_cast<int>(numberOf(field)) >= 0) {
    *holder = list;
    *where = 1;
    // A number cannot be the shared nil value that failed lookups return, so this is a real entry
    // and callers may write to it.
    return const_cast<Value*>(field);
  }
  const Value* table = valueAt(L, sizes);
  if (!isTable(table)) return nullptr;
  const Value* stored = luaH_get(tableOf(table), listValue);
  if (!isNumber(stored)) return nullptr;
  *holder = tableOf(table);
  *where = 2;
  return const_cast<Value*>(stored);
}
}  // namespace

// Returns where the size was found: 1 for the list's field, 2 for the sizes table, 0 for neither,
// in which case *n is not set. Pass a non-zero result on to lua_rawsetlistsize to update the same
// place.
int lua_rawlistsize(lua_State* L, int idx, int nKey, int sizes, int* n) {
  const Value* listValue = valueAt(L, idx);
  if (!isTable(listValue)) luaG_runerror(L, "table expected");
  Table* holder;
  int where = 0;
  Value* slot = declaredSizeSlot(L, tableOf(listValue), listValue, nKey, sizes, &holder, &where);
  if (slot == nullptr) return 0;
  *n = static_cast<int>(numberOf(slot));
  return where;
}

void lua_rawsetlistsize(lua_State* L, int idx, int nKey, int sizes, int where, int n) {
  if (where == 1)
    setNumber(luaH_set(L, tableAt(L, idx), valueAt(L, nKey)), n);
  else
    setNumber(luaH_set(L, tableAt(L, sizes), valueAt(L, idx)), n);
}

// Appends the top value to a list with a declared size: size 3 becomes 4 and the value is stored
// at key 4. On success the value is popped. On 0 it stays on the stack and nothing has changed, so
// the caller can append in another way.
int lua_rawlistpush(lua_State* L, int idx, int nKey, int sizes) {
  const Value* listValue = valueAt(L, idx);
  if (!isTable(listValue)) luaG_runerror(L, "table expected");
  Table* list = tableOf(listValue);
  Table* holder;
  int where;
  Value* slot = declaredSizeSlot(L, list, listValue, nKey, sizes, &holder, &where);
  if (slot == nullptr) return 0;
  int size = static_cast<int>(numberOf(slot));
  // The sizes table may hold a negative number, which the lookup does not filter out there, and
  // size + 1 would overflow at INT_MAX.
  if (size < 0 || size == INT_MAX) return 0;
  // The size first, while its slot is still where it was found: storing
  // the value may resize the list.
  setNumber(slot, size + 1);
  // The size was written straight into its slot and not through luaH_set, so the holder's
  // absentEvents is reset by hand.
  holder->absentEvents = 0;
  *luaH_setnum(L, list, size + 1) = L->top[-1];
  L->top--;
  return 1;
}

// Removes the last value of a list with a declared size: size 3 becomes 2, list[3] is pushed and
// its entry set to nil. Returns 1 then, 0 for an empty list and -1 when no usable size is
// declared; in the last two cases nothing is pushed.
int lua_rawlistpop(lua_State* L, int idx, int nKey, int sizes) {
  const Value* listValue = valueAt(L, idx);
  if (!isTable(listValue)) luaG_runerror(L, "table expected");
  Table* list = tableOf(listValue);
  Table* holder;
  int where;
  Value* slot = declaredSizeSlot(L, list, listValue, nKey, sizes, &holder, &where);
  if (slot == nullptr) return -1;
  int size = static_cast<int>(numberOf(slot));
  if (size < 0) return -1;
  if (size == 0) return 0;
  setNumber(slot, size - 1);
  holder->absentEvents = 0;
  makeRoom(L);
  const Value* last = luaH_getnum(list, size);
  *L->top = *last;
  L->top++;
  // A missing key yields the shared nil value, which must never be written to. The value was
  // copied to the stack before its entry is cleared.
  if (last != nilValue()) setNil(const_cast<Value*>(last));
  return 1;
}

void lua_rawmove(lua_State* L, int idx, int from, int to, int count) {
  Table* t = tableAt(L, idx);
  if (count <= 0 || from == to) return;
  // Computed in 64 bits because the sum can pass the int range: from 2147483647 with a count of 2
  // ends at 2147483648 and is refused.
  int64_t lastFrom = static_cast<int64_t>(from) + count - 1, lastTo = static_cast<int64_t>(to) + count - 1;
  if (lastFrom > INT_MAX || lastTo > INT_MAX) luaG_runerror(L, "list index out of range");
  luaH_move(L, t, from, to, count);
}

void lua_setloopsteppers(lua_State* L, lua_CFunction next, lua_CFunction inext) {
  globalOf(L)->nextStepper = next;
  globalOf(L)->indexStepper = inext;
}

int lua_next(lua_State* L, int idx) {
  Table* t = tableAt(L, idx);
  // The key at the top is replaced by the next key and its value goes into the slot above, so that
  // slot must exist first. At the end of the table the key is popped and nothing is left.
  makeRoom(L);
  if (luaH_next(L, t, L->top - 1)) {
    L->top++;
    return 1;
  }
  L->top--;
  return 0;
}

int lua_getmetatable(lua_State* L, int objindex) {
  const Value* o = slotAt(L, objindex);
  Table* mt = o != nullptr ? luaT_getmetatableany(L, o) : nullptr;
  if (mt == nullptr) return 0;
  makeRoom(L);
  setTable(L->top, mt);
  L->top++;
  return 1;
}

// The metatable is popped even when the target is neither a table nor userdata and the result is
// 0. A value that is neither nil nor a table raises an error instead.
int lua_setmetatable(lua_State* L, int objindex) {
  Value* o = const_cast<Value*>(valueAt(L, objindex));
  const Value* mt = L->top - 1;
  // nil stands for the default metatable.
  Table* chosen = isNil(mt) ? globalOf(L)->defaultMetatable : isTable(mt) ? tableOf(mt) : nullptr;
  if (chosen == nullptr) luaG_runerror(L, "table expected");
  int accepted = 1;
  if (isTable(o)) {
    tableOf(o)->metatable = chosen;
  } else if (isUserdata(o)) {
    userdataOf(o)->metatable = chosen;
  } else {
    accepted = 0;
  }
  L->top--;
  return accepted;
}

void lua_gettypetable(lua_State* L, int tag) {
  if (tag < 0 || tag >= NUMTAGS) {
    lua_pushnil(L);
  } else {
    push(L, &globalOf(L)->typeTables[tag]);
  }
}

// A value that is not a table or a tag out of range is ignored without an error, but the value is
// popped all the same.
void lua_settypetable(lua_State* L, int tag) {
  const Value* t = L->top - 1;
  if (isTable(t) && tag >= 0 && tag < NUMTAGS) globalOf(L)->typeTables[tag] = *t;
  L->top--;
}

void lua_getfenv(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  push(L, isFunction(o) ? &closureOf(o)->env : globalsOf(L));
}

int lua_setfenv(lua_State* L, int idx) {
  const Value* o = valueAt(L, idx);
  // The target was resolved before this pop, so a negative index still counts the table. The
  // popped value stays readable at L->top because nothing has been pushed since.
  L->top--;
  if (!isTable(L->top) || !isFunction(o) || closureOf(o)->isHost) return 0;
  closureOf(o)->env = *L->top;
  return 1;
}

// --- calls and loading -----------------------------------------------------------

void lua_call(lua_State* L, int nargs, int nresults) {
  // The function lies below its arguments: with 2 arguments it is at top - 3. Errors pass through
  // to the nearest guarded call.
  callValue(L, L->top - (nargs + 1), nresults);
  coverResults(L, nresults);
}

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
  Value* handlerSlot = errfunc == 0 ? nullptr : slotAt(L, errfunc);
  // The handler is kept as an offset because the stack may move during the call. Offset 0 stands
  // for no handler.
  ptrdiff_t handler = handlerSlot == nullptr ? 0 : stackOffset(L, handlerSlot);
  CallArgs c{L->top - (nargs + 1), nresults};
  return runGuarded(L, callBody, &c, stackOffset(L, c.func), handler);
}

int lua_cpcall(lua_State* L, lua_CFunction func, void* ud) {
  HostCall c{func, ud};
  return runGuarded(L, hostCallBody, &c, stackOffset(L, L->top), 0);
}

int lua_load(lua_State* L, lua_Chunkreader reader, void* data, const char* chunkname) {
  InputStream in;
  luaZ_init(&in, reader, data, chunkname != nullptr ? chunkname : "?", L);
  // Byte 27 (escape) opens a precompiled chunk. It is only peeked at, so the loader still sees it.
  return parseGuarded(L, &in, luaZ_lookahead(&in) == 27);
}

// Raises the value on top of the stack. There is no return statement because luaG_errormsg does
// not come back.
int lua_error(lua_State* L) { luaG_errormsg(L); }

void lua_concat(lua_State* L, int n) {
  collectIfDue(L);
  if (n >= 2) {
    // The last argument is the position of the final operand counted from the base: with 5 values
    // on the stack it is 4. For n = 3 the top then drops by 2, leaving the result where the first
    // operand was. A single value is left as it is.
    luaV_concat(L, n, static_cast<int>(L->top - L->base) - 1);
    L->top -= n - 1;
  } else if (n == 0) {
    pushString(L, luaS_newlstr(L, nullptr, 0));
  }
}

// --- collector ----------------------------------------------------------------

int lua_getgcthreshold(lua_State* L) { return static_cast<int>(globalOf(L)->gcThreshold >> 10); }
// Whole kilobytes, rounded down: 2047 bytes read as 1.
int lua_getgccount(lua_State* L) { return static_cast<int>(globalOf(L)->bytesInUse >> 10); }

void lua_setgcthreshold(lua_State* L, int newthreshold) {
  size_t kb = newthreshold < 0 ? 0 : static_cast<size_t>(newthreshold);
  // A kilobyte count too large to shift is capped at the largest size, so it cannot wrap round to
  // a small threshold.
  globalOf(L)->gcThreshold = kb > (~static_cast<size_t>(0) >> 10) ? ~static_cast<size_t>(0) : kb << 10;
  collectIfDue(L);
  // A threshold at or below the current use collects at once, so setting 0 is a way to ask for a
  // collection.
  if (globalOf(L)->bytesInUse >= globalOf(L)->gcThreshold) luaC_collectgarbage(L);
}

const char* lua_version(void) { return LUA_VERSION; }
