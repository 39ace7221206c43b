// The city campaign file: its two forms, the accessors' defaults, damaged
// containers, the shipped campaign's rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "engine/base/log.h"
#include "game/registry/metrospec.h"
#include "engine/base/stringtable.h"
#include "support/hostile_files.h"

#ifndef SKV_SOURCE_DIR
#define SKV_SOURCE_DIR "."
#endif
#ifndef SKV_BINARY_DIR
#define SKV_BINARY_DIR "."
#endif

namespace {

// One city with two lots, chosen to disagree with itself. Lot_00 carries its own width of 9 next
// to its Board, its Multi1 hand has Water without Fire, and Lot_01 has empty AI attributes.
// Several tests below count on exactly these oddities, so a change here moves their expected
// values.
const char kSample[] =
    "<?xml version=\"1.0\"?>\n"
    "<MetroSpec cities=\"2\">\n"
    " <City_00 lots=\"2\" postcard=\"10,20,5,40\">\n"
    "  <Lot_00 bldgType=\"3\" palette=\"2\" victory=\"30001\" aiSkill=\"1\" aiDiagonals=\"0.25\" width=\"9\">\n"
    "   <Board width=\"9\" height=\"6\" name=\"wide\" map_05=\"666600000\"/>\n"
    "   <UserHand name=\"Mine\" NormalChecker=\"12\" Fire=\"2\"/>\n"
    "   <Multi1 NormalChecker=\"10\" Water=\"2\"/>\n"
    "  </Lot_00>\n"
    "  <Lot_01 mpvictory=\"25000\" expert=\"90000\" aiSkill=\"\" ai4weight=\"\">\n"
    "   <Board width=\"5\" height=\"5\" name=\"small\"/>\n"
    "   <Multi1 NormalChecker=\"8\" Fire=\"1\"/>\n"
    "   <StartingHand Fire=\"1\"/>\n"
    "  </Lot_01>\n"
    " </City_00>\n"
    "</MetroSpec>\n";

// Makes container bytes in memory from plain text. The key defaults to the one the Load helper
// also uses, so a test that wants a mismatch has to name a key on one side.
std::vector<uint8_t> Packed(const std::string& text, const char* key = GetCipherKeyText()) {
  TCrypt crypt;
  crypt.SetKey(key);
  return PackCxml(text, crypt);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class MetroSpecTest : public ::testing::Test {
 protected:
  hostile::TLogFolder folder{"skv_metrospec"};
  std::string dir = folder.Path();
  int CountLogLines(const std::string& needle) const { return folder.CountLines(needle); }
  // Goes through a real file so that the path-taking Load is exercised. Each call overwrites the
  // same spec.xml, so a spec must be loaded before the next one is written. An unwritable folder
  // also returns false, which is why the damage test checks the log line too.
  bool Load(TMetroSpec& spec, const std::vector<uint8_t>& bytes, const char* key = GetCipherKeyText()) {
    std::string path = dir + "/spec.xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return spec.Load(path.c_str(), key);
  }
};

TEST_F(MetroSpecTest, PlainAndEncipheredFormsReadTheSame) {
  TMetroSpec plain, packed;
  ASSERT_TRUE(Load(plain, Bytes(kSample)));
  std::vector<uint8_t> container = Packed(kSample);
  ASSERT_TRUE(IsCxml(container.data(), container.size()));
  ASSERT_TRUE(Load(packed, container));
  // Comparing the printed trees covers every element and attribute at once, including whatever
  // loading itself added to both.
  EXPECT_STREQ(plain.GetRoot()->ToString().c_str(), packed.GetRoot()->ToString().c_str());
  EXPECT_STREQ(packed.GetRoot()->GetAttribute("cities").c_str(), "2");
  EXPECT_STREQ(packed.GetBoardSpecAt(0, 0)->GetAttribute("map_05").c_str(), "666600000");
}

TEST_F(MetroSpecTest, ContainerLayoutIsMagicLengthsAndWholeBlocks) {
  struct Case {
    // The lengths 0, 4, 8 and 1000 cover no text, part of a block, exactly one block and many
    // blocks.
    std::string text;
  } cases[] = {{""}, {"<a/>"}, {"12345678"}, {std::string(1000, 'x')}};
  for (const Case& c : cases) {
    std::vector<uint8_t> p = Packed(c.text);
    // Stops the test before the reads below, which index up to byte 11.
    ASSERT_GE(p.size(), kCxmlHeaderSize);
    // Both lengths are little-endian, low byte first. The top byte is cast before its shift
    // because a value of 128 or more shifted by 24 would not fit a signed int.
    uint32_t n = p[4] | p[5] << 8 | p[6] << 16 | (uint32_t)p[7] << 24;
    uint32_t m = p[8] | p[9] << 8 | p[10] << 16 | (uint32_t)p[11] << 24;
    EXPECT_EQ(std::memcmp(p.data(), "CXML", 4), 0);
    EXPECT_EQ(m, c.text.size());
    EXPECT_EQ(n, p.size() - kCxmlHeaderSize);
    // A text that already fills its blocks still gets a whole block of padding: 8 bytes give (8 /
    // 8 + 1) * 8 = 16, 1000 give 1008, and an empty text gives 8. A body is therefore not empty
    // even when the text is.
    EXPECT_EQ(n, (c.text.size() / 8 + 1) * 8) << "pad of 1 to 8 bytes";
    TCrypt crypt;
    crypt.SetKey(GetCipherKeyText());
    std::string back;
    EXPECT_TRUE(UnpackCxml(p.data(), p.size(), crypt, &back, nullptr));
    EXPECT_EQ(back, c.text);
  }
}

TEST_F(MetroSpecTest, DamagedContainersAreRejectedWithALogLineAndLeaveDefaults) {
  std::vector<uint8_t> good = Packed(kSample);
  // Takes the bytes by value and returns the changed copy, so calls can be nested to patch both
  // length fields while the good container stays intact for the next case. Offset 4 is the body
  // length, offset 8 the text length.
  auto setLe = [](std::vector<uint8_t> v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
    return v;
  };
  // Drops one whole 8-byte block while the header still announces the full body.
  std::vector<uint8_t> cut(good.begin(), good.end() - 8);
  std::vector<uint8_t> flipped = good;
  // Spoils only the last byte, leaving the header and the body length valid. The expected message
  // is the same as for a wrong key, since both show up only after deciphering.
  flipped.back() ^= 0x5a;
  std::vector<uint8_t> badMagic = good;
  badMagic[3] = 'X';
  // Each case breaks one thing and leaves the earlier checks satisfied. The huge length 0xfffffff8
  // is a multiple of 8, and adding the 12 header bytes in 32 bits would wrap to 4, so a careless
  // bounds check would let it through. The size less 13 is one byte short of the real body: it
  // lies inside the data but is not whole blocks. A text length of 3 is far below what 1 to 8
  // bytes of padding can explain.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* key;
    const char* why;
  } cases[] = {
      {"bad magic", badMagic, GetCipherKeyText(), "bad magic"},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 9), GetCipherKeyText(), "header"},
      {"body past the data", cut, GetCipherKeyText(), "past the data"},
      {"huge body length", setLe(good, 4, 0xfffffff8u), GetCipherKeyText(), "past the data"},
      {"body not whole blocks", setLe(setLe(good, 4, (uint32_t)good.size() - 13), 8, 1), GetCipherKeyText(),
       "whole blocks"},
      {"empty body", setLe(setLe(std::vector<uint8_t>(good.begin(), good.begin() + 12), 4, 0), 8, 0),
       GetCipherKeyText(), "whole blocks"},
      {"text length past the body", setLe(good, 8, 0xffffffffu), GetCipherKeyText(), "does not fit"},
      {"text length far short", setLe(good, 8, 3), GetCipherKeyText(), "does not fit"},
      {"wrong key", good, "d3JvbmctY2lwaGVyLWtleS1mb3ItdGhlLXRlc3Qtb2YtdGhlLWNhbXBhaWdu", "wrong key"},
      {"damaged last block", flipped, GetCipherKeyText(), "wrong key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMetroSpec spec;
    // Counted before the load because a reason such as "past the data" belongs to more than one
    // case and the log keeps growing through the loop.
    int before = CountLogLines(c.why);
    EXPECT_FALSE(Load(spec, c.bytes, c.key));
    EXPECT_EQ(CountLogLines(c.why), before + 1);
    // Nothing of the damaged text got in, and the game still has its six cities.
    EXPECT_STREQ(spec.GetRoot()->GetAttribute("cities").c_str(), "");
    // The sample gives city 0 two lots and a board 9 wide, so one lot and a width of 7 show that
    // the defaults are in place rather than a half-read file.
    for (int city = 0; city < kCampaignCities; city++) {
      EXPECT_EQ(spec.LotCount(city), 1);
      EXPECT_STREQ(spec.GetBoardSpecAt(city, 0)->GetAttribute("width").c_str(), "7");
    }
  }
}

