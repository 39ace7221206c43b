/*
 * Keeps local high-score tables and remembered accounts in an enciphered file and exchanges scores
 * with a service over HTTP. The constructor loads the file; a new score and the outcome of a
 * submission write it again. Passwords go to the secret store, and the file holds a marker in
 * their place. A request method sets the parameters and starts the transfer, then the caller polls
 * GetResult, which reads the answer into the client. Both halves share the state in mData: a good
 * submission marks local rows, and the local rows help to find the player in the global table.
 */
#include "engine/net/hiscoreclient.h"

#include <atomic>
#include <cstring>
#include <set>

#include "engine/base/cipher.h"
#include "engine/net/cappedxml.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/os/filesave.h"
#include "engine/base/os/secretstore.h"
#include "engine/net/httprequest.h"
#include "engine/base/log.h"
#include "skv_version.h"
#include "engine/platform/platform.h"
#include "engine/base/xml.h"

class THiscoreClientData {
 public:
  str mGameName, mKeyText, mLanguage{"en"}, mVersion, mPlayer{""}, mGameType{""};
  str mFolder;
  SHiscoreTable mGlobal;
  std::map<str, SHiscoreTable> mLocal;
  std::map<str, SHiscoreAccount> mAccounts;
  TCrypt mCrypt;
  // When false, Save refuses and nothing is moved to the secret store at loading.
  bool mSave = false;
  bool mDamaged = false;
  bool mKeepAside = false;  // the damaged file still stands where the next save goes
  // Blocks saving until the next Load, unlike mDamaged, which lets saving go on once the old file
  // has been kept aside.
  bool mUnreadable = false;
  TDataTrouble mLoadTrouble, mSaveTrouble;

  // The service.
  enum { kSubmit = 0, kScores = 1, kCategories = 2 };
  // What the last request asked for. GetResult goes by it when the answer arrives.
  int mKind = kCategories;
  THttpRequest mRequest;
  // False until the first request starts; until then GetResult reports failure instead of asking
  // mRequest for a status.
  bool mRequested = false;
  std::vector<std::pair<str, str>> mCategories;  // table id, display name
  str mServiceURL;
  str mLastMessage{""};
  str mLastAnswer{""};
  str mAccountName{""};  // sent back as "username" once submitted with a password
  // Index in mGlobal.rows of the row the service marked as the account's own, -1 when there is
  // none. It has to be reset whenever those rows are cleared.
  int mOwnIndex = -1;
  // Set when hiscore.xml names a language; SetString then no longer changes it.
  bool mLanguageFixed = false;
  str mDefaultError{""};
  // The submission in progress: the table's game type.
  str mSubmitType{""};
  // The passwords the secret store holds for the players, as last stored
  // or read, so that a save only talks to the store when one changed.
  std::map<str, str> mInStore;
  bool mMigrate = false;  // the file held a password: written again without it
  // The passwords the file itself held: they stay in it until the secret
  // store has said it holds them.
  std::map<str, str> mFromFile;
  // Players whose password is in a store that could not be reached: their
  // marker stays in the file.
  std::set<str> mUnreachable;
  int mStoreState = 0;    // 0 not asked yet, 1 a secret store runs, 2 none

  // The table of the current game type, or null while it has no scores. It does not create a
  // table, which AddScore does.
  SHiscoreTable* Local() {
    auto it = mLocal.find(mGameType);
    return it == mLocal.end() ? nullptr : &it->second;
  }
  const SHiscoreTable* Local() const {
    auto it = mLocal.find(mGameType);
    return it == mLocal.end() ? nullptr : &it->second;
  }
  // The folder is part of the key, so the same player name in two data folders has two separate
  // passwords.
  TSecretKey SecretKey(const str& player) const { return TSecretKey{"hiscore", player.c_str(), mFolder.c_str()}; }
  // Stores changed passwords of the accounts in the secret store and
  // removes those of forgotten accounts.
  void SyncSecrets();

  // Sets two flags because they end at different times: mKeepAside is cleared once the file has
  // been moved away, while mDamaged stays for WasDamaged until the next Load.
  void Damaged(const char* why) {
    mDamaged = true;
    mKeepAside = true;
    LogMessage("HiScores: %s Ignoring saved score data in %shiscore.dat.\n", why, mFolder.c_str());
  }
};

