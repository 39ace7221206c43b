// The pack's string table through the program's own reader: the texts the
// program formats come out as a player should read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/base/stringtable.h"

namespace {

class PackStrings : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTable.Load(str(SKV_ASSETS_DIR "/strings.xml")));
    mTable.SetQuiet(true);
  }
  std::string Get(const char* label, std::initializer_list<const char*> args = {}) {
    str values[5];
    int n = 0;
    for (const char* a : args) values[n++] = a;
    str out;
    return mTable.GetString(&out, str(label), n, values).c_str();
  }
  TStringTable mTable;
};

TEST_F(PackStrings, TextsExpandAsShown) {
  struct Case {
    const char* label;
    std::initializer_list<const char*> args;
    const char* shown;
  };
  const Case cases[] = {
      {"skv", {}, "Skyvolt"},
      {"welcome", {"Ada", "15"}, "<font size='15'>Welcome, Ada!</font>"},
      {"checkerformat", {"Bomb", "Destroys"}, "<b>Bomb</b><br>Destroys"},
      {"mproomformat", {"Lobby", "3", "20"}, "Lobby (3 of 20)"},
      {"citylotscreenname", {"Rainport"}, "Rainport"},
      {"mproomhilitecolor", {}, "color='ffc861'"},
      {"highscoremode", {}, "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.label, c.args), c.shown) << c.label;
}

// The money and selector texts are C formats once expanded.
TEST_F(PackStrings, FormatLabelsPrintNumbers) {
  char buf[64];
  snprintf(buf, sizeof buf, Get("scoreformatM").c_str(), 1, 234, 5);
  EXPECT_STREQ(buf, "$1,234,005");
  snprintf(buf, sizeof buf, Get("scoreformatT").c_str(), 12, 7);
  EXPECT_STREQ(buf, "$12,007");
  snprintf(buf, sizeof buf, Get("scoreformatU").c_str(), 999);
  EXPECT_STREQ(buf, "$999");
  snprintf(buf, sizeof buf, Get("gameselector").c_str(), 2, "Ada's game");
  EXPECT_STREQ(buf, "2. Ada's game");
}

// The hover help: a window's name followed by "help". Each such text names
// a control of a shipped screen, never a screen's body (whose help would
// show wherever the pointer rests on it), and the main screens' controls
// have one.
TEST_F(PackStrings, HoverHelpTextsNameTheControlsOfTheShippedScreens) {
  std::ifstream f(SKV_ASSETS_DIR "/strings.xml");
  std::stringstream text;
  text << f.rdbuf();
  std::set<std::string> helped;
  const std::regex label("<Data ss:Type=\"String\">([A-Za-z0-9_]+)help</Data>");
  std::string all = text.str();
  for (std::sregex_iterator it(all.begin(), all.end(), label), end; it != end; ++it) helped.insert((*it)[1]);
  ASSERT_FALSE(helped.empty());

  std::string scripts;
  for (auto& e : std::filesystem::recursive_directory_iterator(SKV_ASSETS_DIR)) {
    if (e.path().extension() != ".lua") continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    scripts += ss.str() + "\n";
  }
  for (const std::string& name : helped) {
    SCOPED_TRACE(name);
    EXPECT_NE(scripts.find("'" + name + "'"), std::string::npos) << "no shipped window of that name";
    const std::regex body("([A-Za-z]+) *\\{ *name *= *'" + name + "'");
    for (std::sregex_iterator it(scripts.begin(), scripts.end(), body), end; it != end; ++it)
      EXPECT_TRUE((*it)[1] == "Button" || (*it)[1] == "Slider") << "a " << (*it)[1] << " shares the name";
    EXPECT_NE(Get((name + "help").c_str()), "#####");
  }
  for (const char* control : {"city", "classic", "changeplayer", "fullscreen", "mutebox", "sfxlevelslider",
                              "musiclevelslider", "playred", "movefirst", "newplayer", "chooseok", "nextgame"})
    EXPECT_EQ(helped.count(control), 1u) << control << " has no hover help";
}

}  // namespace
