/*
 * Builds small spreadsheet XML texts in memory, loads them into a TStringTable and checks what
 * label lookups return once arguments and references to other labels are filled in. The fixture
 * loads the same sheet before each of its tests, and its Get helper compares the returned string
 * with the one left in the out parameter, so an expansion case checks both. A text that cannot be
 * completed is expected as "#####". The later tests count the log lines a missing label causes and
 * load a table from a real file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/stringtable.h"
#include "support/hostile_files.h"

namespace {
std::string Row(const std::vector<std::string>& cells) {
  // Cell text goes in unescaped, so a test writes its own entities: "one&#10;two" reaches the
  // loader exactly like that.
  std::string r = "  <Row ss:Height=\"12\">\n";
  for (const std::string& c : cells) r += "   <Cell><Data ss:Type=\"String\">" + c + "</Data></Cell>\n";
  return r + "  </Row>\n";
}

// A spreadsheet saved as XML, as the translators deliver it.
std::string Sheet(const std::vector<std::vector<std::string>>& rows) {
  std::string s = "<?xml version=\"1.0\"?>\n<Workbook>\n <Worksheet ss:Name=\"Texts\">\n  <Table>\n";
  for (const auto& r : rows) s += Row(r);
  return s + "  </Table>\n </Worksheet>\n</Workbook>\n";
}

class StringTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sheet = Sheet({
        {"Label", "Text"},
        {"score", "Score: %1% of %2%"},
        {"fifth", "%5%"},
        {"zero", "%0%"},
        {"sixth", "%6%"},
        {"percent", "100%%"},
        {"title", "The %1% Game"},
        {"heading", "%title% - %1%"},
        {"name", "Ada"},
        {"arg", "[%1%]"},
        {"lonefirst", "50% off"},
        {"loneend", "off%"},
        {"lonearg", "x%1"},
        {"mixed", "%%%1%%"},
        {"badref", "see %nothing%"},
        {"lines", "one&#10;two"},
        {"entities", "&lt;b&gt; &amp; &quot;q&quot; &apos;"},
        {"solo"},
    });
    table.LoadText(sheet.data(), sheet.size());
  }

  // Returns a std::string copy, so the result outlives the local str. No arguments means a count
  // of 0 and a null pointer.
  std::string Get(const char* label, std::vector<str> args) {
    str out;
    str r = table.GetString(&out, label, (int)args.size(), args.empty() ? nullptr : args.data());
    EXPECT_STREQ(out.c_str(), r.c_str());
    return r.c_str();
  }

  TStringTable table;
};

struct ExpandCase {
  const char* label;
  std::vector<str> args;
  const char* expected;
};
}  // namespace

TEST_F(StringTableTest, Expands) {
  // An argument that starts with % is itself looked up: "%name%" gives Ada and "%%" gives one %,
  // while "plain %" is taken literally. In "mixed", "%%%1%%" reads as %% (a percent sign), %1% (A)
  // and a last lone %, which stays: "%A%".
  const ExpandCase cases[] = {
      {"score", {"10", "20"}, "Score: 10 of 20"},
      {"fifth", {"", "", "", "", "five"}, "five"},
      {"zero", {"", "", "", "", ""}, "#####"},
      {"sixth", {"", "", "", "", ""}, "#####"},
      {"score", {"10"}, "#####"},  // never a partial text
      {"score", {}, "#####"},
      {"percent", {}, "100%"},
      {"heading", {"x"}, "The %1% Game - x"},  // a referenced text is not expanded
      {"arg", {"%name%"}, "[Ada]"},
      {"arg", {"%%"}, "[%]"},
      {"arg", {"%"}, "#####"},
      {"arg", {"%bad"}, "#####"},
      {"arg", {"%missing%"}, "#####"},
      {"arg", {"plain %"}, "[plain %]"},
      {"lonefirst", {}, "#####"},
      {"loneend", {}, "off%"},
      {"lonearg", {"A"}, "xA1"},
      {"mixed", {"A"}, "%A%"},
      {"badref", {}, "#####"},
      {"name", {}, "Ada"},
      {"Label", {}, "Text"},  // the header row is a row like any other
      {"solo", {}, ""},
      {"nosuchlabel", {}, "#####"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Get(c.label, c.args), c.expected);
  }
}

// The number has more digits than a 64-bit integer holds. It must fail like an argument that was
// not passed, not wrap round to a usable index.
TEST_F(StringTableTest, HugeArgumentNumbersFail) {
  std::string sheet = Sheet({{"big", "%99999999999999999999999%"}});
  table.LoadText(sheet.data(), sheet.size());
  EXPECT_EQ(Get("big", {"a"}), "#####");
}

TEST_F(StringTableTest, CellsAreUnescaped) {
  EXPECT_EQ(Get("lines", {}), "one\ntwo");
  EXPECT_EQ(Get("entities", {}), "<b> & \"q\" '");
}

// Only the fifth argument has text, so one that is dropped or shifted on the way would show.
TEST_F(StringTableTest, GetString5PassesFiveArguments) {
  str out;
  EXPECT_STREQ(table.GetString5(&out, "fifth", "", "", "", "", "5th").c_str(), "5th");
  EXPECT_STREQ(out.c_str(), "5th");
  EXPECT_STREQ(table.GetString5(&out, "sixth", "", "", "", "", "").c_str(), "#####");
}

TEST(StringTableFile, RowsAndCells) {
  const std::string text =
      "<Row><Cell><Data>a</Data></Cell><Cell><Data>first</Data></Cell><Cell><Data>extra</Data></Cell></Row>"
      "<Row><Cell>no data here</Cell></Row>"
      "<Row><Cell><Data>solo</Data></Cell></Row>"  // its text is empty, not the next row's cell
      "<Row><Data>b</Data><Data>bee</Data></Row>"
      "<Row><Data>a</Data><Data>second</Data></Row>"  // a later row replaces the earlier text
      "<Row><Data x=\"1\">tail</Data><Data>end";      // the last row runs to the end of the file
  TStringTable t;
  t.LoadText(text.data(), text.size());
  // The four labels are a, solo, b and tail: the row without Data adds nothing, and the repeated a
  // counts once.
  EXPECT_EQ(t.Count(), 4u);
  str out;
  EXPECT_STREQ(t.GetString(&out, "a", 0, nullptr).c_str(), "second");
  EXPECT_STREQ(t.GetString(&out, "solo", 0, nullptr).c_str(), "");
  EXPECT_STREQ(t.GetString(&out, "b", 0, nullptr).c_str(), "bee");
  EXPECT_STREQ(t.GetString(&out, "tail", 0, nullptr).c_str(), "end");
}

class StringTableLogTest : public ::testing::Test {
 protected:
  // Must stay declared before dir, which is initialised from it.
  hostile::TLogFolder folder{"skv_strings"};
  std::string dir = folder.Path();
  int CountLogLines(const std::string& needle) const { return folder.CountLines(needle); }
};

TEST_F(StringTableLogTest, MissingLabelLogsOncePerRequestUnlessQuiet) {
  TStringTable t;
  str out;
  const char* line = " ##### : Missing string for label 'nope'";
  t.GetString(&out, "nope", 0, nullptr);
  EXPECT_EQ(CountLogLines(line), 1);
  t.GetString(&out, "nope", 0, nullptr);
  EXPECT_EQ(CountLogLines(line), 2);
  // Quiet stops the log line only; the lookup still gives "#####", so the count stays at 2.
  t.SetQuiet(true);
  EXPECT_STREQ(t.GetString(&out, "nope", 0, nullptr).c_str(), "#####");
  EXPECT_EQ(CountLogLines(line), 2);
  t.SetQuiet(false);
  t.GetString(&out, "nope", 0, nullptr);
  EXPECT_EQ(CountLogLines(line), 3);
}

TEST_F(StringTableLogTest, LoadsTheFileAndEmptiesOnAMissingOne) {
  std::string path = dir + "/strings.xml";
  {
    // The inner block closes the stream, so the text is on disk before Load reads it.
    std::ofstream f(path, std::ios::binary);
    f << Sheet({{"hello", "Hello, %1%!"}});
  }
  TStringTable t;
  ASSERT_TRUE(t.Load(path.c_str()));
  str out;
  str args[1] = {"world"};
  EXPECT_STREQ(t.GetString(&out, "hello", 1, args).c_str(), "Hello, world!");
  // A failed load drops the earlier texts too, so "hello" is no longer found.
  EXPECT_FALSE(t.Load((dir + "/missing.xml").c_str()));
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_STREQ(t.GetString(&out, "hello", 1, args).c_str(), "#####");
}
