#include "host/reg/reg.h"

#include <map>
#include <mutex>
#include <string>

#include "host/reg/backend.h"
#include "host/select.h"

struct HKEY__ {
  DWORD magic;
  std::string path;  // below HKEY_CLASSES_ROOT; "" for the root itself
};

namespace {
const DWORD kMagic = 0x52454759;  // tells our handles from stray pointers
HKEY__ gClassesRoot{kMagic, ""};
}  // namespace

HKEY const HKEY_CLASSES_ROOT = &gClassesRoot;

namespace host::reg {
namespace {

std::mutex gLock;
std::unique_ptr<TBackend> gBackend;
// What has been written: key path -> value name -> text.
std::map<std::string, std::map<std::string, std::string>> gValues;

TBackend* Backend() {
  if (!gBackend) {
    static const host::TBackendChoice<TBackend> kChoices[] = {
        {"sim", MakeSimBackend}, {"xdg", MakeXdgBackend}};
    gBackend = host::MakeChosen(kChoices, "xdg");
  }
  return gBackend.get();
}

const std::string* Value(const std::string& key, const std::string& name) {
  auto k = gValues.find(key);
  if (k == gValues.end()) return nullptr;
  auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

// When the scheme that the key belongs to is a complete URL protocol,
// hands it to the back end: when its command is written (the last row of a
// registration), or when a value of a complete one changes.
void InstallIfComplete(const std::string& key, bool changed) {
  std::string scheme = key.substr(0, key.find('\\'));
  if (!changed && key != scheme + "\\shell\\open\\command") return;
  const std::string* protocol = Value(scheme, "URL Protocol");
  const std::string* command = Value(scheme + "\\shell\\open\\command", "");
  if (!protocol || !command) return;
  const std::string* title = Value(scheme, "");
  std::string label = title ? *title : scheme;
  if (label.compare(0, 4, "URL:") == 0) label.erase(0, 4);
  // The icon value is the program's path as the command quotes it.
  const std::string* icon = Value(scheme + "\\DefaultIcon", "");
  TDesktopEntry entry;
  if (MakeDesktopEntry(scheme, label, *command, &entry, icon ? *icon : std::string())) Backend()->Install(entry);
}

HKEY__* Get(HKEY key) { return key && key->magic == kMagic ? key : nullptr; }

HKEY Make(const std::string& path) { return new HKEY__{kMagic, path}; }

}  // namespace

TBackend* GetBackend() {
  std::lock_guard<std::mutex> g(gLock);
  return Backend();
}

void InstallBackend(std::unique_ptr<TBackend> backend) {
  std::lock_guard<std::mutex> g(gLock);
  gBackend = std::move(backend);
}

void ForgetValues() {
  std::lock_guard<std::mutex> g(gLock);
  gValues.clear();
}

}  // namespace host::reg

using namespace host::reg;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
  HKEY__* k = Get(key);
  if (!k || !result) return ERROR_INVALID_PARAMETER;
  std::string path = k->path;
  if (subKey && *subKey) {
    std::string child = path.empty() ? subKey : path + "\\" + subKey;
    std::lock_guard<std::mutex> g(gLock);
    if (gValues.find(child) == gValues.end()) return ERROR_FILE_NOT_FOUND;
    path = child;
  }
  *result = Make(path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result) {
  HKEY__* k = Get(key);
  if (!k || !result) return ERROR_INVALID_PARAMETER;
  std::string path = k->path;
  if (subKey && *subKey) path = path.empty() ? subKey : path + "\\" + subKey;
  std::lock_guard<std::mutex> g(gLock);
  gValues[path];
  *result = Make(path);
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  HKEY__* k = Get(key);
  if (!k) return ERROR_BADKEY;
  if (type != REG_SZ || (size && !data)) return ERROR_INVALID_PARAMETER;
  // The size counts the terminating zero; the text ends at the first one.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  TRow row{k->path, name ? name : "", text};
  std::lock_guard<std::mutex> g(gLock);
  if (k->path.empty()) return ERROR_ACCESS_DENIED;  // no values on the root itself
  if (!Backend()->SetValue(row)) return ERROR_ACCESS_DENIED;
  const std::string* old = Value(row.key, row.name);
  bool changed = !old || *old != row.data;
  gValues[row.key][row.name] = row.data;
  InstallIfComplete(row.key, changed);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  HKEY__* k = Get(key);
  if (!k) return ERROR_BADKEY;
  if (k != &gClassesRoot) {
    k->magic = 0;
    delete k;
  }
  return ERROR_SUCCESS;
}
