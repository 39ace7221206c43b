// The game's settings and player profiles in "prefs.dat" in the per-user
// data folder: name=value attributes in a "global" section and numbered
// "user" sections, grouped by "install" section so that several copies of the
// game share one file. With a key the file holds the XML enciphered, with a
// check value.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/datatrouble.h"
#include "engine/base/str.h"
#include "engine/base/xml.h"

// Where the store lives; the platform fills these in.
struct TPrefsFolders {
  str mDataFolder;     // per-user data folder: holds "prefs.dat"
  str mProgramFolder;  // the program's folder: holds "assets/install.txt"
};

class TPrefs {
 public:
  // Reads the file at once. An empty key means plain XML.
  TPrefs(const str& keyText, bool save, const TPrefsFolders& folders);
  TPrefs(const TPrefs&) = delete;
  TPrefs& operator=(const TPrefs&) = delete;

  void Load();
  // Writes the whole file through a temporary file (mode 0600) and a rename;
  // false (and a log line) when it could not be written. A file that is
  // there but could not be read is never written over: nothing is saved.
  bool Save();

  // User index below 0: the "global" section.
  str GetString(const str& name, const str& def, int user);
  void SetString(const str& name, const str& value, int user, bool save);
  // A global secret (a password) kept in the desktop's secret store under
  // this name; the file holds only a marker of it. A value the file held
  // before is moved to the store when it is first asked for, and stays in
  // the file until the store has taken it. Empty when there is none, or
  // when only the store holds it and no store runs.
  str GetSecret(const str& name);
  // Stores it (empty: removes it) and saves; false when no store runs, and
  // then nothing of it is kept.
  bool SetSecret(const str& name, const str& secret);
  int GetInt(const str& name, int def, int user);
  void SetInt(const str& name, int value, int user, bool save);

  int CountUsers() const;
  TXmlElement* GetUserSection(int n) const;
  TXmlElement* GetGlobalSection();  // created when missing
  void DeleteUser(int n);

  const str& GetPath() const { return mPath; }
  const str& GetInstallKey() const { return mInstallKey; }
  TXmlElement* GetInstallSection() const { return mInstall; }
  // True after a damaged file was read; it is kept aside before the next
  // save.
  bool WasDamaged() const { return mDamaged; }
  // What went wrong reading the file (kDamaged, kUnreadable), and the first
  // save that failed (kNotSaved); kNone when nothing did.
  const TDataTrouble& GetLoadTrouble() const { return mLoadTrouble; }
  const TDataTrouble& GetSaveTrouble() const { return mSaveTrouble; }
  // Moves a damaged file aside now rather than at the next save (with the
  // save flag); false when a damaged file is still where it was.
  bool KeepDamagedFileAside();

  // The check value stored beside the enciphered text: it detects damage only.
  static int32_t CheckValue(const char* bytes, int n);
  // The install key when "assets/install.txt" does not decide: the program's
  // folder when it holds any file, else "unknown".
  static str DefaultInstallKey(const str& programFolder);

 private:
  bool LoadFromFile();
  void MarkDamaged();
  void SelectInstall();
  str FileText() const;

  std::unique_ptr<TXmlElement> mTree;  // the container of the "install" sections
  TXmlElement* mInstall;
  str mKey;
  str mPath;
  str mInstallKey;
  bool mSave;
  str mProgramFolder;
  str mDefaultInstallKey;
  bool mDamaged;
  bool mKeepAside = false;  // the damaged file still stands where the next save goes
  bool mUnreadable = false;
  TDataTrouble mLoadTrouble, mSaveTrouble;
};
