/*
 * Keeps preferences as an XML tree in memory and stores them in one file, as plain text or, when a
 * key is given, as enciphered text with a check value. Construction loads the file and then
 * selects the install element that belongs to this installation; the global section and the
 * numbered user sections hang below it. The setters meet in SetString, which writes the file only
 * on request. mInstall points into mTree, so replacing the tree calls for a new selection before
 * any section is used.
 */
#include "prefs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher.h"
#include "host/win32/folders.h"
#include "log.h"

namespace {
const char kFileName[] = "prefs.dat";
const char kInstall[] = "install";
const char kInstallKey[] = "qrinstallkey";
const char kGlobal[] = "global";
const char kUser[] = "user";

// An empty folder gives the bare name, which is then relative to the working directory.
std::string JoinPath(const str& folder, const char* name) {
  std::string p = host::ToHostPath(folder.c_str());
  if (!p.empty() && p.back() != '/') p += '/';
  return p + name;
}

// The whole file, or false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
  std::fclose(f);
  return true;
}

// One write may take only part of the bytes, so the rest is offered again. On failure errno is
// left for the caller to report.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// Makes a rename in this folder durable. Failure is ignored, since the file itself has already
// been replaced by then.
void SyncFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
}  // namespace

TPrefs::TPrefs(const str& keyText, bool save, const TPrefsFolders& folders)
    : mTree(new TXmlElement()),
      mInstall(nullptr),
      mKey(keyText),
      mPath(JoinPath(folders.mDataFolder, kFileName).c_str()),
      mSave(save),
      mProgramFolder(folders.mProgramFolder),
      mDamaged(false) {
  // Must be set before Load, because SelectInstall starts from this key.
  mDefaultInstallKey = DefaultInstallKey(mProgramFolder);
  mInstallKey = mDefaultInstallKey;
  Load();
}

// XORs the bytes into four lanes: "AB" gives 0x41 ^ 0x4200 = 16961. Each byte is sign-extended
// first, so 0x80 also flips the higher lanes; changing that would make stored files fail their
// check.
int32_t TPrefs::CheckValue(const char* bytes, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v ^= (uint32_t)(int32_t)(int8_t)bytes[i] << (8 * (i % 4));
  return (int32_t)v;
}

// Any entry will do, because its name is cut off again and only the folder's path remains, without
// a closing slash. A folder that is empty or cannot be opened gives "unknown".
str TPrefs::DefaultInstallKey(const str& programFolder) {
  std::string folder = host::ToHostPath(programFolder.c_str());
  if (folder.empty()) folder = ".";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return str("unknown");
  std::string first;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      first = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  if (first.empty()) return str("unknown");
  // The folder part of the first file's path: the installation's folder.
  std::string path = JoinPath(str(folder.c_str()), first.c_str());
  size_t slash = path.rfind('/');
  return str(slash == 0 ? "/" : path.substr(0, slash).c_str());
}

void TPrefs::Load() {
  mTree.reset(new TXmlElement());
  // The old pointer led into the tree just replaced. SelectInstall sets it again even when no file
  // was read, so the section methods can use it unchecked.
  mInstall = nullptr;
  mDamaged = false;
  LoadFromFile();
  SelectInstall();
}

bool TPrefs::LoadFromFile() {
  std::string bytes;
  if (!ReadWholeFile(mPath.c_str(), &bytes)) return false;  // no file yet: empty preferences
  // Without a key the file is plain XML with no check value, so this path never marks it damaged.
  if (mKey.empty()) {
    TXmlStringStream stream(bytes.data(), (int)bytes.size());
    mTree->Parse(&stream);
    return true;
  }
  TXmlElement outer;
  TXmlStringStream stream(bytes.data(), (int)bytes.size());
  outer.Parse(&stream);
  TXmlElement* data1 = outer.FindChild(str("data1"));
  TXmlElement* data2 = outer.FindChild(str("data2"));
  if (data1 && data2) {
    TCrypt crypt;
    crypt.SetKey(mKey);
    str text = crypt.DecipherFromText(data1->GetAttribute(str("data")));
    int32_t stored = (int32_t)std::strtol(data2->GetAttribute(str("data")).c_str(), nullptr, 10);
    // The check is taken over the deciphered text, so a wrong key normally shows up here as well
    // as a changed file.
    if (!text.empty() && CheckValue(text.c_str(), text.length()) == stored) {
      mTree->ParseString(text.c_str());
      return true;
    }
  }
  // Damaged or foreign: empty preferences now, and the file is kept aside
  // before anything is written over it.
  if (!bytes.empty()) {
    mDamaged = true;
    LogMessage("Preferences file %s is damaged; starting with empty preferences", mPath.c_str());
  }
  return false;
}

