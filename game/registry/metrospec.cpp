/*
 * Loads the campaign, as plain XML or a packed container, into one XML tree and hands out its
 * cities, lots, boards and hands. Load reads the bytes, LoadBytes tells the two forms apart, and
 * Validate fills in missing cities and lots. GetCitySpec, GetLotSpec and GetBoardSpec create what
 * they do not find, so a lookup through them can grow the tree. LotCount, ReadLotSettings and
 * Check look without adding anything. A failed load still leaves a campaign with default entries
 * to work on.
 */
#include "game/registry/metrospec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "engine/base/log.h"
#include "engine/base/numconv.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/os/filesave.h"

namespace {
// Decimal text as an int: empty or no number is 0, out-of-range values are
// clamped (the file is outside input).
int ToInt(const str& text) {
  // Where long has 32 bits, strtol already stops at the int limits; the tests below do the same
  // where it has 64. "3000000000" gives 2147483647 either way.
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > 0x7fffffffL) return 0x7fffffff;
  // Written as a subtraction because the lowest int has no positive counterpart that could be
  // negated.
  if (v < -0x7fffffffL - 1) return -0x7fffffff - 1;
  return (int)v;
}

bool Empty(const str& text) { return text.length() == 0; }

// added tells the caller that the element is new, so that defaults are written only there and
// values from the file are not replaced.
TXmlElement* FindOrAdd(TXmlElement* parent, const str& name, bool* added = nullptr) {
  TXmlElement* e = parent->FindChild(name);
  if (added) *added = e == nullptr;
  return e ? e : parent->AddChild(name);
}

str CityElementName(int city) { return str::Format("City_%02d", city); }

// Only a text that starts like markup is taken for a plain document.
bool LooksLikeXml(const uint8_t* bytes, size_t size) {
  if (size == 0) return true;  // an empty file is an empty document
  // A zero byte would also end the text early, since the parser gets it as a C string.
  if (std::memchr(bytes, 0, size)) return false;
  for (size_t i = 0; i < size; i++) {
    if (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n') continue;
    // The first byte that is not white space decides: it must be '<' or begin a UTF-8 byte order
    // mark. The size test keeps the comparison inside the buffer.
    return bytes[i] == '<' || (i + 3 <= size && std::memcmp(bytes + i, "\xEF\xBB\xBF", 3) == 0);
  }
  return true;
}
}  // namespace

str LotElementName(int lot) { return str::Format("Lot_%02d", lot); }

TMetroSpec::TMetroSpec() : mSpec("MetroSpecRoot") { Reset(); }

void TMetroSpec::Clear() {
  str name;
  TXmlElement* child = nullptr;
  mSpec.ResetChildren();
  while (mSpec.NextChild(&name, &child)) {
    mSpec.RemoveChild(child);
    // The removal changes the list being walked, so the walk starts over; each round takes the
    // first child until none is left.
    mSpec.ResetChildren();
  }
}

void TMetroSpec::Reset() {
  Clear();
  mSpec.AddChild("MetroSpec");
}

bool TMetroSpec::Load(const str& path, const char* keyText) {
  // Through the checked open: a FIFO or a device in the campaign's place
  // would hang or flood the start.
  std::string bytes;
  TFileCheck why = TFileCheck::kMissing;
  if (!ReadCheckedFile(path.c_str(), kDataFileLimit, &bytes, &why)) {
    if (why == TFileCheck::kMissing)
      LogMessage("metrospec: cannot open %s; the campaign starts empty", path.c_str());
    else
      LogMessage("metrospec: %s not read; the campaign starts empty", path.c_str());
    // The order matters: Reset leaves an empty MetroSpec, and Validate then gives each campaign
    // city its default entry with one lot.
    Reset();
    Validate();
    return false;
  }
  return LoadBytes((const uint8_t*)bytes.data(), bytes.size(), keyText, path);
}