TEST_F(MetroSpecTest, AMissingFileGivesSixDefaultCities) {
  TMetroSpec spec;
  // Load reports the failure but still leaves a usable spec, so a caller that ignores the result
  // has six cities with one lot each.
  EXPECT_FALSE(spec.Load((dir + "/none.xml").c_str(), GetCipherKeyText()));
  EXPECT_EQ(CountLogLines("cannot open"), 1);
  for (int city = 0; city < kCampaignCities; city++) EXPECT_TRUE(spec.HasLot(city, 0));
  EXPECT_FALSE(spec.HasLot(0, 1));
}

TEST_F(MetroSpecTest, AccessorsCreateMissingElementsWithDefaults) {
  TMetroSpec spec;
  // The length leaves out the literal's closing zero byte, which is not part of the XML.
  ASSERT_TRUE(spec.LoadBytes((const uint8_t*)kSample, sizeof kSample - 1, GetCipherKeyText()));
  // City 3 exists after validation, with one lot of defaults.
  TXmlElement* city = spec.GetRoot()->FindChild("City_03");
  // FindChild only looks and does not create, so this proves that loading made the city. The
  // sample lists City_00 alone, although its root says there are two.
  ASSERT_NE(city, nullptr);
  EXPECT_STREQ(city->GetAttribute("lots").c_str(), "1");
  TXmlElement* lot = city->FindChild("Lot_00");
  ASSERT_NE(lot, nullptr);
  for (const char* a : {"bldgType", "boardType", "palette", "handTypeBlackS", "handTypeRedS", "handTypeBlackM",
                        "handTypeRedM"})
    EXPECT_STREQ(lot->GetAttribute(a).c_str(), "0") << a;
  // The lot's own size is marked, the board keeps its real one.
  EXPECT_STREQ(lot->GetAttribute("width").c_str(), "DeleteMe");
  EXPECT_STREQ(lot->GetAttribute("height").c_str(), "DeleteMe");
  TXmlElement* board = spec.GetBoardSpec(lot);
  // Size is to be read from the Board, not from the lot: a default board is 7 by 6 while the lot's
  // own width and height hold only the marker text.
  EXPECT_STREQ(board->GetAttribute("width").c_str(), "7");
  EXPECT_STREQ(board->GetAttribute("height").c_str(), "6");
  EXPECT_STREQ(board->GetAttribute("name").c_str(), "newboardtype");
  EXPECT_STREQ(spec.GetBoardSpecAt(0, 0)->GetAttribute("width").c_str(), "9");
  // The marker replaces a real value as well. The file gave this lot a width of 9, which now
  // survives on its Board only.
  EXPECT_STREQ(spec.GetLotSpec(spec.GetCitySpec(0), 0)->GetAttribute("width").c_str(), "DeleteMe");
  // A city nobody listed appears when asked for.
  EXPECT_EQ(spec.GetRoot()->FindChild("City_09"), nullptr);
  // GetCitySpec adds the city that FindChild just failed to find, so asking for a number changes
  // the tree. Code that only wants to know whether a city exists must not ask this way.
  EXPECT_STREQ(spec.GetCitySpec(9)->GetAttribute("lots").c_str(), "1");
  EXPECT_STREQ(LotElementName(7).c_str(), "Lot_07");
}

