#include "engine/base/os/secretstore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

#include "engine/base/os/oslog.h"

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

// The session bus is a process-wide connection: when the bus goes away the
// game must go on (and save its files), not be ended as GLib would.
bool Connect() {
  if (!HasSessionBus()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    OsLog("Secret store: no session bus: %s", error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    return false;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
  return true;
}

// A failed call means the store is not there (no service, or locked and no
// way to unlock it); the reason goes to the log, never the secret.
TSecretResult Failed(GError* error, const char* what) {
  OsLog("Secret store: %s failed: %s", what, error && error->message ? error->message : "unknown error");
  if (error) g_error_free(error);
  return TSecretResult::kNoStore;
}
}  // namespace

TSecretResult StoreSecret(const TSecretKey& key, const std::string& label, const std::string& secret) {
  if (!Connect()) return TSecretResult::kNoStore;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                           &error, "kind", key.kind.c_str(), "account", key.account.c_str(),
                                           "folder", key.folder.c_str(), nullptr);
  if (!ok || error) return Failed(error, "saving");
  return TSecretResult::kOk;
}

TSecretResult LookupSecret(const TSecretKey& key, std::string* secret) {
  secret->clear();
  if (!Connect()) return TSecretResult::kNoStore;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "kind", key.kind.c_str(), "account",
                                             key.account.c_str(), "folder", key.folder.c_str(), nullptr);
  if (error) return Failed(error, "looking up");
  if (!found) return TSecretResult::kNotFound;
  *secret = found;
  secret_password_free(found);
  return TSecretResult::kOk;
}

TSecretResult ClearSecret(const TSecretKey& key) {
  if (!Connect()) return TSecretResult::kNoStore;
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "kind", key.kind.c_str(), "account",
                                                key.account.c_str(), "folder", key.folder.c_str(), nullptr);
  if (error) return Failed(error, "removing");
  return removed ? TSecretResult::kOk : TSecretResult::kNotFound;
}

