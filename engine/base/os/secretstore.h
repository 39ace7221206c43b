// The desktop's secret store: the Secret Service that GNOME and KDE run on
// the session bus, through libsecret. Secrets the game must remember
// (passwords) live there, never in its own files. Each secret is found by
// its kind, its account and the data folder it belongs to.
//
// Without a session bus, or with no secret service on it, nothing can be
// remembered: every call then answers kNoStore. The store is talked to on a
// thread of its own; a call waits for its answer a few seconds at most (a
// locked keyring waits on its unlock prompt), and not at all once the
// program is asked to end or while an earlier call is still unanswered:
// it then answers kNoStore, and a change it carried is made when the store
// answers again.
#pragma once

#include <string>

enum class TSecretResult { kOk, kNotFound, kNoStore };

struct TSecretKey {
  std::string kind;     // what the secret is for: "hiscore", "guest"
  std::string account;  // whose it is within its kind
  std::string folder;   // the data folder it belongs to
};

TSecretResult StoreSecret(const TSecretKey& key, const std::string& label, const std::string& secret);
TSecretResult LookupSecret(const TSecretKey& key, std::string* secret);
TSecretResult ClearSecret(const TSecretKey& key);