// Replaces the tree whatever the bytes are. The result tells whether their form was accepted;
// rejected bytes return false and leave the same default campaign as a missing file.
bool TMetroSpec::LoadBytes(const uint8_t* bytes, size_t size, const char* keyText, const str& name) {
  Clear();
  bool ok = true;
  if (IsCxml(bytes, size)) {
    TCrypt crypt;
    crypt.SetKey(keyText ? keyText : "");
    std::string text, why;
    if (UnpackCxml(bytes, size, crypt, &text, &why)) {
      mSpec.ParseString(text.c_str());
    } else {
      LogMessage("metrospec: damaged container %s rejected: %s", name.c_str(), why.c_str());
      ok = false;
    }
  } else if (LooksLikeXml(bytes, size)) {
    std::string text((const char*)bytes, size);
    mSpec.ParseString(text.c_str());
  } else {
    LogMessage("metrospec: %s is neither XML nor a container (bad magic); rejected", name.c_str());
    ok = false;
  }
  if (!ok) Clear();
  // An accepted document may lack this element too; it then counts as an empty campaign. It has to
  // exist before Validate adds cities.
  if (!mSpec.FindChild("MetroSpec")) mSpec.AddChild("MetroSpec");
  Validate();
  return ok;
}

// Unlike LoadBytes, adds no MetroSpec and does not run Validate, so that Check can still see what
// the source text lacks.
void TMetroSpec::ParseSource(const std::string& text) {
  Clear();
  mSpec.ParseString(text.c_str());
}

// Does more than look: GetCitySpec and GetLotSpec create missing entries, so afterwards each
// campaign city has its element and a lot for every number below its count, up to kMaxLots.
void TMetroSpec::Validate() {
  for (int city = 0; city < kCampaignCities; city++) {
    TXmlElement* c = GetCitySpec(city);
    int lots = ToInt(c->GetAttribute("lots"));
    if (lots > kMaxLots) {
      LogMessage("metrospec: City %d names %d lots; only %d are read", city, lots, kMaxLots);
      // Bounds this walk only. The attribute keeps its value, and LotCount applies the same limit
      // when it reads it.
      lots = kMaxLots;
    }
    for (int lot = 0; lot < lots; lot++) {
      TXmlElement* l = GetLotSpec(c, lot);
      // Overwrites the lot's own size, even the 7 and 6 that GetLotSpec has just given a new lot.
      // The size that CheckBoard reads stands in the Board element.
      l->SetAttribute("width", "DeleteMe");
      l->SetAttribute("height", "DeleteMe");
      // Follows GetHandSpec, where the first side of a multiplayer game takes Multi1 and falls
      // back to UserHand.
      TXmlElement* hand = l->FindChild("Multi1");
      if (!hand) hand = l->FindChild("UserHand");
      if (hand && ToInt(hand->GetAttribute("Water")) > 0 && ToInt(hand->GetAttribute("Fire")) == 0)
        LogMessage("ERROR in metrospec: ====================== City %d, Lot %d, Water but no fire in MP hand", city,
                   lot);
    }
  }
}

// Writes the MetroSpec element as plain text, without the outer root. False without that element,
// and then no file is touched.
bool TMetroSpec::WriteCopy(const str& path) const {
  TXmlElement* root = mSpec.FindChild("MetroSpec");
  if (!root) return false;
  // Through a new file and a rename: a link planted at the copy's name is
  // replaced, its target never written.
  str text = root->ToString();
  return WriteFileAtomically(path.c_str(), text.c_str(), (size_t)text.length(), "Campaign copy");
}

// The number is not checked: asking for an unknown city adds it with one lot. Callers that only
// want to know whether something exists use LotCount or HasLot.
TXmlElement* TMetroSpec::GetCitySpec(int city) {
  bool added = false;
  TXmlElement* c = FindOrAdd(GetRoot(), CityElementName(city), &added);
  if (added) c->SetAttribute("lots", "1");
  return c;
}

TXmlElement* TMetroSpec::GetLotSpec(TXmlElement* city, int lot) {
  bool added = false;
  TXmlElement* l = FindOrAdd(city, LotElementName(lot), &added);
  // Defaults go only into a new lot. A lot from the file that lacks an attribute is left so, and
  // ReadLotSettings deals with the gap.
  if (added) {
    l->SetAttribute("width", "7");
    l->SetAttribute("height", "6");
    for (const char* name : {"bldgType", "boardType", "palette", "handTypeBlackS", "handTypeRedS", "handTypeBlackM",
                             "handTypeRedM"})
      l->SetAttribute(name, "0");
  }
  return l;
}

