/*
 * Checks an asset pack against everything that names its files and labels: the kAssetRefs table,
 * string literals in program code and scripts, the string table, the campaign description and the
 * checker definitions. TLint::Run first indexes the pack and loads the string table, because
 * Resolve and CheckLabel answer from those two. It then goes through the table rows, the pack's
 * own files, the code folders and the campaign, in that order. Names pass through Resolve, which
 * turns them into pack-relative paths, and findings gather in mProblems, which Run returns.
 * Scripts are compiled by an external compiler run as a child process.
 */
#include "lint.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "assetrefs.h"
#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "engine/display/image.h"
#include "engine/base/stringtable.h"
#include "engine/base/xml.h"
#include "engine/sprite/animfile.h"

// Handed to posix_spawn so that the script compiler inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The pack's top folders: a string of the program or of a script that starts
// with one of these (or with "assets/" and one of these) names an asset.
const char* const kPackFolders[] = {"common", "checkers", "classic", "menu",  "metro", "screens",
                                    "multi",  "fx",       "audio",   "fonts", "xsell"};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  // The size test comes first: without it s.size() - n would wrap round for a string shorter than
  // the tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string ReadText(const std::string& path) {
  // Binary mode keeps compiled scripts and containers byte for byte. A file that cannot be opened
  // gives an empty string, the same as an empty file, so callers that must tell the two apart look
  // in mFiles.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of an XML asset; an enciphered container is opened with the
// build's key (false when it does not open).
bool ReadXmlText(const std::string& path, std::string* text, std::string* why, bool* packed = nullptr) {
  *text = ReadText(path);
  // The content decides, not the extension. Plain text returns true at once and is left in *text
  // untouched.
  bool container = IsCxml((const uint8_t*)text->data(), text->size());
  if (packed) *packed = container;
  if (!container) return true;
  TCrypt crypt;
  crypt.SetKey(GetCipherKeyText());
  // UnpackCxml writes its result to *text, so the input is moved into its own buffer first;
  // otherwise source and target would be the same string.
  std::string bytes = std::move(*text);
  return UnpackCxml((const uint8_t*)bytes.data(), bytes.size(), crypt, text, why);
}

// Expands a numbered name ("city_%02d") for one value.
std::string Numbered(const char* pattern, int n) {
  // The pattern must take exactly one int: "city_%02d" with 7 gives "city_07". A result longer
  // than 255 characters is cut off.
  char buf[256];
  snprintf(buf, sizeof buf, pattern, n);
  return buf;
}

// A "%" in a table name marks a row that stands for a range of files, from row.first to row.last,
// and not for one file.
bool IsNumbered(const char* name) { return strchr(name, '%') != nullptr; }

// The loader's spelling rules: options after "?" are not part of the name,
// "\" is a separator, and a leading "assets/" is the folder itself.
std::string CleanName(std::string name) {
  // The order matters. Options go first, so nothing after "?" is touched, and separators are
  // turned before the prefix test, so a backslash spelling loses its prefix too:
  // "assets\menu\a.png?x" becomes "menu/a.png".
  size_t q = name.find('?');
  if (q != std::string::npos) name.erase(q);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.rfind("assets/", 0) == 0) name.erase(0, 7);
  return name;
}

// The state of one lint run. The index, the problems and the set of checked files only grow, so an
// object serves for a single call of Run.
class TLint {
 public:
  explicit TLint(const TLintOptions& options) : mOptions(options) {}

  std::vector<TLintProblem> Run();

 private:
  void IndexPack();
  void Problem(const std::string& asset, const std::string& referrer, const std::string& message) {
    mProblems.push_back(TLintProblem{asset, referrer, message});
  }
  // Like Problem, but for an asset that is absent. It is marked pending when its name starts with
  // one of the prefixes in the options; the mark goes on mProblems.back(), so the problem must be
  // added before the loop.
  void Missing(const std::string& asset, const std::string& referrer, const std::string& message) {
    Problem(asset, referrer, message);
    for (const std::string& prefix : mOptions.pending)
      if (asset.rfind(prefix, 0) == 0) mProblems.back().pending = true;
  }
  // Names are kept relative to the pack throughout; this makes the path that file calls need.
  std::string Full(const std::string& rel) const { return mOptions.pack + "/" + rel; }

  // The pack file a name opens, trying the extensions the loader tries; empty
  // when none exists (a problem naming the referrer is recorded then).
  std::string Resolve(const std::string& name, TAssetKind kind, const std::string& referrer, bool report = true);
  std::vector<std::string> Candidates(const std::string& name, TAssetKind kind) const;

  void CheckRow(const TAssetRef& row, const std::string& name);
  // The row is null for a file checked on its own account; then only its loading is tested, since
  // size and alpha rules come from the row.
  void CheckPicture(const TAssetRef* row, const std::string& rel, const std::string& referrer);
  // With a null row the sound must still decode to its end, but the length and loop tests are left
  // out.
  void CheckSound(const TAssetRef* row, const std::string& rel, const std::string& referrer);
  void CheckScriptDefines(const std::string& rel, const std::string& text, const char* defines,
                          const std::string& referrer);
  void CheckLabel(const std::string& label, int args, const char* conversions, const std::string& referrer);
  bool CompileScript(const std::string& path, std::string* errors);

  void CheckStringTable();
  void ScanCode();
  void ScanScript(const std::string& rel);
  std::string ReaderOf(const std::string& rel) const;
  void CheckXmlFile(const std::string& rel);
  void CheckAnimation(const std::string& rel, TXmlElement* sequence);
  void CheckPlaysOnce(const std::string& rel, const std::string& referrer, int depth = 0);
  void CheckChunkedAnimation(const std::string& rel);
  void CheckCheckerAnimations();
  void CheckCampaign();
  void ScanText(const std::string& text, const std::string& where, bool code);

