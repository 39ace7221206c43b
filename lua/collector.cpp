// Stop-the-world mark and sweep collector with weak tables and userdata
// finalizers.
#include "state.h"
#include "calls.h"
#include "table.h"
#include "allocator.h"
#include "strtable.h"
#include "function.h"
#include "collector.h"

namespace {

// Frees what can no longer be reached from the global state or a running thread. A collection
// marks from the roots through a gray list, queues unreached userdata that have a finalizer,
// clears weak table entries, closes the upvalues of dead threads, sweeps the object lists and the
// string table, and last calls the queued finalizers. GCState carries the gray and weak lists of
// one run, while the object lists and the byte count live in the shared GlobalState. The steps
// before the sweeps depend on mark bits that the sweeps reset, so their order matters. At closing,
// finalizers run first and the object lists are then freed regardless of marks.
struct GCState {
  GlobalState* g;
  lua_State* L;
  Collectable* gray;  // objects marked whose references are still to mark
  Table* weak;  // weak tables seen, cleared after marking
};

// A fixed object counts as marked even when MARKBIT is clear, so marking passes over it and does
// not follow its references.
inline bool ismarked(const Collectable* o) { return (o->mark & (MARKBIT | FIXEDBIT)) != 0; }

// Gives the address of the link that threads an object onto the gray list. Only these four types
// have one; markobject and propagate dereference the result, so a type that gets null here must be
// handled before it reaches them.
Collectable** gclistof(Collectable* o) {
  switch (o->tag) {
    case LUA_TTABLE: return &static_cast<Table*>(o)->grayNext;
    case LUA_TFUNCTION: return &static_cast<Closure*>(o)->grayNext;
    case LUA_TTHREAD: return &static_cast<lua_State*>(o)->grayNext;
    case LUA_TPROTO: return &static_cast<Proto*>(o)->grayNext;
    default: return nullptr;
  }
}

void markobject(GCState* st, Collectable* o);

// Strings, the most common references, are marked here; objects already
// marked cost no call.
inline void markvalue(GCState* st, const Value* v) {
  if (!isCollectable(v)) return;
  Collectable* o = gcOf(v);
  if (ismarked(o)) return;
  if (isString(v) || isWString(v)) {
    o->mark |= MARKBIT;
    return;
  }
  markobject(st, o);
}

void markobject(GCState* st, Collectable* o) {
  if (o == nullptr || ismarked(o)) return;
  // The bit is set before any reference is followed. That ends cycles and puts an object on the
  // gray list at most once per collection.
  o->mark |= MARKBIT;
  switch (o->tag) {
    case LUA_TSTRING:
    case LUA_TWSTRING: return;
    case LUA_TUSERDATA: {
      Table* mt = static_cast<UserBlock*>(o)->metatable;
      if (mt) markobject(st, mt);
      return;
    }
    case LUA_TUPVAL: markvalue(st, static_cast<UpvalueCell*>(o)->slot); return;
    default: {
      // Tables, functions, threads and prototypes are queued rather than entered, so long chains
      // of them do not deepen the C++ stack.
      Collectable** l = gclistof(o);
      *l = st->gray;
      st->gray = o;
    }
  }
}

// Returns the weak mode bits: 1 keys, 2 values.
int weakmode(GCState* st, Table* h) {
  // A table without a metatable, or whose mode entry is not a string, is strong. A mode of "kv"
  // gives 3.
  if (h->metatable == nullptr) return 0;
  const Value* mode = luaH_getstr(h->metatable, st->g->eventNames[EV_MODE]);
  if (!isString(mode)) return 0;
  int m = 0;
  if (strchr(stringBytes(mode), 'k')) m |= 1;
  if (strchr(stringBytes(mode), 'v')) m |= 2;
  return m;
}

// Strings are values for weak tables: marking them keeps them.
void markweakref(GCState* st, Value* v, bool weak) {
  if (!weak || isString(v) || isWString(v)) markvalue(st, v);
}

void traversetable(GCState* st, Table* h) {
  if (h->metatable) markobject(st, h->metatable);
  int mode = weakmode(st, h);
  if (mode) {
    // The gray link can be reused for the weak list because propagate has already taken this table
    // off the gray list.
    h->grayNext = st->weak;
    st->weak = h;
    // The mode is kept in bits 4 and 8 of the mark byte, so clearweak need not look it up again.
    // Mode 2 (weak values) is stored as 8, and (8 >> 2) & 3 gives 2 back.
    h->mark = static_cast<uint8_t>((h->mark & ~(4 | 8)) | (mode << 2));
  }
  // The objects a few slots ahead are fetched early: in a large table of
  // strings each mark is otherwise a cache miss of its own, one after the
  // other.
  constexpr int kAhead = 8;
  for (int i = 0; i < h->arraySize; i++) {
    if (i + kAhead < h->arraySize && isCollectable(&h->arrayPart[i + kAhead])) __builtin_prefetch(gcOf(&h->arrayPart[i + kAhead]), 1);
    markweakref(st, &h->arrayPart[i], mode & 2);
  }
  // This loop runs downwards, so the slots ahead are the ones with lower indexes.
  for (int i = (1 << h->logNodes) - 1; i >= 0; i--) {
    if (i >= kAhead) {
      const Node* ahead = &h->nodes[i - kAhead];
      if (isCollectable(&ahead->key)) __builtin_prefetch(gcOf(&ahead->key), 1);
      if (isCollectable(&ahead->value)) __builtin_prefetch(gcOf(&ahead->value), 1);
    }
    Node* n = &h->nodes[i];
    if (isNil(&n->value)) {
      // An entry without a value must not keep its key alive. The dead tag stops later passes from
      // following a pointer whose object may be freed by this sweep.
      if (isCollectable(&n->key)) n->key.tag = LUA_TDEADKEY;
      continue;
    }
    markweakref(st, &n->key, mode & 1);
    markweakref(st, &n->value, mode & 2);
  }
}

void traverseproto(GCState* st, Proto* f) {
  if (f->source) markobject(st, f->source);
  for (int i = 0; i < f->constantCount; i++) markvalue(st, &f->constants[i]);
  for (int i = 0; i < f->upvalueNameCount; i++)
    if (f->upvalueNames[i]) markobject(st, f->upvalueNames[i]);
  for (int i = 0; i < f->childCount; i++)
    if (f->children[i]) markobject(st, f->children[i]);
  for (int i = 0; i < f->localVarCount; i++)
    if (f->localVars[i].localName) markobject(st, f->localVars[i].localName);
}

void traverseclosure(GCState* st, Closure* cl) {
  markvalue(st, &cl->env);
  // Host closures hold their upvalues as values of their own; script closures point to upvalue
  // cells, which are objects to be marked themselves.
  if (cl->isHost) {
    for (int i = 0; i < cl->upvalueCount; i++) markvalue(st, &cl->cupvalue()[i]);
    return;
  }
  if (cl->proto) markobject(st, cl->proto);
  for (int i = 0; i < cl->upvalueCount; i++)
    if (cl->lupvalue()[i]) markobject(st, cl->lupvalue()[i]);
}

void traversestack(GCState* st, lua_State* l) {
  // Shrinking comes before the loops, which read the stack bounds afresh afterwards.
  if (!l->dead && l->stack != nullptr) shrinkStacks(l, st->L);
  markvalue(st, globalsOf(l));
  // A running script frame keeps the top at its frame limit, so every live
  // register lies below the top; what lies above is stale.
  for (StackSlot o = l->stack; o < l->top; o++) markvalue(st, o);
  // Stale slots are wiped because they were not marked: otherwise they could still refer to
  // objects that the sweep frees.
  for (StackSlot o = l->top; o <= l->stackLimit; o++) setNil(o);
  // An open cell is still linked into this thread's list, so it must survive even when no closure
  // reaches it. Its value is a slot of this stack, hence the bit alone is set.
  for (UpvalueCell* uv = l->openUpvalues; uv != nullptr; uv = uv->opennext) uv->mark |= MARKBIT;
}

void propagate(GCState* st) {
  while (st->gray) {
    Collectable* o = st->gray;
    // The object is unlinked before it is traversed, since traversetable may overwrite the same
    // link to build the weak list.
    st->gray = *gclistof(o);
    switch (o->tag) {
      case LUA_TTABLE: traversetable(st, static_cast<Table*>(o)); break;
      case LUA_TFUNCTION: traverseclosure(st, static_cast<Closure*>(o)); break;
      case LUA_TTHREAD: traversestack(st, static_cast<lua_State*>(o)); break;
      case LUA_TPROTO: traverseproto(st, static_cast<Proto*>(o)); break;
      default: break;
    }
  }
}

bool iscleared(const Value* o) {
  if (!isCollectable(o) || isString(o) || isWString(o)) return false;
  return !ismarked(gcOf(o));
}

// Removes entries whose weak side was not marked. It has to follow separateudata: userdata kept
// for their finalizers are marked by then, so weak entries that refer to them stay for this cycle.
void clearweak(GCState* st) {
  for (Table* h = st->weak; h != nullptr; h = static_cast<Table*>(h->grayNext)) {
    int mode = (h->mark >> 2) & 3;
    // Array slots have integer keys, so only weak values matter here.
    if (mode & 2)
      for (int i = 0; i < h->arraySize; i++)
        if (iscleared(&h->arrayPart[i])) setNil(&h->arrayPart[i]);
    for (int i = (1 << h->logNodes) - 1; i >= 0; i--) {
      Node* n = &h->nodes[i];
      if (isNil(&n->value)) continue;
      if (((mode & 1) && iscleared(&n->key)) || ((mode & 2) && iscleared(&n->value))) {
        setNil(&n->value);
        if (isCollectable(&n->key)) n->key.tag = LUA_TDEADKEY;
      }
    }
    h->mark = static_cast<uint8_t>(h->mark & ~(4 | 8));
  }
}

void markroots(GCState* st, lua_State* L) {
  GlobalState* g = st->g;
  markobject(st, g->defaultMetatable);
  for (int i = 0; i < NUMTAGS; i++) markvalue(st, &g->typeTables[i]);
  markvalue(st, &g->registryTable);
  markobject(st, g->mainThread);
  markobject(st, L);
  // The queue can hold userdata from before, for instance when one finalizer triggers a collection
  // while others still wait or when a finalizer threw. They are on no other list and must stay
  // alive.
  for (Collectable* u = g->finalizeQueue; u; u = u->gcnext) markobject(st, u);
  propagate(st);
}

bool hasgctm(GlobalState* g, UserBlock* u) {
  Table* mt = u->metatable;
  return mt != nullptr && !isNil(luaH_getstr(mt, g->eventNames[EV_GC]));
}

// Unreached userdata with a finalizer move to the finalizer list and stay
// alive (with what they reach) until it has run.
void separateudata(GCState* st) {
  GlobalState* g = st->g;
  Collectable** p = &g->allUserdata;
  // New entries go to the tail, behind userdata already waiting.
  Collectable** lastcollected = &g->finalizeQueue;
  while (*lastcollected) lastcollected = &(*lastcollected)->gcnext;
  Collectable* curr;
  while ((curr = *p) != nullptr) {
    UserBlock* u = static_cast<UserBlock*>(curr);
    // Userdata that had their finalizer called stay on the normal list, where the sweep frees them
    // once unreached; the finalizer is not called a second time.
    if (ismarked(curr) || (curr->mark & FINALIZEDBIT) || !hasgctm(g, u)) {
      p = &curr->gcnext;
      continue;
    }
    *p = curr->gcnext;
    curr->gcnext = nullptr;
    *lastcollected = curr;
    lastcollected = &curr->gcnext;
  }
  // A finalizer may use its userdata and what hangs from it, so marking is taken up again for the
  // queue. Weak tables first reached now join the weak list too.
  for (Collectable* u = g->finalizeQueue; u; u = u->gcnext) markobject(st, u);
  propagate(st);
}

void freeobj(lua_State* L, Collectable* o) {
  switch (o->tag) {
    case LUA_TPROTO: luaF_freeproto(L, static_cast<Proto*>(o)); break;
    case LUA_TFUNCTION: luaF_freeclosure(L, static_cast<Closure*>(o)); break;
    case LUA_TUPVAL: luaM_realloc(L, o, sizeof(UpvalueCell), 0); break;
    case LUA_TTABLE: luaH_free(L, static_cast<Table*>(o)); break;
    case LUA_TTHREAD: freeThread(L, static_cast<lua_State*>(o)); break;
    case LUA_TSTRING:
    // String and userdata blocks vary in length, so their size is worked out from the object
    // before the block is released.
    case LUA_TWSTRING: luaM_realloc(L, o, stringBlockSize(static_cast<StringObj*>(o)), 0); break;
    case LUA_TUSERDATA: luaM_realloc(L, o, userdataBlockSize(static_cast<UserBlock*>(o)), 0); break;
    default: break;
  }
}

// Walks by the address of the link, so an object can be unhooked without a pointer to its
// predecessor. Survivors lose MARKBIT and are ready for the next cycle; with `all` the marks are
// ignored.
void sweeplist(lua_State* L, Collectable** p, bool all) {
  Collectable* curr;
  while ((curr = *p) != nullptr) {
    if (!all && ismarked(curr)) {
      curr->mark = static_cast<uint8_t>(curr->mark & ~MARKBIT);
      p = &curr->gcnext;
    } else {
      *p = curr->gcnext;
      freeobj(L, curr);
    }
  }
}

void sweepstrings(lua_State* L, bool all) {
  StringTable* tb = &globalOf(L)->strings;
  for (int i = 0; i < tb->size; i++) {
    prefetchBucketAhead(*tb, i);
    Collectable** p = &tb->buckets[i];
    Collectable* curr;
    while ((curr = *p) != nullptr) {
      // FIXEDBIT outranks `all` here: a fixed string stays in its bucket either way.
      if (curr->mark & FIXEDBIT || (!all && (curr->mark & MARKBIT))) {
        curr->mark = static_cast<uint8_t>(curr->mark & ~MARKBIT);
        p = &curr->gcnext;
      } else {
        *p = curr->gcnext;
        tb->nuse--;
        freeobj(L, curr);
      }
    }
  }
}

// Dead threads hand the values of their open upvalues to the upvalues that
// live on, before anything is freed.
void closedeadthreads(GlobalState* g) {
  // Marks decide which threads are dead, so this needs finished marking and must come before the
  // sweep of the threads, which resets them. Closing from the stack's first slot covers every open
  // upvalue of the thread.
  for (Collectable* o = g->allThreads; o; o = o->gcnext)
    if (o->tag == LUA_TTHREAD && !ismarked(o)) {
      lua_State* l1 = static_cast<lua_State*>(o);
      luaF_close(l1, l1->stack);
    }
}

void checksizes(lua_State* L) {
  GlobalState* g = globalOf(L);
  // Halves the table at most once per collection, when it is under a quarter full. With 4096
  // buckets, 1000 strings are below 1024 and bring it to 2048, if the minimum allows.
  if (g->strings.nuse < static_cast<uint32_t>(g->strings.size / 4) && g->strings.size > MIN_STRING_BUCKETS * 2)
    luaS_resize(L, g->strings.size / 2, true);
  if (g->scratch.size > 64) {
    size_t newsize = g->scratch.size / 2;
    void* nb = tryRealloc(L, g->scratch.buffer, g->scratch.size, newsize);
    // Shrinking is optional: on failure the old buffer and its size remain in force.
    if (nb != nullptr) {
      g->scratch.buffer = static_cast<char*>(nb);
      g->scratch.size = newsize;
    }
  }
}

void callGCTM(lua_State* L) {
  GlobalState* g = globalOf(L);
  while (g->finalizeQueue) {
    Collectable* o = g->finalizeQueue;
    UserBlock* u = static_cast<UserBlock*>(o);
    // The userdata returns to the normal list and gets its flag before the call. If the finalizer
    // throws, it is already off the queue, and the rest wait for the next run.
    g->finalizeQueue = o->gcnext;
    o->gcnext = g->allUserdata;
    g->allUserdata = o;
    o->mark |= FINALIZEDBIT;
    Table* mt = u->metatable;
    const Value* tm = mt ? luaH_getstr(mt, g->eventNames[EV_GC]) : nilValue();
    if (isFunction(tm)) {
      ensureStack(L, 2);
      StackSlot top = L->top;
      copyValue(L->top, tm);
      setUserdata(L->top + 1, u);
      L->top += 2;
      try {
        callValue(L, L->top - 2, 0);
      } catch (...) {
        L->top = top;
        throw;
      }
      L->top = top;
    }
  }
}

}  // namespace

