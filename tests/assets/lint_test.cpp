// The asset lint on the built pack and on broken copies of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "lint.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each object, removed with all its contents when the object goes out of
// scope, also when an assertion ends the test early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/skvassets-XXXXXX";
    mPath = mkdtemp(dir);
  }
  ~TempDir() { fs::remove_all(mPath); }
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

// Replaces the whole file and creates the folders above it. Binary mode keeps each byte as given,
// which the container cases need, and the stream closes at the end of the statement, so the lint
// sees the full content.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads through stream buffer iterators, which do not skip white space. A file that cannot be
// opened reads as empty, so Replace then stops at its assertion.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes the first occurrence only. The assertion catches a case whose text is no longer in the
// pack; otherwise the case would lint an unbroken copy and fail for a misleading reason. It leaves
// just this helper, so the calling test goes on but is marked as failed.
void Replace(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = Read(path);
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  text.replace(at, from.size(), to);
  Write(path, text);
}

// The shell command must exit with 0. Like Replace, this has to return void, because a fatal
// assertion returns from its function without a value.
void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Gives the problems as printed lines, so tests can match their wording. Problems marked pending
// are left out, and without code folders only the pack itself is linted.
std::vector<std::string> Lint(const std::string& pack, const std::vector<std::string>& code = {}) {
  TLintOptions options;
  options.pack = pack;
  options.luac = SKV_LUAC;
  options.codeDirs = code;
  options.pending = {"fonts/"};  // made by the font converter, not by this step
  std::vector<std::string> lines;
  for (const TLintProblem& p : LintPack(options))
    if (!p.pending) lines.push_back(FormatProblem(p));
  return lines;
}

// Comparing with an empty list, rather than a count, makes a failure print each problem line.
TEST(AssetLint, TheBuiltPackIsSound) { EXPECT_THAT(Lint(SKV_ASSETS_DIR), testing::IsEmpty()); }

// Messages and name stems in the program are not asset names.
TEST(AssetLint, ProgramTextThatIsNoNameIsLeftAlone) {
  // Each statement is a trap for a search that takes every quoted path as an asset: a log message
  // holding a file name, a name joined from pieces, a name with %d in it, and a name in a comment.
  // The real pack is used, so any problem reported comes from this source.
  TempDir code;
  Write(fs::path(code.Path()) / "log.cpp",
        "void f(const str& n) {\n"
        "  LogMessage(\"metro/metrospec.xml could not be read\");\n"
        "  Play(\"audio/metro/\" + n + \".ogg\");\n"
        "  Load(\"common/arrow%d.lua\");\n"
        "  // \"common/old_name.png\" was the previous cursor\n"
        "}\n");
  EXPECT_THAT(Lint(SKV_ASSETS_DIR, {code.Path()}), testing::IsEmpty());
}

struct BrokenPack {
  // Serves twice: as the message when the case fails and, with its punctuation replaced, as the
  // name of the test.
  const char* what;
  // Gets a full copy of the pack and an empty code folder, and may change either one.
  std::function<void(const fs::path& pack, const fs::path& code)> breakIt;
  // Every part the one problem line must hold: the asset, who refers to it, what is wrong.
  std::vector<std::string> expect;
};

class BrokenPackTest : public testing::TestWithParam<BrokenPack> {};

// Each case breaks a fresh copy, so the built pack stays whole and no case affects another. One
// problem line must hold all the expected parts; further lines are allowed, since one break can
// upset several readers.
TEST_P(BrokenPackTest, FailsNamingTheAssetAndItsReader) {
  const BrokenPack& c = GetParam();
  TempDir pack, code;
  fs::copy(SKV_ASSETS_DIR, pack.Path(), fs::copy_options::recursive);
  c.breakIt(pack.Path(), code.Path());
  std::vector<std::string> problems = Lint(pack.Path(), {code.Path()});
  std::vector<testing::Matcher<std::string>> parts;
  // Each part is a plain substring and their order does not matter. Joined by AllOfArray they must
  // meet in a single line, so parts scattered over two problems do not count.
  for (const std::string& e : c.expect) parts.push_back(testing::HasSubstr(e));
  EXPECT_THAT(problems, testing::Contains(testing::AllOfArray(parts))) << c.what;
}