TEST_F(MetroSpecTest, HandsFollowTheModeAndCreateOnlyThePlayersHands) {
  TMetroSpec spec;
  ASSERT_TRUE(spec.LoadBytes((const uint8_t*)kSample, sizeof kSample - 1, GetCipherKeyText()));
  TXmlElement* city = spec.GetCitySpec(0);
  TXmlElement* lot0 = spec.GetLotSpec(city, 0);
  TXmlElement* lot1 = spec.GetLotSpec(city, 1);
  // In single play, 0 and 1 select UserHand and AIHand, made with 20 normal checkers when missing,
  // and 2 finds no hand. Online, both sides share Multi1 unless the lot has a Multi2, and 2
  // selects StartingHand. That hand has no NormalChecker in the sample and none is added, hence
  // the empty string.
  struct Case {
    TXmlElement* lot;
    int which;
    bool multi;
    const char* name;  // null: no hand
    const char* normal;
  } cases[] = {
      {lot0, 0, false, "UserHand", "12"},  {lot0, 1, false, "AIHand", "20"},   {lot0, 2, false, nullptr, ""},
      {lot0, 0, true, "Multi1", "10"},     {lot0, 1, true, "Multi1", "10"},    {lot1, 2, true, "StartingHand", ""},
      {lot1, 1, false, "AIHand", "20"},    {lot1, 0, false, "UserHand", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "none") + " which " + std::to_string(c.which));
    // Taken before the call because GetHandSpec may add a child. A request that ends in null must
    // leave the lot as it was.
    int children = c.lot->CountChildren();
    TXmlElement* hand = spec.GetHandSpec(c.lot, c.which, c.multi);
    if (!c.name) {
      EXPECT_EQ(hand, nullptr);
      EXPECT_EQ(c.lot->CountChildren(), children);
      continue;
    }
    ASSERT_NE(hand, nullptr);
    EXPECT_STREQ(hand->GetName().c_str(), c.name);
    EXPECT_STREQ(hand->GetAttribute("NormalChecker").c_str(), c.normal);
  }
  // A created hand holds exactly the one attribute.
  EXPECT_EQ(spec.GetHandSpec(lot0, 1, false)->CountAttributes(), 1);
  // A second side of its own when the lot has one.
  lot1->AddChild("Multi2")->SetAttribute("NormalChecker", "5");
  // Once Multi2 exists it is preferred for side 1, where the same call gave Multi1 on a lot
  // without one. Side 0 is unaffected.
  EXPECT_STREQ(spec.GetHandSpec(lot1, 1, true)->GetName().c_str(), "Multi2");
  EXPECT_STREQ(spec.GetHandSpec(lot1, 0, true)->GetName().c_str(), "Multi1");
}

