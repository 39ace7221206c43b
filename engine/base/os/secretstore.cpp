#include "engine/base/os/secretstore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/base/os/oslog.h"
#include "host/win32/terminate.h"

namespace {
const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.quellor.Skyvolt.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Without a session bus libsecret would try to start one (D-Bus autolaunch
// under X): a program must not leave a bus daemon behind, so no bus means
// no store.
bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// How long a caller waits for the store. An unlocked store answers within
// milliseconds; a locked one waits on its unlock prompt, for ever when
// nobody answers it.
constexpr int kAnswerWaitMs = 3000;
constexpr int kEndingWaitMs = 150;

enum class TSecretOp { kStore, kLookup, kClear };

// One call to the store. The caller may stop waiting for it: the worker
// owns it as much as the caller does.
struct TSecretRequest {
  TSecretOp op;
  TSecretKey key;
  std::string label;
  std::string secret;  // what a store saves, what a lookup found
  TSecretResult result = TSecretResult::kNoStore;
  std::string failure;  // why the store failed; logged by a caller still waiting
  bool done = false;
};

// Every call to libsecret is made on one thread of its own: a store that
// waits on a prompt (a locked keyring) holds up that thread, never the game.
// A caller waits a few seconds at most, less when the program is asked to
// end; while the store has not answered, further calls answer at once
// without it (changes are queued, the last one of each secret kept, so the
// store ends up as the player left it once it answers).
class TSecretWorker {
 public:
  // Never destroyed: a thread blocked in the store may outlive the program's
  // static objects.
  static TSecretWorker& Get() {
    static TSecretWorker* worker = new TSecretWorker();
    static TStopAtExit stop{worker};
    return *worker;
  }

  TSecretResult Run(const std::shared_ptr<TSecretRequest>& r) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mStopped) return TSecretResult::kNoStore;
    if (!mThread.joinable()) mThread = std::thread([this] { Loop(); });
    if (mCurrent || !mQueue.empty()) {
      if (r->op != TSecretOp::kLookup) Queue(r);
      return TSecretResult::kNoStore;
    }
    mQueue.push_back(r);
    mWake.notify_all();
    auto start = std::chrono::steady_clock::now();
    while (!r->done) {
      auto waited = std::chrono::steady_clock::now() - start;
      // A program asked to end waits only for a store that answers at once.
      if (host::TerminationRequested() && waited >= std::chrono::milliseconds(kEndingWaitMs))
        return TSecretResult::kNoStore;
      if (waited >= std::chrono::milliseconds(kAnswerWaitMs)) {
        OsLog("Secret store: no answer within %d ms; going on without it", kAnswerWaitMs);
        return TSecretResult::kNoStore;
      }
      // Short steps: a termination signal is only seen by looking.
      mDone.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!r->failure.empty()) OsLog("%s", r->failure.c_str());
    return r->result;
  }

 private:
  struct TStopAtExit {
    TSecretWorker* worker;
    ~TStopAtExit() { worker->Stop(); }
  };

  TSecretWorker() : mCancel(g_cancellable_new()) {}

