/*
 * Keeps settings and player profiles as an XML tree in memory, read from one file and written back
 * whole. Load reads and checks the file, then SelectInstall points mInstall at the section of this
 * installation; the getters and setters work below that pointer, so they rely on Load having run.
 * Changes reach the disk only through Save, which first moves a damaged file aside and refuses to
 * touch an unreadable one. Secrets go to the desktop's secret store, with a marker left in the
 * tree.
 */
#include "engine/base/prefs.h"


#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/os/folders.h"
#include "engine/base/cipher.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/os/filesave.h"
#include "engine/base/os/secretstore.h"
#include "host/win32/folders.h"
#include "engine/base/log.h"

namespace {
const char kFileName[] = "prefs.dat";
const char kInstall[] = "install";
const char kInstallKey[] = "qrinstallkey";
const char kGlobal[] = "global";
const char kUser[] = "user";

std::string JoinPath(const str& folder, const char* name) {
  std::string p = host::ToHostPath(folder.c_str());
  // An empty folder leaves the bare name, which is then relative to the current folder.
  if (!p.empty() && p.back() != '/') p += '/';
  return p + name;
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
  // SelectInstall, reached through Load, starts from this key, so it must be computed first.
  mDefaultInstallKey = DefaultInstallKey(mProgramFolder);
  mInstallKey = mDefaultInstallKey;
  Load();
}

int32_t TPrefs::CheckValue(const char* bytes, int n) {
  uint32_t v = 0;
  // The byte is sign-extended before the shift, so one of 0x80 or more also flips the bits above
  // it: the single byte 0x80 gives -128. "abcd" gives 0x64636261, and a fifth byte 'e' folds back
  // onto the lowest one: 0x61 ^ 0x65 = 0x04, so 0x64636204. Stored files depend on exactly this
  // arithmetic.
  for (int i = 0; i < n; ++i) v ^= (uint32_t)(int32_t)(int8_t)bytes[i] << (8 * (i % 4));
  return (int32_t)v;
}

str TPrefs::DefaultInstallKey(const str& programFolder) {
  std::string folder = host::ToHostPath(programFolder.c_str());
  if (folder.empty()) folder = ".";
  TFolderReader dir;
  if (!dir.Open(folder)) return str("unknown");
  std::string first;
  if (!dir.Next(&first)) return str("unknown");
  // The folder part of the first file's path: the installation's folder.
  std::string path = JoinPath(str(folder.c_str()), first.c_str());
  size_t slash = path.rfind('/');
  // Cutting at the last slash also drops a trailing one: "/opt/game/" and "/opt/game" both give
  // "/opt/game". For the root the slash is at 0 and the cut would leave nothing, hence the special
  // case.
  return str(slash == 0 ? "/" : path.substr(0, slash).c_str());
}

void TPrefs::Load() {
  mTree.reset(new TXmlElement());
  // The pointer leads into the tree just replaced; SelectInstall sets it again below. mSaveTrouble
  // is not reset here, so the first failed save is still reported after a reload.
  mInstall = nullptr;
  mDamaged = false;
  mKeepAside = false;
  mUnreadable = false;
  mLoadTrouble = TDataTrouble();
  // Left by a crash in the middle of a save: never read, only in the way.
  RemoveStaleTemporaries(mPath.c_str());
  LoadFromFile();
  if (mDamaged) {
    mLoadTrouble.kind = TDataTrouble::kDamaged;
    mLoadTrouble.path = mPath.c_str();
  }
  // Runs whether or not the file could be read, so mInstall is set even for empty preferences.
  SelectInstall();
}

bool TPrefs::LoadFromFile() {
  std::string bytes;
  TFileCheck why;
  if (!ReadCheckedFile(mPath.c_str(), kDataFileLimit, &bytes, &why)) {
    // Too large to be ours: keep it for the player rather than write over it.
    if (why == TFileCheck::kTooLarge) MarkDamaged();
    if (why == TFileCheck::kUnreadable || why == TFileCheck::kNotRegular) {
      // There, but not for us to read (another owner, an I/O error, not a
      // file): it may hold every player, so nothing is written over it.
      mUnreadable = true;
      mLoadTrouble.kind = TDataTrouble::kUnreadable;
      mLoadTrouble.path = mPath.c_str();
      mLoadTrouble.reason = why == TFileCheck::kNotRegular ? "not a regular file" : "";
      LogMessage("Preferences file %s cannot be read; it is left as it is and nothing is saved this time",
                 mPath.c_str());
    }
    return false;  // no file yet: empty preferences
  }
  // The data ends with its zero byte; anything after it was not written by us.
  size_t end = bytes.find('\0');
  // Save ends the file with one zero byte: "abc" and its zero (end 3, size 4) pass silently, while
  // two more bytes make the size 6 and 6 - 3 - 1 = 2 are reported. Without a zero byte the whole
  // file is taken as data.
  if (end != std::string::npos && end + 1 < bytes.size()) {
    LogMessage("Preferences file %s: %zu bytes after the end of its data ignored", mPath.c_str(),
               bytes.size() - end - 1);
  }
  if (end != std::string::npos) bytes.resize(end);
  if (mKey.empty()) {
    TXmlStringStream stream(bytes.data(), (int)bytes.size());
    if (mTree->Parse(&stream)) return true;
    // A failed parse may leave part of the tree behind, so it starts afresh.
    mTree.reset(new TXmlElement());
    MarkDamaged();
    return false;
  }
  TXmlElement outer;
  TXmlStringStream stream(bytes.data(), (int)bytes.size());
  bool whole = outer.Parse(&stream);
  TXmlElement* data1 = outer.FindChild(str("data1"));
  TXmlElement* data2 = outer.FindChild(str("data2"));
  if (whole && data1 && data2) {
    TCrypt crypt;
    crypt.SetKey(mKey);
    str text = crypt.DecipherFromText(data1->GetAttribute(str("data")));
    int32_t stored = (int32_t)std::strtol(data2->GetAttribute(str("data")).c_str(), nullptr, 10);
    // The check covers the deciphered text, over the same bytes that FileText counts. A wrong key
    // therefore ends as damage too, unless its result happens to match.
    if (!text.empty() && CheckValue(text.c_str(), text.length()) == stored) {
      if (mTree->ParseString(text.c_str())) return true;
      mTree.reset(new TXmlElement());
    }
  }
  // Damaged or foreign: empty preferences now, and the file is kept aside
  // before anything is written over it.
  if (!bytes.empty()) MarkDamaged();
  // With a key, a file that is empty or begins with a zero byte gets here without being marked
  // damaged, and the next save simply replaces it.
  return false;
}

// The two flags part ways later: mDamaged stays set until the next Load, so that callers can ask,
// while mKeepAside is cleared once the file has been moved.
void TPrefs::MarkDamaged() {
  mDamaged = true;
  mKeepAside = true;
  LogMessage("Preferences file %s is damaged; starting with empty preferences", mPath.c_str());
}

// Settles the key first, then finds its section. A missing or unreadable install.txt leaves the
// default key, a filled one gives the key itself, and an empty one takes it from the last install
// section, if there is one.
void TPrefs::SelectInstall() {
  mInstallKey = mDefaultInstallKey;
  std::string installPath = JoinPath(mProgramFolder, "assets/install.txt");
  std::string content;
  if (ReadCheckedFile(installPath, kSettingsFileLimit, &content)) {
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
  // An earlier walk may have stopped midway by returning early, so each one rewinds first.
  mTree->ResetChildren();
  while (mTree->NextChild(&name, &child)) {
    if (name == str(kInstall) && child->GetAttribute(str(kInstallKey)) == mInstallKey) {
      mInstall = child;
      return;
    }
  }
  // No section has this key yet; the new one exists only in memory until a Save.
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
  // The check value is taken from the plain text, not the enciphered one, because LoadFromFile
  // compares it after deciphering.
  outer.AddChild(str("data2"))->SetIntAttribute(str("data"), CheckValue(inner.c_str(), inner.length()));
  return outer.ToString();
}

// True also when there is nothing to move. With the save flag off the damaged file stays put and
// the answer is false.
bool TPrefs::KeepDamagedFileAside() {
  if (!mKeepAside) return true;
  if (!mSave || mUnreadable || !KeepFileAside(mPath.c_str(), &mLoadTrouble.keptAs)) return false;
  mKeepAside = false;
  return true;
}

bool TPrefs::Save() {
  if (!mSave || mUnreadable) return false;
  std::string path = mPath.c_str();
  size_t slash = path.rfind('/');
  // A slash at 0 means the file sits in the root, which needs no making.
  if (slash != std::string::npos && slash > 0) host::MakeFolders(path.substr(0, slash));

  if (mKeepAside) {
    // Never write over a file we could not read: keep it for the player,
    // beside every earlier damaged copy.
    if (!KeepFileAside(path, &mLoadTrouble.keptAs)) {
      LogMessage("Preferences not saved: the damaged %s could not be kept", path.c_str());
      // Only the first failure is recorded; later failures do not replace it and a later success
      // does not clear it.
      if (mSaveTrouble.kind == TDataTrouble::kNone) mSaveTrouble = TDataTrouble{TDataTrouble::kNotSaved, path, "", ""};
      return false;
    }
    // Cleared even though the write below may still fail: the damaged file has left this path, so
    // there is nothing to move a second time.
    mKeepAside = false;
  }

  // The text and one zero byte, as the reader expects.
  str text = FileText();
  if (WriteFileAtomically(path, text.c_str(), (size_t)text.length() + 1, "Preferences")) return true;
  if (mSaveTrouble.kind == TDataTrouble::kNone)
    mSaveTrouble = TDataTrouble{TDataTrouble::kNotSaved, path, "", LastSaveError()};
  return false;
}

// Since this adds a missing section, even a GetString with a negative user can change the tree.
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

// Counts n down over "user" children only, since the name is tested before n is decremented. With
// children global, user, user and n = 1, global leaves n alone, the first user takes it to 0 and
// the second is returned.
TXmlElement* TPrefs::GetUserSection(int n) const {
  if (n < 0) return nullptr;
  str name;
  TXmlElement* child;
  mInstall->ResetChildren();
  while (mInstall->NextChild(&name, &child))
    if (name == str(kUser) && n-- == 0) return child;
  return nullptr;
}

// Later users move down by one: after deleting user 1 of three, the former user 2 is user 1. Only
// the tree changes; the caller has to save.
void TPrefs::DeleteUser(int n) {
  if (n < 0 || n >= CountUsers()) return;
  mInstall->RemoveChild(GetUserSection(n));
}

str TPrefs::GetString(const str& name, const str& def, int user) {
  TXmlElement* section = user < 0 ? GetGlobalSection() : GetUserSection(user);
  if (!section) return def;
  str value = section->GetAttribute(name);
  // An empty value counts as not set, so storing "" brings the default back.
  return value.empty() ? def : value;
}

void TPrefs::SetString(const str& name, const str& value, int user, bool save) {
  TXmlElement* section;
  if (user < 0) {
    section = GetGlobalSection();
  } else {
    // Fills the gap up to the index: with one user present and user = 3, it adds sections for 1, 2
    // and 3, so the lookup below finds its section.
    for (int n = CountUsers(); n <= user; ++n) mInstall->AddChild(str(kUser));
    section = GetUserSection(user);
  }
  section->SetAttribute(name, value);
  if (save) Save();
}

namespace {
// What the file holds where a secret is in the secret store.
const char kInSecretStore[] = "{secret-store}";
// Shared by the whole process, so each message is logged once per run, whichever secret or TPrefs
// object meets it first.
std::atomic<bool> gNoSecretStoreLogged{false};
std::atomic<bool> gNotTakenLogged{false};

void LogNoSecretStore(const str& name) {
  if (!gNoSecretStoreLogged.exchange(true))
    LogMessage("Preferences: no secret store is running; %s is not remembered", name.c_str());
}
}  // namespace

str TPrefs::GetSecret(const str& name) {
  str value = GetString(name, str(""), -1);
  if (value.empty()) return value;
  // The file's full path is part of the key, so preferences in different data folders keep
  // separate secrets.
  TSecretKey key{"prefs", name.c_str(), mPath.c_str()};
  if (value != str(kInSecretStore)) {
    // Written before secrets went to the store: moved there now, and taken
    // out of the file only once the store has said it holds it.
    if (StoreSecret(key, std::string("Skyvolt ") + name.c_str(), value.c_str()) == TSecretResult::kOk)
      SetString(name, str(kInSecretStore), -1, true);
    else if (!gNotTakenLogged.exchange(true))
      LogMessage("Preferences: the secret store did not take %s; it stays in %s", name.c_str(), mPath.c_str());
    // The caller gets the file's value whether or not the move succeeded; a failed move is tried
    // again at the next call.
    return value;
  }
  std::string secret;
  TSecretResult r = LookupSecret(key, &secret);
  if (r == TSecretResult::kNoStore) LogNoSecretStore(name);
  return str(secret.c_str());
}

bool TPrefs::SetSecret(const str& name, const str& secret) {
  TSecretKey key{"prefs", name.c_str(), mPath.c_str()};
  TSecretResult r = secret.empty() ? ClearSecret(key)
                                   : StoreSecret(key, std::string("Skyvolt ") + name.c_str(), secret.c_str());
  // kNotFound comes from clearing a secret the store did not hold; it is gone either way, so that
  // counts as success.
  bool kept = r != TSecretResult::kNoStore;
  if (!kept) LogNoSecretStore(name);
  SetString(name, kept && !secret.empty() ? str(kInSecretStore) : str(""), -1, true);
  return kept;
}

int TPrefs::GetInt(const str& name, int def, int user) {
  // The default makes the trip as text: 7 becomes "7" and is read back as 7 when the section is
  // missing or the value is empty.
  return GetString(name, str(std::to_string(def).c_str()), user).atoi();
}

void TPrefs::SetInt(const str& name, int value, int user, bool save) {
  SetString(name, str(std::to_string(value).c_str()), user, save);
}
