// The mark-up of text blocks: UTF-8 decoding, the escape for plain text,
// and the tag reader and interpreter with their style stacks.
//
// Mark-up reaches the layout from players' names and chat: a tag is
// interpreted only when its name is exactly one of ours (anything else
// stays visible as text), a face names only a font file of the fonts
// folder, and sizes stop at kMaxFontSize.
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"
#include "engine/text/mvec.h"
#include "engine/text/textgraphic.h"

namespace {
TColor ParseColour(const str& value) {
  const char* s = value.c_str();
  if (*s == '#') ++s;
  unsigned long v = std::strtoul(s, nullptr, 16);
  return TColor((float)((v >> 16) & 0xFF) / 255.0f, (float)((v >> 8) & 0xFF) / 255.0f, (float)(v & 0xFF) / 255.0f,
                1.0f);
}

int ClampSize(int v) { return v < 0 ? 0 : v > kMaxFontSize ? kMaxFontSize : v; }
}  // namespace

int RoundQuarter(float v) {
  float r = v >= 0 ? v + 0.5f : v - 0.5f;
  if (!(r > -2147483520.0f)) return v != v ? 0 : INT_MIN;  // NaN counts as 0
  if (r >= 2147483520.0f) return INT_MAX;
  return (int)r;
}

uint32_t DecodeUtf8(const char* text, int length, int* index) {
  int i = *index;
  uint8_t b = (uint8_t)text[i];
  int extra = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  if (i + extra >= length) {
    *index = length - 1;
    return extra ? 0xFFFD : b;
  }
  if (extra == 0) return b;
  // A byte that is no continuation ends the sequence before it, so a stray
  // lead byte cannot swallow the escape or the bracket after it.
  for (int k = 1; k <= extra; ++k)
    if (((uint8_t)text[i + k] & 0xC0) != 0x80) {
      *index = i + k - 1;
      return 0xFFFD;
    }
  uint32_t code = b & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
  for (int k = 1; k <= extra; ++k) code = code << 6 | ((uint8_t)text[i + k] & 0x3F);
  *index = i + extra;
  return code;
}

str EscapeMarkup(const str& plain) {
  str out;
  const char* s = plain.c_str();
  for (int i = 0; s[i]; ++i) {
    if (s[i] == '<' || s[i] == '\\') out += '\\';
    out += s[i];
  }
  return out;
}

void TMarkupState::Reset(const TFontSpec& base) {
  for (TFontSpec& f : mFonts) f = TFontSpec();
  mFonts[0] = base;
  mFontDepth = 0;
  mBold = mItalic = mUnderline = false;
  for (int& a : mAlign) a = 0;
  mAlign[0] = -1;
  mAlignDepth = 0;
  mLinkId = str();
  mLinkColor = TColor();
  mOutlineWidth = 0;
  mOutlineColor = TColor();
  mBreakPad = 0;
  mTabPosition = 0;
  mTagLength = 0;
  mTag[0] = mName[0] = 0;
}

int TMarkupState::ReadTag(const char* text, int length, int pos) {
  mTagLength = 0;
  bool quoted = false, nameDone = false;
  int nameLength = 0;
  for (int i = pos; i < length; ++i) {
    char c = text[i];
    if (i > pos && !nameDone) {
      if (c == ' ' || c == '>' || c == '\'' || c == '"' || c == '\t')
        nameDone = true;
      else if (nameLength < kTagBuffer)
        mName[nameLength++] = c;
    }
    if (c == '"' || c == '\'') quoted = !quoted;
    if (c != ' ' || quoted) mTag[mTagLength++] = c;
    if (c == '>' || mTagLength == kTagBuffer) {
      mTag[mTagLength] = 0;
      if (nameLength > 1 && mName[nameLength - 1] == '/') --nameLength;  // "<br/>"
      mName[nameLength] = 0;
      return i - pos + 1;
    }
  }
  mTagLength = 0;
  mTag[0] = mName[0] = 0;
  return 0;
}

