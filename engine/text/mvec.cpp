// Vector font files: the checked loader, the metrics and the font cache.
#include "engine/text/mvec.h"

#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/platform.h"

// Turns the bytes of a font file into glyph tables and line metrics, and keeps the loaded fonts by
// name. A request enters at GetFont, which has the name checked and the whole file read through
// the opener, then hands the bytes to Parse. Parse checks every record before it sets the glyph
// count, so the getters can later read the kept image with no more than an index test. The margin
// fractions are process-wide and copied into a font when it is parsed, so they must be chosen
// before fonts load. The cache owns its fonts; the pointers it hands out die with Clear.
const char kDefaultFontName[] = "fonts/default.mvec";

namespace {
// Margin fractions of the line box, fixed once the game has started.
float gTopFraction = 0.15f;
float gBottomFraction = 0.05f;
bool gCompact = false;

// Anything bigger is not a font of ours (Latin-1 fonts are tens of KiB).
constexpr long kMaxFontFile = 16L << 20;

TFontCache* gCurrentCache = nullptr;

// Built byte by byte, lowest first, because the 18-byte records leave these fields unaligned.
uint32_t Read32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
// The step through uint16_t restores the sign: bytes 80 FF give 0xFF80, which is -128.
int16_t Read16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

// Operand bytes after each opcode; -1: not an opcode.
int OperandBytes(uint8_t op) {
  switch (op) {
    case kMvecLayer:
    case kMvecEnd:
      return 0;
    case kMvecColorA:
    case kMvecColorB:
      return 1;
    case kMvecDefineColor:
      return 3;
    case kMvecMove:
    case kMvecLine:
      return 4;
    case kMvecCurve:
      return 8;
    default:
      return -1;
  }
}
}  // namespace

TMVecFont::TMVecFont() : mTopFraction(gTopFraction), mBottomFraction(gBottomFraction) {}
TMVecFont::~TMVecFont() {}

void TMVecFont::SetCompactMetrics() {
  gTopFraction = 0.05f;
  gCompact = true;
}
void TMVecFont::SetNormalMetrics() {
  gTopFraction = 0.15f;
  gCompact = false;
}
bool TMVecFont::IsCompact() { return gCompact; }

float TMVecFont::GetLineFraction() { return 1.0f - gTopFraction - gBottomFraction; }

float TMVecFont::GetMargin(bool top) const {
  float f = top ? mTopFraction : mBottomFraction;
  // The fractions are shares of the whole box, margins included, hence the division. With ascent
  // 8, descent 2 and fractions 0.15 and 0.05 the box is 10 / 0.8 = 12.5, so the top margin is
  // 1.875 and the bottom one 0.625.
  return (mAscent + mDescent) * f / (1.0f - mTopFraction - mBottomFraction);
}

// Steps from opcode to opcode by operand size: a move followed by an end gives 1 + 4 + 1 = 6.
long TMVecFont::ProgramLength(const uint8_t* data, size_t available) {
  size_t at = 0;
  while (at < available) {
    uint8_t op = data[at];
    int n = OperandBytes(op);
    if (n < 0) return -1;
    at += 1 + (size_t)n;
    if (at > available) return -1;
    if (op == kMvecEnd) return (long)at;
  }
  return -1;
}

void TMVecFont::Reset() {
  mImage.clear();
  mCount = 0;
  mCodes.clear();
  mScales.clear();
  mAscent = mDescent = 0;
}

// Empties the image, so Parse has to return at once: its pointers into the data are no longer
// valid.
bool TMVecFont::Reject(const char* why, long detail) {
  LogMessage("Font file rejected: %s (%ld)", why, detail);
  Reset();
  return false;
}

bool TMVecFont::Parse(const uint8_t* bytes, size_t size) {
  if (!bytes) return Parse(std::vector<uint8_t>());
  return Parse(std::vector<uint8_t>(bytes, bytes + size));
}