  // A reference, not a copy: the options must outlive this object.
  const TLintOptions& mOptions;
  std::set<std::string> mFiles;                 // pack-relative names
  std::map<std::string, std::string> mByLower;  // lower-case name -> name
  std::set<std::string> mChecked;               // pictures and sounds a row checked already
  std::vector<TLintProblem> mProblems;
  TStringTable mStrings;
  // While false, CheckLabel returns at once, so that an unusable string table gives one problem
  // and not one for each label.
  bool mHaveStrings = false;
  // The folder Run creates and removes; script text taken out of animations is written here so the
  // compiler has a file to read.
  std::string mScratch;
};

void TLint::IndexPack() {
  std::error_code ec;
  // The error_code forms keep an unreadable folder from throwing here; the walk ends and what was
  // indexed so far stays.
  for (fs::recursive_directory_iterator it(mOptions.pack, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // generic_string uses "/" on every platform, which is the separator CleanName produces, so the
    // two can be compared as strings.
    std::string rel = fs::relative(it->path(), mOptions.pack).generic_string();
    mFiles.insert(rel);
    // Used only to word a message. When two files differ in case alone, the one seen last holds
    // the entry.
    mByLower[Lower(rel)] = rel;
  }
}

std::vector<std::string> TLint::Candidates(const std::string& name, TAssetKind kind) const {
  // The name as written stays in front, so an exact file wins over one with an added extension. A
  // picture "menu/back" is tried as "menu/back", "menu/back.png" and "menu/back.jpg".
  std::vector<std::string> c{name};
  // The extension is looked for anywhere in the name and not only at its end; a name that holds
  // one gets no further candidates.
  bool hasExt = name.find(".png") != std::string::npos || name.find(".jpg") != std::string::npos;
  if (kind == TAssetKind::kPicture && !hasExt) {
    c.push_back(name + ".png");
    c.push_back(name + ".jpg");
  }
  // The XML form comes before the chunked one. CheckChunkedAnimation relies on this order when it
  // reports an .anm that an .xml hides.
  if (kind == TAssetKind::kAnimation && !EndsWith(name, ".xml") && !EndsWith(name, ".anm")) {
    c.push_back(name + ".xml");
    c.push_back(name + ".anm");
  }
  return c;
}

std::string TLint::Resolve(const std::string& name, TAssetKind kind, const std::string& referrer, bool report) {
  // Two passes: all candidates are tried with exact case first, and only then without regard to
  // case. A match in the second pass still counts as missing and returns empty; it merely makes
  // the message more useful.
  std::vector<std::string> candidates = Candidates(name, kind);
  for (const std::string& c : candidates)
    if (mFiles.count(c)) return c;
  // With report off the caller is only asking whether the name exists, so nothing is recorded.
  if (!report) return std::string();
  for (const std::string& c : candidates) {
    auto it = mByLower.find(Lower(c));
    if (it != mByLower.end()) {
      Missing(name, referrer, "missing: the pack has \"" + it->second + "\", whose case differs");
      return std::string();
    }
  }
  Missing(name, referrer, "missing from the pack");
  return std::string();
}

bool TLint::CompileScript(const std::string& path, std::string* errors) {
  // The compiler's output comes back through this pipe: out[0] is the end read here, out[1] the
  // end the child writes to.
  int out[2];
  if (pipe(out) != 0) {
    *errors = "cannot start the script compiler";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Error output and normal output share the pipe, so the message holds whatever the compiler
  // prints on either.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // posix_spawn takes an array of non-const char pointers, so the arguments live in local strings
  // that last beyond the call. The compiled result goes to /dev/null, as only the verdict matters.
  std::string luac = mOptions.luac, dash = "-o", sink = "/dev/null";
  char* argv[] = {luac.data(), dash.data(), sink.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  // luac is used as a path as it stands; posix_spawn, unlike posix_spawnp, does not search PATH
  // for it.
  int rc = posix_spawn(&pid, luac.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // This process must give up its own write end before reading; while it stayed open, read would
  // never report the end and the loop below would hang.
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  // Tested only after the pipe is closed, so that a failed start leaks no descriptors. It must
  // precede waitpid, because pid holds no child when the start failed.
  if (rc != 0) {
    *errors = "cannot run the script compiler " + luac;
    return false;
  }
  int status = 0;
  // Waiting comes after the output is drained: a compiler printing more than the pipe holds would
  // block on writing while this side blocked on waiting.
  waitpid(pid, &status, 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  *errors = text;
  // A compiler ended by a signal counts as failure too, even when it printed nothing.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- pictures and sounds

void TLint::CheckPicture(const TAssetRef* row, const std::string& rel, const std::string& referrer) {
  uint8_t* pixels = nullptr;
  // side is the length of a stored pixel row, which can differ from the picture's width w; the
  // pixel address below steps by side.
  int w = 0, h = 0, side = 0;
  bool alpha = false;
  bool jpeg = EndsWith(rel, ".jpg");
  bool ok = jpeg ? LoadJpegImage(str(Full(rel).c_str()), &pixels, &w, &h, &side)
                 : LoadPngImage(str(Full(rel).c_str()), &pixels, &w, &h, &side, &alpha, str(), nullptr, false);
  if (!ok) {
    Problem(rel, referrer, "the picture does not load");
    return;
  }
  // The rules are bits and are tested independently, so one picture can break several and get a
  // problem for each.
  if (row) {
    std::string size = std::to_string(w) + " x " + std::to_string(h);
    std::string want = std::to_string(row->width) + " x " + std::to_string(row->height);
    if ((row->rules & kAssetExact) && (w != row->width || h != row->height))
      Problem(rel, referrer, "is " + size + "; the program expects exactly " + want);
    if ((row->rules & kAssetAtLeast) && (w < row->width || h < row->height))
      Problem(rel, referrer, "is " + size + "; the program expects at least " + want);
    if ((row->rules & kAssetAtMost) && (w > row->width || h > row->height))
      Problem(rel, referrer, "is " + size + "; the program expects at most " + want);
    // One sweep settles all four answers. The "all" flags start true and a single contrary pixel
    // clears them; anyKey starts false and a single magenta pixel sets it.
    bool anyKey = false, allOpaque = true, allClear = true, allPartial = true;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* p = pixels + (static_cast<size_t>(y) * side + x) * 4;  // blue, green, red, alpha
        if (p[0] == 255 && p[1] == 0 && p[2] == 255) anyKey = true;
        if (p[3] != 255) allOpaque = false;
        if (p[3] != 0) allClear = false;
        // Partly transparent means an alpha from 1 to 254; both ends of the range break the rule.
        if (p[3] == 0 || p[3] == 255) allPartial = false;
      }
    if ((row->rules & kAssetColourKey) && (!allOpaque || !anyKey))
      Problem(rel, referrer,
              "is drawn colour keyed: it must be fully opaque with pure magenta (255, 0, 255) where it is clear");
    if ((row->rules & kAssetOpaque) && !allOpaque) Problem(rel, referrer, "must be fully opaque");
    if ((row->rules & kAssetTranslucent) && !allPartial)
      Problem(rel, referrer, "must be partly transparent in every pixel");
    if ((row->rules & kAssetInvisible) && !allClear) Problem(rel, referrer, "must be fully transparent");
  }
  FreeImage(pixels);
}

void TLint::CheckSound(const TAssetRef* row, const std::string& rel, const std::string& referrer) {
  // The whole sound is decoded, not just its header, because damage further in shows only when the
  // data is read. The same pass collects what the loop test needs.
  OggVorbis_File vf;
  if (ov_fopen(Full(rel).c_str(), &vf) != 0) {
    Problem(rel, referrer, "is not an Ogg Vorbis sound");
    return;
  }
  vorbis_info* info = ov_info(&vf, -1);
  // Zero stands for missing information and is turned away below; channels and rate are divisors
  // later on.
  int channels = info ? info->channels : 0;
  long rate = info ? info->rate : 0;
  if (channels <= 0 || rate <= 0) {
    ov_clear(&vf);
    Problem(rel, referrer, "has no channels or no sample rate");
    return;
  }
  // The first and the latest sample of each channel, indexed by channel. After the loop, last
  // holds the samples that meet first when the sound wraps round.
  std::vector<int> first, last;
  // The largest step between neighbouring samples of one channel, which is the measure of how big
  // a jump is normal for this sound.
  int maxStep = 0;
  long frames = 0;
  char buf[8192];
  int section = 0;
  bool broken = false;
  for (;;) {
    // Asks for little-endian, two-byte, signed samples, which is why the buffer is then read as
    // int16_t.
    long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
    if (n == 0) break;
    if (n < 0) {
      // OV_HOLE reports a gap in the stream after which decoding can go on; other negative results
      // end the loop as broken.
      if (n == OV_HOLE) continue;
      broken = true;
      break;
    }
    const int16_t* s = reinterpret_cast<const int16_t*>(buf);
    long count = n / 2;
    for (long i = 0; i < count; i++) {
      // Channels are interleaved: in stereo, samples 0, 2, 4 belong to channel 0 and samples 1, 3,
      // 5 to channel 1.
      int c = static_cast<int>(i % channels);
      // Both lists fill during the very first frame. The step is measured from the second frame
      // on, when there is an earlier sample to compare with.
      if (static_cast<int>(first.size()) < channels) first.push_back(s[i]);
      if (static_cast<int>(last.size()) < channels) last.push_back(s[i]);
      else maxStep = std::max(maxStep, std::abs(s[i] - last[c]));
      last[c] = s[i];
    }
    frames += count / channels;
  }
  ov_clear(&vf);
  if (broken || frames == 0) {
    Problem(rel, referrer, broken ? "does not decode to the end" : "holds no sound");
    return;
  }
  // Only music is looped, so a plain sound effect may be short and may end anywhere.
  if (row && row->kind == TAssetKind::kMusic) {
    double seconds = static_cast<double>(frames) / rate;
    if (seconds < row->minSeconds)
      Problem(rel, referrer,
              "lasts " + std::to_string(seconds) + " s; loops must last at least " + std::to_string(row->minSeconds));
    // The step from the end back to the start may be as large as the largest step inside the
    // sound. With maxStep 900, an end of 500 and a start of -300 differ by 800 and pass; a
    // difference of 1000 fails. The floor of 64 spares very quiet loops. Each channel is judged,
    // and reported, separately.
    for (int c = 0; c < channels; c++)
      if (std::abs(last[c] - first[c]) > std::max(maxStep, 64))
        Problem(rel, referrer, "jumps where it wraps round (its end does not lead into its start): it would click");
  }
}

// ---- scripts

void TLint::CheckScriptDefines(const std::string& rel, const std::string& text, const char* defines,
                               const std::string& referrer) {
  // defines is a list of names separated by blanks; an empty list checks nothing.
  std::istringstream names(defines);
  std::string name;
  // A compiled Lua chunk starts with the escape byte, 27. It has no source to match, so its bytes
  // are searched for the name instead.
  bool chunk = !text.empty() && text[0] == 27;
  while (names >> name) {
    bool found;
    if (chunk) {
      found = text.find(name) != std::string::npos;
    } else if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
               std::string::npos) {
      found = false;  // not a script name at all (a campaign attribute can hold anything)
    } else {
      // Accepts "function Name(" anywhere, or "Name =" at the start of a line; the final [^=]
      // rules out the comparison "Name ==". The branch above let through only letters, digits and
      // underscores, so the name can go into the pattern unescaped.
      std::regex def("(^|[^.:\\w])function[ \\t]+" + name + "[ \\t]*\\(|(^|\\n)[ \\t]*" + name + "[ \\t]*=[^=]");
      found = std::regex_search(text, def);
    }
    if (!found) Problem(rel, referrer, "does not define " + name);
  }
}

// Who reads a pack file: the reader of the table row that names it.
std::string TLint::ReaderOf(const std::string& rel) const {
  for (const TAssetRef& row : kAssetRefs) {
    // A plain name gets the range 0 to 0, so the loop below runs exactly once for it.
    int first = IsNumbered(row.name) ? row.first : 0, last = IsNumbered(row.name) ? row.last : 0;
    for (int n = first; n <= last; n++) {
      // Names are compared through Candidates, so a row written without an extension is still
      // found from the file it opens. The first matching row gives the reader.
      std::string name = IsNumbered(row.name) ? Numbered(row.name, n) : row.name;
      for (const std::string& c : Candidates(name, row.kind))
        if (c == rel) return row.reader;
    }
  }
  return "the pack";
}

void TLint::ScanScript(const std::string& rel) {
  std::string errors;
  if (!CompileScript(Full(rel), &errors)) Problem(rel, ReaderOf(rel), "does not compile: " + errors);
  std::string text = ReadText(Full(rel));
  // Compiled chunks are left out here: the literal and label patterns need source text.
  if (!text.empty() && text[0] != 27) ScanText(text, rel, false);
}

// A name-like string of a script or of the program: a pack path when it
// starts with a pack folder, and labels where the pack's scripts pass them.
void TLint::ScanText(const std::string& text, const std::string& where, bool code) {
  // Double-quoted literals with backslash escapes. The patterns are static so that they are built
  // once and not for each scanned file.
  static const std::regex codeLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\"");
  // Lua allows either quote; \1 demands that the literal closes with the one that opened it. The
  // text is therefore group 2 here but group 1 in codeLiteral.
  static const std::regex scriptLiteral("(['\"])([^'\"\\n]*)\\1");
  // Group 2 is the top folder. At least one "/" is needed and the path must end in a letter, digit
  // or underscore, so "menu/back.png?x" matches but the bare folder "menu/" does not.
  static const std::regex pathLike("^(assets/)?([A-Za-z0-9_]+)/[A-Za-z0-9_./-]*[A-Za-z0-9_](\\?.*)?$");
  static const std::regex codeLabel("GetString5?\\s*\\(\\s*&\\w+\\s*,\\s*\"([^\"]+)\"");
  // Two forms share this pattern: an assignment such as label = "x" leaves the name in group 2, a
  // GetString("x") call leaves it in group 4.
  static const std::regex scriptLabel(
      "(?:\\blabel|\\btitle|\\bbody|\\boklabel)\\s*=\\s*(['\"])([^'\"]+)\\1|GetString\\s*\\(\\s*(['\"])([^'\"]+)\\3");
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    std::string referrer = where + ":" + std::to_string(number);
    // The rest of the line after the first comment marker is dropped, so names mentioned in
    // comments are not looked up.
    size_t comment = line.find(code ? "//" : "--");
    std::string body = comment == std::string::npos ? line : line.substr(0, comment);
    const std::regex& lit = code ? codeLiteral : scriptLiteral;
    int group = code ? 1 : 2;
    for (std::sregex_iterator it(body.begin(), body.end(), lit), end; it != end; ++it) {
      std::string s = (*it)[group].str();
      std::smatch m;
      // A "%" means the name is completed at run time, so there is no single file to look for.
      if (s.find('%') != std::string::npos || !std::regex_match(s, m, pathLike)) continue;
      std::string top = m[2].str();
      // Many strings look like paths; only those under a known pack folder are taken as assets, so
      // "text/html" is passed over.
      if (std::none_of(std::begin(kPackFolders), std::end(kPackFolders), [&](const char* f) { return top == f; }))
        continue;
      std::string name = CleanName(s);
      if (name.empty() || name.back() == '/') continue;
      bool optional = false;
      // An asset the table calls optional may be absent, so naming it in code is no problem
      // either.
      for (const TAssetRef& row : kAssetRefs)
        if (!IsNumbered(row.name) && name == row.name && (row.rules & kAssetOptional)) optional = true;
      if (optional) continue;
      // The kind only steers which extensions Resolve adds; a name without a known ending is taken
      // for a picture.
      TAssetKind kind = TAssetKind::kPicture;
      if (EndsWith(name, ".ogg")) kind = TAssetKind::kSound;
      else if (EndsWith(name, ".lua")) kind = TAssetKind::kScript;
      else if (EndsWith(name, ".xml")) kind = TAssetKind::kXml;
      // A name without extension may also mean an animation. That is tried silently first, so that
      // only a name that is neither gets reported, and just once.
      if (kind == TAssetKind::kPicture && Resolve(name, TAssetKind::kAnimation, referrer, false).size()) continue;
      Resolve(name, kind, referrer);
    }
    const std::regex& labelRe = code ? codeLabel : scriptLabel;
    for (std::sregex_iterator it(body.begin(), body.end(), labelRe), end; it != end; ++it) {
      std::string label = code ? (*it)[1].str() : ((*it)[2].matched ? (*it)[2].str() : (*it)[4].str());
      // Skips texts that start with "#" or hold a "%", which are not plain label names.
      if (label.empty() || label[0] == '#' || label.find('%') != std::string::npos) continue;
      // A text of digits and dots alone, such as "1.5", is a number and not a label.
      if (label.find_first_not_of("0123456789.") == std::string::npos) continue;
      // The number of arguments passed at the call is not worked out here, so the full five are
      // supplied and only a missing label or a bad expansion is reported.
      CheckLabel(label, 5, nullptr, referrer);
    }
  }
}

void TLint::ScanCode() {
  for (const std::string& dir : mOptions.codeDirs) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::string ext = it->path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".cc" && ext != ".c") continue;
      if (it->path().filename() == "assetrefs.h") continue;  // the table itself is checked row by row
      // Taken relative to the parent, so the folder's own name stays in the referrer: for
      // "src/game", the file "src/game/a/b.cpp" is shown as "game/a/b.cpp".
      std::string shown = fs::relative(it->path(), fs::path(dir).parent_path()).generic_string();
      ScanText(ReadText(it->path().string()), shown, true);
    }
  }
}

