// One running copy per install, and finding it: abstract-namespace Unix
// sockets stand in for the named single-instance mutex and for finding the
// running copy's window by its class. Both vanish with the process.
#pragma once

#include <string>

#include "host/win32/types.h"

namespace host {
// Claims the name for this process. Always returns a handle; when another
// process (or an earlier claim of this one) holds the name, the last error
// is ERROR_ALREADY_EXISTS (183) and the handle owns nothing.
HANDLE CreateInstanceMutex(const char* name);
void CloseInstanceMutex(HANDLE handle);

// A listening socket named after a top-level window's class; -1 when the
// name is taken.
int ListenForWindowClass(const std::string& className);
bool WindowClassIsListening(const std::string& className);
// Sends one request byte to the window of that class in another process.
bool AskWindowClass(const std::string& className, char request);

// One writing copy per data folder: a lock file in it, held for the
// process's life (the kernel lets go at a crash). Returns the held file's
// descriptor, or one of the negative results below with the reason.
int LockDataFolder(const std::string& folder, std::string* why);
// Another process holds the lock.
constexpr int kDataFolderInUse = -1;
// The folder takes no new files (read only), so no lock file can be made:
// no copy can write there either.
constexpr int kDataFolderReadOnly = -2;
// Anything else: no lock could be had.
constexpr int kDataFolderNoLock = -3;
void UnlockDataFolder(int fd);
// The lock file's name in the data folder.
extern const char kDataFolderLockName[];

// Whether the other end of a connection runs as our user.
bool PeerIsSameUser(int fd);

// The socket name used for a kind ("mutex", "window") and a name: long
// names are shortened by a hash so they fit the socket address.
std::string AbstractName(const char* kind, const std::string& name);
}  // namespace host