TEST_F(MetroSpecTest, LotSettingsApplyTheirFallBacks) {
  const std::string doc =
      "<MetroSpec><City_00 lots=\"5\">"
      "<Lot_00/>"
      "<Lot_01 victory=\"30001\" aiSkill=\"1\" aiThreshold=\"7\" aiDiagonals=\"0.25\" ai4weight=\"900\"/>"
      "<Lot_02 mpvictory=\"25000\" expert=\"90000\" victory=\"10000\" aiSkill=\"0\"/>"
      "<Lot_03 aiSkill=\"\" aiThreshold=\"\" aiDiagonals=\"\" ai4weight=\"\" bldgType=\"12\" palette=\"3\"/>"
      "<Lot_04 victory=\"99999999999\" expert=\"0\" aiSkill=\"9\"/>"
      "</City_00></MetroSpec>";
  TMetroSpec spec;
  ASSERT_TRUE(spec.LoadBytes((const uint8_t*)doc.data(), doc.size(), GetCipherKeyText()));
  // Without an expert score, one and a half times the victory score is used, cut to a whole
  // number: 30001 gives 45001. Online, mpvictory replaces victory and the expert score is derived
  // from it, so lot 2 gets 37500 although it names 90000. Lot 1 has no mpvictory and keeps its
  // victory score online.
  struct Case {
    int lot;
    bool multi;
    // A missing or empty skill reads as 6, while 0 and 1 are raised to 2. Scores too large for an
    // int stop at 2147483647, and so does the expert score derived from one; an expert of 0 counts
    // as not given.
    int victory, expert, skill, threshold;
    float diagonals;
    int weight, building, palette;
  } cases[] = {
      {0, false, 40000, 60000, 6, 0, 1.0f, 1500, 0, 0},
      {1, false, 30001, 45001, 2, 7, 0.25f, 900, 0, 0},
      {2, false, 10000, 90000, 2, 0, 1.0f, 1500, 0, 0},
      {2, true, 25000, 37500, 2, 0, 1.0f, 1500, 0, 0},
      {1, true, 30001, 45001, 2, 7, 0.25f, 900, 0, 0},
      {3, false, 40000, 60000, 6, 0, 1.0f, 1500, 12, 3},
      {4, false, 2147483647, 2147483647, 9, 0, 1.0f, 1500, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lot " + std::to_string(c.lot) + (c.multi ? " online" : ""));
    // The reader is static and works on the lot element alone, so one lot can be read for both
    // modes without touching the spec.
    TLotSettings s = TMetroSpec::ReadLotSettings(spec.GetLotSpec(spec.GetCitySpec(0), c.lot), c.multi);
    EXPECT_EQ(s.mVictory, c.victory);
    EXPECT_EQ(s.mExpert, c.expert);
    EXPECT_EQ(s.mAiSkill, c.skill);
    EXPECT_EQ(s.mAiThreshold, c.threshold);
    EXPECT_FLOAT_EQ(s.mAiDiagonals, c.diagonals);
    EXPECT_EQ(s.mAi4Weight, c.weight);
    EXPECT_EQ(s.mBuildingType, c.building);
    EXPECT_EQ(s.mPalette, c.palette);
  }
}

TEST_F(MetroSpecTest, WaterWithoutFireIsLoggedOncePerLoadAndChangesNothing) {
  TMetroSpec spec;
  // The full text of the line is matched, so its wording and the city and lot numbers in it are
  // part of what this test fixes.
  const char* line = "ERROR in metrospec: ====================== City 0, Lot 0, Water but no fire in MP hand";
  ASSERT_TRUE(spec.LoadBytes((const uint8_t*)kSample, sizeof kSample - 1, GetCipherKeyText()));
  EXPECT_EQ(CountLogLines(line), 1);
  EXPECT_EQ(CountLogLines("Lot 1, Water"), 0);  // lot 1's hand has its fire
  // The load only reports the odd hand. Its Water count stays at 2 and no Fire is put in to
  // balance it.
  EXPECT_STREQ(spec.GetHandSpec(spec.GetLotSpec(spec.GetCitySpec(0), 0), 0, true)->GetAttribute("Water").c_str(),
               "2");
}

TEST_F(MetroSpecTest, CityAndLotNumbersFromOutsideAreCheckedAgainstTheCampaign) {
  const std::string doc =
      "<MetroSpec><City_00 lots=\"2\"/><City_02 lots=\"-4\"/><City_05 lots=\"100000\"/>"
      "<City_06 lots=\"4\"/><City_07 lots=\"3\"/></MetroSpec>";
  TMetroSpec spec;
  ASSERT_TRUE(spec.LoadBytes((const uint8_t*)doc.data(), doc.size(), GetCipherKeyText()));
  // City 1 is not in the document and has its one default lot, while a count of -4 leaves city 2
  // with none. The 100000 lots of city 5 are cut to 100, so lot 99 is the last one accepted. City
  // 7 is listed with three lots and is refused all the same, being outside the campaign.
  struct Case {
    int city, lot;
    bool ok;
  } cases[] = {{0, 0, true},  {0, 1, true},   {0, 2, false},  {0, -1, false},  {-1, 0, false}, {1, 0, true},
               {2, 0, false}, {6, 3, true},   {6, 4, false},  {7, 0, false},   {5, 99, true},   {5, 100, false},
               {1 << 30, 0, false}, {0, 1 << 30, false}};
  for (const Case& c : cases)
    EXPECT_EQ(spec.HasLot(c.city, c.lot), c.ok) << "city " << c.city << " lot " << c.lot;
  // The log names the count as the file gave it, before the cut to 100.
  EXPECT_EQ(CountLogLines("City 5 names 100000 lots"), 1);
}

TEST_F(MetroSpecTest, TheCopyIsPlainXmlWithTheMarkersAndWhatAccessorsAdded) {
  TMetroSpec spec;
  ASSERT_TRUE(Load(spec, Packed(kSample)));
  // Called for its side effect: lot 1 has no AIHand in the sample, so this adds one that only the
  // tree in memory knows about.
  spec.GetHandSpec(spec.GetLotSpec(spec.GetCitySpec(0), 1), 1, false);
  std::string copy = dir + "/copy.xml";
  ASSERT_TRUE(spec.WriteCopy(copy.c_str()));
  TMetroSpec back;
  // The copy is plain XML and needs no key, even though the spec it came from was read from an
  // enciphered container.
  ASSERT_TRUE(back.Load(copy.c_str(), nullptr));
  // Loading the copy must add nothing further, so defaults and markers have to be stable when they
  // are read a second time.
  EXPECT_STREQ(back.GetRoot()->ToString().c_str(), spec.GetRoot()->ToString().c_str());
  TXmlElement* lot1 = back.GetRoot()->FindChild("City_00")->FindChild("Lot_01");
  EXPECT_STREQ(lot1->GetAttribute("width").c_str(), "DeleteMe");
  EXPECT_STREQ(lot1->FindChild("Board")->GetAttribute("width").c_str(), "5");
  EXPECT_NE(lot1->FindChild("AIHand"), nullptr);
  // WriteCopy does not create missing folders; it reports failure instead.
  EXPECT_FALSE(spec.WriteCopy((dir + "/no/such/folder.xml").c_str()));
}

TEST_F(MetroSpecTest, TheCheckNamesEachBrokenRule) {
  struct Case {
    const char* name;
    // Each text breaks one rule and keeps the others. In "bad count" the nine Fire checkers hold
    // the hand above the minimum of 4, so only the unreadable count is reported. In "map past
    // rows" the row is 5 cells wide as it should be, but index 5 lies beyond the rows 0 to 4.
    const char* lot;  // the inside of City_00/Lot_00
    const char* fault;
    int building = 0;  // of City_00's lot; every other city's lot has its city's number
  } cases[] = {
      {"no board", "", "has no Board"},
      {"odd board", "<Board width=\"8\" height=\"6\"/>", "8x6 has no layout"},
      {"map too wide", "<Board width=\"5\" height=\"5\" map_04=\"000000\"/>", "map_04 is not 5 cells wide"},
      {"map past rows", "<Board width=\"5\" height=\"5\" map_05=\"00000\"/>", "map_05 is past"},
      {"small hand", "<Board width=\"5\" height=\"5\"/><AIHand NormalChecker=\"3\"/>", "fewer than 4"},
      {"bad count", "<Board width=\"5\" height=\"5\"/><UserHand NormalChecker=\"x\" Fire=\"9\"/>", "not a positive"},
      {"water no fire", "<Board width=\"5\" height=\"5\"/><Multi1 NormalChecker=\"9\" Water=\"1\"/>", "Water but no"},
      {"unknown checker", "<Board width=\"5\" height=\"5\"/><UserHand NormalChecker=\"9\" Rocket=\"1\"/>",
       "Rocket is no checker"},
      {"one building, two board sizes", "<Board width=\"5\" height=\"5\"/>",
       "City_01/Lot_00: building 1 has a 7x6 board here but 5x5", 1},
      {"name into script", "<Board width=\"5\" height=\"5\"/><UserHand name=\"it's\" NormalChecker=\"9\"/>",
       "quote"},
  };
  TMetroSpec::TCheckHooks hooks;
  // Answers no for Rocket alone, so the other checker names in the table pass. The label hook is
  // left unset here.
  hooks.mHasDefinition = [](const std::string& d) { return d != "Rocket"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = "<MetroSpec cities=\"1\">";
    // Every city up to the online one gets a sound lot, so that a gap elsewhere cannot add a
    // second fault. Giving each its own building number matters too: a shared number with a 5x5
    // and a 7x6 board is itself a fault, which the case with building 1 uses.
    for (int city = 0; city <= kOnlineCity; city++) {
      char head[64];
      std::snprintf(head, sizeof head, "<City_%02d lots=\"1\"><Lot_00 bldgType=\"%d\">", city,
                    city == 0 ? c.building : city);
      doc += head;
      doc += city == 0 ? c.lot : "<Board width=\"7\" height=\"6\"/>";
      // Writes the leading zero by hand where the opening tag uses %02d. The two agree only while
      // city numbers have one digit.
      doc += "</Lot_00></City_0" + std::to_string(city) + ">";
    }
    doc += "</MetroSpec>";
    TMetroSpec spec;
    // The check must see the document as written. With defaults filled in first, the "no board"
    // case would have nothing to find.
    spec.ParseSource(doc);
    std::vector<std::string> faults = spec.Check(hooks);
    // Exactly one fault is wanted, so a rule that also fires on its neighbours' cases fails here.
    // The assert also guards the read of the first entry below.
    ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "" : faults[0]);
    EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
  }
}