// ---- XML

// Well-formed XML, except that "<" is let through inside quoted attribute
// values as the program's reader does (animation scripts hold Lua there).
bool WellFormed(const std::string& t, std::string* why) {
  // The names of the elements not yet closed, innermost last; an end tag must match the last one.
  std::vector<std::string> open;
  int roots = 0;
  size_t i = 0, n = t.size();
  auto fail = [&](const std::string& m) {
    // The line is counted only on failure, from position i. The tag code below moves e ahead and
    // leaves i at the "<", so the message points at the line where the tag starts.
    int line = 1 + static_cast<int>(std::count(t.begin(), t.begin() + static_cast<long>(std::min(i, n)), '\n'));
    *why = "line " + std::to_string(line) + ": " + m;
    return false;
  };
  auto isName = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.'; };
  while (i < n) {
    if (t[i] != '<') {
      if (t[i] == '&') {
        // An entity must reach its ";" within ten characters: "&amp;" has it four places on and
        // passes. The name in between is not looked up.
        size_t semi = t.find(';', i);
        if (semi == std::string::npos || semi - i > 10) return fail("a bare \"&\" (write &amp;)");
      } else if (open.empty() && !isspace(static_cast<unsigned char>(t[i]))) {
        return fail("text outside the top element");
      }
      i++;
      continue;
    }
    // Moves i past the given end marker, or fails when it never comes. Nothing inside the skipped
    // part is examined.
    auto skipTo = [&](const char* end, const char* what) {
      size_t e = t.find(end, i);
      if (e == std::string::npos) return fail(std::string("an unclosed ") + what);
      i = e + strlen(end);
      return true;
    };
    // Comments and CDATA are tested before the plain "<!", which would match them as well and stop
    // at the first ">" inside.
    if (t.compare(i, 4, "<!--") == 0) {
      if (!skipTo("-->", "comment")) return false;
    } else if (t.compare(i, 9, "<![CDATA[") == 0) {
      if (!skipTo("]]>", "CDATA section")) return false;
    } else if (t.compare(i, 2, "<?") == 0) {
      if (!skipTo("?>", "processing instruction")) return false;
    } else if (t.compare(i, 2, "<!") == 0) {
      if (!skipTo(">", "declaration")) return false;
    } else if (t.compare(i, 2, "</") == 0) {
      size_t s = i + 2, e = s;
      while (e < n && isName(t[e])) e++;
      std::string name = t.substr(s, e - s);
      while (e < n && isspace(static_cast<unsigned char>(t[e]))) e++;
      if (e >= n || t[e] != '>') return fail("a broken end tag");
      if (open.empty() || open.back() != name)
        return fail("</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">"));
      open.pop_back();
      i = e + 1;
    } else {
      size_t s = i + 1, e = s;
      while (e < n && isName(t[e])) e++;
      if (e == s) return fail("a \"<\" that starts no tag (write &lt;)");
      std::string name = t.substr(s, e - s);
      // One attribute per round. The loop leaves e on the ">" or "/>", which decides below whether
      // the element stays open.
      for (;;) {
        while (e < n && isspace(static_cast<unsigned char>(t[e]))) e++;
        if (e >= n) return fail("an unclosed <" + name + ">");
        if (t[e] == '>' || t.compare(e, 2, "/>") == 0) break;
        size_t a = e;
        while (e < n && isName(t[e])) e++;
        if (e == a) return fail("a broken attribute in <" + name + ">");
        while (e < n && isspace(static_cast<unsigned char>(t[e]))) e++;
        if (e >= n || t[e] != '=') return fail("an attribute without a value in <" + name + ">");
        e++;
        while (e < n && isspace(static_cast<unsigned char>(t[e]))) e++;
        if (e >= n || (t[e] != '"' && t[e] != '\'')) return fail("an unquoted attribute value in <" + name + ">");
        // The value runs to the next quote of the same sort, so "<", ">" and the other quote may
        // stand inside it.
        size_t close = t.find(t[e], e + 1);
        if (close == std::string::npos) return fail("an unclosed attribute value in <" + name + ">");
        e = close + 1;
      }
      // An element that starts while nothing is open is a top element, and there may be only one.
      if (open.empty()) roots++;
      if (roots > 1) return fail("a second top element <" + name + ">");
      if (t[e] == '>') {
        open.push_back(name);
        i = e + 1;
      } else {
        // "/>" opens and closes in one, so nothing is pushed and two characters are passed.
        i = e + 2;
      }
    }
  }
  if (!open.empty()) return fail("<" + open.back() + "> is never closed");
  if (roots == 0) return fail("no element");
  return true;
}

void TLint::CheckAnimation(const std::string& rel, TXmlElement* sequence) {
  // The sheet and mask names are relative to the description's own folder: "metro/anim/a.xml"
  // gives "metro/anim/", with the slash kept for joining.
  std::string folder = rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.rfind('/') + 1);
  TXmlElement* img = sequence->FindChild("img");
  TXmlElement* frames = sequence->FindChild("framelist");
  if (!img || !frames || !frames->FindChild("frame")) {
    Problem(rel, "the animation reader", "needs <img>, and a <framelist> with at least one <frame>");
    return;
  }
  std::string sheet = img->GetAttribute("name").c_str(), mask = img->GetAttribute("mask").c_str();
  if (sheet.empty()) Problem(rel, "the animation reader", "its <img> names no sprite sheet");
  else if (std::string r = Resolve(CleanName(folder + sheet), TAssetKind::kPicture, rel); !r.empty())
    CheckPicture(nullptr, r, rel);
  // The mask only has to exist under a picture name; the sheet above is also loaded.
  if (!mask.empty()) Resolve(CleanName(folder + mask), TAssetKind::kPicture, rel);
  TXmlElement* script = sequence->FindChild("script");
  if (!script) return;
  // The script can stand in the attribute or as the element's text; the attribute is preferred.
  std::string code = script->GetAttribute("luascript").c_str();
  if (code.empty()) code = script->GetText().c_str();
  std::string file = mScratch + "/anim.lua";
  // The unnamed stream is destroyed at the end of this statement, which writes the file out before
  // the compiler opens it. The same file is overwritten for each animation.
  std::ofstream(file, std::ios::binary) << code;
  std::string errors;
  if (!CompileScript(file, &errors)) {
    // The compiler names the scratch file in its message; that is replaced by the asset's name so
    // the reader knows which file to open.
    size_t at = errors.find(file);
    if (at != std::string::npos) errors.replace(at, file.size(), rel + " (script)");
    Problem(rel, "the animation reader", "its script does not compile: " + errors);
  }
}