TXmlElement* TMetroSpec::GetBoardSpec(TXmlElement* lot) {
  bool added = false;
  TXmlElement* b = FindOrAdd(lot, "Board", &added);
  if (added) {
    b->SetAttribute("width", "7");
    b->SetAttribute("height", "6");
    b->SetAttribute("name", "newboardtype");
  }
  return b;
}

TXmlElement* TMetroSpec::GetBoardSpecAt(int city, int lot) { return GetBoardSpec(GetLotSpec(GetCitySpec(city), lot)); }

// Picks a hand by side: 0 for the first, 2 for the starting hand, any other number for the second.
// In multiplayer the second side tries Multi2, then Multi1, then UserHand; in single player it
// takes AIHand. Only the starting hand can come back null, since a missing UserHand or AIHand is
// created with 20 normal checkers.
TXmlElement* TMetroSpec::GetHandSpec(TXmlElement* lot, int which, bool multiplayer) {
  if (which == 2) return lot->FindChild("StartingHand");
  const char* name = "UserHand";
  if (multiplayer) {
    if (which != 0 && lot->FindChild("Multi2")) return lot->FindChild("Multi2");
    if (TXmlElement* first = lot->FindChild("Multi1")) return first;
  } else if (which != 0) {
    name = "AIHand";
  }
  bool added = false;
  TXmlElement* hand = FindOrAdd(lot, name, &added);
  if (added) hand->SetAttribute("NormalChecker", "20");
  return hand;
}

int TMetroSpec::PlayableCities() { return ToInt(GetRoot()->GetAttribute("cities")); }

// Uses FindChild, so a question about a missing city does not create it. Unknown cities and
// negative counts give 0, which makes HasLot false for every lot there.
int TMetroSpec::LotCount(int city) {
  if (city < 0 || city > kOnlineCity) return 0;
  TXmlElement* c = GetRoot()->FindChild(CityElementName(city));
  if (!c) return 0;
  int lots = ToInt(c->GetAttribute("lots"));
  return lots < 0 ? 0 : lots > kMaxLots ? kMaxLots : lots;
}

bool TMetroSpec::HasLot(int city, int lot) { return lot >= 0 && lot < LotCount(city); }

TLotSettings TMetroSpec::ReadLotSettings(TXmlElement* lot, bool multiplayer) {
  TLotSettings s;
  s.mBuildingType = ToInt(lot->GetAttribute("bldgType"));
  s.mBoardType = ToInt(lot->GetAttribute("boardType"));
  s.mPalette = ToInt(lot->GetAttribute("palette"));
  // An absent mpvictory and a 0 are treated alike: both fall back to victory, and a 0 there to
  // 40000.
  int victory = multiplayer ? ToInt(lot->GetAttribute("mpvictory")) : 0;
  if (victory == 0) victory = ToInt(lot->GetAttribute("victory"));
  s.mVictory = victory == 0 ? 40000 : victory;
  int expert = multiplayer ? 0 : ToInt(lot->GetAttribute("expert"));
  // Without an expert value the goal is one and a half times the victory sum, so 40000 gives
  // 60000. Multiplayer takes this path each time.
  s.mExpert = expert != 0 ? expert : TruncToInt((double)s.mVictory * 1.5);
  s.mHandTypeBlack = ToInt(lot->GetAttribute(multiplayer ? "handTypeBlackM" : "handTypeBlackS"));
  s.mHandTypeRed = ToInt(lot->GetAttribute(multiplayer ? "handTypeRedM" : "handTypeRedS"));
  str text = lot->GetAttribute("aiSkill");
  // For the AI values an absent attribute keeps the default of TLotSettings, while a written "0"
  // counts as a value. The skill is then raised to at least 2, whichever way it was set.
  if (!Empty(text)) s.mAiSkill = ToInt(text);
  if (s.mAiSkill < 2) s.mAiSkill = 2;
  text = lot->GetAttribute("aiThreshold");
  if (!Empty(text)) s.mAiThreshold = ToInt(text);
  text = lot->GetAttribute("aiDiagonals");
  // Taken as it stands, without a limit; a value above 1 is reported by Check.
  if (!Empty(text)) s.mAiDiagonals = (float)std::strtod(text.c_str(), nullptr);
  text = lot->GetAttribute("ai4weight");
  if (!Empty(text)) s.mAi4Weight = ToInt(text);
  return s;
}