// The shipped campaign: sound by the check, with its labels, and built the
// way the campaign plays (every board kind, an opponent that grows).
class ShippedCampaign : public MetroSpecTest {
 protected:
  void SetUp() override {
    MetroSpecTest::SetUp();
    std::ifstream in(SKV_SOURCE_DIR "/assets/metro/metrospec.xml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // A missing file reads as empty text. Failing here, in SetUp, keeps the test bodies from
    // running on an empty campaign.
    ASSERT_FALSE(text.empty());
    source.ParseSource(text);
  }
  std::string text;
  TMetroSpec source;
};

TEST_F(ShippedCampaign, PassesTheCheckWithItsLabels) {
  TStringTable strings;
  ASSERT_TRUE(strings.Load(SKV_SOURCE_DIR "/assets/strings.xml"));
  strings.SetQuiet(true);
  TMetroSpec::TCheckHooks hooks;
  // Holds the string table by reference, so the table has to outlive the Check call.
  hooks.mHasLabel = [&](const std::string& l) { return strings.Has(l.c_str()); };
  // Adds one failure for each fault, so a broken campaign shows its whole list in a single run.
  for (const std::string& f : source.Check(hooks)) ADD_FAILURE() << f;
}

TEST_F(ShippedCampaign, ThePackHoldsItEncipheredWithTheBuildsKey) {
  std::string packed = SKV_BINARY_DIR "/assets/metro/metrospec.xml";
  std::ifstream in(packed, std::ios::binary);
  // Zeroed first, so a missing or very short pack fails the comparison instead of comparing
  // leftover bytes.
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::memcmp(magic, "CXML", 4), 0);
  TMetroSpec fromPack, fromSource;
  ASSERT_TRUE(fromPack.Load(packed.c_str(), GetCipherKeyText()));
  ASSERT_TRUE(fromSource.LoadBytes((const uint8_t*)text.data(), text.size(), nullptr));
  // Ties the packed file to the current source text: a pack built from an older campaign fails
  // here even if it deciphers well.
  EXPECT_STREQ(fromPack.GetRoot()->ToString().c_str(), fromSource.GetRoot()->ToString().c_str());
}

