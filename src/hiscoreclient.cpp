/*
 * Keeps local score tables and stored accounts in memory and mirrors them to one enciphered file
 * in the data folder. The constructor sets the key and the folder before it calls Load, which
 * needs both. The player and game type set through SetString choose the account and the table that
 * later calls work on. AddScore ends in Save, while RememberAccount changes memory alone until a
 * later Save. When Load rejects a file as damaged, the tables stay empty and a flag makes the next
 * Save keep that file aside before it writes.
 */
#include "hiscoreclient.h"

#include <cstring>

#include "cipher.h"
#include "filecheck.h"
#include "filesave.h"
#include "log.h"
#include "platform.h"
#include "xml.h"

class THiscoreClientData {
 public:
  str mGameName, mKeyText, mLanguage{"en"}, mVersion, mPlayer{""}, mGameType{""};
  str mFolder;
  SHiscoreTable mGlobal;
  std::map<str, SHiscoreTable> mLocal;
  std::map<str, SHiscoreAccount> mAccounts;
  TCrypt mCrypt;
  bool mSave = false;
  bool mDamaged = false;

  // Uses find and not operator[], so asking about a game type without scores gives null and leaves
  // no empty table behind for Save to write out.
  SHiscoreTable* Local() {
    auto it = mLocal.find(mGameType);
    return it == mLocal.end() ? nullptr : &it->second;
  }
  const SHiscoreTable* Local() const {
    auto it = mLocal.find(mGameType);
    return it == mLocal.end() ? nullptr : &it->second;
  }
  void Damaged(const char* why) {
    mDamaged = true;
    LogMessage("HiScores: %s Ignoring saved score data.\n", why);
  }
};

namespace {
const char kFileName[] = "hiscore.dat";
const char kDeclaration[] = "<?xml version=\"1.0\"?>\n";
// Length of the enciphered checksum at the end of the file: four bytes of checksum take eight once
// enciphered. Load finds the border between body and checksum by counting back this many bytes, so
// Save refuses to write a tail of another length.
constexpr size_t kCheckSize = 8;

void SetIfAny(TXmlElement* e, const char* name, const str& value) {
  if (!value.empty()) e->SetAttribute(str(name), value);
}

// Runs the cipher twice: without a buffer to learn the size needed, then into a buffer of that
// size, which is cut to the count really written. An empty vector is the sign of failure.
std::vector<uint8_t> Encipher(const TCrypt& crypt, const void* bytes, size_t n) {
  int need = crypt.Encipher((const uint8_t*)bytes, (int)n, nullptr, 0, false);
  std::vector<uint8_t> out(need > 0 ? need : 0);
  int written = 0;
  if (need <= 0 || crypt.Encipher((const uint8_t*)bytes, (int)n, out.data(), need, false, &written) != 0) return {};
  out.resize(written);
  return out;
}

std::vector<uint8_t> Decipher(const TCrypt& crypt, const uint8_t* bytes, size_t n) {
  int need = crypt.Decipher(bytes, (int)n, nullptr, 0, false);
  std::vector<uint8_t> out(need > 0 ? need : 0);
  int written = 0;
  if (need <= 0 || crypt.Decipher(bytes, (int)n, out.data(), need, false, &written) != 0) return {};
  out.resize(written);
  return out;
}
}  // namespace

// Save and Load both run this over the enciphered body, not over the XML. The product wraps modulo
// 2^32, as unsigned arithmetic defines, and no bytes at all give the starting value.
uint32_t THiscoreClient::CheckValue(const uint8_t* bytes, size_t n) {
  // FNV-1a: any changed, added or dropped byte changes it.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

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
  // FilePath merely joins folder and file name, so "data" must become "data/" to give
  // "data/hiscore.dat". An empty folder stays empty: a slash there would point at the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  d.mFolder = str(folder.c_str());
  Load();
}

THiscoreClient::~THiscoreClient() = default;

str THiscoreClient::FilePath() const { return mData->mFolder + kFileName; }

bool THiscoreClient::WasDamaged() const { return mData->mDamaged; }

// An unknown kind is ignored. A new player name applies to later rows and lookups; rows already in
// a table keep the name they were added with.
void THiscoreClient::SetString(int kind, const str& text) {
  THiscoreClientData& d = *mData;
  if (kind == kLanguage) d.mLanguage = text;
  if (kind == kPlayer) d.mPlayer = text;
  if (kind == kGameType) d.mGameType = text;
}

// Rows run from the highest score to the lowest, and the table of a new game type is created by
// its first score. Null texts are stored as empty strings.
void THiscoreClient::AddScore(int score, const char* gameData, const char* serverData) {
  THiscoreClientData& d = *mData;
  SHiscoreEntry entry;
  entry.score = score;
  entry.name = d.mPlayer;
  entry.gameData = str(gameData ? gameData : "");
  entry.serverData = str(serverData ? serverData : "");
  entry.version = d.mVersion;
  entry.guid = GuidToString();
  SHiscoreTable& table = d.mLocal[d.mGameType];
  table.name = d.mGameType;
  std::vector<SHiscoreEntry>& rows = table.rows;
  // After every row with the same score: equal scores keep their order.
  size_t at = 0;
  while (at < rows.size() && rows[at].score >= score) ++at;
  if (at >= (size_t)kMaxRows) return;  // not above any row of a full table
  // The new row takes the rank of the row it pushes down, read before the insert shifts the rows.
  // With scores 90, 70, 50 ranked 1, 2, 3, another 70 goes in at index 2 with rank 3, and the 50
  // moves to rank 4. At the end of the table the rank is the row count plus one.
  entry.rank = at < rows.size() ? rows[at].rank : (int)rows.size() + 1;
  rows.insert(rows.begin() + (long)at, entry);
  for (size_t i = at + 1; i < rows.size(); ++i) ++rows[i].rank;
  if (rows.size() > (size_t)kMaxRows) rows.pop_back();
  Save();
}

