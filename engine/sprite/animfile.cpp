// Reading and writing the two forms of an animation description.
#include "engine/sprite/animfile.h"

#include <cstdio>
#include <cstring>

#include "engine/base/log.h"
#include "engine/base/os/filecheck.h"
#include "engine/base/xml.h"

// Script frames count from 1, so three frames give "frames{1,2,3};" after the delay. With no
// frames the function holds the delay alone.
str DefaultAnimScript(int frameCount) {
  str s = "function DoAnim()\n    delay(60);\n";
  if (frameCount > 0) {
    s += "    frames{";
    for (int i = 1; i <= frameCount; i++) s += str::Format(i == 1 ? "%d" : ",%d", i);
    s += "};\n";
  }
  s += "end\n";
  return s;
}

namespace {

// Numbers separated by single blanks; stops at the end of the text, so a
// short list leaves the rest of out as it was.
void ReadNumberList(const str& text, float* out, int most) {
  const char* p = text.c_str();
  for (int i = 0; i < most && *p; i++) {
    const char* end = std::strchr(p, ' ');
    // Each number is copied out by itself before conversion: in "1.5 2" the first piece has n = 3
    // and p then moves past the blank.
    int n = end ? (int)(end - p) : (int)std::strlen(p);
    out[i] = (float)str(p, n).atof();
    if (!end) break;
    p = end + 1;
  }
}

int IntAttribute(const TXmlElement* e, const char* name) { return e->GetAttribute(name).atoi(); }

// Zero sizes pass; only a negative one fails. Both readers then give up the whole description at
// once, and the message here is the one they rely on.
bool SaneSize(const TAnimFrame& f, const str& name, int index) {
  if (f.mW >= 0 && f.mH >= 0) return true;
  LogMessage("Animation %s: frame %d has a negative size (%d x %d)", name.c_str(), index, f.mW, f.mH);
  return false;
}

// Width and height are widened separately, so frames of 10x40 and 30x20 give a maximum of 30x40, a
// size no single frame needs to have.
void Widen(TAnimDescription* out, const TAnimFrame& f) {
  if (f.mW > out->mMaxWidth) out->mMaxWidth = f.mW;
  if (f.mH > out->mMaxHeight) out->mMaxHeight = f.mH;
}

}  // namespace