bool TMVecFont::Parse(std::vector<uint8_t> image) {
  Reset();
  mTopFraction = gTopFraction;
  mBottomFraction = gBottomFraction;
  // No bytes count as success, so a zero-length file becomes an empty font without a log line.
  if (image.empty()) return true;
  bool ok = image.size() >= kMvecHeaderSize && std::memcmp(image.data(), "MVC4", 4) == 0;
  ASSERT(ok);
  if (!ok) return Reject("bad magic", (long)image.size());
  mImage = std::move(image);
  // Pointer and size are taken after the move, since the parameter no longer holds the data.
  const uint8_t* d = mImage.data();
  size_t size = mImage.size();
  int count = d[4] | d[5] << 8;
  if (kMvecHeaderSize + kMvecRecordSize * (size_t)count > size) return Reject("glyph count past the data", count);

  mCodes.resize((size_t)count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = d + kMvecHeaderSize + kMvecRecordSize * (size_t)i;
    mCodes[(size_t)i] = Read32(r);
    // FindGlyph searches by halves and needs strictly rising codes; a duplicate is refused too.
    if (i > 0 && mCodes[(size_t)i] <= mCodes[(size_t)i - 1]) return Reject("glyph codes out of order", i);
    uint32_t offset = Read32(r + 14);
    if (offset >= size) return Reject("outline offset outside the file", i);
    // GetProgram returns no length, so a reader relies on this check to reach an end opcode inside
    // the image.
    if (ProgramLength(d + offset, size - offset) < 0) return Reject("outline program without an end", i);
  }
  // Until now the getters saw no glyphs; the metrics below need them to work.
  mCount = count;
  mScales.assign((size_t)count, 1.0f);

  // A font without 'W' or 'y' takes its first glyph: never index -1.
  int w = FindGlyph('W');
  if (w < 0 && count > 0) w = 0;
  // Tops above the baseline are negative, so the sign is turned to get a height.
  mAscent = w >= 0 ? -GetTop(w) : 0.0f;
  if (gCompact) {
    int y = FindGlyph('y');
    if (y < 0 && count > 0) y = 0;
    mDescent = y >= 0 ? GetBottom(y) : 0.0f;
  } else {
    mDescent = 0;
    // The codes are sorted, so the loop can stop at the first one beyond ASCII. The underscore is
    // left out so that it does not deepen every line.
    for (int i = 0; i < count && mCodes[(size_t)i] < 128; ++i)
      if (mCodes[(size_t)i] != '_' && GetBottom(i) > mDescent) mDescent = GetBottom(i);
  }
  if (mDescent < 0) mDescent = 0;

  float up = mAscent + GetMargin(true);
  float down = mDescent + GetMargin(false);
  for (int i = 0; i < count; ++i) {
    float u = up > 0 ? -GetTop(i) / up : 0.0f;
    float v = down > 0 ? GetBottom(i) / down : 0.0f;
    // Shrinks a glyph that would leave the line box, by its worse side. If up is 10 and the glyph
    // rises 20, u is 2 and the scale 0.5.
    if (u > 1 || v > 1) mScales[(size_t)i] = 1.0f / (u > v ? u : v);
  }
  return true;
}