// With no install.txt the default key stands, and a file with content replaces it. If no section
// carries the chosen key, a new one is added, so mInstall is never left null.
void TPrefs::SelectInstall() {
  mInstallKey = mDefaultInstallKey;
  std::string installPath = JoinPath(mProgramFolder, "assets/install.txt");
  std::string content;
  if (FILE* f = std::fopen(installPath.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
    std::fclose(f);
    if (!content.empty()) {
      mInstallKey = str(content.c_str());  // whole and unchanged, line break included
    } else {
      // An empty file picks the install section written last.
      TXmlElement* last = nullptr;
      str name;
      TXmlElement* child;
      mTree->ResetChildren();
      while (mTree->NextChild(&name, &child))
        if (name == str(kInstall)) last = child;
      if (last) mInstallKey = last->GetAttribute(str(kInstallKey));
    }
  }
  str name;
  TXmlElement* child;
  mTree->ResetChildren();
  while (mTree->NextChild(&name, &child)) {
    if (name == str(kInstall) && child->GetAttribute(str(kInstallKey)) == mInstallKey) {
      mInstall = child;
      return;
    }
  }
  mInstall = mTree->AddChild(str(kInstall));
  mInstall->SetAttribute(str(kInstallKey), mInstallKey);
}

str TPrefs::FileText() const {
  str inner = mTree->ToString();
  if (mKey.empty()) return inner;
  TCrypt crypt;
  crypt.SetKey(mKey);
  TXmlElement outer;
  outer.AddChild(str("data1"))->SetAttribute(str("data"), crypt.EncipherToText(inner));
  outer.AddChild(str("data2"))->SetIntAttribute(str("data"), CheckValue(inner.c_str(), inner.length()));
  return outer.ToString();
}

// Writes a temporary file in the same folder, syncs it and renames it over the old one, so a
// failure part way leaves the previous preferences whole.
bool TPrefs::Save() {
  if (!mSave) return false;
  std::string path = mPath.c_str();
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) host::MakeFolders(path.substr(0, slash));

  if (mDamaged) {
    // Never write over a file we could not read: keep it for the player.
    std::string bad = path + ".bad";
    // A missing file is accepted, as there is then nothing to keep. The flag is cleared only after
    // this step, so a failed attempt is repeated at the next save.
    if (std::rename(path.c_str(), bad.c_str()) != 0 && errno != ENOENT) {
      LogMessage("Preferences not saved: could not keep the damaged %s as %s (%s)", path.c_str(),
                 bad.c_str(), std::strerror(errno));
      return false;
    }
    mDamaged = false;
  }

  str text = FileText();
  std::string tmp = path + ".XXXXXX";
  // mkstemp writes the final name into this buffer, so it must be writable and end in a zero.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    LogMessage("Preferences not saved: cannot create a file beside %s (%s)", path.c_str(),
               std::strerror(errno));
    return false;
  }
  // The text and one zero byte, as the reader expects.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text.c_str(), (size_t)text.length() + 1) &&
            ::fsync(fd) == 0;
  // Saved at once, since close and unlink may overwrite errno before it is logged.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(name.data());
    LogMessage("Preferences not saved to %s (%s)", path.c_str(), std::strerror(err));
    return false;
  }
  SyncFolder(path);
  return true;
}

// Creates the section on first use, so even reading a global value can add an empty one to the
// tree.
TXmlElement* TPrefs::GetGlobalSection() {
  TXmlElement* g = mInstall->FindChild(str(kGlobal));
  return g ? g : mInstall->AddChild(str(kGlobal));
}

int TPrefs::CountUsers() const {
  int n = 0;
  str name;
  TXmlElement* child;
  mInstall->ResetChildren();
  while (mInstall->NextChild(&name, &child))
    if (name == str(kUser)) ++n;
  return n;
}

// Counts only user elements, from 0, and returns null past the last one.
TXmlElement* TPrefs::GetUserSection(int n) const {
  if (n < 0) return nullptr;
  str name;
  TXmlElement* child;
  mInstall->ResetChildren();
  while (mInstall->NextChild(&name, &child))
    if (name == str(kUser) && n-- == 0) return child;
  return nullptr;
}

// Users after the deleted one move down by one number. A number out of range is ignored.
void TPrefs::DeleteUser(int n) {
  if (n < 0 || n >= CountUsers()) return;
  mInstall->RemoveChild(GetUserSection(n));
}

// A value stored as empty counts as missing and gives the default, as does a user that does not
// exist.
str TPrefs::GetString(const str& name, const str& def, int user) {
  TXmlElement* section = user < 0 ? GetGlobalSection() : GetUserSection(user);
  if (!section) return def;
  str value = section->GetAttribute(name);
  return value.empty() ? def : value;
}

void TPrefs::SetString(const str& name, const str& value, int user, bool save) {
  TXmlElement* section;
  if (user < 0) {
    section = GetGlobalSection();
  } else {
    // Fills the gap up to the wanted number: with one user present, writing to user 3 adds three
    // sections. The lookup below therefore always succeeds.
    for (int n = CountUsers(); n <= user; ++n) mInstall->AddChild(str(kUser));
    section = GetUserSection(user);
  }
  section->SetAttribute(name, value);
  if (save) Save();
}

// The default travels as text through GetString, so stored and default values are converted back
// in the same way.
int TPrefs::GetInt(const str& name, int def, int user) {
  return GetString(name, str(std::to_string(def).c_str()), user).atoi();
}

void TPrefs::SetInt(const str& name, int value, int user, bool save) {
  SetString(name, str(std::to_string(value).c_str()), user, save);
}