// A missing img or framelist only clears ok and reading goes on, so one pass logs both. A missing
// sequence or a negative frame size returns at once. On false, out may be partly filled.
bool ReadAnimXml(TXmlElement& doc, const str& name, TAnimDescription* out) {
  *out = TAnimDescription();
  TXmlElement* seq = doc.FindChild("sequence");
  if (!seq) {
    LogMessage("Animation %s does not contain a sequence node", name.c_str());
    return false;
  }
  bool ok = true;
  out->mSequenceName = seq->GetAttribute("name");
  out->mSource = seq->GetAttribute("source");
  if (TXmlElement* img = seq->FindChild("img")) {
    // The presence of regx decides for both numbers: regy is read only beside it.
    if (!img->GetAttribute("regx").empty()) {
      out->mImageRegX = IntAttribute(img, "regx");
      out->mImageRegY = IntAttribute(img, "regy");
    }
    // With no xform text the first number stays kNoFrameTransforms, which is how
    // HasFrameTransforms later tells that the frames carry none.
    ReadNumberList(img->GetAttribute("xform"), out->mImageTransform, 4);
    out->mImageWidth = IntAttribute(img, "w");
    out->mImageHeight = IntAttribute(img, "h");
    out->mImageName = img->GetAttribute("name");
    out->mMaskName = img->GetAttribute("mask");
  } else {
    LogMessage("Animation %s does not contain an img node", name.c_str());
    ok = false;
  }
  if (TXmlElement* list = seq->FindChild("framelist")) {
    // The first frame inherits from this default: registration point 0,0 and the identity
    // transform.
    TAnimFrame previous;
    // NextChild walks with a position kept in the element, so it is rewound before the loop.
    list->ResetChildren();
    str childName;
    TXmlElement* e = nullptr;
    while (list->NextChild(&childName, &e)) {
      if (childName != "frame") continue;
      TAnimFrame f;
      f.mX = IntAttribute(e, "x");
      f.mY = IntAttribute(e, "y");
      f.mW = IntAttribute(e, "w");
      f.mH = IntAttribute(e, "h");
      f.mName = e->GetAttribute("name");
      // A frame without regx takes the registration point of the frame before it. Since previous
      // is a full copy, the value carries on: regx 5 on frame 1 still holds on frame 3 if neither
      // 2 nor 3 sets its own.
      if (!e->GetAttribute("regx").empty()) {
        f.mRegX = IntAttribute(e, "regx");
        f.mRegY = IntAttribute(e, "regy");
      } else {
        f.mRegX = previous.mRegX;
        f.mRegY = previous.mRegY;
      }
      // The inherited transform goes in first and xform is laid over it, so an xform of four
      // numbers replaces entries 0 to 3 and keeps the previous frame's entries 4 and 5.
      std::memcpy(f.mTransform, previous.mTransform, sizeof f.mTransform);
      str xform = e->GetAttribute("xform");
      if (!xform.empty()) ReadNumberList(xform, f.mTransform, 6);
      e->ResetChildren();
      str anchorName;
      TXmlElement* a = nullptr;
      while (e->NextChild(&anchorName, &a)) {
        if (anchorName != "anchor") continue;
        f.mAnchors.push_back({a->GetAttribute("name"), IntAttribute(a, "x"), IntAttribute(a, "y")});
      }
      if (!SaneSize(f, name, (int)out->mFrames.size())) return false;
      Widen(out, f);
      // Taken after the frame is complete, so the next one inherits resolved values. Name,
      // rectangle and anchors are copied too but never read from previous.
      previous = f;
      out->mFrames.push_back(f);
    }
    if (out->mFrames.empty()) {
      LogMessage("Animation %s does not contain any frames!", name.c_str());
      ok = false;
    }
  } else {
    LogMessage("Animation %s does not contain a framelist node", name.c_str());
    ok = false;
  }
  TXmlElement* script = seq->FindChild("script");
  if (script) {
    // The attribute wins over the element's text. A script element with neither leaves the script
    // empty; the default is used only when the element is absent.
    out->mScript = script->GetAttribute("luascript");
    if (out->mScript.empty()) out->mScript = script->GetText();
  } else {
    out->mScript = DefaultAnimScript((int)out->mFrames.size());
  }
  return ok;
}

bool ReadAnimXmlFile(const str& path, const str& name, TAnimDescription* out) {
  TXmlElement doc;
  if (!doc.LoadFile(path)) {
    LogMessage("Animation %s: cannot open %s", name.c_str(), path.c_str());
    return false;
  }
  return ReadAnimXml(doc, name, out);
}

namespace {

// A read position over the bytes; the first failure is kept and logged
// once by the caller.
class TChunkReader {
 public:
  // The bytes are not copied and must outlive the reader. Failure is sticky: after the first one,
  // reads give 0 or an empty string and the position stays, so a caller may read a run of fields
  // and check once at the end.
  TChunkReader(const uint8_t* bytes, size_t size) : mBytes(bytes), mSize(size) {}
  bool Failed() const { return mError != nullptr; }
  const char* Error() const { return mError; }
  size_t Position() const { return mPos; }
  // Cannot wrap below zero: every step forward is checked against this value first, so mPos never
  // passes mSize.
  size_t Left() const { return mSize - mPos; }

