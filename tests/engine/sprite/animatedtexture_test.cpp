// Animated textures: both description forms, damaged files, finding the
// file, the frame copy and the frame drawing.
#include <cstring>

#include "engine/sprite/animatedtexture.h"
#include "engine/sprite/animfile.h"
#include "draw_journal.h"
#include "support/sprite_fixture.h"
#include "engine/base/xml.h"

using namespace spritetest;

namespace {

// Checks that an animation description survives being read from XML or from the chunked binary
// form, and that the texture built from it copies and draws the right pixels. Most tests start
// from this one XML text: they parse it, turn it into chunks with WriteAnimChunks and cut or patch
// the bytes, or store it as an asset beside a generated sheet. The reader tests call the parsing
// functions directly. The texture tests must write the sheet and the description first, then go
// through TAnimatedTexture::Get. Offsets and sizes further down are worked out from this text, so
// an edit here shifts them.
const char kThreeFrames[] =
    "<sequence name=\"walk\" source=\"walk.psd\">\n"
    "  <img name=\"sheet.png\" w=\"64\" h=\"32\" regx=\"1\" regy=\"2\" xform=\"1 0 0 1\"/>\n"
    "  <framelist>\n"
    "    <frame name=\"a\" x=\"0\" y=\"0\" w=\"16\" h=\"16\" regx=\"8\" regy=\"4\" xform=\"2 0 0 2 5 6\">\n"
    "      <anchor name=\"hand\" x=\"3\" y=\"9\"/>\n"
    "      <anchor name=\"hand\" x=\"30\" y=\"90\"/>\n"
    "    </frame>\n"
    "    <note/>\n"
    "    <frame name=\"b\" x=\"16\" y=\"0\" w=\"32\" h=\"8\"/>\n"
    "    <frame name=\"c\" x=\"48\" y=\"0\" w=\"16\" h=\"16\" regx=\"0\" regy=\"0\" xform=\"0.5\"/>\n"
    "  </framelist>\n"
    "</sequence>\n";

// The description comes back even when reading fails, so a caller that cares must pass ok. The
// result of ParseString is not looked at; text that does not parse can only show up through
// ReadAnimXml.
TAnimDescription ParseXml(const char* text, bool* ok = nullptr) {
  TXmlElement doc;
  doc.ParseString(text);
  TAnimDescription d;
  bool r = ReadAnimXml(doc, "test", &d);
  if (ok) *ok = r;
  return d;
}

// Transforms are compared byte for byte, so 0 and -0 would count as different. The two size checks
// are ASSERTs because the loops index both sides; a failed one leaves this helper only, and the
// calling test carries on.
void ExpectSame(const TAnimDescription& a, const TAnimDescription& b) {
  EXPECT_EQ(a.mSequenceName, b.mSequenceName);
  EXPECT_EQ(a.mSource, b.mSource);
  EXPECT_EQ(a.mImageName, b.mImageName);
  EXPECT_EQ(a.mMaskName, b.mMaskName);
  EXPECT_EQ(0, std::memcmp(a.mImageTransform, b.mImageTransform, sizeof a.mImageTransform));
  EXPECT_EQ(a.mScript, b.mScript);
  EXPECT_EQ(a.mMaxWidth, b.mMaxWidth);
  EXPECT_EQ(a.mMaxHeight, b.mMaxHeight);
  ASSERT_EQ(a.mFrames.size(), b.mFrames.size());
  for (size_t i = 0; i < a.mFrames.size(); i++) {
    const TAnimFrame &f = a.mFrames[i], &g = b.mFrames[i];
    EXPECT_EQ(f.mName, g.mName);
    EXPECT_EQ(TRect(f.mX, f.mY, f.mW, f.mH), TRect(g.mX, g.mY, g.mW, g.mH)) << i;
    EXPECT_EQ(f.mRegX, g.mRegX);
    EXPECT_EQ(f.mRegY, g.mRegY);
    EXPECT_EQ(0, std::memcmp(f.mTransform, g.mTransform, sizeof f.mTransform)) << i;
    ASSERT_EQ(f.mAnchors.size(), g.mAnchors.size());
    for (size_t k = 0; k < f.mAnchors.size(); k++) {
      EXPECT_EQ(f.mAnchors[k].mName, g.mAnchors[k].mName);
      EXPECT_EQ(f.mAnchors[k].mX, g.mAnchors[k].mX);
      EXPECT_EQ(f.mAnchors[k].mY, g.mAnchors[k].mY);
    }
  }
}

// Gives the tests that count log lines a fixture. It needs its own name because googletest does
// not let TEST and TEST_F share one suite name, and AnimFile is used with TEST.
class AnimFileLog : public SpriteTest {};

}  // namespace