// The script text of an animation description; empty without one.
std::string AnimationScript(const std::string& xml);

// The script of an animation file of the pack, in either form.
std::string AnimationFileScript(const std::string& path) {
  if (EndsWith(path, ".anm")) {
    TAnimDescription anim;
    // A chunked file that does not read gives an empty script here; CheckChunkedAnimation reports
    // the damage itself.
    return ReadAnimChunkFile(str(path.c_str()), str(path.c_str()), &anim) ? std::string(anim.mScript.c_str()) : "";
  }
  return AnimationScript(ReadText(path));
}

std::string AnimationScript(const std::string& xml) {
  TXmlElement doc;
  doc.ParseString(xml.c_str());
  TXmlElement* seq = doc.FindChild("sequence");
  TXmlElement* script = seq ? seq->FindChild("script") : nullptr;
  // Attribute and text are joined, so a search finds a call in either place. The result is for
  // searching, not for compiling.
  return script ? std::string(script->GetAttribute("luascript").c_str()) + script->GetText().c_str() : "";
}

// An animation the board plays once is let go only when its script retires
// itself; one that just returns keeps showing its last frame. So is every
// child it starts (spawn{"name"}), which is found as the reader finds it.
void TLint::CheckPlaysOnce(const std::string& rel, const std::string& referrer, int depth) {
  // The leading class demands that no dot, colon or word character stands before the name, so
  // "undone(" and "x.done(" do not count as a call.
  static const std::regex kDone("(^|[^.:\\w])done[ \\t]*\\(");
  // Group 2 is the first string inside the braces, the name of the child.
  static const std::regex kSpawn("(^|[^.:\\w])spawn[ \\t]*\\{[ \\t]*[\"']([^\"']+)[\"']");
  std::string script = AnimationFileScript(Full(rel));
  if (!std::regex_search(script, kDone))
    Problem(rel, referrer,
            "is played once but its script never ends it (no done()): its last frame would stay on the board");
  // Depth starts at 0, so scripts down to depth 5 are examined but the children of that last level
  // are not followed. This is what ends the recursion for a description that spawns itself.
  if (depth > 4) return;  // a description that starts itself
  for (std::sregex_iterator s(script.begin(), script.end(), kSpawn), end; s != end; ++s) {
    std::string child = (*s)[2].str();
    if (child.find(".lua") != std::string::npos) continue;  // a script child, not an animation
    // Unlike sheet names, a child's name is taken from the top of the pack, not from the folder of
    // the animation that starts it.
    if (std::string c = Resolve(CleanName(child), TAssetKind::kAnimation, rel); !c.empty())
      CheckPlaysOnce(c, rel, depth + 1);
  }
}