int TMVecFont::FindGlyph(uint32_t code) const {
  int lo = 0, hi = mCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint32_t c = mCodes[(size_t)mid];
    if (c == code) return mid;
    if (code < c)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

int16_t TMVecFont::Field16(int index, int offset) const {
  return Read16(mImage.data() + kMvecHeaderSize + kMvecRecordSize * (size_t)index + offset);
}

// File units are 1/128, so a stored 320 reads as 2.5. An index of -1 from FindGlyph gives 0.
float TMVecFont::GetLeft(int index) const {
  return index >= 0 && index < mCount ? Field16(index, 4) * 0.0078125f : 0.0f;
}
float TMVecFont::GetRight(int index) const {
  return index >= 0 && index < mCount ? Field16(index, 6) * 0.0078125f : 0.0f;
}
float TMVecFont::GetTop(int index) const {
  return index >= 0 && index < mCount ? Field16(index, 8) * 0.0078125f : 0.0f;
}
float TMVecFont::GetBottom(int index) const {
  return index >= 0 && index < mCount ? Field16(index, 10) * 0.0078125f : 0.0f;
}
float TMVecFont::GetAdvance(int index) const {
  return index >= 0 && index < mCount ? Field16(index, 12) * 0.0078125f : 0.0f;
}
float TMVecFont::GetGlyphScale(int index) const {
  return index >= 0 && index < mCount ? mScales[(size_t)index] : 1.0f;
}
uint32_t TMVecFont::GetCode(int index) const { return index >= 0 && index < mCount ? mCodes[(size_t)index] : 0; }

const uint8_t* TMVecFont::GetProgram(int index) const {
  if (index < 0 || index >= mCount) return nullptr;
  const uint8_t* r = mImage.data() + kMvecHeaderSize + kMvecRecordSize * (size_t)index;
  return mImage.data() + Read32(r + 14);
}

// ---- TFontCache

TFontCache::TFontCache()
    : mOpener([](const str& name) -> FILE* {
        TPlatform* p = GetPlatform();
        return p ? p->OpenFile(name, nullptr) : nullptr;
      }) {}

TFontCache::TFontCache(TOpener opener) : mOpener(std::move(opener)) {}

TFontCache::~TFontCache() {
  Clear();
  if (gCurrentCache == this) gCurrentCache = nullptr;
}

// Deletes through mOwned because several names in mFonts may share one font, which would otherwise
// be deleted twice.
void TFontCache::Clear() {
  for (TMVecFont* f : mOwned) delete f;
  mOwned.clear();
  mFonts.clear();
}

bool TFontCache::IsFontName(const str& name) {
  const char* s = name.c_str();
  int n = name.length();
  // "fonts/" and ".mvec" take 11 characters, so a longer name has at least one of its own.
  if (n <= 11 || std::strncmp(s, "fonts", 5) != 0 || (s[5] != '/' && s[5] != '\\')) return false;
  if (std::strcmp(s + n - 5, ".mvec") != 0) return false;
  // Starting after the first separator makes any further one fail, so subfolders are refused.
  for (int i = 6; i < n; ++i) {
    char c = s[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || c == '.';
    if (!plain) return false;
    if (c == '.' && i + 1 < n && s[i + 1] == '.') return false;
  }
  return true;
}

bool TFontCache::ReadFile(const str& name, std::vector<uint8_t>* image) {
  if (!IsFontName(name)) return false;
  FILE* f = mOpener ? mOpener(name) : nullptr;
  if (!f) return false;
  bool ok = false;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || size > kMaxFontFile) {
    LogMessage("Font file %s: unreadable size %ld", name.c_str(), size);
  } else if (std::fseek(f, 0, SEEK_SET) == 0) {
    image->resize((size_t)size);
    ok = size == 0 || std::fread(image->data(), 1, (size_t)size, f) == (size_t)size;
    if (!ok) LogMessage("Font file %s: short read", name.c_str());
  }
  std::fclose(f);
  return ok;
}

TMVecFont* TFontCache::GetFont(const str& name) {
  auto it = mFonts.find(name);
  if (it != mFonts.end()) return it->second;
  if (!IsFontName(name)) LogMessage("Font name outside the fonts folder: %s", name.c_str());
  std::vector<uint8_t> image;
  if (!ReadFile(name, &image)) {
    // The default font stands in, loaded once however many names miss.
    str fallback(kDefaultFontName);
    TMVecFont* font = nullptr;
    if (name != fallback) {
      // Recurses once at most, because the default name itself takes the other branch.
      font = GetFont(fallback);
      if (font->GetGlyphCount() == 0) LogMessage("Font not found: %s", name.c_str());
    } else {
      LogMessage("Font not found: %s", name.c_str());
      font = new TMVecFont;
      mOwned.push_back(font);
    }
    // Misses are remembered too, so the file is not tried again until Clear.
    mFonts[name] = font;
    return font;
  }
  TMVecFont* font = new TMVecFont;
  mOwned.push_back(font);
  // A damaged font stays cached as an empty one; only an unreadable file gets the default font.
  if (!font->Parse(std::move(image))) LogMessage("Font %s is damaged; its text draws nothing", name.c_str());
  mFonts[name] = font;
  return font;
}

TFontCache* TFontCache::Get() {
  // A platform cache of another type fails the cast and falls through to the one set by
  // SetCurrent, which may be null.
  if (TPlatform* p = GetPlatform())
    if (auto* c = dynamic_cast<TFontCache*>(p->GetFontCache())) return c;
  return gCurrentCache;
}

void TFontCache::SetCurrent(TFontCache* cache) { gCurrentCache = cache; }

TPlatformFontCache* CreatePlatformFontCache() { return new TFontCache; }
