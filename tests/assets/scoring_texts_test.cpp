// How to play and the first lot's introduction teach how a city match is
// won: the amounts they name are the ones the shipped scoring table and
// campaign pay, so a change of either shows up here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/stringtable.h"

namespace {

// A file that can't be opened reads as an empty string, and the asserts on what is taken from it
// then fail.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the number in the pattern's first group, or -1 when nothing matches, so one check for more
// than 0 catches both a missing entry and a zero one.
long Match(const std::string& text, const char* pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return -1;
  return std::stol(m[1].str());
}

// The money as the match shows it: "$10,000".
std::string Money(long amount) {
  std::string digits = std::to_string(amount), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left divide by three: 10000 gets it at i = 2, giving
    // $10,000. Skipping i = 0 keeps 100 from becoming $,100.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return "$" + out;
}

TEST(ScoringTexts, NameWhatTheShippedScoringPays) {
  std::string scoring = ReadFile(SKV_ASSETS_DIR "/metro/checkerdef.lua");
  long run2 = Match(scoring, R"(\[2\]\s*=\s*(\d+))");
  long run3 = Match(scoring, R"(\[3\]\s*=\s*(\d+))");
  long line4 = 0;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(scoring, m, std::regex(R"(VNScoring\s*=\s*\{([^}]*)\})")));
  std::string lineTable = m[1].str();
  int counted = 0;
  const std::regex number(R"(\d+)");
  // Sums the first four numbers of the table, which must be a plain list, as the digits of a
  // written key would count too. The iterator keeps a pointer to the regex, so that has to be a
  // named object that outlives the loop.
  for (std::sregex_iterator it(lineTable.begin(), lineTable.end(), number), end; it != end && counted < 4;
       ++it, ++counted)
    line4 += std::stol(it->str());
  ASSERT_EQ(counted, 4) << lineTable;
  ASSERT_GT(run2, 0);
  ASSERT_GT(run3, 0);

  std::string campaign = ReadFile(SKV_SOURCE_ASSETS_DIR "/metro/metrospec.xml");
  // Comments may stand between the city and the lot, but no other element, so this is the target
  // of the city's first lot.
  long target = Match(campaign, R"re(<City_00[^>]*>\s*(?:<!--[^>]*-->\s*)*<Lot_00[^>]*\svictory="(\d+)")re");
  ASSERT_GT(target, 0);

  TStringTable strings;
  ASSERT_TRUE(strings.Load(str(SKV_ASSETS_DIR "/strings.xml")));
  str intro;
  strings.GetString(&intro, str("00_00_intro"), 0, nullptr);
  std::string help = ReadFile(SKV_ASSETS_DIR "/screens/help.lua");

  struct Case {
    const char* what;
    std::string text;
    std::vector<long> amounts;
  };
  const Case cases[] = {
      {"the first lot's introduction", intro.c_str(), {run2, run3, line4, target}},
      {"How to play", help, {run2, run3, line4}},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.text.empty()) << c.what;
    for (long amount : c.amounts)
      EXPECT_NE(c.text.find(Money(amount)), std::string::npos) << c.what << " does not name " << Money(amount) << ":\n"
                                                               << c.text;
  }
  EXPECT_NE(help.find("skill bonus"), std::string::npos) << "How to play does not explain the skill bonus";
  EXPECT_NE(std::string(intro.c_str()).find("skill bonus"), std::string::npos);
}

}  // namespace