// A chunked animation: it reads, and its sheet and frames are there; and
// no XML of the same name stands in front of it (a name without extension
// opens the XML first).
void TLint::CheckChunkedAnimation(const std::string& rel) {
  // Cuts the four characters of ".anm"; the caller passes only names with that ending.
  std::string stem = rel.substr(0, rel.size() - 4);
  if (mFiles.count(stem + ".xml"))
    Problem(rel, "the animation reader", "is never read: " + stem + ".xml beside it is found first");
  TAnimDescription anim;
  if (!ReadAnimChunkFile(str(Full(rel).c_str()), str(rel.c_str()), &anim)) {
    Problem(rel, "the animation reader", "does not read as a chunked animation");
    return;
  }
  // Each text CheckAnimationFile returns becomes a problem of its own.
  for (const str& p : CheckAnimationFile(str(Full(rel).c_str()))) Problem(rel, "the animation reader", p.c_str());
  std::string file = mScratch + "/anm.lua";
  std::ofstream(file, std::ios::binary) << anim.mScript.c_str();
  std::string errors;
  if (!CompileScript(file, &errors)) Problem(rel, "the animation reader", "its script does not compile: " + errors);
}

// The sounds and animations the checker definitions name. Sounds are
// found under "audio/metro/". Animations: "phaseanim" and a
// "dropanim" description (one per colour with "%TARGET%") play once each,
// and a drop animation hands the checker back (ToChecker); an "idle" one
// loops. All are found below "metro/anim/" as the reader finds them.
void TLint::CheckCheckerAnimations() {
  const std::string defs = "metro/checkerdef.lua";
  // Without the definitions there are no names to follow, so this check ends silently.
  if (!mFiles.count(defs)) return;
  std::string text = ReadText(Full(defs));
  if (!text.empty() && text[0] == 27) return;  // a chunk: no source to read names from
  // A line that opens a table, "name = {"; group 2 is the name, which goes into the referrer.
  static const std::regex kTable("(^|\\n)[ \\t]*(\\w+)[ \\t]*=[ \\t]*\\{");
  static const std::regex kAnim("(phaseanim|dropanim|idle)[ \\t]*=[ \\t]*[\"']([^\"']+)[\"']");
  static const std::regex kHandsBack("(^|[^.:\\w])ToChecker[ \\t]*\\(");
  // Sounds the match plays by name from audio/metro/.
  static const std::regex kSound("(^|[^\\w])(earlySound|sound|bonussound|fallsound|hitsound|liftsound)[ \\t]*=[ \\t]*[\"']([^\"']+)[\"']");
  for (std::sregex_iterator t(text.begin(), text.end(), kTable), end; t != end; ++t) {
    // The table's text, nested lists and all.
    size_t open = static_cast<size_t>(t->position(0) + t->length(0)), close = open;
    // The match ended just after the "{", so counting starts at level 1 and stops when it reaches
    // 0. For "a = { x = {1} }" the levels go 1, 2, 1, 0, and close ends one past the last brace.
    for (int level = 1; close < text.size() && level > 0; close++) level += text[close] == '{' ? 1 : text[close] == '}' ? -1 : 0;
    std::string body = text.substr(open, close - open);
    for (std::sregex_iterator a(body.begin(), body.end(), kSound); a != end; ++a) {
      std::string referrer = defs + " (" + (*t)[2].str() + "." + (*a)[2].str() + ")";
      if (std::string rel = Resolve("audio/metro/" + (*a)[3].str() + ".ogg", TAssetKind::kSound, referrer); !rel.empty())
        CheckSound(nullptr, rel, referrer);
    }
    for (std::sregex_iterator a(body.begin(), body.end(), kAnim); a != end; ++a) {
      std::string key = (*a)[1].str(), name = (*a)[2].str();
      std::string referrer = defs + " (" + (*t)[2].str() + "." + key + ")";
      if (key == "dropanim" && name.find(".xml") == std::string::npos) {
        Problem(defs, referrer, "names a drop animation without \".xml\", which the match never plays");
        continue;
      }
      // Only a name with "%TARGET%" needs both rounds: "drop_%TARGET%.xml" is checked as
      // "drop_red.xml" and "drop_black.xml". The break at the end stops after one round for other
      // names, which would repeat the same problems.
      for (const char* colour : {"red", "black"}) {
        std::string file = name;
        size_t at = file.find("%TARGET%");
        if (at != std::string::npos) file.replace(at, 8, colour);
        std::string rel = Resolve("metro/anim/" + file, TAssetKind::kAnimation, referrer);
        // An idle animation loops, so it only has to exist; the other two must end themselves.
        if (!rel.empty() && key != "idle") CheckPlaysOnce(rel, referrer);
        if (!rel.empty() && key == "dropanim" && !std::regex_search(AnimationFileScript(Full(rel)), kHandsBack))
          Problem(rel, referrer, "is a drop animation that never hands the checker back (no ToChecker()): the match would wait for it");
        if (at == std::string::npos) break;
      }
    }
  }
}

