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

// Frees what the roots no longer reach, in one uninterrupted cycle. Marking sets a bit on reached
// objects and queues those with many references on a gray list, which is worked off in a loop
// instead of by deep recursion. Then unreached userdata with finalizers are revived, weak tables
// lose dead entries and dead threads close their upvalues. These steps read the marks, so they
// must stay ahead of the sweep, which frees unmarked objects and clears the marks for the next
// cycle. Finalizers run last, when the lists are consistent again.
struct GCState {
  global_State* g;
  lua_State* L;
  GCObject* gray;  // objects marked whose references are still to mark
  Table* weak;  // weak tables seen, cleared after marking
};

// Fixed objects count as marked, so markobject does not enter them and a normal sweeplist keeps
// them.
inline bool ismarked(const GCObject* o) { return (o->marked & (MARKBIT | FIXEDBIT)) != 0; }

GCObject** gclistof(GCObject* o) {
  switch (o->tt) {
    case LUA_TTABLE: return &static_cast<Table*>(o)->gclist;
    case LUA_TFUNCTION: return &static_cast<Closure*>(o)->gclist;
    case LUA_TTHREAD: return &static_cast<lua_State*>(o)->gclist;
    case LUA_TPROTO: return &static_cast<Proto*>(o)->gclist;
    default: return nullptr;
  }
}

void markobject(GCState* st, GCObject* o);

void markvalue(GCState* st, const Value* v) {
  if (isCollectable(v)) markobject(st, gcOf(v));
}

void markobject(GCState* st, GCObject* o) {
  if (o == nullptr || ismarked(o)) return;
  // Set before queuing, so cycles end and an object is queued at most once.
  o->marked |= MARKBIT;
  switch (o->tt) {
    case LUA_TSTRING:
    case LUA_TWSTRING: return;
    case LUA_TUSERDATA: {
      Table* mt = static_cast<Udata*>(o)->metatable;
      if (mt) markobject(st, mt);
      return;
    }
    // v is a stack slot while the upvalue is open and its own storage once closed; either way the
    // current value is marked.
    case LUA_TUPVAL: markvalue(st, static_cast<UpVal*>(o)->v); return;
    default: {
      GCObject** l = gclistof(o);
      *l = st->gray;
      st->gray = o;
    }
  }
}

// Returns the weak mode bits: 1 keys, 2 values.
int weakmode(GCState* st, Table* h) {
  if (h->metatable == nullptr) return 0;
  const Value* mode = luaH_getstr(h->metatable, st->g->tmname[TM_MODE]);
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
    // The table has just left the gray list, so its gclist link is free to chain the weak list.
    h->gclist = st->weak;
    st->weak = h;
    // Keeps the mode for clearweak in two bits of marked: weak keys give 1 << 2 = 4, weak values 2
    // << 2 = 8, both together 12.
    h->marked = static_cast<uint8_t>((h->marked & ~(4 | 8)) | (mode << 2));
  }
  for (int i = 0; i < h->sizearray; i++) markweakref(st, &h->array[i], mode & 2);
  for (int i = (1 << h->lsizenode) - 1; i >= 0; i--) {
    Node* n = &h->node[i];
    if (isNil(&n->val)) {
      // An entry without a value does not keep its key alive. The dead tag stops the collector
      // from following a key that may be freed, while the node stays in place.
      if (isCollectable(&n->key)) n->key.tag = LUA_TDEADKEY;
      continue;
    }
    markweakref(st, &n->key, mode & 1);
    markweakref(st, &n->val, mode & 2);
  }
}

void traverseproto(GCState* st, Proto* f) {
  if (f->source) markobject(st, f->source);
  for (int i = 0; i < f->sizek; i++) markvalue(st, &f->k[i]);
  for (int i = 0; i < f->sizeupvalues; i++)
    if (f->upvalues[i]) markobject(st, f->upvalues[i]);
  for (int i = 0; i < f->sizep; i++)
    if (f->p[i]) markobject(st, f->p[i]);
  for (int i = 0; i < f->sizelocvars; i++)
    if (f->locvars[i].varname) markobject(st, f->locvars[i].varname);
}

void traverseclosure(GCState* st, Closure* cl) {
  markvalue(st, &cl->g);
  if (cl->isC) {
    for (int i = 0; i < cl->nupvalues; i++) markvalue(st, &cl->cupvalue()[i]);
    return;
  }
  if (cl->p) markobject(st, cl->p);
  for (int i = 0; i < cl->nupvalues; i++)
    if (cl->lupvalue()[i]) markobject(st, cl->lupvalue()[i]);
}

void traversestack(GCState* st, lua_State* l) {
  // Must come before the loops below, since shrinking can move the stack.
  if (!l->dead && l->stack != nullptr) luaD_tryshrink(l, st->L);
  markvalue(st, gt(l));
  // A running script frame keeps the top at its frame limit, so every live
  // register lies below the top; what lies above is stale.
  for (StackSlot o = l->stack; o < l->top; o++) markvalue(st, o);
  // Clearing stale slots keeps a later cycle from marking freed objects if the top rises over
  // them.
  for (StackSlot o = l->top; o <= l->stack_last; o++) setNil(o);
  // These upvalues are linked in the thread's list, so they must survive the sweep even when no
  // closure holds them.
  for (UpVal* uv = l->openupval; uv != nullptr; uv = uv->opennext) uv->marked |= MARKBIT;
}