namespace {
const char kFileName[] = "hiscore.dat";
// What "pass" holds in the file when the password is in the secret store.
const char kInStore[] = "{secret-store}";
std::atomic<bool> gNoStoreLogged{false};

void LogNoStore() {
  // The exchange lets one caller through, so the message appears once per run however many clients
  // or saves meet the problem.
  if (!gNoStoreLogged.exchange(true))
    LogMessage("HiScores: no secret store is running; passwords are not remembered\n");
}
const char kDeclaration[] = "<?xml version=\"1.0\"?>\n";
// The four bytes of the check value come out of the cipher as eight. ReadDataFile finds the end of
// the body by this size, so Save refuses a tail of another length.
constexpr size_t kCheckSize = 8;
const char kUnreachable[] = "Unable to connect to server. Please try again later.";
const int kListSize = 500;
// The service's categories a list can hold; more are dropped (a category is
// chosen by stepping through them one at a time).
const int kMaxCategories = 100;

// An answer holds no more rows than were asked for; what lies beyond is
// dropped while it arrives.
TXmlCaps AnswerCaps() {
  TXmlCaps caps;
  // The same number goes out as "numScores". Rows beyond it never enter the tree, and ReadAnswer
  // learns their number from Dropped.
  caps.sameNameChildren = kListSize;
  return caps;
}

// A small settings file of the working folder; false when it is missing.
bool ReadSetting(const char* name, std::string* text) {
  // The reason is thrown away: a settings file that is too large or cannot be read counts as
  // missing too.
  TFileCheck why;
  return ReadCheckedFile(name, kDataFileLimit, text, &why);
}

void SetIfAny(TXmlElement* e, const char* name, const str& value) {
  if (!value.empty()) e->SetAttribute(str(name), value);
}

// Two passes: the first call, without an output buffer, gives the size needed, and the second
// fills the buffer, which is then cut to what was written. An empty result means failure, and the
// callers test for that.
std::vector<uint8_t> Encipher(const TCrypt& crypt, const void* bytes, size_t n, bool asText = false) {
  int need = crypt.Encipher((const uint8_t*)bytes, (int)n, nullptr, 0, asText);
  std::vector<uint8_t> out(need > 0 ? need : 0);
  int written = 0;
  if (need <= 0 || crypt.Encipher((const uint8_t*)bytes, (int)n, out.data(), need, asText, &written) != 0) return {};
  out.resize(written);
  return out;
}

// The counterpart of Encipher with the same two passes; here too an empty result means failure.
std::vector<uint8_t> Decipher(const TCrypt& crypt, const uint8_t* bytes, size_t n) {
  int need = crypt.Decipher(bytes, (int)n, nullptr, 0, false);
  std::vector<uint8_t> out(need > 0 ? need : 0);
  int written = 0;
  if (need <= 0 || crypt.Decipher(bytes, (int)n, out.data(), need, false, &written) != 0) return {};
  out.resize(written);
  return out;
}
}  // namespace