void TLint::CheckXmlFile(const std::string& rel) {
  std::string text, why;
  if (!ReadXmlText(Full(rel), &text, &why)) {
    Problem(rel, ReaderOf(rel), "is a damaged container: " + why);
    return;
  }
  // Checked before parsing, so that broken text is reported with its line and never reaches the
  // animation check.
  if (!WellFormed(text, &why)) {
    Problem(rel, ReaderOf(rel), "is not well-formed XML: " + why);
    return;
  }
  TXmlElement doc;
  doc.ParseString(text.c_str());
  // A <sequence> top element marks an animation description; other XML files need only be well
  // formed.
  if (TXmlElement* seq = doc.FindChild("sequence")) CheckAnimation(rel, seq);
}

// ---- labels

void TLint::CheckLabel(const std::string& label, int args, const char* conversions, const std::string& referrer) {
  if (!mHaveStrings) return;  // reported once, as the missing string table
  if (!mStrings.Has(str(label.c_str()))) {
    Problem("strings.xml", referrer, "has no label \"" + label + "\"");
    return;
  }
  str values[5] = {"1", "2", "3", "4", "5"};
  str out;
  str text = mStrings.GetString(&out, str(label.c_str()), std::min(args, 5), values);
  // GetString's result for a text it could not expand.
  if (strcmp(text.c_str(), "#####") == 0) {
    Problem("strings.xml", referrer,
            "label \"" + label + "\" does not expand with " + std::to_string(args) +
                " argument(s): an unknown %label% or a single % (C formats must double every %)");
    return;
  }
  // Null means the label is shown as it is; the rest applies only to labels used as printf
  // formats.
  if (!conversions) return;
  // Collects the conversion letters of the expanded text in order: "%d of %02d, 5%%" gives "dd".
  // Flags, widths, precision and length letters are skipped, so "%ld" counts as "d" too, and a
  // doubled "%%" adds nothing.
  std::string got;
  for (const char* p = text.c_str(); *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    p++;
    while (*p && strchr("-+ #0123456789.lh", *p)) p++;
    if (!*p) break;
    got += *p;
  }
  if (got != conversions)
    Problem("strings.xml", referrer,
            "label \"" + label + "\" is a C format taking \"" + conversions + "\" but holds \"" + text.c_str() + "\"");
}

