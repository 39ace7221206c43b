// The credits window: its columns from the text file, the heading mark-up,
// the pause and the loop of the scroll, and damaged or missing files.
#include "screen_fixture.h"
#include "game/screens/credits.h"

namespace {

using screentest::ScreenTest;

// Feeds the credits window small text files and checks the three columns it makes of them: left
// and right for pairs split at "|", centre for whole lines. The columns are drawn beside each
// other, so each must hold the same number of lines, and the tests count line ends to prove it.
// The scroll is checked as a plain function of elapsed milliseconds, without waiting.
class CreditsTest : public ScreenTest {
 protected:
  // keys is pasted behind h=350, so it has to begin with a comma.
  CreditsWindow* Open(const std::string& keys) {
    EXPECT_TRUE(Run("MakeDialog{ CreditsWindow{ name='credits', w=800, h=350" + keys + " } }"));
    return CastTo<CreditsWindow>(root->FindChild("credits"));
  }
  static int Lines(const str& text) {
    int n = 0;
    for (int i = 0; i < text.length(); ++i) n += text.at(i) == '\n';
    return n;
  }
};

TEST_F(CreditsTest, SplitsPairsCentresLinesAndMarksHeadings) {
  Asset("credits.txt", "  [Design] | Ada Quill \t\r\nThe whole team\n\n");
  CreditsWindow* c = Open(", file='credits.txt', headercolor=Color(255, 128, 0), fontsize=16");
  ASSERT_NE(c, nullptr);
  // The colour is turned into hex for the font tag: 255 is ff, 128 is 80, 0 is 00.
  EXPECT_EQ(c->GetHeaderColor(), str("ff8000"));
  std::string left = c->GetColumnText(0).c_str(), right = c->GetColumnText(1).c_str(),
              centre = c->GetColumnText(2).c_str();
  EXPECT_EQ(left.substr(0, left.find('\n')), "<b><font color='ff8000'>Design</font></b>");
  EXPECT_EQ(right.substr(0, right.find('\n')), "Ada Quill");
  EXPECT_EQ(centre.substr(0, 3), " \nT") << "an empty centre line beside the pair";
  EXPECT_EQ(centre.substr(2, centre.find('\n', 2) - 2), "The whole team");
  // 3 lines of text and 350 / 16 = 21 empty ones keep the columns in step.
  EXPECT_EQ(Lines(c->GetColumnText(0)), 3 + 21);
  EXPECT_EQ(Lines(c->GetColumnText(1)), 3 + 21);
  EXPECT_EQ(Lines(c->GetColumnText(2)), 3 + 21);
}

TEST_F(CreditsTest, StandsStillThreeSecondsThenLoopsEveryTwentySeconds) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Line " + std::to_string(i) + "\n";
  Asset("credits.txt", text);
  CreditsWindow* c = Open(", file='credits.txt', fontsize=16");
  ASSERT_NE(c, nullptr);
  int loop = c->GetLoopHeight();
  ASSERT_GT(loop, 0);
  EXPECT_EQ(c->ScrollAt(0), 0);
  EXPECT_EQ(c->ScrollAt(2999), 0);
  // 13000 ms less the pause of 3000 is half of the 20000 ms round, so half the loop height.
  EXPECT_EQ(c->ScrollAt(3000 + 10000), loop / 2);
  EXPECT_EQ(c->ScrollAt(3000 + 20000), 0) << "seamless: the second copy took the first's place";
  // 25000 ms is one round and 5000 ms more, a quarter of the loop height.
  EXPECT_EQ(c->ScrollAt(3000 + 25000), (int)((5000LL * loop) / 20000));
}

TEST_F(CreditsTest, AFontSizeOfZeroFallsBackInsteadOfDividingByIt) {
  Asset("credits.txt", "A|B\n");
  CreditsWindow* c = Open(", file='credits.txt', fontsize=0");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetFontSize(), 16);
  EXPECT_TRUE(Logged("font size 0 is not usable"));
  c->Draw();
  // Past the three-second pause, so the second Draw happens with the scroll under way.
  Step(5000);
  c->Draw();
}

// Empty bytes mean that no file is made; an empty logged means that the log isn't checked.
struct TDamagedCase {
  const char* name;
  std::string bytes;
  int centreLines;  // text lines in the centre column (before the padding)
  const char* logged;
};

TEST_F(CreditsTest, DamagedOrMissingFilesShowWhatTheyCanAndSaySo) {
  std::string huge(CreditsWindow::kMaxFileBytes + 10, 'x');
  // Cut into pieces of 1023, 1023 and 454 characters, hence three lines in the table.
  std::string longLine(2500, 'y');
  // The length 8 is needed: without it the string would end at the zero byte and the case would
  // test plain "Good".
  std::string nul = std::string("Good\0bad", 8) + "\n";
  const TDamagedCase cases[] = {
      {"missing", "", 0, "cannot read nowhere.txt"},
      {"over the limit", huge, 0, "no credits shown"},
      {"a line past 1023 characters", longLine, 3, ""},
      {"a zero byte", nul, 1, ""},
      {"no line end at the end", "last", 1, ""},
  };
  for (const TDamagedCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::string file = "nowhere.txt";
    if (!k.bytes.empty()) {
      // The index in the table keeps the names apart, so each case reads its own file.
      file = std::string("d_") + std::to_string(&k - cases) + ".txt";
      Asset(file, k.bytes);
    }
    CreditsWindow* c = Open(", file='" + file + "', fontsize=16");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Lines(c->GetColumnText(2)), k.centreLines + 21);
    if (*k.logged) {
      EXPECT_TRUE(Logged(k.logged));
    }
    c->Draw();
    // The next case opens a window of the same name, which FindChild must not confuse with this
    // one. Once removed from root, the window is the test's to delete.
    root->RemoveChild(c);
    delete c;
  }
}

}  // namespace
