// The registry stand-in's back ends: `xdg` (xdg/) turns a registered URL
// protocol into a desktop file and asks the desktop's MIME handler
// database to use it; `sim` (sim/) records what would be written.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace host::reg {

// One value as the program wrote it: key path below HKEY_CLASSES_ROOT
// (components joined by "\"), value name ("" for the default value), text.
struct TRow {
  std::string key;
  std::string name;
  std::string data;
};

// A scheme handler as the desktop sees it.
struct TDesktopEntry {
  std::string scheme;    // "qrgskv"
  std::string fileName;  // the desktop file's name
  std::string text;      // the desktop file's content
};

class TBackend {
 public:
  virtual ~TBackend() {}
  virtual const char* Name() const = 0;
  // Whether the value may be written (false: access denied).
  virtual bool SetValue(const TRow& row) = 0;
  // A key now holds a complete URL protocol; written again whenever one of
  // its values changes.
  virtual void Install(const TDesktopEntry& entry) = 0;
};

std::unique_ptr<TBackend> MakeXdgBackend();
std::unique_ptr<TBackend> MakeSimBackend();

// Chosen once from SKYVOLT_HOST ("sim": the sim, otherwise xdg) unless a
// test installs one; an installed back end is owned by the stand-in.
TBackend* GetBackend();
void InstallBackend(std::unique_ptr<TBackend> backend);  // null: choose again
// Forgets every value written so far (tests).
void ForgetValues();

// The desktop entry for a URL protocol key: its default value ("URL:" and
// the label) and its open command (a Windows command line: a quoted
// program path, switches, and %1 for the link). The program, when given
// (the key's icon value: the program's path as written), is taken whole
// where the command starts with it in quotes, so that quotes in a folder
// name cannot split it. False when the scheme or the command cannot be
// written safely into a desktop file.
bool MakeDesktopEntry(const std::string& scheme, const std::string& label, const std::string& command,
                      TDesktopEntry* entry, const std::string& program = std::string());
// A Windows command line split into its arguments (double quotes group).
std::vector<std::string> SplitCommandLine(const std::string& command);
// The same, with the program's path (as above) taken whole.
std::vector<std::string> SplitOpenCommand(const std::string& command, const std::string& program);

}  // namespace host::reg
