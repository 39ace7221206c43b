// The local high-score tables of the player profiles and the players'
// remembered service accounts, kept enciphered in "hiscore.dat"; and the
// high-score web service: its category list, its score lists and the
// submission of a local score.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/datatrouble.h"
#include "engine/base/str.h"

struct SHiscoreEntry {
  int rank = 0;
  int score = 0;
  str name;
  str gameData;
  str serverData;
  str version;
  bool anonymous = true;  // local rows always are
  bool submitted = false;
  str guid;  // 32 hexadecimal digits, made when the row is added
};

struct SHiscoreTable {
  str name;
  std::vector<SHiscoreEntry> rows;
};

struct SHiscoreAccount {
  str player;
  str name;
  str password;
};

class THiscoreClientData;
class TCappedXmlElement;

class THiscoreClient {
 public:
  static constexpr int kMaxRows = 500;
  enum { kLanguage = 0, kPlayer = 1, kGameType = 2 };  // SetString kinds
  enum { kResultGood = 0, kResultRunning = 1, kResultFailed = 2 };  // GetResult
  // The service's own path on its host (the host is a build setting).
  static str DefaultServiceURL();

  // dataFolder: the per-user data folder, which holds "hiscore.dat".
  // "hiscore.xml" (language, default error text) and "hiscoreserver.txt"
  // (the service URL on its first line) are read from the working folder.
  THiscoreClient(const str& gameName, const str& keyText, const str& version, bool save, const str& dataFolder);
  ~THiscoreClient();
  THiscoreClient(const THiscoreClient&) = delete;
  THiscoreClient& operator=(const THiscoreClient&) = delete;

  void SetString(int kind, const str& text);
  // A local row for the current player in the table of the current game
  // type; saved at once. Null texts count as empty.
  void AddScore(int score, const char* gameData, const char* serverData);

  // The rows of the current game type's local table (local) or of the table
  // the service sent.
  int GetLocalCount(bool local) const;
  bool GetRow(bool local, int index, int* rank, str* name, bool* anonymous, int* score, str* gameData) const;
  // Mode 0: the current player's best local row not yet submitted; mode 1:
  // the player's row in the service's table.
  bool GetEligibleScore(int mode, int* score, int* rank, str* gameData) const;
  // The password (empty when none is remembered) comes from the desktop's
  // secret store; "hiscore.dat" holds only a marker of it (or, written by
  // an older version, the password itself until the store has taken it).
  bool GetStoredAccount(str* name, str* password) const;
  // Whether a secret store runs, so that a password can be remembered at
  // all (asked once; the log says so once when none does).
  bool CanRememberPasswords() const;
  // The account step of a submission: remember keeps (or updates) the
  // current player's account, otherwise it is forgotten. Not saved here.
  void RememberAccount(const str& name, const str& password, bool remember);

  // The service. One request runs at a time; a new one abandons the last.
  void RequestCategories();
  void RequestScores(int categoryIndex);
  // Submits the current player's first unsubmitted row of the current game
  // type; false when there is none. The password goes only in the
  // enciphered score record that the query carries; the log never shows it.
  bool SubmitScore(const str& name, const str& password, bool remember);
  // kResultRunning, kResultGood, or kResultFailed with the text to show in
  // message. entered (may be null): a submitted score entered the list.
  int GetResult(str* message, bool* entered);
  int GetCategoryCount() const;
  bool GetCategoryName(int index, str* name) const;
  const str& GetServiceURL() const;
  const str& GetLastAnswer() const;

  // "hiscore.dat": written through a temporary file and a rename; a damaged
  // file is kept aside as "hiscore.dat.bad" (numbered) before the next
  // save. A file that is there but cannot be read is never written over:
  // nothing is saved while it stands.
  bool Save();
  void Load();
  bool WasDamaged() const;
  // What went wrong reading the file, and the first save that failed.
  const TDataTrouble& GetLoadTrouble() const;
  const TDataTrouble& GetSaveTrouble() const;
  // Moves a damaged file aside now rather than at the next save (with the
  // save flag); false when a damaged file is still where it was.
  bool KeepDamagedFileAside();
  str FilePath() const;

  // The check value stored after the enciphered body.
  static uint32_t CheckValue(const uint8_t* bytes, size_t n);

 private:
  // Loads the tables and accounts out of the file, noting what went wrong.
  void ReadDataFile(const std::string& path);
  bool FindGlobalRank(int* score, int* rank, str* gameData) const;
  // A GET of the service URL with the parameters every request starts with.
  void BeginRequest();
  void StartRequest(int kind);
  // The answer as the transfer read it (null: none).
  bool ReadAnswer(TCappedXmlElement* doc, int kind);
  str FailureText() const;

  std::unique_ptr<THiscoreClientData> mData;
};
