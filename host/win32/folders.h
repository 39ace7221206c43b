// Where the program and its data live. Paths are std::string with "/".
#pragma once

#include <string>

namespace host {
// The folder holding the executable, ending in "/".
std::string ProgramFolder();
// The full path of the executable.
std::string ProgramPath();
// Tests put the program somewhere else (empty: the real one).
void OverrideProgramPath(const std::string& path);
// Per-user data: $XDG_DATA_HOME or ~/.local/share, ending in "/". The home
// is $HOME, else the user's home in the password database; empty when
// there is none.
std::string UserDataFolder();
// Shared settings (the common data folder): $XDG_CONFIG_HOME or ~/.config, ending in "/".
std::string CommonDataFolder();
// A folder only this user can change: ours, and nobody else may write to
// it. Otherwise false, with the reason ("it belongs to another user
// (nobody)").
bool FolderIsPrivate(const std::string& path, std::string* why);
// Creates the folder and its parents (mode 0700); true when it exists afterwards.
bool MakeFolders(const std::string& path);
// Windows paths use "\": this turns them into "/" for opening.
std::string ToHostPath(const std::string& path);
}  // namespace host