// A prefix test, as the pack's texts rely on: "<bold>" is bold, "<img>" italic.
bool TMarkupState::TagIs(const char* name) const {
  return std::strncmp(mName, name, std::strlen(name)) == 0;
}

bool TMarkupState::GetAttribute(const char* name, str* value) const {
  // The name followed by "=", so a value that holds the name is not taken.
  size_t n = std::strlen(name);
  const char* at = mTag;
  for (;;) {
    at = std::strstr(at, name);
    if (!at) return false;
    if (at[n] == '=') break;
    at += 1;
  }
  const char* from = at + n;
  char quote = std::strchr(from, '"') ? '"' : '\'';
  const char* open = std::strchr(from, quote);
  if (!open) return false;
  const char* close = std::strchr(open + 1, quote);
  if (!close) return false;
  *value = str(open + 1, (int)(close - open - 1));
  return true;
}

int TMarkupState::ParseTag() {
  str v;
  mBreakPad = 0;
  mTabPosition = 0;
  TFontSpec& top = mFonts[mFontDepth < kStackSize ? mFontDepth : kStackSize - 1];
  if (TagIs("br")) {
    if (GetAttribute("pad", &v)) mBreakPad = ClampSize(v.atoi());
    return kTagBreak;
  }
  if (TagIs("/p")) return kTagBreak;
  if (TagIs("a")) {
    if (GetAttribute("id", &v)) mLinkId = v;
    mLinkColor = GetAttribute("color", &v) ? ParseColour(v) : GetFont().mColor;
    return kTagState;
  }
  if (TagIs("/a")) {
    mLinkId = str();
    mLinkColor = GetFont().mColor;
    return kTagState;
  }
  if (TagIs("b") || TagIs("/b")) {
    mBold = mName[0] != '/';
    return kTagState;
  }
  if (TagIs("i") || TagIs("/i")) {
    mItalic = mName[0] != '/';
    return kTagState;
  }
  if (TagIs("u") || TagIs("/u")) {
    mUnderline = mName[0] != '/';
    return kTagState;
  }
  if (TagIs("cursor")) return kTagCursor;
  if (TagIs("center") || TagIs("left") || TagIs("right")) {
    int a = TagIs("center") ? kHAlignCenter : TagIs("left") ? kHAlignLeft : kHAlignRight;
    ++mAlignDepth;
    if (mAlignDepth < kStackSize) mAlign[mAlignDepth] = a;
    return kTagAlignment;
  }
  if (TagIs("/center") || TagIs("/left") || TagIs("/right")) {
    if (mAlignDepth > 0) --mAlignDepth;
    return kTagAlignment;
  }
  if (TagIs("font")) {
    TFontSpec spec = top;
    if (GetAttribute("size", &v)) spec.mSize = ClampSize(v.atoi());
    if (GetAttribute("color", &v)) spec.mColor = ParseColour(v);
    if (GetAttribute("face", &v)) {
      if (TFontCache::IsFontName(v))
        spec.mFace = v;
      else
        LogMessage("Mark-up font face outside the fonts folder ignored: %s", v.c_str());
    }
    ++mFontDepth;
    if (mFontDepth < kStackSize) mFonts[mFontDepth] = spec;
    return kTagState;
  }
  if (TagIs("/font")) {
    if (mFontDepth > 0) --mFontDepth;
    return kTagState;
  }
  if (TagIs("outline")) {
    if (GetAttribute("color", &v)) mOutlineColor = ParseColour(v);
    mOutlineWidth = GetAttribute("size", &v) ? (float)ClampSize(v.atoi()) : 2.0f;
    return kTagState;
  }
  if (TagIs("/outline")) {
    mOutlineWidth = 0;
    mOutlineColor = TColor();
    return kTagState;
  }
  if (TagIs("tab")) {
    if (!GetAttribute("pos", &v)) return kTagState;
    int px = v.atoi();
    mTabPosition = (px < 0 ? 0 : px > 65536 ? 65536 : px) * 4;
    return kTagTab;
  }
  return kTagUnknown;
}