void TLint::CheckStringTable() {
  const char* name = kAssetRefs[kRefStrings].name;
  if (!mFiles.count(name)) return;  // reported with the table rows
  mHaveStrings = mStrings.Load(str(Full(name).c_str()));
  mStrings.SetQuiet(true);
  // A table that loads but is empty is treated as no table, which silences the label checks after
  // this one problem.
  if (!mHaveStrings || mStrings.Count() == 0) {
    Problem(name, kAssetRefs[kRefStrings].reader, "holds no labels");
    mHaveStrings = false;
  }
}

// ---- campaign

void TLint::CheckCampaign() {
  const std::string spec = "metro/metrospec.xml", defs = "metro/checkerdef.lua";
  if (!mFiles.count(spec)) return;
  std::string text, why;
  bool packed = false;
  if (!ReadXmlText(Full(spec), &text, &why, &packed)) return;  // reported with the XML files
  TXmlElement doc;
  doc.ParseString(text.c_str());
  TXmlElement* root = doc.FindChild("MetroSpec");
  if (!root) {
    Problem(spec, "TGameInfo", "has no <MetroSpec> top element");
    return;
  }
  // Stays empty when the script is absent, which the test below and the loop use to tell the cases
  // apart.
  std::string defText = mFiles.count(defs) ? ReadText(Full(defs)) : std::string();
  // A container is made by the packer, which checks the hands against the
  // definitions script itself whenever the script exists.
  bool checkDefs = !defText.empty() || !packed;
  // Each definition name is checked once for the whole campaign, so a problem names the first hand
  // that uses it.
  std::set<std::string> seen;
  str cityName, lotName, handName;
  TXmlElement *city, *lot, *hand;
  root->ResetChildren();
  while (root->NextChild(&cityName, &city)) {
    std::string c = cityName.c_str();
    if (c.rfind("City_", 0) != 0) continue;
    // The label is built from the element name: "City_North" needs "city_North".
    CheckLabel("city_" + c.substr(5), 0, nullptr, spec + " (" + c + ")");
    city->ResetChildren();
    while (city->NextChild(&lotName, &lot)) {
      std::string l = lotName.c_str();
      if (l.rfind("Lot_", 0) != 0) continue;
      std::string where = spec + " (" + c + "/" + l;
      // City and lot together: "City_North" with "Lot_2" needs the label "North_2_name".
      CheckLabel(c.substr(5) + "_" + l.substr(4) + "_name", 0, nullptr, where + ")");
      lot->ResetChildren();
      while (lot->NextChild(&handName, &hand)) {
        std::string h = handName.c_str();
        if (h != "UserHand" && h != "AIHand" && h != "Multi1" && h != "Multi2" && h != "StartingHand") continue;
        str attr, value;
        hand->ResetAttributes();
        while (hand->NextAttribute(&attr, &value)) {
          // The attribute's name, not its value, is the checker definition the hand asks for.
          std::string def = attr.c_str();
          // The insert comes last on purpose: a name is marked as seen only when it is really
          // going to be checked.
          if (def == "name" || !checkDefs || !seen.insert(def).second) continue;
          if (defText.empty()) Resolve(defs, TAssetKind::kScript, where + "/" + h + ")");
          else CheckScriptDefines(defs, defText, def.c_str(), where + "/" + h + ")");
        }
      }
    }
  }
}

