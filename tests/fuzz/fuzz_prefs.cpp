// The preferences store on an arbitrary "prefs.dat". The first byte picks
// the form: plain, enciphered as found, or the rest wrapped as a valid
// enciphered file (so the inner XML is reached too).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/cipher.h"
#include "engine/base/prefs.h"

namespace {
// The folder is made on the first call and shared by every later input in the process. mkdtemp
// writes the final name over the X's, so the template must be a writable array.
const std::string& Folder() {
  static std::string folder = [] {
    char tmpl[] = "/tmp/skv_fuzz_prefs_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  return folder;
}

void WriteFile(const std::string& path, const char* bytes, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes, 1, n, f);
  std::fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = Folder();
  const std::string path = dir + "/prefs.dat";
  // The folder outlives a single input, so files left by the previous one would otherwise leak
  // into this run.
  std::remove(path.c_str());
  std::remove((path + ".bad").c_str());
  const char* rest = (const char*)data + 1;
  size_t n = size - 1;
  int form = data[0] % 3;
  const char* key = form == 0 ? "" : GetCipherKeyText();
  if (form == 2) {
    std::string inner(rest, n);
    TCrypt crypt;
    crypt.SetKey(key);
    // Built from a C string, so the text ends at the first zero byte; the cipher text and the
    // check value are both taken from this same cut text.
    str plain(inner.c_str());
    TXmlElement outer;
    outer.AddChild("data1")->SetAttribute("data", crypt.EncipherToText(plain));
    outer.AddChild("data2")->SetIntAttribute("data", TPrefs::CheckValue(plain.c_str(), plain.length()));
    str text = outer.ToString();
    // The extra byte stores the terminating zero as well.
    WriteFile(path, text.c_str(), (size_t)text.length() + 1);
  } else {
    WriteFile(path, rest, n);
  }

  TPrefsFolders folders{str(dir.c_str()), str(dir.c_str())};
  // Gives -1 to 2: a first byte of 7 leaves 3, so user 2, and 4 gives -1.
  int user = n > 0 ? (uint8_t)rest[0] % 4 - 1 : 0;
  {
    // The inner scope destroys this store before the second one opens the same folder.
    TPrefs prefs(key, true, folders);
    prefs.GetString("fullscreen", "0", -1);
    prefs.GetInt("curuser", 0, user);
    for (int i = 0; i < prefs.CountUsers(); ++i) prefs.GetString("name", "", i);
    prefs.SetString("probe", "value", user, false);
    if (prefs.CountUsers() > 1) prefs.DeleteUser(0);
    prefs.Save();
  }
  // What was saved reads back.
  TPrefs again(key, true, folders);
  // The first store may meet damage, but whatever it saved must load without any.
  if (again.WasDamaged()) std::abort();
  again.GetString("probe", "", user);
  return 0;
}
