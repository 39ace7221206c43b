/*
 * Registers a URL scheme under HKEY_CLASSES_ROOT. RegisterUrlProtocol supplies scheme, label and
 * program path, RegisterUrlScheme turns them into a table of values, and SetRegistryValue writes
 * each one. No error reaches the caller.
 */
#include "game/registry/urlprotocol.h"

#include "host/win32/folders.h"

void SetRegistryValue(HKEY parent, const std::string& keyPath, const char* valueName, const std::string& text) {
  if (keyPath.empty()) {
    // The size given for REG_SZ includes the closing null, hence the + 1.
    RegSetValueExA(parent, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   (DWORD)text.size() + 1);
    return;
  }
  // Peels off one key per call: a\b leaves b, then an empty path, which ends the recursion and
  // writes the value.
  size_t slash = keyPath.find('\\');
  std::string first = keyPath.substr(0, slash);
  std::string rest = slash == std::string::npos ? "" : keyPath.substr(slash + 1);
  HKEY key = nullptr;
  // A key that cannot be made leaves a null handle, on which the rest fails
  // in turn.
  RegCreateKeyA(parent, first.c_str(), &key);
  SetRegistryValue(key, rest, valueName, text);
  RegCloseKey(key);
}

void RegisterUrlScheme(const std::string& scheme, const std::string& label, const std::string& programPath) {
  // The quotes keep a program path with spaces in one piece; Windows puts the link in place of %1.
  std::string command = "\"" + programPath + "\" -nostart -mult /url %1";
  std::string title = "URL:" + label;
  struct TRowSpec {
    std::string key;
    const char* name;
    std::string text;
  };
  // Windows takes a key for a URL scheme when the URL Protocol value is present, even with no
  // text.
  const TRowSpec rows[] = {
      {scheme, nullptr, title},
      {scheme, "URL Protocol", ""},
      {scheme + "\\DefaultIcon", nullptr, programPath},
      {scheme + "\\shell", nullptr, ""},
      {scheme + "\\shell\\open", nullptr, ""},
      {scheme + "\\shell\\open\\command", nullptr, command},
  };
  for (const TRowSpec& row : rows) {
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, 0x2001F, &root) != ERROR_SUCCESS) continue;
    SetRegistryValue(root, row.key, row.name, row.text);
    RegCloseKey(root);
  }
}

std::string GetProgramPath() { return host::ProgramPath(); }

void RegisterUrlProtocol(const std::string& productCode) {
  RegisterUrlScheme("qrg" + productCode, "Quellor Game", GetProgramPath());
}
