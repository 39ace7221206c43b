/*
 * Builds Win32 mutexes and events out of a C++ mutex and a condition variable per object. Creation
 * goes through Open, which shares objects by name and counts their handles under gTableLock.
 * Waiting uses TryAcquire as the predicate of the condition variable; waits, releases and sets run
 * under the object's own lock and wake the waiters through it.
 */
#include "host/win32/sync.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/win32/window.h"

namespace {
struct TKernelObject {
  enum Kind { kMutex, kEvent } kind;
  std::string name;
  int handles = 0;  // open handles; the object goes with the last
  std::mutex lock;
  std::condition_variable cv;
  // mutex
  std::thread::id owner;
  // Nested acquisitions by the owner; 0 means the mutex is free.
  int depth = 0;
  // event
  bool manual = false;
  bool signalled = false;
};

std::mutex gTableLock;
std::map<std::string, TKernelObject*>& Named() {
  static auto* m = new std::map<std::string, TKernelObject*>;
  return *m;
}

TKernelObject* Open(TKernelObject::Kind kind, const char* name, bool* existed) {
  std::lock_guard<std::mutex> g(gTableLock);
  *existed = false;
  if (name && *name) {
    auto it = Named().find(name);
    if (it != Named().end()) {
      // One name cannot serve both kinds; the callers report the null as an invalid handle.
      if (it->second->kind != kind) return nullptr;
      it->second->handles++;
      *existed = true;
      return it->second;
    }
  }
  auto* o = new TKernelObject{};
  o->kind = kind;
  o->handles = 1;
  if (name && *name) {
    o->name = name;
    Named()[o->name] = o;
  }
  return o;
}

// Takes the object if that is possible now and never waits for it. The caller holds o->lock.
bool TryAcquire(TKernelObject* o) {
  if (o->kind == TKernelObject::kMutex) {
    if (o->depth == 0 || o->owner == std::this_thread::get_id()) {
      o->owner = std::this_thread::get_id();
      o->depth++;
      return true;
    }
    return false;
  }
  if (!o->signalled) return false;
  // An auto-reset event is used up by the wait it lets through; a manual one stays set.
  if (!o->manual) o->signalled = false;
  return true;
}
}  // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name) {
  bool existed;
  TKernelObject* o = Open(TKernelObject::kMutex, name, &existed);
  if (!o) {
    SetLastError(6);  // ERROR_INVALID_HANDLE: the name is an event
    return nullptr;
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  // An existing mutex keeps its owner; the caller has to wait for it.
  if (initialOwner && !existed) {
    std::lock_guard<std::mutex> g(o->lock);
    TryAcquire(o);
  }
  return o;
}

BOOL ReleaseMutex(HANDLE h) {
  auto* o = static_cast<TKernelObject*>(h);
  if (!o || o->kind != TKernelObject::kMutex) return FALSE;
  std::lock_guard<std::mutex> g(o->lock);
  if (o->depth == 0 || o->owner != std::this_thread::get_id()) return FALSE;
  // Two waits by the owner need two releases: depth goes 2, 1, 0, and only at 0 is a waiter woken.
  if (--o->depth == 0) {
    o->owner = std::thread::id();
    o->cv.notify_one();
  }
  return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
  bool existed;
  TKernelObject* o = Open(TKernelObject::kEvent, name, &existed);
  if (!o) {
    SetLastError(6);
    return nullptr;
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  // A shared event keeps the mode and state it was created with.
  if (!existed) {
    o->manual = manualReset;
    o->signalled = initialState;
  }
  return o;
}

BOOL SetEvent(HANDLE h) {
  auto* o = static_cast<TKernelObject*>(h);
  if (!o || o->kind != TKernelObject::kEvent) return FALSE;
  std::lock_guard<std::mutex> g(o->lock);
  o->signalled = true;
  if (o->manual)
    o->cv.notify_all();
  else
    o->cv.notify_one();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto* o = static_cast<TKernelObject*>(h);
  if (!o || o->kind != TKernelObject::kEvent) return FALSE;
  std::lock_guard<std::mutex> g(o->lock);
  o->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  auto* o = static_cast<TKernelObject*>(h);
  if (!o) return WAIT_FAILED;
  std::unique_lock<std::mutex> g(o->lock);
  if (ms == INFINITE) {
    o->cv.wait(g, [o] { return TryAcquire(o); });
    return WAIT_OBJECT_0;
  }
  // With ms 0 the predicate is still tried, so this serves as a poll.
  bool got = o->cv.wait_for(g, std::chrono::milliseconds(ms), [o] { return TryAcquire(o); });
  return got ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE h) {
  auto* o = static_cast<TKernelObject*>(h);
  if (!o) return FALSE;
  // Same lock as Open, so nobody can look up the name while its last handle goes.
  std::lock_guard<std::mutex> g(gTableLock);
  if (--o->handles > 0) return TRUE;
  if (!o->name.empty()) Named().erase(o->name);
  delete o;
  return TRUE;
}