TEST_F(ShippedCampaign, HasEveryBoardKindAndAnOpponentThatGrows) {
  TMetroSpec spec;
  ASSERT_TRUE(spec.LoadBytes((const uint8_t*)text.data(), text.size(), nullptr));
  EXPECT_EQ(spec.PlayableCities(), kCampaignCities);
  std::set<std::string> sizes;
  bool stop = false, arrow = false, hole = false, dead = false;
  TLotSettings first = TMetroSpec::ReadLotSettings(spec.GetLotSpec(spec.GetCitySpec(0), 0), false);
  // Starting from the first lot makes that lot compare with itself, so the weight check needs no
  // special case in the loop.
  TLotSettings previous = first;
  // The opponent's knobs are tuned lot by lot against the match tool's
  // players (the band and the diagonals it sees go both ways inside a
  // city); what grows throughout is a city's skill on average and the
  // weight the opponent gives to money.
  double previousCitySkill = 0;
  for (int city = 0; city < kCampaignCities; city++) {
    // Also protects the average below from a division by zero.
    ASSERT_GE(spec.LotCount(city), 1);
    double citySkill = 0;
    for (int lot = 0; lot < spec.LotCount(city); lot++) {
      SCOPED_TRACE("city " + std::to_string(city) + " lot " + std::to_string(lot));
      TXmlElement* board = spec.GetBoardSpecAt(city, lot);
      sizes.insert(std::string(board->GetAttribute("width").c_str()) + "x" + board->GetAttribute("height").c_str());
      // Six rows are read whatever the board's height. A row that the board does not have gives an
      // empty string and sets none of the flags.
      for (int row = 0; row < 6; row++) {
        std::string map = board->GetAttribute(str::Format("map_%02d", row)).c_str();
        stop |= map.find('.') != std::string::npos;
        // The digits 0 and 5 are left out on purpose of the match, so a map made only of those
        // does not count as having an arrow.
        arrow |= map.find_first_of("12346789") != std::string::npos;
        hole |= map.find('X') != std::string::npos;
        dead |= map.find_first_of("WRhHlL") != std::string::npos;
      }
      TLotSettings s = TMetroSpec::ReadLotSettings(spec.GetLotSpec(spec.GetCitySpec(city), lot), false);
      // The previous lot carries over from one city to the next, so the weight may not drop at a
      // city's first lot either.
      EXPECT_GE(s.mAi4Weight, previous.mAi4Weight);
      EXPECT_GE(s.mAiThreshold, 0);
      EXPECT_GT(s.mAiDiagonals, 0);
      EXPECT_LE(s.mAiDiagonals, 1);
      citySkill += s.mAiSkill;
      previous = s;
    }
    citySkill /= spec.LotCount(city);
    // Strictly greater, and measured from 0 for the first city. The average lets a single lot be
    // easier than the one before: skills 4 and 6 still beat a city of 4 and 4.
    EXPECT_GT(citySkill, previousCitySkill) << "city " << city;
    previousCitySkill = citySkill;
  }
  // The last lot: the most skill, the narrowest band, every diagonal.
  EXPECT_GT(previous.mAiSkill, first.mAiSkill);
  // After the loops this holds the last lot of the last campaign city; the online city is not part
  // of the walk.
  EXPECT_EQ(previous.mAiThreshold, 0);
  EXPECT_EQ(previous.mAiDiagonals, 1.0f);
  EXPECT_EQ(sizes, (std::set<std::string>{"7x6", "9x6", "5x5"}));
  EXPECT_TRUE(stop && arrow && hole && dead);
  EXPECT_EQ(spec.LotCount(kOnlineCity), 4);
}

}  // namespace