  bool Tag(const char* tag) {
    if (Failed()) return false;
    if (Left() < 4) return Fail("a chunk tag is cut short");
    if (std::memcmp(mBytes + mPos, tag, 4) != 0) return Fail("a chunk tag does not match");
    mPos += 4;
    return true;
  }
  // Neither moves nor fails, which lets a caller test for an optional chunk.
  bool PeekTag(const char* tag) const {
    return !Failed() && Left() >= 4 && std::memcmp(mBytes + mPos, tag, 4) == 0;
  }
  // The bits are copied, not converted, so the word 0xFFFFFFFF becomes -1.
  int32_t Int() {
    uint32_t v = Word();
    int32_t i;
    std::memcpy(&i, &v, 4);
    return i;
  }
  float Float() {
    uint32_t v = Word();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  str String() {
    int32_t n = Int();
    // A zero or negative length is an empty string, not damage. It also keeps the cast to size_t
    // below from turning a negative length into a huge one.
    if (Failed() || n <= 0) return str();
    if ((size_t)n > Left()) {
      Fail("a string runs past the end of the data");
      return str();
    }
    str s((const char*)mBytes + mPos, n);
    mPos += (size_t)n;
    return s;
  }
  // A count of records of at least minBytes each that the data can hold.
  bool CountFits(int32_t count, size_t minBytes, const char* what) {
    if (Failed()) return false;
    // Dividing what is left avoids the overflow that count * minBytes could have. With 400 bytes
    // left and 56 per frame, 7 frames fit and a count of 8 fails. A negative count passes, and the
    // callers' loops then run zero times.
    if (count > 0 && (size_t)count > Left() / minBytes) return Fail(what);
    return true;
  }

 private:
  uint32_t Word() {
    if (Failed()) return 0;
    if (Left() < 4) {
      Fail("a chunk is cut short");
      return 0;
    }
    const uint8_t* p = mBytes + mPos;
    mPos += 4;
    // Built byte by byte, lowest first, so the host's byte order and alignment do not matter: 01
    // 02 00 00 gives 0x0201, or 513.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  }
  bool Fail(const char* why) {
    if (!mError) mError = why;
    return false;
  }

  const uint8_t* mBytes;
  size_t mSize;
  size_t mPos = 0;
  // Doubles as the failed flag: null means no failure. It points to string literals, so nothing
  // frees it.
  const char* mError = nullptr;
};

// The smallest frame record (no name, no anchors) and anchor record.
constexpr size_t kMinFrameBytes = 6 * 4 + 6 * 4 + 4 + 4;
// Two coordinates and the length word of an empty name.
constexpr size_t kMinAnchorBytes = 3 * 4;

}  // namespace

// Fields are read in the fixed order WriteAnimChunks puts them. The results of Tag are ignored
// because a failure sticks in the reader and is reported once near the end.
bool ReadAnimChunks(const uint8_t* bytes, size_t size, const str& name, TAnimDescription* out) {
  *out = TAnimDescription();
  TChunkReader r(bytes, size);
  r.Tag("ANIM");
  // Two words are read only to step over them; the writer stores zeros here.
  r.Int();
  r.Int();
  out->mSequenceName = r.String();
  out->mSource = r.String();
  r.Tag("IMGN");
  out->mImageRegX = r.Int();
  out->mImageRegY = r.Int();
  out->mImageWidth = r.Int();
  out->mImageHeight = r.Int();
  // All four numbers are in the file, including kNoFrameTransforms when it was written, so
  // HasFrameTransforms survives a round trip.
  for (float& f : out->mImageTransform) f = r.Float();
  out->mImageName = r.String();
  out->mMaskName = r.String();
  r.Tag("FRMS");
  int32_t count = r.Int();
  // Checked before the loop, so a damaged count cannot make it collect frames the data could not
  // hold. On failure control falls through to the common error message.
  if (r.CountFits(count, kMinFrameBytes, "the frame count runs past the data")) {
    for (int32_t i = 0; i < count && !r.Failed(); i++) {
      TAnimFrame f;
      f.mRegX = r.Int();
      f.mRegY = r.Int();
      f.mX = r.Int();
      f.mY = r.Int();
      f.mW = r.Int();
      f.mH = r.Int();
      for (float& t : f.mTransform) t = r.Float();
      f.mName = r.String();
      int32_t anchors = r.Int();
      if (!r.CountFits(anchors, kMinAnchorBytes, "an anchor count runs past the data")) break;
      for (int32_t a = 0; a < anchors && !r.Failed(); a++) {
        TAnimAnchor anchor;
        anchor.mX = r.Int();
        anchor.mY = r.Int();
        anchor.mName = r.String();
        f.mAnchors.push_back(anchor);
      }
      // Leaves before a half-read frame, filled up with zeros, is measured and stored.
      if (r.Failed()) break;
      // Returns directly, since SaneSize has logged already and the reader itself has no error to
      // report.
      if (!SaneSize(f, name, i)) return false;
      Widen(out, f);
      out->mFrames.push_back(std::move(f));
    }
  }
  // The script chunk is optional. Absent, the default script is made from the frame count; present
  // but empty, the script stays empty.
  bool scripted = r.PeekTag("SCRP");
  if (scripted) {
    r.Tag("SCRP");
    out->mScript = r.String();
  }
  if (r.Failed()) {
    // The position stands where the failing read began, or just after the length word for a string
    // that is too long.
    LogMessage("Animation %s is damaged: %s (byte %u)", name.c_str(), r.Error(), (unsigned)r.Position());
    return false;
  }
  if (!scripted) out->mScript = DefaultAnimScript((int)out->mFrames.size());
  return true;
}

bool ReadAnimChunkFile(const str& path, const str& name, TAnimDescription* out) {
  // The checked open refuses what is not a regular file of a data file's
  // size (and logs that with the path).
  std::string bytes;
  TFileCheck why = TFileCheck::kMissing;
  if (!ReadCheckedFile(path.c_str(), kDataFileLimit, &bytes, &why)) {
    *out = TAnimDescription();
    if (why == TFileCheck::kMissing)
      LogMessage("Animation %s: cannot open %s", name.c_str(), path.c_str());
    else
      LogMessage("Animation %s: cannot read %s", name.c_str(), path.c_str());
    return false;
  }
  return ReadAnimChunks((const uint8_t*)bytes.data(), bytes.size(), name, out);
}

namespace {
// The counterpart of TChunkReader: words go out lowest byte first, so 513 becomes 01 02 00 00.
struct TChunkWriter {
  std::vector<uint8_t> bytes;
  // Copies four bytes without looking for an end, so a tag must have at least four characters.
  void Raw(const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }
  void Word(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(v >> (8 * i)));
  }
  void Int(int32_t i) {
    uint32_t v;
    std::memcpy(&v, &i, 4);
    Word(v);
  }
  void Float(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Word(v);
  }
  void String(const str& s) {
    // The length counts bytes, and no terminator is written.
    Int(s.length());
    bytes.insert(bytes.end(), s.c_str(), s.c_str() + s.length());
  }
};
}  // namespace

// The fields carry no names, so their order here and in ReadAnimChunks must change together. The
// largest frame size is not stored; the reader works it out again through Widen.
std::vector<uint8_t> WriteAnimChunks(const TAnimDescription& anim) {
  TChunkWriter w;
  w.Raw("ANIM");
  w.Int(0);
  w.Int(0);
  w.String(anim.mSequenceName);
  w.String(anim.mSource);
  w.Raw("IMGN");
  w.Int(anim.mImageRegX);
  w.Int(anim.mImageRegY);
  w.Int(anim.mImageWidth);
  w.Int(anim.mImageHeight);
  for (float f : anim.mImageTransform) w.Float(f);
  w.String(anim.mImageName);
  w.String(anim.mMaskName);
  w.Raw("FRMS");
  w.Int((int32_t)anim.mFrames.size());
  for (const TAnimFrame& f : anim.mFrames) {
    w.Int(f.mRegX);
    w.Int(f.mRegY);
    w.Int(f.mX);
    w.Int(f.mY);
    w.Int(f.mW);
    w.Int(f.mH);
    for (float t : f.mTransform) w.Float(t);
    w.String(f.mName);
    w.Int((int32_t)f.mAnchors.size());
    for (const TAnimAnchor& a : f.mAnchors) {
      w.Int(a.mX);
      w.Int(a.mY);
      w.String(a.mName);
    }
  }
  // Written even when empty, so that reading back does not put the default script in its place.
  w.Raw("SCRP");
  w.String(anim.mScript);
  return w.bytes;
}

// Touching the edge is inside: on a 128 wide sheet a frame at x 96 of width 32 ends at 128 and
// fits, while at x 97 it ends at 129 and is reported. Messages number the frames from 1.
std::vector<str> FindFramesOutsideSheet(const TAnimDescription& anim, int sheetWidth, int sheetHeight) {
  std::vector<str> problems;
  for (size_t i = 0; i < anim.mFrames.size(); i++) {
    const TAnimFrame& f = anim.mFrames[i];
    // 64-bit sums: a corner far out must not wrap back inside.
    int64_t x2 = (int64_t)f.mX + f.mW, y2 = (int64_t)f.mY + f.mH;
    if (f.mX < 0 || f.mY < 0 || f.mW < 0 || f.mH < 0 || x2 > sheetWidth || y2 > sheetHeight)
      problems.push_back(str::Format("frame %d (%s) at %d,%d size %dx%d lies outside the %dx%d sheet", (int)i + 1,
                                     f.mName.c_str(), f.mX, f.mY, f.mW, f.mH, sheetWidth, sheetHeight));
  }
  return problems;
}