void luaC_collectgarbage(lua_State* L) {
  GlobalState* g = globalOf(L);
  // Stops a collection from starting inside another one or while the state is closing.
  if (g->gcRunning || g->closing) return;
  g->gcRunning = 1;
  GCState st{g, L, nullptr, nullptr};
  markroots(&st, L);
  separateudata(&st);
  clearweak(&st);
  closedeadthreads(g);
  sweepstrings(L, false);
  sweeplist(L, &g->allObjects, false);
  sweeplist(L, &g->allThreads, false);
  sweeplist(L, &g->allUserdata, false);
  // Queued userdata are off the list just swept, so their marks are reset here. A mark left over
  // would make the next cycle take the object as done and miss what it refers to; the main thread
  // and default metatable are reset for the same reason.
  for (Collectable* u = g->finalizeQueue; u; u = u->gcnext) u->mark = static_cast<uint8_t>(u->mark & ~MARKBIT);
  g->mainThread->mark = static_cast<uint8_t>(g->mainThread->mark & ~MARKBIT);
  if (g->defaultMetatable) g->defaultMetatable->mark = static_cast<uint8_t>(g->defaultMetatable->mark & ~MARKBIT);
  checksizes(L);
  // The next collection is due when usage doubles: 10 MB left after this one sets the limit at 20
  // MB.
  g->gcThreshold = 2 * g->bytesInUse;
  // Reset before the finalizers run, because they are ordinary calls that may allocate and start a
  // collection of their own.
  g->gcRunning = 0;
  callGCTM(L);
}