void propagate(GCState* st) {
  while (st->gray) {
    GCObject* o = st->gray;
    st->gray = *gclistof(o);
    switch (o->tt) {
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

// Removes entries whose weak side was not marked and turns the mode bits off again. It runs after
// separateudata, so an object revived for a finalizer counts as alive and keeps its entry.
void clearweak(GCState* st) {
  for (Table* h = st->weak; h != nullptr; h = static_cast<Table*>(h->gclist)) {
    int mode = (h->marked >> 2) & 3;
    if (mode & 2)
      for (int i = 0; i < h->sizearray; i++)
        if (iscleared(&h->array[i])) setNil(&h->array[i]);
    for (int i = (1 << h->lsizenode) - 1; i >= 0; i--) {
      Node* n = &h->node[i];
      if (isNil(&n->val)) continue;
      if (((mode & 1) && iscleared(&n->key)) || ((mode & 2) && iscleared(&n->val))) {
        setNil(&n->val);
        if (isCollectable(&n->key)) n->key.tag = LUA_TDEADKEY;
      }
    }
    h->marked = static_cast<uint8_t>(h->marked & ~(4 | 8));
  }
}

void markroots(GCState* st, lua_State* L) {
  global_State* g = st->g;
  markobject(st, g->defaultmeta);
  for (int i = 0; i < NUMTAGS; i++) markvalue(st, &g->typetables[i]);
  markvalue(st, &g->registry);
  markobject(st, g->mainthread);
  markobject(st, L);
  for (GCObject* u = g->tmudata; u; u = u->gcnext) markobject(st, u);
  propagate(st);
}

bool hasgctm(global_State* g, Udata* u) {
  Table* mt = u->metatable;
  return mt != nullptr && !isNil(luaH_getstr(mt, g->tmname[TM_GC]));
}

// Unreached userdata with a finalizer move to the finalizer list and stay
// alive (with what they reach) until it has run.
void separateudata(GCState* st) {
  global_State* g = st->g;
  GCObject** p = &g->rootudata;
  GCObject** lastcollected = &g->tmudata;
  while (*lastcollected) lastcollected = &(*lastcollected)->gcnext;
  GCObject* curr;
  while ((curr = *p) != nullptr) {
    Udata* u = static_cast<Udata*>(curr);
    // FINALIZEDBIT shuts out userdata whose finalizer has had its turn; when next unreached, they
    // are simply swept.
    if (ismarked(curr) || (curr->marked & FINALIZEDBIT) || !hasgctm(g, u)) {
      p = &curr->gcnext;
      continue;
    }
    *p = curr->gcnext;
    curr->gcnext = nullptr;
    *lastcollected = curr;
    lastcollected = &curr->gcnext;
  }
  // Marking resumes here because a finalizer may use anything its userdata refers to.
  for (GCObject* u = g->tmudata; u; u = u->gcnext) markobject(st, u);
  propagate(st);
}

void freeobj(lua_State* L, GCObject* o) {
  switch (o->tt) {
    case LUA_TPROTO: luaF_freeproto(L, static_cast<Proto*>(o)); break;
    case LUA_TFUNCTION: luaF_freeclosure(L, static_cast<Closure*>(o)); break;
    case LUA_TUPVAL: luaM_realloc(L, o, sizeof(UpVal), 0); break;
    case LUA_TTABLE: luaH_free(L, static_cast<Table*>(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, static_cast<lua_State*>(o)); break;
    case LUA_TSTRING:
    case LUA_TWSTRING: luaM_realloc(L, o, luaS_size(static_cast<TString*>(o)), 0); break;
    case LUA_TUSERDATA: luaM_realloc(L, o, luaS_udsize(static_cast<Udata*>(o)), 0); break;
    default: break;
  }
}

void sweeplist(lua_State* L, GCObject** p, bool all) {
  GCObject* curr;
  while ((curr = *p) != nullptr) {
    if (!all && ismarked(curr)) {
      curr->marked = static_cast<uint8_t>(curr->marked & ~MARKBIT);
      p = &curr->gcnext;
    } else {
      *p = curr->gcnext;
      freeobj(L, curr);
    }
  }
}

void sweepstrings(lua_State* L, bool all) {
  stringtable* tb = &G(L)->strt;
  for (int i = 0; i < tb->size; i++) {
    GCObject** p = &tb->hash[i];
    GCObject* curr;
    while ((curr = *p) != nullptr) {
      // Fixed strings, such as the reserved words, stay in the table without needing a mark.
      if (curr->marked & FIXEDBIT || (!all && (curr->marked & MARKBIT))) {
        curr->marked = static_cast<uint8_t>(curr->marked & ~MARKBIT);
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
void closedeadthreads(global_State* g) {
  for (GCObject* o = g->rootgc; o; o = o->gcnext)
    if (o->tt == LUA_TTHREAD && !ismarked(o)) {
      lua_State* l1 = static_cast<lua_State*>(o);
      // A live closure may share a variable on a dead thread's stack. The value was marked through
      // the upvalue, but the stack is about to be freed, so the value moves into the upvalue now.
      luaF_close(l1, l1->stack);
    }
}

void checksizes(lua_State* L) {
  global_State* g = G(L);
  if (g->strt.nuse < static_cast<uint32_t>(g->strt.size / 4) && g->strt.size > MINSTRTABSIZE * 2)
    luaS_resize(L, g->strt.size / 2, true);
  // The scratch buffer is halved per cycle rather than dropped: 200 bytes become 100, then 50,
  // where it stops.
  if (g->buff.size > 64) {
    size_t newsize = g->buff.size / 2;
    void* nb = luaM_tryrealloc(L, g->buff.buffer, g->buff.size, newsize);
    if (nb != nullptr) {
      g->buff.buffer = static_cast<char*>(nb);
      g->buff.size = newsize;
    }
  }
}

void callGCTM(lua_State* L) {
  global_State* g = G(L);
  while (g->tmudata) {
    GCObject* o = g->tmudata;
    Udata* u = static_cast<Udata*>(o);
    // The object goes back to the ordinary list and is flagged before the call, so a finalizer
    // that raises an error is not run again for it.
    g->tmudata = o->gcnext;
    o->gcnext = g->rootudata;
    g->rootudata = o;
    o->marked |= FINALIZEDBIT;
    Table* mt = u->metatable;
    const Value* tm = mt ? luaH_getstr(mt, g->tmname[TM_GC]) : nilValue();
    if (isFunction(tm)) {
      luaD_checkstack(L, 2);
      StackSlot top = L->top;
      copyValue(L->top, tm);
      setUserdata(L->top + 1, u);
      L->top += 2;
      try {
        luaD_call(L, L->top - 2, 0);
      } catch (...) {
        L->top = top;
        throw;
      }
      L->top = top;
    }
  }
}

}  // namespace

void luaC_link(lua_State* L, GCObject* o, uint8_t tt) {
  o->tt = tt;
  o->marked = 0;
  o->gcnext = G(L)->rootgc;
  G(L)->rootgc = o;
}

void luaC_collectgarbage(lua_State* L) {
  global_State* g = G(L);
  if (g->gcrunning || g->closing) return;
  g->gcrunning = 1;
  GCState st{g, L, nullptr, nullptr};
  markroots(&st, L);
  separateudata(&st);
  clearweak(&st);
  closedeadthreads(g);
  sweepstrings(L, false);
  sweeplist(L, &g->rootgc, false);
  sweeplist(L, &g->rootudata, false);
  // Entries of tmudata are not swept, so their marks are cleared by hand. A mark left on would
  // make the next markobject skip the object, and what it refers to could be freed.
  for (GCObject* u = g->tmudata; u; u = u->gcnext) u->marked = static_cast<uint8_t>(u->marked & ~MARKBIT);
  g->mainthread->marked = static_cast<uint8_t>(g->mainthread->marked & ~MARKBIT);
  if (g->defaultmeta) g->defaultmeta->marked = static_cast<uint8_t>(g->defaultmeta->marked & ~MARKBIT);
  checksizes(L);
  // The next cycle waits until the heap doubles: with nblocks at 1000 it starts at 2000.
  g->GCthreshold = 2 * g->nblocks;
  g->gcrunning = 0;
  // Comes after gcrunning is cleared, as finalizers run ordinary calls that may allocate and
  // collect.
  callGCTM(L);
}

// May free any object the roots do not reach, so a caller must first store new objects on a live
// stack or in a live object.
void luaC_checkGC(lua_State* L) {
#ifdef SKV_LUA_GC_STRESS
  luaC_collectgarbage(L);
#else
  if (G(L)->nblocks >= G(L)->GCthreshold) luaC_collectgarbage(L);
#endif
}

// Closing: every userdata with a finalizer gets it, then all is freed.
void luaC_callallgcTM(lua_State* L) {
  global_State* g = G(L);
  GCObject** p = &g->rootudata;
  GCObject** last = &g->tmudata;
  while (*last) last = &(*last)->gcnext;
  GCObject* curr;
  while ((curr = *p) != nullptr) {
    // Marks are ignored here: reachable userdata get their finalizer too, unless it has already
    // had its turn.
    if ((curr->marked & FINALIZEDBIT) || !hasgctm(g, static_cast<Udata*>(curr))) {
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

void luaC_freeall(lua_State* L) {
  global_State* g = G(L);
  // Upvalues are closed while the thread stacks still exist, since the sweeps free objects in list
  // order and not by dependency.
  closedeadthreads(g);
  sweeplist(L, &g->rootgc, true);
  sweeplist(L, &g->rootudata, true);
  sweeplist(L, &g->tmudata, true);
  sweepstrings(L, true);
}