int THiscoreClient::GetLocalCount(bool local) const {
  if (!local) return (int)mData->mGlobal.rows.size();
  const SHiscoreTable* t = mData->Local();
  return t ? (int)t->rows.size() : 0;
}

// The index counts from 0 at the top of the table. Any output pointer may be null, and a false
// result leaves the outputs untouched.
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

// The first match is the player's best open score because rows run downwards: with 90 already
// submitted and 70 not, it gives 70.
bool THiscoreClient::GetEligibleScore(int mode, int* score, int* rank, str* gameData) const {
  if (mode != 0) return false;  // the service's table is not kept here yet
  const SHiscoreTable* t = mData->Local();
  if (!t) return false;
  for (const SHiscoreEntry& e : t->rows) {
    if (e.name == mData->mPlayer && !e.submitted) {
      if (score) *score = e.score;
      if (rank) *rank = e.rank;
      if (gameData) *gameData = e.gameData;
      return true;
    }
  }
  return false;
}

bool THiscoreClient::GetStoredAccount(str* name, str* password) const {
  auto it = mData->mAccounts.find(mData->mPlayer);
  if (it == mData->mAccounts.end()) return false;
  if (name) *name = it->second.name;
  if (password) *password = it->second.password;
  return true;
}

void THiscoreClient::RememberAccount(const str& name, const str& password, bool remember) {
  THiscoreClientData& d = *mData;
  if (remember)
    d.mAccounts[d.mPlayer] = SHiscoreAccount{d.mPlayer, name, password};
  else
    d.mAccounts.erase(d.mPlayer);
}

// Writes the enciphered XML followed by its enciphered checksum. False means saving is off, a
// damaged file could not be kept aside, the cipher gave nothing usable or the write failed.
bool THiscoreClient::Save() {
  THiscoreClientData& d = *mData;
  if (!d.mSave) return false;
  std::string path = FilePath().c_str();
  if (d.mDamaged) {
    // The player's old scores may still be read out of it: never write over it.
    if (!KeepFileAside(path)) return false;
    // Cleared only once the old file is kept aside, so after a failed attempt the next Save tries
    // again.
    d.mDamaged = false;
  }
  str xml(kDeclaration);
  for (const auto& [player, account] : d.mAccounts) {
    TXmlElement user(str("user"));
    user.SetAttribute(str("player"), account.player);
    user.SetAttribute(str("name"), account.name);
    user.SetAttribute(str("pass"), account.password);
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
  // The extra byte takes the terminating zero into the ciphertext; Load insists on finding it
  // before it parses the text as a C string.
  std::vector<uint8_t> body = Encipher(d.mCrypt, xml.c_str(), (size_t)xml.length() + 1);
  uint32_t check = CheckValue(body.data(), body.size());
  // Highest byte first, by shifts, so the file does not depend on the machine's byte order:
  // 0x12345678 becomes 12 34 56 78. Load builds its comparison bytes the same way.
  uint8_t checkBytes[4] = {(uint8_t)(check >> 24), (uint8_t)(check >> 16), (uint8_t)(check >> 8), (uint8_t)check};
  std::vector<uint8_t> tail = Encipher(d.mCrypt, checkBytes, 4);
  if (body.empty() || tail.size() != kCheckSize) {
    LogMessage("HiScores not saved: the cipher has no key");
    return false;
  }
  body.insert(body.end(), tail.begin(), tail.end());
  return WriteFileAtomically(path, (const char*)body.data(), body.size(), "HiScores");
}

void THiscoreClient::Load() {
  THiscoreClientData& d = *mData;
  d.mLocal.clear();
  d.mAccounts.clear();
  d.mDamaged = false;
  std::string path = FilePath().c_str();
  RemoveStaleTemporaries(path);
  std::string bytes;
  TFileCheck why;
  if (!ReadCheckedFile(path, kDataFileLimit, &bytes, &why)) {
    if (why == TFileCheck::kTooLarge) d.Damaged("The file is too large.");
    return;
  }
  // The last eight bytes are the checksum, so a file this short has no body. Leaving here also
  // keeps the subtraction below from wrapping.
  if (bytes.size() <= kCheckSize) return;  // as good as absent
  const uint8_t* all = (const uint8_t*)bytes.data();
  size_t bodySize = bytes.size() - kCheckSize;
  std::vector<uint8_t> text = Decipher(d.mCrypt, all, bodySize);
  std::vector<uint8_t> check = Decipher(d.mCrypt, all + bodySize, kCheckSize);
  uint32_t expected = CheckValue(all, bodySize);
  uint8_t want[4] = {(uint8_t)(expected >> 24), (uint8_t)(expected >> 16), (uint8_t)(expected >> 8),
                     (uint8_t)expected};
  // The checksum's length is tested before memcmp reads four bytes of it. Without a zero byte in
  // the text, the parser would run past the end of the vector.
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
      // Accounts are keyed by player, so a later entry for the same player replaces the earlier
      // one.
      d.mAccounts[a.player] = a;
    } else if (name == str("score")) {
      SHiscoreTable table;
      table.name = child->GetAttribute(str("name"));
      str rowName;
      TXmlElement* row;
      child->ResetChildren();
      // Rows beyond kMaxRows are dropped, which upholds the limit AddScore relies on when it
      // removes just one row. Ranks are taken from the file as they stand.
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
      if (!table.rows.empty()) d.mLocal[table.name] = table;
    }
  }
}