// ---- the table

void TLint::CheckRow(const TAssetRef& row, const std::string& name) {
  std::string reader = row.reader;
  // Labels are dealt with first because they are not files; Resolve would report them as missing
  // from the pack.
  switch (row.kind) {
    case TAssetKind::kLabel:
      CheckLabel(name, row.args, nullptr, reader);
      return;
    case TAssetKind::kFormatLabel:
      // For a format label, row.defines holds the expected conversion letters and not script
      // names.
      CheckLabel(name, 0, row.defines, reader);
      return;
    default:
      break;
  }
  // An optional asset may be absent without a problem, but when it is there it must pass the same
  // checks as any other.
  std::string rel = Resolve(name, row.kind, reader, !(row.rules & kAssetOptional));
  if (rel.empty()) return;
  switch (row.kind) {
    case TAssetKind::kPicture:
      CheckPicture(&row, rel, reader);
      // Keeps the sweep over the pack from loading the picture again. Scripts and animations are
      // not entered, because the sweep does further checks on them, such as compiling.
      mChecked.insert(rel);
      break;
    case TAssetKind::kSound:
    case TAssetKind::kMusic:
      CheckSound(&row, rel, reader);
      mChecked.insert(rel);
      break;
    case TAssetKind::kScript:
    case TAssetKind::kAnimation: {
      std::string text = ReadText(Full(rel));
      if (row.kind == TAssetKind::kAnimation) {
        // The names are looked for in the animation's script alone, not in the XML around it.
        text = AnimationScript(text);
        if (row.rules & kAssetPlaysOnce) CheckPlaysOnce(rel, reader);
      }
      CheckScriptDefines(rel, text, row.defines, reader);
      break;
    }
    default:
      break;
  }
}

std::vector<TLintProblem> TLint::Run() {
  if (!fs::is_directory(mOptions.pack)) {
    Problem(mOptions.pack, "the lint", "is not a folder");
    return mProblems;
  }
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a string constant.
  char scratch[] = "/tmp/skvlint-XXXXXX";
  if (!mkdtemp(scratch)) {
    Problem(mOptions.pack, "the lint", "no scratch folder");
    return mProblems;
  }
  mScratch = scratch;
  // The index must exist before anything is resolved, and the string table must be loaded before
  // the rows that check labels.
  IndexPack();
  CheckStringTable();
  for (const TAssetRef& row : kAssetRefs) {
    if (IsNumbered(row.name)) {
      // Both ends of the range are included.
      for (int n = row.first; n <= row.last; n++) CheckRow(row, Numbered(row.name, n));
    } else {
      CheckRow(row, row.name);
    }
  }
  // Every file of the pack on its own: it must load as what it is.
  for (const std::string& rel : mFiles) {
    // Files already checked with a table row had the stricter test there.
    if (mChecked.count(rel)) continue;
    if (EndsWith(rel, ".png") || EndsWith(rel, ".jpg")) CheckPicture(nullptr, rel, ReaderOf(rel));
    else if (EndsWith(rel, ".ogg")) CheckSound(nullptr, rel, ReaderOf(rel));
    else if (EndsWith(rel, ".lua")) ScanScript(rel);
    else if (EndsWith(rel, ".xml")) CheckXmlFile(rel);
    else if (EndsWith(rel, ".anm")) CheckChunkedAnimation(rel);
  }
  // Every label the string table's texts refer to.
  if (mHaveStrings) {
    std::string text = ReadText(Full(kAssetRefs[kRefStrings].name));
    // Takes the first cell of each spreadsheet row, which is the label's name.
    std::regex row("<Row[^>]*>[^<]*<Cell[^>]*>[^<]*<Data[^>]*>([^<]*)<");
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
      bool entity = false;
      std::string raw = (*it)[1].str();
      // Entities are undone so that the name matches the one the loaded table uses.
      std::string label = TXmlElement::Unescape(raw.c_str(), static_cast<int>(raw.size()), &entity).c_str();
      // Expanding every label brings out texts that refer to labels the table does not have.
      CheckLabel(label, 5, nullptr, "strings.xml (its own text)");
    }
  }
  ScanCode();
  CheckCampaign();
  CheckCheckerAnimations();
  // Comes after the last check that compiles a script, since those write into this folder.
  fs::remove_all(mScratch);
  return mProblems;
}

}  // namespace

std::vector<TLintProblem> LintPack(const TLintOptions& options) { return TLint(options).Run(); }

std::string FormatProblem(const TLintProblem& p) {
  // Gives one line, such as "menu/a.png: missing from the pack (referred to by game/x.cpp:12)".
  // The pending mark is not part of the text.
  return p.asset + ": " + p.message + " (referred to by " + p.referrer + ")";
}