TEST(AnimFile, XmlFramesInheritRegistrationAndTransform) {
  bool ok = false;
  TAnimDescription d = ParseXml(kThreeFrames, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(str("walk"), d.mSequenceName);
  EXPECT_EQ(str("sheet.png"), d.mImageName);
  EXPECT_TRUE(d.HasFrameTransforms());
  ASSERT_EQ(3u, d.mFrames.size());
  // b inherits a's registration point and transform; c replaces only the
  // first transform number.
  EXPECT_EQ(8, d.mFrames[1].mRegX);
  // Frame b has neither regx nor regy, so 8 and 4 come from frame a and not from the img node,
  // which says 1 and 2.
  EXPECT_EQ(4, d.mFrames[1].mRegY);
  EXPECT_FLOAT_EQ(6, d.mFrames[1].mTransform[5]);
  EXPECT_FLOAT_EQ(0.5f, d.mFrames[2].mTransform[0]);
  // Frame c gives a single number, 0.5. The other five carry over from b, which took them from a,
  // so the last one is still 6.
  EXPECT_FLOAT_EQ(6, d.mFrames[2].mTransform[5]);
  // A written 0 replaces the inherited 8; only a missing attribute inherits.
  EXPECT_EQ(0, d.mFrames[2].mRegX);
  EXPECT_EQ(2u, d.mFrames[0].mAnchors.size());
  // Width and height are maximised separately: 32 comes from b, 16 from a and c. No single frame
  // is 32 x 16, and the img node's 64 x 32 plays no part.
  EXPECT_EQ(32, d.mMaxWidth);
  EXPECT_EQ(16, d.mMaxHeight);
  // Without a script node a default one is generated that lists the frames by number, counting
  // from 1. The note element between the frames is not counted.
  EXPECT_EQ(str("function DoAnim()\n    delay(60);\n    frames{1,2,3};\nend\n"), d.mScript);
}

// The script may be an attribute, the text of the node, or absent. The lone frame has no earlier
// frame to inherit from, so its registration falls back to 0 and no frame transform is reported.
TEST(AnimFile, XmlFirstFrameWithoutRegistrationAndScriptSources) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"<script luascript=\"function DoAnim() pause(5) end\"/>", "function DoAnim() pause(5) end"},
      {"<script>function DoAnim() end</script>", "function DoAnim() end"},
      {"", "function DoAnim()\n    delay(60);\n    frames{1};\nend\n"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("<sequence name=\"s\"><img name=\"i.png\"/><framelist>"
                                   "<frame x=\"1\" y=\"2\" w=\"3\" h=\"4\"/></framelist>") +
                       c.script + "</sequence>";
    bool ok = false;
    TAnimDescription d = ParseXml(text.c_str(), &ok);
    EXPECT_TRUE(ok) << c.script;
    EXPECT_EQ(str(c.expected), d.mScript) << c.script;
    EXPECT_EQ(0, d.mFrames[0].mRegX);
    EXPECT_FALSE(d.HasFrameTransforms());
  }
}

TEST_F(AnimFileLog, XmlMissingPartsAreLoggedAndFail) {
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {"<other/>", "does not contain a sequence node"},
      {"<sequence><framelist><frame w=\"1\" h=\"1\"/></framelist></sequence>", "does not contain an img node"},
      {"<sequence><img name=\"a\"/></sequence>", "does not contain a framelist node"},
      {"<sequence><img name=\"a\"/><framelist><x/></framelist></sequence>", "does not contain any frames!"},
      {"<sequence><img name=\"a\"/><framelist><frame w=\"-3\" h=\"1\"/></framelist></sequence>",
       "negative size"},
  };
  for (const Case& c : cases) {
    // Counts are compared before and after each case, so a message left by an earlier case cannot
    // satisfy a later one, and a message logged twice fails as well.
    int before = LogCount(c.log);
    bool ok = true;
    ParseXml(c.text, &ok);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(before + 1, LogCount(c.log)) << c.text;
  }
}