// Each row holds a description, a change and the parts of the expected line. Most changes touch
// one file, so the line can be traced to one cause. An unnamed lambda parameter marks the folder
// that the case leaves alone.
const BrokenPack kBrokenPacks[] = {
    {"a missing file",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "common/glow.png"); },
     {"common/glow:", "missing", "TClassicGame::CheckBoard"}},
    {"a name with the wrong case",
     [](const fs::path& p, const fs::path&) { fs::rename(p / "common/popup.png", p / "common/Popup.png"); },
     {"common/popup:", "common/Popup.png", "case", "TMouseHover"}},
    {"a wrong image size",
     [](const fs::path& p, const fs::path&) {
       // The replacement is itself a picture from the pack, so it loads and only its size is
       // wrong. Without overwrite_existing, copy_file would throw because the target exists.
       fs::copy_file(p / "common/clear.png", p / "common/black.png", fs::copy_options::overwrite_existing);
     },
     {"common/black.png:", "4 x 4", "at least 8 x 6", "FadeDialog::Init"}},
    {"a cursor that is blended instead of colour keyed",
     [](const fs::path& p, const fs::path&) {
       // Again a picture of the pack takes the other's place, so the file is present and loads;
       // the complaint must be about colour keying.
       fs::copy_file(p / "common/glow.png", p / "common/cursor.png", fs::copy_options::overwrite_existing);
     },
     {"common/cursor.png:", "colour keyed", "GameMain"}},
    {"a script that does not compile",
     [](const fs::path& p, const fs::path&) { Replace(p / "style.lua", "FloatingScoreStyle = {", "FloatingScoreStyle = {{"); },
     {"style.lua:", "does not compile", "style.lua:", "TFloatingText"}},
    {"an animation script that does not compile",
     [](const fs::path& p, const fs::path&) { Replace(p / "common/hilite.xml", "function FadeOut()", "function FadeOut("); },
     {"common/hilite.xml:", "does not compile", "the animation reader"}},
    {"an animation that lacks an entry the program starts",
     [](const fs::path& p, const fs::path&) { Replace(p / "common/hilite.xml", "function UnDrop()", "function Undrop()"); },
     {"common/hilite.xml:", "does not define UnDrop", "TColumnFlash::SetHilite"}},
    {"a style global missing",
     [](const fs::path& p, const fs::path&) { Replace(p / "style.lua", "BigFloatingScoreStyle = {", "BigStyle = {"); },
     {"style.lua:", "does not define BigFloatingScoreStyle", "TFloatingText"}},
    {"a string-table key missing",
     [](const fs::path& p, const fs::path&) { Replace(p / "strings.xml", ">waitingformove<", ">waitingformoves<"); },
     {"strings.xml:", "\"waitingformove\"", "TMetroGame::Draw"}},
    {"a numbered key missing",
     [](const fs::path& p, const fs::path&) { Replace(p / "strings.xml", ">gamemode13<", ">gamemode14<"); },
     {"strings.xml:", "\"gamemode13\"", "HiscoreWindow"}},
    {"a C format label with a single %",
     [](const fs::path& p, const fs::path&) { Replace(p / "strings.xml", "$%%d<", "$%d<"); },
     {"strings.xml:", "\"scoreformatU\"", "double every %"}},
    {"a C format label with the wrong conversions",
     [](const fs::path& p, const fs::path&) { Replace(p / "strings.xml", "%%d. %%s", "%%s. %%d"); },
     {"strings.xml:", "\"gameselector\"", "\"ds\"", "GameSelector"}},
    {"a sound that does not decode",
     [](const fs::path& p, const fs::path&) { Write(p / "audio/common/sfx_game_click.ogg", "not a sound"); },
     {"audio/common/sfx_game_click.ogg:", "not an Ogg Vorbis", "PostcardSelect"}},
    {"music shorter than a loop",
     [](const fs::path& p, const fs::path&) {
       // Puts two seconds of a 440 Hz tone in place of the music. The file is a real sound, so it
       // gets past the decoding check of the case before and falls short only in length.
       Run("sox -q -n -r 22050 -c 1 '" + (p / "audio/common/music_menu.ogg").string() + "' synth 2 sine 440");
     },
     {"audio/common/music_menu.ogg:", "at least 30", "main menu"}},
    {"XML that does not parse",
     [](const fs::path& p, const fs::path&) { Replace(p / "settings.xml", "</locale>", "</local>"); },
     {"settings.xml:", "not well-formed", "</local>", "TMPDispatch::LoadSettings"}},
    {"a script naming a missing picture and a missing label",
     [](const fs::path& p, const fs::path&) {
       Write(p / "menu/test.lua", "Bitmap{ image = 'common/nothere' }\nText{ label = 'nosuchlabel', w = 10, h = 10 }\n");
     },
     {"common/nothere:", "missing", "menu/test.lua:1"}},
    {"a script naming a missing label",
     [](const fs::path& p, const fs::path&) { Write(p / "menu/test.lua", "\nText{ label = 'nosuchlabel', w = 10, h = 10 }\n"); },
     {"strings.xml:", "\"nosuchlabel\"", "menu/test.lua:2"}},
    {"program code naming a missing sound, with the wrong case",
     [](const fs::path&, const fs::path& c) {
       // The pack has this sound in lower case, so the problem is the case and not a missing file.
       // The expected name ends before the question mark, and the call stands on the second line,
       // as "play.cpp:2" demands.
       Write(c / "play.cpp", "void f() {\n  Play(\"audio/common/SFX_game_click.ogg?group=1000\");\n}\n");
     },
     {"audio/common/SFX_game_click.ogg:", "case", "play.cpp:2"}},
    {"program code naming a label the table lacks",
     [](const fs::path&, const fs::path& c) { Write(c / "text.cpp", "str t = table.GetString(&out, \"nolabel\", 0, nullptr);\n"); },
     {"strings.xml:", "\"nolabel\"", "text.cpp:1"}},
    {"a campaign hand naming an undefined checker",
     [](const fs::path& p, const fs::path&) {
       // Defines one checker while the hand below asks for two, so Firework alone is undefined.
       // The expected line names the definition file as the asset and the path of the element in
       // the campaign as its reader.
       Write(p / "metro/checkerdef.lua", "NormalChecker = {}\n");
       Write(p / "metro/metrospec.xml",
             "<MetroSpec cities=\"1\"><City_00 lots=\"1\"><Lot_00><UserHand NormalChecker=\"20\" Firework=\"2\"/>"
             "</Lot_00></City_00></MetroSpec>\n");
     },
     {"metro/checkerdef.lua:", "does not define Firework", "metro/metrospec.xml (City_00/Lot_00/UserHand)"}},
    {"an enciphered campaign naming a lot without a label",
     [](const fs::path& p, const fs::path&) {
       // Packs the campaign with the program's own key, so the lint has to decipher it before it
       // can see the lots. City 00 and lot 77 together make the label key 00_77_name, which the
       // string table lacks.
       TCrypt crypt;
       crypt.SetKey(GetCipherKeyText());
       std::vector<uint8_t> bytes = PackCxml(
           "<MetroSpec cities=\"1\"><City_00 lots=\"1\"><Lot_00/><Lot_77/></City_00></MetroSpec>\n", crypt);
       // Built from a range because the container is binary: a C string would end at the first
       // zero byte.
       Write(p / "metro/metrospec.xml", std::string(bytes.begin(), bytes.end()));
     },
     {"strings.xml:", "\"00_77_name\"", "metro/metrospec.xml (City_00/Lot_77)"}},
    {"a campaign container that does not open",
     [](const fs::path& p, const fs::path&) { Write(p / "metro/metrospec.xml", std::string("CXML\x10\0\0\0\x08\0\0\0", 12)); },
     {"metro/metrospec.xml:", "damaged container", "past the data"}},
    {"a burn animation that never ends",
     [](const fs::path& p, const fs::path&) { Replace(p / "metro/anim/fire-red-consume.xml", "done()", "pause(1)"); },
     {"metro/anim/fire-red-consume.xml:", "never ends", "FireTest"}},
    {"a drill animation that never ends",
     [](const fs::path& p, const fs::path&) { Replace(p / "checkers/drill/black/drill-black.xml", "done()", ""); },
     {"checkers/drill/black/drill-black.xml:", "never ends", "RunMapActions"}},
    {"a checker definition's phase animation that never ends",
     [](const fs::path& p, const fs::path&) { Replace(p / "metro/anim/ghost-phase.xml", "done()", ""); },
     {"metro/anim/ghost-phase.xml:", "never ends", "metro/checkerdef.lua (Ghost.phaseanim)"}},
    {"a checker definition naming a phase animation the pack lacks",
     [](const fs::path& p, const fs::path&) {
       // Changes the name in the definition and leaves the files alone, so the missing asset is
       // the new name, ghost-fade.xml. The next cases go the other way and remove the file.
       Replace(p / "metro/checkerdef.lua", "\"ghost-phase.xml\"", "\"ghost-fade.xml\"");
     },
     {"metro/anim/ghost-fade.xml:", "missing", "metro/checkerdef.lua (Ghost.phaseanim)"}},
    {"a checker definition naming an idle animation the pack lacks",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "metro/anim/bonus-glint.anm"); },
     {"metro/anim/bonus-glint:", "missing", "metro/checkerdef.lua (GoldChecker.idle)"}},
    {"a drop animation of one colour missing",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "metro/anim/bomb-drop-red.xml"); },
     {"metro/anim/bomb-drop-red.xml:", "missing", "metro/checkerdef.lua (Bomb.dropanim)"}},
    {"a drop animation that never hands the checker back",
     [](const fs::path& p, const fs::path&) { Replace(p / "metro/anim/bomb-drop-black.xml", "ToChecker()", "pause(1)"); },
     {"metro/anim/bomb-drop-black.xml:", "ToChecker", "metro/checkerdef.lua (Bomb.dropanim)"}},
    {"a drop animation without .xml",
     [](const fs::path& p, const fs::path&) {
       // Takes away only the ending. The expected line blames the definition, because an animation
       // named like this never plays, and does not report a missing file.
       Replace(p / "metro/checkerdef.lua", "\"bomb-drop-%TARGET%.xml\"", "\"bomb-drop-%TARGET%\"");
     },
     {"metro/checkerdef.lua:", "never plays", "(Bomb.dropanim)"}},
    {"a chunked child of a drop animation that never ends",
     [](const fs::path& p, const fs::path&) { Replace(p / "metro/anim/bomb-smoke.anm", "done()", "halt()"); },
     {"metro/anim/bomb-smoke.anm:", "never ends", "metro/anim/bomb-drop-"}},
    {"a child a drop animation starts missing",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "metro/anim/bomb-smoke.anm"); },
     {"metro/anim/bomb-smoke:", "missing", "metro/anim/bomb-drop-"}},
    {"a chunked animation cut short",
     [](const fs::path& p, const fs::path&) { fs::resize_file(p / "metro/anim/bonus-glint.anm", 40); },
     {"metro/anim/bonus-glint.anm:", "does not read", "the animation reader"}},
    {"a chunked animation whose sprite sheet is missing",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "metro/anim/bonus-glint.png"); },
     {"metro/anim/bonus-glint.anm:", "bonus-glint.png", "the animation reader"}},
    {"a chunked animation behind an XML of the same name",
     [](const fs::path& p, const fs::path&) {
       // The chunked file stays whole; an XML with the same stem beside it is enough to keep it
       // from being read. No overwrite option is given, so the copy would throw if the pack
       // already had such a file.
       fs::copy_file(p / "metro/anim/fire-idle.xml", p / "metro/anim/bonus-glint.xml");
     },
     {"metro/anim/bonus-glint.anm:", "never read", "bonus-glint.xml"}},
    {"a checker definition naming a sound the pack lacks",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "audio/metro/sfx_bomb_fuse.ogg"); },
     {"audio/metro/sfx_bomb_fuse.ogg:", "missing", "metro/checkerdef.lua (Bomb.earlySound)"}},
    {"a checker effect list naming a script the pack lacks",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "fx/qrx_bomb_blast.lua"); },
     {"fx/qrx_bomb_blast.lua:", "missing", "metro/checkerdef.lua:"}},
    {"an animation whose sprite sheet is missing",
     [](const fs::path& p, const fs::path&) { fs::remove(p / "common/hilite.png"); },
     {"common/hilite.png:", "missing", "common/hilite.xml"}},
};

// Makes one test of each row, so a failure names its case and a single case can be run by name.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenPackTest, testing::ValuesIn(kBrokenPacks),
                         [](const testing::TestParamInfo<BrokenPack>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so "a
                           // missing file" becomes a_missing_file. Names must also be unique: two
                           // descriptions must not differ in punctuation alone.
                           std::string name;
                           for (const char* p = info.param.what; *p; p++)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