namespace {
const char* const kHands[] = {"UserHand", "AIHand", "Multi1", "Multi2", "StartingHand"};

// Takes an optional minus and digits, plus one point when fractions are allowed. A plus sign,
// blanks and exponents are refused, and an empty text is no number. Since "-3" passes, callers
// that need a positive value test the sign themselves.
bool IsDecimal(const str& text, bool allowFraction) {
  const char* p = text.c_str();
  if (*p == '-') p++;
  if (!*p) return false;
  bool dot = false;
  for (; *p; p++) {
    if (*p == '.' && allowFraction && !dot) dot = true;
    else if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// Treats each attribute except name as a checker kind with its count. Problems are collected
// rather than ending the check, so one run can report several.
void CheckHand(TXmlElement* hand, const std::string& where, const TMetroSpec::TCheckHooks& hooks,
               std::vector<std::string>* out) {
  str name, value;
  long total = 0;
  // The element itself keeps the position of the walk, so it is set back before the first
  // NextAttribute.
  hand->ResetAttributes();
  while (hand->NextAttribute(&name, &value)) {
    if (std::strcmp(name.c_str(), "name") == 0) {
      // The city map writes the name into script text between quotes.
      if (std::strpbrk(value.c_str(), "'\"\\\n"))
        out->push_back(where + ": name holds a quote, backslash or line break");
      continue;
    }
    // Only valid counts enter the total, so a bad count can also bring on the message about fewer
    // than 4 checkers.
    if (!IsDecimal(value, false) || ToInt(value) <= 0)
      out->push_back(where + ": count of " + name.c_str() + " is not a positive number");
    else total += ToInt(value);
    if (hooks.mHasDefinition && !hooks.mHasDefinition(name.c_str()))
      out->push_back(where + ": " + name.c_str() + " is no checker definition");
  }
  // A hand with 3 of one kind and 1 of another makes 4 and passes. StartingHand may hold fewer.
  if (std::strcmp(hand->GetName().c_str(), "StartingHand") != 0 && total < 4)
    out->push_back(where + ": yields fewer than 4 checkers");
}

void CheckBoard(TXmlElement* board, const std::string& where, std::vector<std::string>* out) {
  if (!board) {
    out->push_back(where + ": has no Board");
    return;
  }
  int w = ToInt(board->GetAttribute("width")), h = ToInt(board->GetAttribute("height"));
  // Returns on an unknown size because the row checks below measure against w and h.
  if (!((w == 7 && h == 6) || (w == 9 && h == 6) || (w == 5 && h == 5))) {
    out->push_back(where + ": Board " + std::to_string(w) + "x" + std::to_string(h) + " has no layout");
    return;
  }
  str name, value;
  board->ResetAttributes();
  while (board->NextAttribute(&name, &value)) {
    const char* n = name.c_str();
    if (std::strncmp(n, "map_", 4) != 0) continue;
    // Reads the row number after "map_": "map_2" is row 2. Anything but digits becomes -1 and is
    // reported as past the rows.
    int row = IsDecimal(n + 4, false) ? ToInt(n + 4) : -1;
    if (row < 0 || row >= h) out->push_back(where + ": " + n + " is past the board's rows");
    else if (value.length() != w) out->push_back(where + ": " + n + " is not " + std::to_string(w) + " cells wide");
    else if (row == 0 && (value.c_str()[0] == ' ' || value.c_str()[0] == '\t'))
      out->push_back(where + ": " + n + " starts with white space, which the map reader drops");
  }
}
}  // namespace

// Collects every finding as a line of text; an empty list means none was found. It looks with
// FindChild where Validate would create, so gaps show up. Either hook may be empty, and its checks
// are then skipped.
std::vector<std::string> TMetroSpec::Check(const TCheckHooks& hooks) const {
  std::vector<std::string> out;
  // One layout script per building fixes its board's size.
  std::map<int, std::string> buildingBoards;
  TXmlElement* root = mSpec.FindChild("MetroSpec");
  if (!root) return {"no MetroSpec top element"};
  int cities = ToInt(root->GetAttribute("cities"));
  if (cities < 1 || cities > kCampaignCities)
    out.push_back("cities must be 1 to " + std::to_string(kCampaignCities));
  // Runs up to and including the online city, whatever number the cities attribute names.
  for (int city = 0; city <= kOnlineCity; city++) {
    std::string cname = CityElementName(city).c_str();
    TXmlElement* c = root->FindChild(cname.c_str());
    if (!c) {
      out.push_back(cname + " is missing");
      continue;
    }
    // Asks for the label that SetGameSpec shows. The message drops the five characters of "City_",
    // so City_03 reports city_03.
    if (hooks.mHasLabel && !hooks.mHasLabel(str::Format("city_%02d", city).c_str()))
      out.push_back(cname + ": no label city_" + cname.substr(5));
    int lots = ToInt(c->GetAttribute("lots"));
    if (lots < 1 || lots > kMaxLots) {
      out.push_back(cname + ": lots must be 1 to " + std::to_string(kMaxLots));
      // A count outside the range cannot bound the loop over the lots, so the rest of this city is
      // skipped.
      continue;
    }
    for (int lot = 0; lot < lots; lot++) {
      std::string where = cname + "/" + LotElementName(lot).c_str();
      TXmlElement* l = c->FindChild(LotElementName(lot));
      if (!l) {
        out.push_back(where + " is missing");
        continue;
      }
      if (hooks.mHasLabel && !hooks.mHasLabel(str::Format("%02d_%02d_name", city, lot).c_str()))
        out.push_back(where + ": no label " + str::Format("%02d_%02d_name", city, lot).c_str());
      for (const char* a : {"aiSkill", "aiThreshold", "ai4weight"}) {
        str v = l->GetAttribute(a);
        // An empty value is accepted, because ReadLotSettings then keeps its default.
        if (!Empty(v) && !IsDecimal(v, false)) out.push_back(where + ": " + a + " is not a whole number");
      }
      str d = l->GetAttribute("aiDiagonals");
      if (!Empty(d) && (!IsDecimal(d, true) || std::strtod(d.c_str(), nullptr) > 1.0))
        out.push_back(where + ": aiDiagonals is not a fraction from 0 to 1");
      CheckBoard(l->FindChild("Board"), where, &out);
      if (TXmlElement* b = l->FindChild("Board")) {
        int type = ToInt(l->GetAttribute("bldgType"));
        std::string size = std::string(b->GetAttribute("width").c_str()) + "x" + b->GetAttribute("height").c_str();
        // emplace leaves an existing entry alone, so the first lot of a building type sets the
        // size for the others. If one lot gives type 4 a 7x6 board and a later one 9x6, the later
        // lot is reported.
        auto [it, fresh] = buildingBoards.emplace(type, size);
        if (!fresh && it->second != size)
          out.push_back(where + ": building " + std::to_string(type) + " has a " + size + " board here but " +
                        it->second + " elsewhere");
      }
      // A missing hand is no finding, since only hands that are present get checked.
      for (const char* h : kHands)
        if (TXmlElement* hand = l->FindChild(h)) CheckHand(hand, where + "/" + h, hooks, &out);
      TXmlElement* mp = l->FindChild("Multi1");
      if (!mp) mp = l->FindChild("UserHand");
      if (mp && ToInt(mp->GetAttribute("Water")) > 0 && ToInt(mp->GetAttribute("Fire")) == 0)
        out.push_back(where + ": Water but no Fire in " + mp->GetName().c_str());
    }
  }
  return out;
}