// Save and ReadDataFile both run it over the enciphered body, not over the clear text. For no
// bytes at all it gives the starting value.
uint32_t THiscoreClient::CheckValue(const uint8_t* bytes, size_t n) {
  // FNV-1a: any changed, added or dropped byte changes it.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

// Key, folder and mSave must be set before Load, which deciphers the file at once and may write it
// again to move passwords out of it.
THiscoreClient::THiscoreClient(const str& gameName, const str& keyText, const str& version, bool save,
                               const str& dataFolder)
    : mData(new THiscoreClientData) {
  THiscoreClientData& d = *mData;
  d.mGameName = gameName;
  d.mKeyText = keyText;
  d.mVersion = version;
  d.mSave = save;
  d.mCrypt.SetKey(keyText);
  std::string folder = dataFolder.c_str();
  // File names are appended directly to mFolder, so it must end in a slash. An empty folder stays
  // empty, which makes the path relative to the working folder.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  d.mFolder = str(folder.c_str());
  d.mServiceURL = DefaultServiceURL();
  // Answers are read on the transfer thread as they arrive.
  d.mRequest.SetAnswerReader([] { return std::make_shared<TCappedXmlReader>(AnswerCaps()); });
  Load();
  std::string text;
  if (ReadSetting("hiscore.xml", &text)) {
    TXmlElement doc;
    TXmlElement* root = doc.ParseString(text.c_str()) ? doc.FindChild(str("hiscore")) : nullptr;
    if (root && root->FindChild(str("language"))) {
      d.mLanguage = root->GetChildText(str("language"));
      d.mLanguageFixed = true;
    }
    if (root && root->FindChild(str("defaulterror"))) d.mDefaultError = root->GetChildText(str("defaulterror"));
  }
  if (ReadSetting("hiscoreserver.txt", &text)) {
    // Takes the first line alone; without a line end that is the whole text. An empty first line
    // leaves the default address in place.
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (!line.empty()) d.mServiceURL = str(line.c_str());
  }
}

// https: the submissions carry the account's password.
str THiscoreClient::DefaultServiceURL() { return str("https://" SKV_HISCORE_HOST "/go/hiscore"); }

THiscoreClient::~THiscoreClient() = default;

str THiscoreClient::FilePath() const { return mData->mFolder + kFileName; }

bool THiscoreClient::WasDamaged() const { return mData->mDamaged; }
const TDataTrouble& THiscoreClient::GetLoadTrouble() const { return mData->mLoadTrouble; }
const TDataTrouble& THiscoreClient::GetSaveTrouble() const { return mData->mSaveTrouble; }

void THiscoreClient::SetString(int kind, const str& text) {
  THiscoreClientData& d = *mData;
  if (kind == kLanguage && !d.mLanguageFixed) d.mLanguage = text;
  if (kind == kPlayer) {
    d.mPlayer = text;
    // The account name belonged to the player before; kept, it would go out as "username" with the
    // new player's requests.
    d.mAccountName = "";
  }
  if (kind == kGameType) d.mGameType = text;
}

// Puts the score into the table of the current game type, best first, and saves. A score that does
// not make it into a full table changes nothing and causes no save.
void THiscoreClient::AddScore(int score, const char* gameData, const char* serverData) {
  THiscoreClientData& d = *mData;
  SHiscoreEntry entry;
  entry.score = score;
  entry.name = d.mPlayer;
  entry.gameData = str(gameData ? gameData : "");
  entry.serverData = str(serverData ? serverData : "");
  entry.version = d.mVersion;
  // Ties this row to its copy on the service: SubmitScore sends the guid, and FindGlobalRank looks
  // for it in the global rows.
  entry.guid = GuidToString();
  SHiscoreTable& table = d.mLocal[d.mGameType];
  table.name = d.mGameType;
  std::vector<SHiscoreEntry>& rows = table.rows;
  // After every row with the same score: equal scores keep their order.
  size_t at = 0;
  while (at < rows.size() && rows[at].score >= score) ++at;
  if (at >= (size_t)kMaxRows) return;  // not above any row of a full table
  // The new row takes over the rank of the row it pushes down. With 900, 700 and 500 at ranks 1 to
  // 3, a score of 800 gets rank 2, and the loop below makes the others 3 and 4.
  entry.rank = at < rows.size() ? rows[at].rank : (int)rows.size() + 1;
  rows.insert(rows.begin() + (long)at, entry);
  for (size_t i = at + 1; i < rows.size(); ++i) ++rows[i].rank;
  // One row was added, so removing one restores the limit, given that the table was never above
  // it. ReadDataFile stops at the same number of rows for that reason.
  if (rows.size() > (size_t)kMaxRows) rows.pop_back();
  Save();
}

int THiscoreClient::GetLocalCount(bool local) const {
  if (!local) return (int)mData->mGlobal.rows.size();
  const SHiscoreTable* t = mData->Local();
  return t ? (int)t->rows.size() : 0;
}

// Each output may be null. When the table or the row does not exist, the outputs are left
// untouched.
bool THiscoreClient::GetRow(bool local, int index, int* rank, str* name, bool* anonymous, int* score,
                            str* gameData) const {
  const SHiscoreTable* t = local ? mData->Local() : &mData->mGlobal;
  if (!t || index < 0 || index >= (int)t->rows.size()) return false;
  const SHiscoreEntry& e = t->rows[index];
  if (rank) *rank = e.rank;
  if (name) *name = e.name;
  if (anonymous) *anonymous = e.anonymous;
  if (score) *score = e.score;
  if (gameData) *gameData = e.gameData;
  return true;
}

// Mode 0 looks for a local score still to be submitted, mode 1 for the player's row in the global
// table; other modes find nothing.
bool THiscoreClient::GetEligibleScore(int mode, int* score, int* rank, str* gameData) const {
  if (mode == 1) return FindGlobalRank(score, rank, gameData);
  if (mode != 0) return false;
  const SHiscoreTable* t = mData->Local();
  if (!t) return false;
  for (const SHiscoreEntry& e : t->rows) {
    // Rows stand best first, so the first match is the player's best score not yet submitted.
    // SubmitScore picks its row by the same test, so what is offered here is what gets sent.
    if (e.name == mData->mPlayer && !e.submitted) {
      if (score) *score = e.score;
      if (rank) *rank = e.rank;
      if (gameData) *gameData = e.gameData;
      return true;
    }
  }
  return false;
}

// Accounts are filed under the player's name, while the name given back is the one used with the
// service. The password can be empty, for example when the secret store could not be reached at
// loading.
bool THiscoreClient::GetStoredAccount(str* name, str* password) const {
  auto it = mData->mAccounts.find(mData->mPlayer);
  if (it == mData->mAccounts.end()) return false;
  if (name) *name = it->second.name;
  if (password) *password = it->second.password;
  return true;
}

// Changes memory only. The file and the secret store follow at the next Save, which SubmitScore
// leaves to GetResult.
void THiscoreClient::RememberAccount(const str& name, const str& password, bool remember) {
  THiscoreClientData& d = *mData;
  // The player has now decided about the password, so an old marker must not be carried on in the
  // file.
  d.mUnreachable.erase(d.mPlayer);
  if (remember)
    d.mAccounts[d.mPlayer] = SHiscoreAccount{d.mPlayer, name, password};
  else
    d.mAccounts.erase(d.mPlayer);
}

// True means that nothing stands in the way of a save any more, also when there was no damaged
// file to begin with.
bool THiscoreClient::KeepDamagedFileAside() {
  THiscoreClientData& d = *mData;
  if (!d.mKeepAside) return true;
  if (!d.mSave || d.mUnreadable || !KeepFileAside(FilePath().c_str(), &d.mLoadTrouble.keptAs)) return false;
  d.mKeepAside = false;
  return true;
}

// Writes the enciphered XML followed by its enciphered check value. The damaged file is moved away
// first, then the secrets are synchronised, and then the text is built from the result.
bool THiscoreClient::Save() {
  THiscoreClientData& d = *mData;
  if (!d.mSave || d.mUnreadable) return false;
  std::string path = FilePath().c_str();
  if (d.mKeepAside) {
    // The player's old scores may still be read out of it: never write over it.
    if (!KeepFileAside(path, &d.mLoadTrouble.keptAs)) {
      // The first trouble is kept; later failures do not replace it.
      if (d.mSaveTrouble.kind == TDataTrouble::kNone) d.mSaveTrouble = TDataTrouble{TDataTrouble::kNotSaved, path, "", ""};
      return false;
    }
    d.mKeepAside = false;
  }
  str xml(kDeclaration);
  // Has to run before the loop below, which reads from mInStore whether a password may be replaced
  // by the marker.
  d.SyncSecrets();
  // The user and score elements follow one another without a common root; ReadDataFile walks them
  // as children of the document.
  for (const auto& [player, account] : d.mAccounts) {
    TXmlElement user(str("user"));
    user.SetAttribute(str("player"), account.player);
    user.SetAttribute(str("name"), account.name);
    // A password given in this program never goes in the file: only the
    // marker of one kept in the secret store. One an older file held stays
    // in it until the store holds it.
    auto kept = d.mInStore.find(player);
    // The store must hold this very password. If a changed one could not be stored, the marker
    // would stand for the old one.
    bool inStore = kept != d.mInStore.end() && kept->second == account.password && !account.password.empty();
    // The password is empty here because the store did not answer, not because there is none.
    // Keeping the marker lets a later run find it again.
    if (account.password.empty() && d.mUnreachable.count(player)) inStore = true;
    // A password the file held stays in it until the store holds it.
    auto fromFile = d.mFromFile.find(player);
    bool keepInFile = !inStore && !account.password.empty() && fromFile != d.mFromFile.end() &&
                      fromFile->second == account.password;
    // Three outcomes: the marker, the password the file already held, or nothing. In the last case
    // the next run knows the account's name but has no password for it.
    user.SetAttribute(str("pass"), inStore ? str(kInStore) : keepInFile ? account.password : str(""));
    xml += user.ToString();
  }
  for (const auto& [type, table] : d.mLocal) {
    TXmlElement score(str("score"));
    score.SetAttribute(str("name"), type);
    for (const SHiscoreEntry& e : table.rows) {
      TXmlElement* row = score.AddChild(str("row"));
      row->SetIntAttribute(str("rank"), e.rank);
      row->SetIntAttribute(str("score"), e.score);
      row->SetIntAttribute(str("submit"), e.submitted ? 1 : 0);
      SetIfAny(row, "guid", e.guid);
      SetIfAny(row, "name", e.name);
      SetIfAny(row, "gameData", e.gameData);
      SetIfAny(row, "serverData", e.serverData);
      SetIfAny(row, "version", e.version);
    }
    xml += score.ToString();
  }
  // The terminating zero is enciphered as well. ReadDataFile looks for it before it parses the
  // text as a C string and takes a file without it for damaged.
  std::vector<uint8_t> body = Encipher(d.mCrypt, xml.c_str(), (size_t)xml.length() + 1);
  uint32_t check = CheckValue(body.data(), body.size());
  // Written out with the highest byte first, whatever the byte order of the machine; ReadDataFile
  // builds its bytes for comparison the same way.
  uint8_t checkBytes[4] = {(uint8_t)(check >> 24), (uint8_t)(check >> 16), (uint8_t)(check >> 8), (uint8_t)check};
  std::vector<uint8_t> tail = Encipher(d.mCrypt, checkBytes, 4);
  if (body.empty() || tail.size() != kCheckSize) {
    LogMessage("HiScores not saved: the cipher has no key");
    return false;
  }
  body.insert(body.end(), tail.begin(), tail.end());
  if (WriteFileAtomically(path, (const char*)body.data(), body.size(), "HiScores")) return true;
  if (d.mSaveTrouble.kind == TDataTrouble::kNone)
    d.mSaveTrouble = TDataTrouble{TDataTrouble::kNotSaved, path, "", LastSaveError()};
  return false;
}

// Starts from nothing: what came from an earlier file is cleared, flags included, so a second Load
// does not mix two states. The global table and the request are not touched.
void THiscoreClient::Load() {
  THiscoreClientData& d = *mData;
  d.mLocal.clear();
  d.mAccounts.clear();
  d.mInStore.clear();
  d.mUnreachable.clear();
  d.mFromFile.clear();
  d.mMigrate = false;
  d.mDamaged = false;
  d.mKeepAside = false;
  d.mUnreadable = false;
  d.mLoadTrouble = TDataTrouble();
  std::string path = FilePath().c_str();
  RemoveStaleTemporaries(path);
  ReadDataFile(path);
  // ReadDataFile finds damage in several places, so the trouble is filled in once for them all
  // here.
  if (d.mDamaged) {
    d.mLoadTrouble.kind = TDataTrouble::kDamaged;
    d.mLoadTrouble.path = path;
  }
  // The file held passwords in itself. Save hands them to the secret store and writes the marker
  // for those it took.
  if (d.mMigrate && d.mSave) {
    Save();
    bool moved = true;
    // One password missing from the store is enough to report failure. It stays in the file
    // through mFromFile, so the next Load finds it and tries again.
    for (const auto& [player, password] : d.mFromFile) moved = moved && d.mInStore.count(player);
    if (moved)
      LogMessage("HiScores: remembered passwords moved from %s to the secret store\n", path.c_str());
    else
      LogMessage("HiScores: the secret store did not take the remembered passwords; they stay in %s\n",
                 path.c_str());
  }
}

// Fills the tables and accounts or leaves them empty. A missing file is no trouble: no flag is
// set, and the next save creates it.
void THiscoreClient::ReadDataFile(const std::string& path) {
  THiscoreClientData& d = *mData;
  std::string bytes;
  TFileCheck why;
  if (!ReadCheckedFile(path, kDataFileLimit, &bytes, &why)) {
    // Such a file is treated like a damaged one, so the next save keeps it aside instead of
    // writing over it.
    if (why == TFileCheck::kTooLarge) d.Damaged("The file is too large.");
    if (why == TFileCheck::kUnreadable || why == TFileCheck::kNotRegular) {
      // There, but not for us to read: it may hold every score, so nothing
      // is written over it.
      d.mUnreadable = true;
      d.mLoadTrouble = TDataTrouble{TDataTrouble::kUnreadable, path, "",
                                    why == TFileCheck::kNotRegular ? "not a regular file" : ""};
      LogMessage("HiScores: %s cannot be read; it is left as it is and no score is saved this time\n", path.c_str());
    }
    return;
  }
  if (bytes.size() <= kCheckSize) return;  // as good as absent
  const uint8_t* all = (const uint8_t*)bytes.data();
  // The last eight bytes are the check value: a file of 1000 bytes has a body of 992.
  size_t bodySize = bytes.size() - kCheckSize;
  std::vector<uint8_t> text = Decipher(d.mCrypt, all, bodySize);
  std::vector<uint8_t> check = Decipher(d.mCrypt, all + bodySize, kCheckSize);
  uint32_t expected = CheckValue(all, bodySize);
  uint8_t want[4] = {(uint8_t)(expected >> 24), (uint8_t)(expected >> 16), (uint8_t)(expected >> 8),
                     (uint8_t)expected};
  // The check value must match before anything is parsed. The search for a zero byte comes last
  // and makes sure that ParseString, which gets a bare pointer, finds an end within the buffer.
  if (text.empty() || check.size() != 4 || std::memcmp(check.data(), want, 4) != 0 ||
      std::memchr(text.data(), 0, text.size()) == nullptr) {
    d.Damaged("Checksum did not match!");
    return;
  }
  TXmlElement doc;
  if (!doc.ParseString((const char*)text.data())) {
    d.Damaged("The score data is nested too deep.");
    return;
  }
  str name;
  TXmlElement* child;
  doc.ResetChildren();
  while (doc.NextChild(&name, &child)) {
    if (name == str("user")) {
      SHiscoreAccount a{child->GetAttribute(str("player")), child->GetAttribute(str("name")),
                        child->GetAttribute(str("pass"))};
      // The marker is not a password: the real one is looked up under the player's name.
      if (a.password == str(kInStore)) {
        std::string secret;
        TSecretResult found = LookupSecret(d.SecretKey(a.player), &secret);
        if (found == TSecretResult::kNoStore) {
          LogNoStore();
          // Without this entry the next Save would write an empty "pass", and the password in the
          // store could no longer be found from the file.
          d.mUnreachable.insert(a.player);
        }
        a.password = str(secret.c_str());
        // Recorded as already stored, so SyncSecrets does not write the same password back at the
        // next save.
        if (found == TSecretResult::kOk) d.mInStore[a.player] = a.password;
      } else if (!a.password.empty()) {
        // Written before passwords went to the secret store.
        d.mMigrate = true;
        d.mFromFile[a.player] = a.password;
      }
      // If a player appears twice, the later element wins.
      d.mAccounts[a.player] = a;
    } else if (name == str("score")) {
      SHiscoreTable table;
      table.name = child->GetAttribute(str("name"));
      str rowName;
      TXmlElement* row;
      child->ResetChildren();
      // Rows beyond kMaxRows are ignored. AddScore removes at most one row per call and counts on
      // starting within the limit.
      while (child->NextChild(&rowName, &row) && table.rows.size() < (size_t)kMaxRows) {
        if (rowName != str("row")) continue;
        SHiscoreEntry e;
        e.rank = row->GetAttribute(str("rank")).atoi();
        e.score = row->GetAttribute(str("score")).atoi();
        e.submitted = row->GetAttribute(str("submit")).atoi() >= 1;
        e.guid = row->GetAttribute(str("guid"));
        e.name = row->GetAttribute(str("name"));
        e.gameData = row->GetAttribute(str("gameData"));
        e.serverData = row->GetAttribute(str("serverData"));
        e.version = row->GetAttribute(str("version"));
        table.rows.push_back(e);
      }
      // An empty table is not kept, so Local gives null for a game type without scores.
      if (!table.rows.empty()) d.mLocal[table.name] = table;
    }
  }
}

// Brings the store in line with the accounts in two passes, first adding what is new or changed,
// then removing what is gone. mInStore mirrors the store, so unchanged passwords cost no call.
void THiscoreClientData::SyncSecrets() {
  THiscoreClientData& d = *this;
  for (const auto& [player, account] : d.mAccounts) {
    auto kept = d.mInStore.find(player);
    // Nothing to store here; if the store still holds a password for this player, the second pass
    // removes it.
    if (account.password.empty()) continue;
    if (kept != d.mInStore.end() && kept->second == account.password) continue;
    std::string label = std::string("Skyvolt high-score password of ") + player.c_str();
    TSecretResult r = StoreSecret(SecretKey(player), label, account.password.c_str());
    // Recorded on success alone. After a failure the password still differs from mInStore, so the
    // next save tries again.
    if (r == TSecretResult::kOk)
      d.mInStore[player] = account.password;
    else
      LogNoStore();
  }
  // Forgotten accounts and passwords leave the store too.
  for (auto it = d.mInStore.begin(); it != d.mInStore.end();) {
    auto account = d.mAccounts.find(it->first);
    if (account != d.mAccounts.end() && account->second.password == it->second) {
      ++it;
      continue;
    }
    // After the first pass an entry can differ from its account for three reasons: the account is
    // gone, its password is empty, or a new one could not be stored. The secret is cleared in the
    // first two; in the third just the record here goes.
    if (account == d.mAccounts.end() || account->second.password.empty()) ClearSecret(SecretKey(it->first));
    // The erase gives the next entry, which is why the loop header has no increment.
    it = d.mInStore.erase(it);
  }
}

// Tests for a store by looking up a key with an empty player name; any result but kNoStore means
// that one runs. The answer is kept, so a store started later is not noticed by this client.
bool THiscoreClient::CanRememberPasswords() const {
  THiscoreClientData& d = *mData;
  if (d.mStoreState == 0) {
    std::string ignored;
    d.mStoreState = LookupSecret(d.SecretKey(str("")), &ignored) == TSecretResult::kNoStore ? 2 : 1;
    if (d.mStoreState == 2) LogNoStore();
  }
  return d.mStoreState == 1;
}

// The service.

bool THiscoreClient::FindGlobalRank(int* score, int* rank, str* gameData) const {
  const THiscoreClientData& d = *mData;
  const std::vector<SHiscoreEntry>& global = d.mGlobal.rows;
  if (global.empty()) return false;
  auto give = [&](const SHiscoreEntry& e) {
    if (score) *score = e.score;
    if (rank) *rank = e.rank;
    if (gameData) *gameData = e.gameData;
    return true;
  };
  // The service's own marker is the surest sign and is used before names and guids are compared.
  if (d.mOwnIndex >= 0 && d.mOwnIndex < (int)global.size()) return give(global[d.mOwnIndex]);
  // Without the service's marker: the player's own rows are those that
  // carry the guid of one of the player's local rows.
  str name = d.mPlayer;
  // Global rows carry the service's name for the player: the remembered account's first, then the
  // one last submitted with a password, and the player's own name if neither exists.
  auto account = d.mAccounts.find(d.mPlayer);
  if (account != d.mAccounts.end() && !account->second.name.empty())
    name = account->second.name;
  else if (!d.mAccountName.empty())
    name = d.mAccountName;
  const SHiscoreTable* local = d.Local();
  if (!local) return false;
  for (const SHiscoreEntry& g : global) {
    if (g.name != name) continue;
    for (const SHiscoreEntry& l : local->rows) {
      // Local rows stand best first, so once one is below the global score, the rest are too. With
      // 500 in the global row, a local 400 ends the search.
      if (l.score < g.score) break;
      if (l.guid == g.guid) return give(g);
    }
  }
  return false;
}

// The last step of a request, after its parameters are in place. Clearing the message keeps
// FailureText from showing the text of an earlier request.
void THiscoreClient::StartRequest(int kind) {
  THiscoreClientData& d = *mData;
  d.mKind = kind;
  d.mRequested = true;
  d.mLastMessage = "";
  d.mRequest.Start(THttpRequest::kNoCacheWrite);
}

// Sets the address and the parameters common to the requests. The callers add their own after it
// and end with StartRequest.
void THiscoreClient::BeginRequest() {
  THiscoreClientData& d = *mData;
  d.mRequest.SetURL(d.mServiceURL, false, nullptr);
  d.mRequest.AddParam("lang", d.mLanguage);
  d.mRequest.AddParam("ver", "1.0");
}

void THiscoreClient::RequestCategories() {
  THiscoreClientData& d = *mData;
  BeginRequest();
  d.mRequest.AddParam("action", "tables");
  d.mRequest.AddParam("game", d.mGameName);
  StartRequest(THiscoreClientData::kCategories);
}

void THiscoreClient::RequestScores(int categoryIndex) {
  THiscoreClientData& d = *mData;
  BeginRequest();
  d.mRequest.AddParam("action", "get");
  d.mRequest.AddParam("game", d.mGameName);
  d.mRequest.AddParam("type", d.mGameType);
  // An index outside the list, such as -1, leaves "table" out of the request instead of failing.
  if (categoryIndex >= 0 && categoryIndex < (int)d.mCategories.size())
    d.mRequest.AddParam("table", d.mCategories[categoryIndex].first);
  d.mRequest.AddIntParam("numScores", kListSize);
  if (!d.mAccountName.empty()) d.mRequest.AddParam("username", d.mAccountName);
  StartRequest(THiscoreClientData::kScores);
}

// Sends the player's best score not yet submitted; false means that there is none and no request
// was started. The outcome comes through GetResult, which also marks the rows.
bool THiscoreClient::SubmitScore(const str& name, const str& password, bool remember) {
  THiscoreClientData& d = *mData;
  SHiscoreTable* table = d.Local();
  const SHiscoreEntry* entry = nullptr;
  // The search ends at the first match. The pointer stays good because table->rows is not changed
  // before the record is built.
  for (size_t i = 0; table && i < table->rows.size() && !entry; ++i)
    if (table->rows[i].name == d.mPlayer && !table->rows[i].submitted) entry = &table->rows[i];
  if (!entry) return false;
  // The caller may switch to another game type before the answer arrives; GetResult then still
  // marks the rows of this table.
  d.mSubmitType = d.mGameType;

  TXmlElement score(str("score"));
  score.SetAttribute(str("guid"), entry->guid);
  SetIfAny(&score, "name", name);
  SetIfAny(&score, "password", password);
  score.SetAttribute(str("type"), d.mGameType);
  SetIfAny(&score, "game", d.mGameName);
  score.SetIntAttribute(str("score"), entry->score);
  SetIfAny(&score, "data", entry->gameData);
  SetIfAny(&score, "ver", entry->version);
  std::string record = score.ToString().c_str();
  // The server data is XML of its own and goes in as it is, so it has to be spliced into the
  // finished text. An element with a closing tag gets it before that tag; a self-closing one is
  // opened up first.
  if (!entry->serverData.empty()) {
    size_t close = record.rfind("</score>");
    if (close != std::string::npos) {
      record = record.substr(0, close) + entry->serverData.c_str() + "</score>";
    } else if (record.size() >= 2 && record.compare(record.size() - 2, 2, "/>") == 0) {
      record = record.substr(0, record.size() - 2) + ">" + entry->serverData.c_str() + "</score>";
    }
  }
  record = kDeclaration + record;
  // The text form is asked for because the result travels as a request parameter.
  std::vector<uint8_t> text = d.mCrypt.HasKey() ? Encipher(d.mCrypt, record.data(), record.size(), true)
                                                : std::vector<uint8_t>();
  std::string cipherText(text.begin(), text.end());
  cipherText.resize(cipherText.find('\0') == std::string::npos ? cipherText.size() : cipherText.find('\0'));

  // Without a password the name is not an account, and later score requests go out without
  // "username".
  d.mAccountName = password.empty() ? str("") : name;
  // A GET like every request of the service: the password travels only
  // inside the enciphered record, over https with the default service, and
  // no URL of a request is ever written to the log.
  BeginRequest();
  d.mRequest.AddParam("game", d.mGameName);
  d.mRequest.AddParam("action", "submit");
  d.mRequest.AddParam("score", str(cipherText.c_str()));
  StartRequest(THiscoreClientData::kSubmit);
  // The account is in memory from here on. It is written when GetResult finds the submission good,
  // and dropped when the service refuses the password.
  RememberAccount(name, password, remember);
  return true;
}

str THiscoreClient::FailureText() const {
  const THiscoreClientData& d = *mData;
  // The service's own message comes first, then the default error from hiscore.xml, then the
  // built-in text.
  if (!d.mLastMessage.empty()) return d.mLastMessage;
  return d.mDefaultError.empty() ? str(kUnreachable) : d.mDefaultError;
}

// Reads a service answer into the client; false for a failed one.
bool THiscoreClient::ReadAnswer(TCappedXmlElement* doc, int kind) {
  THiscoreClientData& d = *mData;
  TXmlElement* root = doc ? doc->FindChild(str("hiscore")) : nullptr;
  if (doc && doc->LeftOut())
    LogMessage("HiScores: the answer held more than is read of it; %d parts left out\n", doc->LeftOut());
  if (!root) {
    LogMessage("HiScore XML parsing error!\n");
    return false;
  }
  // A message makes the answer a failure even if it holds data as well. Its text is kept for the
  // player through FailureText.
  if (root->FindChild(str("message"))) {
    d.mLastMessage = root->GetChildText(str("message"));
    LogMessage("HiScore User Message: %s\n", d.mLastMessage.c_str());
    return false;
  }
  // Goes to the log alone; mLastMessage stays empty, so the player gets the default error text.
  if (root->FindChild(str("protocolError"))) {
    LogMessage("HiScore Protocol Error: %s\n", root->GetChildText(str("protocolError")).c_str());
    return false;
  }
  str name;
  TXmlElement* child;
  if (kind == THiscoreClientData::kCategories) {
    TXmlElement* tables = root->FindChild(str("tables"));
    if (!tables) {
      LogMessage("HiScore Tables parsed incorrectly\n");
      return false;
    }
    tables->ResetChildren();
    // The cast holds because children in this tree are made by TCappedXmlElement::CreateChild, and
    // the sink is never added to it. The count starts with what the reader dropped: of 600
    // categories 100 are lost there and 400 in the loop, so the log says 600 sent, 100 kept, 500
    // dropped.
    int dropped = static_cast<TCappedXmlElement*>(tables)->Dropped(str("table"));
    while (tables->NextChild(&name, &child)) {
      if (name != str("table")) continue;
      if (d.mCategories.size() >= (size_t)kMaxCategories) {
        ++dropped;
        continue;
      }
      d.mCategories.emplace_back(child->GetAttribute(str("table")), child->GetAttribute(str("name")));
    }
    if (dropped)
      LogMessage("HiScore Tables: the service sent %d categories; the first %d are kept, %d dropped\n",
                 kMaxCategories + dropped, kMaxCategories, dropped);
  } else if (kind == THiscoreClientData::kScores) {
    TXmlElement* scores = root->FindChild(str("scores"));
    if (!scores) {
      LogMessage("HiScores parsed incorrectly\n");
      return false;
    }
    scores->ResetChildren();
    int dropped = static_cast<TCappedXmlElement*>(scores)->Dropped(str("score"));
    while (scores->NextChild(&name, &child)) {
      if (name != str("score")) continue;
      // No more rows than were asked for ("numScores").
      if (d.mGlobal.rows.size() >= (size_t)kListSize) {
        ++dropped;
        continue;
      }
      SHiscoreEntry e;
      e.name = child->GetAttribute(str("name"));
      e.gameData = child->GetAttribute(str("data"));
      e.serverData = child->GetAttribute(str("serverData"));
      e.version = child->GetAttribute(str("ver"));
      e.guid = child->GetAttribute(str("guid"));
      e.anonymous = child->GetAttribute(str("anonymous")) == str("true");
      e.score = child->GetAttribute(str("score")).atoi();
      e.rank = child->GetAttribute(str("rank")).atoi();
      // Taken before the push_back, so the size is the index this row is about to get. The first
      // marked row wins.
      if (child->GetAttribute(str("account")) == str("true") && d.mOwnIndex < 0) d.mOwnIndex = (int)d.mGlobal.rows.size();
      d.mGlobal.rows.push_back(e);
    }
    if (dropped)
      LogMessage("HiScores: the service sent %d rows for %d asked for; %d dropped\n", kListSize + dropped, kListSize,
                 dropped);
  }
  // A submission has no list to read: getting here without a message or a protocol error is its
  // success.
  return true;
}

// Meant to be polled. While the transfer runs, the outputs are left untouched; message is set on
// failure, entered on a good submission. mRequested stays set, so a further call after the end
// reads the same answer again.
int THiscoreClient::GetResult(str* message, bool* entered) {
  THiscoreClientData& d = *mData;
  if (!d.mRequested) {
    if (message) *message = FailureText();
    return kResultFailed;
  }
  int status = d.mRequest.GetStatus();
  if (status == THttpRequest::kRunning) return kResultRunning;
  if (status != THttpRequest::kDone) {
    if (message) *message = FailureText();
    return kResultFailed;
  }
  const char* data = d.mRequest.GetData();
  d.mLastAnswer = str(data ? data : "");
  // The cast relies on the constructor, whose reader factory makes nothing but TCappedXmlReader.
  auto* reader = static_cast<TCappedXmlReader*>(d.mRequest.GetReader());
  TCappedXmlElement* doc = reader ? &reader->Document() : nullptr;
  std::string answer = d.mLastAnswer.c_str();
  bool good = false;
  switch (d.mKind) {
    case THiscoreClientData::kScores:
      // ReadAnswer appends rows and sets mOwnIndex only while it is negative, so both must be
      // reset before it. They are reset again after a failure, so that no part of a bad answer
      // remains.
      d.mGlobal.rows.clear();
      d.mOwnIndex = -1;
      good = ReadAnswer(doc, d.mKind);
      if (!good) {
        d.mGlobal.rows.clear();
        d.mOwnIndex = -1;
        // Looks in the raw answer, so it works even when the XML could not be read. Either text
        // below replaces the one ReadAnswer may have left.
        if (answer.find("Missing required parameter: type") != std::string::npos)
          d.mLastMessage = "Score request failed because game mode is not valid";
        else if (d.mCategories.empty())
          d.mLastMessage = "Score request failed because no category information has been received yet";
      }
      break;
    case THiscoreClientData::kCategories:
      // Cleared first for the same reason as the scores: ReadAnswer appends.
      d.mCategories.clear();
      good = ReadAnswer(doc, d.mKind);
      if (!good) d.mCategories.clear();
      break;
    default: {
      good = ReadAnswer(doc, d.mKind);
      if (good) {
        // Every row of this player in the table is marked, not just the one sent, so lower scores
        // are not offered for submission afterwards.
        auto table = d.mLocal.find(d.mSubmitType);
        if (table != d.mLocal.end())
          for (SHiscoreEntry& e : table->second.rows)
            if (e.name == d.mPlayer) e.submitted = true;
        if (entered) {
          // The answer holds a "score" element under its root when the score was entered.
          TXmlElement* root = doc->FindChild(str("hiscore"));
          *entered = root && root->FindChild(str("score"));
        }
        // Writes the submitted marks and also the account that SubmitScore remembered or dropped.
        Save();
      } else if (answer.find("hiscore.error.invalidUsernameOrPassword") != std::string::npos) {
        // A password the service refuses is not offered again.
        d.mAccounts.erase(d.mPlayer);
        // With the account gone, SyncSecrets within this save clears its password from the secret
        // store as well.
        Save();
      }
      break;
    }
  }
  if (good) return kResultGood;
  if (message) *message = FailureText();
  return kResultFailed;
}

int THiscoreClient::GetCategoryCount() const { return (int)mData->mCategories.size(); }

// Takes the same index as RequestScores, so a caller can step through the names and ask for the
// scores of the one chosen.
bool THiscoreClient::GetCategoryName(int index, str* name) const {
  if (index < 0 || index >= (int)mData->mCategories.size()) return false;
  if (name) *name = mData->mCategories[index].second;
  return true;
}

const str& THiscoreClient::GetServiceURL() const { return mData->mServiceURL; }
// Refers to the client's own string, which GetResult replaces when it reads an answer; copy it to
// keep it longer.
const str& THiscoreClient::GetLastAnswer() const { return mData->mLastAnswer; }