// New objects must be reachable from a root before this is called, or the collection may free
// them. The stress build collects on each call, which brings such mistakes out early.
void collectIfDue(lua_State* L) {
#ifdef SKV_LUA_GC_STRESS
  luaC_collectgarbage(L);
#else
  if (globalOf(L)->bytesInUse >= globalOf(L)->gcThreshold) luaC_collectgarbage(L);
#endif
}

// Closing: every userdata with a finalizer gets it, then all is freed.
void runAllFinalizers(lua_State* L) {
  // Works like separateudata but without the mark test, so userdata still in use are queued as
  // well. Those already finalized are left where they are.
  GlobalState* g = globalOf(L);
  Collectable** p = &g->allUserdata;
  Collectable** last = &g->finalizeQueue;
  while (*last) last = &(*last)->gcnext;
  Collectable* curr;
  while ((curr = *p) != nullptr) {
    if ((curr->mark & FINALIZEDBIT) || !hasgctm(g, static_cast<UserBlock*>(curr))) {
      p = &curr->gcnext;
      continue;
    }
    *p = curr->gcnext;
    curr->gcnext = nullptr;
    *last = curr;
    last = &curr->gcnext;
  }
  callGCTM(L);
}

void freeAllObjects(lua_State* L) {
  GlobalState* g = globalOf(L);
  // Closing writes to upvalue cells, so it has to happen while they still exist.
  closedeadthreads(g);
  sweeplist(L, &g->allObjects, true);
  sweeplist(L, &g->allThreads, true);
  sweeplist(L, &g->allUserdata, true);
  // Userdata still waiting here are not on allUserdata and need a sweep of their own.
  sweeplist(L, &g->finalizeQueue, true);
  sweepstrings(L, true);
}