// The XML reading is the reference here: this proves that writing and reading chunks agree with
// each other, while the values themselves are checked by the XML tests above.
TEST(AnimFile, ChunkedFormCarriesTheSameAnimation) {
  TAnimDescription xml = ParseXml(kThreeFrames);
  std::vector<uint8_t> bytes = WriteAnimChunks(xml);
  TAnimDescription back;
  ASSERT_TRUE(ReadAnimChunks(bytes.data(), bytes.size(), "test", &back));
  ExpectSame(xml, back);
}

TEST(AnimFile, ChunkedWithoutScriptGetsTheDefaultScript) {
  TAnimDescription d = ParseXml(kThreeFrames);
  std::vector<uint8_t> bytes = WriteAnimChunks(d);
  // The script is the last thing written: two four-byte fields, then the text without a
  // terminator. The default script for three frames has 56 characters, so 64 bytes are cut off.
  size_t scriptChunk = 4 + 4 + d.mScript.length();
  // Nothing after the frames, or four other bytes: both mean no script.
  for (const char* tail : {"", "XXXX"}) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - (long)scriptChunk);
    cut.insert(cut.end(), tail, tail + std::strlen(tail));
    TAnimDescription back;
    ASSERT_TRUE(ReadAnimChunks(cut.data(), cut.size(), "test", &back)) << tail;
    EXPECT_EQ(str("function DoAnim()\n    delay(60);\n    frames{1,2,3};\nend\n"), back.mScript);
  }
}

TEST_F(AnimFileLog, DamagedChunkedFilesAreRejectedWithALogLine) {
  TAnimDescription d = ParseXml(kThreeFrames);
  const std::vector<uint8_t> good = WriteAnimChunks(d);
  // Each call patches a fresh copy of the good file, so one case carries one fault. The fields
  // follow strings of any length and need not be aligned, hence memcpy.
  auto patched = [&](size_t at, int32_t value) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  // Where the frame count lies: after the fixed header and its strings.
  size_t header = 4 + 4 + 4 + (4 + 4) + (4 + 8) + 4 + 16 + 16 + (4 + 9) + 4;
  // Strings are stored as a four-byte length and their characters: 4 + 4 for walk, 4 + 8 for
  // walk.psd, 4 + 9 for sheet.png. That makes the header 85 bytes and puts the count at 89.
  // Renaming any of these in the XML moves it.
  size_t count = header + 4;
  // A frame has 48 bytes ahead of the length of its name. The first frame starts at 93, so that
  // length lies at 141.
  size_t firstName = count + 4 + 48;
  // The cuts end inside different parts: byte 10 is in the header, byte 119 is within the first
  // frame's 48 fixed bytes, and dropping three bytes leaves the script shorter than its stated
  // length. The two large counts differ in kind: 100000 frames merely exceed the data, while
  // 0x7fffffff times 48 no longer fits in 32 bits, so a size check done in int would wrap.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"cut in a frame", std::vector<uint8_t>(good.begin(), good.begin() + (long)count + 30)},
      {"cut in the script", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"wrong first tag", patched(0, 0x4d494e41 + 1)},
      {"frame count past the data", patched(count, 100000)},
      {"huge frame count", patched(count, 0x7fffffff)},
      {"name length past the data", patched(firstName, 1 << 30)},
      {"negative frame width", patched(count + 4 + 16, -5)},
  };
  for (const Case& c : cases) {
    int before = LogCount("Animation broken");
    TAnimDescription out;
    EXPECT_FALSE(ReadAnimChunks(c.bytes.data(), c.bytes.size(), "broken", &out)) << c.what;
    // Exactly one line per damaged file: the reader must stop at the first fault and not report
    // again on the way out.
    EXPECT_EQ(before + 1, LogCount("Animation broken")) << c.what;
  }
  // A negative count reads no frames and is no damage.
  std::vector<uint8_t> none = patched(count, -1);
  // Ends the data right after the count, at 93 bytes. The missing script is accepted too, as in
  // the test before.
  none.resize(count + 4);
  TAnimDescription out;
  EXPECT_TRUE(ReadAnimChunks(none.data(), none.size(), "none", &out));
  EXPECT_TRUE(out.mFrames.empty());
}