  // A later change of the same secret replaces a queued one.
  void Queue(const std::shared_ptr<TSecretRequest>& r) {
    for (auto it = mQueue.begin(); it != mQueue.end();) {
      const TSecretKey& k = (*it)->key;
      if (k.kind == r->key.kind && k.account == r->key.account && k.folder == r->key.folder)
        it = mQueue.erase(it);
      else
        ++it;
    }
    mQueue.push_back(r);
    mWake.notify_all();
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
      mWake.wait(lock, [this] { return mStopped || !mQueue.empty(); });
      if (mStopped) break;
      mCurrent = mQueue.front();
      mQueue.pop_front();
      lock.unlock();
      Perform(*mCurrent);
      lock.lock();
      mCurrent->done = true;
      mCurrent.reset();
      mDone.notify_all();
    }
    mEnded = true;
    mDone.notify_all();
  }

  // The end of the program: a call in progress is cancelled. One that does
  // not end at once is left behind, so that the process can end.
  void Stop() {
    std::unique_lock<std::mutex> lock(mLock);
    mStopped = true;
    mQueue.clear();
    g_cancellable_cancel(mCancel);
    mWake.notify_all();
    if (!mThread.joinable()) return;
    bool ended = mDone.wait_for(lock, std::chrono::milliseconds(300), [this] { return mEnded; });
    lock.unlock();
    if (ended)
      mThread.join();
    else
      mThread.detach();
  }

  void Fail(TSecretRequest& r, GError* error, const char* what) {
    r.failure = std::string("Secret store: ") + what + " failed: " +
                (error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    r.result = TSecretResult::kNoStore;
  }

  // The session bus is a process-wide connection: when the bus goes away
  // the game must go on (and save its files), not be ended as GLib would.
  bool Connect(TSecretRequest& r) {
    if (!HasSessionBus()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, mCancel, &error);
    if (!bus) {
      Fail(r, error, "reaching the session bus");
      return false;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return true;
  }

  // A failed call means the store is not there (no service, or locked and
  // no way to unlock it); the reason goes to the log, never the secret.
  void Perform(TSecretRequest& r) {
    r.result = TSecretResult::kNoStore;
    if (!Connect(r)) return;
    GError* error = nullptr;
    const TSecretKey& k = r.key;
    if (r.op == TSecretOp::kStore) {
      gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, r.label.c_str(),
                                               r.secret.c_str(), mCancel, &error, "kind", k.kind.c_str(),
                                               "account", k.account.c_str(), "folder", k.folder.c_str(), nullptr);
      if (!ok || error) return Fail(r, error, "saving");
      r.result = TSecretResult::kOk;
    } else if (r.op == TSecretOp::kLookup) {
      gchar* found = secret_password_lookup_sync(Schema(), mCancel, &error, "kind", k.kind.c_str(), "account",
                                                 k.account.c_str(), "folder", k.folder.c_str(), nullptr);
      if (error) return Fail(r, error, "looking up");
      if (!found) {
        r.result = TSecretResult::kNotFound;
        return;
      }
      r.secret = found;
      secret_password_free(found);
      r.result = TSecretResult::kOk;
    } else {
      gboolean removed = secret_password_clear_sync(Schema(), mCancel, &error, "kind", k.kind.c_str(), "account",
                                                    k.account.c_str(), "folder", k.folder.c_str(), nullptr);
      if (error) return Fail(r, error, "removing");
      r.result = removed ? TSecretResult::kOk : TSecretResult::kNotFound;
    }
  }

  std::mutex mLock;
  std::condition_variable mWake, mDone;
  std::deque<std::shared_ptr<TSecretRequest>> mQueue;
  std::shared_ptr<TSecretRequest> mCurrent;
  GCancellable* mCancel;
  bool mStopped = false, mEnded = false;
  std::thread mThread;
};

TSecretResult Ask(TSecretOp op, const TSecretKey& key, const std::string& label, const std::string& secret,
                  std::string* found) {
  // No bus: no store, and no thread for it either.
  if (!HasSessionBus()) return TSecretResult::kNoStore;
  auto r = std::make_shared<TSecretRequest>();
  r->op = op;
  r->key = key;
  r->label = label;
  r->secret = secret;
  TSecretResult result = TSecretWorker::Get().Run(r);
  if (found && result == TSecretResult::kOk) *found = r->secret;
  return result;
}
}  // namespace

TSecretResult StoreSecret(const TSecretKey& key, const std::string& label, const std::string& secret) {
  return Ask(TSecretOp::kStore, key, label, secret, nullptr);
}

TSecretResult LookupSecret(const TSecretKey& key, std::string* secret) {
  secret->clear();
  return Ask(TSecretOp::kLookup, key, "", "", secret);
}

TSecretResult ClearSecret(const TSecretKey& key) { return Ask(TSecretOp::kClear, key, "", "", nullptr); }
