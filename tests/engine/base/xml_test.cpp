/*
 * Checks the XML reader and writer from single tokens up to whole files. ReadToken splits a stream
 * into tokens, ParseString and LoadFile build a tree of TXmlElement, and ToString writes it back.
 * Tree tests compare the compact text made by Dump, so one string covers names, attributes,
 * quoting, text and child order. A parsed document sits in a nameless container element, so its
 * dump has no name before the first bracket. Other tests write a tree and parse it again, or go to
 * the limits of nesting depth and file kind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "support/hostile_files.h"
#include "engine/base/xml.h"

namespace {
// name[quoted="v" bare=v]{text}(children...): one line per tree.
std::string Dump(TXmlElement* e) {
  // Walks the tree with the elements' own attribute and child cursors and leaves them at the end,
  // so it must not be called on an element whose children or attributes are being iterated. It
  // recurses once per level, which suits only shallow trees.
  std::string s = e->GetName().c_str();
  if (e->CountAttributes()) {
    s += "[";
    e->ResetAttributes();
    str n, v;
    bool firstAttr = true;
    while (e->NextAttribute(&n, &v)) {
      bool quoted = false;
      e->GetAttribute(n, &quoted);  // the first of that name: tests repeat names bare only
      if (!firstAttr) s += " ";
      firstAttr = false;
      std::string q = quoted ? "\"" : "";
      s += std::string(n.c_str()) + "=" + q + v.c_str() + q;
    }
    s += "]";
  }
  // Text comes before the children wherever it stood in the source: "x<b/>y<c/>z" shows as {x y
  // z}(b c).
  if (!e->GetText().empty()) s += std::string("{") + e->GetText().c_str() + "}";
  if (e->CountChildren()) {
    s += "(";
    e->ResetChildren();
    str n;
    TXmlElement* c;
    bool first = true;
    while (e->NextChild(&n, &c)) {
      if (!first) s += " ";
      first = false;
      // Each element has its own cursor, so the recursion does not disturb this loop.
      s += Dump(c);
    }
    s += ")";
  }
  return s;
}

// The result of ParseString is ignored, so input that ends early is judged only by the tree it
// leaves.
std::string ParseDump(const char* text) {
  TXmlElement doc;
  doc.ParseString(text);
  return Dump(&doc);
}

struct Token {
  std::string text;
  bool quoted;
  // Set when the token begins with a decoded entity: "&lt;b&gt;" sets it, "x&lt;" does not. The
  // text alone could not tell "&lt;" from a real "<".
  bool entityFirst;
  bool operator==(const Token& o) const {
    return text == o.text && quoted == o.quoted && entityFirst == o.entityFirst;
  }
};

// GoogleTest uses this to print tokens when a comparison fails; a flag shows only when it is set.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "'" << t.text << "'" << (t.quoted ? " quoted" : "") << (t.entityFirst ? " entity" : "");
}

std::vector<Token> Tokens(const std::string& input) {
  TXmlStringStream stream(input.data(), (int)input.size());
  std::vector<Token> out;
  for (;;) {
    bool quoted, entityFirst;
    int length;
    str t = TXmlElement::ReadToken(&stream, &quoted, &length, &entityFirst);
    // An empty quoted string is a real token of length 0, so only an unquoted empty token means
    // the end of the input.
    if (length == 0 && !quoted) break;
    EXPECT_EQ(length, t.length());
    out.push_back({t.c_str(), quoted, entityFirst});
  }
  return out;
}

std::string TempDir() {
  // Has to be a writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/skv_xml_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}
}  // namespace

// In the token lists the two numbers after the text are quoted and entityFirst.
struct TokenCase {
  const char* input;
  std::vector<Token> tokens;
};

class XmlTokenTest : public ::testing::TestWithParam<TokenCase> {};

// A slash is a token of its own at the start of a token or right before ">", but stays inside a
// word otherwise: "a/>" gives three tokens, "a/b c" gives two.
TEST_P(XmlTokenTest, Reads) { EXPECT_EQ(Tokens(GetParam().input), GetParam().tokens); }

// Number entities keep the low 8 bits: -23 and 233 are both byte E9, and 321 - 256 = 65 is "A".
// Decoding happens once, so "&amp;amp;" becomes "&amp;" and not "&". Entities that are unknown or
// lack their semicolon stay as written. C3 announces a two-byte sequence, so the "<" after it is
// taken as its second byte and does not open a tag.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, XmlTokenTest,
    ::testing::Values(
        TokenCase{"  \n\t ", {}},
        TokenCase{"a=1", {{"a", 0, 0}, {"=", 0, 0}, {"1", 0, 0}}},
        TokenCase{"<a>", {{"<", 0, 0}, {"a", 0, 0}, {">", 0, 0}}},
        TokenCase{"\"x y<>=\"z", {{"x y<>=", 1, 0}, {"z", 0, 0}}},
        TokenCase{"\"\" b", {{"", 1, 0}, {"b", 0, 0}}},
        TokenCase{"\"open to the end", {{"open to the end", 1, 0}}},
        TokenCase{"a/>", {{"a", 0, 0}, {"/", 0, 0}, {">", 0, 0}}},
        TokenCase{"/>", {{"/", 0, 0}, {">", 0, 0}}},
        TokenCase{"a/b c", {{"a/b", 0, 0}, {"c", 0, 0}}},
        TokenCase{"&lt;b&gt;", {{"<b>", 0, 1}}},
        TokenCase{"x&lt;", {{"x<", 0, 0}}},
        TokenCase{"&amp;amp; &quot;&apos;", {{"&amp;", 0, 1}, {"\"'", 0, 1}}},
        TokenCase{"&#-23;&#233;&#65;", {{"\xE9\xE9" "A", 0, 1}}},
        TokenCase{"&#321;", {{"A", 0, 1}}},  // low 8 bits
        TokenCase{"&foo; &#12 a&", {{"&foo;", 0, 0}, {"&#12", 0, 0}, {"a&", 0, 0}}},
        TokenCase{"&#0;&#x;", {{"&#0;&#x;", 0, 0}}},  // a zero byte cannot be held: kept as written
        TokenCase{"\xC3\xA9=\xE2\x80\x9C", {{"\xC3\xA9", 0, 0}, {"=", 0, 0}, {"\xE2\x80\x9C", 0, 0}}},
        TokenCase{"\xC3<", {{"\xC3<", 0, 0}}},  // a sequence is kept whole
        TokenCase{"", {}}));

TEST(XmlTokenizer, ZeroBytesSeparateLikeBlanks) {
  // The length is passed because a C string would end at the first zero byte.
  EXPECT_EQ(Tokens(std::string("a\0b\0\0", 5)), (std::vector<Token>{{"a", 0, 0}, {"b", 0, 0}}));
  // Inside quotes a zero byte is dropped and does not split the token: a, zero, b reads as "ab".
  EXPECT_EQ(Tokens(std::string("\"a\0b\"", 5)), (std::vector<Token>{{"ab", 1, 0}}));
}

struct ParseCase {
  // Becomes part of the test name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  const char* input;
  const char* tree;  // Dump of the container
};

class XmlParseTest : public ::testing::TestWithParam<ParseCase> {};

// The container has no name, so a tree starts with its text in braces or with the bracket around
// its children.
TEST_P(XmlParseTest, Builds) { EXPECT_EQ(ParseDump(GetParam().input), GetParam().tree); }

// A comment is read like any tag and ends at its first ">", so "<!-- a > b -->" leaves "b -- >" as
// text. A closing tag closes the innermost open element whatever its name: in
// "<a><b></a>t<c/></b>after", "</a>" closes b, t and c go to a, "</b>" closes a, and "after" falls
// to the container. With nothing else open, a closing tag closes the container and ends the
// reading. Single quotes are ordinary characters, so k='v' keeps them in the value.
INSTANTIATE_TEST_SUITE_P(
    Reader, XmlParseTest,
    ::testing::Values(
        ParseCase{"EmptyElementWithQuotedAndBare", "<a x=\"1\" y=2/>", "(a[x=\"1\" y=2])"},
        ParseCase{"TextIsNormalised", "<a>\n  hello   world\n</a>", "(a{hello world})"},
        ParseCase{"EscapedTagIsText", "<a>&lt;b&gt;</a>", "(a{<b>})"},
        ParseCase{"Declaration", "<?xml version=\"1.0\"?>\n<root>x</root>", "(?xml[version=\"1.0\"] root{x})"},
        ParseCase{"CommentsAndDoctype", "<!DOCTYPE html><!-- a b --><!--x--><a/>",
                  "(!DOCTYPE !-- !--x-- a)"},
        ParseCase{"CommentWithAngleEndsEarly", "<!-- a > b --><c/>", "{b -- >}(!-- c)"},
        ParseCase{"NestedWithMixedText", "<a>x<b k='v'>in</b>y<c/>z</a>", "(a{x y z}(b[k='v']{in} c))"},
        ParseCase{"QuotedPiecesAndEqualsAreWords", "<a>say \"hi there\" = ok</a>", "(a{say hi there = ok})"},
        ParseCase{"ClosingTagClosesWhateverItsName", "<a><b></a>t<c/></b>after", "{after}(a{t}(b c))"},
        ParseCase{"InputEndingEarlyKeepsWhatWasBuilt", "<a><b x=\"1\">text", "(a(b[x=\"1\"]{text}))"},
        ParseCase{"EndInsideTag", "<a><b x=", "(a(b))"},
        ParseCase{"LaterNameWithoutValueReplacesPending", "<a b c=1 d>x</a>", "(a[c=1]{x})"},
        ParseCase{"EmptyQuotedValueCounts", "<a b=\"\" c=\"2\"/>", "(a[b=\"\" c=\"2\"])"},
        ParseCase{"RepeatedAttributesAreKept", "<a k=1 k=2/>", "(a[k=1 k=2])"},
        ParseCase{"EntityInNameAndValue", "<a v=\"&lt;&amp;&#-23;\"/>", "(a[v=\"<&\xE9\"])"},
        ParseCase{"StrayCloseEndsTheDocument", "</x><a/>", ""},
        ParseCase{"EmptyTag", "<>t</>", "{t}"},
        ParseCase{"Crlf", "<a\r\n  x=\"1\">\r\n  t\r\n</a>\r\n", "(a[x=\"1\"]{t})"}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return i.param.name; });

TEST(XmlReader, QuotedFlagFollowsTheSource) {
  TXmlElement doc;
  doc.ParseString("<a x=\"1\" y=2/>");
  TXmlElement* a = doc.FindChild("a");
  ASSERT_NE(a, nullptr);
  bool quoted = false;
  EXPECT_STREQ(a->GetAttribute("x", &quoted).c_str(), "1");
  EXPECT_TRUE(quoted);
  EXPECT_STREQ(a->GetAttribute("y", &quoted).c_str(), "2");
  EXPECT_FALSE(quoted);
  EXPECT_EQ(a->CountChildren(), 0);
  // Setting a bare attribute makes it quoted on the next write.
  a->SetAttribute("y", "3");
  // The writer puts each attribute on a line of its own and gives even an empty element a separate
  // closing tag.
  EXPECT_EQ(std::string(a->ToString().c_str()), "<a\n    x=\"1\"\n    y=\"3\">\n</a>\n");
}

TEST(XmlReader, DeepNestingNeedsNoStackAndStopsAtTheBound) {
  std::string deep;
  // None of the tags is closed, so the depth grows with each one.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  TXmlElement* doc = new TXmlElement();
  EXPECT_FALSE(doc->ParseString(deep.c_str()));  // damaged: nested too deep
  int depth = 0;
  // What was built before the bound is kept although the parse reports damage. The walk is a loop,
  // so the count itself needs no deep stack.
  for (TXmlElement* e = doc->FindChild("a"); e; e = e->FindChild("a")) ++depth;
  EXPECT_EQ(depth, TXmlElement::kMaxDepth);
  delete doc;
}

// Records the reader's hook calls; ignores "skip" tags.
class TRecorder : public TXmlElement {
 public:
  // All recorders share one log, so calls on different elements appear in the order they happen.
  explicit TRecorder(std::string* log) : mLog(log) {}
  TXmlElement* CreateChild(const str& name) override {
    *mLog += std::string("create:") + name.c_str() + ";";
    // A null result tells the reader to build no element for this tag.
    if (name == str("skip")) return nullptr;
    TRecorder* c = new TRecorder(mLog);
    mChildren.push_back(c);
    return c;
  }
  void EndElement(const str& token) override { *mLog += std::string("end:") + token.c_str() + ";"; }
  // The string is built from pointer and length and does not count on a closing zero byte.
  void AddText(const char* token, int length) override {
    *mLog += "text:" + std::string(token, length) + ";";
  }
  void AddAttribute(const str& n, const str& v, bool q) override {
    *mLog += std::string("attr:") + n.c_str() + "=" + v.c_str() + (q ? "q" : "") + ";";
  }

 private:
  std::string* mLog;
};

TEST(XmlReader, CallsTheHooksOnTheElementBeingFilled) {
  std::string log;
  TRecorder doc(&log);
  // The ignored skip tag reports no attribute, but its text and its closing tag still reach the
  // hooks. EndElement gets ">" for "<b/>" and the slash with the name for a closing tag.
  doc.ParseString("<a k=\"v\">hi<b/><skip z=1>in</skip></a>");
  EXPECT_EQ(log,
            "create:a;attr:k=vq;text:hi;create:b;end:>;create:skip;text:in;end:/skip;"
            "end:/a;");
}

TEST(XmlWriter, LaysOutTheDocumentedExample) {
  // Attributes are indented one step, four blanks, deeper than their tag, level with the children,
  // and ">" follows the last one directly.
  TXmlElement a("a");
  a.SetAttribute("x", "1");
  a.SetAttribute("y", "2");
  a.AddChild("b");
  EXPECT_EQ(std::string(a.ToString().c_str()),
            "<a\n    x=\"1\"\n    y=\"2\">\n    <b>\n    </b>\n</a>\n");
}

TEST(XmlWriter, TextAndIndentation) {
  TXmlElement root("r");
  TXmlElement* c = root.AddChild("c");
  // Text is written at the indent of its own tag, not of the children: "one two" stands under
  // "<c>" with four blanks, while "<d" has eight.
  c->SetText("one two");
  c->AddChild("d")->SetIntAttribute("n", -5);
  EXPECT_EQ(std::string(root.ToString().c_str()),
            "<r>\n    <c>\n    one two\n        <d\n            n=\"-5\">\n        </d>\n    </c>\n</r>\n");
}

TEST(XmlWriter, EscapeRules) {
  // Control characters and bytes from 80 up become numbers, the latter as signed values: E9 is 233
  // - 256 = -23, 80 is -128 and FF is -1. The byte 7F stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"plain ~ text", "plain ~ text"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
      {"a\tb\nc\x7f", "a&#9;b&#10;c\x7f"},
      {"\xE9", "&#-23;"},
      {"\x80\xFF", "&#-128;&#-1;"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(TXmlElement::Escape(c.first).c_str(), c.second);
    // Reads the escaped form back, so a rule changed in Escape alone fails here.
    str back = TXmlElement::Unescape(c.second, (int)strlen(c.second), nullptr);
    EXPECT_STREQ(back.c_str(), c.first);
  }
}

TEST(XmlWriter, ByteE9RoundTrips) {
  TXmlElement doc;
  TXmlElement* a = doc.AddChild("a");
  a->SetText("caf\xE9");
  str text = a->ToString();
  EXPECT_NE(std::string(text.c_str()).find("caf&#-23;"), std::string::npos);
  TXmlElement back;
  back.ParseString(text.c_str());
  // Stops the test if the element was not read back, before its text is compared.
  ASSERT_NE(back.FindChild("a"), nullptr);
  EXPECT_STREQ(back.GetChildText("a").c_str(), "caf\xE9");
}

TEST(XmlRoundTrip, WriteThenParseGivesAnEqualTree) {
  TXmlElement doc;
  TXmlElement* top = doc.AddChild("campaign");
  // Attribute order matters to the city campaign: it must survive.
  const char* names[] = {"zeta", "alpha", "mid", "beta", "omega"};
  for (int i = 0; i < 5; ++i) top->SetAttribute(names[i], str::Format("v%d", i));
  // Mixes markup characters, both quotes, a tab and a two-byte sequence. The sequence is written
  // byte by byte, as &#-61;&#-87;, and has to come back as the same two bytes.
  top->SetAttribute("special", "a <b> & \"c\" 'd' \xC3\xA9\t!");
  // Texts in this test have single blanks only, since the reader would shorten longer runs and the
  // trees would differ.
  top->SetText("intro text");
  for (int i = 0; i < 3; ++i) {
    TXmlElement* level = top->AddChild("level");
    level->SetIntAttribute("index", i);
    level->SetAttribute("name", str::Format("Level %d", i));
    level->SetText(str::Format("line %d of text", i));
    level->AddChild("goal")->SetAttribute("score", "100");
    level->AddChild("empty");
  }
  str first = doc.ToString();
  TXmlElement back;
  back.ParseString(first.c_str());
  // The written container's "<>" line is not an element: the child is ours.
  EXPECT_EQ(Dump(&back), Dump(&doc));
  // Writing the tree that was read back must give the same bytes, so repeated saving does not
  // change a file.
  EXPECT_STREQ(back.ToString().c_str(), first.c_str());
  TXmlElement* campaign = back.FindChild("campaign");
  ASSERT_NE(campaign, nullptr);
  campaign->ResetAttributes();
  str n, v;
  std::vector<std::string> order;
  while (campaign->NextAttribute(&n, &v)) order.push_back(n.c_str());
  // Attributes come back in the order they were set, neither sorted nor grouped.
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "alpha", "mid", "beta", "omega", "special"}));
}

TEST(XmlRoundTrip, DeclarationsAndCommentsDoNotSwallowWhatFollows) {
  const char* source =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plan>\n<!-- campaign -->\n"
      "<plan>\n  <!--note--><city name=\"A\"/>\n</plan>\n";
  TXmlElement doc;
  doc.ParseString(source);
  std::string tree = Dump(&doc);
  // The words inside the comments and the doctype are names without a value, so they are dropped
  // and only the tags remain.
  EXPECT_EQ(tree,
            "(?xml[version=\"1.0\" encoding=\"UTF-8\"] !DOCTYPE !-- plan(!--note-- city[name=\"A\"]))");
  str written = doc.ToString();
  // Declarations are written without a closing tag. On reading, "</?xml>" would close the
  // container and cut off everything after it.
  EXPECT_EQ(std::string(written.c_str()).find("</?xml>"), std::string::npos);
  TXmlElement back;
  back.ParseString(written.c_str());
  EXPECT_EQ(Dump(&back), tree);
}

TEST(XmlRoundTrip, TextIsNormalisedOnTheWayBack) {
  TXmlElement doc;
  // Blanks at the ends go and runs shrink to one.
  doc.AddChild("t")->SetText("  two   blanks\nand a line  ");
  TXmlElement back;
  back.ParseString(doc.ToString().c_str());
  // The line break is written as "&#10;", read back as a byte inside a word.
  EXPECT_STREQ(back.GetChildText("t").c_str(), "two blanks\nand a line");
}

TEST(XmlTree, ChildrenAndAttributes) {
  TXmlElement root("root");
  TXmlElement* a = root.AddChild("a");
  TXmlElement* b = root.AddChild("B");
  root.AddChild("a")->SetText("second");
  a->SetText("first");
  // With two children named "a", the lookup gives the first.
  EXPECT_EQ(root.FindChild("a"), a);
  EXPECT_EQ(root.FindChild("b"), nullptr);  // case-sensitive
  EXPECT_EQ(root.FindChild("B"), b);
  EXPECT_STREQ(root.GetChildText("a").c_str(), "first");
  EXPECT_STREQ(root.GetChildText("none").c_str(), "");

  root.ResetChildren();
  str name;
  TXmlElement* child;
  ASSERT_TRUE(root.NextChild(&name, &child));
  EXPECT_EQ(child, a);
  // Removing the child just handed out must not make the loop skip the next one.
  root.RemoveChild(a);  // the cursor stays on the next unseen child
  ASSERT_TRUE(root.NextChild(&name, &child));
  EXPECT_EQ(child, b);
  ASSERT_TRUE(root.NextChild(&name, &child));
  EXPECT_STREQ(child->GetText().c_str(), "second");
  EXPECT_FALSE(root.NextChild(&name, &child));
  // With the first "a" gone, the same lookup finds the second.
  EXPECT_STREQ(root.GetChildText("a").c_str(), "second");

  root.SetAttribute("k", "1");
  // AddAttribute appends even when the name exists, while SetAttribute changes the first match, so
  // the values end as 3 and 2.
  root.AddAttribute("k", "2", false);
  root.SetAttribute("k", "3");  // replaces the first only
  root.ResetAttributes();
  str n, v;
  ASSERT_TRUE(root.NextAttribute(&n, &v));
  EXPECT_STREQ(v.c_str(), "3");
  ASSERT_TRUE(root.NextAttribute(&n, &v));
  EXPECT_STREQ(v.c_str(), "2");
  EXPECT_FALSE(root.NextAttribute(&n, &v));
  // A missing attribute reads as an empty string.
  EXPECT_STREQ(root.GetAttribute("missing").c_str(), "");
}

TEST(XmlFile, LoadsThroughHostPathsAndLeavesMissingFilesAlone) {
  std::string dir = TempDir();
  std::string path = dir + "/doc.xml";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("<?xml version=\"1.0\"?>\n<Settings LowMemoryVideo=\"1\"/>\n", f);
  fclose(f);

  TXmlElement doc;
  // The path has a backslash before the file name and must still reach the file in the host's
  // folder.
  std::string windowsStyle = dir + "\\doc.xml";
  EXPECT_TRUE(doc.LoadFile(windowsStyle.c_str()));
  ASSERT_NE(doc.FindChild("Settings"), nullptr);
  EXPECT_STREQ(doc.FindChild("Settings")->GetAttribute("LowMemoryVideo").c_str(), "1");

  TXmlElement untouched("keep");
  untouched.SetText("as it was");
  // A failed load keeps name, text and children, so a caller can fill in defaults first and then
  // try the file.
  EXPECT_FALSE(untouched.LoadFile((dir + "/missing.xml").c_str()));
  EXPECT_STREQ(untouched.GetText().c_str(), "as it was");
  EXPECT_EQ(untouched.CountChildren(), 0);
  // The file goes first, because rmdir removes only empty folders.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(XmlStreams, PushBack) {
  TXmlStringStream s("ab", 2);
  // A character can be put back only after one has been read.
  EXPECT_EQ(s.UngetChar('x'), -1);  // nothing read yet
  EXPECT_EQ(s.GetChar(), 'a');
  EXPECT_EQ(s.UngetChar('a'), 'a');
  EXPECT_EQ(s.GetChar(), 'a');
  EXPECT_EQ(s.GetChar(), 'b');
  EXPECT_EQ(s.GetChar(), -1);

  TXmlFileStream missing("/nonexistent/file.xml");
  // A file that cannot be opened acts like an empty stream, and putting a character back fails as
  // well.
  EXPECT_EQ(missing.GetChar(), -1);
  EXPECT_EQ(missing.UngetChar('a'), -1);

  // Room for the longest sequence, four bytes.
  char buf[4];
  int n = 0;
  TXmlStringStream u("\xF0\x9F\x98\x80\xC3", 5);
  // The return value is the first byte; the whole sequence goes to buf and its length to n. F0
  // announces four bytes. C3 announces two, but only one is left, so n is 1.
  EXPECT_EQ(u.GetUtf8Char(buf, &n), 0xF0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(u.GetUtf8Char(buf, &n), 0xC3);  // cut short by the end
  EXPECT_EQ(n, 1);
  EXPECT_EQ(u.GetUtf8Char(buf, &n), -1);
}

TEST(XmlReader, NestingUpToTheBoundIsWholeAndOneMoreIsDamaged) {
  // The bound itself is still accepted; one level more is not.
  struct Case {
    int depth;
    bool whole;
  } cases[] = {{1, true}, {TXmlElement::kMaxDepth, true}, {TXmlElement::kMaxDepth + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The extra element stands after the nesting, so finding it shows that reading went on past
    // the deepest point.
    std::string text = hostile::Nested(c.depth) + "<after/>";
    TXmlElement doc;
    EXPECT_EQ(doc.ParseString(text.c_str()), c.whole);
    // What follows the nesting is read only when the document was whole.
    EXPECT_EQ(doc.FindChild("after") != nullptr, c.whole);
  }
}

TEST(XmlWriter, DeepTreesNeedNoStackAndStayLinear) {
  // Code can build deeper trees than the reader accepts; writing one must
  // neither recurse nor indent without end.
  const int kDepth = 200000;
  TXmlElement root(str("a"));
  TXmlElement* e = &root;
  // Starts at 1 because the root already counts as one of the elements.
  for (int i = 1; i < kDepth; ++i) e = e->AddChild(str("a"));
  e->SetText("leaf");
  str out = root.ToString();
  // Per element: its two tags, two line breaks and at most the deepest indent.
  const size_t kPerElement = 9 + 2 * 4 * TXmlElement::kMaxDepth;
  // At 64 levels this allows 9 + 512 = 521 bytes per element, about 104 million in all. Indenting
  // every level in full would need about 160 billion.
  EXPECT_LE((size_t)out.length(), kDepth * kPerElement);
  std::string text = out.c_str();
  EXPECT_EQ(text.compare(0, 8, "<a>\n    "), 0);
  EXPECT_NE(text.find("leaf\n"), std::string::npos);
  // The root's closing tag ends the text without any indent, so the writer came all the way back
  // up.
  EXPECT_EQ(text.substr(text.size() - 5), "</a>\n");
}

TEST(XmlWriter, NestedLayoutIsUnchangedBelowTheBound) {
  TXmlElement doc;
  std::string text = hostile::Nested(3);
  doc.ParseString(text.c_str());
  // Writes the element and not the document, which would add the container's own nameless tags
  // around it.
  EXPECT_STREQ(doc.FindChild("a")->ToString().c_str(),
               "<a>\n    <a>\n        <a>\n        </a>\n    </a>\n</a>\n");
}

TEST(XmlFile, HostileFilesAreRefusedOrDamagedAndNamedInTheLog) {
  hostile::TLogFolder folder("skv_xmlfile");
  // Only the nested file is a regular file within the size limit, so it alone is read and then
  // reported as damaged. The others are refused before any parsing.
  const hostile::Case cases[] = {
      {"fifo", hostile::Kind::kFifo, "refused: not a regular file"},
      {"/dev/zero", hostile::Kind::kDevZero, "refused: not a regular file"},
      {"folder", hostile::Kind::kFolder, "refused: not a regular file"},
      {"nested", hostile::Kind::kNested, "is damaged: nested deeper than 64 levels"},
      {"huge", hostile::Kind::kHuge, "bytes, over the limit of 4194304"},
  };
  // All cases use this one path, so each has to remove its file before the next is made.
  std::string f = folder.Path("data.xml");
  for (const hostile::Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Make(f, c.kind, (size_t)kXmlFileLimit);
    // Taken before the load, so that only log lines from this case are searched.
    unsigned before = GetLogWritePosition();
    TXmlElement doc;
    bool damaged = false;
    bool read = doc.LoadFile(str(f.c_str()), &damaged);
    // A damaged file still counts as read: LoadFile returns true and reports the damage through
    // the second argument. A refused file returns false and leaves the flag clear.
    EXPECT_EQ(read, c.kind == hostile::Kind::kNested);
    EXPECT_EQ(damaged, c.kind == hostile::Kind::kNested);
    std::string log = hostile::LogSince(before);
    // The log has to name the file as well as the reason, or a user could not tell which one to
    // replace.
    EXPECT_NE(log.find(f), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    hostile::Remove(f);
  }
}