TEST(AnimFile, FramesOutsideTheSheetAreFound) {
  TAnimDescription d = ParseXml(kThreeFrames);
  // Frame c spans 48 to 64, so it just fits a sheet 64 wide and sticks out by one pixel at 63. The
  // right edge is exclusive.
  EXPECT_TRUE(FindFramesOutsideSheet(d, 64, 16).empty());
  std::vector<str> problems = FindFramesOutsideSheet(d, 63, 16);
  ASSERT_EQ(1u, problems.size());
  EXPECT_NE(-1, problems[0].find("frame 3 (c)"));
  // Adding the width of 16 to this x overflows an int and would come out negative, which looks
  // like inside. Frame a must now be reported along with c.
  d.mFrames[0].mX = 0x7fffffff;  // no wrap back inside
  EXPECT_EQ(2u, FindFramesOutsideSheet(d, 63, 16).size());
}

class AnimatedTextureTest : public SpriteTest {
 protected:
  // The sheet goes into anim/ whatever name is given, and the description's sheet name is looked
  // up in the description's own folder, so name has to lie in anim/ as well. At 64 x 16 the sheet
  // just holds the three frames; the height of 32 stated in the XML is not held against it.
  void WriteWalk(const std::string& name) {
    SheetPng("anim/sheet.png", 64, 16);
    Asset(name, kThreeFrames);
  }
};

TEST_F(AnimatedTextureTest, NameWithoutExtensionTriesXmlThenAnm) {
  SheetPng("anim/sheet.png", 64, 16);
  TAnimDescription d = ParseXml(kThreeFrames);
  AssetBytes("anim/walk.anm", WriteAnimChunks(d));
  TAnimatedTextureRef anm = TAnimatedTexture::Get("anim/walk", "", "");
  ASSERT_TRUE(anm);
  EXPECT_EQ(3, anm->GetFrameCount());
  EXPECT_EQ(str("anim/"), anm->GetFolder());
  // The same name is asked for again below. Letting go of the .anm animation first keeps the cache
  // from handing it back in place of a new load.
  anm.reset();
  // Position 16 is where walk starts in the sequence name. The changed name tells which file was
  // read, as walk.anm is still there and XML must win.
  Asset("anim/walk.xml", std::string(kThreeFrames).replace(16, 4, "xmlw"));
  TAnimatedTextureRef xml = TAnimatedTexture::Get("anim/walk", "", "");
  ASSERT_TRUE(xml);
  EXPECT_EQ(str("xmlw"), xml->GetDescription().mSequenceName);
  EXPECT_FALSE(TAnimatedTexture::Get("anim/none", "", ""));
}

TEST_F(AnimatedTextureTest, SharedThroughTheCacheAndNothingLeftAfterAFailure) {
  WriteWalk("anim/walk.xml");
  TAnimatedTextureRef a = TAnimatedTexture::Get("anim/walk.xml", "", "");
  TAnimatedTextureRef b = TAnimatedTexture::Get("anim/walk.xml", "", "");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, cache.Find(TAnimatedTexture::MakeKey("anim/walk.xml", "", "")));
  // The sheet is missing under the replacing name.
  EXPECT_FALSE(TAnimatedTexture::Get("anim/walk.xml", "gone.png", ""));
  // The replacing sheet name is part of the key, so the good animation held by a and b is a
  // separate entry and must not be found here.
  EXPECT_FALSE(cache.Find(TAnimatedTexture::MakeKey("anim/walk.xml", "gone.png", "")));
  EXPECT_TRUE(Logged("ERROR: Unable to load image gone.png for animation anim/walk.xml!"));
}

TEST_F(AnimatedTextureTest, FramesOutsideTheSheetRejectTheAnimation) {
  // At 40 pixels wide, frame a fits, but b ends at 48 and c at 64. One bad frame is enough to
  // refuse the whole animation.
  SheetPng("anim/sheet.png", 40, 16);
  Asset("anim/walk.xml", kThreeFrames);
  EXPECT_FALSE(TAnimatedTexture::Get("anim/walk.xml", "", ""));
  EXPECT_TRUE(Logged("lies outside the 40x16 sheet"));
}

TEST_F(AnimatedTextureTest, SheetOptionsAreAppended) {
  WriteWalk("anim/walk.xml");
  // Options already in the sheet name stay in front and the fixed ones follow after a comma; a
  // name without options gets the question mark first. The two calls differ in sheet name, hence
  // in key, so the second one loads again and logs its own line.
  ASSERT_TRUE(TAnimatedTexture::Get("anim/walk.xml", "sheet.png?palettized", ""));
  EXPECT_TRUE(Logged("TAnimatedTexture::LoadTextures: anim/sheet.png?palettized,slow,alpha,simple"));
  ASSERT_TRUE(TAnimatedTexture::Get("anim/walk.xml", "", ""));
  EXPECT_TRUE(Logged("TAnimatedTexture::LoadTextures: anim/sheet.png?slow,alpha,simple"));
}

TEST_F(AnimatedTextureTest, CurrentFrameAnchorsAndCopies) {
  WriteWalk("anim/walk.xml");
  TAnimatedTextureRef t = TAnimatedTexture::Get("anim/walk.xml", "", "");
  ASSERT_TRUE(t);
  // The surface has the size of the largest frame extents, 32 x 16, not that of the sheet.
  EXPECT_EQ(32, t->GetWidth());
  EXPECT_EQ(16, t->GetHeight());
  int x = 0, y = 0;
  EXPECT_TRUE(t->GetAnchor("hand", &x, &y));
  EXPECT_EQ(3, x);  // the first of that name
  EXPECT_EQ(9, y);
  t->SetCurrentFrame(3);  // the count: ignored
  EXPECT_EQ(0, t->GetCurrentFrame());
  t->SetCurrentFrame(1);
  // Unlike registration and transform, anchors are not inherited: b has none, although a has two.
  // Null outputs are accepted here.
  EXPECT_FALSE(t->GetAnchor("hand", nullptr, nullptr));

  EXPECT_TRUE(t->UpdateFrame());
  EXPECT_EQ(1, t->GetCopyCount());
  // The second call succeeds without copying, since the surface already holds this frame.
  EXPECT_TRUE(t->UpdateFrame());
  EXPECT_EQ(1, t->GetCopyCount());
  // The copy is the frame's rectangle, centred in the surface: frame b is
  // 32 x 8 from (16, 0), so surface row 4 holds sheet row 0.
  uint8_t* p = nullptr;
  int pitch = 0;
  ASSERT_TRUE(t->Lock(&p, nullptr, nullptr, &pitch));
  EXPECT_EQ(16, p[4 * pitch + 2]);       // red = sheet x of surface x 0
  EXPECT_EQ(0, p[4 * pitch + 1]);        // green = sheet y
  EXPECT_EQ(0, p[3 * pitch + 3]);        // above the frame: cleared
  t->Unlock();
  // -1 is taken, unlike 3 above, and means that no frame is shown; UpdateFrame then reports false.
  t->SetCurrentFrame(-1);
  EXPECT_FALSE(t->UpdateFrame());
}

TEST_F(AnimatedTextureTest, UpdateComparesTheWholeRectangle) {
  SheetPng("anim/sheet.png", 64, 16);
  Asset("anim/same.xml",
        "<sequence><img name=\"sheet.png\"/><framelist>"
        "<frame x=\"0\" y=\"0\" w=\"8\" h=\"8\"/><frame x=\"0\" y=\"0\" w=\"8\" h=\"8\"/>"
        "<frame x=\"0\" y=\"0\" w=\"16\" h=\"8\"/><frame x=\"0\" y=\"0\" w=\"0\" h=\"8\"/>"
        "</framelist></sequence>");
  TAnimatedTextureRef t = TAnimatedTexture::Get("anim/same.xml", "", "");
  ASSERT_TRUE(t);
  struct Step {
    int frame;
    bool shows;
    int copies;
  } steps[] = {{0, true, 1}, {1, true, 1}, {2, true, 2}, {3, false, 2}, {1, true, 3}};
  // Frame 1 has the same rectangle as 0, so nothing is copied. Frame 2 differs only in width and
  // must be copied. Frame 3 is empty: it shows nothing and leaves the count at 2. Going back to 1
  // copies again because the surface still holds the 16 wide rectangle.
  for (const Step& s : steps) {
    t->SetCurrentFrame(s.frame);
    EXPECT_EQ(s.shows, t->UpdateFrame()) << s.frame;
    EXPECT_EQ(s.copies, t->GetCopyCount()) << s.frame;
  }
  // After Restore the surface contents no longer count as valid, so the unchanged frame 1 is
  // copied once more.
  t->Restore();
  EXPECT_TRUE(t->UpdateFrame());
  EXPECT_EQ(4, t->GetCopyCount());
}

TEST_F(AnimatedTextureTest, DrawsAtTheFrameRegistrationWithItsTransform) {
  WriteWalk("anim/walk.xml");
  TAnimatedTextureRef t = TAnimatedTexture::Get("anim/walk.xml", "", "");
  ASSERT_TRUE(t);
  // Drops whatever was recorded while loading, so that only the three draws below are counted.
  sim->ClearJournal();
  // Frame a: 16 x 16 centred in the 32 x 16 surface, registration (8, 4):
  // the hot spot is (8 + 8, 4 + 0) of the surface; transform doubles.
  t->DrawSprite(100, 50, 1.0f, 1.0f, 0.0f, 0);
  t->SetCurrentFrame(1);
  t->DrawSprite(100, 50, 1.0f, 1.0f, 0.0f, 0);
  t->SetCurrentFrame(-1);
  t->DrawSprite(100, 50, 1.0f, 1.0f, 0.0f, 0);
  std::vector<TQuad> q = Quads(*sim);
  // Three draws but two quads: with the current frame at -1 nothing is drawn.
  ASSERT_EQ(2u, q.size());
  // Gives 83.5 and 45.5. The hot spot (16, 4) is subtracted at its plain size although the quad is
  // doubled to 64 x 32, and the transform's 5 and 6 do not enter the expected corner.
  EXPECT_FLOAT_EQ(100 - 16 - 0.5f, q[0].x0);
  EXPECT_FLOAT_EQ(50 - 4 - 0.5f, q[0].y0);
  EXPECT_FLOAT_EQ(2 * 32, q[0].Width());
  EXPECT_FLOAT_EQ(2 * 16, q[0].Height());
  // Frame b: 32 x 8 at the surface's left, registration inherited (8, 4).
  EXPECT_FLOAT_EQ(100 - 8 - 0.5f, q[1].x0);
}

TEST_F(AnimatedTextureTest, CheckFindsEveryBrokenReference) {
  SheetPng("anim/sheet.png", 64, 16);
  Asset("anim/good.xml", kThreeFrames);
  // Moves frame c to x 50, so it ends at 66, two pixels past the sheet.
  Asset("anim/small.xml", std::string(kThreeFrames).replace(std::string(kThreeFrames).find("x=\"48\""), 6, "x=\"50\""));
  Asset("anim/nosheet.xml", std::string(kThreeFrames).replace(std::string(kThreeFrames).find("sheet.png"), 9, "gone"));
  // The sheet is named without its extension and is still found, so the missing mask is the single
  // problem.
  Asset("anim/masked.xml",
        "<sequence><img name=\"sheet\" mask=\"mask\"/><framelist><frame w=\"8\" h=\"8\"/></framelist></sequence>");
  Asset("anim/bad.anm", "ANIMxx");
  struct Case {
    const char* file;
    int problems;
    const char* text;
  } cases[] = {
      {"anim/good.xml", 0, ""},
      {"anim/small.xml", 1, "frame 3 (c) at 50,0 size 16x16 lies outside the 64x16 sheet"},
      {"anim/nosheet.xml", 1, "the sheet gone is missing"},
      {"anim/masked.xml", 1, "the mask mask is missing"},
      {"anim/bad.anm", 1, "the description does not read"},
  };
  for (const Case& c : cases) {
    // The checker is given a full path under the host folder, whereas Get takes names relative to
    // the assets.
    std::vector<str> p = CheckAnimationFile(str((host.folder + "/" + c.file).c_str()));
    ASSERT_EQ((size_t)c.problems, p.size()) << c.file;
    // A good file yields an empty list, so p[0] may be read only when a problem is expected.
    if (c.problems) {
      EXPECT_NE(-1, p[0].find(c.text)) << p[0].c_str();
    }
  }
}
